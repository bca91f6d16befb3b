#include "calculators/FlickerFreeCalculator.h"

#include <cmath>

#include <fmt/format.h>

#include "calculators/CalculatorText.h"
#include "calculators/ExposureDeltaCalculator.h"

namespace reelkit {
namespace {

bool isWhole(double value) { return value == std::round(value); }

} // namespace

std::string_view toString(FlickerSource source) noexcept {
    return source == FlickerSource::hz50 ? "hz50" : "hz60";
}

std::optional<FlickerSource> flickerSourceFromString(std::string_view text) noexcept {
    if (text == "hz50") return FlickerSource::hz50;
    if (text == "hz60") return FlickerSource::hz60;
    return std::nullopt;
}

namespace FlickerFreeCalculator {

std::vector<double> flickerFreeAngles(double fps, double flickerHz, int maxCount) {
    std::vector<double> angles;
    if (!(fps > 0) || !(flickerHz > 0)) return angles;
    const double base = ((1.0 / flickerHz) * fps) * 360.0;
    if (!isPositiveFinite(base)) return angles;
    for (int k = 1; k <= maxCount; ++k) {
        const double angle = k * base;
        if (angle > 360.000000001) break;
        angles.push_back(angle);
    }
    return angles;
}

std::optional<double> suggestedHigherFrequencyMultiple(double fps, double flickerHz) {
    if (!(fps > 0) || !(flickerHz > 0)) return std::nullopt;
    const double multiple = std::max(2.0, std::ceil(fps / flickerHz));
    const double hertz = multiple * flickerHz;
    const double angle = ((1.0 / hertz) * fps) * 360.0;
    if (hertz > 0 && isPositiveFinite(angle) && angle <= 360.000000001) return hertz;
    return std::nullopt;
}

std::string formatAngle(double degrees) {
    if (!std::isfinite(degrees)) return "n/a";
    const double rounded = ExposureDeltaCalculator::roundedTo(degrees, 1);
    return isWhole(rounded) ? fmt::format("{:.0f}\u00B0", rounded) : fmt::format("{:.1f}\u00B0", rounded);
}

std::string formatShutterSpeed(double seconds) {
    if (!isPositiveFinite(seconds)) return "n/a";
    return fmt::format("1/{:.0f}", std::round(1.0 / seconds));
}

std::string formatStops(double stops) {
    if (!std::isfinite(stops)) return "n/a";
    const double rounded = ExposureDeltaCalculator::roundedTo(stops, 2);
    if (std::abs(rounded) < 0.005) return "0.00 stops";
    return fmt::format("{:+.2f} stops", rounded);
}

std::string formatHz(double hertz) {
    if (!isPositiveFinite(hertz)) return "n/a";
    return isWhole(hertz) ? fmt::format("{:.0f} Hz", hertz) : fmt::format("{:.2f} Hz", hertz);
}

std::string cleanDecimal(double value) {
    return isWhole(value) ? fmt::format("{:.0f}", value) : trimmedDecimal(value, 3);
}

std::string formatFps(double fps) {
    if (!isPositiveFinite(fps)) return "n/a";
    return cleanDecimal(fps) + " fps";
}

} // namespace FlickerFreeCalculator

std::vector<std::string> FlickerFreeFPSPresets::displayStrings() {
    std::vector<std::string> texts;
    for (const double fps : values) texts.push_back(FlickerFreeCalculator::cleanDecimal(fps));
    return texts;
}

} // namespace reelkit
