/*
 * Drives the ARRI frame line exporter with small project states and checks the XML or the refusal
 * it gives. Each test starts from the same worked example, changes its lines or the catalogue's
 * answers, and exports. Results are compared with a golden file, searched for exact fragments, or
 * matched against the text of the error. The catalogue is a pair of functions, one for the camera
 * and one for the mode, so a test can replace either without touching the project state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "export/ARRIFrameLineExporter.h"
#include "platform/TextFormat.h"
#include "ExportTestStates.h"
#include "FrameLineFileCheck.h"

namespace tarsil {
namespace {

using export_test::catalogueWith;
using export_test::editLine;
using export_test::expectWellFormed;

// Binary mode keeps line ends as they are stored, so the comparison is byte for byte. A file that
// can't be opened reads as an empty string, and the golden comparison then fails.
std::string readGolden(const char* name) {
    std::ifstream in(std::string(EXPORT_GOLDEN_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// Line A only: fullBox, 2000 x 1000 moved 400 right and 100 up on a
/// 4000 x 2000 area, named "Main".
ProjectState workedExample() {
    // Offsets move the frame from the centred position, positive to the right and downwards. The
    // left edge is (4000 - 2000) / 2 + 400 = 1400, or 0.35 of the width, and the top edge (2000 -
    // 1000) / 2 - 100 = 400, or 0.2 of the height. The corner check at the end of the file relies
    // on these fractions.
    ProjectState state = export_test::customState(4000, 2000);
    editLine(state, FrameLineID::a, [](FrameLine& line) {
        line.style = FrameLineStyle::fullBox;
        line.frameW = 2000;
        line.frameH = 1000;
        line.offsetLeft = 400;
        line.offsetTop = -100;
        line.lineWidth = 2;
        line.scalingPct = 100;
        line.formatName = "Main";
        line.showFrameLine = true;
    });
    return state;
}

std::string exportWith(const ExportCatalogue& catalogue, const ProjectState& state) {
    return ARRIFrameLineExporter(catalogue).exportState(state);
}

// Turns a refused export into its message, so that tables of cases can compare plain text. An
// export that goes through gives "(exported)", which matches none of the expected messages.
// Exceptions of another type pass through and fail the test.
std::string refusal(const ExportCatalogue& catalogue, const ProjectState& state) {
    try {
        exportWith(catalogue, state);
    } catch (const ExportError& error) {
        EXPECT_EQ(error.kind(), ExportError::Kind::invalidState);
        return error.message();
    }
    return "(exported)";
}

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

TEST(ARRIFrameLineExporter, WorkedExampleMatchesTheGoldenFile) {
    const auto xml = exportWith(catalogueWith("arri-alexa-35", 4000, 2000), workedExample());
    EXPECT_EQ(xml, readGolden("arri_framelines22_worked_example.xml"));
    expectWellFormed(xml);
    const ARRIFrameLineExporter exporter;
    EXPECT_EQ(exporter.displayName(), "ARRI Camera Frame Line File");
    EXPECT_EQ(exporter.fileExtension(), "xml");
}

TEST(ARRIFrameLineExporter, RefusalsComeInStepOrder) {
    const ProjectState good = workedExample();
    ProjectState noneShown = good;
    editLine(noneShown, FrameLineID::a, [](FrameLine& line) { line.showFrameLine = false; });
    ProjectState outside = good;
    // The right edge lands at 1000 + 1001 + 2000 = 4001, one unit past a 4000-wide area. An offset
    // of 1000 would still fit.
    editLine(outside, FrameLineID::a, [](FrameLine& line) { line.offsetLeft = 1001; });
    // Each of these two catalogues keeps one working function and replaces the other with one that
    // finds nothing, so both halves of the lookup are shown to be needed.
    const ExportCatalogue noCamera{[](const ProjectState&) { return std::optional<CameraModel>(); },
                                   catalogueWith("arri-alexa-35", 4000, 2000).imagerMode};
    const ExportCatalogue noMode{catalogueWith("arri-alexa-35", 4000, 2000).camera,
                                 [](const ProjectState&) { return std::optional<ImagerMode>(); }};
    auto markersOnly = catalogueWith("arri-alexa-35", 4000, 2000);
    markersOnly.camera = [](const ProjectState&) {
        auto camera = *CameraDatabase::camera("arri-alexa-35");
        camera.frameLineFileSupport = FrameLineFileSupport::markersOnly;
        return std::optional<CameraModel>(camera);
    };
    // Only the id differs from a camera that exports, while its maker and support level stay as
    // they were. The refusal therefore depends on the id.
    auto otherArri = catalogueWith("arri-alexa-35", 4000, 2000);
    otherArri.camera = [](const ProjectState&) {
        auto camera = *CameraDatabase::camera("arri-alexa-35");
        camera.id = "arri-amira";
        return std::optional<CameraModel>(camera);
    };
    const std::string verified = "ARRI frame-line XML is available only for verified ARRI camera profiles";
    const std::string pending = "ARRI XML for ARRI ALEXA Mini LF 4.6K 3:2 Open Gate is pending verification "
                                "against ARRI's Frame Line Tool; export a frame leader image instead";
    struct Case {
        const char* name;
        ExportCatalogue catalogue;
        ProjectState state;
        std::string message;
    };
    // The first seven rows use a state with no shown line, so a line check that ran before the
    // camera checks would change their messages. Row seven has the same sensor size as row eight
    // but reports the line first, which puts that check ahead of the one for a pending size.
    const Case cases[] = {
        {"no camera", noCamera, noneShown, "unknown camera or imager mode"},
        {"no mode", noMode, noneShown, "unknown camera or imager mode"},
        {"not ARRI", catalogueWith("venice-2-8k", 4000, 2000), noneShown, verified},
        {"markers only", markersOnly, noneShown, verified},
        {"no dialect", otherArri, noneShown, verified},
        {"custom camera", ExportCatalogue::database(), noneShown, verified},
        {"no line shown", catalogueWith("arri-alexa-mini-lf", 4608, 3164), noneShown,
         "enable and show at least one frame line"},
        {"legacy size unknown", catalogueWith("arri-alexa-mini-lf", 4608, 3164, "4.6K 3:2 Open Gate"), outside,
         pending},
        {"outside", catalogueWith("arri-alexa-35", 4000, 2000), outside,
         "frame line A must fit inside the active sensor area"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.catalogue, c.state), c.message);
    }
}

TEST(ARRIFrameLineExporter, LegacyFileCarriesCameraBlockAndColour) {
    ProjectState state = workedExample();
    editLine(state, FrameLineID::a, [](FrameLine& line) {
        line.formatName = "A&B <test>";
        line.offsetLeft = 0;
        line.offsetTop = 0;
    });
    const auto xml = exportWith(catalogueWith("arri-alexa-mini-lf", 4448, 3096), state);
    expectWellFormed(xml);
    // Matches the opening block with its indentation and line breaks. The aspect is the sensor's
    // ratio to two decimals: 4448 / 3096 = 1.4367 becomes 1.44.
    EXPECT_NE(xml.find("<framelines>\n  <camera>\n    <type>ALEXA Mini LF</type>\n    <sensor>4.5K</sensor>\n"
                       "    <aspect>1.44</aspect>\n    <hres>4448</hres>\n    <vres>3096</vres>\n  </camera>\n"
                       "  <!-- surround view opacity -->\n  <surround>\n    <opacity>0</opacity>\n  </surround>\n"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find(">A&amp;B &lt;test&gt;</framelineName>"), std::string::npos);
    // One match for each side of the full box, so the colour has to follow the width in all four
    // segments.
    EXPECT_EQ(count(xml, "<width>2</width>\n    <color>user</color>\n  </line>"), 4u);
    EXPECT_EQ(xml.find("framelineScaling"), std::string::npos);
    EXPECT_EQ(xml.find("centerMarker"), std::string::npos);
    // These 14 characters are a line break and the closing tag, so nothing may follow the tag, not
    // even a final newline.
    EXPECT_EQ(xml.substr(xml.size() - 14), "\n</framelines>");

    const auto modern = exportWith(catalogueWith("arri-alexa-35", 4448, 3096), state);
    EXPECT_EQ(modern.find("<color>"), std::string::npos);
}

TEST(ARRIFrameLineExporter, ShownLinesInOrderAndCentreMarkerFromTheFirst) {
    ProjectState state = workedExample();
    // Line A still has showFrameLine set, so this shows that a line must be both enabled and shown
    // to reach the file. It also makes B the first line written.
    editLine(state, FrameLineID::a, [](FrameLine& line) { line.enabled = false; });
    editLine(state, FrameLineID::b, [](FrameLine& line) {
        line.enabled = true;
        line.showFrameLine = true;
        line.frameW = 1000;
        line.frameH = 1000;
        line.offsetLeft = -1000; // centre at x 1000: 0.25
        line.lineWidth = 3;
        // An empty name must be replaced by the line's suggested one, which is what the
        // framelineName search below expects.
        line.formatName.clear();
    });
    editLine(state, FrameLineID::c, [](FrameLine& line) {
        line.enabled = true;
        line.showFrameLine = true;
        line.lineWidth = 5;
    });
    const auto xml = exportWith(catalogueWith("arri-alexa-35", 4000, 2000), state);
    expectWellFormed(xml);
    const auto b = xml.find("<!-- Frame Line formatB-->");
    const auto c = xml.find("<!-- Frame Line formatC-->");
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(b, c);
    EXPECT_EQ(xml.find("formatA"), std::string::npos);
    EXPECT_NE(xml.find(">" + state.frameLine(FrameLineID::b).suggestedFormatName() + "</framelineName>"),
              std::string::npos);
    // The marker follows B, the first line written. Its width of 3 tells B apart from C, whose
    // width is 5.
    EXPECT_NE(xml.find("<centerMarker>\n    <left>0.25</left>\n    <top>0.5</top>\n    <width>3</width>\n"),
              std::string::npos)
        << xml;
}

TEST(ARRIFrameLineExporter, EdgesAreCheckedUnroundedAndUncheckedValuesAreRefused) {
    const auto catalogue = catalogueWith("arri-alexa-35", 4000, 2000);
    const double huge = 1e300;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double frameW, offsetLeft;
        bool fits;
    };
    // In a 4000-wide area a 2000-wide frame has its left edge at 1000 + offset, so -1000 and 1000
    // touch the two borders exactly and are allowed. With -1000.001 the edge is at -0.001, which
    // would pass if it were rounded first. The NaN rows matter because comparisons such as "left <
    // 0" are false for NaN and would let it through.
    const Case cases[] = {
        {"left edge at 0", 2000, -1000, true},   {"right edge at W", 2000, 1000, true},
        {"left edge at -0.001", 2000, -1000.001, false}, {"no width", 0, 0, false},
        {"NaN width", nan, 0, false},            {"huge width", huge, 0, false},
        {"huge offset", 2000, huge, false},      {"NaN offset", 2000, nan, false},
        {"infinite offset", 2000, -inf, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectState state = workedExample();
        editLine(state, FrameLineID::a, [&](FrameLine& line) {
            line.frameW = c.frameW;
            line.offsetLeft = c.offsetLeft;
            line.offsetTop = 0;
        });
        if (c.fits)
            expectWellFormed(exportWith(catalogue, state));
        else
            EXPECT_EQ(refusal(catalogue, state), "frame line A must fit inside the active sensor area");
    }
}

TEST(ARRIFrameLineExporter, OlderLinesFitTheirRatioInEvenSizes) {
    const auto catalogue = catalogueWith("arri-alexa-35", 4448, 3096);
    // The expected fraction is half the leftover height over 3096: (3096 - 1864) / 2 = 616 gives
    // 0.19897, 297 gives 0.09593 and 292 gives 0.09432. Heights go to the nearest even number, so
    // 2512.99 becomes 2512, since 2514 is slightly farther away.
    struct Case {
        double ratio, scaling;
        std::optional<std::string> top; // the top edge's fraction, or refused
    };
    // 2.39 snaps to 1024/429: 4448 / 2.3869 = 1863.47 -> 1864, top (3096 - 1864) / 2.
    const Case cases[] = {
        {2.39, 100, "<top>0.19896640826873385</top>"},
        {1.7795, 100, "<top>0.09593023255813954</top>"}, // 16/9: 4448 x 2502
        {1.77, 100, "<top>0.09431524547803617</top>"},  // unsnapped: 4448 / 1.77 = 2512.99 -> 2512
        {2.39, 0, std::nullopt},
        {2.39, 1e300, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), 100, std::nullopt},
        {1e300, 100, std::nullopt},
        {0, 100, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        ProjectState state = workedExample();
        editLine(state, FrameLineID::a, [&](FrameLine& line) {
            line.aspectRatio = c.ratio;
            line.scalingPct = c.scaling;
            line.offsetLeft = 0;
            line.offsetTop = 0;
        });
        if (!c.top) {
            EXPECT_EQ(refusal(catalogue, state), "frame line A must fit inside the active sensor area");
            continue;
        }
        const auto xml = exportWith(catalogue, state);
        expectWellFormed(xml);
        EXPECT_NE(xml.find("    " + *c.top), std::string::npos) << xml;
    }
}

TEST(ARRIFrameLineExporter, EveryStyleWritesItsSegments) {
    const std::pair<FrameLineStyle, std::size_t> styles[] = {
        {FrameLineStyle::fullBox, 4u},   {FrameLineStyle::topBottom, 6u}, {FrameLineStyle::leftRight, 6u},
        {FrameLineStyle::corner, 8u},    {FrameLineStyle::cornerTicks, 8u}, {FrameLineStyle::tickWidth, 4u},
        {FrameLineStyle::tickHeight, 4u},
    };
    for (const auto& [style, segments] : styles) {
        SCOPED_TRACE(std::string(toString(style)));
        ProjectState state = workedExample();
        editLine(state, FrameLineID::a, [&](FrameLine& line) { line.style = style; });
        const auto xml = exportWith(catalogueWith("arri-alexa-35", 4000, 2000), state);
        expectWellFormed(xml);
        EXPECT_EQ(count(xml, "<line framelineRect=\"formatA\">"), segments);
    }
    // A corner's first tick: left from the point, right from the preset
    // fraction 1 - 0.35 - 0.1 x 2000 / 4000.
    ProjectState state = workedExample();
    editLine(state, FrameLineID::a, [](FrameLine& line) { line.style = FrameLineStyle::corner; });
    const auto xml = exportWith(catalogueWith("arri-alexa-35", 4000, 2000), state);
    // The tick is a tenth of the frame's width, 200 of 4000 or 0.05, so the right margin is about
    // 0.6. The expected text is computed and printed instead of typed in, because the binary
    // result needn't print as a plain 0.6.
    const std::string right = reelkit::shortestDouble(1 - 0.35 - 0.1 * 2000 / 4000.0);
    EXPECT_NE(xml.find("  <line framelineRect=\"formatA\">\n    <left>0.35</left>\n    <right>" + right +
                       "</right>\n    <top>0.2</top>\n"),
              std::string::npos)
        << xml;
}

} // namespace
} // namespace tarsil
