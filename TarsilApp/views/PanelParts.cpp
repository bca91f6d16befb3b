#include "TarsilApp/views/PanelParts.h"

#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "TarsilApp/views/AppTheme.h"
#include "design/DSIcon.h"
#include "design/DSTokens.h"

namespace tarsil::app {
namespace {

constexpr int badgePaddingX = 7;
constexpr int badgePaddingY = 2;
constexpr double badgeFillOpacity = 0.14;

} // namespace

FormatBadge::FormatBadge(const QString& text, const QColor& color, QWidget* parent)
    : QLabel(text, parent)
    , m_color(color) {
    setTextFormat(Qt::PlainText);
    setFont(AppTheme::captionFont(true));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FormatBadge::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * badgePaddingX,
            metrics.height() + 2 * badgePaddingY};
}

void FormatBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    QColor fill = m_color;
    fill.setAlphaF(badgeFillOpacity);
    painter.fillPath(shape, fill);
    painter.setPen(m_color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

BorderedButton::BorderedButton(const QString& text, bool prominent, QWidget* parent)
    : QPushButton(text, parent)
    , m_prominent(prominent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QColor face = prominent ? AppTheme::accent() : AppTheme::surfaceRaised();
    const QColor label = prominent ? AppTheme::canvas() : AppTheme::primaryText();
    QColor disabledText = AppTheme::primaryText();
    disabledText.setAlphaF(0.35);
    setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 6px; padding: 4px 12px; min-height: 18px; }"
                       "QPushButton:hover { background: %4; }"
                       "QPushButton:pressed { background: %5; }"
                       "QPushButton:disabled { background: %6; color: %7; border-color: %8; }")
            .arg(face.name(), label.name(),
                 reelkit::DS::Color::css(prominent ? face.darker(115) : QColor(255, 255, 255, 38)),
                 face.lighter(112).name(), face.darker(112).name(),
                 AppTheme::surfaceRaised().name(), reelkit::DS::Color::css(disabledText),
                 reelkit::DS::Color::css(AppTheme::border())));
}

Divider::Divider(QWidget* parent)
    : QFrame(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppTheme::border());
}

Heading::Heading(const QString& text, QWidget* parent)
    : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setFont(reelkit::DS::Font::system(13, QFont::DemiBold));
}

QToolButton* makeSymbolButton(const QString& symbol, const QString& help, int size, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(reelkit::DS::icon(symbol, size, AppTheme::secondaryText()));
    button->setIconSize({size, size});
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace tarsil::app
