#pragma once

#include <QAccessibleInterface>

namespace reelkit {

/// A part a control draws itself (a day of a calendar, a row of a list),
/// told to a screen reader as an object with no parts of its own and no
/// widget behind it; what it is and where is the subclass's to say.
class DSLeafAccessible : public QAccessibleInterface {
public:
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
};

} // namespace reelkit
