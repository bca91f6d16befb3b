#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stills/engine/StillsOptionTypes.h"

namespace reelkit {

/// A target aspect offered in the "Presets" menu; choosing one writes
/// `input` into the aspect field.
struct AspectRatioPreset {
    std::string id;
    std::string label;
    std::string input;
    double value = 0;

    bool operator==(const AspectRatioPreset&) const = default;

    /// The catalogue, built once.
    static const std::vector<AspectRatioPreset>& all();
};

/// A one-click setup of the stills tool. The view model applies its kind.
struct FrameExtractWorkflow {
    struct CenterCropToAspect {
        std::optional<std::string> aspect;
        bool operator==(const CenterCropToAspect&) const = default;
    };
    struct RemoveBars {
        BarRemovalMode mode = BarRemovalMode::both;
        bool operator==(const RemoveBars&) const = default;
    };
    struct RemoveBarsThenAspect {
        BarRemovalMode mode = BarRemovalMode::both;
        bool operator==(const RemoveBarsThenAspect&) const = default;
    };
    struct TwoPass {
        PixelSize pass1;
        PixelSize pass2;
        bool operator==(const TwoPass&) const = default;
    };
    struct ResizeOnly {
        bool operator==(const ResizeOnly&) const = default;
    };
    struct Freeform {
        bool operator==(const Freeform&) const = default;
    };
    using Kind = std::variant<CenterCropToAspect, RemoveBars, RemoveBarsThenAspect, TwoPass, ResizeOnly, Freeform>;

    std::string id;
    std::string label;
    std::string detail;
    Kind kind;

    bool operator==(const FrameExtractWorkflow&) const = default;

    /// The built-in workflows in the order the page lists them, built once.
    static const std::vector<FrameExtractWorkflow>& builtIn();
    /// The built-in workflow of `id`, ids of earlier versions included;
    /// exact, case-sensitive match.
    static std::optional<FrameExtractWorkflow> preset(std::string_view id);
};

} // namespace reelkit
