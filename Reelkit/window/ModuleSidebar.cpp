/*
 * Draws a column of module rows and lets mouse, keyboard and screen reader choose among them. A
 * click or Return emits moduleClicked() and changes nothing here; the highlight moves when the
 * owner calls setSelected(), and the toggle works the same way through toggleClicked() and
 * setCollapsed(). The sidebar alone takes keyboard focus and keeps two modules, the shown one and
 * the one the keyboard is on, which showKeyboardRow() turns into an outline on a row. The
 * accessible classes read that same state, so it has to be up to date before a reader is told of a
 * change.
 */
#include "window/ModuleSidebar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QEasingCurve>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVariantAnimation>
#include <algorithm>

#include "core/AppInfo.h"
#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/QtText.h"

namespace reelkit {
namespace {

// Used both as the list layout's side margin and as the offset of the marker bar, so the bar
// starts at x = 10 - 10 = 0, the list's left edge.
constexpr int listPadding = 10;

/// Showing a widget polishes it and lays it out at once, even inside a
/// window not yet shown; one never hidden shows with its window anyway.
void setShown(QWidget* widget, bool shown) {
    // Qt sets this attribute once setVisible() has been called on a widget. While it is unset the
    // widget has never been hidden here, so the call can be skipped. Hiding is not skipped, and
    // after it showing goes through as well.
    if (shown && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) return;
    widget->setVisible(shown);
}

// Shared by sizeHint() and paintEvent() of the row: the measured width fits the drawn name only
// while both use the same font.
QFont rowFont() { return DS::Font::system(13, QFont::Medium); }

QFont capsFont() {
    QFont font = DS::Font::system(10.5, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.85);
    return font;
}

/// The 16 × 16 collapse toggle: only its symbol, the whole square clickable.
class SidebarToggle final : public QAbstractButton {
public:
    // Takes no focus, so a click on it leaves the keyboard where it was and Tab stops at the
    // sidebar as a whole.
    explicit SidebarToggle(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(16, 16);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(0, 0, DS::iconPixmap(QStringLiteral("sidebar.left"), 16,
                                                DS::Color::text3(), devicePixelRatioF()));
    }
};

/// The module list; it draws the selected row's marker bar in its own
/// left padding, outside the row.
class SidebarList final : public QWidget {
public:
    // Keeps a reference to the sidebar's vector, not a copy. The vector is still empty at this
    // point and is filled afterwards, and the list sees those rows because of the reference.
    explicit SidebarList(const std::vector<ModuleSidebarRow*>& rows, QWidget* parent)
        : QWidget(parent), m_rows(rows) {}

protected:
    void paintEvent(QPaintEvent*) override {
        for (const ModuleSidebarRow* row : m_rows) {
            if (!row->isSelected()) continue;
            // The bar is 3 wide and stops 7 short of the row at top and bottom: a row 30 high at y
            // = 31 gets a bar from 38 to 54. Only the two right corners are rounded, by 2, as the
            // left side lies on the edge of the list.
            const QRectF bar(row->x() - listPadding, row->y() + 7, 3, row->height() - 14);
            QPainterPath path;
            path.moveTo(bar.topLeft());
            path.lineTo(bar.right() - 2, bar.top());
            path.quadTo(bar.topRight(), QPointF(bar.right(), bar.top() + 2));
            path.lineTo(bar.right(), bar.bottom() - 2);
            path.quadTo(bar.bottomRight(), QPointF(bar.right() - 2, bar.bottom()));
            path.lineTo(bar.bottomLeft());
            path.closeSubpath();
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(path, DS::Color::accent());
        }
    }

private:
    // Owned by the sidebar, which must not replace the vector with another object while the list
    // can still paint.
    const std::vector<ModuleSidebarRow*>& m_rows;
};

/// A 1-pixel rule in the border colour.
class Hairline final : public QWidget {
public:
    explicit Hairline(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), DS::Color::border1()); }
};

} // namespace

namespace {

/// The sidebar as a screen reader hears it: a list of the modules, whose
/// focused item is the row the keyboard is on, each row selected while its
/// module is shown.
class SidebarAccessible final : public QAccessibleWidget {
public:
    explicit SidebarAccessible(ModuleSidebar* sidebar)
        : QAccessibleWidget(sidebar, QAccessible::List) {}

