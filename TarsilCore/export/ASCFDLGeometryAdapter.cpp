/*
 * Validates a frame-line state and converts its geometry from photosites to recording pixels for
 * an ASC FDL document. `makePlan` settles the camera, imager mode and resolution first, then the
 * physical size, the matching shapes and the enabled lines, and only then computes rectangles. A
 * failing check leaves through `refuse` with an exception, so a partial plan is never returned.
 * `rationalApproximation` supplies the whole-number aspect ratio of a line, and an empty result
 * from it becomes a refusal too.
 */
#include "export/ASCFDLGeometryAdapter.h"

#include <algorithm>
#include <cmath>

#include "cameras/CameraDatabase.h"
#include "export/ASCFDLError.h"
#include "model/FDLSettings.h"
#include "model/ProjectState.h"
#include "platform/UnicodeText.h"

namespace tarsil::ASCFDLGeometryAdapter {

namespace {

constexpr const char* creatorName = "Quorvane";
// Serves as the canvas ID and as the prefix of the decision IDs, so both change together.
constexpr const char* canvasName = "CANVAS01";
constexpr std::int64_t maxAspectDenominator = 10000;
// Half a thousandth of a pixel of slack for edges computed in doubles.
constexpr double edgeTolerance = 0.001;

// Never returns, which is why `makePlan` can dereference its optionals right after a check.
[[noreturn]] void refuse(std::string message) {
    throw ASCFDLError::invalidState(std::move(message));
}

std::string trimmed(const std::string& text) {
    return std::string(reelkit::UnicodeText::trimmed(text));
}

// The two limits must already include the tolerance; only the left and top edges get it here. A
// NaN coordinate fails the comparisons and so does not fit.
bool fits(const ASCFDLRect& rect, double rightLimit, double bottomLimit) {
    return rect.x >= -edgeTolerance && rect.y >= -edgeTolerance && rect.maxX() <= rightLimit &&
           rect.maxY() <= bottomLimit;
}

} // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> rationalApproximation(double value,
                                                                         std::int64_t maxDenominator) {
    using Fraction = std::pair<std::int64_t, std::int64_t>;
    if (!std::isfinite(value) || value <= 0) return Fraction{1, 1};
    // floor(value) must fit a signed 64-bit integer.
    if (value >= 0x1p63) return std::nullopt;
    // h1/k1 is the latest accepted convergent and h2/k2 the one before it; the seeds 1/0 and 0/1
    // make the first convergent equal a/1.
    std::int64_t h1 = 1, k1 = 0, h2 = 0, k2 = 1;
    std::int64_t a = static_cast<std::int64_t>(std::floor(value));
    Fraction result;
    while (true) {
        std::int64_t h = 0, k = 0;
        if (__builtin_mul_overflow(a, h1, &h) || __builtin_add_overflow(h, h2, &h) ||
            __builtin_mul_overflow(a, k1, &k) || __builtin_add_overflow(k, k2, &k))
            return std::nullopt;
        // The new convergent is too fine, so the previous one, still held in h1/k1, is the answer.
        if (k > maxDenominator) {
            result = {h1, k1};
            break;
        }
        const double remainder = value - static_cast<double>(a);
        // A remainder this small counts as zero, which ends the expansion and keeps the inversion
        // below from dividing by zero.
        if (remainder < 1e-12) {
            result = {h, k};
            break;
        }
        // The remainder is at least 1e-12, so its inverse fits easily.
        value = 1.0 / remainder;
        a = static_cast<std::int64_t>(std::floor(value));
        h2 = h1;
        k2 = k1;
        h1 = h;
        k1 = k;
    }
    // A tiny value such as 0.00001 stops at 0/1 under a limit of 10000; raising the zero gives
    // 1/1.
    return Fraction{std::max<std::int64_t>(result.first, 1), std::max<std::int64_t>(result.second, 1)};
}

