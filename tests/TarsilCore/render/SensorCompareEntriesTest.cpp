/*
 * Pins down how a project state becomes a list of comparable entries and how those entries are
 * placed, ordered and coloured on the chart. The first half starts from a state built by the
 * fixtures, passes it to entries() and checks labels, sizes and palette slots. The rest hands
 * hand-built entries straight to the layout, drawing order, extraction and palette functions, so
 * it does not depend on catalogue data. Each test builds its own state, so they can run in any
 * order.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "SensorCompareFixtures.h"
#include "film/FilmFormatCatalog.h"
#include "render/SensorCompareDrawing.h"

namespace tarsil {
namespace {

using SensorCompareRenderer::Entry;
using test::compareState;
using test::filmRow;

TEST(SensorCompareEntriesTest, BaselineComesFirstThenRowsWithTheirOwnSlots) {
    ProjectState state = compareState();
    state.compareBaselineImageCircle = true;
    // The three rows cover a film format with its default aperture, one with a named aperture and
    // its circle on, and a camera row equal to the baseline.
    state.comparisonFormats = {filmRow("film-35-academy-4p"), filmRow("film-super8", "film-super8-projector", true),
                               test::cameraRow(std::string(CameraDatabase::customCameraID),
                                               std::string(CameraDatabase::customModeID))};
    const auto list = SensorCompareRenderer::entries(state);
    // The size has to be asserted before the indexing below, because an index past the end of a
    // vector is undefined behaviour.
    ASSERT_EQ(list.size(), 4u);

    const Entry& base = list[0];
    EXPECT_EQ(base.label, "User Defined  ·  Custom Canvas");
    EXPECT_TRUE(base.isBaseline);
    EXPECT_EQ(base.paletteIndex, 0u);
    EXPECT_EQ(base.widthMM, 36);
    EXPECT_EQ(base.photositesW, 6048);
    ASSERT_TRUE(base.pitchMicrons);
    // Pitch is sensor width over photosites across, in micrometres: 36 / 6048 * 1000 is about
    // 5.952.
    EXPECT_NEAR(*base.pitchMicrons, 36.0 / 6048 * 1000, 1e-9);
    EXPECT_TRUE(base.showImageCircle);
    EXPECT_FALSE(base.film);

    // The default aperture is named by the format alone, any other after it.
    EXPECT_EQ(list[1].label, "35mm Academy 4-Perf");
    EXPECT_EQ(list[1].paletteIndex, 1u);
    // Film has no photosites, so the count is 0 rather than something derived from the gate size.
    EXPECT_EQ(list[1].photositesW, 0);
    ASSERT_TRUE(list[1].film);
    EXPECT_EQ(list[1].film->apertureID.rawValue, "film-35-academy-camera");
    EXPECT_EQ(list[2].label, "Super 8 Type S  ·  Super 8 Projector Aperture");
    EXPECT_EQ(list[2].widthMM, 5.31);
    EXPECT_TRUE(list[2].showImageCircle);

    // A row that repeats the baseline camera is kept as an entry of its own. It has the same label
    // but takes slot 3, so only the flag and the colour tell the two apart.
    EXPECT_FALSE(list[3].isBaseline);
    EXPECT_EQ(list[3].paletteIndex, 3u);
    EXPECT_EQ(list[3].label, base.label);
}

// A row's palette slot is its position in comparisonFormats plus one, whether or not the rows
// before it resolve. Colours therefore stay put when an earlier row drops out.
TEST(SensorCompareEntriesTest, UnresolvableRowsAreLeftOutAndLaterRowsKeepTheirSlots) {
    struct Case {
        const char* name;
        bool published;
        ComparisonFormat first;
        std::size_t expectedCount;
    };
    // The first five cases lose their first row and keep baseline plus Academy. The last loses the
    // baseline and keeps both rows. The count is 2 either way, and Academy, as second row, is in
    // slot 2.
    const Case cases[] = {
        {"unknown camera", true, test::cameraRow("no-such-camera", "no-mode"), 2},
        {"unknown mode", true, test::cameraRow(std::string(CameraDatabase::customCameraID), "no-mode"), 2},
        {"disabled format", true, filmRow("film-65-8p-pending"), 2},
        {"unknown format", true, filmRow("film-nothing"), 2},
        {"aperture of another format", true, filmRow("film-regular8", "film-super8-projector"), 2},
        {"unpublished baseline", false, filmRow("film-super16"), 2},
    };
    for (const Case& c : cases) {
        ProjectState state = compareState(c.published);
        state.comparisonFormats = {c.first, filmRow("film-35-academy-4p")};
        const auto list = SensorCompareRenderer::entries(state);
        ASSERT_EQ(list.size(), c.expectedCount) << c.name;
        const Entry& last = list.back();
        EXPECT_EQ(last.label, "35mm Academy 4-Perf") << c.name;
        EXPECT_EQ(last.paletteIndex, 2u) << c.name;
        // Slot 0 stays reserved for the baseline even when it is missing, so the first row still
        // gets 1.
        if (!c.published) {
            EXPECT_FALSE(list.front().isBaseline) << c.name;
            EXPECT_EQ(list.front().paletteIndex, 1u) << c.name;
        }
    }
}

// The custom camera takes its size from the state, so without one both the baseline and the row
// naming the same camera disappear, and the list is empty.
TEST(SensorCompareEntriesTest, AnUnpublishedCustomRowIsLeftOut) {
    ProjectState state = compareState(false);
    state.comparisonFormats = {test::cameraRow(std::string(CameraDatabase::customCameraID),
                                               std::string(CameraDatabase::customModeID))};
    EXPECT_TRUE(SensorCompareRenderer::entries(state).empty());
}

TEST(SensorCompareEntriesTest, LayoutFitsTheLargestExtentAroundOneCentre) {
    // The margin does not simply scale with the text. Factors 1.5 and 2.0 both give 136 pixels per
    // unit (204 and 272), but 1.0 gives 160, not 136.
    const double margin = SensorCompareRenderer::detail::chartMargin(3200, 1.0);
    EXPECT_DOUBLE_EQ(margin, 160);
    EXPECT_NEAR(SensorCompareRenderer::detail::chartMargin(3200, 1.5), 204, 1e-9);
    EXPECT_NEAR(SensorCompareRenderer::detail::chartMargin(3200, 2.0), 272, 1e-9);

    std::vector<Entry> list{test::compareCameraEntry("Base", 36, 24, true)};
    auto placed = SensorCompareRenderer::layout(list, 3200, 1984, margin);
    // The tighter direction sets the scale. Across, (3200 - 320) / 36 is 80 px/mm; down, (1984 -
    // 320) / 24 is 69.33, which wins. The rectangle is then 36 * 69.33 = 2496 wide and starts at
    // (3200 - 2496) / 2 = 352.
    EXPECT_NEAR(placed.scale, 69.3333333, 1e-6);
    ASSERT_EQ(placed.rects.size(), 1u);
    EXPECT_NEAR(placed.rects[0].x(), 352, 1e-9);
    EXPECT_NEAR(placed.rects[0].y(), 160, 1e-9);
    EXPECT_NEAR(placed.rects[0].width(), 2496, 1e-9);
    EXPECT_NEAR(placed.rects[0].height(), 1664, 1e-9);

    // With its circle the entry needs its diagonal both ways.
    list[0].showImageCircle = true;
    placed = SensorCompareRenderer::layout(list, 3200, 1984, margin);
    EXPECT_NEAR(list[0].diagonalMM(), 43.267, 0.001);
    // The circle's diameter is the 43.267 mm diagonal, and the 1664 usable pixels of height limit
    // it, so the scale falls from 69.33 to about 38.46 px/mm.
    EXPECT_NEAR(placed.scale, 1664 / std::hypot(36.0, 24.0), 1e-9);
    EXPECT_EQ(placed.rects[0].center(), QPointF(1600, 992));

    // A smaller second entry shares the centre.
    list.push_back(test::compareCameraEntry("Small", 10, 5));
    placed = SensorCompareRenderer::layout(list, 3200, 1984, margin);
    EXPECT_EQ(placed.rects[1].center(), QPointF(1600, 992));

    // With nothing to measure there are no rectangles and the scale is a neutral 1. A width that
    // is not a number also yields no rectangles.
    EXPECT_TRUE(SensorCompareRenderer::layout({}, 3200, 1984, margin).rects.empty());
    EXPECT_EQ(SensorCompareRenderer::layout({}, 3200, 1984, margin).scale, 1);
    EXPECT_TRUE(
        SensorCompareRenderer::layout({test::compareCameraEntry("NaN", NAN, 1)}, 3200, 1984, margin).rects.empty());
}

TEST(SensorCompareEntriesTest, DrawingOrderIsLargestFirstAndStableForEqualDiagonals) {
    const std::vector<Entry> list{test::compareCameraEntry("small", 10, 5), test::compareCameraEntry("wide", 36, 24),
                                  test::compareCameraEntry("tall", 24, 36), test::compareCameraEntry("huge", 60, 40),
                                  test::compareCameraEntry("small again", 5, 10)};
    // The diagonals are about 11.2, 43.3, 43.3, 72.1 and 11.2 mm. Larger entries go first so that
    // smaller ones are painted over them, and ties keep list order: 1 before 2, 0 before 4.
    EXPECT_EQ(SensorCompareRenderer::drawingOrder(list), (std::vector<std::size_t>{3, 1, 2, 0, 4}));
}

TEST(SensorCompareEntriesTest, ExtractionSizes) {
    struct Case {
        double ratio;
        test::CompareFilmSpec film;
        double width;
        double height;
    };
    test::CompareFilmSpec anamorphic{.widthMM = 21.95, .heightMM = 18.6, .squeeze = 2.0};
    test::CompareFilmSpec zeroSqueeze{.squeeze = 0.0};
    // The ratio is divided by the squeeze and compared with the gate. For 1.85 on a 1.334 gate the
    // full width is used and the height is 24.89 / 1.85 = 13.454. For 2.39 at 2x the film ratio is
    // 1.195, still wider than the 1.180 gate, so the height is 21.95 / 1.195 = 18.368. A ratio,
    // squeeze or width that cannot be divided by gives a zero size.
    const Case cases[] = {
        {1.85, {}, 24.89, 13.454},          // spherical: full width
        {2.39, anamorphic, 21.95, 18.368},  // 1.195 on the film
        {1.0, {}, 18.66, 18.66},            // narrower than the gate: full height
        {0, {}, 0, 0},
        {-1.85, {}, 0, 0},
        {NAN, {}, 0, 0},
        {1.85, zeroSqueeze, 0, 0},
        {1.85, {.widthMM = 0}, 0, 0},
    };
    for (const Case& c : cases) {
        const auto size = SensorCompareRenderer::extractionSizeMM(c.ratio, test::compareFilmEntry(c.film));
        EXPECT_NEAR(size.width, c.width, 0.001) << c.ratio;
        EXPECT_NEAR(size.height, c.height, 0.001) << c.ratio;
    }
    // A camera entry has no squeeze.
    const auto camera = SensorCompareRenderer::extractionSizeMM(2.0, test::compareCameraEntry("c", 36, 24));
    EXPECT_EQ(camera, (SensorCompareRenderer::SizeMM{36, 18}));
}

TEST(SensorCompareEntriesTest, PaletteRepeatsEverySixSlots) {
    EXPECT_EQ(SensorCompareRenderer::paletteRGB(0), (SensorCompareRenderer::RGB{0.91, 0.66, 0.23}));
    // Slot 7 wraps to 7 % 6 = 1, the colour of the first compared row, while slot 5 is the last
    // before the repeat.
    EXPECT_EQ(SensorCompareRenderer::paletteRGB(7), (SensorCompareRenderer::RGB{0.96, 0.42, 0.37}));
    EXPECT_EQ(SensorCompareRenderer::paletteRGB(5), (SensorCompareRenderer::RGB{0.75, 0.55, 0.95}));
}

TEST(SensorCompareEntriesTest, FilmInfoCopiesTheFormatAndAperture) {
    const auto format = FilmFormatCatalog::format(FilmFormatCatalog::standard16ID);
    ASSERT_TRUE(format);
    const auto aperture = format->defaultAperture();
    ASSERT_TRUE(aperture);
    // The last two arguments are the caller's display choices, showExtractionRatios and then
    // renderAsDoubleEdge. This format's perforation layout is selectable, so the format alone does
    // not settle the second one.
    const SensorCompareRenderer::FilmInfo info(*format, *aperture, true, true);
    EXPECT_EQ(info.formatID, format->id);
    EXPECT_EQ(info.gaugeMM, 16);
    EXPECT_EQ(info.perforationLayout, PerforationLayout::selectableSingleOrDoubleEdge);
    EXPECT_EQ(info.intendedPresentationRatios, aperture->intendedPresentationRatios);
    EXPECT_TRUE(info.showExtractionRatios);
    EXPECT_TRUE(info.renderAsDoubleEdge);
}

} // namespace
} // namespace tarsil
