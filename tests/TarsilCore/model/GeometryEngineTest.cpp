/*
 * Checks the geometry that turns an aspect ratio, a scaling percentage and an image size into a
 * frame size, and then places frames inside the image. The ARRI, Sony and generic fits differ in
 * how they snap ratios, round and limit scaling, so each has its own table. Placement reads
 * offsets from the project state, so a line must be stored there before another can align to it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/GeometryEngine.h"
#include "model/ProjectState.h"

namespace tarsil {
namespace {

namespace G = GeometryEngine;

// The 1.78 ratio is taken as 16:9, giving 4448 x 9 / 16 = 2502, where plain division would give
// about 2499. Invalid input and scaling of zero or less give an empty size.
TEST(GeometryEngineTest, ArriFit) {
    struct Case { double ratio, scaling, w, h; FrameSize expected; };
    const Case cases[] = {
        {1.78, 100, 4448, 3096, {4448, 2502}},
        {2.39, 100, 3840, 2160, {3840, 1608}},
        {2.39, 0, 3840, 2160, {0, 0}},
        {2.39, -5, 3840, 2160, {0, 0}},
        {1.0, 100, 0, 2160, {0, 0}},
        {NAN, 100, 3840, 2160, {0, 0}},
        // Height-limited at 110 %: the height overshoots and steps back by 2 only.
        {1.0, 110, 3000, 2000, {2200, 2198}},
        {1.85, 100, 4096, 2160, {3996, 2160}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(G::arriFittedSize(c.ratio, c.scaling, c.w, c.h), c.expected) << c.ratio << " " << c.scaling;
    // 110 % of 3000 is 3300, which steps back by 2 to 3298. The result is not capped at the image
    // width.
    const auto wide = G::arriFittedSize(3.0, 110, 3000, 2000);
    EXPECT_EQ(wide.width, 3298);
    EXPECT_GT(wide.width, 3000 + 2);
    EXPECT_EQ(G::arriExactRatio(2.386), 1024.0 / 429.0);
    EXPECT_EQ(G::arriExactRatio(2.384), 2.384);
    EXPECT_EQ(G::arriExactRatio(1.85), 1.85);
    EXPECT_EQ(G::arriExactRatio(1.3349), 4.0 / 3.0);
}

TEST(GeometryEngineTest, SonyFit) {
    struct Case { double ratio, squeeze, scaling, w, h; FrameSize expected; };
    // Scaling is held between 1 and 100 %, so 250 behaves like 100 and 0.5 like 1. Sizes go to the
    // nearest even number, so 4097 becomes 4098, one more than the image. Squeeze divides the
    // ratio: with a squeeze of 2, a 1.0 frame 3000 high is 1500 wide.
    const Case cases[] = {
        {2.39, 1, 100, 6048, 4032, {6048, 2534}},
        {1.0, 2, 100, 4000, 3000, {1500, 3000}},
        {2.39, 1, 250, 6048, 4032, {6048, 2534}},
        {2.39, 1, 0.5, 6048, 4032, {60, 26}},
        {1.78, 1, 100, 4097, 3000, {4098, 2302}},
        {2.39, 0, 100, 6048, 4032, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(G::sonyFittedSize(c.ratio, c.squeeze, c.scaling, c.w, c.h), c.expected) << c.ratio << " " << c.scaling;
    EXPECT_EQ(G::sonyExactRatio(2.386), 2.387);
    EXPECT_EQ(G::sonyExactRatio(2.4), 2.4);
}

// The generic fit neither rounds nor caps: 150 % of 3000 gives 4500.
TEST(GeometryEngineTest, GenericFit) {
    const auto anamorphic = G::fittedSize(2.39, 2, 100, 4096, 3432);
    EXPECT_EQ(anamorphic.width, 4096);
    EXPECT_NEAR(anamorphic.height, 3427.6, 0.05);
    EXPECT_EQ(G::fittedSize(1.0, 1, 150, 4000, 3000), (FrameSize{4500, 4500}));
    EXPECT_EQ(G::fittedSize(2.0, 1, 50, 4000, 3000), (FrameSize{2000, 1000}));
    for (const auto& bad : {G::fittedSize(0, 1, 100, 1, 1), G::fittedSize(1, -1, 100, 1, 1),
                            G::fittedSize(1, 1, 100, NAN, 1), G::fittedSize(1, 1, 100, 1, 0)})
        EXPECT_EQ(bad, (FrameSize{0, 0}));
    EXPECT_EQ(G::fittedSize(1, 1, 0, 10, 10), (FrameSize{0, 0}));
}

TEST(GeometryEngineTest, RectanglesUseTheAlignedLinesOffsets) {
    auto state = ProjectState("c", std::nullopt, "m", "r", Codec::appleProRes, 1);
    auto a = state.frameLine(FrameLineID::a);
    a.offsetLeft = 100;
    a.offsetTop = -50;
    a.frameW = 2000;
    a.frameH = 1000;
    state.setFrameLine(a);
    auto b = state.frameLine(FrameLineID::b);
    b.frameW = 1000;
    b.frameH = 500;
    b.offsetLeft = 999;
    b.alignCenterTo = FrameLineID::a;
    // B takes its centre from A's offsets and its own 999 is ignored. The centre is 2000 + 100 and
    // 1500 - 50, and subtracting half of B's size gives 1600 and 1200.
    EXPECT_EQ(G::rect(b, state, 4000, 3000), (FrameRect{1600, 1200, 1000, 500}));
    EXPECT_EQ(G::center(b, state, 4000, 3000), (FramePoint{2100, 1450}));
    EXPECT_EQ(G::rect(a, state, 4000, 3000), (FrameRect{1100, 950, 2000, 1000}));
    b.frameW = 0;
    EXPECT_EQ(G::rect(b, state, 4000, 3000), std::nullopt);

    // Line A is no longer in the state, so the centre falls back to the middle of the image.
    state.frameLines = {b};
    auto c = FrameLine(FrameLineID::c);
    c.frameW = c.frameH = 10;
    c.alignCenterTo = FrameLineID::a;
    EXPECT_EQ(G::center(c, state, 100, 100), (FramePoint{50, 50}));
}

// A squeeze below 1, or a false flag, leaves the size unchanged.
TEST(GeometryEngineTest, DisplaySizeAndProjectedRatio) {
    EXPECT_EQ(G::desqueezedDisplaySize(4000, 3000, 0.5, true), (FrameSize{4000, 3000}));
    EXPECT_EQ(G::desqueezedDisplaySize(4000, 3000, 2, true), (FrameSize{8000, 3000}));
    EXPECT_EQ(G::desqueezedDisplaySize(4000, 3000, 2, false), (FrameSize{4000, 3000}));
    EXPECT_NEAR(*G::projectedRatio(4096, 1716, 1), 2.386946, 1e-6);
    EXPECT_NEAR(*G::projectedRatio(4096, 1716, 2), 4.773892, 1e-6);
    EXPECT_EQ(G::projectedRatio(0, 1716, 1), std::nullopt);
}

} // namespace
} // namespace tarsil
