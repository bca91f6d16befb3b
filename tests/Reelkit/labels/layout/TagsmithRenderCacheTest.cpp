#include <functional>

#include <gtest/gtest.h>

#include "labels/layout/LabelLayoutEngine.h"
#include "labels/layout/TagsmithRenderCache.h"

namespace reelkit {
namespace {

TagsmithRenderPlan basePlan() {
    TagsmithRenderPlan plan;
    plan.size = QSizeF(300, 128);
    plan.scale = 1;
    plan.fills = {{QRectF(0, 0, 300, 38), TagsmithInk::black}};
    TagsmithTextLine line;
    line.text = "A001";
    line.style = TagsmithTextStyle::code;
    line.rect = QRectF(10, 38, 280, 31);
    plan.texts = {line};
    plan.descriptor.fileStem = "drive-1-master-a001";
    return plan;
}

TEST(TagsmithRenderCacheTest, KeysFollowEverythingThatIsDrawnAndNothingElse) {
    const auto& profile = MediaProfiles::tze24mm();
    const auto base = TagsmithRenderCache::keyOf(basePlan(), profile);
    struct Case {
        std::string what;
        std::function<void(TagsmithRenderPlan&)> change;
        bool sameKey;
    };
    const std::vector<Case> cases = {
        {"title", [](auto& p) { p.descriptor.title = "other"; }, true},
        {"stem", [](auto& p) { p.descriptor.fileStem = "copy2"; }, true},
        {"fit", [](auto& p) { p.fit.messages = {"x"}; }, true},
        {"text", [](auto& p) { p.texts[0].text = "A002"; }, false},
        {"text split", [](auto& p) { p.texts[0].text = "A0"; p.texts.push_back(p.texts[0]); p.texts[1].text = "01"; }, false},
        {"style", [](auto& p) { p.texts[0].style = TagsmithTextStyle::header; }, false},
        {"rect", [](auto& p) { p.texts[0].rect.moveLeft(10.000001); }, false},
        {"ink", [](auto& p) { p.texts[0].ink = TagsmithInk::red; }, false},
        {"font", [](auto& p) { p.texts[0].fonts.code = "DejaVu Sans Mono"; }, false},
        {"uppercase", [](auto& p) { p.texts[0].fonts.uppercase = true; }, false},
        {"compression", [](auto& p) { p.texts[0].xScale = 0.9; }, false},
        {"size", [](auto& p) { p.size.setWidth(301); }, false},
        {"scale", [](auto& p) { p.scale = 1.5; }, false},
        {"fill ink", [](auto& p) { p.fills[0].ink = TagsmithInk::red; }, false},
        {"image", [](auto& p) { p.images.push_back({QRectF(0, 0, 5, 5), QImage(5, 5, QImage::Format_RGBA8888)}); }, false},
    };
    for (const auto& c : cases) {
        auto plan = basePlan();
        c.change(plan);
        EXPECT_EQ(TagsmithRenderCache::keyOf(plan, profile) == base, c.sameKey) << c.what;
    }
    EXPECT_NE(TagsmithRenderCache::keyOf(basePlan(), MediaProfiles::tze36mm()), base);
}

TEST(TagsmithRenderCacheTest, KeepsTheMostRecentlyUsedEntries) {
    TagsmithRenderCache cache(2);
    cache.store("a", {});
    cache.store("b", {});
    ASSERT_TRUE(cache.find("a"));
    cache.store("c", {});
    EXPECT_TRUE(cache.find("a"));
    EXPECT_FALSE(cache.find("b"));
    EXPECT_TRUE(cache.find("c"));
    EXPECT_EQ(cache.size(), 2u);
}

TEST(TagsmithRenderCacheTest, KeptRendersEqualFreshOnesByteForByte) {
    TagsmithSet set;
    set.project.name = "Nightfall";
    for (int i = 0; i < 3; ++i) {
        Drive drive;
        drive.id = Uuid::random();
        drive.name = fmt::format("A00{}", i + 1);
        drive.copy = i == 2 ? Copy::clone : Copy::master;
        set.drives.push_back(drive);
    }
    set.redElements = {TagsmithElement::boxRows};
    set.printWarningLabel = true;
    const LabelLayoutEngine engine(MediaProfiles::tze24mm());

    TagsmithRenderCache::shared().clear();
    const auto before = engine.renderDeliverableSet(set);
    set.drives[1].name = "A00X";
    const auto warm = engine.renderDeliverableSet(set);
    TagsmithRenderCache::shared().clear();
    const auto fresh = engine.renderDeliverableSet(set);
    EXPECT_EQ(warm, fresh);
    // Only the edited drive and the master box changed.
    EXPECT_EQ(warm[0], before[0]);
    EXPECT_NE(warm[1].pngData, before[1].pngData);
    EXPECT_EQ(warm[2], before[2]);
}

} // namespace
} // namespace reelkit
