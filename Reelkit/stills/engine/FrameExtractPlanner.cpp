/*
 * Turns a source size and the settings into an ordered list of ops, with the labels, warnings and
 * predicted size that go with them; no pixels are read. Text fields are parsed first, then one
 * crop strategy is chosen, and it pushes its ops. A running size, `working`, passes through the
 * steps, so each crop or resize is worked out from what the step before it left. The order in
 * which ops are pushed is therefore the order in which they must be applied.
 */
#include "stills/engine/FrameExtractPlanner.h"

#include <charconv>

#include "platform/UTF8Text.h"
#include "stills/engine/FrameExtractSettings.h"

namespace reelkit {

namespace {

// A decimal integer with an optional sign and nothing else, after trimming
// spaces and tabs.
std::optional<std::int64_t> signedInteger(std::string_view text) {
    text = trimSpacesAndTabs(text);
    // std::from_chars takes a leading minus but not a plus, so the plus is removed by hand. "+5"
    // gives 5, while "+-5" is refused here, since "-5" would otherwise parse.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: "12px" parses as 12 without an error but stops at the p, and a number
    // too big for 64 bits reports an error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string barsLabel(BarRemovalMode mode) {
    switch (mode) {
    case BarRemovalMode::letterbox: return "Remove letterbox";
    case BarRemovalMode::pillarbox: return "Remove pillarbox";
    case BarRemovalMode::both: return "Remove black bars";
    case BarRemovalMode::none: break;
    }
    return "None";
}

std::string resizeLabel(ResizeMode mode) {
    switch (mode) {
    case ResizeMode::none: return "No resize";
    case ResizeMode::exactWidth: return "Exact width";
    case ResizeMode::exactHeight: return "Exact height";
    case ResizeMode::fitWithin: return "Fit within box";
    case ResizeMode::fillBox: return "Fill box";
    }
    return "No resize";
}

void appendAll(std::vector<std::string>& to, const std::vector<std::string>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

std::string aspectSuffix(double aspect) {
    return " \u2192 " + FrameExtractCalculator::formatAspect(aspect, 4) + " crop";
}

} // namespace

std::optional<PixelSize> FrameExtractPlanner::pixelSize(std::string_view width, std::string_view height) {
    const auto w = signedInteger(width);
    const auto h = signedInteger(height);
    // Blank, malformed, zero or negative text on either side voids the whole size, and plan() then
    // skips that pass.
    if (!w || !h || *w <= 0 || *h <= 0) return std::nullopt;
    return PixelSize{*w, *h};
}

FrameExtractPlan FrameExtractPlanner::plan(PixelSize source, const FrameExtractSettings& settings) {
    FrameExtractPlan plan;
    const RoundingPolicy rounding = settings.allowOdd ? RoundingPolicy::nearestInteger : RoundingPolicy::evenDown;
    const CropAlignment alignment = settings.cropAlignment;
    const std::optional<double> aspect = FrameExtractCalculator::parseAspect(settings.aspectInput);
    const FrameExtractOp::Resize resizeOp{settings.resizeMode, signedInteger(settings.resizeWidth),
                                          signedInteger(settings.resizeHeight)};
    plan.resizeModeLabel = resizeLabel(settings.resizeMode);

    // Without a pixel there is nothing to crop or scale, so the plan carries labels but no ops,
    // and its size is marked as not known.
    if (source.width < 1 || source.height < 1) {
        plan.finalSize = source;
        plan.cropModeLabel = "None";
        plan.barMode = settings.twoPassEnabled ? BarRemovalMode::none : settings.removeBars;
        plan.finalSizeKnown = false;
        return plan;
    }

    PixelSize working = source;
    // Captures by reference and moves `working` on to the resized size, so where it is called
    // decides whether a crop is measured before or after the resize.
    const auto placeResize = [&] {
        if (settings.resizeMode == ResizeMode::none) return;
        plan.ops.push_back({resizeOp});
        plan.resize = FrameExtractCalculator::resize(working, resizeOp.mode, resizeOp.boxWidth, resizeOp.boxHeight);
        working = plan.resize->output;
    };

    enum class Strategy { twoPass, lockedBars, detectedBars, aspect };
    Strategy strategy = Strategy::aspect;
    // Two-pass wins over bar removal, and bar removal over a plain aspect crop. The aspect
    // strategy also covers the case of no crop at all.
    if (settings.twoPassEnabled)
        strategy = Strategy::twoPass;
    else if (settings.removeBars != BarRemovalMode::none)
        strategy = settings.barLockEnabled ? Strategy::lockedBars : Strategy::detectedBars;

    // Locked trims must meet the unscaled frame: a trim of 140 rows from 1080 would take 140 of
    // only 540 after halving.
    const bool resizeFirst = settings.resizeBeforeCrop && settings.resizeMode != ResizeMode::none &&
                             strategy != Strategy::lockedBars;
    if (resizeFirst) placeResize();

    switch (strategy) {
    case Strategy::twoPass: {
        plan.cropModeLabel = "Two-pass";
        plan.barMode = BarRemovalMode::none;
        const std::pair<bool, std::optional<PixelSize>> passes[] = {
            {settings.pass1Enabled, pixelSize(settings.pass1Width, settings.pass1Height)},
            {settings.pass2Enabled, pixelSize(settings.pass2Width, settings.pass2Height)},
        };
        // Each pass is cut from what the last one left and clamped to it. From 1920x1080, a
        // 1280x720 pass followed by a 1000x1000 pass asks for 1000x720.
        for (const auto& [enabled, size] : passes) {
            if (!enabled || !size) continue;
            CropRectResult r = CropRectResult::zero();
            if (working.width >= 1 && working.height >= 1)
                r = FrameExtractCalculator::place(
                    {std::min(size->width, working.width), std::min(size->height, working.height)}, working, alignment);
            plan.ops.push_back({FrameExtractOp::Crop{r}});
            appendAll(plan.warnings, r.warnings);
            working = r.crop;
            // Keeps the first pass that was applied, which is the second one when pass 1 is off or
            // its size does not parse.
            if (!plan.primaryCrop) plan.primaryCrop = r;
        }
        if (!resizeFirst) placeResize();
        plan.finalSizeKnown = true;
        break;
    }
    case Strategy::aspect: {
        plan.barMode = BarRemovalMode::none;
        if (!aspect) {
            plan.cropModeLabel = "None";
        } else {
            plan.cropModeLabel = "Center crop \u00b7 " + FrameExtractCalculator::formatAspect(*aspect, 4);
            const CropRectResult r = FrameExtractCalculator::aspectCrop(working, *aspect, rounding, alignment);
            plan.primaryCrop = r;
            // A crop classed as none adds no op, yet its result is still kept as the primary crop.
            if (r.classification != CropClassification::none) {
                plan.ops.push_back({FrameExtractOp::Crop{r}});
                appendAll(plan.warnings, r.warnings);
            }
            working = r.crop;
        }
        if (!resizeFirst) placeResize();
        plan.finalSizeKnown = true;
        break;
    }
    case Strategy::detectedBars: {
        plan.barMode = settings.removeBars;
        plan.cropModeLabel = barsLabel(settings.removeBars);
        // The bars depend on the pixels, so the op carries the mode and not a rectangle, and
        // `working` still includes the bars. A 1920x1080 source without a resize reports 1920x1080
        // here, which is why the final size is marked as not known.
        plan.ops.push_back({FrameExtractOp::DetectBars{settings.removeBars, rounding}});
        if (settings.cropBarsToAspect && aspect) {
            plan.ops.push_back({FrameExtractOp::AspectCrop{*aspect, rounding, alignment}});
            plan.cropModeLabel += aspectSuffix(*aspect);
        }
        if (!resizeFirst) placeResize();
        plan.finalSizeKnown = false;
        break;
    }
    case Strategy::lockedBars: {
        plan.barMode = settings.removeBars;
        plan.cropModeLabel = barsLabel(settings.removeBars) + " (locked)";
        const CropRectResult r =
            FrameExtractCalculator::lockedBarCrop(working, settings.barLockTrims(), settings.removeBars, rounding);
        plan.primaryCrop = r;
        appendAll(plan.warnings, r.warnings);
        if (r.classification != CropClassification::none) plan.ops.push_back({FrameExtractOp::Crop{r}});
        working = r.crop;
        if (settings.cropBarsToAspect && aspect) {
            const CropRectResult a = FrameExtractCalculator::aspectCrop(working, *aspect, rounding, alignment);
            // The op carries the ratio, while `a` serves the prediction; both use the same ratio,
            // rounding and alignment.
            plan.ops.push_back({FrameExtractOp::AspectCrop{*aspect, rounding, alignment}});
            appendAll(plan.warnings, a.warnings);
            working = a.crop;
            plan.cropModeLabel += aspectSuffix(*aspect);
            // Offsets of `a` count from the corner of the locked crop, so adding those of `r`
            // brings them back to the frame. Trimming 140 rows at top and bottom of 1920x1080
            // leaves 1920x800; a centered 800x800 then starts at 560,0 there, and at 560,140 in
            // the frame.
            CropRectResult combined;
            combined.crop = a.crop;
            combined.originX = r.originX + a.originX;
            combined.originY = r.originY + a.originY;
            combined.removedLeft = r.removedLeft + a.removedLeft;
            combined.removedRight = r.removedRight + a.removedRight;
            combined.removedTop = r.removedTop + a.removedTop;
            combined.removedBottom = r.removedBottom + a.removedBottom;
            combined.classification =
                a.classification != CropClassification::none ? a.classification : r.classification;
            combined.aspectError = a.aspectError;
            combined.warnings = a.warnings;
            plan.primaryCrop = combined;
        }
        // Only crops can be in the list at this point, so an empty one means that the order made
        // no difference and no warning is due.
        if (settings.resizeBeforeCrop && settings.resizeMode != ResizeMode::none && !plan.ops.empty())
            plan.warnings.emplace_back("Resize before crop is ignored while the bar crop is locked \u2014 locked "
                                       "trims are source pixels, so the crop runs first");
        placeResize();
        plan.finalSizeKnown = true;
        break;
    }
    }

    // Pushed last in every strategy, so it works on the cropped and resized picture; it leaves
    // `working` alone.
    if (settings.rangeMapMode != RangeMapMode::off) plan.ops.push_back({FrameExtractOp::RangeMap{settings.rangeMapMode}});
    plan.finalSize = working;
    return plan;
}

} // namespace reelkit
