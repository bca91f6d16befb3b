/*
 * Finds out how a QLocale writes numbers by formatting samples and measuring the parts between
 * group separators; a primary size of 0 stands for no grouping.
 */
#include "planner/CardwiseLocale.h"

#include <QLocale>
#include <QStringList>

namespace reelkit {

CardwiseNumberStyle cardwiseNumberStyle(const QLocale& locale) {
    CardwiseNumberStyle style;
    style.decimalSeparator = locale.decimalPoint().toStdString();
    style.groupSeparator = locale.groupSeparator().toStdString();
    if (locale.numberOptions().testFlag(QLocale::OmitGroupSeparator)) {
        style.primaryGroupSize = 0;
        return style;
    }
    // Qt has no accessor for the group sizes; its rendering of a long
    // number shows them (3 everywhere but, say, Indian 3;2 grouping).
    const QString separator = locale.groupSeparator();
    const QStringList groups =
        separator.isEmpty() ? QStringList{} : locale.toString(qlonglong(1234567890)).split(separator);
    if (groups.size() < 2) {
        style.primaryGroupSize = 0;
        return style;
    }
    // Written as 1,23,45,67,890 the sample has five parts: the last gives 3, the one before it 2.
    style.primaryGroupSize = static_cast<int>(groups.back().size());
    style.secondaryGroupSize = groups.size() > 2 ? static_cast<int>(groups[groups.size() - 2].size())
                                                 : style.primaryGroupSize;
    // A locale that leaves 1234 whole but splits the long sample wants two digits before the first
    // separator, as in 12.345.
    style.minimumGroupingDigits = locale.toString(qlonglong(1234)).contains(separator) ? 1 : 2;
    return style;
}

CardwiseNumberStyle cardwiseSystemNumberStyle() { return cardwiseNumberStyle(QLocale::system()); }

} // namespace reelkit
