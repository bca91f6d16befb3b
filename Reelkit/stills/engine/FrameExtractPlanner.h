#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stills/engine/FrameExtractCalculator.h"
#include "stills/engine/StillsOptionTypes.h"

namespace reelkit {

struct FrameExtractSettings;

/// One planned operation on a still's pixels, carried out in plan order by
/// the image processor.
struct FrameExtractOp {
    /// Cut out this fixed rectangle.
    struct Crop {
        CropRectResult rect;
        bool operator==(const Crop&) const = default;
    };
    /// Find black bars on the working image and cut them away.
    struct DetectBars {
        BarRemovalMode mode = BarRemovalMode::none;
        RoundingPolicy rounding = RoundingPolicy::evenDown;
        bool operator==(const DetectBars&) const = default;
    };
    /// Cut the working image to an aspect ratio.
    struct AspectCrop {
        double aspect = 0;
        RoundingPolicy rounding = RoundingPolicy::evenDown;
        CropAlignment alignment = CropAlignment::center;
        bool operator==(const AspectCrop&) const = default;
    };
    struct Resize {
        ResizeMode mode = ResizeMode::none;
        std::optional<std::int64_t> boxWidth;
        std::optional<std::int64_t> boxHeight;
        bool operator==(const Resize&) const = default;
    };
    /// Convert between full and video range.
    struct RangeMap {
        RangeMapMode mode = RangeMapMode::off;
        bool operator==(const RangeMap&) const = default;
    };
    using Kind = std::variant<Crop, DetectBars, AspectCrop, Resize, RangeMap>;

    Kind kind;
    bool operator==(const FrameExtractOp&) const = default;
};

/// What can be known about one still before a pixel is read.
struct FrameExtractPlan {
    std::vector<FrameExtractOp> ops;
    /// In pixels of the stage where it was taken; absent when no crop is
    /// known before rendering.
    std::optional<CropRectResult> primaryCrop;
    PixelSize finalSize;
    std::optional<ResizeResult> resize;
    std::string cropModeLabel;
    std::string resizeModeLabel;
    std::vector<std::string> warnings;
    BarRemovalMode barMode = BarRemovalMode::none;
    /// False when the final size depends on bars only found while rendering.
    bool finalSizeKnown = false;

    bool operator==(const FrameExtractPlan&) const = default;
};

/// Turns settings and a source size into a plan. Pure: no file access, the
/// same inputs always give the same plan; never fails.
struct FrameExtractPlanner {
    static FrameExtractPlan plan(PixelSize source, const FrameExtractSettings& settings);
    /// Both texts, trimmed of spaces and tabs, as decimal integers above 0.
    static std::optional<PixelSize> pixelSize(std::string_view width, std::string_view height);
};

} // namespace reelkit