ASCFDLExportPlan makePlan(const ProjectState& state) {
    static const std::string unknownSelection = "Unknown camera, imager mode, or recording resolution.";
    const auto camera = CameraDatabase::camera(state);
    if (!camera) refuse(unknownSelection);
    const auto mode = CameraDatabase::imagerMode(state);
    if (!mode) refuse(unknownSelection);
    std::optional<Resolution> resolution;
    for (auto& candidate : mode->supportedResolutions()) {
        if (candidate.id == state.resolutionID) {
            resolution = std::move(candidate);
            break;
        }
    }
    if (!resolution) refuse(unknownSelection);

    // The negated comparisons also refuse a NaN size.
    if (mode->physicalGeometryPublished == false || !(mode->sensorWidthMM > 0) ||
        !(mode->sensorHeightMM > 0))
        refuse("ASC FDL export requires published physical sensor geometry: Apple and Blackmagic "
               "do not publish it, and the Custom camera needs a user-specified Physical Size.");

    const double activeW = static_cast<double>(mode->activePhotositesW);
    const double activeH = static_cast<double>(mode->activePhotositesH);
    const double rasterW = static_cast<double>(resolution->width);
    const double rasterH = static_cast<double>(resolution->height);
    // The raster is treated as a scaled copy of the whole active area, so the two shapes may
    // differ by at most 0.5 %. An area of 4000 x 2000 (2.0) with a 2048 x 1080 raster (1.896) is
    // about 5 % off and is refused.
    const double sensorRatio = activeW / activeH;
    const double rasterRatio = rasterW / rasterH;
    // Written so that a NaN ratio (an empty area) refuses as well.
    if (!(std::abs(sensorRatio - rasterRatio) / sensorRatio <= 0.005))
        refuse("ASC FDL export needs a verified sensor-to-recording crop for " +
               resolution->displayName + ".");

    std::vector<FrameLineID> enabled;
    for (const auto id : {FrameLineID::a, FrameLineID::b, FrameLineID::c})
        if (state.frameLine(id).enabled) enabled.push_back(id);
    if (enabled.empty()) refuse("Enable at least one frame line before exporting ASC FDL.");
    // Otherwise `defaultIntentID` would name an intent that has no entry in `decisions`.
    if (std::find(enabled.begin(), enabled.end(), state.fdlSettings.defaultFrameLine) == enabled.end())
        refuse("The default ASC FDL intent must reference an enabled frame line.");

    // Separate factors per axis, because the accepted shapes may still differ slightly; both axes
    // then fill the raster exactly.
    const double sx = rasterW / activeW;
    const double sy = rasterH / activeH;
    const double halfW = activeW * 0.5;
    const double halfH = activeH * 0.5;
    const double rightLimit = rasterW + edgeTolerance;
    const double bottomLimit = rasterH + edgeTolerance;

    ASCFDLExportPlan plan;
    for (const auto id : enabled) {
        const std::string letter(toString(id));
        const FrameLine line = state.frameLine(id);
        const std::string noGeometry = "Frame line " + letter + " has no usable geometry.";
        if (!(line.frameW > 0) || !(line.frameH > 0)) refuse(noGeometry);
        // An aligned line borrows only the offsets of the other line and keeps its own size. The
        // other line need not be enabled, and its own alignment is not followed further.
        const FrameLine reference = line.alignCenterTo == id ? line : state.frameLine(line.alignCenterTo);
        // Offsets run from the centre of the active area to the centre of the frame. With 4000
        // photosites, a 3000 wide frame and offset 0, x is 2000 - 1500 = 500; on a 2000 pixel
        // raster that becomes 250, with a width of 1500.
        const double x = reference.offsetLeft + halfW - line.frameW * 0.5;
        const double y = reference.offsetTop + halfH - line.frameH * 0.5;
        const ASCFDLRect rect{x * sx, y * sy, line.frameW * sx, line.frameH * sy};
        if (!fits(rect, rightLimit, bottomLimit) || !(rect.width > 0) || !(rect.height > 0))
            refuse("Frame line " + letter + " must fit inside the recording canvas.");

        // Without a stated ratio the pixel shape is desqueezed: 1500 x 1250 is 1.2, times a
        // squeeze of 2 gives 2.4, stored as 12/5.
        const double aspect = line.aspectRatio ? *line.aspectRatio
                                               : rect.width / rect.height * state.lensSqueeze;
        // A ratio beyond any frame shape (a squeeze of 1e30 from a project
        // file) has no fraction in 64 bits.
        const auto fraction = rationalApproximation(aspect, maxAspectDenominator);
        if (!fraction) refuse(noGeometry);

        ASCFDLDecisionPlan decision;
        decision.protection = state.fdlSettings.protection(id);
        if (decision.protection > 0) {
            // Protection is a share of the outer rectangle, not of the frame: at 0.1 a 900 pixel
            // frame grows to 900 / 0.9 = 1000, which adds 50 pixels on both sides around the same
            // centre.
            const double factor = 1.0 / (1.0 - decision.protection);
            const double width = rect.width * factor;
            const double height = rect.height * factor;
            const ASCFDLRect protection{rect.x + rect.width * 0.5 - width * 0.5,
                                        rect.y + rect.height * 0.5 - height * 0.5, width, height};
            if (!fits(protection, rightLimit, bottomLimit))
                refuse("ASC FDL protection for line " + letter + " extends outside the recording canvas.");
            decision.protectionRect = protection;
        }
        decision.lineID = id;
        decision.intentID = letter;
        decision.decisionID = std::string(canvasName) + "-" + letter;
        decision.label = line.formatName.empty() ? "Frame Line " + letter : line.formatName;
        decision.aspectWidth = fraction->first;
        decision.aspectHeight = fraction->second;
        decision.rect = rect;
        plan.decisions.push_back(std::move(decision));
    }

    plan.uuid = state.fdlSettings.documentUUID;
    plan.creator = creatorName;
    plan.defaultIntentID = std::string(toString(state.fdlSettings.defaultFrameLine));
    plan.contextLabel = trimmed(state.fdlSettings.contextLabel);
    // Tested after trimming, so a label of blanks alone also falls back to the camera name.
    if (plan.contextLabel.empty()) plan.contextLabel = camera->displayName;
    plan.canvasID = canvasName;
    plan.canvasLabel = mode->displayName + " \u2014 " + resolution->displayName;
    plan.canvasWidth = resolution->width;
    plan.canvasHeight = resolution->height;
    plan.photositeWidth = mode->activePhotositesW;
    plan.photositeHeight = mode->activePhotositesH;
    plan.physicalWidth = mode->sensorWidthMM;
    plan.physicalHeight = mode->sensorHeightMM;
    // The rectangles stay in squeezed raster pixels; the squeeze is passed on beside them.
    plan.squeeze = state.lensSqueeze;
    plan.clipName = trimmed(state.fdlSettings.clipName);
    plan.mediaFile = trimmed(state.fdlSettings.mediaFile);
    return plan;
}

} // namespace tarsil::ASCFDLGeometryAdapter
