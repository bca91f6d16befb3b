// What a screen reader is told of a page's controls (their names, roles and
// the groups they sit in), and the faults a reader meets there: a control
// without a name, a dropdown named only by its value, two controls of one
// page that a reader announces alike, and a tab, segment or check whose
// activation by a reader does not do what a click does.
#pragma once

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QMetaEnum>
#include <QStringList>
#include <QWidget>

#include "design/DSKeyboard.h"

namespace reelkit::test {

/// What a screen reader is told of a control: its name, role and the
/// state it can be in.
struct Told {
    /// The named groups it is in, outermost first (a section, a slot),
    /// which a reader says as the keyboard enters them.
    QStringList groups;
    /// Its name; a dropdown's is what it sets and its choice ("Format: JPEG").
    QString name;
    QAccessible::Role role = QAccessible::NoRole;
    QAccessible::State state;
    /// A dropdown: whether it is named by what it sets, not only by its choice.
    bool labelled = true;
    /// The part inside it that has the focus (a calendar's day), if any.
    QString partName;
    QAccessible::Role partRole = QAccessible::NoRole;
    QAccessible::State partState;
};

inline Told told(QWidget* control) {
    Told told;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    if (!face) return told;
    told.name = face->text(QAccessible::Name).trimmed();
    told.role = face->role();
    // A dropdown is heard as what it sets, then its choice. What it sets
    // is a name of its own (not its choice again) or a label that names it.
    if (told.role == QAccessible::ComboBox) {
        const QString value = face->text(QAccessible::Value).trimmed();
        QString label = told.name == value ? QString() : told.name;
        for (const auto& [other, relation] : face->relations(QAccessible::Label))
            if (label.isEmpty()) label = other->text(QAccessible::Name).trimmed();
        told.labelled = !label.isEmpty();
        told.name = label.isEmpty() ? value : label + QStringLiteral(": ") + value;
    }
    for (QAccessibleInterface* parent = face->parent(); parent; parent = parent->parent())
        if (parent->role() == QAccessible::Grouping && !parent->text(QAccessible::Name).isEmpty())
            told.groups.prepend(parent->text(QAccessible::Name));
    told.state = face->state();
    if (QAccessibleInterface* part = face->focusChild(); part && part != face) {
        told.partName = part->text(QAccessible::Name).trimmed();
        told.partRole = part->role();
        told.partState = part->state();
    }
    return told;
}

inline QString roleName(QAccessible::Role role) {
    return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

/// What a reader says as the keyboard lands on a control: the groups it
/// enters, the name and the role; a control with parts, the part.
inline QString heard(const Told& reader) {
    return (reader.groups + QStringList{reader.name}).join(QStringLiteral(" / ")) + QStringLiteral(" (") +
           roleName(reader.role) + QLatin1Char(')') +
           (reader.partName.isEmpty() ? QString() : QStringLiteral(", ") + reader.partName);
}

/// The widget that takes the focus when `widget` is given it.
inline QWidget* focusTarget(QWidget* widget) {
    while (widget->focusProxy())
        widget = widget->focusProxy();
    return widget;
}

/// A control for a fault message: its kind, its name and where it sits.
inline QString describeStop(const QWidget* widget) {
    QString text = widget->accessibleName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        if (text.isEmpty()) text = button->text();
    if (text.isEmpty()) text = widget->toolTip();
    QString where;
    int depth = 0;
    for (const QWidget* parent = widget->parentWidget(); parent && depth < 3; parent = parent->parentWidget(), ++depth)
        where += QStringLiteral(" < ") + QString::fromLatin1(parent->metaObject()->className());
    return QStringLiteral("%1 \"%2\"%3").arg(QString::fromLatin1(widget->metaObject()->className()), text, where);
}

/// The menu a button opens, if it opens one.
inline QMenu* menuOf(const QAbstractButton* button) {
    if (const auto* push = qobject_cast<const QPushButton*>(button)) return push->menu();
    if (const auto* tool = qobject_cast<const QToolButton*>(button)) return tool->menu();
    return nullptr;
}

/// Whether `control` opens a menu that shows one of its items as chosen:
/// it picks one, and a reader should hear it as a dropdown.
inline bool picksOne(QWidget* control) {
    const auto* button = qobject_cast<const QAbstractButton*>(control);
    const QMenu* menu = button ? menuOf(button) : nullptr;
    if (!menu) return false;
    const QList<QAction*> items = menu->actions();
    return std::any_of(items.begin(), items.end(), [](const QAction* item) { return item->isChecked(); });
}

/// What a reader cannot tell of the controls the keyboard stops at on
/// `page`: a control without a name, a dropdown named only by its choice
/// or heard as a button, and two controls announced alike (groups, name
/// and role counted).
inline QStringList readerNameFaults(QWidget* page) {
    QStringList faults;
    QMap<QString, QStringList> named;
    for (QWidget* stop : DS::tabStops(page)) {
        QWidget* control = focusTarget(stop);
        const Told reader = told(control);
        if (reader.name.isEmpty()) faults << describeStop(control) + QStringLiteral(": no name");
        if (!reader.labelled)
            faults << describeStop(control) +
                          QStringLiteral(": a dropdown named only by its choice \"%1\"").arg(reader.name);
        if (picksOne(control) && reader.role != QAccessible::ComboBox)
            faults << describeStop(control) + QStringLiteral(": a menu of choices heard as %1").arg(roleName(reader.role));
        named[heard(reader)] << describeStop(control);
    }
    for (auto it = named.cbegin(); it != named.cend(); ++it)
        if (it.value().size() > 1)
            faults << QStringLiteral("told alike, \"%1\": ").arg(it.key()) + it.value().join(QStringLiteral("; "));
    return faults;
}

/// What a reader's flat review would read of what is not shown: objects
/// inside one that tells the reader it is hidden (a page out of view, a
/// closed list) which say they are visible, each with the hidden one it
/// lies in ("Log (List) in hidden List \"Log\"").
inline QStringList shownInsideHidden(QAccessibleInterface* root) {
    QStringList faults;
    int visited = 0;
    const auto said = [](QAccessibleInterface* face) {
        const QObject* object = face->object();
        return QStringLiteral("%1 \"%2\"%3")
            .arg(roleName(face->role()), face->text(QAccessible::Name).trimmed(),
                 object ? QStringLiteral(" (") + QString::fromLatin1(object->metaObject()->className()) + ')'
                        : QString());
    };
    const std::function<void(QAccessibleInterface*, QAccessibleInterface*, int)> visit =
        [&](QAccessibleInterface* face, QAccessibleInterface* hidden, int depth) {
            if (depth > 60 || ++visited > 200000) return;
            for (int i = 0; i < face->childCount(); ++i) {
                QAccessibleInterface* child = face->child(i);
                if (!child || !child->isValid()) continue;
                const bool invisible = child->state().invisible;
                if (hidden && !invisible) faults << said(child) + QStringLiteral(" of ") + said(face) + QStringLiteral(" inside hidden ") + said(hidden);
                visit(child, hidden ? hidden : invisible ? child : nullptr, depth + 1);
            }
        };
    visit(root, nullptr, 0);
    return faults;
}

/// What a shown widget of a page is and shows, at `at` on the page: its
/// kind, name, place, text and state.
inline QString widgetLine(QWidget* widget, const QPoint& at) {
    QString line = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName() +
                   QStringLiteral(" %1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(widget->width()).arg(widget->height());
    if (const auto* label = qobject_cast<QLabel*>(widget)) line += QStringLiteral(" \"") + label->text() + '"';
    if (const auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // On or off as a reader is told: the design's checks keep their
        // state themselves.
        const QAccessible::State state = QAccessible::queryAccessibleInterface(widget)->state();
        line += QStringLiteral(" \"%1\" %2").arg(button->text()).arg(state.checked || button->isChecked());
    }
    if (const auto* box = qobject_cast<QComboBox*>(widget)) line += QStringLiteral(" \"") + box->currentText() + '"';
    if (const auto* field = qobject_cast<QLineEdit*>(widget)) line += QStringLiteral(" \"") + field->text() + '"';
    // Where a scroll bar stands is where the page is scrolled to (a reader's
    // focus or a click brings a control into view), not what the page shows.
    if (const auto* slider = qobject_cast<QAbstractSlider*>(widget); slider && !widget->inherits("QScrollBar"))
        line += QString::number(slider->value());
    if (const QVariant selected = widget->property("selected"); selected.isValid())
        line += selected.toBool() ? QStringLiteral(" selected") : QStringLiteral(" unselected");
    return line;
}

/// What `page` shows: every shown widget with its place, text and state.
/// Two equal pictures are one view.
inline QStringList picture(QWidget* page) {
    QStringList lines;
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(page)) continue;
        lines << widgetLine(widget, widget->mapTo(page, QPoint(0, 0)));
    }
    return lines;
}

/// The lines of two pictures that differ, the first few.
inline QString pictureDifference(const QStringList& expected, const QStringList& shown) {
    // Counted: two alike widgets where one was are a difference too.
    QStringList differ;
    for (const QString& line : expected)
        if (expected.count(line) > shown.count(line) && !differ.contains(QStringLiteral("  expected ") + line))
            differ << QStringLiteral("  expected ") + line;
    for (const QString& line : shown)
        if (shown.count(line) > expected.count(line) && !differ.contains(QStringLiteral("  shown    ") + line))
            differ << QStringLiteral("  shown    ") + line;
    return differ.mid(0, 12).join(QLatin1Char('\n'));
}

namespace detail {

/// The button a click on which undoes a choice of `choice`: the one of its
/// set that is chosen now; `choice` itself for a check.
inline QAbstractButton* undoing(QAbstractButton* choice) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(choice);
    if (face->role() == QAccessible::CheckBox) return choice;
    for (auto* sibling : choice->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
        const QAccessible::State state = QAccessible::queryAccessibleInterface(sibling)->state();
        if (sibling != choice && (state.checked || state.selected)) return sibling;
    }
    return nullptr;
}

/// Tabs, segments, radio items and checks: what a reader activates to
/// choose or switch.
inline bool isChoice(QAbstractButton* button) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
    if (!face) return false;
    switch (face->role()) {
    case QAccessible::PageTab:
    case QAccessible::RadioButton:
    case QAccessible::CheckBox:
        return true;
    default:
        return button->isCheckable();
    }
}

