#include "project/MultiDateCalendar.h"

namespace reelkit {

using namespace std::chrono;

std::array<weekday, 7> MultiDateCalendar::orderedWeekdays(weekday first) noexcept {
    std::array<weekday, 7> order;
    for (unsigned i = 0; i < 7; ++i)
        order[i] = first + days{i};
    return order;
}

std::array<year_month_day, MultiDateCalendar::gridSize>
MultiDateCalendar::monthDays(year_month month, weekday firstWeekday) noexcept {
    const sys_days first{month / 1};
    // weekday difference is always 0...6 days.
    const sys_days gridStart = first - (weekday{first} - firstWeekday);
    std::array<year_month_day, gridSize> grid;
    for (std::size_t i = 0; i < gridSize; ++i)
        grid[i] = year_month_day{gridStart + days{i}};
    return grid;
}

std::set<year_month_day> MultiDateCalendar::toggled(std::set<year_month_day> selection,
                                                    year_month_day day) {
    if (!selection.erase(day)) selection.insert(day);
    return selection;
}

} // namespace reelkit
