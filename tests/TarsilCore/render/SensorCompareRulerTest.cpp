/*
 * Checks where the millimetre, centimetre and inch rulers put their ticks and which ticks carry a
 * number. Ruler::steps picks the spacing from the extent and unit, Ruler::marks turns spacing into
 * positions, and Ruler::plan yields the finished ticks for both directions of an entry. Most tests
 * go through plan and flatten its result with rulerSeen, while steps and marks are also tested
 * directly for their limits. Positions are in millimetres whatever the unit; only the spacing and
 * the labels change.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SensorCompareFixtures.h"
#include "render/SensorCompareDrawing.h"

namespace tarsil {
namespace {

namespace Ruler = SensorCompareRenderer::detail::Ruler;

// The chart at 3200 pixels with small ruler text: 69.333 px/mm, base font
// 29.091 px.
constexpr double rulerPxPerMM = 2496.0 / 36;
constexpr double rulerFontPx = 3200.0 / 110;

struct RulerExpectation {
    std::vector<double> ticks;
    std::vector<std::string> labels;
};

// Besides collecting positions and labels, this checks in every test that uses it that a numbered
// tick is a major one. The reverse is not required, since a major tick may lose its number for
// lack of room.
RulerExpectation rulerSeen(const std::vector<Ruler::Tick>& ticks) {
    RulerExpectation seen;
    for (const Ruler::Tick& tick : ticks) {
        seen.ticks.push_back(tick.mm);
        if (tick.label) {
            seen.labels.push_back(*tick.label);
            EXPECT_TRUE(tick.major) << tick.mm;
        }
    }
    return seen;
}

void expectTicks(const std::vector<double>& seen, const std::vector<double>& expected, const char* name) {
    // A failed assertion leaves only this helper, not the calling test, but it does keep the loop
    // from indexing past the shorter list.
    ASSERT_EQ(seen.size(), expected.size()) << name;
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-9) << name << " #" << i;
}

TEST(SensorCompareRulerTest, MarksAndLabelsOfA36By24Entry) {
    struct Case {
        const char* name;
        CompareScaleUnit unit;
        std::vector<double> horizontalTicks;
        std::vector<std::string> horizontalLabels;
        std::vector<double> verticalTicks;
        std::vector<std::string> verticalLabels;
    };
    // The end of the entry gets its own numbered tick when it falls between steps. In inches that
    // is 36 / 25.4 = 1.42 across and 24 / 25.4 = 0.94 down, while the ticks stay at multiples of
    // 6.35 mm.
    const Case cases[] = {
        {"mm", CompareScaleUnit::millimeters,
         {0, 5, 10, 15, 20, 25, 30, 35, 36}, {"0", "10", "20", "30", "36"},
         {0, 5, 10, 15, 20, 24}, {"0", "10", "20", "24"}},
        {"cm", CompareScaleUnit::centimeters,
         {0, 5, 10, 15, 20, 25, 30, 35, 36}, {"0.0", "1.0", "2.0", "3.0", "3.6"},
         {0, 5, 10, 15, 20, 24}, {"0.0", "1.0", "2.0", "2.4"}},
        {"in", CompareScaleUnit::inches,
         {0, 6.35, 12.7, 19.05, 25.4, 31.75, 36}, {"0.00", "0.50", "1.00", "1.42"},
         {0, 6.35, 12.7, 19.05, 24}, {"0.00", "0.50", "0.94"}},
    };
    const auto entry = test::compareCameraEntry("Base", 36, 24, true);
    for (const Case& c : cases) {
        const Ruler::Plan plan = Ruler::plan(entry, rulerPxPerMM, c.unit, rulerFontPx, 1.0);
        const RulerExpectation horizontal = rulerSeen(plan.horizontal);
        const RulerExpectation vertical = rulerSeen(plan.vertical);
        expectTicks(horizontal.ticks, c.horizontalTicks, c.name);
        EXPECT_EQ(horizontal.labels, c.horizontalLabels) << c.name;
        expectTicks(vertical.ticks, c.verticalTicks, c.name);
        EXPECT_EQ(vertical.labels, c.verticalLabels) << c.name;
    }
}

TEST(SensorCompareRulerTest, ALabelCrowdingTheEndIsDropped) {
    // 1 mm from 30 to the end is less than the 1.07 mm the numbers need.
    const auto plan = Ruler::plan(test::compareCameraEntry("w", 31, 20), rulerPxPerMM,
                                  CompareScaleUnit::millimeters, rulerFontPx, 1.0);
    // 30 is missing because the end label, 31, takes precedence over the regular number beside it.
    EXPECT_EQ(rulerSeen(plan.horizontal).labels, (std::vector<std::string>{"0", "10", "20", "31"}));
    // The dropped number keeps its long tick.
    const auto at30 = std::find_if(plan.horizontal.begin(), plan.horizontal.end(),
                                   [](const Ruler::Tick& t) { return t.mm == 30; });
    ASSERT_NE(at30, plan.horizontal.end());
    EXPECT_TRUE(at30->major);
}

TEST(SensorCompareRulerTest, StepsGrowWithTheExtent) {
    struct Case {
        double extent;
        CompareScaleUnit unit;
        double labelStep;
        double tickStep;
    };
    // The label step moves up before the numbers get too many: 120 mm still takes 12 steps of 10,
    // but 140 mm would need 14 and goes to 20. In inches 300 mm fits 11.8 steps of 25.4, and 400
    // mm moves on to 63.5. In each row the tick step is half the label step.
    const Case cases[] = {
        {36, CompareScaleUnit::millimeters, 10, 5},     {120, CompareScaleUnit::millimeters, 10, 5},
        {140, CompareScaleUnit::millimeters, 20, 10},   {300, CompareScaleUnit::millimeters, 50, 25},
        {1100, CompareScaleUnit::millimeters, 100, 50}, {2500, CompareScaleUnit::millimeters, 500, 250},
        {300, CompareScaleUnit::inches, 25.4, 12.7},    {400, CompareScaleUnit::inches, 63.5, 31.75},
        {300, CompareScaleUnit::centimeters, 50, 25},
    };
    for (const Case& c : cases) {
        const auto steps = Ruler::steps(c.extent, c.unit);
        EXPECT_NEAR(steps.labelStep, c.labelStep, 1e-9) << c.extent;
        EXPECT_NEAR(steps.tickStep, c.tickStep, 1e-9) << c.extent;
    }
    // The extent is an exact multiple of the 20 mm step, so 140 is both the last regular label and
    // the end.
    const auto plan = Ruler::plan(test::compareCameraEntry("w", 140, 50), 10, CompareScaleUnit::millimeters,
                                  rulerFontPx, 1.0);
    EXPECT_EQ(rulerSeen(plan.horizontal).labels,
              (std::vector<std::string>{"0", "20", "40", "60", "80", "100", "120", "140"}));
}

TEST(SensorCompareRulerTest, AnExactMultipleGetsNoExtraEndTick) {
    const Ruler::Steps steps{10, 5};
    expectTicks(Ruler::marks(40, steps), {0, 5, 10, 15, 20, 25, 30, 35, 40}, "40 mm");
    // An overshoot of 0.0005 mm is absorbed and the last tick stays at 40, whereas 0.01 mm earns
    // an end tick of its own.
    expectTicks(Ruler::marks(40.0005, steps), {0, 5, 10, 15, 20, 25, 30, 35, 40}, "within tolerance");
    expectTicks(Ruler::marks(40.01, steps), {0, 5, 10, 15, 20, 25, 30, 35, 40, 40.01}, "just past");
    // An extent of zero or NaN gives no marks at all, not even the one at 0.
    EXPECT_TRUE(Ruler::marks(0, steps).empty());
    EXPECT_TRUE(Ruler::marks(NAN, steps).empty());
}

TEST(SensorCompareRulerTest, InchRulerOfA65mmGateLabelsEveryHalfInch) {
    // 6 x 6.35 comes out just below 38.1, a remainder of almost 12.7 that
    // must still count as a multiple of half an inch.
    const auto plan = Ruler::plan(test::compareCameraEntry("65mm 5-perf", 52.48, 23.01), rulerPxPerMM,
                                  CompareScaleUnit::inches, rulerFontPx, 1.0);
    EXPECT_EQ(rulerSeen(plan.horizontal).labels,
              (std::vector<std::string>{"0.00", "0.50", "1.00", "1.50", "2.00", "2.07"}));
    for (const Ruler::Tick& tick : plan.horizontal) {
        // Rounding to the nearest quarter inch is not enough on its own: the end, 52.48 / 6.35 =
        // 8.26, rounds to an even 8 though it lies 1.68 mm past that mark. The distance check
        // excludes it, and the end is then accepted as major by its own term.
        const bool onHalfInch = static_cast<int>(std::lround(tick.mm / 6.35)) % 2 == 0 &&
                                std::abs(tick.mm - 6.35 * std::lround(tick.mm / 6.35)) < 1e-6;
        EXPECT_EQ(tick.major, onHalfInch || tick.mm == 52.48) << tick.mm;
    }
}

TEST(SensorCompareRulerTest, NoRulerWithoutASize) {
    // One missing dimension removes both rulers, even though the height of 24 could be measured by
    // itself.
    const auto plan = Ruler::plan(test::compareCameraEntry("none", 0, 24), rulerPxPerMM,
                                  CompareScaleUnit::millimeters, rulerFontPx, 1.0);
    EXPECT_TRUE(plan.horizontal.empty());
    EXPECT_TRUE(plan.vertical.empty());
}

} // namespace
} // namespace tarsil
