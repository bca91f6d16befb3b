#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ViewModelHarness.h"
#include "model/GeometryEngine.h"

namespace tarsil::app {
namespace {

using test::ViewModelHarness;

constexpr double frameSizeInfinity = std::numeric_limits<double>::infinity();
constexpr double frameSizeNaN = std::numeric_limits<double>::quiet_NaN();

FrameSize frameSizeRounded(FrameSize size) { return {std::round(size.width), std::round(size.height)}; }

FrameSize frameSizeOf(const ProjectViewModel& model, FrameLineID id) {
    const auto line = model.frameLine(id);
    return {line.frameW, line.frameH};
}

/// Line `id` at `ratio`, 100 %, fitted into `within`, with a typed size that
/// no rule would give.
void frameSizePrepare(ProjectViewModel& model, FrameLineID id, std::optional<double> ratio,
                      std::optional<FrameLineID> within = std::nullopt, double scaling = 100) {
    FrameLine line = model.frameLine(id);
    line.enabled = true;
    line.aspectRatio = ratio;
    line.scalingPct = scaling;
    line.fitWithin = within;
    line.frameW = 11;
    line.frameH = 7;
    model.setFrameLine(line);
}

TEST(TarsilAppFrameSizeTest, TheCameraAndContainerChooseTheFittingRule) {
    struct Case {
        const char* name;
        const char* camera;
        double squeeze;
        /// The expected size from the active area W x H.
        std::function<FrameSize(double, double)> expected;
    };
    const Case cases[] = {
        {"ARRI at squeeze 1", "arri-alexa-mini", 1.0,
         [](double w, double h) { return GeometryEngine::arriFittedSize(2.39, 100, w, h); }},
        {"ARRI at squeeze 2", "arri-alexa-mini", 2.0,
         [](double w, double h) { return frameSizeRounded(GeometryEngine::fittedSize(2.39, 2.0, 100, w, h)); }},
        {"Sony CineAlta anamorphic", "venice-2-8k", 2.0,
         [](double w, double h) { return GeometryEngine::sonyFittedSize(2.39, 2.0, 100, w, h); }},
        {"Sony unverified", "venice-1", 1.0,
         [](double w, double h) { return frameSizeRounded(GeometryEngine::fittedSize(2.39, 1.0, 100, w, h)); }},
    };
    for (const auto& c : cases) {
        ViewModelHarness h;
        auto model = h.make(test::setupFor(c.camera, c.squeeze));
        ASSERT_EQ(model->state().lensSqueeze, c.squeeze) << c.name;
        const auto mode = CameraDatabase::imagerMode(model->state());
        ASSERT_TRUE(mode) << c.name;
        frameSizePrepare(*model, FrameLineID::a, 2.39);
        model->recomputeFrameSize(FrameLineID::a);
        const auto expected = c.expected(static_cast<double>(mode->activePhotositesW),
                                         static_cast<double>(mode->activePhotositesH));
        EXPECT_EQ(frameSizeOf(*model, FrameLineID::a), expected) << c.name;
        EXPECT_GT(expected.width, 0) << c.name;
    }
}

TEST(TarsilAppFrameSizeTest, NestedLinesFollowTheirContainer) {
    ViewModelHarness h;
    auto model = h.make(test::setupFor("arri-alexa-mini"));
    const auto mode = *CameraDatabase::imagerMode(model->state());
    const double w = static_cast<double>(mode.activePhotositesW);
    const double hh = static_cast<double>(mode.activePhotositesH);

    // C within B within A: refitting A carries on down the chain, and a line
    // of an ARRI camera fitted into another line takes the generic rule.
    frameSizePrepare(*model, FrameLineID::a, 1.78);
    frameSizePrepare(*model, FrameLineID::b, 2.39, FrameLineID::a, 90);
    frameSizePrepare(*model, FrameLineID::c, 1.0, FrameLineID::b);
    model->recomputeFrameSize(FrameLineID::a);
    const auto a = GeometryEngine::arriFittedSize(1.78, 100, w, hh);
    const auto b = frameSizeRounded(GeometryEngine::fittedSize(2.39, 1, 90, a.width, a.height));
    const auto c = frameSizeRounded(GeometryEngine::fittedSize(1.0, 1, 100, b.width, b.height));
    EXPECT_EQ(frameSizeOf(*model, FrameLineID::a), a);
    EXPECT_EQ(frameSizeOf(*model, FrameLineID::b), b);
    EXPECT_EQ(frameSizeOf(*model, FrameLineID::c), c);

    // A free-size line keeps its typed size, but a line inside it follows it.
    frameSizePrepare(*model, FrameLineID::a, std::nullopt);
    model->manualSizeEdit(FrameLineID::a, 2000, 1000);
    EXPECT_EQ(frameSizeOf(*model, FrameLineID::a), (FrameSize{2000, 1000}));
    EXPECT_EQ(frameSizeOf(*model, FrameLineID::b),
              frameSizeRounded(GeometryEngine::fittedSize(2.39, 1, 90, 2000, 1000)));

    // A container without a size, or the line itself, means the active area.
    for (const auto within : {FrameLineID::a, FrameLineID::b}) {
        frameSizePrepare(*model, FrameLineID::a, std::nullopt);
        model->manualSizeEdit(FrameLineID::a, 0, 0);
        frameSizePrepare(*model, FrameLineID::b, 2.39, within, 90);
        model->recomputeFrameSize(FrameLineID::b);
        EXPECT_EQ(frameSizeOf(*model, FrameLineID::b), GeometryEngine::arriFittedSize(2.39, 90, w, hh));
    }
}

TEST(TarsilAppFrameSizeTest, LinesNamingEachOtherStopAfterOnePass) {
    ViewModelHarness h;
    auto model = h.make(test::setupFor("venice-1"));
    frameSizePrepare(*model, FrameLineID::a, 1.78, FrameLineID::b);
    frameSizePrepare(*model, FrameLineID::b, 2.39, FrameLineID::a);
    int assignments = 0;
    QObject::connect(model.get(), &ProjectViewModel::stateChanged, [&] { ++assignments; });
    model->recomputeFrameSize(FrameLineID::a);
    // A is fitted into B's typed size, then B into the new A, and no further.
    const auto a = frameSizeRounded(GeometryEngine::fittedSize(1.78, 1, 100, 11, 7));
    EXPECT_EQ(frameSizeOf(*model, FrameLineID::a), a);
    EXPECT_EQ(frameSizeOf(*model, FrameLineID::b),
              frameSizeRounded(GeometryEngine::fittedSize(2.39, 1, 100, a.width, a.height)));
    EXPECT_EQ(assignments, 2);
}

TEST(TarsilAppFrameSizeTest, TypedFormatNamesSurviveARefit) {
    struct Case {
        std::string stored;
        std::string expected;
    };
    const Case cases[] = {
        {"", "AspectRatio2.39_Scal100"},
        {"AspectRatio1.85_Scal100", "AspectRatio2.39_Scal100"},
        {"Scope Main", "Scope Main"},
    };
    for (const auto& c : cases) {
        ViewModelHarness h;
        auto model = h.make(test::setupFor("venice-1"));
        frameSizePrepare(*model, FrameLineID::a, 2.39);
        FrameLine line = model->frameLine(FrameLineID::a);
        line.formatName = c.stored;
        model->setFrameLine(line);
        model->recomputeFrameSize(FrameLineID::a);
        EXPECT_EQ(model->frameLine(FrameLineID::a).formatName, c.expected) << c.stored;
    }
}

TEST(TarsilAppFrameSizeTest, CustomAspectIsHeldInRange) {
    struct Case {
        double w, h;
        std::optional<double> aspect, pairW, pairH;
    };
    const Case cases[] = {
        {0, 5, 0.002, 0.01, 5},
        {5000, 1, 1000, 1000, 1},
        {frameSizeInfinity, 2, 500, 1000, 2},
        {frameSizeNaN, 1, 2.39, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        ViewModelHarness h;
        auto model = h.make(test::setupFor("venice-1"));
        frameSizePrepare(*model, FrameLineID::a, 2.39);
        model->setCustomAspect(FrameLineID::a, c.w, c.h);
        const auto line = model->frameLine(FrameLineID::a);
        ASSERT_TRUE(line.aspectRatio) << c.w;
        EXPECT_DOUBLE_EQ(*line.aspectRatio, *c.aspect) << c.w;
        EXPECT_EQ(line.customAspectW, c.pairW) << c.w;
        EXPECT_EQ(line.customAspectH, c.pairH) << c.w;
    }
}

TEST(TarsilAppFrameSizeTest, TypedSizesFollowTheAspectLock) {
    struct Case {
        const char* name;
        bool lock;
        std::optional<double> width, height;
        FrameSize expected;
    };
    // Aspect 2.0 through a 2x squeeze: the stored raster is square.
    const Case cases[] = {
        {"width with lock", true, 1000, 777, {1000, 1000}},
        {"height with lock", true, std::nullopt, 500, {500, 500}},
        {"width without lock", false, 1000, std::nullopt, {1000, 7}},
        {"negative width", false, -30, std::nullopt, {0, 7}},
        {"not a number", false, frameSizeNaN, std::nullopt, {0, 7}},
        {"typed infinity", false, frameSizeInfinity, std::nullopt, {11, 7}},
        {"infinite height with lock", true, std::nullopt, frameSizeInfinity, {11, 7}},
    };
    for (const auto& c : cases) {
        ViewModelHarness h;
        auto model = h.make(test::setupFor("arri-alexa-mini", 2.0));
        frameSizePrepare(*model, FrameLineID::a, 2.0);
        FrameLine line = model->frameLine(FrameLineID::a);
        line.aspectLock = c.lock;
        model->setFrameLine(line);
        model->manualSizeEdit(FrameLineID::a, c.width, c.height);
        EXPECT_EQ(frameSizeOf(*model, FrameLineID::a), c.expected) << c.name;
        // Whatever was typed, the set-up can still be saved.
        EXPECT_NO_THROW(model->state().encodePretty()) << c.name;
    }
}

TEST(TarsilAppFrameSizeTest, SettingALineThroughItsEditorDoesNotRefit) {
    ViewModelHarness h;
    auto model = h.make(test::setupFor("venice-1"));
    frameSizePrepare(*model, FrameLineID::a, 2.39);
    frameSizePrepare(*model, FrameLineID::b, 1.78, FrameLineID::a);
    FrameLine a = model->frameLine(FrameLineID::a);
    a.scalingPct = 50;
    model->setFrameLine(a);
    EXPECT_EQ(frameSizeOf(*model, FrameLineID::a), (FrameSize{11, 7}));
    EXPECT_EQ(frameSizeOf(*model, FrameLineID::b), (FrameSize{11, 7}));
}

} // namespace
} // namespace tarsil::app
