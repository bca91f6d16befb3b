#include "design/DSKeyboard.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFrame>
#include <QToolButton>
#include <QPushButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QFocusFrame>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QApplication>
#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QItemSelectionModel>
#include <QPointer>
#include <QShortcut>
#include <QSplitter>
#include <QToolTip>
#include <algorithm>
#include <tuple>

#include "design/DSCheck.h"
#include "design/DSDesignStyle.h"
#include "design/DSStyle.h"
#include "design/DSElidedLabel.h"
#include "design/DSItemViewAccessible.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"

namespace reelkit {
namespace {

/// The widget that takes the focus when `widget` is given it.
QWidget* focusTarget(QWidget* widget) {
    while (widget->focusProxy())
        widget = widget->focusProxy();
    return widget;
}

bool takesTab(QWidget* widget) {
    QWidget* target = focusTarget(widget);
    return widget->isEnabled() && target->isEnabled() &&
           (target->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

void layoutWidgets(QLayout* layout, std::vector<QWidget*>& out);

void itemWidgets(QLayoutItem* item, std::vector<QWidget*>& out) {
    if (!item) return;
    if (QWidget* widget = item->widget())
        out.push_back(widget);
    else if (QLayout* inner = item->layout())
        layoutWidgets(inner, out);
}

void layoutWidgets(QLayout* layout, std::vector<QWidget*>& out) {
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        std::vector<std::tuple<int, int, int>> cells;
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            cells.emplace_back(row, column, i);
        }
        std::sort(cells.begin(), cells.end());
        for (const auto& [row, column, index] : cells)
            itemWidgets(grid->itemAt(index), out);
        return;
    }
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        for (int row = 0; row < form->rowCount(); ++row)
            for (auto role :
                 {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
                itemWidgets(form->itemAt(row, role), out);
        return;
    }
    bool backwards = false;
    if (auto* box = qobject_cast<QBoxLayout*>(layout))
        backwards = box->direction() == QBoxLayout::RightToLeft ||
                    box->direction() == QBoxLayout::BottomToTop;
    const int count = layout->count();
    for (int i = 0; i < count; ++i)
        itemWidgets(layout->itemAt(backwards ? count - 1 - i : i), out);
}

/// `widget`'s child widgets in reading order.
std::vector<QWidget*> readingChildren(QWidget* widget) {
    std::vector<QWidget*> ordered;
    if (auto* scroller = qobject_cast<QScrollArea*>(widget)) {
        if (scroller->widget()) ordered.push_back(scroller->widget());
        return ordered;
    }
    if (auto* splitter = qobject_cast<QSplitter*>(widget)) {
        for (int i = 0; i < splitter->count(); ++i)
            ordered.push_back(splitter->widget(i));
        return ordered;
    }
    if (QLayout* layout = widget->layout()) layoutWidgets(layout, ordered);
    std::erase_if(ordered, [widget](QWidget* child) { return child->parentWidget() != widget; });
    std::vector<QWidget*> loose;
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow()) continue;
        if (std::find(ordered.begin(), ordered.end(), child) == ordered.end())
            loose.push_back(child);
    }
    std::stable_sort(loose.begin(), loose.end(), [](const QWidget* a, const QWidget* b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    ordered.insert(ordered.end(), loose.begin(), loose.end());
    return ordered;
}

void collectStops(QWidget* widget, QWidget* root, std::vector<QWidget*>& out) {
    if (!widget->isVisibleTo(root) && widget != root) return;
    // A scroll area that holds part of the page is passed through; other
    // scrolling controls (lists, tables, logs) are stops of their own.
    const bool container = qobject_cast<QScrollArea*>(widget) != nullptr;
    if (widget != root && !container && takesTab(widget)) {
        out.push_back(widget);
        return;
    }
    for (QWidget* child : readingChildren(widget))
        collectStops(child, root, out);
}

bool holds(QWidget* stop, QWidget* focus) {
    return stop == focus || stop->isAncestorOf(focus) || focusTarget(stop) == focus;
}

} // namespace

std::vector<QWidget*> DS::tabStops(QWidget* root) {
    std::vector<QWidget*> stops;
    if (root) collectStops(root, root, stops);
    return stops;
}

bool DS::moveFocus(const std::vector<QWidget*>& stops, bool next) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || stops.empty()) return false;
    const auto found = std::find_if(stops.begin(), stops.end(),
                                    [focus](QWidget* stop) { return holds(stop, focus); });
    if (found == stops.end()) return false;
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    const auto index = (found - stops.begin() + (next ? 1 : count - 1)) % count;
    QWidget* target = stops[static_cast<std::size_t>(index)];
    target->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Innermost scroll area first, so the outer ones see where it ended.
    for (QWidget* parent = target->parentWidget(); parent; parent = parent->parentWidget())
        if (auto* scroller = qobject_cast<QScrollArea*>(parent))
            scroller->ensureWidgetVisible(target);
    return true;
}