    // The rows refuse Qt focus, so the focused item has to be worked out from keyboardModule().
    // Without focus on the sidebar there is none, even though a keyboard module is still
    // remembered.
    QAccessibleInterface* focusChild() const override {
        auto* sidebar = static_cast<ModuleSidebar*>(widget());
        if (!sidebar->hasFocus()) return nullptr;
        for (ModuleSidebarRow* row : sidebar->rows())
            if (row->module() == sidebar->keyboardModule()) return QAccessible::queryAccessibleInterface(row);
        return nullptr;
    }
};

class SidebarRowAccessible final : public QAccessibleWidget {
public:
    explicit SidebarRowAccessible(ModuleSidebarRow* row)
        : QAccessibleWidget(row, QAccessible::ListItem) {}

    // The base class knows the row as a widget that takes no focus. The flags are therefore set
    // from the row's own state: selected means its module is shown, focused means the keyboard is
    // on it, and the two can be on different rows.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        auto* row = static_cast<ModuleSidebarRow*>(widget());
        state.selectable = true;
        state.selected = row->isSelected();
        state.focusable = true;
        state.focused = row->isKeyboardCurrent();
        return state;
    }
    QStringList actionNames() const override { return reelkit::DS::readerActions(widget(), {pressAction()}); }
    // A press goes through click(), so it takes the same path as the mouse and ends in
    // moduleClicked(). The focus request is tried first and ends the call when it was handled.
    void doAction(const QString& action) override {
        if (reelkit::DS::focusForReader(widget(), action)) return;
        if (action == pressAction()) static_cast<ModuleSidebarRow*>(widget())->click();
    }
    // Keys are handled by the sidebar, not by a row, so a row announces none of its own.
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Qt offers this function objects of other classes too; null leaves those to its other factories.
// The interfaces are returned with new, and Qt takes them over.
QAccessibleInterface* sidebarAccessibleFactory(const QString&, QObject* object) {
    if (auto* sidebar = qobject_cast<ModuleSidebar*>(object)) return new SidebarAccessible(sidebar);
    if (auto* row = qobject_cast<ModuleSidebarRow*>(object)) return new SidebarRowAccessible(row);
    return nullptr;
}

// Called by both constructors, because a row can also be made without a sidebar. The static local
// runs the installation once, however many widgets follow.
void installSidebarAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(sidebarAccessibleFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

ModuleSidebarRow::ModuleSidebarRow(ModuleID module, QWidget* parent)
    : QAbstractButton(parent), m_module(module) {
    // Done before anything else, so that a query for this row's interface finds the factory
    // already in place. Qt keeps the interface it first made for an object.
    installSidebarAccessibility();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    DS::setAccessibleName(this, qs(displayName(module)));
}

// The parent is repainted as well, since the marker bar lies outside the row and is drawn by the
// list. Updating only the row would leave the old bar standing.
void ModuleSidebarRow::setSelected(bool selected) {
    if (m_selected == selected) return;
    m_selected = selected;
    update();
    if (parentWidget()) parentWidget()->update();
}

void ModuleSidebarRow::setKeyboardCurrent(bool current) {
    if (m_keyboardCurrent == current) return;
    m_keyboardCurrent = current;
    update();
}

// The tooltip stands in for the name that a collapsed row does not draw, and is cleared when the
// name is back. updateGeometry() is needed because sizeHint() gives another width for each state.
void ModuleSidebarRow::setCollapsed(bool collapsed) {
    m_collapsed = collapsed;
    setToolTip(collapsed ? qs(displayName(m_module)) : QString());
    updateGeometry();
    update();
}

// The height is the larger of icon and text plus 7 above and below: a 17 high font gives 31, a 12
// high one 30. The expanded width is 10 + 16 + 10 + name + 10, so a name of 100 asks for 146;
// collapsed it is 36, the icon with 10 on both sides.
QSize ModuleSidebarRow::sizeHint() const {
    if (m_height < 0) {
        const QFontMetrics metrics(rowFont());
        m_height = std::max(16, metrics.height()) + 14;
        m_nameWidth = metrics.horizontalAdvance(qs(displayName(m_module)));
    }
    if (m_collapsed) return {16 + 20, m_height};
    return {16 + 10 + m_nameWidth + 20, m_height};
}

void ModuleSidebarRow::changeEvent(QEvent* event) {
    // Measured again after a font or style change, as Qt does for its own widgets.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // A negative height is the one sign that sizeHint() checks, and it then measures the
        // name's width again too. Resetting m_nameWidth alone would have no effect.
        m_height = -1;
        updateGeometry();
    }
    QAbstractButton::changeEvent(event);
}

void ModuleSidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, DS::Color::accentSoft());
    }
    if (m_keyboardCurrent) {
        painter.setPen(QPen(DS::Color::accent(), 1.5));
        // Inset by 0.75, half of the 1.5 wide pen, so that the whole stroke falls inside the
        // widget and is not cut at its edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }
    const int iconX = m_collapsed ? (width() - 16) / 2 : 10;
    const int iconY = (height() - 16) / 2;
    painter.drawPixmap(iconX, iconY,
                       DS::iconPixmap(ModuleSidebar::iconName(m_module), 16,
                                      m_selected ? DS::Color::accent() : DS::Color::text3(),
                                      devicePixelRatioF()));
    if (m_collapsed) return;
    painter.setFont(rowFont());
    painter.setPen(m_selected ? DS::Color::text1() : DS::Color::text2());
    // What is left after the icon, its gaps and 10 at the right, which is width() - 46. At the
    // hinted width this equals the name's width exactly; in a narrower row the name ends in an
    // ellipsis.
    const QRect textRect(iconX + 16 + 10, 0, width() - (iconX + 16 + 10) - 10, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(qs(displayName(m_module)), Qt::ElideRight,
                                                      textRect.width()));
}

