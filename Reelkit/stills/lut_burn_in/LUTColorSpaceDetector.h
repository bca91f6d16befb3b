#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stills/lut_burn_in/OutputColorSpace.h"

namespace reelkit {

/// Guesses the colour space a LUT converts to from a name such as
/// "LogC4_to_Rec709" or "SLog3 → P3-D65 PQ". The side after the last "to"
/// (or "2") wins over the source side.
struct LUTColorSpaceDetector {
    static std::optional<OutputColorSpace> detect(std::string_view text);
    /// Lower-cased runs of Unicode letters and numbers; "→" counts as "to".
    static std::vector<std::string> tokenize(std::string_view text);
};

} // namespace reelkit