namespace {

/// Esc that reaches the window itself: no control inside took it (a field
/// being edited, a menu, a cell in its edit). From full screen it first
/// leaves full screen, as window managers here do not.
class EscapeCloses final : public QObject {
public:
    explicit EscapeCloses(QWidget* window)
        : QObject(window)
        , m_window(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier)) return false;
        if (m_window->isFullScreen())
            m_window->showNormal();
        else
            m_window->close();
        event->accept();
        return true;
    }

private:
    QWidget* m_window;
};

} // namespace

void DS::closeOnKeys(QWidget* window, bool escape) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window, window, &QWidget::close);
    shortcut->setContext(Qt::WindowShortcut);
    if (escape) window->installEventFilter(new EscapeCloses(window));
}

namespace {

bool drawsOwnFocus(const QWidget* widget) {
    if (widget->property("dsOwnFocus").toBool()) return true;
    const QByteArray role = widget->property("ds").toByteArray();
    for (const char* own :
         {"button", "tab", "segment", "chip", "picker", "input", "bare", "logpanel", "logview"})
        if (role == own) return true;
    if (DS::takesWheelOnlyWithFocus(widget)) return true;
    if (qobject_cast<const DSCheck*>(widget) || qobject_cast<const DSRadio*>(widget)) return true;
    if (const auto* field = qobject_cast<const QLineEdit*>(widget))
        return field->hasFrame() ||
               (field->parentWidget() && DS::takesWheelOnlyWithFocus(field->parentWidget()));
    return false;
}

/// The one ring, moved to each control that needs it.
class FocusRing : public QObject {
public:
    explicit FocusRing(QObject* parent)
        : QObject(parent) {
        connect(qApp, &QApplication::focusChanged, this,
                [this](QWidget*, QWidget* now) { follow(now); });
    }

private:
    void follow(QWidget* now) {
        // Like every other ring of the design, it marks where the keyboard
        // is: a click or a page handing focus to itself draws none.
        if (!now || now->isWindow() || drawsOwnFocus(now) ||
            !now->window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            if (m_frame) m_frame->setWidget(nullptr);
            return;
        }
        if (!m_frame) m_frame = new QFocusFrame(now);
        m_frame->setWidget(now);
    }

    QPointer<QFocusFrame> m_frame;
};

} // namespace

void DS::keepFocusVisible() {
    static QPointer<QObject> ring;
    if (!ring) ring = new FocusRing(qApp);
}

namespace {

/// A named group for a screen reader: the name is read when the keyboard
/// enters it. Read at every question, as the group may be renamed.
class GroupAccessible final : public QAccessibleWidget {
public:
    explicit GroupAccessible(QWidget* group)
        : QAccessibleWidget(group, QAccessible::Grouping) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return widget()->property(groupNameProperty).toString();
        return QAccessibleWidget::text(kind);
    }

    static constexpr const char* groupNameProperty = "dsGroupName";
};

QAccessibleInterface* groupAccessibleFactory(const QString&, QObject* object) {
    if (!object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->property(GroupAccessible::groupNameProperty).toString().isEmpty()) return nullptr;
    return new GroupAccessible(widget);
}

void selectCurrent(QComboBox* box);

/// A dropdown as a screen reader hears it: named by what it sets (the name
/// its row or its page gave it) and valued by its choice. Qt's own, on
/// Linux, is named by its value and leaves what it sets to a label
/// relation, which only a QLabel beside it naming it as its buddy makes;
/// a reader then says "28" where it should say "Title size, 28".
class DropdownAccessible final : public QAccessibleWidget {
public:
    explicit DropdownAccessible(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        const QString value = box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
        if (kind == QAccessible::Value) return value;
        if (kind == QAccessible::Name)
            return widget()->accessibleName().isEmpty() ? value : widget()->accessibleName();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = box()->view()->isVisible();
        state.editable = box()->isEditable();
        return state;
    }

