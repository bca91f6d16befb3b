#include "TarsilApp/views/SegmentedPicker.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QToolButton>

#include "TarsilApp/views/AppTheme.h"
#include "design/DSKeyboard.h"
#include "design/DSStyle.h"

namespace tarsil::app {
namespace {

constexpr double segmentedRadius = 6;

/// Where a segment sits in its strip.
enum class SegmentEdge { only, first, middle, last };

/// `rect` with its left and right corners rounded by `left` and `right`.
/// Open, it leaves out the left side and its corners: a segment after the
/// first draws no line of its own there, its neighbour's right edge does.
QPainterPath segmentPath(const QRectF& rect, double left, double right, bool open = false) {
    QPainterPath path;
    path.moveTo(rect.left() + left, rect.top());
    path.lineTo(rect.right() - right, rect.top());
    if (right > 0)
        path.arcTo(QRectF(rect.right() - 2 * right, rect.top(), 2 * right, 2 * right), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - right);
    if (right > 0)
        path.arcTo(
            QRectF(rect.right() - 2 * right, rect.bottom() - 2 * right, 2 * right, 2 * right), 0,
            -90);
    path.lineTo(rect.left() + left, rect.bottom());
    if (open) return path;
    if (left > 0)
        path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * left, 2 * left, 2 * left), 270, -90);
    path.lineTo(rect.left(), rect.top() + left);
    if (left > 0) path.arcTo(QRectF(rect.left(), rect.top(), 2 * left, 2 * left), 180, -90);
    path.closeSubpath();
    return path;
}

/// One segment: the raised face in a 1-px hairline, lighter under the
/// pointer, the accent with dark text when chosen, dimmed text when
/// disabled. Only the strip's ends are rounded, and a segment after the
/// first shares its left line with its neighbour.
class SegmentButton final : public QToolButton {
public:
    explicit SegmentButton(QWidget* parent)
        : QToolButton(parent) {
        setAttribute(Qt::WA_Hover);
    }

    void setEdge(SegmentEdge edge) {
        if (edge == m_edge) return;
        m_edge = edge;
        updateGeometry();
        update();
    }

    void setPadding(int padding) {
        if (padding == m_padding) return;
        m_padding = padding;
        updateGeometry();
        update();
    }

    // The text with a space on either side, three pixels of play, the
    // padding and the borders.
    QSize sizeHint() const override {
        const QFontMetrics metrics = fontMetrics();
        const QSize label = metrics.size(Qt::TextShowMnemonic, text());
        return {label.width() + 2 * metrics.horizontalAdvance(QLatin1Char(' ')) + 3 +
                    2 * m_padding + leftLine() + 1,
                label.height() + 3 + 2};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QStyleOptionToolButton option;
        initStyleOption(&option);
        const bool chosen = option.state & QStyle::State_On;
        const QColor idle = AppTheme::surfaceRaised();
        QColor fill = idle;
        if (chosen)
            fill = AppTheme::accent();
        else if (option.state & QStyle::State_MouseOver)
            fill = idle.lighter(118);
        QColor text = chosen ? AppTheme::canvas() : AppTheme::primaryText();
        if (!(option.state & QStyle::State_Enabled)) {
            text = AppTheme::primaryText();
            text.setAlpha(qRound(0.35 * 255));
        }

        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double left =
            m_edge == SegmentEdge::first || m_edge == SegmentEdge::only ? segmentedRadius : 0;
        const double right =
            m_edge == SegmentEdge::last || m_edge == SegmentEdge::only ? segmentedRadius : 0;
        // The line runs through the middle of the outermost pixels. A segment
        // with a rounded end has its face cut along the line too, so there
        // the line lies half over the face, half over what is behind it; a
        // square one fills its whole rectangle.
        const QRectF line = QRectF(rect()).adjusted(leftLine() ? 0.5 : 0, 0.5, -0.5, -0.5);
        const double lineLeft = std::max(left - 0.5, 0.0);
        const double lineRight = std::max(right - 0.5, 0.0);
        if (left > 0 || right > 0)
            painter.fillPath(segmentPath(line, lineLeft, lineRight), fill);
        else
            painter.fillRect(rect(), fill);
        painter.strokePath(segmentPath(line, lineLeft, lineRight, !leftLine()),
                           QPen(QColor(255, 255, 255, 38), 1));

        // The label is centred inside the lines and the padding, moved by
        // the style's shift for a pressed or chosen button.
        QRect label = rect().adjusted(leftLine() + m_padding, 1, -1 - m_padding, -1);
        if (option.state & (QStyle::State_Sunken | QStyle::State_On))
            label.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                            style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
        int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
        if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this))
            flags |= Qt::TextHideMnemonic;
        QPalette palette = option.palette;
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::ButtonText, text);
        painter.setFont(font());
        style()->drawItemText(&painter, label, flags, palette, option.state & QStyle::State_Enabled,
                              this->text(), QPalette::ButtonText);

        // The keyboard's place, inside the segment: the strip has no room
        // round it. On the chosen segment's accent face the ring takes the
        // text's dark colour, or it would vanish into the fill.
        if ((option.state & QStyle::State_HasFocus) &&
            (option.state & QStyle::State_KeyboardFocusChange)) {
            painter.setPen(QPen(chosen ? AppTheme::canvas() : AppTheme::accent(), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(leftLine() + 2.25, 2.25, -2.75, -2.75),
                                    3, 3);
        }
    }

