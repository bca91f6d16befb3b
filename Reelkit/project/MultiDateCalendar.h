#pragma once

#include <array>
#include <chrono>
#include <set>

namespace reelkit {

/// The date arithmetic behind the shoot-day calendar: the month shown, its
/// six-week grid and picking separate days. Days are Gregorian calendar
/// dates with no time of day, so "the same day" is plain equality.
class MultiDateCalendar {
public:
    MultiDateCalendar() = delete;

    static constexpr std::size_t gridSize = 42;

    /// The month a date lies in.
    static constexpr std::chrono::year_month
    startOfMonth(std::chrono::year_month_day day) noexcept {
        return day.year() / day.month();
    }

    /// The seven weekdays in the order a week is shown, starting with `first`.
    static std::array<std::chrono::weekday, 7> orderedWeekdays(std::chrono::weekday first) noexcept;

    /// Six weeks of days, starting on the last `firstWeekday` on or before
    /// the 1st of `month`, so leading and trailing days of the neighbouring
    /// months fill the rows.
    static std::array<std::chrono::year_month_day, gridSize>
    monthDays(std::chrono::year_month month, std::chrono::weekday firstWeekday) noexcept;

    static constexpr bool isInMonth(std::chrono::year_month_day day,
                                    std::chrono::year_month month) noexcept {
        return day.year() == month.year() && day.month() == month.month();
    }

    /// `selection` with `day` removed when it was there, added when not.
    static std::set<std::chrono::year_month_day>
    toggled(std::set<std::chrono::year_month_day> selection, std::chrono::year_month_day day);

    /// `month` moved by `by` months (negative for earlier ones).
    static constexpr std::chrono::year_month shiftMonth(std::chrono::year_month month,
                                                        int by) noexcept {
        return month + std::chrono::months{by};
    }
};

} // namespace reelkit