    // The list it opens, and the field of one that can be typed in.
    int childCount() const override { return box()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        // Items filled in, or a choice set, with the box's signals blocked
        // left no selection behind.
        if (index == 0) selectCurrent(box());
        if (index == 0) return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable()) return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child->object() == box()->view()) return 0;
        if (box()->isEditable() && child->object() == box()->lineEdit()) return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!box()->isEditable()) return nullptr;
        const QPoint at = box()->lineEdit()->mapFromGlobal(QPoint(x, y));
        return box()->lineEdit()->rect().contains(at) ? child(1) : nullptr;
    }
    QAccessibleInterface* focusChild() const override { return box()->isEditable() ? child(1) : nullptr; }

    QStringList actionNames() const override { return reelkit::DS::readerActions(widget(), {showMenuAction(), pressAction()}); }
    void doAction(const QString& action) override {
        if (reelkit::DS::focusForReader(widget(), action)) return;
        if (widget()->isEnabled() && actionNames().contains(action))
            DS::afterReaderCall(box(), [box = box()] { box->showPopup(); });
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

/// Keeps the current item of `box`'s list selected while the list is
/// closed too: without a selection interface on the bridge, the item's
/// selected state and text are how a reader learns the choice.
void selectCurrent(QComboBox* box) {
    QItemSelectionModel* selection = box->view()->selectionModel();
    if (!selection) return;
    const QModelIndex current = box->model()->index(box->currentIndex(), box->modelColumn(), box->rootModelIndex());
    if (current.isValid() && !selection->isSelected(current))
        selection->select(current, QItemSelectionModel::ClearAndSelect);
}

void keepCurrentSelected(QComboBox* box) {
    if (box->property("dsCurrentSelected").toBool()) return;
    box->setProperty("dsCurrentSelected", true);
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [box] { selectCurrent(box); });
    selectCurrent(box);
}

/// A button as a screen reader works it: its action does what a click and
/// Space do, at once. Qt's own toggles a check box, or a button that stays
/// on, without a click, so the box turns while what it stands for stays as
/// it was; and it presses a button a moment after being asked.
constexpr const char* readAsProperty = "dsReadAs";
constexpr const char* readAsOnProperty = "dsReadAsOn";
constexpr const char* stepValueProperty = "dsStepValue";
constexpr const char* expandedProperty = "dsExpanded";

using ReaderText = std::function<QString()>;
using ReaderFlag = std::function<bool()>;

QMenu* menuOf(const QAbstractButton* button);

class ButtonAccessible final : public QAccessibleWidget {
public:
    ButtonAccessible(QAbstractButton* button, QAccessible::Role role)
        : QAccessibleWidget(button, role) {}

    // A button given a menu after it was first asked about is a menu
    // button from then on.
    QAccessible::Role role() const override {
        const QAccessible::Role given = QAccessibleWidget::role();
        return given == QAccessible::Button && opensMenu() ? QAccessible::ButtonMenu : given;
    }
    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
        QString name = widget()->accessibleName();
        if (name.isEmpty() && !button()->text().isEmpty()) {
            // Qt's own buttons read a '&' as a shortcut mark; one that draws
            // its text itself shows it as it is.
            const bool marked = qobject_cast<const QPushButton*>(button()) || qobject_cast<const QToolButton*>(button()) ||
                                qobject_cast<const QCheckBox*>(button()) || qobject_cast<const QRadioButton*>(button());
            name = marked ? DS::shownText(button()->text()) : button()->text();
        }
        if (name.isEmpty()) name = QAccessibleWidget::text(kind);
        // An icon says what it does in its tool tip.
        if (name.isEmpty()) name = widget()->toolTip();
        if (const QVariant step = widget()->property(stepValueProperty); step.isValid())
            if (const auto value = step.value<ReaderText>()) name += QStringLiteral(", ") + value();
        return name;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const bool choice = role() == QAccessible::CheckBox || role() == QAccessible::RadioButton;
        state.checkable = button()->isCheckable() || choice;
        state.checked = button()->isChecked();
        if (const QVariant on = widget()->property(readAsOnProperty); on.isValid())
            if (const auto isOn = on.value<ReaderFlag>()) state.checked = isOn();
        state.pressed = button()->isDown();
        state.hasPopup = opensMenu();
        if (const auto* push = qobject_cast<const QPushButton*>(button()))
            state.defaultButton = push->isDefault();
        if (const auto* box = qobject_cast<const QCheckBox*>(button()))
            state.checkStateMixed = box->checkState() == Qt::PartiallyChecked;
        if (const QVariant expanded = widget()->property(expandedProperty); expanded.isValid())
            if (const auto isExpanded = expanded.value<ReaderFlag>()) {
                state.expandable = true;
                state.expanded = isExpanded();
                state.collapsed = !state.expanded;
            }
        return state;
    }
    QStringList actionNames() const override {
        if (!widget()->isEnabled()) return {};
        if (opensMenu()) return DS::readerActions(widget(), {showMenuAction(), pressAction()});
        if (role() == QAccessible::RadioButton) return DS::readerActions(widget(), {pressAction()});
        return DS::readerActions(widget(), state().checkable ? QStringList{toggleAction(), pressAction()}
                                                             : QStringList{pressAction()});
    }
    void doAction(const QString& action) override {
        if (reelkit::DS::focusForReader(widget(), action)) return;
        if (!actionNames().contains(action)) return;
        auto* tool = qobject_cast<QToolButton*>(button());
        // A split button's face does its own action; its arrow and a plain
        // menu button open the menu.
        const bool split = tool && tool->popupMode() == QToolButton::MenuButtonPopup;
        if (opensMenu() && (action == showMenuAction() || !split)) {
            DS::afterReaderCall(button(), [button = button()] {
                if (auto* push = qobject_cast<QPushButton*>(button))
                    push->showMenu();
                else if (auto* tool = qobject_cast<QToolButton*>(button))
                    tool->showMenu();
            });
            return;
        }
        DS::clickForReader(button());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    bool opensMenu() const { return menuOf(button()) != nullptr; }
};

