#include <gtest/gtest.h>

#include "project/MultiDateCalendar.h"

namespace reelkit {
namespace {

using namespace std::chrono;
using Calendar = MultiDateCalendar;

TEST(MultiDateCalendarTest, OrdersWeekdaysFromTheFirstWeekday) {
    EXPECT_EQ(Calendar::orderedWeekdays(Sunday),
              (std::array{Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday}));
    EXPECT_EQ(Calendar::orderedWeekdays(Monday),
              (std::array{Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday}));
    EXPECT_EQ(Calendar::orderedWeekdays(Saturday).front(), Saturday);
}

// The months of 2026 begin on every weekday; for each first weekday the grid
// must start on the last such weekday on or before the 1st, hold 42 days in
// a row and put that weekday in its first column.
TEST(MultiDateCalendarTest, GridsMonthsStartingOnEveryWeekday) {
    std::set<unsigned> weekdaysSeen;
    for (unsigned m = 1; m <= 12; ++m) {
        const year_month month = 2026y / m;
        const weekday firstOfMonth{sys_days{month / 1}};
        weekdaysSeen.insert(firstOfMonth.c_encoding());
        for (const auto first : {Sunday, Monday}) {
            const auto grid = Calendar::monthDays(month, first);
            const unsigned lead = (firstOfMonth - first).count();
            EXPECT_EQ(weekday{sys_days{grid[0]}}, first) << m;
            EXPECT_EQ(grid[lead], month / 1) << m;
            for (unsigned i = 0; i < lead; ++i)
                EXPECT_FALSE(Calendar::isInMonth(grid[i], month));
            for (std::size_t i = 1; i < grid.size(); ++i)
                EXPECT_EQ(sys_days{grid[i]} - sys_days{grid[i - 1]}, days{1});
            const auto lastDay = (month / last).day();
            EXPECT_EQ(grid[lead + static_cast<unsigned>(lastDay) - 1], month / lastDay);
        }
    }
    EXPECT_EQ(weekdaysSeen.size(), 7u);
}

TEST(MultiDateCalendarTest, GridEdgeMonths) {
    // February 2026 starts on a Sunday and has 28 days: no leading days and
    // two full trailing weeks.
    auto grid = Calendar::monthDays(2026y / February, Sunday);
    EXPECT_EQ(grid.front(), 2026y / February / 1);
    EXPECT_EQ(grid[28], 2026y / March / 1);
    EXPECT_EQ(grid.back(), 2026y / March / 14);
    // August 2026 has 31 days and starts on a Saturday: 6 leading, 5 trailing.
    grid = Calendar::monthDays(2026y / August, Sunday);
    EXPECT_EQ(grid.front(), 2026y / July / 26);
    EXPECT_EQ(grid[6], 2026y / August / 1);
    EXPECT_EQ(grid.back(), 2026y / September / 5);
    // The same month with Monday first has 5 leading days.
    grid = Calendar::monthDays(2026y / August, Monday);
    EXPECT_EQ(grid.front(), 2026y / July / 27);
    // Across a year boundary.
    EXPECT_EQ(Calendar::monthDays(2027y / January, Monday).front(), 2026y / December / 28);
}

TEST(MultiDateCalendarTest, TogglesSeparateDays) {
    std::set<year_month_day> selection;
    selection = Calendar::toggled(selection, 2026y / March / 13);
    selection = Calendar::toggled(selection, 2026y / February / 27); // a leading day
    selection = Calendar::toggled(selection, 2026y / March / 20);
    EXPECT_EQ(selection, (std::set{2026y / February / 27, 2026y / March / 13, 2026y / March / 20}));
    selection = Calendar::toggled(selection, 2026y / March / 13);
    EXPECT_EQ(selection, (std::set{2026y / February / 27, 2026y / March / 20}));
}

TEST(MultiDateCalendarTest, ShiftsWholeMonths) {
    EXPECT_EQ(Calendar::startOfMonth(2026y / January / 31), 2026y / January);
    EXPECT_EQ(Calendar::shiftMonth(Calendar::startOfMonth(2026y / January / 31), 1),
              2026y / February);
    EXPECT_EQ(Calendar::shiftMonth(2026y / January, -1), 2025y / December);
    EXPECT_EQ(Calendar::shiftMonth(2026y / December, 1), 2027y / January);
}

} // namespace
} // namespace reelkit
