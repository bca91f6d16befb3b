#include "project/ProjectCalendar.h"

#include <ctime>

#include <QLocale>

namespace reelkit {

ProjectCalendar ProjectCalendar::user() {
    ProjectCalendar calendar;
    // Qt counts Monday as 1 and Sunday as 7; the standard library Sunday as 0.
    calendar.firstWeekday =
        std::chrono::weekday{static_cast<unsigned>(QLocale::system().firstDayOfWeek()) % 7};
    calendar.today = [] { return localDate(std::chrono::system_clock::now()); };
    return calendar;
}

std::chrono::year_month_day localDate(std::chrono::system_clock::time_point when) {
    // Read the zone again each time: the user may have travelled since the
    // last shoot day was picked.
    ::tzset();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

} // namespace reelkit