// On macOS Qt takes CTRL as the Command key and META as the Control key, so the sequence reads
// Control-Command-S there. This function only names the keys, for the toggle's tooltip and for
// whoever binds them.
QKeySequence ModuleSidebar::toggleShortcut() {
    return QKeySequence(Qt::CTRL | Qt::META | Qt::Key_S);
}

QString ModuleSidebar::iconName(ModuleID module) {
    // There is no default case, so that a compiler which checks enum switches can point to a new
    // module without an icon. A value outside the cases gets an empty name. Two modules share
    // checkmark.seal, so an icon name does not identify its module.
    switch (module) {
    case ModuleID::project: return QStringLiteral("folder.badge.plus");
    case ModuleID::cadrio: return QStringLiteral("viewfinder.rectangular");
    case ModuleID::tagsmith: return QStringLiteral("tag");
    case ModuleID::sync: return QStringLiteral("arrow.triangle.2.circlepath");
    case ModuleID::fileComparator: return QStringLiteral("rectangle.on.rectangle.angled");
    case ModuleID::renderCheck:
        return QStringLiteral("checkmark.seal");
    case ModuleID::treeGenerator: return QStringLiteral("list.bullet.indent");
    case ModuleID::housekeeping: return QStringLiteral("trash");
    case ModuleID::freqCheck: return QStringLiteral("antenna.radiowaves.left.and.right");
    case ModuleID::exposureDelta: return QStringLiteral("camera.aperture");
    case ModuleID::flickerFree: return QStringLiteral("waveform.path");
    case ModuleID::cardwise: return QStringLiteral("sdcard");
    case ModuleID::diskSpeed: return QStringLiteral("speedometer");
    case ModuleID::multiPing: return QStringLiteral("network");
    case ModuleID::frameExtract: return QStringLiteral("crop");
    case ModuleID::lensData:
        return QStringLiteral("tablecells");
    case ModuleID::mhlVerify: return QStringLiteral("checkmark.seal");
    case ModuleID::settings: return QStringLiteral("gearshape");
    }
    return {};
}

