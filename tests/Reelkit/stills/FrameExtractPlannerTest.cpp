#include <gtest/gtest.h>

#include "stills/engine/FrameExtractPlanner.h"
#include "stills/engine/FrameExtractSettings.h"

namespace reelkit {
namespace {

using Op = FrameExtractOp;

// The kind of each operation, as a short word, so plans compare at a glance.
std::vector<std::string> opNames(const FrameExtractPlan& plan) {
    std::vector<std::string> names;
    for (const auto& op : plan.ops) {
        names.push_back(std::visit(
            [](const auto& kind) -> std::string {
                using T = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<T, Op::Crop>) return "crop";
                else if constexpr (std::is_same_v<T, Op::DetectBars>) return "detectBars";
                else if constexpr (std::is_same_v<T, Op::AspectCrop>) return "aspectCrop";
                else if constexpr (std::is_same_v<T, Op::Resize>) return "resize";
                else return "rangeMap";
            },
            op.kind));
    }
    return names;
}

using Names = std::vector<std::string>;

TEST(FrameExtractPlannerTest, DefaultSettingsCropUHDToScope) {
    const auto plan = FrameExtractPlanner::plan({3840, 2160}, FrameExtractSettings{});
    EXPECT_EQ(opNames(plan), Names{"crop"});
    EXPECT_EQ(plan.cropModeLabel, "Center crop \u00b7 2.39");
    ASSERT_TRUE(plan.primaryCrop);
    EXPECT_EQ(plan.primaryCrop->crop, (PixelSize{3840, 1606}));
    EXPECT_EQ(plan.primaryCrop->originX, 0);
    EXPECT_EQ(plan.primaryCrop->originY, 277);
    EXPECT_EQ(plan.finalSize, (PixelSize{3840, 1606}));
    EXPECT_FALSE(plan.resize);
    EXPECT_EQ(plan.resizeModeLabel, "No resize");
    EXPECT_EQ(plan.warnings, Names{"Aspect crop rounded to a whole-pixel size"});
    EXPECT_TRUE(plan.finalSizeKnown);
}

TEST(FrameExtractPlannerTest, TwoPassesCropInSequence) {
    FrameExtractSettings s;
    s.twoPassEnabled = true;
    const auto plan = FrameExtractPlanner::plan({1920, 1080}, s);
    ASSERT_EQ(opNames(plan), (Names{"crop", "crop"}));
    const auto& first = std::get<Op::Crop>(plan.ops[0].kind).rect;
    const auto& second = std::get<Op::Crop>(plan.ops[1].kind).rect;
    EXPECT_EQ(first.crop, (PixelSize{1577, 1080}));
    EXPECT_EQ(first.removedLeft, 171);
    EXPECT_EQ(first.removedRight, 172);
    EXPECT_EQ(second.crop, (PixelSize{1577, 886}));
    EXPECT_EQ(second.removedTop, 97);
    EXPECT_EQ(second.removedBottom, 97);
    EXPECT_EQ(plan.warnings, (Names{"Crop has an odd pixel dimension", "Horizontal crop is asymmetric (171 left / 172 right)",
                                    "Crop has an odd pixel dimension"}));
    EXPECT_EQ(plan.primaryCrop, first);
    EXPECT_EQ(plan.finalSize, (PixelSize{1577, 886}));
    EXPECT_EQ(plan.cropModeLabel, "Two-pass");
}

TEST(FrameExtractPlannerTest, TwoPassesBothOffKeepTheSourceAndStillResize) {
    FrameExtractSettings s;
    s.twoPassEnabled = true;
    s.pass1Enabled = s.pass2Enabled = false;
    s.resizeMode = ResizeMode::exactWidth;
    s.resizeWidth = "960";
    s.rangeMapMode = RangeMapMode::fullToLimited;
    const auto plan = FrameExtractPlanner::plan({1920, 1080}, s);
    EXPECT_EQ(opNames(plan), (Names{"resize", "rangeMap"}));
    EXPECT_FALSE(plan.primaryCrop);
    EXPECT_EQ(plan.finalSize, (PixelSize{960, 540}));
    EXPECT_EQ(plan.cropModeLabel, "Two-pass");
}

TEST(FrameExtractPlannerTest, AspectCropThatKeepsTheWholeFrameAddsNoOperation) {
    FrameExtractSettings s;
    s.aspectInput = "1.7778";
    s.allowOdd = true;
    auto plan = FrameExtractPlanner::plan({1920, 1080}, s);
    EXPECT_TRUE(plan.ops.empty());
    EXPECT_TRUE(plan.warnings.empty());
    ASSERT_TRUE(plan.primaryCrop);
    EXPECT_EQ(plan.primaryCrop->crop, (PixelSize{1920, 1080}));
    EXPECT_EQ(plan.primaryCrop->classification, CropClassification::none);

    s.allowOdd = false;
    plan = FrameExtractPlanner::plan({1920, 1080}, s);
    EXPECT_EQ(opNames(plan), Names{"crop"});
    EXPECT_EQ(plan.finalSize, (PixelSize{1920, 1078}));
}

TEST(FrameExtractPlannerTest, DetectedBarsThenAspectAndResize) {
    FrameExtractSettings s;
    s.removeBars = BarRemovalMode::letterbox;
    s.cropBarsToAspect = true;
    s.resizeMode = ResizeMode::exactWidth;
    s.resizeWidth = " 1920 ";
    const auto plan = FrameExtractPlanner::plan({3840, 2160}, s);
    EXPECT_EQ(opNames(plan), (Names{"detectBars", "aspectCrop", "resize"}));
    EXPECT_EQ(plan.cropModeLabel, "Remove letterbox \u2192 2.39 crop");
    EXPECT_FALSE(plan.primaryCrop);
    EXPECT_FALSE(plan.finalSizeKnown);
    EXPECT_EQ(plan.barMode, BarRemovalMode::letterbox);
}

TEST(FrameExtractPlannerTest, ResizeBeforeCropComesFirstExceptForLockedBars) {
    FrameExtractSettings s;
    s.resizeBeforeCrop = true;
    s.resizeMode = ResizeMode::fitWithin;
    s.resizeWidth = "1000";
    s.resizeHeight = "1000";
    EXPECT_EQ(opNames(FrameExtractPlanner::plan({1920, 1080}, s)), (Names{"resize", "crop"}));

    s.removeBars = BarRemovalMode::both;
    EXPECT_EQ(opNames(FrameExtractPlanner::plan({1920, 1080}, s)), (Names{"resize", "detectBars"}));

    s.barLockEnabled = true;
    s.barLockTop = "140";
    s.barLockBottom = "140";
    const auto locked = FrameExtractPlanner::plan({1920, 1080}, s);
    EXPECT_EQ(opNames(locked), (Names{"crop", "resize"}));
    EXPECT_EQ(locked.cropModeLabel, "Remove black bars (locked)");
    EXPECT_EQ(locked.warnings.back(), "Resize before crop is ignored while the bar crop is locked \u2014 locked trims "
                                      "are source pixels, so the crop runs first");

    // Trims that remove nothing and no aspect crop: nothing to move, no warning.
    s.barLockTop = s.barLockBottom = "0";
    const auto untouched = FrameExtractPlanner::plan({1920, 1080}, s);
    EXPECT_EQ(opNames(untouched), Names{"resize"});
    EXPECT_TRUE(untouched.warnings.empty());
}

TEST(FrameExtractPlannerTest, LockedTrimsThatLeaveNothingKeepTheSource) {
    FrameExtractSettings s;
    s.removeBars = BarRemovalMode::letterbox;
    s.barLockEnabled = true;
    s.barLockTop = "600";
    s.barLockBottom = "600";
    const auto plan = FrameExtractPlanner::plan({1920, 1080}, s);
    EXPECT_TRUE(plan.ops.empty());
    ASSERT_TRUE(plan.primaryCrop);
    EXPECT_EQ(plan.primaryCrop->crop, (PixelSize{1920, 1080}));
    EXPECT_EQ(plan.warnings, Names{"Locked bar trims exceed the source size \u2014 no crop applied"});
}

TEST(FrameExtractPlannerTest, LockedTrimsThenAspectCombineIntoSourcePixels) {
    FrameExtractSettings s;
    s.removeBars = BarRemovalMode::letterbox;
    s.barLockEnabled = true;
    s.barLockTop = "140";
    s.barLockBottom = "140";
    s.cropBarsToAspect = true;
    s.aspectInput = "2";
    const auto plan = FrameExtractPlanner::plan({1920, 1080}, s);
    EXPECT_EQ(opNames(plan), (Names{"crop", "aspectCrop"}));
    ASSERT_TRUE(plan.primaryCrop);
    // 1920 × 800 after the trims, then 1600 × 800 at 2:1.
    EXPECT_EQ(plan.primaryCrop->crop, (PixelSize{1600, 800}));
    EXPECT_EQ(plan.primaryCrop->originX, 160);
    EXPECT_EQ(plan.primaryCrop->originY, 140);
    EXPECT_EQ(plan.primaryCrop->removedBottom, 140);
    EXPECT_EQ(plan.primaryCrop->classification, CropClassification::horizontal);
    EXPECT_EQ(plan.cropModeLabel, "Remove letterbox (locked) \u2192 2 crop");
}

TEST(FrameExtractPlannerTest, RangeMapIsAlwaysLastAndAnInvalidSourcePlansNothing) {
    FrameExtractSettings s;
    s.rangeMapMode = RangeMapMode::limitedToFull;
    for (const bool twoPass : {false, true}) {
        s.twoPassEnabled = twoPass;
        const auto plan = FrameExtractPlanner::plan({1920, 1080}, s);
        EXPECT_EQ(opNames(plan).back(), "rangeMap");
    }
    s.twoPassEnabled = false;
    s.aspectInput = "";
    EXPECT_EQ(opNames(FrameExtractPlanner::plan({1920, 1080}, s)), Names{"rangeMap"});

    const auto invalid = FrameExtractPlanner::plan({0, 1080}, s);
    EXPECT_TRUE(invalid.ops.empty());
    EXPECT_EQ(invalid.finalSize, (PixelSize{0, 1080}));
    EXPECT_EQ(invalid.cropModeLabel, "None");
    EXPECT_FALSE(invalid.finalSizeKnown);
}

TEST(FrameExtractPlannerTest, PixelSizeReadsSignedIntegersAboveZero) {
    struct Case {
        const char* width;
        const char* height;
        std::optional<PixelSize> expected;
    };
    const Case cases[] = {
        {"1920", "1080", PixelSize{1920, 1080}}, {" +1920\t", "1080 ", PixelSize{1920, 1080}},
        {"0", "1080", std::nullopt},             {"-5", "10", std::nullopt},
        {"12px", "10", std::nullopt},            {"", "10", std::nullopt},
        {"+-3", "10", std::nullopt},             {"99999999999999999999", "10", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameExtractPlanner::pixelSize(c.width, c.height), c.expected) << c.width << " " << c.height;
}

} // namespace
} // namespace reelkit
