#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace reelkit {

// Text that people or peers read never goes through the process locale,
// which Qt sets from the user's environment: these helpers always write a
// point as the decimal separator and no grouping.

/// The shortest text that reads back as exactly `value` ("0.1", "1e+300",
/// "-0"); "nan", "inf" and "-inf" for non-finite values.
std::string shortestDouble(double value);

/// `value` with exactly `decimals` digits after the point, rounded half to
/// even as printf does ("%.1f").
std::string fixedDecimal(double value, int decimals);

/// `value` with at most `decimals` digits after the point: fixedDecimal,
/// then trailing zeros and a trailing point removed, and "-0" written as
/// "0" (1.5 -> "1.5", 2.0 -> "2", -0.0004 at 3 -> "0").
std::string compactDecimal(double value, int decimals);

/// Whether a date can be held by a system-clock time point (about the years
/// 1678 to 2261). A date read from a file outside that range is refused:
/// converting it would overflow.
bool isWithinSystemClock(std::chrono::sys_days day) noexcept;

/// ISO 8601 internet date-time in UTC with whole seconds and the suffix Z,
/// for example "2026-12-14T08:15:00Z".
std::string isoUtcTimestamp(std::chrono::system_clock::time_point when);

/// The wall-clock time of day of `when` in the user's time zone as
/// "HH:mm:ss" (24-hour clock, two digits each).
std::string localTimeOfDay(std::chrono::system_clock::time_point when);

/// The date and time of `when` in the user's time zone as
/// "yyyy-MM-dd HH:mm:ss" (24-hour clock, digits whatever the locale).
std::string localDateTime(std::chrono::system_clock::time_point when);

/// Parses a whole text as a double the way strtod does in the C locale
/// (leading blanks, a sign, hexadecimal and "inf" accepted); nothing when the
/// text is empty or has anything left over.
std::optional<double> parseDoubleC(std::string_view text);

/// parseDoubleC, but the number must fill the whole text: a leading blank
/// (which strtod would skip) or a NUL character makes it no number.
std::optional<double> parseWholeDoubleC(std::string_view text);

} // namespace reelkit
