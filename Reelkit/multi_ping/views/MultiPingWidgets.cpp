#include "multi_ping/views/MultiPingWidgets.h"

#include <QPainter>

#include <cmath>

#include "design/DSIcon.h"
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

MultiPingBarButton::MultiPingBarButton(MultiPingThemeSource theme, const QString& title,
                                       const QString& icon, QWidget* parent)
    : QAbstractButton(parent), m_theme(std::move(theme)), m_icon(icon) {
    setText(title);
    setToolTip(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize MultiPingBarButton::sizeHint() const {
    const auto theme = m_theme();
    const QFontMetrics metrics(theme.font(MultiPingTheme::FontRole::button));
    // A point to spare: fractional advances must not elide the title.
    const int width = 9 + 11 + 6 + metrics.horizontalAdvance(text()) + 1 + 9;
    return {width, 30};
}

void MultiPingBarButton::paintEvent(QPaintEvent*) {
    const auto theme = m_theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (!isEnabled()) painter.setOpacity(0.45);
    const auto face = theme.color(WidgetColor::buttonFace);
    painter.fillRect(rect(), isEnabled() ? face : DS::Color::withOpacity(face, 0.45));
    widgetsOutline(painter, rect(), theme);
    const auto color = theme.color(WidgetColor::valueText);
    const auto font = theme.font(MultiPingTheme::FontRole::button);
    const QFontMetrics metrics(font);
    const auto icon = DS::iconPixmap(m_icon, 11, color, devicePixelRatioF());
    int x = 9;
    if (!icon.isNull()) {
        painter.drawPixmap(QPointF(x, (height() - 11) / 2.0), icon);
        x += 11 + 6;
    }
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(x, 0, width() - x - 9, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text(), Qt::ElideRight, width() - x - 9));
}

} // namespace reelkit
