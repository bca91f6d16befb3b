#include "stills/lut_burn_in/OutputColorSpace.h"

namespace reelkit {

namespace {

struct Facts {
    std::string_view key, name, suffix;
};

Facts factsOf(OutputColorSpace value) noexcept {
    switch (value) {
    case OutputColorSpace::rec709G24: return {"rec709_g24", "Rec.709 (Gamma 2.4)", "_Rec709"};
    case OutputColorSpace::sRGB: return {"srgb", "sRGB", "_sRGB"};
    case OutputColorSpace::p3D65: return {"p3_d65", "P3-D65", "_P3D65"};
    case OutputColorSpace::rec2020: return {"rec2020", "Rec.2020", "_Rec2020"};
    case OutputColorSpace::rec2100PQ: return {"rec2100_pq", "Rec.2100 PQ", "_Rec2100PQ"};
    case OutputColorSpace::rec2100HLG: return {"rec2100_hlg", "Rec.2100 HLG", "_Rec2100HLG"};
    case OutputColorSpace::p3D65PQ: return {"p3_d65_pq", "P3-D65 PQ", "_P3D65PQ"};
    }
    return {"rec709_g24", "Rec.709 (Gamma 2.4)", "_Rec709"};
}

} // namespace

std::string_view toString(OutputColorSpace value) noexcept { return factsOf(value).key; }
std::string_view displayName(OutputColorSpace value) noexcept { return factsOf(value).name; }
std::string_view fileSuffix(OutputColorSpace value) noexcept { return factsOf(value).suffix; }

std::optional<OutputColorSpace> outputColorSpaceFromString(std::string_view text) noexcept {
    for (const auto value : allOutputColorSpaces)
        if (toString(value) == text) return value;
    return std::nullopt;
}

bool isHDR(OutputColorSpace value) noexcept {
    return value == OutputColorSpace::rec2100PQ || value == OutputColorSpace::rec2100HLG ||
           value == OutputColorSpace::p3D65PQ;
}

} // namespace reelkit
