#pragma once

#include <chrono>
#include <functional>

namespace reelkit {

/// What the project module takes from the user's calendar: the weekday a
/// week starts on and which day is today. Shoot days themselves are always
/// Gregorian calendar dates, whatever calendar the user's locale prefers,
/// and never instants, so a change of time zone cannot move them.
struct ProjectCalendar {
    std::chrono::weekday firstWeekday = std::chrono::Sunday;
    /// Today's date where the user is now; asked anew on every call.
    std::function<std::chrono::year_month_day()> today;

    /// The user's: the first weekday of the system locale, and today in the
    /// time zone that is current when asked.
    static ProjectCalendar user();
};

/// The calendar date of `when` in the time zone that is current now.
std::chrono::year_month_day localDate(std::chrono::system_clock::time_point when);

} // namespace reelkit
