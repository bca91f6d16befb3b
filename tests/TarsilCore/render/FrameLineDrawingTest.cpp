#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "RecordingTarget.h"
#include "RenderFixtures.h"
#include "render/FrameLineRenderer.h"

namespace tarsil {
namespace {

using FrameLineRenderer::Background;
using FrameLineRenderer::GuideInk;
using FrameLineRenderer::Options;
using test::pixel;

// A 400 x 200 canvas drawn 1:1 with line A as a 200 x 100 frame at
// (100, 50)-(300, 150), 2 units wide, white on transparent.
QImage drawOneLine(FrameLineStyle style, StyleLength length) {
    auto bitmap = BitmapRenderTarget::create(400, 200, 400, 200);
    FrameLine line(FrameLineID::a);
    line.style = style;
    line.styleLength = length;
    FrameLineRenderer::drawFrameLine(*bitmap, QRectF(100, 50, 200, 100), line, GuideInk{1, 1, 1, 1}, 2);
    return bitmap->takeImage();
}

TEST(FrameLineDrawingTest, EveryStyleAndLengthInksItsSegmentsOnly) {
    struct Probe {
        FrameLineStyle style;
        // Points as functions of the horizontal and vertical lengths.
        QPointF (*inked)(double lx, double ly);
        QPointF (*empty)(double lx, double ly);
    };
    const Probe probes[] = {
        {FrameLineStyle::fullBox, [](double, double) { return QPointF(200, 50); },
         [](double, double) { return QPointF(200, 100); }},
        {FrameLineStyle::topBottom, [](double, double ly) { return QPointF(100, 50 + ly / 2); },
         [](double, double) { return QPointF(100, 100); }},
        {FrameLineStyle::leftRight, [](double lx, double) { return QPointF(100 + lx / 2, 50); },
         [](double, double) { return QPointF(200, 50); }},
        {FrameLineStyle::corner, [](double lx, double) { return QPointF(100 + lx / 2, 150); },
         [](double lx, double) { return QPointF(100 + lx + 3, 50); }},
        {FrameLineStyle::cornerTicks, [](double lx, double) { return QPointF(100 + 0.455 * lx, 50); },
         [](double lx, double) { return QPointF(100 + 0.73 * lx + 3, 50); }},
        {FrameLineStyle::tickWidth, [](double lx, double ly) { return QPointF(100 + lx / 2, 50 + ly / 2); },
         [](double, double) { return QPointF(100, 100); }},
        {FrameLineStyle::tickHeight, [](double lx, double ly) { return QPointF(100 + lx / 2, 50 + ly / 2); },
         [](double, double) { return QPointF(200, 150); }},
    };
    for (const Probe& probe : probes) {
        for (const StyleLength length : {StyleLength::short_, StyleLength::regular, StyleLength::medium,
                                         StyleLength::long_}) {
            const double lx = 200 * fraction(length);
            const double ly = 100 * fraction(length);
            const QImage image = drawOneLine(probe.style, length);
            const QPointF inked = probe.inked(lx, ly);
            const QPointF empty = probe.empty(lx, ly);
            const auto where = testing::Message() << toString(probe.style) << " " << toString(length);
            EXPECT_EQ(pixel(image, int(inked.x()), int(inked.y())).alpha(), 255) << where << " inked";
            EXPECT_EQ(pixel(image, int(empty.x()), int(empty.y())).alpha(), 0) << where << " empty";
        }
    }
}

TEST(FrameLineDrawingTest, SegmentsFollowTheStyleTables) {
    FrameLine line(FrameLineID::a);
    const QRectF frame(0, 0, 1000, 500);
    const auto segments = [&](FrameLineStyle style, StyleLength length) {
        line.style = style;
        line.styleLength = length;
        test::RecordingTarget recording;
        FrameLineRenderer::drawFrameLine(recording, frame, line, GuideInk{}, 3);
        const auto added = recording.named("addPath");
        EXPECT_EQ(added.size(), 1u);
        return added.empty() ? std::vector<Path::Element>{} : added.front().path.elements();
    };
    // Long corners: brackets 200 across and 100 down.
    auto corner = segments(FrameLineStyle::corner, StyleLength::long_);
    ASSERT_EQ(corner.size(), 12u);
    EXPECT_EQ(corner[0].points[0], QPointF(0, 100));
    EXPECT_EQ(corner[1].points[0], QPointF(0, 0));
    EXPECT_EQ(corner[2].points[0], QPointF(200, 0));
    // Regular corner ticks: the top-left tick runs from 18 to 73.
    auto ticks = segments(FrameLineStyle::cornerTicks, StyleLength::regular);
    ASSERT_EQ(ticks.size(), 16u);
    EXPECT_NEAR(ticks[0].points[0].x(), 18, 1e-9);
    EXPECT_NEAR(ticks[1].points[0].x(), 73, 1e-9);
    // Short width ticks sit 25 in from each side.
    auto widthTicks = segments(FrameLineStyle::tickWidth, StyleLength::short_);
    ASSERT_EQ(widthTicks.size(), 8u);
    EXPECT_EQ(widthTicks[0].points[0], QPointF(25, 0));
    EXPECT_EQ(widthTicks[4].points[0], QPointF(975, 0));

    // A full box is one stroked rectangle with butt caps.
    line.style = FrameLineStyle::fullBox;
    test::RecordingTarget recording;
    FrameLineRenderer::drawFrameLine(recording, frame, line, GuideInk{1, 0, 0, 0.5}, 3);
    ASSERT_EQ(recording.named("stroke").size(), 1u);
    EXPECT_EQ(recording.named("stroke").front().rect, frame);
    EXPECT_EQ(recording.named("setStrokeColor").front().numbers, (std::vector<double>{1, 0, 0, 0.5}));
    EXPECT_EQ(recording.named("setLineWidth").front().numbers, std::vector<double>{3});
    EXPECT_EQ(recording.named("setLineCap").front().numbers,
              std::vector<double>{static_cast<double>(LineCap::butt)});
    EXPECT_TRUE(recording.named("setLineDash").empty());
}

TEST(FrameLineDrawingTest, GuideColourAndOpacity) {
    struct Case {
        std::optional<FrameGuideColor> color;
        std::optional<double> opacity;
        double inkGray;
        GuideInk expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 1, {1, 1, 1, 1}},
        {std::nullopt, std::nullopt, 0, {0, 0, 0, 1}},
        {FrameGuideColor::automatic, 0.5, 0, {0, 0, 0, 0.5}},
        {FrameGuideColor::white, 1.7, 0, {1, 1, 1, 1}},
        {FrameGuideColor::black, -0.2, 1, {0, 0, 0, 0}},
        {FrameGuideColor::red, 0.25, 1, {1, 0, 0, 0.25}},
        {FrameGuideColor::green, std::nullopt, 1, {0, 1, 0, 1}},
        {FrameGuideColor::blue, std::nan(""), 1, {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        FrameLine line(FrameLineID::b);
        line.guideColor = c.color;
        line.guideOpacity = c.opacity;
        EXPECT_EQ(FrameLineRenderer::guideInk(line, c.inkGray), c.expected)
            << (c.color ? toString(*c.color) : "absent") << " " << c.opacity.value_or(-1);
        // An override wins over colour and opacity, always opaque.
        EXPECT_EQ(FrameLineRenderer::guideInk(line, c.inkGray, FrameLineRenderer::LineColorOverride::highVisibility),
                  (GuideInk{1, 1, 0, 1}));
    }
}

TEST(FrameLineDrawingTest, RedLineAtHalfOpacityOnBlack) {
    auto state = test::canvasState(400, 200);
    FrameLine line = test::sizedLine(state, FrameLineID::a, 200, 100);
    line.guideColor = FrameGuideColor::red;
    line.guideOpacity = 0.5;
    state.setFrameLine(line);
    const auto image = FrameLineRenderer::render(state, Options{.background = Background::Kind::black});
    ASSERT_TRUE(image);
    const QColor edge = pixel(*image, 200, 50);
    EXPECT_NEAR(edge.red(), 128, 2);
    EXPECT_EQ(edge.green(), 0);
    EXPECT_EQ(edge.alpha(), 255);
}

TEST(FrameLineDrawingTest, ShadingDarkensOnlyOutsideTheFrame) {
    struct Case {
        Shading shading;
        int alpha;
    };
    for (const Case& c : {Case{Shading::none, 0}, Case{Shading::pct25, 64}, Case{Shading::pct50, 128},
                          Case{Shading::pct75, 191}, Case{Shading::pct100, 255}}) {
        auto state = test::canvasState(400, 200);
        FrameLine line = test::sizedLine(state, FrameLineID::a, 200, 100);
        line.shading = c.shading;
        state.setFrameLine(line);
        const auto image = FrameLineRenderer::render(state, Options{});
        ASSERT_TRUE(image);
        EXPECT_NEAR(pixel(*image, 20, 20).alpha(), c.alpha, 1) << toString(c.shading);
        EXPECT_EQ(pixel(*image, 20, 20).red(), 0); // always black
        EXPECT_EQ(pixel(*image, 200, 100).alpha(), 0) << toString(c.shading);
    }
}

TEST(FrameLineDrawingTest, TwoShadedLinesDarkenTheOutsideTwice) {
    auto state = test::canvasState(400, 200);
    for (FrameLineID id : {FrameLineID::a, FrameLineID::b}) {
        FrameLine line = test::sizedLine(state, id, 200, 100);
        line.shading = Shading::pct50;
        state.setFrameLine(line);
    }
    const auto image = FrameLineRenderer::render(state, Options{});
    ASSERT_TRUE(image);
    EXPECT_NEAR(pixel(*image, 20, 20).alpha(), 191, 2); // 1 - 0.5 x 0.5
}

TEST(FrameLineDrawingTest, AlignedLinesTakeTheCentreOfTheLineTheyFollow) {
    auto state = test::canvasState(4000, 2000);
    FrameLine a = test::sizedLine(state, FrameLineID::a, 1000, 500);
    a.offsetLeft = 100;
    state.setFrameLine(a);
    FrameLine b = test::sizedLine(state, FrameLineID::b, 400, 300);
    b.alignCenterTo = FrameLineID::a;
    b.offsetLeft = -700; // ignored: B follows A
    b.offsetTop = 55;
    state.setFrameLine(b);
    test::RecordingTarget recording;
    const auto mode = CameraDatabase::imagerMode(state);
    ASSERT_TRUE(mode);
    FrameLineRenderer::drawScene(recording, state, *mode, Options{});
    const auto strokes = recording.named("stroke", "frame-line-b");
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes.front().rect, QRectF(2100 - 200, 1000 - 150, 400, 300));
}

// The centre-mark geometry on a 3840 x 2160 canvas, drawn through the scene
// so that desqueeze reaches the marks.
TEST(FrameLineDrawingTest, CentreMarksFollowTheCanvasHeightAndTheSqueeze) {
    struct Case {
        CenterMark mark;
        bool desqueeze;
    };
    for (const Case& c : {Case{CenterMark::dot, false}, Case{CenterMark::dot, true}, Case{CenterMark::smallCross, false},
                          Case{CenterMark::smallCross, true}, Case{CenterMark::largeCross, false},
                          Case{CenterMark::largeCross, true}, Case{CenterMark::thirds, false},
                          Case{CenterMark::thirds, true}, Case{CenterMark::none, false}}) {
        auto state = test::canvasState(3840, 2160, 2.0);
        FrameLine line = test::sizedLine(state, FrameLineID::a, 1200, 900);
        line.centerMark = c.mark;
        line.guideColor = FrameGuideColor::green;
        state.setFrameLine(line);
        test::RecordingTarget recording;
        FrameLineRenderer::drawScene(recording, state, *CameraDatabase::imagerMode(state),
                                     Options{.desqueeze = c.desqueeze});
        const double xScale = c.desqueeze ? 0.5 : 1;
        const auto where = testing::Message() << toString(c.mark) << (c.desqueeze ? " desqueezed" : "");
        const auto ellipses = recording.named("fillEllipse", "frame-line-a");
        const auto paths = recording.named("addPath", "frame-line-a");
        switch (c.mark) {
        case CenterMark::dot:
            ASSERT_EQ(ellipses.size(), 1u) << where;
            EXPECT_NEAR(ellipses.front().rect.height(), 2 * 8.64, 1e-9) << where;
            EXPECT_NEAR(ellipses.front().rect.width(), 2 * 8.64 * xScale, 1e-9) << where;
            EXPECT_NEAR(ellipses.front().rect.center().x(), 1920, 1e-9) << where;
            break;
        case CenterMark::smallCross:
        case CenterMark::largeCross: {
            const double arm = (c.mark == CenterMark::smallCross ? 0.015 : 0.05) * 2160;
            ASSERT_EQ(paths.size(), 1u) << where;
            const auto& e = paths.front().path.elements();
            ASSERT_EQ(e.size(), 4u);
            EXPECT_NEAR(e[0].points[0].x(), 1920 - arm * xScale, 1e-9) << where;
            EXPECT_NEAR(e[1].points[0].x(), 1920 + arm * xScale, 1e-9) << where;
            EXPECT_NEAR(e[2].points[0].y(), 1080 - arm, 1e-9) << where;
            EXPECT_NEAR(e[3].points[0].y(), 1080 + arm, 1e-9) << where;
            break;
        }
        case CenterMark::thirds: {
            // Thirds of the frame (1320..2520 x 630..1530), whatever the squeeze.
            ASSERT_EQ(paths.size(), 1u) << where;
            const auto& e = paths.front().path.elements();
            ASSERT_EQ(e.size(), 8u);
            EXPECT_EQ(e[0].points[0], QPointF(1720, 630));
            EXPECT_EQ(e[3].points[0], QPointF(2520, 930));
            EXPECT_EQ(e[5].points[0], QPointF(2120, 1530));
            EXPECT_EQ(e[6].points[0], QPointF(1320, 1230));
            EXPECT_TRUE(recording.named("setFillColor", "frame-line-a").empty());
            break;
        }
        case CenterMark::none:
            EXPECT_TRUE(ellipses.empty());
            EXPECT_TRUE(paths.empty());
            break;
        }
    }
}

TEST(FrameLineDrawingTest, CentreMarksShowInPixels) {
    struct Case {
        CenterMark mark;
        bool desqueeze;
        QPoint inked;
        QPoint empty;
    };
    // 800 x 400 canvas at squeeze 2; the frame's centre is (400, 200). The
    // desqueezed output is 1600 wide: x doubles in pixels, while the marks,
    // narrowed by the squeeze, keep the widths they have undesqueezed.
    const Case cases[] = {
        {CenterMark::smallCross, false, {400 + 5, 200}, {400 + 8, 200}},
        {CenterMark::smallCross, true, {800 + 5, 200}, {800 + 8, 200}},
        {CenterMark::largeCross, false, {400 + 18, 200}, {400 + 22, 200}},
        {CenterMark::largeCross, true, {800 + 18, 200}, {800 + 22, 200}},
        {CenterMark::dot, false, {400, 200}, {404, 200}},
        {CenterMark::dot, true, {800, 200}, {804, 200}},
        {CenterMark::thirds, false, {333, 150}, {400, 200}},
    };
    for (const Case& c : cases) {
        auto state = test::canvasState(800, 400, 2.0);
        FrameLine line = test::sizedLine(state, FrameLineID::a, 600, 300);
        line.centerMark = c.mark;
        state.setFrameLine(line);
        const auto image = FrameLineRenderer::render(state, Options{.desqueeze = c.desqueeze});
        ASSERT_TRUE(image);
        const auto where = testing::Message() << toString(c.mark) << (c.desqueeze ? " desqueezed" : "");
        EXPECT_GT(pixel(*image, c.inked.x(), c.inked.y()).alpha(), 200) << where;
        EXPECT_EQ(pixel(*image, c.empty.x(), c.empty.y()).alpha(), 0) << where;
    }
}

TEST(FrameLineDrawingTest, OverrideColoursEveryLineAndMarkOpaque) {
    auto state = test::canvasState(400, 200);
    FrameLine a = test::sizedLine(state, FrameLineID::a, 200, 100);
    a.guideColor = FrameGuideColor::blue;
    a.guideOpacity = 0.3;
    a.centerMark = CenterMark::dot;
    state.setFrameLine(a);
    FrameLine c = test::sizedLine(state, FrameLineID::c, 300, 150);
    c.style = FrameLineStyle::corner;
    c.centerMark = CenterMark::largeCross;
    state.setFrameLine(c);
    test::RecordingTarget recording;
    FrameLineRenderer::drawScene(recording, state, *CameraDatabase::imagerMode(state),
                                 Options{.lineColorOverride = FrameLineRenderer::LineColorOverride::highVisibility});
    int colours = 0;
    for (const auto& call : recording.calls) {
        if (call.layer.rfind("frame-line-", 0) != 0) continue;
        if (call.name == "setStrokeColor" || call.name == "setFillColor") {
            EXPECT_EQ(call.numbers, (std::vector<double>{1, 1, 0, 1})) << call.layer << " " << call.name;
            ++colours;
        }
    }
    EXPECT_GE(colours, 4);
}

TEST(FrameLineDrawingTest, FormatArrowTriangles) {
    const auto sides = FrameLineRenderer::formatArrowTriangles(QRectF(0, 0, 100, 50), 10,
                                                               FormatArrowPlacement::sides, 0.5);
    EXPECT_EQ(sides[0], (FrameLineRenderer::FormatArrowTriangle{{50, 0}, {45, 10}, {55, 10}}));
    EXPECT_EQ(sides[1], (FrameLineRenderer::FormatArrowTriangle{{50, 50}, {45, 40}, {55, 40}}));
    EXPECT_EQ(sides[2], (FrameLineRenderer::FormatArrowTriangle{{0, 25}, {5, 15}, {5, 35}}));
    EXPECT_EQ(sides[3], (FrameLineRenderer::FormatArrowTriangle{{100, 25}, {95, 15}, {95, 35}}));
    const auto corners = FrameLineRenderer::formatArrowTriangles(QRectF(0, 0, 100, 50), 10,
                                                                 FormatArrowPlacement::corners, 1);
    EXPECT_EQ(corners[0], (FrameLineRenderer::FormatArrowTriangle{{0, 0}, {12, 8}, {8, 12}}));
    EXPECT_EQ(corners[3], (FrameLineRenderer::FormatArrowTriangle{{100, 50}, {88, 42}, {92, 38}}));
}

} // namespace
} // namespace tarsil
