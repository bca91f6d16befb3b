#include <gtest/gtest.h>

#include "stills/engine/FrameExtractCalculator.h"
#include "stills/engine/FrameExtractPresets.h"

namespace reelkit {
namespace {

TEST(AspectRatioPreset, EveryInputParsesToItsValue) {
    const auto& all = AspectRatioPreset::all();
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(all.front().label, "1.33 \u00B7 4:3");
    EXPECT_EQ(all[2].input, "1.66");
    for (const auto& preset : all) EXPECT_EQ(FrameExtractCalculator::parseAspect(preset.input), preset.value) << preset.id;
}

TEST(FrameExtractWorkflow, PresetById) {
    struct Case { const char* id; const char* expected; };
    const Case cases[] = {
        {"center_crop_to_aspect", "center_crop_to_aspect"}, {"remove_bars", "remove_bars"},
        {"remove_bars_then_aspect", "remove_bars_then_aspect"}, {"two_pass_custom", "two_pass_custom"},
        {"resize_only", "resize_only"},
        {"resolve_still_cleanup", "center_crop_to_aspect"}, {"crop_then_resize", "center_crop_to_aspect"},
        {"remove_letterbox", "remove_bars"}, {"remove_pillarbox", "remove_bars"},
        {"resolve_two_pass_example", "two_pass_custom"},
        {"Remove_Bars", nullptr}, {"", nullptr}, {" remove_bars", nullptr}, {"freeform", nullptr},
    };
    for (const auto& c : cases) {
        const auto workflow = FrameExtractWorkflow::preset(c.id);
        ASSERT_EQ(workflow.has_value(), c.expected != nullptr) << c.id;
        if (workflow) {
            EXPECT_EQ(workflow->id, c.expected);
        }
    }
    const auto twoPass = FrameExtractWorkflow::preset("two_pass_custom");
    EXPECT_EQ(twoPass->kind, (FrameExtractWorkflow::Kind{FrameExtractWorkflow::TwoPass{{1577, 1080}, {1577, 886}}}));
    EXPECT_EQ(twoPass->label, "Two-pass pixel crop");
    EXPECT_EQ(FrameExtractWorkflow::preset("remove_letterbox")->kind,
              (FrameExtractWorkflow::Kind{FrameExtractWorkflow::RemoveBars{BarRemovalMode::both}}));
}

TEST(FrameExtractWorkflow, EqualityComparesKindPayloads) {
    auto a = *FrameExtractWorkflow::preset("remove_bars");
    auto b = a;
    EXPECT_EQ(a, b);
    b.kind = FrameExtractWorkflow::RemoveBars{BarRemovalMode::letterbox};
    EXPECT_NE(a, b);
    b.kind = FrameExtractWorkflow::RemoveBarsThenAspect{BarRemovalMode::both};
    EXPECT_NE(a, b);
    auto c = *FrameExtractWorkflow::preset("center_crop_to_aspect");
    auto d = c;
    d.kind = FrameExtractWorkflow::CenterCropToAspect{"2.39"};
    EXPECT_NE(c, d);
    d = c;
    d.detail += " ";
    EXPECT_NE(c, d);
}

} // namespace
} // namespace reelkit
