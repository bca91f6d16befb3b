/*
 * Checks the plain functions behind the editor fields with small tables of numbers; no widget or
 * view model takes part. Some functions turn stored values into labels and percentages, others
 * turn typed input into a value fit for storing. Missing, negative, oversized and NaN input ends
 * in a fallback, a clamped value or an empty result, depending on the function.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "TarsilApp/views/EditorValues.h"

namespace tarsil::app {
namespace {

// Three decimals are the most shown, so 1.3333 reads 1.333x. The 10.0 case catches zero stripping
// that runs past the decimal point and would leave 1x.
TEST(TarsilAppEditorValues, SqueezeLabelsDropTrailingZerosButKeepTheWholePart) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1x"}, {1.3, "1.3x"}, {1.33, "1.33x"}, {1.5, "1.5x"},
        {2.0, "2x"}, {10.0, "10x"}, {1.3333, "1.333x"}, {1.8, "1.8x"},
    };
    for (const auto& [squeeze, text] : cases) EXPECT_EQ(lensSqueezeLabel(squeeze), text) << squeeze;
}

TEST(TarsilAppEditorValues, PhysicalSidesConvertFromTheShownUnitAndStayWithinOneToAThousandMillimetres) {
    EXPECT_DOUBLE_EQ(shownPhysicalSide(36.0, CompareScaleUnit::centimeters), 3.6);
    // 36 / 25.4 is about 1.417; the tolerance accepts it with or without rounding to 1.42.
    EXPECT_NEAR(shownPhysicalSide(36.0, CompareScaleUnit::inches), 1.42, 0.005);
    EXPECT_EQ(shownPhysicalSide(std::nullopt, CompareScaleUnit::millimeters), 0);
    // The inch value typed back is not rounded to the stored 36 mm.
    EXPECT_NEAR(typedPhysicalSide(1.42, CompareScaleUnit::inches), 36.068, 0.001);

    // The limits apply after conversion to millimetres: 150 cm is 1500 mm and is cut to 1000,
    // while 2.5 cm is 25 mm and passes.
    const std::tuple<double, CompareScaleUnit, double> cases[] = {
        {0, CompareScaleUnit::millimeters, 1},      {-4, CompareScaleUnit::millimeters, 1},
        {0.5, CompareScaleUnit::millimeters, 1},    {2000, CompareScaleUnit::millimeters, 1000},
        {150, CompareScaleUnit::centimeters, 1000}, {2.5, CompareScaleUnit::centimeters, 25},
    };
    for (const auto& [typed, unit, stored] : cases)
        EXPECT_DOUBLE_EQ(typedPhysicalSide(typed, unit), stored) << typed << " " << toString(unit);
}

// 5.0 against 5.1 differs by 2 percent and warns; 5.02 differs by 0.4 percent and does not. A zero
// or missing pitch gives no warning at all.
TEST(TarsilAppEditorValues, NonSquareWarningNeedsBothPitchesMoreThanOnePercentApart) {
    EXPECT_EQ(nonSquarePitchWarning(5.0, 5.1), "Non-square photosites (W 5.00 / H 5.10 \u00b5m) \u2014 usually a typo");
    EXPECT_FALSE(nonSquarePitchWarning(5.0, 5.02));
    EXPECT_FALSE(nonSquarePitchWarning(5.0, std::nullopt));
    EXPECT_FALSE(nonSquarePitchWarning(0.0, 3.0));
    EXPECT_FALSE(photositePitch(36.0, 0));
    EXPECT_FALSE(photositePitch(std::nullopt, 1920));
    // 36 mm over 4000 photosites is 0.009 mm, given as 9 micrometres.
    EXPECT_DOUBLE_EQ(*photositePitch(36.0, 4000), 9.0);
}

// An unset height falls back to 7, so 5 / 7 gives 0.714. A height of 0 is not divided by: the
// result of 5000 shows a divisor of 0.001.
TEST(TarsilAppEditorValues, CustomRatioTextUsesTheSameFallbacksAsTheFields) {
    FrameLine line(FrameLineID::a);
    line.customAspectW = 5;
    EXPECT_EQ(customAspectHeight(line), 7);
    EXPECT_EQ(customRatioText(line), "= 0.714:1");
    line.customAspectH = 0;
    EXPECT_EQ(customRatioText(line), "= 5000.000:1");
    line.customAspectW = 7;
    line.customAspectH = 5;
    EXPECT_EQ(customRatioText(line), "= 1.400:1");
}

// Halves round up, as in 0.255 to 26. A missing opacity means 100, whereas NaN means 0.
TEST(TarsilAppEditorValues, PickerSelectionsOfStoredValues) {
    EXPECT_EQ(guideOpacityPercent(std::nullopt), 100);
    EXPECT_EQ(guideOpacityPercent(0.3), 30);
    EXPECT_EQ(guideOpacityPercent(1.5), 100);
    EXPECT_EQ(guideOpacityPercent(-0.2), 0);
    EXPECT_EQ(guideOpacityPercent(std::nan("")), 0);
    EXPECT_EQ(guideOpacityPercent(0.255), 26);
    EXPECT_EQ(safeAreaPercent(92.5), 93);
    EXPECT_EQ(safeAreaPercent(std::nan("")), 0);
}

// Each accented letter is an e plus a combining accent, so 31 visible characters take 62 code
// points. Counting bytes or code points would cut too early.
TEST(TarsilAppEditorValues, FormatNamesAreCutAtThirtyOneVisibleCharacters) {
    EXPECT_EQ(cutFormatName(std::string(40, 'x')), std::string(31, 'x'));
    std::string accented;
    for (int i = 0; i < 40; ++i) accented += "e\u0301";
    std::string expected;
    for (int i = 0; i < 31; ++i) expected += "e\u0301";
    EXPECT_EQ(cutFormatName(accented), expected);
}

// Fractions are cut off, not rounded, and negatives become 0. Values too large to hold give no
// result, so a caller can tell them from a real 0.
TEST(TarsilAppEditorValues, StarOffsetsAreWholeAndNeverNegative) {
    EXPECT_EQ(starOffset(-5), 0);
    EXPECT_EQ(starOffset(12.9), 12);
    EXPECT_EQ(starOffset(-0.7), 0);
    EXPECT_FALSE(starOffset(1e30));
    EXPECT_FALSE(starOffset(std::numeric_limits<double>::infinity()));
}

// The input is in percent and is clamped to 2 through 60 before it becomes a fraction, so 75
// stores 0.6.
TEST(TarsilAppEditorValues, LogoSliderEndsStoreTwoAndSixtyPercent) {
    EXPECT_DOUBLE_EQ(logoHeightFraction(2), 0.02);
    EXPECT_DOUBLE_EQ(logoHeightFraction(0.5), 0.02);
    EXPECT_DOUBLE_EQ(logoHeightFraction(60), 0.6);
    EXPECT_DOUBLE_EQ(logoHeightFraction(75), 0.6);
    EXPECT_EQ(logoHeightText(0.02), "2%");
    EXPECT_EQ(logoHeightText(0.6), "60%");
}

} // namespace
} // namespace tarsil::app
