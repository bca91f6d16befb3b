#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// The mains frequency lights run on.
enum class FlickerSource { hz50, hz60 };
inline constexpr std::array<FlickerSource, 2> allFlickerSources{FlickerSource::hz50, FlickerSource::hz60};
std::string_view toString(FlickerSource source) noexcept;
std::optional<FlickerSource> flickerSourceFromString(std::string_view text) noexcept;

/// A camera records without flicker when each exposure spans a whole number
/// of flicker periods: angles k × 360 × fps / flickerHz.
namespace FlickerFreeCalculator {

/// At most `maxCount` flicker-free angles up to 360°, ascending; empty for
/// unusable input.
std::vector<double> flickerFreeAngles(double fps, double flickerHz, int maxCount);
/// The flicker frequency of a higher multiple (at least twice) at which a
/// flicker-free angle exists.
std::optional<double> suggestedHigherFrequencyMultiple(double fps, double flickerHz);

std::string formatAngle(double degrees);
std::string formatShutterSpeed(double seconds);
std::string formatStops(double stops);
std::string formatHz(double hertz);
/// Whole values as integers, others with at most three decimals.
std::string cleanDecimal(double value);
std::string formatFps(double fps);

} // namespace FlickerFreeCalculator

/// The frame rates the flicker-free page offers as one-click presets.
namespace FlickerFreeFPSPresets {
inline constexpr std::array<double, 15> values{1,  12, 23.976, 24, 25,  29.97,  30, 48,
                                               50, 59.94, 60,  96, 100, 119.88, 120};
std::vector<std::string> displayStrings();
} // namespace FlickerFreeFPSPresets

} // namespace reelkit
