/*
 * Checks the leader drawing by the calls it makes instead of by its pixels. LeaderScene builds a
 * state and a layout context, runs FrameLineRenderer::drawLeader into a RecordingTarget and hands
 * the recording back, and the tests then pick calls out by operation and layer name. Expected
 * numbers are worked out by hand for a 4096 x 2160 canvas or taken from LeaderLayout, so drawing
 * and layout must agree. Many tests use squeeze 2, where horizontal sizes halve and vertical ones
 * stay, which makes a mix-up of the two axes show.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "RecordingTarget.h"
#include "RenderFixtures.h"
#include "render/FrameLineRenderer.h"
#include "render/LeaderLayout.h"

namespace tarsil {
namespace {

namespace LL = LeaderLayout;

// A 4096 x 2160 leader with every part switched on: border, cross, stars,
// arrows for A, title, director, ratio label of A, sensor label, camera
// line and logo.
struct LeaderScene {
    ProjectState state = test::canvasState(4096, 2160);
    QImage logo = QImage(200, 100, QImage::Format_RGBA8888);

    // Line A spans the full width and is centred vertically, leaving (2160 - 1716) / 2 = 222 above
    // and below. Its red guide at half opacity differs from both the black and the white ink, so a
    // part drawn in the wrong colour is noticed.
    LeaderScene() {
        FrameLine a = test::sizedLine(state, FrameLineID::a, 4096, 1716);
        a.guideColor = FrameGuideColor::red;
        a.guideOpacity = 0.5;
        a.lineWidth = 6;
        state.setFrameLine(a);
        FrameLeader& leader = state.frameLeader;
        leader.showSensorArea = true;
        leader.showSensorBorder = true;
        leader.centerMarker = true;
        leader.siemensStars = true;
        leader.formatArrowLines = {FrameLineID::a, FrameLineID::b}; // B is disabled: no arrows
        leader.showRatioA = true;
        leader.title = {"Title", 72};
        leader.director = {"Director", 28};
        leader.logoSource = *LogoSource::custom("file:///home/user/logo.png");
        logo.fill(Qt::white);
    }

    // The logo aspect 2.0 repeats the 200 x 100 of the logo image and has to change with it. The
    // squeeze also goes into the ratio labels, because their text and their corner position depend
    // on it.
    LL::Context context(double squeeze = 1) const {
        const auto mode = CameraDatabase::imagerMode(state);
        return LL::Context(4096, 2160, 2.0, squeeze, LL::sensorAreaLabel(*mode),
                           LL::cameraInfoLine(state, *mode, state.frameLeader.cameraInfoParagraphs),
                           LL::ratioLabels(state, 4096, 2160, squeeze));
    }

    // Squeeze reaches the renderer through the context alone, as the state is the same for each
    // call. Ink 0 gives black text and lines, ink 1 white. With withLogo false the context still
    // has a logo aspect, so that case tests the image argument by itself.
    test::RecordingTarget draw(double ink = 1, double squeeze = 1, bool withLogo = true) const {
        test::RecordingTarget recording;
        FrameLineRenderer::drawLeader(recording, state, *CameraDatabase::imagerMode(state), context(squeeze),
                                      withLogo ? std::optional(logo) : std::nullopt, ink);
        return recording;
    }
};

TEST(LeaderDrawingTest, DrawsItsPartsInOrderInNamedLayers) {
    const auto recording = LeaderScene().draw();
    // Compares the whole list, so an extra, absent or reordered layer fails. The order matters
    // because later layers are painted over earlier ones.
    EXPECT_EQ(recording.layerNames(),
              (std::vector<std::string>{"sensor-border", "center-marker", "siemens-stars", "format-arrows",
                                        "text-title", "text-director", "text-ratioA", "text-sensorLabel",
                                        "text-cameraInfo", "logo"}));
    // Every layer is closed and every save restored.
    EXPECT_EQ(recording.named("beginLayer").size(), recording.named("endLayer").size());
    EXPECT_EQ(recording.named("saveGState").size(), recording.named("restoreGState").size());
}

TEST(LeaderDrawingTest, SensorBorderAndCentreCross) {
    const auto recording = LeaderScene().draw(0, 2);
    const auto border = recording.named("stroke", "sensor-border");
    ASSERT_EQ(border.size(), 1u);
    // The stroke is 0.001 × 2160 + 1 = 3.16 wide. A stroke is centred on its rectangle, so the
    // rectangle moves in by half of that, 1.58 on each side, to keep the whole line inside the
    // canvas.
    const double lw = 0.001 * 2160 + 1;
    EXPECT_EQ(border.front().rect, QRectF(lw / 2, lw / 2, 4096 - lw, 2160 - lw));
    EXPECT_EQ(recording.named("setStrokeColorGray", "sensor-border").front().numbers,
              (std::vector<double>{0, 0.85}));

    const auto cross = recording.named("addPath", "center-marker");
    ASSERT_EQ(cross.size(), 1u);
    const auto& e = cross.front().path.elements();
    // Two separate segments of two points: elements 0 and 1 are the horizontal bar, 2 and 3 the
    // vertical one. At squeeze 2 the bars are 140 and 280 long, which become equal once the
    // picture is desqueezed.
    ASSERT_EQ(e.size(), 4u);
    const double arm = 140.0 * 2160 / 2160;
    EXPECT_DOUBLE_EQ(e[1].points[0].x() - e[0].points[0].x(), arm); // halved by squeeze 2
    EXPECT_DOUBLE_EQ(e[3].points[0].y() - e[2].points[0].y(), 2 * arm);
    EXPECT_EQ(recording.named("setStrokeColor", "center-marker").front().numbers, (std::vector<double>{0, 0, 0, 1}));

    // Border needs the sensor area on too.
    LeaderScene scene;
    scene.state.frameLeader.showSensorArea = false;
    const auto layers = scene.draw().layerNames();
    EXPECT_EQ(std::count(layers.begin(), layers.end(), "sensor-border"), 0);
    EXPECT_EQ(std::count(layers.begin(), layers.end(), "text-sensorLabel"), 1); // the context still has it
}

TEST(LeaderDrawingTest, StarsHaveEighteenBlackSectorsOnWhiteDiscs) {
    // The stars must stay black on white whatever the ink is, so both inks are held to the same
    // expectations.
    for (const double ink : {0.0, 1.0}) {
        const auto recording = LeaderScene().draw(ink, 2);
        const auto sectors = recording.named("fillPath", "siemens-stars");
        // Each of the four stars has 18 black sectors of 10 degrees with white gaps of the same
        // size: 18 × 20 = 360 degrees.
        EXPECT_EQ(sectors.size(), 4u * 18u);
        EXPECT_EQ(recording.named("fillEllipse", "siemens-stars").size(), 8u); // disc and hub
        for (const auto& call : recording.named("setFillColorGray", "siemens-stars"))
            EXPECT_TRUE(call.numbers == (std::vector<double>{1, 1}) || call.numbers == (std::vector<double>{0, 1}));
        // Each star is drawn about its centre, narrowed by the squeeze.
        const auto scales = recording.named("scaleBy", "siemens-stars");
        ASSERT_EQ(scales.size(), 4u);
        EXPECT_EQ(scales.front().numbers, (std::vector<double>{0.5, 1}));
        // The first sector starts on +x and spans 10 degrees.
        const auto paths = recording.named("addPath", "siemens-stars");
        const auto& first = paths.front().path.elements();
        // The first ellipse is the white disc, drawn before the hub, so half its width is the
        // radius the sectors have to reach. The width is not halved here because the squeeze is
        // applied by scaleBy, not in the coordinates.
        const double r = recording.named("fillEllipse", "siemens-stars").front().rect.width() / 2;
        EXPECT_EQ(first.front().points[0], QPointF(0, 0));
        EXPECT_NEAR(first[1].points[0].x(), r, 1e-9);
        EXPECT_NEAR(first[1].points[0].y(), 0, 1e-9);
        // The last element closes the sector, so the one before it is the final arc piece, and
        // points[2] is where that curve ends.
        const QPointF end = first[first.size() - 2].points[2];
        EXPECT_NEAR(std::atan2(end.y(), end.x()), std::numbers::pi / 18, 1e-9);
        // The second black sector starts at 20 degrees, not 10, which leaves the white gap after
        // the first.
        const QPointF second = paths[1].path.elements()[1].points[0];
        EXPECT_NEAR(std::atan2(second.y(), second.x()), std::numbers::pi / 9, 1e-9);
    }
}

TEST(LeaderDrawingTest, FormatArrowsOfEnabledLinesInTheirGuideColour) {
    const auto recording = LeaderScene().draw(1, 2);
    const auto triangles = recording.named("addPath", "format-arrows");
    // Only line A yields arrows, one for each side of its frame. Line B is listed too but is
    // disabled, and with it there would be eight.
    ASSERT_EQ(triangles.size(), 4u);
    for (const auto& call : triangles) {
        const auto& e = call.path.elements();
        ASSERT_EQ(e.size(), 4u);
        EXPECT_EQ(e.back().kind, Path::Kind::close);
    }
    // Line A's frame (0, 222, 4096, 1716) inset by its width 6 ÷ 2; side
    // arrows 40 ÷ 1080 × 2160 = 80 long, half as wide at squeeze 2.
    const auto& top = triangles.front().path.elements();
    // The tip touches the inner edge of the line: 222 + 6 / 2 = 225. The base lies 80 further
    // down, and its corner is 40 to the left of the tip, which is 80 halved by the squeeze.
    EXPECT_EQ(top[0].points[0], QPointF(2048, 225));
    EXPECT_EQ(top[1].points[0], QPointF(2048 - 40, 225 + 80));
    EXPECT_EQ(recording.named("setFillColor", "format-arrows").front().numbers,
              (std::vector<double>{1, 0, 0, 0.5}));
    for (const auto& fill : recording.named("fillPath", "format-arrows"))
        EXPECT_EQ(fill.numbers, std::vector<double>{static_cast<double>(FillRule::winding)});

    // Still an empty group without any arrow line.
    LeaderScene scene;
    scene.state.frameLeader.formatArrowLines.clear();
    const auto empty = scene.draw();
    EXPECT_TRUE(empty.named("addPath", "format-arrows").empty());
    const auto layers = empty.layerNames();
    EXPECT_EQ(std::count(layers.begin(), layers.end(), "format-arrows"), 1);
}

TEST(LeaderDrawingTest, TextsSitOnTheirBaselinesInTheirColours) {
    const LeaderScene scene;
    const auto ctx = scene.context(2);
    const auto recording = scene.draw(0, 2);

    const auto titleRect = LL::rect(LeaderElementID::title, scene.state.frameLeader, ctx);
    ASSERT_TRUE(titleRect);
    const auto moves = recording.named("translateBy", "text-title");
    ASSERT_EQ(moves.size(), 1u);
    // Text is drawn from its baseline, while the layout rectangle gives the top. The baseline sits
    // one font size below it: 72 points × 2160 / 1080 = 144 pixels.
    EXPECT_EQ(moves.front().numbers, (std::vector<double>{titleRect->left(), titleRect->top() + 144}));
    EXPECT_EQ(recording.named("scaleBy", "text-title").front().numbers, (std::vector<double>{0.5, 1}));
    const auto title = recording.named("drawTextLine", "text-title");
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title.front().textColor, QColor::fromRgbF(0, 0, 0, 1));
    // The recorded width is that of the unscaled line. The scaleBy above narrows it, so half of it
    // must match the squeezed rectangle.
    EXPECT_NEAR(title.front().textWidth / 2, titleRect->width(), 1e-9);

    // The ratio label takes its line's guide colour and opacity.
    const auto ratio = recording.named("drawTextLine", "text-ratioA");
    ASSERT_EQ(ratio.size(), 1u);
    // The ink is 0 here, so a label drawn in ink would come out opaque black.
    EXPECT_EQ(ratio.front().textColor, QColor::fromRgbF(1, 0, 0, 0.5));
}

TEST(LeaderDrawingTest, MultiLineTextsCentreEachLineAndSkipEmptyOnes) {
    LeaderScene scene;
    scene.state.frameLeader.cameraInfoParagraphs = true;
    const auto mode = CameraDatabase::imagerMode(scene.state);
    // The context is built by hand to have just a camera line, with an empty middle line. Logo
    // aspect, sensor label and ratio labels are left out.
    LL::Context ctx(4096, 2160, std::nullopt, 1, std::nullopt, "First\n\nThird line", {});
    test::RecordingTarget recording;
    FrameLineRenderer::drawLeader(recording, scene.state, *mode, ctx, std::nullopt, 1);
    const auto rect = LL::rect(LeaderElementID::cameraInfo, scene.state.frameLeader, ctx);
    ASSERT_TRUE(rect);
    const auto lines = recording.named("drawTextLine", "text-cameraInfo");
    const auto moves = recording.named("translateBy", "text-cameraInfo");
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(moves.size(), 2u);
    const double fontPx = 18.0 * 2;
    // The empty line is not drawn but keeps its height, so the two baselines are two line steps
    // apart: 2 × 1.25 × 36 = 90.
    EXPECT_NEAR(moves[1].numbers[1] - moves[0].numbers[1], 2 * 1.25 * fontPx, 1e-9);
    for (std::size_t i = 0; i < 2; ++i) {
        // Each line is centred by its own width, so the shorter one starts further right than the
        // longer one.
        EXPECT_NEAR(moves[i].numbers[0] + lines[i].textWidth / 2, rect->center().x(), 1e-9);
        EXPECT_EQ(lines[i].textColor, QColor::fromRgbF(1, 1, 1, 1));
    }
    // Without a logo image there is no logo layer.
    const auto layers = recording.layerNames();
    EXPECT_EQ(std::count(layers.begin(), layers.end(), "logo"), 0);
}

TEST(LeaderDrawingTest, LogoIsStretchedIntoItsRectangle) {
    const LeaderScene scene;
    const auto recording = scene.draw(1, 2);
    const auto images = recording.named("drawImage", "logo");
    ASSERT_EQ(images.size(), 1u);
    // The image goes into exactly the rectangle that the layout reports, so hit areas taken from
    // the layout match the picture.
    EXPECT_EQ(images.front().rect, *LL::rect(LeaderElementID::logo, scene.state.frameLeader, scene.context(2)));
    EXPECT_DOUBLE_EQ(images.front().rect.height(), 216);
    EXPECT_DOUBLE_EQ(images.front().rect.width(), 216); // aspect 2 at squeeze 2
    const auto without = scene.draw(1, 2, false).layerNames();
    EXPECT_EQ(std::count(without.begin(), without.end(), "logo"), 0);
}

} // namespace
} // namespace tarsil
