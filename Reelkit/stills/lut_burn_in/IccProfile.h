#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "stills/lut_burn_in/OutputColorSpace.h"

namespace reelkit {

/// One CIE XYZ triple, relative to the D50 connection space.
struct IccXYZ {
    double x = 0, y = 0, z = 0;
};

/// A pure power curve, written as a "para" tag of function type 0.
struct IccGammaCurve {
    double gamma = 1;
};

/// The piecewise curve Y = (aX + b)^g for X >= d, Y = cX below: a "para" tag
/// of function type 3 (sRGB, Display P3, BT.2020).
struct IccPiecewiseCurve {
    double g = 1, a = 1, b = 0, c = 1, d = 0;
};

/// A sampled curve, written as a "curv" tag of 16-bit samples. PQ and HLG have
/// no parametric form in ICC, so they travel as tables.
struct IccTableCurve {
    std::vector<std::uint16_t> samples;
};

using IccToneCurve = std::variant<IccGammaCurve, IccPiecewiseCurve, IccTableCurve>;

/// What an RGB display profile carries: a name, the D50-adapted colorants of
/// the three primaries and one tone curve shared by all three channels.
struct IccDisplayProfile {
    std::string description;
    std::array<IccXYZ, 3> colorants; // red, green, blue
    IccToneCurve curve;
};

/// The bytes of an ICC version 4.3 RGB display profile: header, ten tags
/// (desc, cprt, wtpt, chad, rXYZ, gXYZ, bXYZ, rTRC, gTRC, bTRC).
std::vector<std::uint8_t> buildIccProfile(const IccDisplayProfile& profile);

/// The built-in Rec.709 profile with a pure 2.4 display gamma, which no
/// named colour space offers. Built once, on first use, then shared.
struct Rec709Gamma24Profile {
    static const std::vector<std::uint8_t>& iccData();
};

/// The ICC profile that tags a still baked into `space`. Rec.709 gamma 2.4 is
/// `Rec709Gamma24Profile::iccData()`; the others are built from their
/// standards' primaries and transfer functions (PQ and HLG as 16-bit tables).
/// Each is built once, on first use.
const std::vector<std::uint8_t>& iccProfile(OutputColorSpace space);

/// Number of samples in the PQ and HLG tables.
inline constexpr std::size_t iccTransferTableSize = 4096;

} // namespace reelkit