/// A title without its mnemonic marks and closing ellipsis: "Browse"; a
/// doubled mark is the "&" of a name ("Drives && Boxes").
QString plainTitle(const QString& title) {
    QString plain;
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title[i] == QLatin1Char('&') && ++i == title.size()) break;
        plain += title[i];
    }
    if (plain.endsWith(QChar(0x2026))) plain.chop(1);
    return plain.trimmed();
}

constexpr const char* dropdownProperty = "dsDropdown";
constexpr const char* dropdownValueProperty = "dsDropdownValue";

using DropdownValue = std::function<QString()>;

/// The whole text a label shows, which a shortening label keeps apart
/// from the part it draws.
QString wholeText(const QLabel* label) {
    if (const auto* elided = dynamic_cast<const DSElidedLabel*>(label)) return elided->fullText();
    return label->text();
}

QMenu* menuOf(const QAbstractButton* button) {
    if (const auto* push = qobject_cast<const QPushButton*>(button)) return push->menu();
    if (const auto* tool = qobject_cast<const QToolButton*>(button)) return tool->menu();
    return nullptr;
}

bool picksFromItsMenu(const QAbstractButton* button) {
    return menuOf(button) && (button->property(dropdownProperty).toBool() ||
                              button->property("ds").toString() == QLatin1String("picker"));
}

