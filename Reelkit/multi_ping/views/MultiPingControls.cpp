/*
 * Paints the module page's cards, buttons, fields, check boxes and log panel from colours and
 * fonts asked of a theme source. The button, field, toggle and panel keep that source and call it
 * while painting, so a plain repaint picks up a changed look. Where a colour or font has been
 * handed on to a label, a line edit or the log view, a repaint is not enough and restyle() has to
 * push it again. Square borders share one outline helper, drawn after the background so that the
 * fill can't cover it.
 */
#include "multi_ping/views/MultiPingControls.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

#include "core/LogBuffer.h"
#include "design/DSDesignStyle.h"
#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/LogView.h"

namespace reelkit {

namespace {

using ControlColor = MultiPingTheme::ColorRole;

using ControlFont = MultiPingTheme::FontRole;

// The pen runs centred on its path, so the rectangle shrinks by half the width to keep the whole
// stroke inside `rect`. At width 1.5 a 200 x 30 field gets a path from 0.75 to 199.25 across, and
// the line's outer edge falls exactly on 0 and 200. The painter keeps this pen and an empty brush
// afterwards, so callers set their own pen before drawing text.
void controlsOutline(QPainter& painter, const QRectF& rect, const QColor& color, double width) {
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    const double inset = width / 2;
    painter.drawRect(rect.adjusted(inset, inset, -inset, -inset));
}

} // namespace

MultiPingSection::MultiPingSection(MultiPingThemeSource theme, const QString& title, QWidget* parent)
    : MultiPingCard(theme, parent) {
    m_title = new MultiPingLabel(theme, ControlFont::sectionTitle, ControlColor::labelText, this);
    m_title->setText(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(9);
    column->addWidget(m_title);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_content);
    // The stretch takes any spare height, so a card made taller than its content keeps title and
    // content at the top.
    column->addStretch(1);
}

// Reaches the title and the card's own painting. Widgets that callers put into contentLayout() are
// not visited and need their own restyle.
void MultiPingSection::restyle() {
    m_title->restyle();
    update();
}

MultiPingTerminalButton::MultiPingTerminalButton(MultiPingThemeSource theme, const QString& title,
                                                 const QString& icon, Role role, QWidget* parent,
                                                 Metrics metrics)
    : QAbstractButton(parent), m_theme(std::move(theme)), m_icon(icon), m_role(role),
      m_metrics(metrics) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    // A fixed policy holds the button to sizeHint(), which is how it gets its height of 30 and,
    // unless stretched, its width.
    setSizePolicy(metrics.stretched ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                  QSizePolicy::Fixed);
}

// Takes no enabled state: a disabled title is dimmed by the painter's opacity in paintEvent.
QColor MultiPingTerminalButton::titleColor(const MultiPingTheme& theme, Role role) {
    return theme.color(role == Role::destructive ? ControlColor::danger : ControlColor::valueText);
}

// Being disabled wins over the role, so a disabled destructive button loses its danger face. The
// 0.45 here comes on top of the painter's 0.45 in paintEvent, which leaves the face fainter than
// the title.
QColor MultiPingTerminalButton::faceColor(const MultiPingTheme& theme, Role role, bool enabled) {
    if (!enabled) return DS::Color::withOpacity(theme.color(ControlColor::buttonFace), 0.45);
    return theme.color(role == Role::destructive ? ControlColor::dangerFace : ControlColor::buttonFace);
}

// With the page metrics a title 50.3 wide gives 2 * 10 padding, 12 + 7 for the icon, 51 for the
// text and 1 spare, 91 in all. Rounding up and the spare point keep a button at its hinted width
// from eliding its own title.
QSize MultiPingTerminalButton::sizeHint() const {
    const QFontMetricsF metrics(m_theme().font(ControlFont::button));
    const int icon = static_cast<int>(std::ceil(m_metrics.iconSize)) + m_metrics.spacing;
    return {2 * m_metrics.padding + icon +
                static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 1,
            30};
}

