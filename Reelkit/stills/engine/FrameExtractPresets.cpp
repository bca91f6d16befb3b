#include "stills/engine/FrameExtractPresets.h"

#include <utility>

namespace reelkit {

const std::vector<AspectRatioPreset>& AspectRatioPreset::all() {
    static const std::vector<AspectRatioPreset> presets{
        {"1.33", "1.33 \u00B7 4:3", "4:3", 4.0 / 3.0},
        {"1.50", "1.50 \u00B7 3:2", "3:2", 1.5},
        {"1.66", "1.66 \u00B7 5:3", "1.66", 1.66},
        {"1.78", "1.78 \u00B7 16:9", "16:9", 16.0 / 9.0},
        {"1.85", "1.85 \u00B7 Flat", "1.85", 1.85},
        {"1.90", "1.90 \u00B7 DCI Full / IMAX", "1.90", 1.9},
        {"2.00", "2.00 \u00B7 Univisium", "2.00", 2.0},
        {"2.20", "2.20 \u00B7 70mm", "2.20", 2.2},
        {"2.35", "2.35 \u00B7 Scope (old)", "2.35", 2.35},
        {"2.39", "2.39 \u00B7 Scope", "2.39", 2.39},
        {"2.40", "2.40 \u00B7 Scope (round)", "2.40", 2.4},
        {"2.76", "2.76 \u00B7 Ultra Panavision", "2.76", 2.76},
    };
    return presets;
}

const std::vector<FrameExtractWorkflow>& FrameExtractWorkflow::builtIn() {
    static const std::vector<FrameExtractWorkflow> workflows{
        {"center_crop_to_aspect", "Center crop to target aspect",
         "Largest centered crop that matches the chosen aspect ratio \u2014 the standard Resolve "
         "still cleanup, "
         "even pixels.",
         CenterCropToAspect{}},
        {"remove_bars", "Remove black bars",
         "Auto-detect and trim baked-in bars on any side. Restrict to letterbox or pillarbox with "
         "the Black bars "
         "picker, or lock measured trims for a whole sequence.",
         RemoveBars{BarRemovalMode::both}},
        {"remove_bars_then_aspect", "Remove bars, then crop to aspect",
         "Trim baked-in bars, then crop the cleaned frame to the target aspect.",
         RemoveBarsThenAspect{BarRemovalMode::both}},
        {"two_pass_custom", "Two-pass pixel crop",
         "Two explicit pixel crops in sequence, centered. Prefilled 1577\u00D71080 then "
         "1577\u00D7886 \u2014 the "
         "two passes of the \"Crop Images\" workflow of macOS Automator, which this system does "
         "not have.",
         TwoPass{{1577, 1080}, {1577, 886}}},
        {"resize_only", "Resize only", "No crop \u2014 scale the still to a target size.",
         ResizeOnly{}},
    };
    return workflows;
}

std::optional<FrameExtractWorkflow> FrameExtractWorkflow::preset(std::string_view id) {
    static const std::pair<std::string_view, std::string_view> legacy[] = {
        {"resolve_still_cleanup", "center_crop_to_aspect"},
        {"crop_then_resize", "center_crop_to_aspect"},
        {"remove_letterbox", "remove_bars"},
        {"remove_pillarbox", "remove_bars"},
        {"resolve_two_pass_example", "two_pass_custom"},
    };
    for (const auto& [old, current] : legacy)
        if (id == old) {
            id = current;
            break;
        }
    for (const auto& workflow : builtIn())
        if (workflow.id == id) return workflow;
    return std::nullopt;
}

} // namespace reelkit
