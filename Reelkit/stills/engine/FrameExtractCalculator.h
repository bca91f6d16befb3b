#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stills/engine/StillsOptionTypes.h"

namespace reelkit {

/// Where a crop sits in its source and what it removes. For every crop
/// result, origin = removed left/top and removed + kept = source per axis.
struct CropRectResult {
    PixelSize crop;
    std::int64_t originX = 0;
    std::int64_t originY = 0;
    std::int64_t removedLeft = 0;
    std::int64_t removedRight = 0;
    std::int64_t removedTop = 0;
    std::int64_t removedBottom = 0;
    CropClassification classification = CropClassification::none;
    double aspectError = 0;
    std::vector<std::string> warnings;

    bool operator==(const CropRectResult&) const = default;

    /// No usable crop.
    static CropRectResult zero() { return {}; }
};

struct ResizeResult {
    PixelSize output;
    double scalePercent = 100;

    bool operator==(const ResizeResult&) const = default;
};

/// The integer geometry that plan, preview and written file all share, so
/// that they agree to the pixel. Results whose arithmetic would leave the
/// 64-bit range are refused (zero crop, unchanged size), never wrapped.
struct FrameExtractCalculator {
    static CropRectResult place(PixelSize crop, PixelSize source, CropAlignment alignment);
    static CropRectResult aspectCrop(PixelSize source, double targetAspect, RoundingPolicy rounding,
                                     CropAlignment alignment);
    static CropRectResult lockedBarCrop(PixelSize source, const BarTrims& trims, BarRemovalMode mode,
                                        RoundingPolicy rounding);
    static ResizeResult resize(PixelSize crop, ResizeMode mode, std::optional<std::int64_t> boxWidth,
                               std::optional<std::int64_t> boxHeight);
    /// "2.39", "16:9", "16 : 9", "1.85:1"; read in the C locale whatever the
    /// user's locale is. Nothing for anything that is not a positive aspect.
    static std::optional<double> parseAspect(std::string_view text);
    /// Fixed to `places` decimals, then trailing zeros and a bare point dropped.
    static std::string formatAspect(double aspect, int places);
};

} // namespace reelkit