ModuleSidebar::ModuleSidebar(QWidget* parent)
    : QWidget(parent), m_animation(new QVariantAnimation(this)) {
    installSidebarAccessibility();
    setAttribute(Qt::WA_StyledBackground, false);
    // Reached by Tab, not taken by a click on a row.
    setFocusPolicy(Qt::TabFocus);
    // Its rows show where the keyboard is.
    setProperty("dsOwnFocus", true);
    DS::setAccessibleName(this, QStringLiteral("Tools"));
    // The column never makes the window taller than its own minimum; where
    // the window is lower than the tools' list (a laptop screen at 200 %),
    // the list scrolls between the head and the foot.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    auto* column = new QVBoxLayout(this);
    column->setSizeConstraint(QLayout::SetNoConstraint);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(this);
    auto* head = new QHBoxLayout(m_header);
    head->setContentsMargins(14, 14, 14, 8);
    head->setSpacing(0);
    m_tools = DS::makeLabel(QStringLiteral("TOOLS"), capsFont(), DS::Color::text3(), m_header);
    head->addWidget(m_tools);
    head->addStretch(1);
    m_toggle = new SidebarToggle(m_header);
    head->addWidget(m_toggle);
    column->addWidget(m_header);
    // Passed on as a signal only: m_collapsed stays as it is until setCollapsed() is called.
    connect(m_toggle, &QAbstractButton::clicked, this, &ModuleSidebar::toggleClicked);

    m_list = new SidebarList(m_rows, this);
    auto* list = new QVBoxLayout(m_list);
    list->setContentsMargins(listPadding, 0, listPadding, 0);
    list->setSpacing(1);
    // Rows are added in the order of allModuleIDs, and keyPressEvent() steps through that same
    // array. The two must agree, or Down would not lead to the row below.
    for (ModuleID module : allModuleIDs) {
        auto* row = new ModuleSidebarRow(module, m_list);
        connect(row, &QAbstractButton::clicked, this, [this, module] { emit moduleClicked(module); });
        list->addWidget(row);
        m_rows.push_back(row);
    }
    // The rows keep to the top of a taller list.
    list->addStretch(1);
    m_scroller = new QScrollArea(this);
    m_scroller->setObjectName(QStringLiteral("toolsScroller"));
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the list grow to the viewport's height when there is room to spare; the stretch after
    // the last row then takes the surplus.
    m_scroller->setWidgetResizable(true);
    // The rows take the keyboard through the sidebar, not the scroller.
    m_scroller->setFocusPolicy(Qt::NoFocus);
    m_scroller->setAutoFillBackground(false);
    m_scroller->viewport()->setAutoFillBackground(false);
    m_scroller->setWidget(m_list);
    // Set after setWidget(), which makes it paint its own background: the
    // sidebar's colour and its divider show through.
    m_list->setAutoFillBackground(false);
    column->addWidget(m_scroller, 1);

    m_footer = new QWidget(this);
    auto* foot = new QVBoxLayout(m_footer);
    foot->setContentsMargins(0, 0, 0, 0);
    foot->setSpacing(0);
    foot->addWidget(new Hairline(m_footer));
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(14, 12, 14, 12);
    lines->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(4);
    first->addWidget(DS::makeLabel(QStringLiteral("REELKIT"), capsFont(), DS::Color::text3(), m_footer),
                     0, Qt::AlignBaseline);
    first->addWidget(DS::makeLabel(QStringLiteral("by Quillmoore"),
                                   DS::Font::system(10.5, QFont::DemiBold), DS::Color::text4(),
                                   m_footer),
                     0, Qt::AlignBaseline);
    first->addStretch(1);
    lines->addLayout(first);
    lines->addWidget(DS::makeLabel(
        QStringLiteral("v%1 \u00b7 build %2")
            .arg(QString::fromStdString(AppInfo::version()), QString::fromStdString(AppInfo::build())),
        DS::Font::monospaced(11), DS::Color::text2(), m_footer));
    foot->addLayout(lines);
    column->addWidget(m_footer);

    m_animation->setDuration(180);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Each step pins both the minimum and the maximum width, so the surrounding layout follows the
    // animation and cannot give the column another width.
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& width) { setFixedWidth(width.toInt()); });
    // Comes last, as it touches the header, the footer, the toggle and the rows, which must all
    // exist by now.
    applyCollapsed();
}

// The keyboard moves along with the selection, so arrow keys go on from the module now shown. The
// row is scrolled into view even when the sidebar has no focus, which showKeyboardRow() does only
// with focus.
void ModuleSidebar::setSelected(ModuleID module) {
    m_selected = module;
    for (ModuleSidebarRow* row : m_rows) {
        row->setSelected(row->module() == module);
        if (row->module() == module) m_scroller->ensureWidgetVisible(row, 0, 0);
    }
    setKeyboardModule(module);
}

void ModuleSidebar::setKeyboardModule(ModuleID module) {
    m_keyboard = module;
    showKeyboardRow();
}

