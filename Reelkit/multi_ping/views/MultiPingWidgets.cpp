#include "multi_ping/views/MultiPingWidgets.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

#include "design/DSTokens.h"

namespace reelkit {

namespace {

using WidgetColor = MultiPingTheme::ColorRole;

void widgetsOutline(QPainter& painter, const QRect& rect, const MultiPingTheme& theme) {
    painter.setPen(QPen(theme.color(WidgetColor::outline), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace

bool multiPingCopyCurrentRow(const QAbstractItemView& view, QKeyEvent* event) {
    if (!event->matches(QKeySequence::Copy) || !view.currentIndex().isValid()) return false;
    QGuiApplication::clipboard()->setText(view.currentIndex().data().toString());
    event->accept();
    return true;
}

MultiPingCard::MultiPingCard(MultiPingThemeSource theme, QWidget* parent)
    : QWidget(parent), m_theme(std::move(theme)) {}

void MultiPingCard::setBackgroundRole(MultiPingTheme::ColorRole role) {
    m_background = role;
    update();
}

void MultiPingCard::paintEvent(QPaintEvent*) {
    const auto theme = m_theme();
    QPainter painter(this);
    painter.fillRect(rect(), theme.color(m_background));
    widgetsOutline(painter, rect(), theme);
}

MultiPingFill::MultiPingFill(MultiPingThemeSource theme, MultiPingTheme::ColorRole role, QWidget* parent)
    : QWidget(parent), m_theme(std::move(theme)), m_role(role) {}

MultiPingFill* MultiPingFill::rule(MultiPingThemeSource theme, QWidget* parent) {
    auto* made = new MultiPingFill(std::move(theme), WidgetColor::outline, parent);
    made->setFixedHeight(1);
    return made;
}

void MultiPingFill::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), m_theme().color(m_role));
}

MultiPingLabel::MultiPingLabel(MultiPingThemeSource theme, MultiPingTheme::FontRole font,
                               MultiPingTheme::ColorRole color, QWidget* parent)
    : QLabel(parent), m_theme(std::move(theme)), m_font(font), m_color(color) {
    setTextFormat(Qt::PlainText);
    restyle();
}

void MultiPingLabel::setColorRole(MultiPingTheme::ColorRole role) {
    if (m_color == role) return;
    m_color = role;
    restyle();
}

void MultiPingLabel::setColorOverride(const QColor& color) {
    if (m_override == color) return;
    m_override = color;
    restyle();
}

void MultiPingLabel::restyle() {
    const auto theme = m_theme();
    const auto font = theme.font(m_font);
    if (this->font() != font) setFont(font);
    const auto color = m_override.isValid() ? m_override : theme.color(m_color);
    auto palette = this->palette();
    if (palette.color(QPalette::WindowText) != color) {
        palette.setColor(QPalette::WindowText, color);
        setPalette(palette);
    }
}

} // namespace reelkit