void MultiPingTerminalButton::paintEvent(QPaintEvent*) {
    const auto theme = m_theme();
    QPainter painter(this);
    if (!isEnabled()) painter.setOpacity(0.45);
    painter.fillRect(rect(), faceColor(theme, m_role, isEnabled()));
    controlsOutline(painter, rect(), theme.color(ControlColor::outline), 1);
    const auto color = titleColor(theme, m_role);
    const auto font = theme.font(ControlFont::button);
    const QFontMetricsF metrics(font);
    const double size = m_metrics.iconSize;
    const auto icon = DS::iconPixmap(m_icon, size, color, devicePixelRatioF());
    const int iconWidth = icon.isNull() ? 0 : static_cast<int>(std::ceil(size)) + m_metrics.spacing;
    // Clamped at zero, so a button narrower than its padding and icon asks for no negative text
    // width.
    const double available = std::max(0, width() - 2 * m_metrics.padding - iconWidth);
    // The half point of slack stops rounding from eliding a title that just fits.
    const auto shown = metrics.elidedText(text(), Qt::ElideRight, available + 0.5);
    const double textWidth = std::min(available, metrics.horizontalAdvance(shown));
    // Icon and title are centred as one group. In a button 120 wide with 19 for the icon and a
    // title of 50, x is 25.5: the icon is drawn at 26, rounded to stay sharp, and the title starts
    // at 44.5.
    double x = (width() - iconWidth - textWidth) / 2;
    if (!icon.isNull()) painter.drawPixmap(QPointF(std::round(x), (height() - size) / 2.0), icon);
    x += iconWidth;
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// The transparent border of width 0 leaves the outline to the caller, as MultiPingTextField paints
// its own.
void multiPingFlatField(QLineEdit* field, const QColor& background, const QColor& text, const QMargins& padding) {
    DS::setBox(field, background, Qt::transparent, 0);
    DS::setFieldTextColor(field, text);
    field->setTextMargins(padding);
}

MultiPingTextField::MultiPingTextField(MultiPingThemeSource theme, const QString& placeholder,
                                       QWidget* parent)
    : QLineEdit(parent), m_theme(std::move(theme)) {
    setPlaceholderText(placeholder);
    setFrame(false);
    setFixedHeight(30);
    restyle();
}

// Changes the outline alone, not the size or the text margins, so a repaint is enough and the
// layout doesn't move.
void MultiPingTextField::setInvalid(bool invalid) {
    if (m_invalid == invalid) return;
    m_invalid = invalid;
    update();
}

void MultiPingTextField::restyle() {
    const auto theme = m_theme();
    setFont(theme.font(ControlFont::field));
    multiPingFlatField(this, theme.color(ControlColor::logBackground), theme.color(ControlColor::valueText),
                       QMargins(9, 0, 9, 0));
}

// The line edit paints first, since its background would otherwise cover the outline.
void MultiPingTextField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    const auto theme = m_theme();
    QPainter painter(this);
    if (m_invalid)
        controlsOutline(painter, rect(), theme.color(ControlColor::danger), 1.5);
    else
        controlsOutline(painter, rect(), theme.color(ControlColor::outline), 1);
}

