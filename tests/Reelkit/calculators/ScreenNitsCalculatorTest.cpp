#include <gtest/gtest.h>

#include <cmath>

#include "calculators/ScreenNitsCalculator.h"

namespace reelkit {
namespace {

ScreenNitsValues values(const char* nits, ScreenNitsPatchType patch, double tStop, const char* fps = "24",
                        double meterK = 12.5, std::int64_t targetEI = 800) {
    ScreenNitsValues v;
    v.nits = nits;
    v.patchType = patch;
    v.tStop = tStop;
    v.fps = fps;
    v.shutterAngle = "180";
    v.meterK = meterK;
    v.targetEI = targetEI;
    return v;
}

TEST(ScreenNitsCalculatorTest, SolvesTheRequiredEIAndSuggestsND) {
    const auto white = ScreenNitsPatchType::white;
    const auto gray = ScreenNitsPatchType::gray;
    const struct {
        const char* name;
        ScreenNitsValues input;
        double requiredEI;
        std::int64_t nearestEI;
        double nearestOffset;
        double targetOffset;
        std::optional<std::int64_t> ndStops;
        double residual;
    } cases[] = {
        {"defaults", ScreenNitsValues::defaults(), 804.23, 800, -0.0076, -0.0076, std::nullopt, 0},
        {"100 nits white at T2.8", values("100", white, 2.8), 261.33, 250, -0.064, 1.614, 2, 0.386},
        {"100 nits gray at T2.8", values("100", gray, 2.8), 47.04, 200, 2.088, 4.088, 4, -0.088},
        {"50 nits white at T4", values("50", white, 4.0), 1066.67, 1000, -0.093, -0.415, std::nullopt, 0},
        {"a dim wall at T22", values("1", gray, 22, "24", 12.5, 12800), 290400, 12800, -4.504, -4.504, std::nullopt, 0},
        {"a tiny offset keeps the camera clear", values("100", white, 2.8, "24", 12.5, 300), 261.33, 250, -0.064,
         0.1991, 0, -0.1991},
    };
    for (const auto& c : cases) {
        const auto solution = ScreenNitsCalculator::solve(c.input);
        ASSERT_TRUE(solution) << c.name;
        EXPECT_NEAR(solution->requiredEI, c.requiredEI, 0.01) << c.name;
        EXPECT_EQ(solution->nearestEI, c.nearestEI) << c.name;
        EXPECT_NEAR(solution->nearestOffsetStops, c.nearestOffset, 0.001) << c.name;
        EXPECT_NEAR(solution->targetOffsetStops, c.targetOffset, 0.001) << c.name;
        ASSERT_EQ(solution->ndSuggestion.has_value(), c.ndStops.has_value()) << c.name;
        if (c.ndStops) {
            EXPECT_EQ(solution->ndSuggestion->stops, *c.ndStops) << c.name;
            EXPECT_NEAR(solution->ndSuggestion->opticalDensity, 0.3 * static_cast<double>(*c.ndStops), 1e-12);
            EXPECT_NEAR(solution->ndSuggestion->residualStops, c.residual, 0.001) << c.name;
        }
    }

    // A wall far too bright for the target: the largest filter, with what it leaves.
    const auto bright = ScreenNitsCalculator::solve(values("100", gray, 2.8, "24", 12.5, 12800));
    ASSERT_TRUE(bright);
    EXPECT_EQ(bright->ndSuggestion->stops, 7);
    EXPECT_LT(bright->ndSuggestion->residualStops, 0);
}

TEST(ScreenNitsCalculatorTest, UnusableInputsGiveNoSolution) {
    auto targetZero = ScreenNitsValues::defaults();
    targetZero.targetEI = 0;
    auto kZero = ScreenNitsValues::defaults();
    kZero.meterK = 0;
    auto tZero = ScreenNitsValues::defaults();
    tZero.tStop = 0;
    auto notNumber = ScreenNitsValues::defaults();
    notNumber.nits = "bright";
    auto emptySpeed = ScreenNitsValues::defaults();
    emptySpeed.shutterMode = ExposureShutterMode::speed;
    auto spaced = ScreenNitsValues::defaults();
    spaced.nits = " 265";
    for (const auto& v : {targetZero, kZero, tZero, notNumber, emptySpeed, spaced})
        EXPECT_FALSE(ScreenNitsCalculator::solve(v));
}

TEST(ScreenNitsCalculatorTest, FormatsReadoutsInAnyLocale) {
    EXPECT_EQ(ScreenNitsCalculator::shutterDisplay(1.0 / 48), "1/48 s (20.833 ms)");
    EXPECT_EQ(ScreenNitsCalculator::shutterDisplay(0), "");
    EXPECT_EQ(ScreenNitsCalculator::shutterDisplay(-1), "");
    const auto solution = ScreenNitsCalculator::solve(values("100", ScreenNitsPatchType::white, 2.8));
    ASSERT_TRUE(solution);
    EXPECT_EQ(ScreenNitsCalculator::solveSubline(*solution), "gray @ 18.0 nits \u00B7 shutter 1/48 s (20.833 ms)");
    const auto defaults = ScreenNitsCalculator::solve(ScreenNitsValues::defaults());
    EXPECT_EQ(ScreenNitsCalculator::solveSubline(*defaults), "gray @ 47.7 nits \u00B7 shutter 1/47.952 s (20.854 ms)");
    EXPECT_EQ(ScreenNitsCalculator::formatEI(12800), "12,800");
    EXPECT_EQ(ScreenNitsCalculator::formatEI(804.23), "804");
    EXPECT_EQ(ScreenNitsCalculator::formatEI(1234567.5), "1,234,568");
    EXPECT_EQ(ScreenNitsCalculator::formatEI(200), "200");
}

} // namespace
} // namespace reelkit
