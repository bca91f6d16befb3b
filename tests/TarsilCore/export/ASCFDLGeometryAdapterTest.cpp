/*
 * Checks how an ASC FDL plan is computed from a project state, and the exact sentence given when
 * no plan can be made. The plan tests start from the shared custom state of 4000 x 2000
 * photosites, change frame lines through editLine, call makePlan and compare the result with
 * hand-computed numbers. The failure tests go through one helper that turns the thrown error into
 * its text, so message wording is part of what is pinned here. The fraction search behind the
 * aspect ratios is tested directly, and one test walks the camera catalogue for a suitable mode.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ExportTestStates.h"
#include "export/ASCFDLError.h"
#include "export/ASCFDLGeometryAdapter.h"

namespace tarsil {
namespace {

using export_test::customState;
using export_test::editLine;
using Fraction = std::pair<std::int64_t, std::int64_t>;

// Returns the text of the ASCFDLError that makePlan throws, or "no refusal" when a plan was made,
// so a missing error shows up as a plain string mismatch. The kind check does not stop the
// function, so the message is still compared afterwards. An exception of another type is not
// caught and fails the calling test.
std::string refusal(const ProjectState& state) {
    try {
        ASCFDLGeometryAdapter::makePlan(state);
    } catch (const ASCFDLError& error) {
        EXPECT_EQ(error.kind(), ASCFDLError::Kind::invalidState);
        return error.what();
    }
    return "no refusal";
}

TEST(ASCFDLGeometryAdapter, RationalApproximationTable) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        Fraction expected;
    };
    // The second argument in the loop caps the denominator at 10000. Pi therefore stops at
    // 355/113, since its next convergent, 103993/33102, is over the cap, while 1.3333 is still
    // exact as 13333/10000. Zero, negative, NaN and infinite values must give 1/1 and not an empty
    // result, and so must 0.00001, which would need a denominator of 100000.
    const Case cases[] = {
        {2.39, {239, 100}},   {16.0 / 9, {16, 9}},      {1.85, {37, 20}},  {2.0, {2, 1}},
        {4.0 / 3, {4, 3}},    {1.3333, {13333, 10000}}, {2048.0 / 1080, {256, 135}},
        {M_PI, {355, 113}},   {0.5, {1, 2}},            {1.0, {1, 1}},     {0.0, {1, 1}},
        {-2.0, {1, 1}},       {std::nan(""), {1, 1}},   {inf, {1, 1}},     {-inf, {1, 1}},
        {0.00001, {1, 1}},    {1e18, {1000000000000000000, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ASCFDLGeometryAdapter::rationalApproximation(c.value, 10000), c.expected);
    }
    // Beyond the 64-bit range there is no fraction, rather than an overflow.
    EXPECT_EQ(ASCFDLGeometryAdapter::rationalApproximation(1e30, 10000), std::nullopt);
    // 2 to the power of 63 is one more than the largest signed 64-bit integer, so this is the
    // first value above the range.
    EXPECT_EQ(ASCFDLGeometryAdapter::rationalApproximation(0x1p63, 10000), std::nullopt);
    EXPECT_EQ(ASCFDLGeometryAdapter::rationalApproximation(
                  M_PI, std::numeric_limits<std::int64_t>::max()),
              std::nullopt);
}

TEST(ASCFDLGeometryAdapter, PlanOfOneCentredLine) {
    ProjectState state = customState();
    // The padding here and in the next two fields must be trimmed from the plan; a media file of
    // nothing but a newline ends up empty.
    state.fdlSettings.contextLabel = "  Unit A  ";
    state.fdlSettings.clipName = " A001C003 ";
    state.fdlSettings.mediaFile = "\n";
    state.lensSqueeze = 2.0;
    const auto plan = ASCFDLGeometryAdapter::makePlan(state);
    EXPECT_EQ(plan.uuid, "4B1E2F3A-0000-4000-8000-000000000001");
    EXPECT_EQ(plan.creator, "Quorvane");
    EXPECT_EQ(plan.defaultIntentID, "A");
    EXPECT_EQ(plan.contextLabel, "Unit A");
    EXPECT_EQ(plan.canvasID, "CANVAS01");
    EXPECT_EQ(plan.canvasLabel, "Custom Canvas \u2014 Custom Canvas (4000 x 2000)");
    EXPECT_EQ(plan.canvasWidth, 4000);
    EXPECT_EQ(plan.canvasHeight, 2000);
    EXPECT_EQ(plan.photositeWidth, 4000);
    EXPECT_EQ(plan.physicalWidth, 36.0);
    EXPECT_EQ(plan.physicalHeight, 18.0);
    EXPECT_EQ(plan.squeeze, 2.0);
    EXPECT_EQ(plan.clipName, "A001C003");
    EXPECT_EQ(plan.mediaFile, "");
    ASSERT_EQ(plan.decisions.size(), 1u);
    const auto& a = plan.decisions[0];
    EXPECT_EQ(a.intentID, "A");
    EXPECT_EQ(a.decisionID, "CANVAS01-A");
    EXPECT_EQ(a.label, "Frame Line A");
    // The line is half the canvas in each direction and centred: x is (4000 - 2000) / 2 = 1000 and
    // y is (2000 - 1000) / 2 = 500.
    EXPECT_EQ(a.rect, (ASCFDLRect{1000, 500, 2000, 1000}));
    // No aspect ratio: 2000 x 1000 pixels at a squeeze of 2.
    EXPECT_EQ(Fraction(a.aspectWidth, a.aspectHeight), Fraction(4, 1));
    EXPECT_EQ(a.protection, 0.0);
    EXPECT_FALSE(a.protectionRect);
}

TEST(ASCFDLGeometryAdapter, RasterScalingAlignmentLabelsAndProtection) {
    // A recording raster half the size of the active area scales every rect.
    ProjectState state = customState();
    state.fdlSettings.contextLabel = "  ";
    editLine(state, FrameLineID::a, [](FrameLine& line) {
        line.offsetLeft = 100;
        // Only an empty format name falls back to "Frame Line A". A single space is kept as the
        // label, unlike the context label above, where blanks count as no label.
        line.formatName = " ";
        // A set ratio wins over the pixel shape: the line stays 2000 x 1000, yet the plan must
        // report 239/100.
        line.aspectRatio = 2.39;
    });
    editLine(state, FrameLineID::b, [](FrameLine& line) {
        line.enabled = true;
        line.alignCenterTo = FrameLineID::a;
        // Equal to minus half of B's width, and it must have no effect while B is centred on A.
        // A's offset puts the common centre at 2000 + 100 = 2100, so B starts at 2100 - 900 =
        // 1200; using B's own offset would give 200.
        line.offsetLeft = -900;
        line.frameW = 1800;
        line.frameH = 900;
        line.formatName = "Wide";
    });
    state.fdlSettings.setProtection(0.1, FrameLineID::b);
    const auto plan = ASCFDLGeometryAdapter::makePlan(state);
    EXPECT_EQ(plan.contextLabel, "User Defined");
    ASSERT_EQ(plan.decisions.size(), 2u);
    EXPECT_EQ(plan.decisions[0].label, " ");
    EXPECT_EQ(Fraction(plan.decisions[0].aspectWidth, plan.decisions[0].aspectHeight), Fraction(239, 100));
    const auto& b = plan.decisions[1];
    EXPECT_EQ(b.label, "Wide");
    // Centred on A's offsets, not its own.
    EXPECT_EQ(b.rect, (ASCFDLRect{100 + 2000 - 900, 1000 - 450, 1800, 900}));
    EXPECT_DOUBLE_EQ(b.protection, 0.1);
    ASSERT_TRUE(b.protectionRect);
    // A protection of 0.1 is a share of the outer rectangle, not of the line: 1800 / (1 - 0.1) =
    // 2000 and 900 / 0.9 = 1000. Adding ten percent to the line would give 1980 and 990. The outer
    // rectangle keeps the line's centre.
    EXPECT_NEAR(b.protectionRect->width, 2000, 1e-9);
    EXPECT_NEAR(b.protectionRect->height, 1000, 1e-9);
    EXPECT_NEAR(b.protectionRect->x + b.protectionRect->width / 2, b.rect.x + b.rect.width / 2, 1e-9);
    EXPECT_NEAR(b.protectionRect->y + b.protectionRect->height / 2, b.rect.y + b.rect.height / 2, 1e-9);
}

TEST(ASCFDLGeometryAdapter, OnlyLineBEnabled) {
    ProjectState state = customState();
    editLine(state, FrameLineID::a, [](FrameLine& line) { line.enabled = false; });
    editLine(state, FrameLineID::b, [](FrameLine& line) { line.enabled = true; });
    // The default intent still points at line A, which is now disabled. No other enabled line is
    // picked in its place; the plan works only after the default is moved to B.
    EXPECT_EQ(refusal(state), "The default ASC FDL intent must reference an enabled frame line.");
    state.fdlSettings.defaultFrameLine = FrameLineID::b;
    const auto plan = ASCFDLGeometryAdapter::makePlan(state);
    ASSERT_EQ(plan.decisions.size(), 1u);
    EXPECT_EQ(plan.decisions[0].intentID, "B");
    EXPECT_EQ(plan.decisions[0].decisionID, "CANVAS01-B");
}

TEST(ASCFDLGeometryAdapter, EdgesWithinAThousandthOfAPixel) {
    for (const auto& [outside, fits] : {std::pair{0.0005, true}, std::pair{0.002, false}}) {
        SCOPED_TRACE(outside);
        ProjectState state = customState();
        // Line A spans the whole width and sticks out on the right.
        editLine(state, FrameLineID::a, [&](FrameLine& line) {
            // The offset of half the excess keeps the left edge at 0, so the whole excess lands on
            // the right. With 0.0005 the centre is 2000.00025 and the right edge 4000.0005, inside
            // the tolerance; with 0.002 the right edge is 4000.002 and the line is refused.
            line.frameW = 4000 + outside;
            line.offsetLeft = outside / 2;
        });
        if (fits) EXPECT_NO_THROW(ASCFDLGeometryAdapter::makePlan(state));
        else EXPECT_EQ(refusal(state), "Frame line A must fit inside the recording canvas.");
    }
}

TEST(ASCFDLGeometryAdapter, RefusalsInOrder) {
    const double huge = 1e30;
    struct Case {
        const char* name;
        std::function<void(ProjectState&)> edit;
        std::string message;
    };
    const std::string unknown = "Unknown camera, imager mode, or recording resolution.";
    const std::vector<Case> cases = {
        {"unknown camera", [](ProjectState& s) { s.cameraID = "no-such-camera"; }, unknown},
        {"unknown mode",
         [](ProjectState& s) {
             s = CameraDatabase::defaultState();
             s.imagerModeID = "no-such-mode";
         },
         unknown},
        {"unknown raster", [](ProjectState& s) { s.resolutionID = "no-such-raster"; }, unknown},
        {"no physical size",
         [](ProjectState& s) { s.customSensorWidthMM.reset(); },
         "ASC FDL export requires published physical sensor geometry: Apple and Blackmagic do not "
         "publish it, and the Custom camera needs a user-specified Physical Size."},
        {"no line enabled",
         [](ProjectState& s) { editLine(s, FrameLineID::a, [](FrameLine& l) { l.enabled = false; }); },
         "Enable at least one frame line before exporting ASC FDL."},
        {"line without height",
         [](ProjectState& s) { editLine(s, FrameLineID::a, [](FrameLine& l) { l.frameH = 0; }); },
         "Frame line A has no usable geometry."},
        {"line with NaN width",
         [](ProjectState& s) { editLine(s, FrameLineID::a, [](FrameLine& l) { l.frameW = std::nan(""); }); },
         "Frame line A has no usable geometry."},
        {"line off the canvas",
         [](ProjectState& s) { editLine(s, FrameLineID::a, [](FrameLine& l) { l.offsetTop = -600; }); },
         "Frame line A must fit inside the recording canvas."},
        {"A refused before B is looked at",
         [](ProjectState& s) {
             editLine(s, FrameLineID::a, [](FrameLine& l) { l.frameW = 0; });
             editLine(s, FrameLineID::b, [](FrameLine& l) {
                 l.enabled = true;
                 l.offsetLeft = 1e9;
             });
         },
         "Frame line A has no usable geometry."},
        {"protection off the canvas",
         [](ProjectState& s) {
             editLine(s, FrameLineID::a, [](FrameLine& l) { l.frameW = 3900; });
             s.fdlSettings.setProtection(0.3, FrameLineID::a);
         },
         "ASC FDL protection for line A extends outside the recording canvas."},
        {"squeeze far beyond any frame shape",
         [&](ProjectState& s) { s.lensSqueeze = huge; },
         "Frame line A has no usable geometry."},
        {"aspect ratio far beyond any frame shape",
         [&](ProjectState& s) { editLine(s, FrameLineID::a, [&](FrameLine& l) { l.aspectRatio = huge; }); },
         "Frame line A has no usable geometry."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for every row keeps one edit from leaking into the next.
        ProjectState state = customState();
        c.edit(state);
        EXPECT_EQ(refusal(state), c.message);
    }
}

TEST(ASCFDLGeometryAdapter, CropCheckNamesTheRaster) {
    // A catalogue mode whose raster differs from the active area in shape.
    for (const auto& camera : CameraDatabase::cameras()) {
        for (const auto& mode : camera.imagerModes) {
            // Modes without published physical geometry would be refused for that reason, with a
            // different sentence. The height test keeps zero out of the division below.
            if (!mode.hasPublishedPhysicalGeometry() || mode.activePhotositesH == 0) continue;
            for (const auto& raster : mode.supportedResolutions()) {
                const double sensor = double(mode.activePhotositesW) / double(mode.activePhotositesH);
                const double recorded = double(raster.width) / double(raster.height);
                // The difference is relative to the sensor's shape: 16:9 against 17:9 differs by
                // about 6 percent and qualifies, while anything up to half a percent is passed
                // over.
                if (std::abs(sensor - recorded) / sensor <= 0.005) continue;
                ProjectState state(camera.id, std::nullopt, mode.id, raster.id, Codec::appleProRes, 1.0);
                EXPECT_EQ(refusal(state), "ASC FDL export needs a verified sensor-to-recording crop for " +
                                              raster.displayName + ".");
                // The first match is enough. Returning here also means that the skip after the
                // loops is reached only when the catalogue holds no such mode.
                return;
            }
        }
    }
    GTEST_SKIP() << "the catalogue has no mode whose raster differs in shape";
}

} // namespace
} // namespace tarsil