/// A menu button that picks one of the choices of its menu and shows it
/// (the design's pickers, a calculator's camera, a printer, a text's
/// alignment): heard as a dropdown, named by what it sets and valued by
/// its choice. Qt's own reads it as a button of its name alone, so
/// "Process every" says nothing of how often and an icon says nothing.
class PickerAccessible final : public QAccessibleWidget {
public:
    explicit PickerAccessible(QAbstractButton* picker)
        : QAccessibleWidget(picker, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return shown();
        if (kind == QAccessible::Name)
            return widget()->accessibleName().isEmpty() ? shown() : widget()->accessibleName();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        const QMenu* menu = menuOf(picker());
        state.expanded = menu && menu->isVisible();
        return state;
    }
    QStringList actionNames() const override {
        if (!widget()->isEnabled()) return {};
        return DS::readerActions(widget(), {showMenuAction(), pressAction()});
    }
    void doAction(const QString& action) override {
        if (reelkit::DS::focusForReader(widget(), action)) return;
        if (!actionNames().contains(action)) return;
        DS::afterReaderCall(picker(), [picker = picker()] {
            if (auto* push = qobject_cast<QPushButton*>(picker))
                push->showMenu();
            else if (auto* tool = qobject_cast<QToolButton*>(picker))
                tool->showMenu();
        });
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // Its one item: the choice, selected (the texts of its face say it
    // again and are not read apart).
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override { return index == 0 ? choiceItem() : nullptr; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child == choiceItem() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

private:
    QAbstractButton* picker() const { return static_cast<QAbstractButton*>(widget()); }
    QAccessibleInterface* choiceItem() const;
    /// The choice: as its owner tells it, else the texts of its face
    /// (which its own labels draw), else the item its menu checks, else
    /// its title.
    QString shown() const {
        if (const QVariant told = widget()->property(dropdownValueProperty); told.isValid())
            if (const auto value = told.value<DropdownValue>()) return value();
        QStringList texts;
        for (const QLabel* face : widget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (!face->isHidden() && !wholeText(face).isEmpty()) texts << wholeText(face);
        if (!texts.isEmpty()) return texts.join(QLatin1Char(' '));
        if (const QMenu* menu = menuOf(picker()))
            for (const QAction* item : menu->actions())
                if (item->isChecked()) return plainTitle(item->text());
        return plainTitle(picker()->text());
    }
};

/// A picker's choice as the item of its list that is selected; made once
/// per picker and gone with it.
class PickerChoiceAccessible final : public QAccessibleInterface {
public:
    explicit PickerChoiceAccessible(QWidget* picker)
        : m_picker(picker) {}

    bool isValid() const override { return m_picker; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_picker ? m_picker->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return m_picker ? QAccessible::queryAccessibleInterface(m_picker.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        QAccessibleInterface* owner = parent();
        return kind == QAccessible::Name && owner ? owner->text(QAccessible::Value) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        QAccessibleInterface* owner = parent();
        return owner ? owner->rect() : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        state.selected = true;
        state.invisible = !m_picker || !m_picker->isVisible();
        return state;
    }

private:
    QPointer<QWidget> m_picker;
};

QAccessibleInterface* PickerAccessible::choiceItem() const { return DS::choiceItem(widget()); }

constexpr const char* pairLabelProperty = "dsPairLabel";
constexpr const char* pairTitleProperty = "dsPairTitle";
constexpr const char* pairValuesProperty = "dsPairValues";

bool saysSomething(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

/// A label over its value, heard as one text: "Project: None". Read apart,
/// a strip of such fields is a run of words in which no one can tell the
/// labels from the values ("PROJECT None DATE None"). Whatever else the
/// pair shows (a note under the value, a badge) is its description; a
/// mark between its texts ("·") is not read.
class PairAccessible final : public QAccessibleWidget {
public:
    explicit PairAccessible(QWidget* pair)
        : QAccessibleWidget(pair, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            const auto* title = qobject_cast<const QLabel*>(widget()->property(pairTitleProperty).value<QObject*>());
            QStringList values;
            // What a dash stands for: "Current Write: none", as the
            // key/value list says it.
            for (const QLabel* value : this->values())
                if (const QString text = wholeText(value).trimmed(); !text.isEmpty())
                    values << (text == QStringLiteral("\u2014") || text == QStringLiteral("-") ? QStringLiteral("none") : text);
            return (title ? wholeText(title) : widget()->property(pairLabelProperty).toString()) +
                   QStringLiteral(": ") + values.join(QStringLiteral(", "));
        }
        if (kind == QAccessible::Description) {
            const QObject* title = widget()->property(pairTitleProperty).value<QObject*>();
            const std::vector<const QLabel*> values = this->values();
            QStringList told;
            for (const QLabel* label : widget()->findChildren<QLabel*>())
                if (label != title && std::find(values.begin(), values.end(), label) == values.end() &&
                    label->isVisibleTo(widget()) && saysSomething(wholeText(label)))
                    told << wholeText(label);
            return told.join(QStringLiteral(". "));
        }
        return QAccessibleWidget::text(kind);
    }
    // Its texts are in its name; read again on their own they would be
    // heard twice.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

private:
    std::vector<const QLabel*> values() const {
        std::vector<const QLabel*> found;
        for (const QVariant& value : widget()->property(pairValuesProperty).toList())
            if (const auto* label = qobject_cast<const QLabel*>(value.value<QObject*>())) found.push_back(label);
        return found;
    }
};

/// Dropdowns and the menu buttons that pick a choice; labels over their
/// values; check boxes, radio buttons and buttons made of QAbstractButton
/// itself; and buttons of Qt's kinds that stay on (any other push or tool
/// button with a menu keeps Qt's own, which opens it).
QAccessibleInterface* readerAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QComboBox")) {
        auto* box = qobject_cast<QComboBox*>(object);
        if (box) keepCurrentSelected(box);
        return box ? new DropdownAccessible(box) : nullptr;
    }
    if (object->isWidgetType() && object->property(pairValuesProperty).isValid())
        return new PairAccessible(static_cast<QWidget*>(object));
    // Qt reads a frame of its own kind (a card, a rule) with the role of a
    // window, which a reader announces as one: a card is a plain part of
    // the page, a rule a separator.
    if (className == QLatin1String("QFrame") && object->isWidgetType()) {
        auto* frame = static_cast<QFrame*>(object);
        const bool rule = frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine;
        return new QAccessibleWidget(frame, rule ? QAccessible::Separator : QAccessible::Client);
    }
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (!button) return nullptr;
    if (const QVariant role = button->property(readAsProperty); role.isValid())
        return new ButtonAccessible(button, QAccessible::Role(role.toInt()));
    if (button->property(stepValueProperty).isValid() || button->property(expandedProperty).isValid())
        return new ButtonAccessible(button, QAccessible::Button);
    if (className == QLatin1String("QCheckBox")) return new ButtonAccessible(button, QAccessible::CheckBox);
    if (className == QLatin1String("QRadioButton")) return new ButtonAccessible(button, QAccessible::RadioButton);
    if (className == QLatin1String("QAbstractButton")) return new ButtonAccessible(button, QAccessible::Button);
    if (picksFromItsMenu(button)) return new PickerAccessible(button);
    // Qt's own opens a menu, or clicks a tool button, inside the reader's
    // call. A choice of a strip has a reading of its own.
    if ((className == QLatin1String("QPushButton") || className == QLatin1String("QToolButton")) &&
        !qobject_cast<const DSChoiceRow*>(button->parentWidget()))
        return new ButtonAccessible(button, QAccessible::Button);
    return nullptr;
}

/// An interface Qt made for `widget` before it was given another reading
/// is made again on the next question.
void forgetReading(QWidget* widget) {
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
}

} // namespace

QAccessibleInterface* DS::choiceItem(QWidget* dropdown) {
    constexpr const char* itemProperty = "dsChoiceItem";
    const QVariant made = dropdown->property(itemProperty);
    if (made.isValid())
        if (QAccessibleInterface* item = QAccessible::accessibleInterface(made.value<QAccessible::Id>())) return item;
    auto* item = new PickerChoiceAccessible(dropdown);
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(item);
    dropdown->setProperty(itemProperty, QVariant::fromValue(id));
    QObject::connect(dropdown, &QObject::destroyed, [id] { QAccessible::deleteAccessibleInterface(id); });
    return item;
}

void DS::nameGroup(QWidget* group, const QString& name) {
    static const bool installed = [] {
        QAccessible::installFactory(groupAccessibleFactory);
        return true;
    }();
    (void)installed;
    if (!group || group->property(GroupAccessible::groupNameProperty).toString() == name) return;
    group->setProperty(GroupAccessible::groupNameProperty, name);
    // An interface made before it was a group (or while it was another)
    // is made again on the next question.
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(group);
        face && (face->role() == QAccessible::Grouping) != !name.isEmpty())
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
}

