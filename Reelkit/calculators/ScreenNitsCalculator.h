#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "calculators/ExposureSettings.h"

namespace reelkit {

/// Which exposure index puts a measured screen patch on middle gray:
/// EI = K·N² / (t·L), with L the luminance mapped to gray.
namespace ScreenNitsCalculator {

inline constexpr std::array<std::int64_t, 19> standardEIs{200,  250,  320,  400,  500,  640,  800,
                                                          1000, 1250, 1600, 2000, 2500, 3200, 4000,
                                                          5000, 6400, 8000, 10000, 12800};
inline constexpr std::array<std::int64_t, 7> ndStepStops{1, 2, 3, 4, 5, 6, 7};

struct NDSuggestion {
    /// 0 to 7: no ND is offered when the target is less than half a stop
    /// above the required EI, since any ND would leave a larger error.
    std::int64_t stops = 0;
    double opticalDensity = 0;
    double residualStops = 0;
    friend bool operator==(const NDSuggestion&, const NDSuggestion&) = default;
};

struct Solution {
    double grayLuminance = 0;
    double shutterSeconds = 0;
    double requiredEI = 0;
    std::int64_t nearestEI = 0;
    double nearestOffsetStops = 0;
    double targetOffsetStops = 0;
    /// Present only when the target EI lies above the required EI.
    std::optional<NDSuggestion> ndSuggestion;
    friend bool operator==(const Solution&, const Solution&) = default;
};

/// The solve; nothing when any input is unusable.
std::optional<Solution> solve(const ScreenNitsValues& values);

/// "1/48 s (20.833 ms)"; empty for a time that is not positive and finite.
std::string shutterDisplay(double seconds);
/// "gray @ 18.0 nits · shutter 1/48 s (20.833 ms)".
std::string solveSubline(const Solution& solution);
/// A whole EI grouped with "," whatever the locale ("12,800").
std::string formatEI(double value);

} // namespace ScreenNitsCalculator

} // namespace reelkit
