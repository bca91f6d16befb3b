#include <gtest/gtest.h>

#include <cmath>

#include "calculators/FlickerFreeCalculator.h"
#include "calculators/FlickerFreeCountries.h"
#include "calculators/FlickerFreeSettings.h"
#include "platform/JsonRecord.h"

namespace reelkit {
namespace {

namespace FlickerCalc = FlickerFreeCalculator;

TEST(FlickerFreeCalculatorTest, AnglesAreWholeFlickerPeriodsUpTo360) {
    const struct {
        double fps;
        double hz;
        int maxCount;
        std::vector<double> angles;
    } cases[] = {
        {24, 100, 64, {86.4, 172.8, 259.2, 345.6}},
        {24, 120, 64, {72, 144, 216, 288, 360}},
        {25, 100, 64, {90, 180, 270, 360}},
        {30, 120, 64, {90, 180, 270, 360}},
        {23.976, 120, 64, {71.928, 143.856, 215.784, 287.712, 359.64}},
        {24, 120, 2, {72, 144}},
        {120, 100, 64, {}},
        {0, 100, 64, {}},
        {24, -100, 64, {}},
        {24, 100, 0, {}},
        {NAN, 100, 64, {}},
    };
    for (const auto& c : cases) {
        const auto angles = FlickerCalc::flickerFreeAngles(c.fps, c.hz, c.maxCount);
        ASSERT_EQ(angles.size(), c.angles.size()) << c.fps << " fps at " << c.hz << " Hz";
        for (std::size_t i = 0; i < angles.size(); ++i) EXPECT_NEAR(angles[i], c.angles[i], 1e-9);
    }
}

TEST(FlickerFreeCalculatorTest, SuggestsAHigherMultipleOfTheFlicker) {
    EXPECT_EQ(FlickerCalc::suggestedHigherFrequencyMultiple(120, 100), 200.0);
    EXPECT_EQ(FlickerCalc::suggestedHigherFrequencyMultiple(240, 100), 300.0);
    EXPECT_EQ(FlickerCalc::suggestedHigherFrequencyMultiple(24, 100), 200.0);
    EXPECT_FALSE(FlickerCalc::suggestedHigherFrequencyMultiple(0, 100));
    EXPECT_FALSE(FlickerCalc::suggestedHigherFrequencyMultiple(24, -1));
}

TEST(FlickerFreeCalculatorTest, FormatsReadoutsExactly) {
    EXPECT_EQ(FlickerCalc::formatAngle(86.4), "86.4\u00B0");
    EXPECT_EQ(FlickerCalc::formatAngle(180), "180\u00B0");
    EXPECT_EQ(FlickerCalc::formatAngle(359.64), "359.6\u00B0");
    EXPECT_EQ(FlickerCalc::formatAngle(INFINITY), "n/a");
    EXPECT_EQ(FlickerCalc::formatShutterSpeed(1.0 / 48), "1/48");
    EXPECT_EQ(FlickerCalc::formatShutterSpeed(0.0115741), "1/86");
    EXPECT_EQ(FlickerCalc::formatShutterSpeed(0), "n/a");
    EXPECT_EQ(FlickerCalc::formatStops(0.004), "0.00 stops");
    EXPECT_EQ(FlickerCalc::formatStops(0.006), "+0.01 stops");
    EXPECT_EQ(FlickerCalc::formatStops(-1), "-1.00 stops");
    EXPECT_EQ(FlickerCalc::formatStops(NAN), "n/a");
    EXPECT_EQ(FlickerCalc::formatHz(100), "100 Hz");
    EXPECT_EQ(FlickerCalc::formatHz(119.88), "119.88 Hz");
    EXPECT_EQ(FlickerCalc::formatHz(-5), "n/a");
    EXPECT_EQ(FlickerCalc::formatFps(23.976), "23.976 fps");
    EXPECT_EQ(FlickerCalc::formatFps(0), "n/a");
    EXPECT_EQ(FlickerFreeFPSPresets::displayStrings(),
              (std::vector<std::string>{"1", "12", "23.976", "24", "25", "29.97", "30", "48", "50", "59.94", "60", "96",
                                        "100", "119.88", "120"}));
}

TEST(FlickerFreeCountriesTest, LooksUpCountriesExactly) {
    EXPECT_EQ(FlickerFreeCountries::all().size(), 58U);
    const auto japan = FlickerFreeCountries::standard("Japan");
    ASSERT_TRUE(japan);
    EXPECT_EQ(japan->voltage, "100 V");
    EXPECT_EQ(japan->frequency, "50 Hz / 60 Hz");
    EXPECT_FALSE(FlickerFreeCountries::standard("japan"));
    EXPECT_EQ(FlickerFreeCountries::standard("Brazil")->voltage, "127 V / 220 V");
    const auto all = FlickerFreeCountries::all();
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.country < b.country; }));
}

TEST(FlickerFreeSettingsTest, DecodesWithDefaultsAndFailsOnWrongTypes) {
    EXPECT_EQ(decodeRecord<FlickerFreeSettings>("{}"), FlickerFreeSettings::defaults());
    EXPECT_EQ(decodeRecord<FlickerFreeSettings>(R"({"fps": null, "country": "Japan"})")->country, "Japan");
    for (const auto* text : {R"({"flicker_source": "hz55"})", R"({"fps": 24})", R"({"country": 5})", "[1]"})
        EXPECT_FALSE(decodeRecord<FlickerFreeSettings>(text)) << text;
    FlickerFreeSettings settings{"25", FlickerSource::hz50, "Germany"};
    EXPECT_EQ(encodeRecord(settings), R"({"fps":"25","flicker_source":"hz50","country":"Germany"})");
    EXPECT_EQ(decodeRecord<FlickerFreeSettings>(encodeRecord(settings)), settings);
}

} // namespace
} // namespace reelkit