void DS::installReaderSupport() {
    static const bool installed = [] {
        installItemViewReading();
        QAccessible::installFactory(readerAccessibleFactory);
        return true;
    }();
    (void)installed;
}

void DS::nameAfterLabel(QWidget* control, const QString& label) {
    installReaderSupport();
    const QString name = QString(label).remove(QLatin1Char(':')).trimmed();
    if (name.isEmpty() || !control) return;
    auto fields = control->findChildren<QWidget*>();
    fields.prepend(control);
    // Remembered, so that a later label of the row may replace it.
    const auto give = [](QWidget* field, const QString& given) {
        DS::setAccessibleName(field, given);
        field->setProperty("dsRowName", given);
    };
    for (QWidget* field : fields) {
        // A name the style made from the control's own text gives way, and
        // so does one an earlier label of the row gave (a row renamed).
        const bool ownText = field->property("dsNamedByStyle").toBool();
        const bool byRow = !field->accessibleName().isEmpty() &&
                           field->property("dsRowName").toString() == field->accessibleName();
        if ((!field->accessibleName().isEmpty() && !ownText && !byRow) || (field->focusPolicy() & Qt::TabFocus) == 0)
            continue;
        // The row's name stays when the control is shown or its help changes.
        field->setProperty("dsNamedByStyle", false);
        if (const auto* button = qobject_cast<QAbstractButton*>(field)) {
            QString title = plainTitle(button->text());
            // A sign for a title ("+", "−") says less than the help.
            if (std::none_of(title.begin(), title.end(), [](QChar c) { return c.isLetterOrNumber(); }) &&
                !button->toolTip().isEmpty())
                title.clear();
            if (!title.isEmpty()) {
                // A choice of a strip is read with the strip.
                if (qobject_cast<const DSChoiceRow*>(button->parentWidget())) continue;
                // Browse, Clear, Choose: one per row, told apart by the row;
                // the checks of a row (A, B, C) likewise.
                const bool check = button->isCheckable() || qobject_cast<const DSCheck*>(button) ||
                                   qobject_cast<const DSRadio*>(button);
                // A title that already says the row's word ("Reset Layout"
                // in the Layout row) is not told it twice.
                const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(name)),
                                              QRegularExpression::CaseInsensitiveOption);
                if (word.match(title).hasMatch())
                    give(field, title);
                else
                    give(field, check ? name + QStringLiteral(": ") + title : title + QLatin1Char(' ') + name);
                continue;
            }
            // An icon says what it does in its tool tip.
            if (!button->toolTip().isEmpty()) {
                give(field, name + QStringLiteral(": ") + button->toolTip());
                continue;
            }
        }
        give(field, name);
    }
}

