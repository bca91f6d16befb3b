/*
 * Turns the chart and panel settings into text and numbers. Each enumeration has one table that
 * both toString and fromString read, so the two directions cannot drift apart. Lengths stay in
 * millimetres: fromMM gives the factor to a unit, the step functions give tick distances in
 * millimetres, and label converts only for printing.
 */
#include "model/ComparisonSettings.h"

#include <cmath>

#include "platform/TextFormat.h"

namespace tarsil {
namespace {

using detail::EnumText;

constexpr EnumText<CompareRulerTextSize> rulerTexts[] = {{CompareRulerTextSize::small, "Small"},
                                                         {CompareRulerTextSize::medium, "Medium"},
                                                         {CompareRulerTextSize::large, "Large"}};
constexpr EnumText<InfoTextSize> infoTexts[] = {
    {InfoTextSize::small, "Small"}, {InfoTextSize::medium, "Medium"}, {InfoTextSize::large, "Large"}};
constexpr EnumText<CompareSourceFilter> sourceTexts[] = {{CompareSourceFilter::digital, "Digital"},
                                                         {CompareSourceFilter::film, "Film"},
                                                         {CompareSourceFilter::all, "All"}};
constexpr EnumText<CompareScaleUnit> unitTexts[] = {{CompareScaleUnit::millimeters, "mm"},
                                                    {CompareScaleUnit::centimeters, "cm"},
                                                    {CompareScaleUnit::inches, "in"}};

// 1 / 25.4. fromMM and label share it, so a scale drawn with the factor agrees with the number
// printed beside it.
constexpr double inchesPerMM = 0.03937007874015748;

} // namespace

std::string_view toString(CompareRulerTextSize v) noexcept { return detail::textOf(rulerTexts, v); }
std::string_view toString(InfoTextSize v) noexcept { return detail::textOf(infoTexts, v); }
std::string_view toString(CompareSourceFilter v) noexcept { return detail::textOf(sourceTexts, v); }
std::string_view toString(CompareScaleUnit v) noexcept { return detail::textOf(unitTexts, v); }
template <> std::optional<CompareRulerTextSize> fromString<CompareRulerTextSize>(std::string_view t) {
    return detail::valueOf(rulerTexts, t);
}
template <> std::optional<InfoTextSize> fromString<InfoTextSize>(std::string_view t) {
    return detail::valueOf(infoTexts, t);
}
template <> std::optional<CompareSourceFilter> fromString<CompareSourceFilter>(std::string_view t) {
    return detail::valueOf(sourceTexts, t);
}
template <> std::optional<CompareScaleUnit> fromString<CompareScaleUnit>(std::string_view t) {
    return detail::valueOf(unitTexts, t);
}

double multiplier(CompareRulerTextSize size) noexcept {
    switch (size) {
    case CompareRulerTextSize::small: return 1.0;
    case CompareRulerTextSize::medium: return 1.5;
    case CompareRulerTextSize::large: return 2.0;
    }
    // Only a value outside the enumeration gets here; it is treated as small, as in pointSize.
    return 1.0;
}

double pointSize(InfoTextSize size) noexcept {
    switch (size) {
    case InfoTextSize::small: return 10.0;
    case InfoTextSize::medium: return 11.5;
    case InfoTextSize::large: return 13.0;
    }
    return 10.0;
}

double fromMM(CompareScaleUnit unit) noexcept {
    switch (unit) {
    case CompareScaleUnit::millimeters: return 1.0;
    case CompareScaleUnit::centimeters: return 0.1;
    case CompareScaleUnit::inches: return inchesPerMM;
    }
    return 1.0;
}

// Half an inch is 12.7 mm and a quarter inch 6.35 mm, so ticks fall on round values of the chosen
// unit. In both systems the major step is twice the minor one, so every second minor tick meets a
// major tick.
double majorStepMM(CompareScaleUnit unit) noexcept { return unit == CompareScaleUnit::inches ? 12.7 : 10.0; }
double minorStepMM(CompareScaleUnit unit) noexcept { return unit == CompareScaleUnit::inches ? 6.35 : 5.0; }

std::string label(CompareScaleUnit unit, double mm) {
    switch (unit) {
    case CompareScaleUnit::millimeters:
        // The limit is half of one tenth, so a value that one decimal would show as ".0" is
        // printed whole: 35.97 gives "36", while 35.9 gives "35.9".
        return reelkit::fixedDecimal(mm, std::abs(mm - std::round(mm)) < 0.05 ? 0 : 1);
    case CompareScaleUnit::centimeters: return reelkit::fixedDecimal(mm * 0.1, 1);
    // Two decimals are what the quarter-inch ticks need: 6.35 mm gives "0.25" and 12.7 mm gives
    // "0.50".
    case CompareScaleUnit::inches: return reelkit::fixedDecimal(mm * inchesPerMM, 2);
    }
    return {};
}

} // namespace tarsil
