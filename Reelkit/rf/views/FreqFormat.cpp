#include "rf/views/FreqFormat.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/TextFormat.h"

namespace reelkit::FreqFormat {

std::string mhz(double value) { return value >= 1000 ? fmt::format("{:.0f}", value) : fmt::format("{:.1f}", value); }

std::string age(double seconds) {
    if (!std::isfinite(seconds)) return "\u2014";
    if (seconds < 1) return "now";
    if (seconds < 60) return fmt::format("{:.0f}s", seconds);
    return fmt::format("{:.0f}m", seconds / 60);
}

std::string fieldText(double value) {
    return std::round(value) == value ? fmt::format("{:.0f}", value) : fmt::format("{:.1f}", value);
}

std::optional<double> parseField(std::string_view text) {
    std::string normalized(text);
    std::replace(normalized.begin(), normalized.end(), ',', '.');
    const auto value = parseWholeDoubleC(normalized);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

} // namespace reelkit::FreqFormat