// A reader's action runs once its call has returned, a turn of the event
// loop after the call, and what it shows takes the turns a click's does.
inline void settleEvents() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

/// Lets a press that Qt carries out a moment later (its own buttons click
/// after showing themselves down) finish.
inline void settle(QAbstractButton* button) {
    // A reader's action runs after its call returns and may rebuild the
    // page, taking the button with it.
    const QPointer<QAbstractButton> guarded(button);
    settleEvents();
    if (guarded) (void)QTest::qWaitFor([guarded] { return !guarded || !guarded->isDown(); }, 2000);
    settleEvents();
}

} // namespace detail

/// Activates every tab, segment, radio item and check `page` shows, and
/// every one that showing another brings up, through each of its
/// accessible actions (what a reader's "activate" does), and tells where
/// the page then shows nothing new or shows other than a click does.
inline QStringList readerActivationFaults(QWidget* page) {
    using namespace detail;
    QStringList faults;
    QSet<QString> done;
    for (int round = 0; round < 400; ++round) {
        QAbstractButton* next = nullptr;
        QString key;
        for (auto* button : page->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(page) || !button->isEnabled() || !isChoice(button)) continue;
            const QAccessible::State state = QAccessible::queryAccessibleInterface(button)->state();
            const bool check = QAccessible::queryAccessibleInterface(button)->role() == QAccessible::CheckBox;
            // A tab or segment already chosen has nothing to switch to.
            if (!check && (state.checked || state.selected)) continue;
            const QString id = describeStop(button) + QString::number(quintptr(button));
            if (done.contains(id)) continue;
            next = button;
            key = id;
            break;
        }
        if (!next) break;
        done.insert(key);
        QPointer<QAbstractButton> choice = next;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(choice);
        QAccessibleActionInterface* actions = face->actionInterface();
        if (!actions) {
            faults << describeStop(choice) + QStringLiteral(": a reader has no action to activate it");
            continue;
        }
        for (const QString& action : actions->actionNames()) {
            if (action != QAccessibleActionInterface::pressAction() &&
                action != QAccessibleActionInterface::toggleAction())
                continue;
            if (!choice) break;
            // A tab or segment left chosen (the click back could not give
            // the page back as it was) has nothing to switch to.
            const bool check = QAccessible::queryAccessibleInterface(choice)->role() == QAccessible::CheckBox;
            if (const QAccessible::State state = QAccessible::queryAccessibleInterface(choice)->state();
                !check && (state.checked || state.selected))
                break;
            const QString named = describeStop(choice);
            QPointer<QAbstractButton> back = undoing(choice);
            const QStringList before = picture(page);
            QAccessible::queryAccessibleInterface(choice)->actionInterface()->doAction(action);
            settle(choice);
            const QStringList byReader = picture(page);
            if (byReader == before)
                faults << named + QStringLiteral(": \"%1\" changes nothing the page shows").arg(action);
            // Back as it was, by a click, then the click itself.
            if (!back || !choice) break;
            QTest::mouseClick(back, Qt::LeftButton);
            settle(back);
            // Some choices start work whose end shows later (a scan, a
            // label rendered), or are not given back exactly (a speed
            // turned into an angle and back); from such a page a click
            // cannot be compared with the action.
            if (picture(page) != before) continue;
            QTest::mouseClick(choice, Qt::LeftButton);
            settle(choice);
            const QStringList byClick = picture(page);
            if (byClick == before) faults << named + QStringLiteral(": a click changes nothing the page shows");
            // From the chosen one, the next action starts again.
            const bool differ = byReader != byClick;
            if (back && (back != choice || differ)) {
                QTest::mouseClick(back, Qt::LeftButton);
                settle(back);
            }
            // A page that changed by itself meanwhile (a passing message
            // gone) cannot tell the action from the click.
            if (differ && picture(page) == before)
                faults << named + QStringLiteral(": \"%1\" does not do what a click does:\n").arg(action) +
                              pictureDifference(byClick, byReader);
        }
    }
    return faults;
}

} // namespace reelkit::test