void DS::readAsDropdown(QAbstractButton* picker, std::function<QString()> value) {
    installReaderSupport();
    picker->setProperty(dropdownProperty, true);
    picker->setProperty(dropdownValueProperty,
                        value ? QVariant::fromValue(DropdownValue(std::move(value))) : QVariant());
    forgetReading(picker);
}

void DS::afterReaderCall(QWidget* widget, std::function<void()> act) {
    QTimer::singleShot(0, widget, [widget, act = std::move(act)] {
        if (widget->isEnabled()) act();
    });
}

QStringList DS::readerActions(const QWidget* widget, QStringList own) {
    if (widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
        own << QAccessibleActionInterface::setFocusAction();
    return own;
}

bool DS::focusForReader(QWidget* widget, const QString& action) {
    if (action != QAccessibleActionInterface::setFocusAction()) return false;
    if (widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)) widget->setFocus(Qt::OtherFocusReason);
    return true;
}

void DS::clickForReader(QAbstractButton* button) {
    afterReaderCall(button, [button] { button->click(); });
}

void DS::readAsChoice(QAbstractButton* button, int role, std::function<bool()> on) {
    installReaderSupport();
    button->setProperty(readAsProperty, role);
    button->setProperty(readAsOnProperty, on ? QVariant::fromValue(ReaderFlag(std::move(on))) : QVariant());
    forgetReading(button);
}

void DS::readAsStep(QAbstractButton* button, std::function<QString()> value) {
    installReaderSupport();
    button->setProperty(stepValueProperty, QVariant::fromValue(ReaderText(std::move(value))));
    forgetReading(button);
}

void DS::readAsDisclosure(QAbstractButton* button, std::function<bool()> expanded) {
    installReaderSupport();
    button->setProperty(expandedProperty, QVariant::fromValue(ReaderFlag(std::move(expanded))));
    forgetReading(button);
}

