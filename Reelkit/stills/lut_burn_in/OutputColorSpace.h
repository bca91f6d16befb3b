#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace reelkit {

/// The colour space a baked still is tagged with: four SDR, then three HDR.
enum class OutputColorSpace { rec709G24, sRGB, p3D65, rec2020, rec2100PQ, rec2100HLG, p3D65PQ };

inline constexpr std::array allOutputColorSpaces{
    OutputColorSpace::rec709G24, OutputColorSpace::sRGB,       OutputColorSpace::p3D65,
    OutputColorSpace::rec2020,   OutputColorSpace::rec2100PQ,  OutputColorSpace::rec2100HLG,
    OutputColorSpace::p3D65PQ};
inline constexpr std::array sdrOutputColorSpaces{OutputColorSpace::rec709G24, OutputColorSpace::sRGB,
                                                 OutputColorSpace::p3D65, OutputColorSpace::rec2020};
inline constexpr std::array hdrOutputColorSpaces{OutputColorSpace::rec2100PQ, OutputColorSpace::rec2100HLG,
                                                 OutputColorSpace::p3D65PQ};

/// The stored key ("rec709_g24", "p3_d65_pq", …).
std::string_view toString(OutputColorSpace value) noexcept;
std::optional<OutputColorSpace> outputColorSpaceFromString(std::string_view text) noexcept;
/// "Rec.709 (Gamma 2.4)", "P3-D65 PQ", …: the picker label and the bake note's name.
std::string_view displayName(OutputColorSpace value) noexcept;
/// "_Rec709", "_P3D65PQ", …
std::string_view fileSuffix(OutputColorSpace value) noexcept;
bool isHDR(OutputColorSpace value) noexcept;

} // namespace reelkit