// Rewrites the outline on every row, so one call serves moving the keyboard, gaining focus and
// losing it; without focus no row keeps an outline.
void ModuleSidebar::showKeyboardRow() {
    for (ModuleSidebarRow* row : m_rows) {
        row->setKeyboardCurrent(hasFocus() && row->module() == m_keyboard);
        if (hasFocus() && row->module() == m_keyboard) m_scroller->ensureWidgetVisible(row, 0, 0);
    }
    // A reader follows the keyboard from row to row.
    if (!hasFocus() || !QAccessible::isActive()) return;
    // Asked for only after the loop above, because the row's focused state is read from the
    // outline flag that the loop has just set.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(this);
    if (QAccessibleInterface* row = face ? face->focusChild() : nullptr) {
        QAccessibleEvent event(row, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

// Moves the keyboard without changing the selection; only Return, Enter or Space emits
// moduleClicked(). Those three return before the modifier check, so they work with modifiers held.
// The keypad flag is let through because keypad arrows carry it, as do the ordinary arrow keys on
// macOS.
void ModuleSidebar::keyPressEvent(QKeyEvent* event) {
    const auto found = std::find(allModuleIDs.begin(), allModuleIDs.end(), m_keyboard);
    const auto index = static_cast<int>(found - allModuleIDs.begin());
    const int last = static_cast<int>(allModuleIDs.size()) - 1;
    int target = index;
    switch (event->key()) {
    case Qt::Key_Up:
        target = index - 1;
        break;
    case Qt::Key_Down:
        target = index + 1;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = last;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit moduleClicked(m_keyboard);
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Plain arrows only: Alt with an arrow steps the selection itself.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        // The base class ignores the event, so it can travel on to the parent widget.
        QWidget::keyPressEvent(event);
        return;
    }
    // Clamped, so the keyboard stops at the ends instead of wrapping: Up on the first row gives -1
    // and stays at 0. The clamp needs last to be at least 0, so the module array must not be
    // empty.
    setKeyboardModule(allModuleIDs[static_cast<std::size_t>(std::clamp(target, 0, last))]);
}

void ModuleSidebar::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The keyboard starts on the module that is shown.
    m_keyboard = m_selected;
    showKeyboardRow();
}

void ModuleSidebar::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Focus has already left when this event arrives, so hasFocus() is false and the outline is
    // removed.
    showKeyboardRow();
}

// The contents switch to the new state at once and only the width is eased. A call with the
// current state does nothing, so it does not restart a running animation.
void ModuleSidebar::setCollapsed(bool collapsed, bool animated) {
    if (collapsed == m_collapsed) return;
    m_collapsed = collapsed;
    // Read before applyCollapsed() pins the final width. When an animation is interrupted at, say,
    // 130, the next one starts from 130 and does not jump.
    const int from = width();
    const int target = collapsed ? collapsedWidth : expandedWidth;
    m_animation->stop();
    applyCollapsed();
    if (animated) {
        // Undoes the final width that applyCollapsed() has just set: collapsing from 220 goes to
        // 44, back to 220 and is then eased to 44. Without `animated` the 44 simply stays.
        setFixedWidth(from);
        m_animation->setStartValue(from);
        m_animation->setEndValue(target);
        m_animation->start();
    }
}

void ModuleSidebar::applyCollapsed() {
    setFixedWidth(m_collapsed ? collapsedWidth : expandedWidth);
    setShown(m_tools, !m_collapsed);
    setShown(m_footer, !m_collapsed);
    // Collapsed, the lone toggle sits in the middle of the narrow column.
    m_header->layout()->setContentsMargins(m_collapsed ? 0 : 14, 14, m_collapsed ? 0 : 14, 8);
    static_cast<QHBoxLayout*>(m_header->layout())->setAlignment(
        m_toggle, m_collapsed ? Qt::AlignHCenter : Qt::Alignment());
    // Item 1 is the stretch, between the label and the toggle, so this depends on the order in
    // which the constructor fills the header. Collapsed, it is fixed at 0; left expanding, it
    // would take room and push the toggle off the middle.
    if (auto* stretch = m_header->layout()->itemAt(1)->spacerItem())
        stretch->changeSize(0, 0, m_collapsed ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    // Qt does not notice a spacer's changeSize() by itself; the layout has to be invalidated for
    // the new size to count.
    m_header->layout()->invalidate();
    m_toggle->setToolTip((m_collapsed ? QStringLiteral("Expand the tools sidebar (%1)")
                                      : QStringLiteral("Collapse the sidebar to icons (%1)"))
                             .arg(toggleShortcut().toString(QKeySequence::NativeText)));
    for (ModuleSidebarRow* row : m_rows) row->setCollapsed(m_collapsed);
}

void ModuleSidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), DS::Color::sidebar());
    // The divider takes the last pixel column, x = 219 when the sidebar is 220 wide.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), DS::Color::border1());
}

} // namespace reelkit
