/*
 * Implements a check box and a radio item that are painted by hand and share sizes, focus marks,
 * label drawing and tool tip through common helpers. Each keeps its on state in m_on instead of
 * QAbstractButton's checked flag, and painting reads it there. A change follows one order: m_on is
 * set, a repaint is requested, the screen reader is told, and DSCheck then emits edited() if a
 * click caused it. Both constructors install the accessibility factory.
 */
#include "design/DSCheck.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QPainterPath>

#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/DSTokens.h"

namespace reelkit {
namespace {

constexpr int boxSize = 14;
constexpr int gap = 8;

QSize labelledSize(const QWidget* widget, const QString& label) {
    const QFontMetrics metrics(widget->font());
    const int textWidth = label.isEmpty() ? 0 : gap + metrics.horizontalAdvance(label);
    // For a label 60 wide this gives 14 + 8 + 60 + 1 = 83. labelRect() then has 83 - 22 = 61, one
    // more than the text, so the label is not shortened at its hinted size.
    return {boxSize + textWidth + 1, std::max(boxSize + 2, metrics.height())};
}

// Narrower than its label the control shortens it with an ellipsis, but it
// keeps the box and a few characters.
QSize labelledMinimumSize(const QWidget* widget, const QString& label) {
    const QSize full = labelledSize(widget, label);
    if (label.isEmpty()) return full;
    const QFontMetrics metrics(widget->font());
    const int least = boxSize + gap + metrics.horizontalAdvance(QStringLiteral("Xxx\u2026")) + 1;
    // A short label may need less than the least width, and the minimum must not exceed the hint.
    return {std::min(full.width(), least), full.height()};
}

QRect labelRect(const QWidget* widget) {
    return QRect(boxSize + gap, 0, widget->width() - boxSize - gap, widget->height());
}

QString shownLabel(const QWidget* widget, const QString& label) {
    // Painting, the tool tip and isElided() all ask here, so they agree on whether the label is
    // cut.
    return QFontMetrics(widget->font()).elidedText(label, Qt::ElideRight, labelRect(widget).width());
}

QRectF boxRect(const QWidget* widget) {
    // The half-pixel inset puts a 1-wide stroke on whole pixels: in a height of 16 the box runs
    // from 1.5 to 14.5 and its stroke covers 1 to 15, which is boxSize.
    return QRectF(0.5, (widget->height() - boxSize) / 2.0 + 0.5, boxSize - 1, boxSize - 1);
}

// The keyboard's place: the control laid on a soft accent ground with its
// box ringed in the accent, and the label underlined, so that it shows
// at a glance and not only as a thin line under the text.
void drawFocusGround(QPainter& painter, const QWidget* widget, const QString& label) {
    // Must be drawn first, as it would cover the box and label. Without a label it ends at 13.5 +
    // 0.5 = 14, the box's outer edge.
    if (!widget->hasFocus()) return;
    painter.save();
    painter.setOpacity(1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DS::Color::accentSoft());
    const QRectF box = boxRect(widget);
    const double right = label.isEmpty() ? box.right() + 0.5 : widget->width();
    painter.drawRoundedRect(QRectF(0, 0, right, widget->height()), 4, 4);
    painter.restore();
}

void drawFocusRing(QPainter& painter, const QWidget* widget) {
    if (!widget->hasFocus()) return;
    painter.save();
    painter.setOpacity(1);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(DS::Color::accent(), 2));
    painter.setBrush(Qt::NoBrush);
    // For the radio, 7 is more than half of the 12-wide ring, which rounds it to a full circle.
    const double radius = qobject_cast<const DSRadio*>(widget) ? boxSize / 2.0 : 3;
    // The extra 0.5 inset makes up for the wider pen: the ring runs from 1 to 13 and its 2-wide
    // stroke covers 0 to 14, the same extent as the box.
    painter.drawRoundedRect(boxRect(widget).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.restore();
}

void drawLabel(QPainter& painter, const QWidget* widget, const QString& label,
               const QColor& color) {
    // Comes before the early return so that a control without a label still shows its focus.
    drawFocusRing(painter, widget);
    if (label.isEmpty()) return;
    painter.save();
    // The box fades with a disabled control; its label only as far as it
    // stays readable.
    if (!widget->isEnabled()) painter.setOpacity(1);
    painter.setPen(widget->isEnabled() ? color : DS::Color::disabled(color));
    painter.setFont(widget->font());
    QRect drawn;
    painter.drawText(labelRect(widget), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     shownLabel(widget, label), &drawn);
    // `drawn` is the rectangle the text took, so the underline ends with the text instead of
    // crossing the whole label area.
    if (widget->hasFocus())
        painter.fillRect(QRectF(drawn.left(), drawn.bottom() + 0.5, drawn.width(), 1.5),
                         DS::Color::accent());
    painter.restore();
}

// Disabled controls are dimmed like disabled buttons; a pressed one like
// the platform's plain buttons.
void setStateOpacity(QPainter& painter, const QAbstractButton* button) {
    // Stays set on the painter, so the box and mark drawn afterwards fade with it; disabled is
    // tested first and wins over pressed.
    if (!button->isEnabled())
        painter.setOpacity(0.4);
    else if (button->isDown())
        painter.setOpacity(0.7);
}

// A shortened label shows in full as the tool tip, unless the page gave
// the control help of its own.
bool showFullLabelTip(QAbstractButton* button, QEvent* event) {
    if (event->type() != QEvent::ToolTip || !button->toolTip().isEmpty()) return false;
    if (shownLabel(button, button->text()) == button->text()) return false;
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), button->text(), button);
    return true;
}