MultiPingCheckToggle::MultiPingCheckToggle(MultiPingThemeSource theme, const QString& label,
                                           QWidget* parent)
    : QAbstractButton(parent), m_theme(std::move(theme)) {
    setText(label);
    setCheckable(true);
    DS::readAsChoice(this, QAccessible::CheckBox);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The ring is drawn here, inside the toggle, where no neighbour (the
    // latency alert's dimmed detail) can cover it.
    setProperty("dsOwnFocus", true);
}

// The box takes 16 and the gap 8, the same numbers paintEvent uses to place the label, so the two
// must change together. A label 90 wide gives 115.
QSize MultiPingCheckToggle::sizeHint() const {
    const QFontMetrics metrics(m_theme().font(ControlFont::toggle));
    return {16 + 8 + metrics.horizontalAdvance(text()) + 1, std::max(20, metrics.height())};
}

bool MultiPingCheckToggle::hitButton(const QPoint& pos) const {
    // Blank space beside the label counts as the toggle.
    return rect().contains(pos);
}

void MultiPingCheckToggle::paintEvent(QPaintEvent*) {
    const auto theme = m_theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    // A one-point pen centred on this 15-point box covers exactly 16 points. In a row 20 high the
    // box starts at 2.5 and the stroke spans 2 to 18, on whole points.
    const QRectF box(0.5, (height() - 16) / 2.0 + 0.5, 15, 15);
    QPainterPath path;
    path.addRoundedRect(box, 3, 3);
    if (isChecked()) {
        const auto fill = theme.color(ControlColor::checkFill);
        painter.fillPath(path, fill);
        // The border takes the fill's colour so that a checked box is as large as an unchecked
        // one.
        painter.setPen(QPen(fill, 1));
        painter.drawPath(path);
        const auto tick = DS::iconPixmap(QStringLiteral("checkmark"), 10,
                                         theme.color(ControlColor::checkMark), devicePixelRatioF());
        painter.drawPixmap(QPointF(box.center().x() - 5, box.center().y() - 5), tick);
    } else {
        painter.fillPath(path, theme.color(ControlColor::fieldBackground));
        painter.setPen(QPen(theme.color(ControlColor::outline), 1));
        painter.drawPath(path);
    }
    const auto font = theme.font(ControlFont::toggle);
    painter.setFont(font);
    painter.setPen(theme.color(ControlColor::valueText));
    const QRect label(16 + 8, 0, width() - 24, height());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, label.width()));
    // The option has to carry the widget's current state, focus included. The ring comes last so
    // that the box and label can't paint over it.
    QStyleOption option;
    option.initFrom(this);
    DS::drawFocusFrame(painter, option, rect(), *this);
}

MultiPingLogPanel::MultiPingLogPanel(LogBuffer& log, MultiPingThemeSource theme, QWidget* parent)
    : QWidget(parent), m_theme(std::move(theme)), m_view(new LogView(log, LogView::Look::panel, this)) {
    m_view->setLineLimit(lineLimit);
    auto* layout = new QVBoxLayout(this);
    // The view is a child and paints over the panel, so this one-point margin is what keeps the
    // panel's outline visible.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_view);
    setFixedHeight(150);
    restyle();
}

// The switch has no default; the return after it serves a value outside the listed severities,
// which then reads like info.
QColor MultiPingLogPanel::lineColor(const MultiPingTheme& theme, LogSeverity severity) {
    switch (severity) {
    case LogSeverity::debug: return theme.color(ControlColor::mutedText);
    case LogSeverity::info: return theme.color(ControlColor::valueText);
    case LogSeverity::warning: return theme.color(ControlColor::warning);
    case LogSeverity::error: return theme.color(ControlColor::danger);
    case LogSeverity::success: return theme.color(MultiPingStatus::up);
    }
    return theme.color(ControlColor::valueText);
}

void MultiPingLogPanel::restyle() {
    const auto theme = m_theme();
    // The colours are passed by position, so their order of debug, info, warning, error, success
    // must stay.
    m_view->logModel()->setSeverityColors(
        {lineColor(theme, LogSeverity::debug), lineColor(theme, LogSeverity::info),
         lineColor(theme, LogSeverity::warning), lineColor(theme, LogSeverity::error),
         lineColor(theme, LogSeverity::success)});
    m_view->setFont(theme.font(ControlFont::log));
    update();
}

void MultiPingLogPanel::paintEvent(QPaintEvent*) {
    const auto theme = m_theme();
    QPainter painter(this);
    painter.fillRect(rect(), theme.color(ControlColor::logBackground));
    controlsOutline(painter, rect(), theme.color(ControlColor::outline), 1);
}

} // namespace reelkit