void DS::disclosureChanged(QAbstractButton* button) {
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

void DS::readAsPair(QWidget* pair, const QString& label, QLabel* value) {
    installReaderSupport();
    pair->setProperty(pairLabelProperty, label);
    pair->setProperty(pairValuesProperty, QVariantList{QVariant::fromValue<QObject*>(value)});
    forgetReading(pair);
}

void DS::readAsPair(QWidget* pair, QLabel* label, const std::vector<QLabel*>& values) {
    installReaderSupport();
    pair->setProperty(pairTitleProperty, QVariant::fromValue<QObject*>(label));
    QVariantList read;
    for (QLabel* value : values) read << QVariant::fromValue<QObject*>(value);
    pair->setProperty(pairValuesProperty, read);
    forgetReading(pair);
}

void DS::labelFor(QLabel* label, QWidget* control) {
    label->setBuddy(control);
    nameAfterLabel(control, label->text());
}

QKeySequence DSPageActions::mainKeys() {
    return QKeySequence(Qt::CTRL | Qt::Key_Return);
}

QKeySequence DSPageActions::stopKeys() {
    return QKeySequence(Qt::Key_Escape);
}

DSPageActions::DSPageActions(QWidget* page)
    : QObject(page) {}

DSPageActions* DSPageActions::of(QWidget* page) {
    if (DSPageActions* found = find(page)) return found;
    return new DSPageActions(page);
}

DSPageActions* DSPageActions::find(const QWidget* page) {
    return page ? page->findChild<DSPageActions*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void DSPageActions::addMain(QAbstractButton* button, QWidget* scope, std::function<bool()> when) {
    add(m_main, button, scope, std::move(when));
}

void DSPageActions::addStop(QAbstractButton* button, QWidget* scope, std::function<bool()> when) {
    add(m_stop, button, scope, std::move(when));
}

void DSPageActions::add(std::vector<Entry>& entries, QAbstractButton* button, QWidget* scope,
                        std::function<bool()> when) {
    entries.push_back({button, scope, std::move(when)});
    button->removeEventFilter(this);
    button->installEventFilter(this);
}

QAbstractButton* DSPageActions::resolve(const std::vector<Entry>& entries) const {
    auto* page = static_cast<QWidget*>(parent());
    std::vector<QAbstractButton*> shown;
    QWidget* focus = QApplication::focusWidget();
    for (const Entry& entry : entries) {
        if (!entry.button || !entry.button->isVisibleTo(page) || (entry.when && !entry.when()))
            continue;
        if (focus && entry.scope && (entry.scope == focus || entry.scope->isAncestorOf(focus)))
            return entry.button;
        shown.push_back(entry.button);
    }
    const auto enabled =
        std::find_if(shown.begin(), shown.end(),
                     [](const QAbstractButton* button) { return button->isEnabled(); });
    if (enabled != shown.end()) return *enabled;
    return shown.empty() ? nullptr : shown.front();
}

QAbstractButton* DSPageActions::main() const {
    return resolve(m_main);
}

QAbstractButton* DSPageActions::stop() const {
    return resolve(m_stop);
}

bool DSPageActions::triggerMain() const {
    QAbstractButton* button = main();
    if (!button || !button->isEnabled()) return false;
    // A started job disables or hides the control the keys were pressed
    // in, and the focus would jump to the next control down, scrolling the
    // page away from the live results. It goes to the job's stop button
    // instead, and the page stays where it was: now, and once more after
    // the job's first state change has been shown.
    auto* page = static_cast<QWidget*>(parent());
    const QPointer<QWidget> focus = QApplication::focusWidget();
    std::vector<std::pair<QPointer<QScrollBar>, int>> places;
    for (QWidget* above = page; above; above = above->parentWidget())
        if (auto* scroller = qobject_cast<QScrollArea*>(above))
            for (QScrollBar* bar : {scroller->verticalScrollBar(), scroller->horizontalScrollBar()})
                places.emplace_back(bar, bar->value());
    const auto keepPlace = [this, page, focus, places] {
        QWidget* now = QApplication::focusWidget();
        const bool stayed = focus && now == focus && focus->isEnabled() && focus->isVisible();
        if (stayed || !focus || !page->isAncestorOf(focus)) return;
        QAbstractButton* stopButton = stop();
        if (stopButton && stopButton->isEnabled() && stopButton->isVisible())
            stopButton->setFocus(Qt::OtherFocusReason);
        for (const auto& [bar, value] : places)
            if (bar) bar->setValue(value);
    };
    button->click();
    keepPlace();
    QTimer::singleShot(0, page, keepPlace);
    return true;
}

bool DSPageActions::triggerStop() const {
    QAbstractButton* button = stop();
    if (!button || !button->isEnabled()) return false;
    button->click();
    return true;
}

QString DSPageActions::toolTipFor(const QAbstractButton* button) const {
    QString text = button->toolTip();
    if (text.isEmpty()) text = DS::shownText(button->text());
    // A button that is both (Scan Now, then Stop) names the keys of what it
    // does now.
    const auto acts = [button](const std::vector<Entry>& entries) {
        return std::any_of(entries.begin(), entries.end(), [button](const Entry& entry) {
            return entry.button == button && (!entry.when || entry.when());
        });
    };
    QKeySequence keys;
    if (acts(m_main))
        keys = mainKeys();
    else if (acts(m_stop))
        keys = stopKeys();
    return keys.isEmpty()
               ? text
               : QStringLiteral("%1 (%2)").arg(text, keys.toString(QKeySequence::NativeText));
}

bool DSPageActions::eventFilter(QObject* watched, QEvent* event) {
    // The page's own tool tip may change with the button's state; the keys
    // are added when it shows.
    if (event->type() == QEvent::ToolTip) {
        auto* button = static_cast<QAbstractButton*>(watched);
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), toolTipFor(button),
                           button);
        return true;
    }
    return false;
}

} // namespace reelkit
