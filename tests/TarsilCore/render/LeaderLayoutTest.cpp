/*
 * Checks the layout arithmetic of the leader: how texts are measured, which text and size an
 * element shows, where its rectangle lies, and how ratio labels, stars, logo and camera line are
 * derived. The path under test runs from a ProjectState through ratioLabels and cameraInfoLine
 * into a Context, and from there with the FrameLeader into displayText, effectiveLayout and rect.
 * Positions are fractions of the canvas, point sizes refer to a height of 1080, and horizontal
 * sizes are divided by the squeeze. Text widths come from the installed font, so expected widths
 * are measured rather than written down.
 */
#include <clocale>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <QFont>
#include <QLocale>
#include <QRawFont>

#include "RenderFixtures.h"
#include "platform/FontRegistry.h"
#include "render/LeaderLayout.h"
#include "render/TextLine.h"

namespace tarsil {
namespace {

namespace LL = LeaderLayout;

// Reorders the constructor's arguments so that a test names just the parts it needs. A part left
// at its default is absent from the context, and the element that depends on it then has no
// rectangle.
LL::Context context(double w, double h, double squeeze = 1, std::map<FrameLineID, LL::RatioLabel> ratios = {},
                   std::optional<std::string> cameraInfo = std::nullopt,
                   std::optional<double> logoAspect = std::nullopt,
                   std::optional<std::string> sensorLabel = std::nullopt) {
    return LL::Context(w, h, logoAspect, squeeze, std::move(sensorLabel), std::move(cameraInfo), std::move(ratios));
}

TEST(LeaderLayoutTest, TheLeaderFontIsInterMedium) {
    // Asserted first, because with a substitute font the checks below would fail without telling
    // the reason.
    ASSERT_TRUE(reelkit::FontRegistry::families().leaderIsInter) << "fonts-inter is not installed";
    const TextLine line = LL::typeset("Leader", 30, QColor(0, 0, 0));
    ASSERT_FALSE(line.isEmpty());
    const QRawFont font = line.runs().front().glyphs.rawFont();
    EXPECT_EQ(font.familyName(), QStringLiteral("Inter"));
    EXPECT_EQ(font.weight(), QFont::Medium);
}

TEST(LeaderLayoutTest, MeasuresInTheRegisteredFontProportionally) {
    const QSizeF small = LL::measureSingleLine("Framing Canvas  4096 x 2160", 20);
    const QSizeF large = LL::measureSingleLine("Framing Canvas  4096 x 2160", 50);
    EXPECT_GT(small.width(), 100);
    // One line is 1.25 times the font size high: 1.25 × 20 = 25.
    EXPECT_DOUBLE_EQ(small.height(), 25);
    EXPECT_NEAR(large.width() / small.width(), 2.5, 1e-9); // no hinting or size rounding
    // Measuring and typesetting must give the same width, or drawn text would not fit the
    // rectangle computed for it.
    EXPECT_DOUBLE_EQ(large.width(), LL::typeset("Framing Canvas  4096 x 2160", 50, QColor()).width());

    struct Case {
        std::string text;
        double fontPx;
        int lines;
    };
    // Empty text or a size of zero or less measures as nothing. Otherwise the height counts
    // newlines plus one, so "\n" alone is two lines high although its width is zero.
    for (const Case& c : {Case{"", 20, 0}, Case{"One", 0, 0}, Case{"One", -4, 0}, Case{"One", 20, 1},
                          Case{"One\nThree three", 20, 2}, Case{"A\n\nB", 20, 3}, Case{"\n", 20, 2}}) {
        const QSizeF size = LL::measure(c.text, c.fontPx);
        EXPECT_DOUBLE_EQ(size.height(), c.lines * 1.25 * c.fontPx) << c.text;
        double widest = 0;
        std::size_t start = 0;
        // Splits at newlines by hand and keeps the widest piece, as an independent check on
        // measure. The body runs at least once, so empty text is handled as one empty piece.
        for (;;) {
            const auto end = c.text.find('\n', start);
            // For the last piece end is npos, and end - start is then a huge count that substr
            // cuts down to the rest of the string.
            widest = std::max(widest, LL::measureSingleLine(c.text.substr(start, end - start), c.fontPx).width());
            if (end == std::string::npos) break;
            start = end + 1;
        }
        EXPECT_DOUBLE_EQ(size.width(), c.lines == 0 ? 0 : widest) << c.text;
    }
}

TEST(LeaderLayoutTest, ContextClampsTheSqueeze) {
    // The squeeze is a divisor in the layout, so zero, negative and tiny values are raised to
    // 0.01. NaN fails every ordered comparison, so it has to be caught by the way the clamp is
    // written.
    for (const double given : {0.0, -1.0, 0.001, std::nan("")}) EXPECT_DOUBLE_EQ(context(10, 10, given).squeeze, 0.01);
    EXPECT_DOUBLE_EQ(context(10, 10, 1.8).squeeze, 1.8);
}

TEST(LeaderLayoutTest, DisplayTexts) {
    FrameLeader leader;
    leader.title = {"Title", 72};
    leader.director = {"Director Name", 30};
    leader.dop = {"Camera Name", 26};
    leader.text1 = {"", 18};
    leader.text2 = {"Second", 20};
    leader.ratioLabelSize = 33;
    leader.sensorAreaSize = 19;
    // Line A has no label at all and line C has one with empty text. Both must end up as no
    // display text, while B shows its text.
    const auto ctx = context(4096, 2160, 1, {{FrameLineID::b, {"B  1.85:1", {}}}, {FrameLineID::c, {"", {}}}},
                             "Mode  ·  Squeeze 1.00x", std::nullopt, "Framing Canvas  4096 x 2160");

    struct Case {
        LeaderElementID element;
        bool directorPrefix;
        bool dopPrefix;
        std::string dopSuffix;
        std::optional<LL::DisplayText> expected;
    };
    // The table covers three sources of text: the leader's own fields, the context's ratio labels,
    // and the context's sensor and camera lines. Ratio labels take ratioLabelSize (33), while the
    // sensor label and the camera line share sensorAreaSize (19).
    const Case cases[] = {
        {LeaderElementID::title, false, false, "", LL::DisplayText{"Title", 72}},
        {LeaderElementID::director, false, false, "", LL::DisplayText{"Director Name", 30}},
        {LeaderElementID::director, true, false, "", LL::DisplayText{"DIR: Director Name", 30}},
        {LeaderElementID::dop, false, true, "ASC", LL::DisplayText{"DoP: Camera Name, ASC", 26}},
        {LeaderElementID::dop, false, true, "", LL::DisplayText{"DoP: Camera Name", 26}},
        {LeaderElementID::dop, false, false, "BSC", LL::DisplayText{"Camera Name, BSC", 26}},
        {LeaderElementID::text1, false, false, "", std::nullopt},
        {LeaderElementID::text2, false, false, "", LL::DisplayText{"Second", 20}},
        {LeaderElementID::logo, false, false, "", std::nullopt},
        {LeaderElementID::ratioA, false, false, "", std::nullopt},
        {LeaderElementID::ratioB, false, false, "", LL::DisplayText{"B  1.85:1", 33}},
        {LeaderElementID::ratioC, false, false, "", std::nullopt},
        {LeaderElementID::sensorLabel, false, false, "", LL::DisplayText{"Framing Canvas  4096 x 2160", 19}},
        {LeaderElementID::cameraInfo, false, false, "", LL::DisplayText{"Mode  ·  Squeeze 1.00x", 19}},
    };
    for (const Case& c : cases) {
        // All three settings are written for each case, so no prefix or suffix carries over from
        // the case before.
        leader.directorPrefix = c.directorPrefix;
        leader.dopPrefix = c.dopPrefix;
        leader.dopSuffix = c.dopSuffix;
        EXPECT_EQ(LL::displayText(c.element, leader, ctx), c.expected) << toString(c.element);
    }
    // The prefix alone shows nothing.
    leader.director.text.clear();
    leader.directorPrefix = true;
    EXPECT_EQ(LL::displayText(LeaderElementID::director, leader, ctx), std::nullopt);
    // textField gives the stored field as it is. The camera line is generated and has no such
    // field, hence nullopt.
    EXPECT_EQ(LL::textField(LeaderElementID::text2, leader), (LeaderTextField{"Second", 20}));
    EXPECT_EQ(LL::textField(LeaderElementID::cameraInfo, leader), std::nullopt);
}

TEST(LeaderLayoutTest, AnEmptyLeaderShowsTheCameraLineAndRatioLabels) {
    auto state = test::canvasState(4096, 2160);
    state.setFrameLine(test::sizedLine(state, FrameLineID::a, 4096, 1716));
    state.frameLeader.showRatioA = true;
    state.frameLeader.showRatioB = true; // B is disabled: no label
    FrameLeader& leader = state.frameLeader;
    // With the title cleared, what remains comes from the context: A's label and the camera line.
    // The context has no sensor label and no logo aspect, so those elements drop out.
    leader.title.text.clear();
    const auto mode = CameraDatabase::imagerMode(state);
    ASSERT_TRUE(mode);
    const auto ctx = context(4096, 2160, 1, LL::ratioLabels(state, 4096, 2160, 1), LL::cameraInfoLine(state, *mode, false));
    const auto rects = LL::elementRects(leader, ctx);
    std::vector<LeaderElementID> found;
    // Collects the elements in iteration order, so the comparison below also fixes that ratio
    // labels come before the camera line.
    for (const auto& [element, rect] : rects) found.push_back(element);
    EXPECT_EQ(found, (std::vector<LeaderElementID>{LeaderElementID::ratioA, LeaderElementID::cameraInfo}));
}

TEST(LeaderLayoutTest, RectanglesAnchorAlignAndGrowUpwards) {
    FrameLeader leader;
    // Point sizes refer to a canvas 1080 high: 18 × 2160 / 1080 = 36 pixels.
    const double fontPx = 18.0 * 2160 / 1080;
    const std::string info = "First line\n\nThird and longest line";
    const double widest = LL::measureSingleLine("Third and longest line", fontPx).width();

    // The default centred camera line; a multi-line block grows upwards.
    for (const double squeeze : {1.0, 2.0}) {
        const auto rect = LL::rect(LeaderElementID::cameraInfo, leader, context(4096, 2160, squeeze, {}, info));
        ASSERT_TRUE(rect);
        EXPECT_NEAR(rect->width(), widest / squeeze, 1e-9);
        EXPECT_DOUBLE_EQ(rect->height(), 3 * 1.25 * fontPx);
        // The anchor marks the top of the last line, and each earlier line pushes the block up by
        // 1.25 × 36 = 45. With three lines the top is 1972.728 - 90 = 1882.728, so adding lines
        // never moves the text down off the canvas.
        EXPECT_NEAR(rect->top(), 0.9133 * 2160 - 2 * 1.25 * fontPx, 1e-9);
        EXPECT_NEAR(rect->center().x(), 2048, 1e-9);
    }

    // Stored layouts and their alignments.
    struct Case {
        LeaderTextAlignment alignment;
        double expectedLeft; // as a fraction of the width from the anchor
    };
    leader.title = {"Title", 36};
    const double titleWidth = LL::measureSingleLine("Title", 36.0 * 2160 / 1080).width();
    // The anchor is at 0.25 × 4096 = 1024. Left alignment starts the text there, centre starts it
    // half a width earlier, and right a full width earlier so that it ends there.
    for (const Case& c : {Case{LeaderTextAlignment::left, 0}, Case{LeaderTextAlignment::center, -0.5},
                          Case{LeaderTextAlignment::right, -1}}) {
        leader.setLayout({{0.25, 0.5}, c.alignment}, LeaderElementID::title);
        const auto rect = LL::rect(LeaderElementID::title, leader, context(4096, 2160));
        ASSERT_TRUE(rect);
        EXPECT_NEAR(rect->left(), 1024 + c.expectedLeft * titleWidth, 1e-9) << toString(c.alignment);
        EXPECT_DOUBLE_EQ(rect->top(), 1080); // one line: no upward growth
    }
    // A zero point size has no rectangle.
    leader.title.pointSize = 0;
    // No rectangle at all, rather than one of zero size, so callers can treat the element as not
    // shown.
    EXPECT_EQ(LL::rect(LeaderElementID::title, leader, context(4096, 2160)), std::nullopt);
}

TEST(LeaderLayoutTest, EffectiveLayoutPrefersStoredThenRatioDefaultThenTable) {
    FrameLeader leader;
    const LeaderElementLayout corner{{0.1, 0.2}, LeaderTextAlignment::left};
    const auto ctx = context(4096, 2160, 1, {{FrameLineID::a, {"A  2.39:1", corner}}});
    // Nothing is stored for A yet, so the corner computed for its label is used.
    EXPECT_EQ(LL::effectiveLayout(LeaderElementID::ratioA, leader, ctx), corner);
    const LeaderElementLayout moved{{0.7, 0.8}, LeaderTextAlignment::right};
    leader.setLayout(moved, LeaderElementID::ratioA);
    EXPECT_EQ(LL::effectiveLayout(LeaderElementID::ratioA, leader, ctx), moved);
    // Erasing the stored layout brings the label's own corner back, so moving an element does not
    // overwrite its default.
    leader.layouts.erase(LeaderElementID::ratioA);
    EXPECT_EQ(LL::effectiveLayout(LeaderElementID::ratioA, leader, ctx), corner);
    // B has neither a stored layout nor a label in the context, which leaves the fixed table as
    // the last resort.
    EXPECT_EQ(LL::effectiveLayout(LeaderElementID::ratioB, leader, ctx),
              (LeaderElementLayout{{0.5, 0.5}, LeaderTextAlignment::center}));
    leader.layouts.clear();
    EXPECT_EQ(LL::effectiveLayout(LeaderElementID::sensorLabel, leader, ctx),
              (LeaderElementLayout{{0.012, 0.012}, LeaderTextAlignment::left}));
}

TEST(LeaderLayoutTest, RatioLabelTextsAndCorners) {
    struct Case {
        std::optional<double> aspectRatio;
        std::optional<double> customW;
        std::optional<double> customH;
        double squeeze;
        std::string expected;
    };
    // A complete custom pair wins over aspectRatio, as 2:1 does over 2.39. With just one custom
    // value, or none of the three, the ratio comes from the frame: 4096 / 1716 ≈ 2.39. In the last
    // row the stored 1.85 is not shown; the frame is desqueezed instead, 4096 × 2 / 1716 ≈ 4.77.
    const Case cases[] = {
        {17.0 / 9.0, std::nullopt, std::nullopt, 1, "A  17:9"},
        {2.39, 2.0, 1.0, 1, "A  2:1"},
        {std::nullopt, 2.39, 1.0, 1, "A  2.39:1"},
        {std::nullopt, 1.0 / 3.0, 1.0, 1, "A  0.333333:1"},
        {std::nullopt, 2.39, std::nullopt, 1, "A  2.39:1"}, // one custom value: the frame's ratio
        {std::nullopt, std::nullopt, std::nullopt, 1, "A  2.39:1"},
        {1.85, std::nullopt, std::nullopt, 2, "A  4.77:1"},
    };
    for (const Case& c : cases) {
        auto state = test::canvasState(4096, 2160, c.squeeze);
        FrameLine line = test::sizedLine(state, FrameLineID::a, 4096, 1716);
        line.aspectRatio = c.aspectRatio;
        line.customAspectW = c.customW;
        line.customAspectH = c.customH;
        state.setFrameLine(line);
        state.frameLeader.showRatioA = true;
        const auto labels = LL::ratioLabels(state, 4096, 2160, c.squeeze);
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels.at(FrameLineID::a).text, c.expected);
        // Just inside the frame's top-left corner (0, 222).
        const LeaderElementLayout layout = labels.at(FrameLineID::a).defaultLayout;
        // Both insets are taken from the canvas height so that they look alike on wide and narrow
        // canvases. Across it is 0.02 × 2160 = 43.2 pixels, or 21.6 at squeeze 2, and down it is
        // 25.92, giving y = 247.92 / 2160.
        EXPECT_NEAR(layout.position.x, 0.02 * 2160 / c.squeeze / 4096, 1e-12);
        EXPECT_NEAR(layout.position.y, (222 + 0.012 * 2160) / 2160, 1e-12);
        EXPECT_EQ(layout.alignment, LeaderTextAlignment::left);
    }
}

TEST(LeaderLayoutTest, RatioLabelsOnlyForShownEnabledSizedLines) {
    auto state = test::canvasState(4096, 2160);
    // Each line fails a different condition: A is not shown, B is disabled and C has no width.
    // Turning A's label on then yields exactly one.
    state.setFrameLine(test::sizedLine(state, FrameLineID::a, 2000, 1000));
    FrameLine b = test::sizedLine(state, FrameLineID::b, 2000, 1000);
    b.enabled = false;
    state.setFrameLine(b);
    state.setFrameLine(test::sizedLine(state, FrameLineID::c, 0, 1000));
    state.frameLeader.showRatioA = false;
    state.frameLeader.showRatioB = true;
    state.frameLeader.showRatioC = true;
    EXPECT_TRUE(LL::ratioLabels(state, 4096, 2160, 1).empty());
    state.frameLeader.showRatioA = true;
    EXPECT_EQ(LL::ratioLabels(state, 4096, 2160, 1).size(), 1u);
}

TEST(LeaderLayoutTest, StarFitTargetsAndRegions) {
    auto state = test::canvasState(4096, 2160);
    FrameLine b = test::sizedLine(state, FrameLineID::b, 2000, 1000);
    // Centred, the frame would start at (4096 - 2000) / 2 = 1048. The left offset of 100 moves it
    // to 1148, while the top stays at (2160 - 1000) / 2 = 580.
    b.offsetLeft = 100;
    state.setFrameLine(b);
    struct Case {
        SiemensStarsFitTarget stored;
        bool bEnabled;
        SiemensStarsFitTarget effective;
        QRectF region;
    };
    const QRectF whole(0, 0, 4096, 2160);
    // A target that names a disabled line falls back to the sensor, and the stored choice is left
    // alone. Custom remains custom but has the whole canvas as its region.
    const Case cases[] = {
        {SiemensStarsFitTarget::b, true, SiemensStarsFitTarget::b, QRectF(1148, 580, 2000, 1000)},
        {SiemensStarsFitTarget::b, false, SiemensStarsFitTarget::sensor, whole},
        {SiemensStarsFitTarget::a, true, SiemensStarsFitTarget::sensor, whole}, // A is disabled
        {SiemensStarsFitTarget::sensor, true, SiemensStarsFitTarget::sensor, whole},
        {SiemensStarsFitTarget::custom, true, SiemensStarsFitTarget::custom, whole},
    };
    for (const Case& c : cases) {
        b.enabled = c.bEnabled;
        state.setFrameLine(b);
        state.frameLeader.siemensStarsFit = c.stored;
        EXPECT_EQ(LL::effectiveStarFit(state, 4096, 2160), c.effective) << toString(c.stored);
        EXPECT_EQ(LL::starFitRegion(state, 4096, 2160), c.region) << toString(c.stored);
    }
}

TEST(LeaderLayoutTest, StarPlacement) {
    const QRectF area(0, 0, 4096, 2160);
    for (const double squeeze : {1.0, 2.0}) {
        // With both offsets given, they are the distances of the star centres from the edges,
        // mirrored into the other corners: 4096 - 100 = 3996 and 2160 - 50 = 2110. The squeeze
        // does not alter them.
        const auto custom = LL::starPlacement(area, 140, squeeze, 100.0, 50.0);
        EXPECT_EQ(custom.centers[0], QPointF(100, 50));
        EXPECT_EQ(custom.centers[1], QPointF(3996, 50));
        EXPECT_EQ(custom.centers[2], QPointF(100, 2110));
        EXPECT_EQ(custom.centers[3], QPointF(3996, 2110));
    }
    // A single offset is ignored, so y is not 50. The radius is 140 × 2160 / 1080 = 280 and the
    // centre lies 1.35 × 280 = 378 from the top, and 189 from the left because of the squeeze.
    const auto squeezed = LL::starPlacement(area, 140, 2, std::nullopt, 50.0); // one offset: automatic
    const double r = 140.0 / 1080 * 2160;
    EXPECT_DOUBLE_EQ(squeezed.radius, r);
    EXPECT_DOUBLE_EQ(squeezed.centers[0].y(), 1.35 * r);
    EXPECT_DOUBLE_EQ(squeezed.centers[0].x(), 1.35 * r / 2);
    EXPECT_DOUBLE_EQ(LL::starPlacement(area, 0, 1, std::nullopt, std::nullopt).radius, 0);
    // The radius is capped at the smaller side divided by 2.7, which is twice 1.35. At the cap,
    // 2160 / 2.7 = 800, the upper and lower centres meet in the middle and do not cross.
    EXPECT_DOUBLE_EQ(LL::starPlacement(area, 100000, 1, std::nullopt, std::nullopt).radius, 2160 / 2.7);
    // A narrow region after desqueezing: d is the desqueezed width.
    EXPECT_DOUBLE_EQ(LL::starPlacement(QRectF(0, 0, 500, 2160), 100000, 2, std::nullopt, std::nullopt).radius,
                     1000 / 2.7);
}

TEST(LeaderLayoutTest, LogoRectangle) {
    FrameLeader leader;
    leader.logoSource = *LogoSource::custom("file:///home/user/logo.png");
    // A height fraction of zero is raised to 0.01, so the logo stays 21.6 pixels high and can
    // still be seen and grabbed.
    leader.logoHeightFraction = 0;
    const auto rect = LL::rect(LeaderElementID::logo, leader, context(4096, 2160, 2, {}, std::nullopt, 2.0));
    ASSERT_TRUE(rect);
    EXPECT_DOUBLE_EQ(rect->height(), 0.01 * 2160);
    // Aspect 2 divided by squeeze 2 is 1, so the rectangle is square on the squeezed canvas.
    EXPECT_DOUBLE_EQ(rect->width(), rect->height());
    EXPECT_DOUBLE_EQ(rect->center().x(), 2048);
    EXPECT_DOUBLE_EQ(rect->top(), 0.045 * 2160);
    EXPECT_EQ(LL::rect(LeaderElementID::logo, leader, context(4096, 2160)), std::nullopt); // no image
    leader.logoSource = LogoSource::none();
    // The aspect alone is not enough: without a chosen source there is no logo even though the
    // context has an image shape.
    EXPECT_EQ(LL::rect(LeaderElementID::logo, leader, context(4096, 2160, 1, {}, std::nullopt, 2.0)), std::nullopt);
}

TEST(LeaderLayoutTest, SensorAreaLabel) {
    ImagerMode mode;
    mode.activePhotositesW = 4096;
    mode.activePhotositesH = 2160;
    // Without physical dimensions the numbers describe a canvas, not a sensor, and the wording
    // says so.
    EXPECT_EQ(LL::sensorAreaLabel(mode), "Framing Canvas  4096 x 2160");
    mode.sensorWidthMM = 24.9;
    mode.sensorHeightMM = 13.1;
    EXPECT_EQ(LL::sensorAreaLabel(mode), "Sensor Active Image Area  4096 x 2160");
    // The flag overrides the dimensions, so unpublished geometry is not presented as a sensor area
    // even when millimetres are filled in.
    mode.physicalGeometryPublished = false;
    EXPECT_EQ(LL::sensorAreaLabel(mode), "Framing Canvas  4096 x 2160");
}

TEST(LeaderLayoutTest, CameraInformationLine) {
    // The user-defined camera with every label.
    auto custom = test::canvasState(6000, 3000, 1.5);
    // The stray spaces and the newline in the first label are deliberate. In paragraph form a
    // newline separates the parts, so one inside a label has to become a space or it would split
    // that label in two.
    custom.customCameraLabels = {"  Maker\nName ", "Rig", "Open Gate", "RAW 12", "Full Raster"};
    const auto mode = CameraDatabase::imagerMode(custom);
    ASSERT_TRUE(mode);
    EXPECT_EQ(LL::cameraInfoLine(custom, *mode, false),
              "Maker Name  ·  Rig  ·  Open Gate  ·  RAW 12  ·  Full Raster (6000 x 3000)  ·  Squeeze 1.50x");
    EXPECT_EQ(LL::cameraInfoLine(custom, *mode, true),
              "Maker Name\nRig\nOpen Gate\nRAW 12\nFull Raster (6000 x 3000)\nSqueeze 1.50x");
    // Without labels the camera and canvas get fixed names, the codec's own name is used, and the
    // raster part drops out, which takes the line from six parts to four.
    custom.customCameraLabels = {};
    EXPECT_EQ(LL::cameraInfoLine(custom, *CameraDatabase::imagerMode(custom), false),
              "User Defined  ·  Custom Canvas  ·  " + std::string(toString(Codec::custom)) + "  ·  Squeeze 1.50x");

    // A catalogue camera with a capture profile and variants.
    const CameraModel* phone = nullptr;
    // Looks the camera up by its properties instead of by id, so the test survives changes to the
    // catalogue. The last match is kept.
    for (const CameraModel* camera : CameraDatabase::cameras(CameraManufacturer::apple))
        if (camera->captureProfileName && !camera->softwareVariants.empty()) phone = camera;
    // Stops the test here if no camera qualifies, since the next lines dereference the pointer.
    ASSERT_NE(phone, nullptr);
    const CameraSoftwareVariant& variant = phone->softwareVariants.back();
    ASSERT_FALSE(variant.imagerModes.empty());
    const ImagerMode& lensMode = variant.imagerModes.front();
    ProjectState state(phone->id, variant.id, lensMode.id, "", Codec::hevc, 1);
    EXPECT_EQ(LL::cameraInfoLine(state, lensMode, false),
              phone->displayName + "  ·  " + *phone->captureProfileName + "  ·  " + variant.displayName + "  ·  " +
                  lensMode.displayName + "  ·  " + std::string(toString(Codec::hevc)) + "  ·  Squeeze 1.00x");

    // A camera the catalogue does not hold starts with the mode.
    ProjectState unknown("no-such-camera", std::nullopt, "m", "r", Codec::hevc, 2);
    // rfind with position 0 can match just at the start, so this checks the beginning of the line:
    // no camera name and no separator may come before the mode.
    EXPECT_EQ(LL::cameraInfoLine(unknown, lensMode, false).rfind(lensMode.displayName + "  ·  ", 0), 0u);
}

TEST(LeaderLayoutTest, NumbersKeepPointsUnderAGermanLocale) {
    // Copied into a string because the buffer setlocale returns may be overwritten by the next
    // call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // A failed setlocale leaves the locale as it was, so skipping here needs no clean-up. The Qt
    // default is changed after this point.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const QLocale previousQt;
    // The C locale and Qt's default locale are separate settings, and either could turn 2.39 into
    // 2,39, so both are switched.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    auto state = test::canvasState(4096, 2160, 1.85);
    FrameLine line = test::sizedLine(state, FrameLineID::a, 4096, 1716);
    line.customAspectW = 2.39;
    line.customAspectH = 1;
    state.setFrameLine(line);
    state.frameLeader.showRatioA = true;
    FrameLine b = test::sizedLine(state, FrameLineID::b, 2000, 1000);
    state.setFrameLine(b);
    state.frameLeader.showRatioB = true;
    const auto labels = LL::ratioLabels(state, 4096, 2160, 1.85);
    const std::string info = LL::cameraInfoLine(state, *CameraDatabase::imagerMode(state), false);

    // Both locales are restored before the first expectation, so a failing check cannot leave
    // German formatting behind for later tests.
    QLocale::setDefault(previousQt);
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(labels.at(FrameLineID::a).text, "A  2.39:1");
    // B has no custom pair, so its ratio is computed from the frame: 2000 × 1.85 / 1000 = 3.70.
    // A's label tests the custom pair's number format, and the camera line the squeeze's.
    EXPECT_EQ(labels.at(FrameLineID::b).text, "B  3.70:1");
    EXPECT_NE(info.find("Squeeze 1.85x"), std::string::npos) << info;
}

} // namespace
} // namespace tarsil
