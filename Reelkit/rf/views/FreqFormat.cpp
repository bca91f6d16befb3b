#include "rf/views/FreqFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/TextFormat.h"

namespace reelkit::FreqFormat {

std::string mhz(double value) { return fixedDecimal(value, value >= 1000 ? 0 : 1); }

std::string age(double seconds) {
    if (!std::isfinite(seconds)) return "\u2014";
    if (seconds < 1) return "now";
    if (seconds < 60) return fixedDecimal(seconds, 0) + "s";
    return fixedDecimal(seconds / 60, 0) + "m";
}

std::int64_t wholeOf(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(value));
}

std::string fieldText(double value) {
    return fixedDecimal(value, std::round(value) == value ? 0 : 1);
}

std::optional<double> parseField(std::string_view text) {
    std::string normalized(text);
    std::replace(normalized.begin(), normalized.end(), ',', '.');
    const auto value = parseWholeDoubleC(normalized);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

} // namespace reelkit::FreqFormat
