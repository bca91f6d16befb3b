/*
 * Paints the badge, the bordered button and the divider from AppTheme colours, and sets up a
 * heading and an icon button from stock Qt widgets. The badge and the button work out their size
 * hints from the padding constants, and their Fixed size policies hold them to those hints, so a
 * change of padding belongs in the constants. The button's state and label come from its style
 * option, while the box behind them is painted here.
 */
#include "TarsilApp/views/PanelParts.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QStylePainter>
#include <QToolButton>

#include "TarsilApp/views/AppTheme.h"
#include "design/DSDesignStyle.h"
#include "design/DSIcon.h"
#include "design/DSTokens.h"
#include "design/DSText.h"

namespace tarsil::app {
namespace {

constexpr int badgePaddingX = 7;
constexpr int badgePaddingY = 2;
constexpr double badgeFillOpacity = 0.14;

constexpr double buttonRadius = 6;
constexpr int buttonPaddingX = 12;
constexpr int buttonPaddingY = 4;
constexpr int buttonBorder = 1;
/// The least height of a bordered button's text line.
constexpr int buttonMinimumTextHeight = 18;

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
    // Text 40 px wide and 14 px high gives a badge of 54 by 18.
    return {metrics.horizontalAdvance(text()) + 2 * badgePaddingX,
            metrics.height() + 2 * badgePaddingY};
}

void FormatBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the antialiased edge inside the widget, and a radius of half the height
    // makes both ends half circles.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    // A copy, because the text below is drawn in the same colour at its own opacity.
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
    // Makes Qt repaint when the pointer enters or leaves; without it the hover shade in paintEvent
    // could lag behind.
    setAttribute(Qt::WA_Hover);
    // 18 + 2 * (1 + 4) = 28 px, the same floor that sizeHint reaches for a low font.
    setMinimumHeight(buttonMinimumTextHeight + 2 * (buttonBorder + buttonPaddingY));
}

QSize BorderedButton::sizeHint() const {
    // The mnemonic flag leaves the "&" of a shortcut out of the measured width.
    const QSize label = fontMetrics().size(Qt::TextShowMnemonic, text());
    constexpr int inset = buttonBorder + buttonPaddingX;
    return {label.width() + 2 * inset, std::max(label.height(), buttonMinimumTextHeight) +
                                           2 * (buttonBorder + buttonPaddingY)};
}

void BorderedButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QColor face = m_prominent ? AppTheme::accent() : AppTheme::surfaceRaised();
    QColor fill = face;
    QColor text = m_prominent ? AppTheme::canvas() : AppTheme::primaryText();
    QColor border = m_prominent ? face.darker(115) : QColor(255, 255, 255, 38);
    // The order decides which look wins: disabled before pressed, and pressed before hover, since
    // a button held down usually has the pointer over it too.
    if (!(option.state & QStyle::State_Enabled)) {
        fill = AppTheme::surfaceRaised();
        text = AppTheme::primaryText();
        text.setAlpha(qRound(0.35 * 255));
        border = AppTheme::border();
    } else if (option.state & QStyle::State_Sunken) {
        fill = face.darker(112);
    } else if (option.state & QStyle::State_MouseOver) {
        fill = face.lighter(112);
    }
    reelkit::DS::paintBox(painter, rect(), fill, border, buttonRadius);

    // The label and the keyboard's focus frame go inside the border and
    // the padding.
    option.rect = rect().adjusted(buttonBorder + buttonPaddingX, buttonBorder + buttonPaddingY,
                                  -buttonBorder - buttonPaddingX, -buttonBorder - buttonPaddingY);
    // The style picks the group from the window's and the button's state, so the colour goes into
    // all three to show in each case.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        option.palette.setColor(group, QPalette::ButtonText, text);
    // Draws the label alone, so the style adds no frame of its own over the painted box.
    painter.drawControl(QStyle::CE_PushButtonLabel, option);
    reelkit::DS::drawFocusFrame(painter, option, option.rect, *this);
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
    reelkit::DS::setAccessibleName(button, help);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace tarsil::app