/// What a screen reader is told of a check or a radio item: its role, its
/// label as the name, and whether it is on, as for the platform's own.
class DSChoiceAccessible final : public QAccessibleWidget {
public:
    DSChoiceAccessible(QAbstractButton* button, QAccessible::Role role)
        : QAccessibleWidget(button, role) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            QString name = widget()->accessibleName();
            if (name.isEmpty()) name = button()->text();
            if (!name.isEmpty()) return name;
        }
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = isOn();
        return state;
    }
    QStringList actionNames() const override {
        return reelkit::DS::readerActions(widget(), {role() == QAccessible::CheckBox ? toggleAction() : pressAction()});
    }
    void doAction(const QString& action) override {
        // A focus request is handled first and ends here; other actions need an enabled control
        // and a name that actionNames() offers.
        if (reelkit::DS::focusForReader(widget(), action)) return;
        if (widget()->isEnabled() && actionNames().contains(action)) DS::clickForReader(button());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    bool isOn() const {
        if (const auto* check = qobject_cast<const DSCheck*>(widget())) return check->isOn();
        // The cast holds because choiceAccessibleFactory() creates this interface for the two
        // classes alone; a third would need its own branch.
        return static_cast<const DSRadio*>(widget())->isOn();
    }
};

QAccessibleInterface* choiceAccessibleFactory(const QString&, QObject* object) {
    if (auto* check = qobject_cast<DSCheck*>(object)) return new DSChoiceAccessible(check, QAccessible::CheckBox);
    if (auto* radio = qobject_cast<DSRadio*>(object)) return new DSChoiceAccessible(radio, QAccessible::RadioButton);
    return nullptr;
}

void installChoiceAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(choiceAccessibleFactory);
        return true;
    }();
    (void)installed;
}

// A reader that shows the control learns that it turned on or off.
void announceChecked(QWidget* widget) {
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    // Marks which state changed, not its new value, so it is true for turning off as well. The
    // reader gets the value from state(), which is why callers set m_on first.
    changed.checked = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

DSCheck::DSCheck(const QString& label, bool muted, QWidget* parent)
    : QAbstractButton(parent)
    , m_muted(muted) {
    installChoiceAccessibility();
    setText(label);
    setFont(DS::Font::system(12.5));
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab (Space toggles it), not taken by a click.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Flipped before the signal so that listeners and the reader see the new state.
        m_on = !m_on;
        update();
        announceChecked(this);
        Q_EMIT edited(m_on);
    });
}

void DSCheck::setOn(bool on) {
    // An equal value causes no repaint or announcement. setOn() does not emit edited(), so a page
    // can load a state without hearing it back as the user's change.
    if (on == m_on) return;
    m_on = on;
    update();
    announceChecked(this);
}

QSize DSCheck::sizeHint() const {
    return labelledSize(this, text());
}

QSize DSCheck::minimumSizeHint() const {
    return labelledMinimumSize(this, text());
}

bool DSCheck::isElided() const {
    return shownLabel(this, text()) != text();
}

bool DSCheck::event(QEvent* event) {
    return showFullLabelTip(this, event) || QAbstractButton::event(event);
}

void DSCheck::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawFocusGround(painter, this, text());
    setStateOpacity(painter, this);
    const QRectF box = boxRect(this);
    QPainterPath path;
    path.addRoundedRect(box, 3, 3);
    painter.fillPath(path, m_on ? DS::Color::accent() : DS::Color::input());
    painter.setPen(QPen(m_on ? DS::Color::accent() : DS::Color::border3(), 1));
    painter.drawPath(path);
    if (m_on) {
        const QPixmap mark = DS::iconPixmap(QStringLiteral("checkmark"), 10,
                                            DS::Color::accentText(), devicePixelRatioF());
        // On a screen with a ratio of 2 the pixmap has twice the pixels, so centring uses its
        // device-independent size.
        const QSizeF markSize = mark.deviceIndependentSize();
        painter.drawPixmap(QPointF(box.center().x() - markSize.width() / 2,
                                   box.center().y() - markSize.height() / 2),
                           mark);
    }
    drawLabel(painter, this, text(), m_muted ? DS::Color::text2() : DS::Color::text1());
}

// Unlike DSCheck, the constructor connects nothing to clicked(): a press does not flip m_on here,
// setOn() does.
DSRadio::DSRadio(const QString& label, QWidget* parent)
    : QAbstractButton(parent) {
    installChoiceAccessibility();
    setText(label);
    setFont(DS::Font::system(12.5));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void DSRadio::setOn(bool on) {
    if (on == m_on) return;
    m_on = on;
    update();
    announceChecked(this);
}

QSize DSRadio::sizeHint() const {
    return labelledSize(this, text());
}

QSize DSRadio::minimumSizeHint() const {
    return labelledMinimumSize(this, text());
}

bool DSRadio::event(QEvent* event) {
    return showFullLabelTip(this, event) || QAbstractButton::event(event);
}

void DSRadio::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawFocusGround(painter, this, text());
    setStateOpacity(painter, this);
    const QRectF circle = boxRect(this);
    painter.setBrush(DS::Color::input());
    painter.setPen(QPen(m_on ? DS::Color::accent() : DS::Color::border3(), 1));
    painter.drawEllipse(circle);
    if (m_on) {
        // Without a pen the dot stays 6 wide; drawLabel() sets its own pen afterwards.
        painter.setPen(Qt::NoPen);
        painter.setBrush(DS::Color::accent());
        painter.drawEllipse(circle.center(), 3, 3);
    }
    drawLabel(painter, this, text(), DS::Color::text1());
}

} // namespace reelkit
