/*
 * Draws a titled card whose body folds away under its header. Both constructors go through
 * build(), which lays out a header row above a body; widgets and rows added later go into the
 * body's layout. A click on the header reaches Section::setExpanded(), the one place that changes
 * the card's flag, which then updates the header button, the body's visibility and the
 * accessibility side before it emits expandedChanged. The header button keeps its own copy of the
 * flag for its chevron and tooltip, so fold the card through Section and not through the button.
 */
#include "TarsilApp/views/Section.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOption>
#include <QStylePainter>
#include <QVBoxLayout>

#include "TarsilApp/views/AppTheme.h"
#include "TarsilApp/views/LabeledRow.h"
#include "design/DSDesignStyle.h"
#include "design/DSIcon.h"
#include "design/DSKeyboard.h"

namespace tarsil::app {
namespace {

constexpr int sectionChevronBox = 12;
constexpr int sectionHeaderGap = 8;
constexpr int sectionStackSpacing = 12;
constexpr int sectionHeaderBottomExpanded = 4;
constexpr int sectionContentSpacing = 10;
constexpr double sectionRadius = 12;
constexpr double sectionBorderOpacity = 0.65;

/// The header's "Reset" link: its text alone, exactly as large as the text,
/// in the accent and a shade darker while pressed, even when disabled.
class SectionResetLink final : public QPushButton {
public:
    using QPushButton::QPushButton;

    // TextShowMnemonic leaves an ampersand that marks a shortcut out of the measured width, as it
    // is not drawn either.
    QSize sizeHint() const override { return fontMetrics().size(Qt::TextShowMnemonic, text()); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QColor color = option.state & QStyle::State_Sunken ? AppTheme::accent().darker(130)
                                                                 : AppTheme::accent();
        // The style picks the palette group by the widget's state, so the colour goes into all
        // three; with Active alone, a disabled link would turn to the palette's grey.
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            option.palette.setColor(group, QPalette::ButtonText, color);
        // Draws the label element only, so the style adds no bezel or background round the text.
        painter.drawControl(QStyle::CE_PushButtonLabel, option);
        reelkit::DS::drawFocusFrame(painter, option, option.rect, *this);
    }
};

} // namespace

SectionHeaderButton::SectionHeaderButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent) {
    setText(title);
    setFont(AppTheme::title3Font());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The flag is already true here; the call is for the tooltip, and it follows setText() because
    // the tooltip contains the title: "Light" gives "Collapse Light".
    setExpanded(true);
}

// The tooltip takes the title as it is now, so a later setText() shows up in it only after another
// call.
void SectionHeaderButton::setExpanded(bool expanded) {
    m_expanded = expanded;
    setToolTip((expanded ? QStringLiteral("Collapse ") : QStringLiteral("Expand ")) + text());
    update();
}

QString SectionHeaderButton::chevronName() const {
    return m_expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

QSize SectionHeaderButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // A title 100 px wide asks for 12 + 8 + 100 + 1 = 121 px. paintEvent() then has 101 px for the
    // text and does not elide it.
    return {sectionChevronBox + sectionHeaderGap + metrics.horizontalAdvance(text()) + 1,
            metrics.height()};
}

void SectionHeaderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity holds for everything painted after it: chevron, focus ring and title.
    if (isDown()) painter.setOpacity(0.7);
    constexpr double chevronSize = 10;
    const QPixmap chevron = reelkit::DS::iconPixmap(chevronName(), chevronSize,
                                                    AppTheme::accent(), devicePixelRatioF());
    const QRectF chevronRect((sectionChevronBox - chevronSize) / 2.0,
                             (height() - chevronSize) / 2.0, chevronSize, chevronSize);
    // The source rectangle is in the pixmap's own pixels, the target in logical ones, so a pixmap
    // made for a dense screen still covers 10 by 10.
    painter.drawPixmap(chevronRect, chevron, QRectF(chevron.rect()));

    const int textLeft = sectionChevronBox + sectionHeaderGap;
    const QRect textRect(textLeft, 0, width() - textLeft, height());
    // Qt sets this window attribute when the keyboard moved the focus, so a mouse click alone does
    // not bring up the ring.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(AppTheme::accent(), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Active, QPalette::WindowText));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

Section::Section(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_title(title) {
    // An empty function makes build() leave out the link, and resetButton() stays null.
    build({});
}

Section::Section(const QString& title, std::function<void()> onReset, QWidget* parent)
    : QWidget(parent)
    , m_title(title) {
    build(onReset);
}

void Section::build(const std::function<void()>& onReset) {
    setAttribute(Qt::WA_StyledBackground, false);
    // A reader says the section's title as the keyboard enters it, which
    // tells its Reset and its rows from another section's.
    reelkit::DS::nameGroup(this, m_title);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(margin, margin, margin, margin);
    stack->setSpacing(sectionStackSpacing);

    m_headerRow = new QWidget(this);
    auto* header = new QHBoxLayout(m_headerRow);
    header->setContentsMargins(0, 0, 0, sectionHeaderBottomExpanded);
    header->setSpacing(sectionHeaderGap);
    auto* headerButton = new SectionHeaderButton(m_title, m_headerRow);
    m_header = headerButton;
    header->addWidget(headerButton);
    header->addStretch(1);
    if (onReset) {
        m_reset = new SectionResetLink(QStringLiteral("Reset"), m_headerRow);
        m_reset->setFlat(true);
        m_reset->setCursor(Qt::PointingHandCursor);
        m_reset->setFont(AppTheme::captionFont());
        // The lambda holds its own copy: the reference passed to build() is no longer valid once
        // the constructor has returned.
        connect(m_reset, &QPushButton::clicked, this, [onReset] { onReset(); });
        header->addWidget(m_reset, 0, Qt::AlignVCenter);
    }
    stack->addWidget(m_headerRow);

    m_body = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_body);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(sectionContentSpacing);
    stack->addWidget(m_body);

    connect(m_header, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
    reelkit::DS::readAsDisclosure(m_header, [this] { return m_expanded; });
}

void Section::addWidget(QWidget* widget) {
    m_contentLayout->addWidget(widget);
}

LabeledRow* Section::addRow(const QString& label, QWidget* control) {
    auto* row = new LabeledRow(label, control, m_body);
    m_contentLayout->addWidget(row);
    return row;
}

QAbstractButton* Section::resetButton() const {
    return m_reset;
}

void Section::setExpanded(bool expanded) {
    // A repeated value stops here, so expandedChanged reports real changes only.
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    // The cast holds because build() alone sets m_header, and to a SectionHeaderButton.
    static_cast<SectionHeaderButton*>(m_header)->setExpanded(expanded);
    m_headerRow->layout()->setContentsMargins(0, 0, 0,
                                              expanded ? sectionHeaderBottomExpanded : 0);
    // The stack skips a hidden body along with the spacing before it, so a collapsed card shrinks
    // to its header and margins.
    m_body->setVisible(expanded);
    // Must follow the change of m_expanded, which the function given to readAsDisclosure() reads.
    reelkit::DS::disclosureChanged(m_header);
    Q_EMIT expandedChanged(expanded);
}

void Section::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Half a pixel inwards, the 1-px outline falls on whole pixels and is not clipped at the
    // widget's edge.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), sectionRadius,
                        sectionRadius);
    painter.fillPath(card, AppTheme::surface());
    QColor outline = AppTheme::border();
    // Scales the border colour's own alpha instead of replacing it: 0.2 becomes 0.13.
    outline.setAlphaF(outline.alphaF() * sectionBorderOpacity);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(card);
}

} // namespace tarsil::app
