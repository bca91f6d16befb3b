#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/CameraRecords.h"
#include "model/ComparisonSettings.h"
#include "model/FrameLine.h"

namespace tarsil::app {

// What the editing panels show and what they store for a typed or picked
// value, kept apart from the widgets so that each rule can be checked alone.
// Texts with numbers use a point whatever the locale.

/// A squeeze factor as the squeeze picker shows it: three decimals, trailing
/// zeros and a trailing point removed, then "x" (1.0 -> "1x", 1.33 -> "1.33x").
std::string lensSqueezeLabel(double squeeze);

/// Row labels of the camera panel that follow the maker's own wording.
struct CameraRowLabels {
    std::string_view softwareVariant;
    std::string_view imagerMode;
    std::string_view recordingResolution;
};
/// RED and Apple word three rows their own way; every other maker, and no
/// camera at all, share the common wording.
CameraRowLabels cameraRowLabels(std::optional<CameraManufacturer> manufacturer);

/// "Custom Canvas (1920 x 1080)".
std::string customCanvasText(std::int64_t width, std::int64_t height);

// --- Physical size of the user's own camera ---------------------------------

/// Stored millimetres (0 when absent) in the display unit.
double shownPhysicalSide(std::optional<double> millimetres, CompareScaleUnit unit);
/// A side typed in the display unit, in millimetres held to 1...1000.
double typedPhysicalSide(double typed, CompareScaleUnit unit);
/// Micrometres per photosite along one side; nothing without a size or
/// with no pixels on that side.
std::optional<double> photositePitch(std::optional<double> millimetres, std::int64_t pixels);
/// The warning shown beside the pitch when the two pitches differ by more
/// than 1 % of the width's; nothing otherwise.
std::optional<std::string> nonSquarePitchWarning(std::optional<double> pitchX, std::optional<double> pitchY);

// --- One frame line ---------------------------------------------------------

/// The aspect picker's values: 0 is "None", -1 is "Custom…".
inline constexpr double aspectNoneValue = 0;
inline constexpr double aspectCustomValue = -1;
/// Proposed for a custom ratio that has no stored side.
inline constexpr double customAspectFallbackW = 5;
inline constexpr double customAspectFallbackH = 7;

/// The value the aspect picker selects: custom while a custom width is
/// stored, else the ratio, else "None".
double aspectPickerValue(const FrameLine& line);
/// The custom ratio fields, each falling back to 5 : 7.
double customAspectWidth(const FrameLine& line);
double customAspectHeight(const FrameLine& line);
/// "= 0.714:1" for the custom fields as shown; the height is at least 0.001.
std::string customRatioText(const FrameLine& line);

/// Scaling typed as a percentage, held to 1...400.
double clampedScaling(double typed);
/// The guide opacity as a whole percentage: 100 when unset, 0 at or below
/// 0 (NaN included), else at most 100.
int guideOpacityPercent(std::optional<double> opacity);
/// The safe-area picker's selection: the scaling rounded half away from zero.
int safeAreaPercent(double scalingPct);
/// At most 31 user-perceived characters of a typed format name.
std::string cutFormatName(std::string_view typed);

// --- Leader -----------------------------------------------------------------

/// A typed star offset truncated toward zero, never below 0; nothing for a
/// value no whole number of photosites can hold.
std::optional<std::int64_t> starOffset(double typed);
/// The logo slider's percentage (2...60) as the stored fraction.
double logoHeightFraction(double sliderPercent);
/// "10%": the fraction as a whole percentage.
std::string logoHeightText(double fraction);

} // namespace tarsil::app
