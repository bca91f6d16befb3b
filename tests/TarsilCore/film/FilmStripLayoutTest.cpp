/*
 * These tests check where the stock, perforations and frame lines of a short strip of film fall,
 * in millimetres, for formats taken from the catalog. The strip is two frames long, with the
 * coordinate origin on the frame line between them; across the film the origin may lie off the
 * middle of the stock. Holes are listed row by row, which the index arithmetic in the tests
 * depends on. Separate checks cover the hole positions reported for a single frame, unusable
 * input, and equality with hashing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "film/FilmFormatCatalog.h"
#include "film/FilmStripLayout.h"

namespace tarsil {
namespace {

// Tolerance of a thousandth of a millimetre, which absorbs rounding in sums and products of the
// pitches.
constexpr double mm = 0.001;

// Both the catalog entry and its default aperture are dereferenced unchecked, so the ID must be in
// the catalog with a valid default. Leaving doubleEdge unset passes no choice on to compute.
FilmStripLayout layoutOf(const FilmFormatID& id, std::optional<bool> doubleEdge = std::nullopt) {
    const auto format = *FilmFormatCatalog::format(id);
    return FilmStripLayout::compute(format, *format.defaultAperture(), doubleEdge);
}

std::vector<double> centres(const FilmFormatID& id, std::optional<bool> doubleEdge = std::nullopt) {
    return layoutOf(id, doubleEdge).perforationCentersInOneFrame(*FilmFormatCatalog::format(id));
}

void expectRect(const FilmRect& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.x, x, mm);
    EXPECT_NEAR(r.y, y, mm);
    EXPECT_NEAR(r.width, w, mm);
    EXPECT_NEAR(r.height, h, mm);
}

void expectValues(const std::vector<double>& actual, const std::vector<double>& expected) {
    // The size check guards the indexing below. A failed ASSERT leaves this helper only, and the
    // calling test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], mm) << i;
}

/// The along-film centre of each hole of the first row.
std::vector<double> rowCentres(const FilmStripLayout& layout, bool vertical, std::size_t count) {
    // Works only while the first row occupies the front of the list and count does not exceed the
    // number of holes, which is why callers assert the total first. The film axis is y for
    // vertical transport and x for horizontal.
    std::vector<double> result;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& h = layout.perforations[i];
        result.push_back(vertical ? h.y + h.height / 2 : h.x + h.width / 2);
    }
    return result;
}

TEST(FilmStripLayoutTest, Academy4Perf) {
    const auto layout = layoutOf(FilmFormatCatalog::academy4PerfID);
    // Two frames of 4 x 4.74 = 18.96 mm give the 37.92 mm length, centred on the origin.
    expectRect(layout.stockRect, -17.5, -18.96, 35, 37.92);
    // Eight pitches fit in the strip, and with a hole on both ends that makes nine per row, or 18
    // in two rows.
    ASSERT_EQ(layout.perforations.size(), 18u);
    expectValues(rowCentres(layout, true, 9), {-18.96, -14.22, -9.48, -4.74, 0, 4.74, 9.48, 14.22, 18.96});
    // The first hole is centred on the end of the stock, so half of its 1.98 mm height lies
    // outside stockRect.
    expectRect(layout.perforations[0], -15.49, -18.96 - 0.99, 2.79, 1.98);
    expectRect(layout.perforations[9], 12.7, -18.96 - 0.99, 2.79, 1.98);
    EXPECT_EQ(layout.perforationCornerRadiusMM, 0.4);
    expectValues(layout.frameBoundaries, {-18.96, 0, 18.96});
    // A frame owns the hole at its start but not the one at its end: 9.48 is missing, as it would
    // be counted again for the next frame.
    expectValues(centres(FilmFormatCatalog::academy4PerfID), {-9.48, -4.74, 0, 4.74});
}

TEST(FilmStripLayoutTest, Super35ThreePerfHolesSitHalfAPitchOffTheFrameLines) {
    const auto layout = layoutOf(FilmFormatCatalog::super35ANSI3PerfID);
    ASSERT_EQ(layout.perforations.size(), 12u);
    // The frame pitch is 3 x 4.74 = 14.22 mm, and the holes nearest the central frame line lie at
    // plus and minus 4.74 / 2 = 2.37. No hole falls on the ends, so a row has six holes, not
    // seven.
    expectValues(rowCentres(layout, true, 6), {-11.85, -7.11, -2.37, 2.37, 7.11, 11.85});
    expectValues(layout.frameBoundaries, {-14.22, 0, 14.22});
    // The list for one frame starts at minus half the frame pitch, 14.22 / 2 = 7.11, and steps by
    // 4.74.
    expectValues(centres(FilmFormatCatalog::super35ANSI3PerfID), {-7.11, -2.37, 2.37});
}

TEST(FilmStripLayoutTest, EightMillimetreSingleEdge) {
    const auto super8 = layoutOf(FilmFormatCatalog::super8ID);
    // The stock runs from -4.755 to 3.245, so with a single row of holes the origin is not in the
    // middle of the film.
    expectRect(super8.stockRect, -4.755, -4.234, 8, 8.468);
    ASSERT_EQ(super8.perforations.size(), 3u);
    expectValues(rowCentres(super8, true, 3), {-4.234, 0, 4.234});
    expectRect(super8.perforations[1], -3.915, -0.57, 0.81, 1.14);
    EXPECT_EQ(super8.perforationCornerRadiusMM, 0.12);
    expectValues(centres(FilmFormatCatalog::super8ID), {0});

    const auto regular8 = layoutOf(FilmFormatCatalog::regular8ID);
    expectRect(regular8.stockRect, -5.21, -3.81, 8, 7.62);
    ASSERT_EQ(regular8.perforations.size(), 2u);
    // With one perforation per 3.81 mm the holes sit half a pitch from the origin, at 1.905,
    // whereas the Super 8 holes above fall on it.
    expectValues(rowCentres(regular8, true, 2), {-1.905, 1.905});
    EXPECT_NEAR(regular8.perforations[0].x, -5.14, mm);
    EXPECT_NEAR(regular8.perforations[0].x + regular8.perforations[0].width, -3.31, mm);
    EXPECT_EQ(regular8.perforationCornerRadiusMM, 0.15);
    expectValues(centres(FilmFormatCatalog::regular8ID), {-1.905});
}

TEST(FilmStripLayoutTest, SixteenMillimetreEdges) {
    // Making no choice and asking for a single edge must give the same layout for this format.
    for (std::optional<bool> choice : {std::optional<bool>{}, std::optional<bool>{false}}) {
        const auto single = layoutOf(FilmFormatCatalog::standard16ID, choice);
        expectRect(single.stockRect, -10.52, -7.605, 16, 15.21);
        ASSERT_EQ(single.perforations.size(), 2u);
        EXPECT_NEAR(single.perforations[0].x, -10.45, mm);
        EXPECT_NEAR(single.perforations[0].x + single.perforations[0].width, -8.62, mm);
        expectValues(rowCentres(single, true, 2), {-3.8025, 3.8025});
    }
    // Asking for two rows also moves the stock: its left edge goes from -10.52 to -8, which
    // centres the 16 mm width. Index 2 below is the first hole of the second row.
    const auto twoRows = layoutOf(FilmFormatCatalog::standard16ID, true);
    expectRect(twoRows.stockRect, -8, -7.605, 16, 15.21);
    ASSERT_EQ(twoRows.perforations.size(), 4u);
    EXPECT_NEAR(twoRows.perforations[0].x, -7.93, mm);
    EXPECT_NEAR(twoRows.perforations[0].x + twoRows.perforations[0].width, -6.1, mm);
    EXPECT_NEAR(twoRows.perforations[2].x, 6.1, mm);
    EXPECT_NEAR(twoRows.perforations[2].x + twoRows.perforations[2].width, 7.93, mm);

    // Super 16 keeps its single row of two holes even when a double edge is requested.
    const auto super16 = layoutOf(FilmFormatCatalog::super16ID, true);
    expectRect(super16.stockRect, -9.475, -7.605, 16, 15.21);
    EXPECT_EQ(super16.perforations.size(), 2u);

    // For these 16 mm formats the list for one frame is empty although the layout has holes, so an
    // empty list does not mean unperforated film.
    EXPECT_TRUE(centres(FilmFormatCatalog::standard16ID).empty());
    EXPECT_TRUE(centres(FilmFormatCatalog::standard16ID, true).empty());
    EXPECT_TRUE(centres(FilmFormatCatalog::super16ID).empty());
}

TEST(FilmStripLayoutTest, ImaxRunsHorizontally) {
    const auto layout = layoutOf(FilmFormatCatalog::imax15PerfID);
    expectRect(layout.stockRect, -71.1, -32.5, 142.2, 65);
    // Two frames of 15 pitches hold 30 holes per row. The first centre is half a pitch inside the
    // end: -71.1 + 2.37 = -68.73.
    ASSERT_EQ(layout.perforations.size(), 60u);
    const auto row = rowCentres(layout, false, 30);
    EXPECT_NEAR(row.front(), -68.73, mm);
    EXPECT_NEAR(row.back(), 68.73, mm);
    for (std::size_t i = 1; i < row.size(); ++i) EXPECT_NEAR(row[i] - row[i - 1], 4.74, mm);
    // Along a horizontal strip the hole dimensions swap: 1.98 mm now lies along x and 2.79 mm
    // along y. Index 30 starts the second row.
    expectRect(layout.perforations[0], -68.73 - 0.99, -29.51, 1.98, 2.79);
    EXPECT_NEAR(layout.perforations[30].y, 26.72, mm);
    EXPECT_NEAR(layout.perforations[30].y + layout.perforations[30].height, 29.51, mm);
    expectValues(layout.frameBoundaries, {-71.1, 0, 71.1});

    const auto inFrame = centres(FilmFormatCatalog::imax15PerfID);
    ASSERT_EQ(inFrame.size(), 15u);
    EXPECT_NEAR(inFrame.front(), -35.55, mm);
    // The fifteenth hole is 14 pitches after the first: -35.55 + 14 x 4.74 = 30.81.
    EXPECT_NEAR(inFrame.back(), 30.81, mm);
}

TEST(FilmStripLayoutTest, SeventyMillimetrePrintMatchesSixtyFiveRows) {
    const auto print = layoutOf(FilmFormatCatalog::seventyPrint5PerfID);
    const auto sixtyFive = layoutOf(FilmFormatCatalog::sixtyFive5PerfID);
    EXPECT_NEAR(print.perforations[0].x, -29.51, mm);
    EXPECT_NEAR(print.perforations[0].x + print.perforations[0].width, -26.72, mm);
    // The rows have equal length and follow one another, so the middle index is the first hole of
    // the second row.
    const auto secondRow = print.perforations[print.perforations.size() / 2];
    EXPECT_NEAR(secondRow.x, 26.72, mm);
    EXPECT_NEAR(secondRow.x + secondRow.width, 29.51, mm);
    EXPECT_NEAR(sixtyFive.perforations[0].x, -29.51, mm);
    EXPECT_EQ(centres(FilmFormatCatalog::seventyPrint5PerfID).size(), 5u);
}

TEST(FilmStripLayoutTest, UnusableStockGivesAnEmptyLayout) {
    auto format = *FilmFormatCatalog::format(FilmFormatCatalog::academy4PerfID);
    const auto aperture = *format.defaultAperture();
    // NaN needs its own case because it fails every ordered comparison, so a test such as pitch <=
    // 0 would let it through. Each of these values must give the same result as a
    // default-constructed layout.
    for (double pitch : {0.0, -4.74, std::nan(""), double(INFINITY)}) {
        format.perforationPitchMM = pitch;
        EXPECT_EQ(FilmStripLayout::compute(format, aperture), FilmStripLayout{}) << pitch;
    }
    // A usable pitch is restored first, so that the zero perforation count alone causes the empty
    // layout.
    format.perforationPitchMM = 4.74;
    format.perfsPerFrame = 0;
    EXPECT_EQ(FilmStripLayout::compute(format, aperture), FilmStripLayout{});
}

TEST(FilmStripLayoutTest, EqualLayoutsHashAlike) {
    auto a = layoutOf(FilmFormatCatalog::super8ID);
    auto b = a;
    // The two zeros differ in sign but compare equal, so the hashes have to agree as well.
    b.frameBoundaries[1] = -0.0;
    a.frameBoundaries[1] = 0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));
    b.perforationCornerRadiusMM = 1;
    EXPECT_NE(a, b);
}

} // namespace
} // namespace tarsil
