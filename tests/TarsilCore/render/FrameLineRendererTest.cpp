/*
 * Checks how frame lines are sized and drawn, mostly without looking at pixels. Sizes are asked
 * for through outputPixelSize, which gives nothing for a canvas that cannot be drawn. Drawing goes
 * into a RecordingTarget that keeps each call with its layer, rectangle and numbers, so a test can
 * ask for, say, the fills of the background layer and compare exact geometry. The later tests
 * render real images and SVG, partly as pictures to look at and partly to show that extreme sizes
 * still give a result.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <QImageReader>
#include <QBuffer>
#include <QFile>

#include "RecordingTarget.h"
#include "RenderFixtures.h"
#include "render/FrameLineRenderer.h"
#include "render/RenderLimits.h"
#include "render/SVGRenderTarget.h"

namespace tarsil {
namespace {

using FrameLineRenderer::Background;
using FrameLineRenderer::Options;
using FrameLineRenderer::PixelSize;
using Kind = Background::Kind;

// Builds a mode by hand so that a test can pass drawScene a canvas directly, including zero and
// negative sizes, without the camera lookup that drawRecorded goes through.
ImagerMode canvasMode(std::int64_t w, std::int64_t h) {
    ImagerMode mode;
    mode.id = "canvas";
    mode.displayName = "Canvas";
    mode.activePhotositesW = w;
    mode.activePhotositesH = h;
    return mode;
}

// Looks up the mode from the state, as opposed to canvasMode. The check is an EXPECT because a
// function that returns a value cannot use ASSERT; without a mode the recording comes back empty,
// and the caller's own checks then fail too.
test::RecordingTarget drawRecorded(const ProjectState& state, const Options& options) {
    test::RecordingTarget recording;
    const auto mode = CameraDatabase::imagerMode(state);
    EXPECT_TRUE(mode);
    if (mode) FrameLineRenderer::drawScene(recording, state, *mode, options);
    return recording;
}

TEST(FrameLineRendererTest, OutputPixelSize) {
    struct Case {
        double squeeze;
        bool desqueeze;
        std::optional<std::int64_t> outputWidth;
        std::optional<PixelSize> expected;
    };
    // The requested width applies before desqueezing: 1920 at squeeze 2 gives 3840 wide, while the
    // height stays 1920 × 2160 ÷ 4096 = 1012.5, rounded to 1013. Each side is at least 16, so a
    // width of 8 becomes 16 and its height of about 8.4 is raised to 16 as well. The last case,
    // 40960 x 2160, is only about 88 million pixels, fewer than the accepted 27000 x 14238, so it
    // is the length of the side that rules it out.
    const Case cases[] = {
        {1, false, std::nullopt, PixelSize{4096, 2160}},
        {1, false, 1920, PixelSize{1920, 1013}}, // 1012.5 rounds away from zero
        {2, true, std::nullopt, PixelSize{8192, 2160}},
        {2, false, std::nullopt, PixelSize{4096, 2160}},
        {2, true, 1920, PixelSize{3840, 1013}},
        {1, false, 8, PixelSize{16, 16}},
        {0, true, std::nullopt, PixelSize{41, 2160}}, // squeeze 0 counts as 0.01
        {-3, true, std::nullopt, PixelSize{41, 2160}},
        {1, false, -50, PixelSize{16, 16}},
        {1, false, 27000, PixelSize{27000, 14238}},
        // Beyond the bitmap limits there is no size.
        {1, false, 30000, std::nullopt},
        {1, false, 40001, std::nullopt},
        {1, false, std::numeric_limits<std::int64_t>::max(), std::nullopt},
        {1e6, true, std::nullopt, std::nullopt},
        {std::numeric_limits<double>::infinity(), true, std::nullopt, std::nullopt},
        {10, true, std::nullopt, std::nullopt}, // 40960 wide
    };
    for (const Case& c : cases) {
        const auto state = test::canvasState(4096, 2160, c.squeeze);
        Options options{.desqueeze = c.desqueeze, .outputWidth = c.outputWidth};
        const auto size = FrameLineRenderer::outputPixelSize(state, options);
        EXPECT_EQ(size, c.expected) << "squeeze " << c.squeeze << (c.desqueeze ? " desqueezed" : "")
                                    << " width " << c.outputWidth.value_or(0);
    }
}

TEST(FrameLineRendererTest, CanvasesWithoutAreaHaveNoSize) {
    // Zero and negative sides are both tried, and each check must give nothing rather than a size
    // raised to the minimum of 16. Asking for an output width does not help, since there is no
    // proportion to derive a height from.
    for (const auto& [w, h] : std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1080}, {-1920, 1080}, {1920, 0}}) {
        const auto state = test::canvasState(w, h);
        EXPECT_EQ(FrameLineRenderer::outputPixelSize(state, Options{}), std::nullopt) << w << " x " << h;
        EXPECT_EQ(FrameLineRenderer::outputPixelSize(state, Options{.outputWidth = 1920}), std::nullopt);
        EXPECT_EQ(FrameLineRenderer::render(state, Options{.background = Kind::checkerboard}), std::nullopt);
    }
    // The canvas itself is fine here; an unknown camera ID alone is enough to leave no size and no
    // picture.
    auto unknown = test::canvasState(1920, 1080);
    unknown.cameraID = "no-such-camera";
    EXPECT_EQ(FrameLineRenderer::outputPixelSize(unknown, Options{}), std::nullopt);
    EXPECT_EQ(FrameLineRenderer::render(unknown, Options{}), std::nullopt);
    // A user's canvas may be as large as the limits allow.
    EXPECT_EQ(FrameLineRenderer::outputPixelSize(test::canvasState(40000, 10000), Options{}),
              (PixelSize{40000, 10000}));
    // One more row takes the area from exactly 400 million pixels to 400,040,000, so this pair of
    // checks pins the area limit from both sides while the width stays the same.
    EXPECT_EQ(FrameLineRenderer::outputPixelSize(test::canvasState(40000, 10001), Options{}), std::nullopt);
}

TEST(FrameLineRendererTest, ResolutionOrActiveAreaIsTheBase) {
    // A catalogue mode whose raster differs from its active area.
    for (const CameraModel& camera : CameraDatabase::cameras()) {
        // Cameras with software variants are passed over because the state below is built without
        // a variant.
        if (!camera.softwareVariants.empty() || camera.id == CameraDatabase::customCameraID) continue;
        for (const ImagerMode& mode : camera.imagerModes) {
            const auto rasters = mode.supportedResolutions();
            // The width must differ from the active area, otherwise the two checks below would
            // expect the same size and could not tell which one was used as the base.
            const auto other = std::find_if(rasters.begin(), rasters.end(), [&](const Resolution& r) {
                return r.width != mode.activePhotositesW && r.width > 0 && r.height > 0;
            });
            if (other == rasters.end()) continue;
            ProjectState state(camera.id, std::nullopt, mode.id, other->id, Codec::custom, 1);
            EXPECT_EQ(FrameLineRenderer::outputPixelSize(state, Options{}), (PixelSize{other->width, other->height}));
            // A resolution ID that the mode does not offer falls back to the active photosites
            // instead of giving no size.
            state.resolutionID = "not-offered";
            EXPECT_EQ(FrameLineRenderer::outputPixelSize(state, Options{}),
                      (PixelSize{mode.activePhotositesW, mode.activePhotositesH}));
            // One suitable mode is enough. Running out of cameras reaches the FAIL below, so a
            // change to the catalogue cannot turn this into a test that checks nothing.
            return;
        }
    }
    FAIL() << "no catalogue mode records a raster other than its active area";
}

TEST(FrameLineRendererTest, TheLimitsAdmitEveryCatalogueRasterDesqueezedByTwo) {
    std::optional<ProjectState> largest;
    std::int64_t largestPixels = 0;
    for (const CameraModel& camera : CameraDatabase::cameras()) {
        if (camera.id == CameraDatabase::customCameraID) continue;
        // The empty entry stands for the camera without a variant, so its own modes are visited as
        // well as those of each variant.
        std::vector<std::optional<std::string>> variants{std::nullopt};
        for (const auto& variant : camera.softwareVariants) variants.push_back(variant.id);
        for (const auto& variant : variants)
            for (const ImagerMode& mode : camera.imagerModesFor(variant))
                for (const Resolution& raster : mode.supportedResolutions()) {
                    // Both the raster and the active area are tried, because either can be the
                    // base of the output size. Doubling the width alone matches a desqueeze by 2,
                    // which leaves the height as it is.
                    EXPECT_TRUE(RenderLimits::admits(2 * raster.width, raster.height)) << camera.id << " " << raster.id;
                    EXPECT_TRUE(RenderLimits::admits(2 * mode.activePhotositesW, mode.activePhotositesH)) << mode.id;
                    // Remembers the raster with the most pixels; on a tie the first one found
                    // stays. Its state has a squeeze of 2 for the check after the loops.
                    if (raster.width * raster.height > largestPixels) {
                        largestPixels = raster.width * raster.height;
                        largest = ProjectState(camera.id, variant, mode.id, raster.id, Codec::custom, 2);
                    }
                }
    }
    ASSERT_TRUE(largest);
    const auto raster = CameraDatabase::resolution(*largest);
    ASSERT_TRUE(raster);
    // The loops ask RenderLimits directly. This sends the largest raster through the renderer as
    // well, so a size calculation that disagreed with the limits would show up.
    EXPECT_EQ(FrameLineRenderer::outputPixelSize(*largest, Options{.desqueeze = true}),
              (PixelSize{2 * raster->width, raster->height}));
}

TEST(FrameLineRendererTest, CheckerboardCells) {
    test::RecordingTarget recording;
    const auto state = test::canvasState(2400, 1000);
    FrameLineRenderer::drawScene(recording, state, canvasMode(2400, 1000), Options{.background = Kind::checkerboard});
    // Cells are a 24th of the width, here 100, which gives 24 columns and 10 rows. One fill covers
    // the canvas and the 120 light cells go on top, so the dark cells are simply the base showing
    // through.
    const auto fills = recording.named("fill", "background");
    ASSERT_EQ(fills.size(), 1u + 24 * 10 / 2);
    EXPECT_EQ(fills[0].rect, QRectF(0, 0, 2400, 1000));
    EXPECT_EQ(fills[1].rect, QRectF(0, 0, 100, 100)); // the top-left cell is light
    EXPECT_EQ(fills[2].rect, QRectF(200, 0, 100, 100));
    // Row 0 takes fills 1 to 12, at x = 0, 200 and so on up to 2200. Fill 13 therefore opens row
    // 1, shifted by one cell, and the last fill is in the odd row 9, ending at the right edge.
    EXPECT_EQ(fills[13].rect, QRectF(100, 100, 100, 100));
    EXPECT_EQ(fills.back().rect, QRectF(2300, 900, 100, 100));
    const auto colours = recording.named("setFillColorGray", "background");
    // Two colour changes for 121 fills: the dark base is set once and the light colour once for
    // all the cells, in that order.
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0].numbers, (std::vector<double>{0.35, 1}));
    EXPECT_EQ(colours[1].numbers, (std::vector<double>{0.55, 1}));
}

TEST(FrameLineRendererTest, CheckerboardOfADegenerateCanvasIsItsBaseOnly) {
    // A width of 0 or below never ends a loop stepping by width ÷ 24; a
    // 1-unit-wide tall canvas would need billions of cells.
    for (const auto& [w, h] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {0, 1000}, {-2400, 1000}, {2400, 0}, {1, 2'000'000'000}, {24, 70'000}}) {
        // The 24 x 70,000 canvas has cells of 1 unit and so 1,680,000 of them, which is past the
        // bound. The 24 x 2400 canvas below has 57,600 and still gets its pattern, so the bound
        // lies somewhere between the two.
        test::RecordingTarget recording;
        FrameLineRenderer::drawScene(recording, test::canvasState(w, h), canvasMode(w, h),
                                     Options{.background = Kind::checkerboard});
        EXPECT_EQ(recording.named("fill", "background").size(), 1u) << w << " x " << h;
    }
    // A tall canvas within the bound still gets its cells.
    test::RecordingTarget tall;
    FrameLineRenderer::drawScene(tall, test::canvasState(24, 2400), canvasMode(24, 2400),
                                 Options{.background = Kind::checkerboard});
    EXPECT_EQ(tall.named("fill", "background").size(), 1u + 24 * 2400 / 2);
}

TEST(FrameLineRendererTest, OtherBackgrounds) {
    const auto state = test::canvasState(400, 400);
    {
        const auto bars = drawRecorded(state, Options{.background = Kind::colorBars});
        const auto fills = bars.named("fill", "background");
        // Eight bars share the 400 units, 50 each, with no base fill beneath them. The second
        // starts at 50 but is 50.5 wide, so it runs half a unit into its neighbour and leaves no
        // gap at the joint.
        ASSERT_EQ(fills.size(), 8u);
        EXPECT_EQ(fills[1].rect, QRectF(50, 0, 50.5, 400));
        EXPECT_EQ(bars.named("setFillColor", "background")[6].numbers, (std::vector<double>{0, 0, 1, 1}));
    }
    {
        const auto picture = drawRecorded(state, Options{.background = Background(QImage(100, 50, QImage::Format_RGB32))});
        // The picture is scaled until it covers the canvas: max(400 ÷ 100, 400 ÷ 50) = 8 gives 800
        // x 400, placed at x = (400 − 800) ÷ 2 = -200. It sticks out on both sides, which is why a
        // clip has to be set for it.
        ASSERT_EQ(picture.named("clipTo", "background").size(), 1u);
        const auto images = picture.named("drawImage", "background");
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images.front().rect, QRectF(-200, 0, 800, 400)); // covers, centred
    }
    {
        // An image without pixels draws nothing instead of dividing by zero.
        const auto none = drawRecorded(state, Options{.background = Background(QImage())});
        EXPECT_TRUE(none.named("drawImage").empty());
    }
    // A transparent background is a clear instead of a fill, so a target with older contents would
    // be emptied rather than painted over.
    EXPECT_EQ(drawRecorded(state, Options{.background = Kind::transparent}).named("clear").size(), 1u);
    for (const auto& [kind, gray] : std::vector<std::pair<Kind, double>>{{Kind::white, 1}, {Kind::black, 0}, {Kind::gray, 0.45}}) {
        const auto solid = drawRecorded(state, Options{.background = kind});
        EXPECT_EQ(solid.named("setFillColorGray", "background").front().numbers, (std::vector<double>{gray, 1}));
        EXPECT_EQ(solid.named("fill", "background").size(), 1u);
    }
}

TEST(FrameLineRendererTest, AutomaticInkIsBlackOnWhiteOnly) {
    auto state = test::canvasState(400, 200);
    FrameLine a = test::sizedLine(state, FrameLineID::a, 200, 100);
    // Without a guide colour the line takes the automatic ink, which depends on the background; a
    // colour set here would hide what is being tested.
    a.guideColor = std::nullopt;
    state.setFrameLine(a);
    state.frameLeader.circle = true;
    for (const Kind kind : {Kind::white, Kind::gray, Kind::checkerboard, Kind::colorBars, Kind::transparent, Kind::black,
                            Kind::image}) {
        Options options{.background = kind};
        // The image kind needs a picture to go with it, so the background is built again from a
        // QImage.
        if (kind == Kind::image) options.background = Background(QImage(4, 4, QImage::Format_RGB32));
        const auto recording = drawRecorded(state, options);
        const double ink = kind == Kind::white ? 0 : 1;
        EXPECT_EQ(recording.named("setStrokeColor", "frame-line-a").front().numbers,
                  (std::vector<double>{ink, ink, ink, 1}))
            << static_cast<int>(kind);
        // The lens circle follows the same ink as the line, at an opacity of 0.38.
        EXPECT_EQ(recording.named("setFillColorGray", "lens-circle").front().numbers, (std::vector<double>{ink, 0.38}));
    }
}

TEST(FrameLineRendererTest, LayersInOrderAndWhichLinesShow) {
    // The three lines are set up so that the two ways of choosing them disagree. Without the
    // leader showFrameLine decides, so a is drawn and b is not. With the leader showLines decides,
    // so b appears although it is hidden and a is left out.
    auto state = test::canvasState(400, 200);
    state.setFrameLine(test::sizedLine(state, FrameLineID::a, 200, 100));
    FrameLine b = test::sizedLine(state, FrameLineID::b, 300, 150);
    b.showFrameLine = false;
    state.setFrameLine(b);
    state.setFrameLine(test::sizedLine(state, FrameLineID::c, 0, 150)); // no size: nothing at all
    // Line c asks for full shading but has a width of 0. It must add neither a layer nor a shaded
    // area, even where showLines names it.
    FrameLine cShaded = state.frameLine(FrameLineID::c);
    cShaded.shading = Shading::pct100;
    state.setFrameLine(cShaded);
    state.frameLeader.circle = true;
    state.frameLeader.showLines = {FrameLineID::b, FrameLineID::c};

    EXPECT_EQ(drawRecorded(state, Options{}).layerNames(),
              (std::vector<std::string>{"background", "shading", "frame-line-a", "lens-circle"}));
    const auto leader = drawRecorded(state, Options{.showLeader = true});
    const auto names = leader.layerNames();
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"background", "shading", "frame-line-b", "lens-circle"}));
    EXPECT_EQ(names[4], "leader");
    // The shading layer is still opened, as the names above show, but nothing is filled in it: b
    // has no shading set here and c has no size.
    EXPECT_TRUE(leader.named("fillPath", "shading").empty());

    // linesAndMarksOnly drops the shading and lens circle layers altogether, while the background
    // and the leader stay, each as a single layer.
    const auto lean = drawRecorded(state, Options{.showLeader = true, .linesAndMarksOnly = true});
    const auto leanNames = lean.layerNames();
    EXPECT_EQ(std::count(leanNames.begin(), leanNames.end(), "shading"), 0);
    EXPECT_EQ(std::count(leanNames.begin(), leanNames.end(), "lens-circle"), 0);
    EXPECT_EQ(std::count(leanNames.begin(), leanNames.end(), "background"), 1);
    EXPECT_EQ(std::count(leanNames.begin(), leanNames.end(), "leader"), 1);
}

TEST(FrameLineRendererTest, LineWidthScale) {
    auto state = test::canvasState(400, 200);
    FrameLine a = test::sizedLine(state, FrameLineID::a, 200, 100);
    a.lineWidth = 3;
    a.centerMark = CenterMark::smallCross;
    state.setFrameLine(a);
    // The scale can thicken a line but not thin it: 2.5 turns 3 into 7.5, while 0.5 leaves 3. NaN
    // and negative infinity also count as 1, so they cannot reach the target as a line width.
    for (const auto& [scale, width] : std::vector<std::pair<double, double>>{
             {0.5, 3}, {1, 3}, {2.5, 7.5}, {std::nan(""), 3}, {-std::numeric_limits<double>::infinity(), 3}}) {
        const auto widths = drawRecorded(state, Options{.lineWidthScale = scale}).named("setLineWidth", "frame-line-a");
        ASSERT_EQ(widths.size(), 2u); // the line and its centre mark
        for (const auto& call : widths) EXPECT_EQ(call.numbers, std::vector<double>{width}) << scale;
    }
}

TEST(FrameLineRendererTest, LensCircleIsRoundOnceDesqueezed) {
    auto state = test::canvasState(4096, 2160, 2);
    state.frameLeader.circle = true;
    state.frameLeader.circleSize = 240;
    // The scene is drawn in squeezed canvas units either way, so the recorded rectangle must not
    // depend on desqueeze. At squeeze 2 the circle is 240 wide and 480 high, and stretching the
    // width by 2 makes it 480 x 480.
    for (const bool desqueeze : {false, true}) {
        const auto recording = drawRecorded(state, Options{.desqueeze = desqueeze});
        const auto fills = recording.named("fillEllipse", "lens-circle");
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills.front().rect, QRectF(2048 - 120, 1080 - 240, 240, 480));
        EXPECT_EQ(recording.named("setLineWidth", "lens-circle").front().numbers,
                  std::vector<double>{0.0012 * 2160 + 1});
    }
    state.frameLeader.circleSize = 0; // at least one line
    // The size is raised to 1 and the height is that times the squeeze of 2, hence 2.
    EXPECT_EQ(drawRecorded(state, Options{}).named("fillEllipse", "lens-circle").front().rect.height(), 2);
}

TEST(FrameLineRendererTest, RendersAtTheOutputSizeAndWritesPNG) {
    auto state = test::canvasState(2048, 1080);
    state.setFrameLine(test::sizedLine(state, FrameLineID::a, 1800, 900));
    // Half the canvas width gives half its height, 1080 ÷ 2 = 540, so the picture keeps its
    // proportions without a rounding step.
    const auto image = FrameLineRenderer::render(state, Options{.background = Kind::gray, .outputWidth = 1024});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(1024, 540));
    EXPECT_EQ(image->format(), QImage::Format_RGBA8888_Premultiplied);
    const auto png = FrameLineRenderer::pngData(*image);
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    QImage decoded;
    // Decoding the bytes again shows that they hold a whole picture and not just the right
    // signature.
    ASSERT_TRUE(decoded.loadFromData(*png, "PNG"));
    EXPECT_EQ(decoded.size(), image->size());
    EXPECT_EQ(FrameLineRenderer::pngData(QImage()), std::nullopt);
}

TEST(FrameLineRendererTest, BackgroundsCompareByCaseAndImageObject) {
    const QImage picture(4, 4, QImage::Format_RGB32);
    EXPECT_EQ(Background(Kind::gray), Background(Kind::gray));
    EXPECT_NE(Background(Kind::gray), Background(Kind::black));
    // Copies of one QImage share their data and count as the same background. A second image of
    // equal size and format does not, so equality follows the image object rather than its pixels.
    // The hash must agree for equal backgrounds, or hashed lookups would miss them.
    EXPECT_EQ(Background(picture), Background(picture));
    EXPECT_NE(Background(picture), Background(QImage(4, 4, QImage::Format_RGB32)));
    EXPECT_EQ(hashValue(Background(picture)), hashValue(Background(picture)));
}

// Pictures of a few scenes for people to look at (build/…/artifacts).
TEST(FrameLineRendererTest, KeepsPicturesOfScenes) {
    auto state = test::canvasState(4096, 2160);
    FrameLine a = test::sizedLine(state, FrameLineID::a, 4096, 1716);
    a.guideColor = std::nullopt;
    a.shading = Shading::pct50;
    a.centerMark = CenterMark::smallCross;
    a.lineWidth = 4;
    a.customAspectW = 2.39;
    a.customAspectH = 1;
    state.setFrameLine(a);
    FrameLine b = test::sizedLine(state, FrameLineID::b, 2880, 2160);
    b.style = FrameLineStyle::corner;
    b.styleLength = StyleLength::long_;
    b.guideColor = FrameGuideColor::green;
    b.lineWidth = 4;
    state.setFrameLine(b);
    // A reference into the state, so these settings take effect at once, whereas a and b are
    // copies and need setFrameLine.
    FrameLeader& leader = state.frameLeader;
    leader.showLines = {FrameLineID::a, FrameLineID::b};
    leader.title = {"REELKIT", 72};
    leader.director = {"Director Name", 28};
    leader.directorPrefix = true;
    leader.dop = {"Camera Name", 28};
    leader.dopPrefix = true;
    leader.dopSuffix = "ASC";
    leader.siemensStars = true;
    leader.centerMarker = true;
    leader.showSensorArea = true;
    leader.circle = true;
    leader.formatArrowLines = {FrameLineID::a};
    leader.showRatioA = true;
    leader.showRatioB = true;

    struct Scene {
        std::string name;
        double squeeze;
        Options options;
    };
    // The widths keep the files small. The last scene comes out 2048 wide, because its 1024 is
    // doubled by the desqueeze.
    const Scene scenes[] = {
        {"lines-checkerboard", 1, Options{.background = Kind::checkerboard, .outputWidth = 1024}},
        {"lines-colour-bars", 1, Options{.background = Kind::colorBars, .outputWidth = 1024}},
        {"leader-black", 1, Options{.background = Kind::black, .showLeader = true, .outputWidth = 1600}},
        {"leader-white", 1, Options{.background = Kind::white, .showLeader = true, .outputWidth = 1600}},
        {"leader-desqueezed-2x", 2, Options{.background = Kind::black, .desqueeze = true, .showLeader = true, .outputWidth = 1024}},
    };
    for (const Scene& scene : scenes) {
        // The scenes share one state, so each sets its own squeeze; otherwise a value would carry
        // over to the scenes after it.
        state.lensSqueeze = scene.squeeze;
        const auto image = FrameLineRenderer::render(state, scene.options);
        ASSERT_TRUE(image) << scene.name;
        const auto path = test::artifactDir() / (scene.name + ".png");
        EXPECT_TRUE(image->save(QString::fromStdString(path.string()), "PNG")) << path;
        // The SVG comes from the same state and options as the PNG, so the two files of a scene
        // can be compared side by side.
        const auto svg = SVGRenderer::svgData(state, scene.options);
        ASSERT_TRUE(svg) << scene.name;
        QFile file(QString::fromStdString((test::artifactDir() / (scene.name + ".svg")).string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*svg);
    }
}

} // namespace
} // namespace tarsil

namespace tarsil {
namespace {

// Sizes come from project files and links unclamped; absurd ones still draw
// (cut at the canvas) without hanging or crashing.
TEST(FrameLineRendererTest, AbsurdLeaderSizesStillRender) {
    // One negative size, one far larger than the canvas and the largest integer there is, for
    // which even adding 1 or doubling in integer arithmetic would overflow.
    for (const std::int64_t size : {std::int64_t{-1'000'000}, std::int64_t{1'000'000'000'000'000},
                                    std::numeric_limits<std::int64_t>::max()}) {
        auto state = test::canvasState(400, 200);
        FrameLine a = test::sizedLine(state, FrameLineID::a, 300, 150);
        // The same size goes into the line width, the title and each of the leader's marks, so a
        // single pass covers all of these drawing paths at once.
        a.lineWidth = size;
        a.centerMark = CenterMark::largeCross;
        state.setFrameLine(a);
        FrameLeader& leader = state.frameLeader;
        leader.title = {"Title", size};
        leader.centerMarker = true;
        leader.centerMarkerSize = size;
        leader.circle = true;
        leader.circleSize = size;
        leader.siemensStars = true;
        leader.siemensStarsSize = size;
        leader.formatArrowLines = {FrameLineID::a};
        leader.formatArrowsSize = size;
        leader.showRatioA = true;
        leader.ratioLabelSize = size;
        leader.showSensorArea = true;
        leader.sensorAreaSize = size;
        // Bitmap and SVG output are both tried, since they use different targets. The check asks
        // just for a result, not for how it looks.
        for (const bool svg : {false, true}) {
            const Options options{.background = Kind::black, .showLeader = true};
            if (svg)
                EXPECT_TRUE(SVGRenderer::svgString(state, options)) << size;
            else
                EXPECT_TRUE(FrameLineRenderer::render(state, options)) << size;
        }
    }
}

} // namespace
} // namespace tarsil
