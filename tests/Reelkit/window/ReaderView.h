// What a screen reader is told of a page's controls (their names, roles and
// the groups they sit in), and the faults a reader meets there: a control
// without a name, a dropdown named only by its value, and two controls of
// one page that a reader announces alike.
#pragma once

#include <QAccessible>
#include <QMap>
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

/// What a reader cannot tell of the controls the keyboard stops at on
/// `page`: a control without a name, a dropdown named only by its choice,
/// and two controls announced alike (groups, name and role counted).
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
        named[heard(reader)] << describeStop(control);
    }
    for (auto it = named.cbegin(); it != named.cend(); ++it)
        if (it.value().size() > 1)
            faults << QStringLiteral("told alike, \"%1\": ").arg(it.key()) + it.value().join(QStringLiteral("; "));
    return faults;
}

} // namespace reelkit::test
