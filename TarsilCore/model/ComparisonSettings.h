#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "film/EnumText.h"

namespace tarsil {

// The comparison chart's and the sensor panel's small settings.

/// "Small", "Medium", "Large"; ruler and legend text scale 1.0, 1.5, 2.0.
enum class CompareRulerTextSize { small, medium, large };
/// "Small", "Medium", "Large"; sensor panel text 10, 11.5, 13 points.
enum class InfoTextSize { small, medium, large };
/// "Digital", "Film", "All".
enum class CompareSourceFilter { digital, film, all };
/// "mm", "cm", "in" (the chart prints the raw value as the unit's name).
enum class CompareScaleUnit { millimeters, centimeters, inches };

std::string_view toString(CompareRulerTextSize value) noexcept;
std::string_view toString(InfoTextSize value) noexcept;
std::string_view toString(CompareSourceFilter value) noexcept;
std::string_view toString(CompareScaleUnit value) noexcept;
template <> std::optional<CompareRulerTextSize> fromString<CompareRulerTextSize>(std::string_view);
template <> std::optional<InfoTextSize> fromString<InfoTextSize>(std::string_view);
template <> std::optional<CompareSourceFilter> fromString<CompareSourceFilter>(std::string_view);
template <> std::optional<CompareScaleUnit> fromString<CompareScaleUnit>(std::string_view);

double multiplier(CompareRulerTextSize size) noexcept;
double pointSize(InfoTextSize size) noexcept;

/// Factor from millimetres to the unit.
double fromMM(CompareScaleUnit unit) noexcept;
/// Spacing of the rulers' labelled ticks, mm.
double majorStepMM(CompareScaleUnit unit) noexcept;
/// Spacing of the rulers' ticks, mm.
double minorStepMM(CompareScaleUnit unit) noexcept;
/// A length in the unit, number only, "." as separator: millimetres whole
/// within 0.05 of a whole number, else one decimal; centimetres one
/// decimal; inches two.
std::string label(CompareScaleUnit unit, double mm);

} // namespace tarsil