private:
    int leftLine() const {
        return m_edge == SegmentEdge::first || m_edge == SegmentEdge::only ? 1 : 0;
    }

    SegmentEdge m_edge = SegmentEdge::only;
    int m_padding = SegmentedPicker::segmentPadding;
};

/// A segment as a screen reader hears it: one of a set of radio buttons,
/// chosen or not. Its action does what a click and Space do: Qt's own for
/// a checkable button would only move the highlight (its toggle does not
/// click) or click a moment later.
class SegmentAccessible final : public QAccessibleWidget {
public:
    explicit SegmentAccessible(QAbstractButton* segment)
        : QAccessibleWidget(segment, QAccessible::RadioButton) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return reelkit::DS::shownText(segment()->text());
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = segment()->isChecked();
        return state;
    }
    QStringList actionNames() const override { return reelkit::DS::readerActions(widget(), {pressAction(), toggleAction()}); }
    void doAction(const QString& action) override {
        if (reelkit::DS::focusForReader(widget(), action)) return;
        if (widget()->isEnabled() && actionNames().contains(action)) segment()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QAbstractButton* segment() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* segmentAccessibleFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QToolButton")) return nullptr;
    auto* button = qobject_cast<QToolButton*>(object);
    if (!button || !qobject_cast<SegmentedPicker*>(button->parentWidget())) return nullptr;
    return new SegmentAccessible(button);
}

} // namespace

SegmentedPicker::SegmentedPicker(QWidget* parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
    , m_group(new QButtonGroup(this)) {
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_group->setExclusive(true);
    setFixedHeight(segmentHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    static const bool accessible = [] {
        QAccessible::installFactory(segmentAccessibleFactory);
        return true;
    }();
    (void)accessible;
    // However a segment comes to be chosen (a click, Space, a screen
    // reader's action), the choice is reported once; a click on the chosen
    // segment changes nothing, nor does setCurrentIndex().
    connect(m_group, &QButtonGroup::idToggled, this, [this](int index, bool checked) {
        if (!checked || m_quiet || m_lastIndex == index) return;
        m_lastIndex = index;
        Q_EMIT activated(index);
    });
}

SegmentedPicker::SegmentedPicker(const QStringList& titles, QWidget* parent)
    : SegmentedPicker(parent) {
    for (const QString& title : titles) addSegment(title);
}

int SegmentedPicker::addSegment(const QString& title, const QVariant& tag) {
    const int index = count();
    auto* button = new SegmentButton(this);
    button->setPadding(m_padding);
    button->setText(reelkit::DS::buttonText(title));
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFixedHeight(segmentHeight);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_group->addButton(button, index);
    m_row->addWidget(button, 1);
    m_tags.append(tag.isValid() ? tag : QVariant(index));
    restyle();
    return index;
}

int SegmentedPicker::count() const {
    return int(m_tags.size());
}

QToolButton* SegmentedPicker::segment(int index) const {
    return qobject_cast<QToolButton*>(m_group->button(index));
}

QVariant SegmentedPicker::tag(int index) const {
    return index >= 0 && index < count() ? m_tags[index] : QVariant();
}

int SegmentedPicker::indexOfTag(const QVariant& tag) const {
    return int(m_tags.indexOf(tag));
}

void SegmentedPicker::setSegmentEnabled(int index, bool enabled) {
    if (auto* button = segment(index)) button->setEnabled(enabled);
}

bool SegmentedPicker::isSegmentEnabled(int index) const {
    const auto* button = segment(index);
    return button && button->isEnabled();
}

int SegmentedPicker::currentIndex() const {
    return m_group->checkedId();
}

QVariant SegmentedPicker::currentTag() const {
    return tag(currentIndex());
}

void SegmentedPicker::setCurrentIndex(int index) {
    if (index == currentIndex()) return;
    if (index < 0 || index >= count()) {
        // An exclusive group keeps one button checked; let go of it.
        m_group->setExclusive(false);
        if (auto* checked = m_group->checkedButton()) checked->setChecked(false);
        m_group->setExclusive(true);
        m_lastIndex = -1;
        return;
    }
    m_lastIndex = index;
    m_quiet = true;
    segment(index)->setChecked(true);
    m_quiet = false;
}

void SegmentedPicker::setCurrentTag(const QVariant& tag) {
    setCurrentIndex(indexOfTag(tag));
}

void SegmentedPicker::setFixedPickerWidth(std::optional<int> width) {
    m_width = width;
    if (width)
        setFixedWidth(*width);
    else {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        resize(sizeHint());
    }
    updateGeometry();
}

QSize SegmentedPicker::sizeHint() const {
    if (m_width) return {*m_width, segmentHeight};
    int natural = 0;
    for (int index = 0; index < count(); ++index) natural += segment(index)->sizeHint().width();
    return {natural, segmentHeight};
}

QSize SegmentedPicker::minimumSizeHint() const {
    return sizeHint();
}

void SegmentedPicker::setSegmentPadding(int padding) {
    m_padding = padding;
    for (int index = 0; index < count(); ++index)
        static_cast<SegmentButton*>(segment(index))->setPadding(padding);
    updateGeometry();
}

// Rounded ends belong to the outer segments only.
void SegmentedPicker::restyle() {
    for (int index = 0; index < count(); ++index) {
        const SegmentEdge edge = count() == 1           ? SegmentEdge::only
                                 : index == 0           ? SegmentEdge::first
                                 : index == count() - 1 ? SegmentEdge::last
                                                        : SegmentEdge::middle;
        static_cast<SegmentButton*>(segment(index))->setEdge(edge);
    }
    updateGeometry();
}

} // namespace tarsil::app
