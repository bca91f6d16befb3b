#pragma once

#include <array>
#include <string_view>

namespace reelkit {

/// The one-click texts the exposure page offers beside its fields, in menu
/// order. Each list's texts are distinct: a menu item is known by its text.
namespace ExposureQuickPresets {
inline constexpr std::array<std::string_view, 8> nd{"0",   "0.3", "0.6", "0.9",
                                                    "1.2", "1.5", "1.8", "2.1"};
inline constexpr std::array<std::string_view, 7> shutterAngles{"45",  "90",  "144", "172.8",
                                                               "180", "270", "360"};
/// Only the screen-nits tab offers frame rates; the comparison rows do not.
inline constexpr std::array<std::string_view, 9> frameRates{"23.976", "24", "25",    "29.97", "30",
                                                            "48",     "50", "59.94", "60"};
inline constexpr std::array<std::string_view, 11> tStops{"1",   "1.3", "1.4", "2",  "2.8", "4",
                                                         "5.6", "8",   "11",  "16", "22"};
inline constexpr std::array<std::string_view, 12> ei{
    "200", "250", "400", "500", "640", "800", "1000", "1250", "1280", "1600", "2500", "3200"};
} // namespace ExposureQuickPresets

} // namespace reelkit
