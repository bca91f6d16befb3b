/*
 * Turns stored model values into what the editing panels show, and typed or picked values into
 * what they store. The functions hold no state and touch no widget, so each result depends on its
 * arguments alone. Out-of-range input is either held to a limit or answered with an empty
 * optional, and several tests are written as a negated comparison so that NaN takes the early
 * return.
 */
#include "TarsilApp/views/EditorValues.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/TextFormat.h"
#include "platform/UnicodeText.h"

namespace tarsil::app {

std::string lensSqueezeLabel(double squeeze) {
    return reelkit::compactDecimal(squeeze, 3) + "x";
}

CameraRowLabels cameraRowLabels(std::optional<CameraManufacturer> manufacturer) {
    if (manufacturer == CameraManufacturer::red)
        return {"Sensor Variant", "Acquisition Format", "Recording Resolution"};
    if (manufacturer == CameraManufacturer::apple) return {"Camera / Lens", "Recording Mode", "Resolution"};
    return {"Camera Software", "Sensor Mode", "Recording Resolution"};
}

std::string customCanvasText(std::int64_t width, std::int64_t height) {
    return fmt::format("Custom Canvas ({} x {})", width, height);
}

double shownPhysicalSide(std::optional<double> millimetres, CompareScaleUnit unit) {
    return millimetres.value_or(0) * fromMM(unit);
}

double typedPhysicalSide(double typed, CompareScaleUnit unit) {
    const double millimetres = typed / fromMM(unit);
    return std::min(std::max(millimetres, 1.0), 1000.0);
}

std::optional<double> photositePitch(std::optional<double> millimetres, std::int64_t pixels) {
    if (!millimetres || pixels <= 0) return std::nullopt;
    // Millimetres over pixels, times 1000, gives micrometres: 24.0 mm over 6000 pixels is 4.00.
    return *millimetres / static_cast<double>(pixels) * 1000.0;
}

std::optional<std::string> nonSquarePitchWarning(std::optional<double> pitchX, std::optional<double> pitchY) {
    // The negated test turns away zero, negative and NaN widths before the division below.
    if (!pitchX || !pitchY || !(*pitchX > 0)) return std::nullopt;
    // The difference is measured against the width: 4.00 and 4.03 differ by 0.75 % and give no
    // warning, 4.00 and 4.10 differ by 2.5 % and do.
    if (!(std::abs(*pitchX - *pitchY) / *pitchX > 0.01)) return std::nullopt;
    return fmt::format("Non-square photosites (W {:.2f} / H {:.2f} \u00b5m) \u2014 usually a typo", *pitchX, *pitchY);
}

double aspectPickerValue(const FrameLine& line) {
    // A stored custom width wins even when a ratio is stored too.
    if (line.customAspectW) return aspectCustomValue;
    return line.aspectRatio.value_or(aspectNoneValue);
}

double customAspectWidth(const FrameLine& line) { return line.customAspectW.value_or(customAspectFallbackW); }

double customAspectHeight(const FrameLine& line) { return line.customAspectH.value_or(customAspectFallbackH); }

std::string customRatioText(const FrameLine& line) {
    // The same fallbacks as the fields beside it, so the text never
    // describes another ratio than the one shown.
    const double ratio = customAspectWidth(line) / std::max(customAspectHeight(line), 0.001);
    return "= " + reelkit::fixedDecimal(ratio, 3) + ":1";
}

double clampedScaling(double typed) { return std::min(std::max(typed, 1.0), 400.0); }

int guideOpacityPercent(std::optional<double> opacity) {
    if (!opacity) return 100;
    if (!(*opacity > 0)) return 0;
    return static_cast<int>(std::round(std::min(*opacity, 1.0) * 100.0));
}

int safeAreaPercent(double scalingPct) {
    const double rounded = std::round(scalingPct);
    // Casting a double outside the range of int is undefined, so such values and NaN become 0
    // first.
    if (!(rounded > -1e9 && rounded < 1e9)) return 0;
    return static_cast<int>(rounded);
}

std::string cutFormatName(std::string_view typed) {
    return std::string(reelkit::UnicodeText::firstGraphemes(typed, FrameLine::formatNameLimit));
}

std::optional<std::int64_t> starOffset(double typed) {
    const double whole = std::trunc(typed);
    // 2^63 is the first double past the range of a stored offset.
    constexpr double limit = 9223372036854775808.0;
    // The lower bound is included because -2^63 itself fits; -12.7 becomes -12 and is then raised
    // to 0.
    if (!std::isfinite(whole) || whole >= limit || whole < -limit) return std::nullopt;
    return std::max<std::int64_t>(static_cast<std::int64_t>(whole), 0);
}

double logoHeightFraction(double sliderPercent) {
    // NaN fails this comparison too and gets the smallest height.
    if (!(sliderPercent > 2)) return 0.02;
    return std::min(sliderPercent, 60.0) / 100.0;
}

std::string logoHeightText(double fraction) { return reelkit::fixedDecimal(fraction * 100.0, 0) + "%"; }

} // namespace tarsil::app
