#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ViewModelHarness.h"
#include "model/GeometryEngine.h"

namespace tarsil::app {
namespace {

using test::ViewModelHarness;

constexpr double leaderW = 4096;
constexpr double leaderH = 2160;

/// The user's camera on a 4096 x 2160 canvas, so the active area is known.
ProjectState leaderSetup() {
    ProjectState state = test::setupFor(std::string(CameraDatabase::customCameraID));
    state.customCanvasW = 4096;
    state.customCanvasH = 2160;
    state.frameLeader.title.text = "Leader Title";
    return state;
}

void leaderPlace(ProjectViewModel& model, LeaderElementID element, double x, double y) {
    ProjectState state = model.state();
    state.frameLeader.setLayout({{x, y}, LeaderTextAlignment::center}, element);
    model.setState(state);
}

TEST(TarsilAppLeaderTest, NudgesMoveBySitesAndStayInside) {
    struct Case {
        double startX, startY, dx, dy;
        double expectedX, expectedY;
    };
    const Case cases[] = {
        {0.9995, 0.5, 10, 0, 1.0, 0.5},
        {0.0, 0.5, -1, 0, 0.0, 0.5},
        {0.5, 0.5, 1, 0, 0.5 + 1 / leaderW, 0.5},
        {0.5, 0.5, 0, 1, 0.5, 0.5 + 1 / leaderH},
        {0.5, 0.5, std::numeric_limits<double>::quiet_NaN(), 0, 0.5, 0.5},
    };
    for (const auto& c : cases) {
        ViewModelHarness h;
        auto model = h.make(leaderSetup());
        leaderPlace(*model, LeaderElementID::title, c.startX, c.startY);
        model->setSelectedLeaderElement(LeaderElementID::title);
        model->nudgeSelected(c.dx, c.dy);
        const auto position = model->state().frameLeader.layout(LeaderElementID::title).position;
        EXPECT_DOUBLE_EQ(position.x, c.expectedX) << c.startX << " " << c.dx;
        EXPECT_DOUBLE_EQ(position.y, c.expectedY) << c.startY << " " << c.dy;
    }

    ViewModelHarness h;
    auto model = h.make(leaderSetup());
    const ProjectState before = model->state();
    model->nudgeSelected(10, 10);
    EXPECT_EQ(model->state(), before);
    EXPECT_EQ(h.scheduler->timedJobsWaiting(), 0);

    // A canvas without width gives no position at all, rather than one that
    // could never be saved.
    ProjectState empty = model->state();
    empty.customCanvasW = 0;
    model->setState(empty);
    model->setSelectedLeaderElement(LeaderElementID::title);
    model->nudgeSelected(1, 0);
    EXPECT_EQ(model->state(), empty);
    EXPECT_NO_THROW(model->state().encodePretty());
}

TEST(TarsilAppLeaderTest, CentringMovesTheRectangleToTheMiddleAndSelectsIt) {
    ViewModelHarness h;
    auto model = h.make(leaderSetup());
    leaderPlace(*model, LeaderElementID::title, 0.2, 0.3);
    const auto context = model->leaderLayoutContext();
    ASSERT_TRUE(context);
    const auto rect = LeaderLayout::rect(LeaderElementID::title, model->state().frameLeader, *context);
    ASSERT_TRUE(rect);
    model->centerLeaderElement(LeaderElementID::title, true, false);
    const auto position = model->state().frameLeader.layout(LeaderElementID::title).position;
    EXPECT_DOUBLE_EQ(position.x, 0.2 + ((leaderW - rect->width()) * 0.5 - rect->x()) / leaderW);
    EXPECT_DOUBLE_EQ(position.y, 0.3);
    EXPECT_EQ(model->selectedLeaderElement(), LeaderElementID::title);
    const auto moved = LeaderLayout::rect(LeaderElementID::title, model->state().frameLeader, *context);
    EXPECT_NEAR(moved->center().x(), leaderW / 2, 1e-6);

    // An element that is not drawn cannot be centred.
    ProjectState blank = model->state();
    blank.frameLeader.text2.text.clear();
    model->setState(blank);
    const ProjectState before = model->state();
    model->centerLeaderElement(LeaderElementID::text2, true, true);
    EXPECT_EQ(model->state(), before);
}

TEST(TarsilAppLeaderTest, SnapCandidatesAddTheShownEnabledLines) {
    const std::vector<double> base{0.5, 1.0 / 3.0, 2.0 / 3.0};
    struct Case {
        bool shown;
        bool enabled;
        std::size_t extra;
    };
    for (const auto& c : {Case{false, true, 0}, Case{true, true, 2}, Case{true, false, 0}}) {
        ViewModelHarness h;
        ProjectState state = leaderSetup();
        state.frameLeader.showLines = c.shown ? std::set<FrameLineID>{FrameLineID::a} : std::set<FrameLineID>{};
        auto model = h.make(state);
        model->recomputeAllFrameSizes();
        FrameLine line = model->frameLine(FrameLineID::a);
        line.enabled = c.enabled;
        model->setFrameLine(line);
        const auto snaps = model->snapCandidates();
        ASSERT_EQ(snaps.x.size(), base.size() + c.extra);
        EXPECT_EQ(std::vector<double>(snaps.x.begin(), snaps.x.begin() + 3), base);
        EXPECT_EQ(std::vector<double>(snaps.y.begin(), snaps.y.begin() + 3), base);
        if (c.extra) {
            const auto rect = *GeometryEngine::rect(line, model->state(), leaderW, leaderH);
            EXPECT_DOUBLE_EQ(snaps.x[3], rect.x / leaderW);
            EXPECT_DOUBLE_EQ(snaps.x[4], (rect.x + rect.width) / leaderW);
            EXPECT_DOUBLE_EQ(snaps.y[3], rect.y / leaderH);
            EXPECT_DOUBLE_EQ(snaps.y[4], (rect.y + rect.height) / leaderH);
        }
    }
}

TEST(TarsilAppLeaderTest, DraggingAStarSwitchesToACustomFitInPlace) {
    ViewModelHarness h;
    auto model = h.make(leaderSetup());
    const auto overlay = model->starOverlay();
    ASSERT_TRUE(overlay);
    ASSERT_EQ(overlay->centers.size(), 4u);
    const QPointF topRight = overlay->centers[1];

    EXPECT_FALSE(model->beginStarDrag(4));
    EXPECT_FALSE(model->beginStarDrag(-1));
    const auto center = model->beginStarDrag(1);
    ASSERT_TRUE(center);
    EXPECT_EQ(*center, topRight);
    const auto& leader = model->state().frameLeader;
    EXPECT_EQ(leader.siemensStarsFit, SiemensStarsFitTarget::custom);
    EXPECT_EQ(leader.siemensStarsOffsetX, static_cast<std::int64_t>(std::round(leaderW - topRight.x())));
    EXPECT_EQ(leader.siemensStarsOffsetY, static_cast<std::int64_t>(std::round(topRight.y())));
    const auto after = model->starOverlay();
    EXPECT_NEAR(after->centers[1].x(), topRight.x(), 0.5);
    EXPECT_NEAR(after->centers[1].y(), topRight.y(), 0.5);

    // A second drag start only reports where the star is.
    const ProjectState custom = model->state();
    model->beginStarDrag(1);
    EXPECT_EQ(model->state(), custom);

    // Stars off: nothing to drag.
    ProjectState off = model->state();
    off.frameLeader.siemensStars = false;
    model->setState(off);
    EXPECT_FALSE(model->starOverlay());
    EXPECT_FALSE(model->beginStarDrag(0));
}

TEST(TarsilAppLeaderTest, StarOffsetsAreWholeSitesAndNeverNegative) {
    struct Case {
        int index;
        QPointF point;
        std::int64_t offsetX, offsetY;
    };
    const Case cases[] = {
        {0, {-50, 100.4}, 0, 100},
        {1, {leaderW + 20, 99.5}, 0, 100},
        {2, {300.5, leaderH - 40}, 301, 40},
        {3, {leaderW - 10, leaderH + 5}, 10, 0},
        {0, {std::numeric_limits<double>::infinity(), 10}, 480, 480},
    };
    for (const auto& c : cases) {
        ViewModelHarness h;
        auto model = h.make(leaderSetup());
        model->applyStarCenter(c.point, c.index, *model->leaderLayoutContext());
        EXPECT_EQ(model->state().frameLeader.siemensStarsOffsetX, c.offsetX) << c.index;
        EXPECT_EQ(model->state().frameLeader.siemensStarsOffsetY, c.offsetY) << c.index;
    }
}

TEST(TarsilAppLeaderTest, TheContextHoldsTheSqueezeAboveZero) {
    ViewModelHarness h;
    ProjectState state = leaderSetup();
    auto model = h.make(state);
    state = model->state();
    state.lensSqueeze = 0.001;
    model->setState(state);
    const auto context = model->leaderLayoutContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->squeeze, 0.01);
    EXPECT_EQ(context->activeW, leaderW);
    EXPECT_EQ(context->ratioLabels,
              LeaderLayout::ratioLabels(model->state(), leaderW, leaderH, 0.001));

    // Without a mode the stars fall back to the sensor and nothing moves.
    ProjectState lost = model->state();
    lost.imagerModeID = "no-such-mode";
    model->setState(lost);
    EXPECT_FALSE(model->leaderLayoutContext());
    EXPECT_EQ(model->effectiveStarFit(), SiemensStarsFitTarget::sensor);
    model->setSelectedLeaderElement(LeaderElementID::title);
    model->nudgeSelected(5, 5);
    EXPECT_EQ(model->state(), lost);
}

} // namespace
} // namespace tarsil::app
