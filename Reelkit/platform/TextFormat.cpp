#include "platform/TextFormat.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <locale.h>

#include <fmt/format.h>

namespace reelkit {

std::string shortestDouble(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string fixedDecimal(double value, int decimals) {
    return fmt::format("{:.{}f}", value, decimals < 0 ? 0 : decimals);
}

std::string compactDecimal(double value, int decimals) {
    std::string text = fixedDecimal(value, decimals);
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
}

bool isWithinSystemClock(std::chrono::sys_days day) noexcept {
    using namespace std::chrono;
    // A day's margin on either side, so that a time of day and a zone offset
    // added to the day still fit.
    const auto first = ceil<days>(system_clock::time_point::min()) + days{1};
    const auto last = floor<days>(system_clock::time_point::max()) - days{1};
    return day >= first && day <= last;
}

std::string isoUtcTimestamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(when));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                       utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::string localTimeOfDay(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(when));
    std::tm local{};
    localtime_r(&seconds, &local);
    return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

std::string localDateTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(when));
    std::tm local{};
    localtime_r(&seconds, &local);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::optional<double> parseDoubleC(std::string_view text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (text.empty()) return std::nullopt;
    const std::string copy(text); // strtod needs a terminator
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale);
    if (end == copy.c_str() || *end != '\0') return std::nullopt;
    return value;
}

std::optional<double> parseWholeDoubleC(std::string_view text) {
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    switch (text.front()) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': return std::nullopt;
    default: return parseDoubleC(text);
    }
}

} // namespace reelkit
