/*
 * Fixes the exact wording and number formatting of the compare legend, then the font size and the
 * image that carry it. Whole rows are checked through legendRowText, the film part alone through
 * filmLegendDetail, and the lens factor at the end of a row through horizontalLensMultiplier. One
 * shared table of row texts is run twice, the second time under a German locale, to show that the
 * output keeps its decimal point. The later tests cover fitting the longest row to the available
 * width and drawing the separate legend image.
 */
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include <QLocale>

#include "SensorCompareFixtures.h"
#include "render/SensorCompareDrawing.h"

namespace tarsil {
namespace {

using SensorCompareRenderer::Entry;
using test::CompareFilmSpec;

// withReference decides whether the row is measured against the 36 mm baseline or against nothing,
// which changes only the lens factor at its end.
struct LegendTextCase {
    const char* name;
    Entry entry;
    bool withReference;
    const char* row;
};

std::vector<LegendTextCase> legendTextCases() {
    const Entry base = test::compareCameraEntry("Cam  ·  Mode", 36, 24, true, 5.95);
    Entry noPitch = base;
    // Without a pitch the whole part goes, separator included, so no empty gap is left between the
    // pixel count and the lens factor.
    noPitch.pitchMicrons.reset();
    Entry compared = test::compareCameraEntry("Other", 18, 12, false, 3.3);
    // The lens factor is the entry's width over the baseline's: 18 / 36 gives ×0.50 and 24.89 / 36
    // gives ×0.69. With no baseline a dash takes its place. A squeeze merges gate and ratios into
    // one part and prints the gate with two decimals (1.33) instead of three (1.334).
    return {
        {"baseline camera", base, true,
         "Base · Cam  ·  Mode   36.00 x 24.00 mm  ·  6048 x 4032 px  ·  5.95 µm  ·  Lens H ×1.00"},
        {"baseline without pitch", noPitch, true,
         "Base · Cam  ·  Mode   36.00 x 24.00 mm  ·  6048 x 4032 px  ·  Lens H ×1.00"},
        {"compared camera", compared, true,
         "Other   18.00 x 12.00 mm  ·  6048 x 4032 px  ·  3.30 µm  ·  Lens H ×0.50"},
        {"no baseline", compared, false, "Other   18.00 x 12.00 mm  ·  6048 x 4032 px  ·  3.30 µm  ·  Lens H —"},
        {"spherical film", test::compareFilmEntry({}), true,
         "Film   24.89 x 18.66 mm  ·  gate 1.334:1  ·  intended 1.85 / 2.39  ·  35mm 4-perf 4.740mm  ·  vert.  ·  "
         "Published standard  ·  Lens H ×0.69"},
        {"spherical film without ratios", test::compareFilmEntry({.ratios = {}}), false,
         "Film   24.89 x 18.66 mm  ·  gate 1.334:1  ·  35mm 4-perf 4.740mm  ·  vert.  ·  Published standard  ·  "
         "Lens H —"},
        {"anamorphic film", test::compareFilmEntry({.squeeze = 2.0}), false,
         "Film   24.89 x 18.66 mm  ·  2x anamorphic · gate 1.33:1 · presents 1.85:1, 2.39:1  ·  35mm 4-perf "
         "4.740mm  ·  vert.  ·  Published standard  ·  Lens H —"},
    };
}

void expectLegendTexts() {
    for (const LegendTextCase& c : legendTextCases()) {
        // The reference is passed by pointer, and nullptr stands for a chart without a baseline.
        const Entry base = test::compareCameraEntry("Cam  ·  Mode", 36, 24, true, 5.95);
        EXPECT_EQ(SensorCompareRenderer::legendRowText(c.entry, c.withReference ? &base : nullptr), c.row)
            << c.name;
    }
}

TEST(SensorCompareLegendTest, RowTexts) { expectLegendTexts(); }

TEST(SensorCompareLegendTest, RowTextsIgnoreTheUsersLocale) {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed, so a decimal comma cannot be tried";
    // Qt keeps its own default locale apart from the C library's, so both are switched to cover
    // either way of formatting numbers.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Proves that the decimal comma is really in force. Without it the texts could match simply
    // because the locale had no effect.
    ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
    expectLegendTexts();
    // Both locales are process-wide, so they are put back for the tests that run afterwards.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
}

TEST(SensorCompareLegendTest, FilmDetails) {
    struct Case {
        const char* name;
        CompareFilmSpec film;
        const char* detail;
    };
    // The role comes first, and a camera capture gate, the default, has none. A telecine aperture
    // reads as a proposal only with the historicalProposal tier. Of the perforation layouts,
    // doubleEdge adds no suffix, singleEdge gives 1R even with the doubleEdge flag set, and the
    // selectable one follows the flag. A height of 0 prints a gate of 0.000 instead of dividing by
    // it.
    const Case cases[] = {
        {"anamorphic without ratios", {.squeeze = 2.0, .ratios = {}},
         "2x anamorphic · gate 1.33:1 · presents   ·  35mm 4-perf 4.740mm  ·  vert.  ·  Published standard"},
        {"telecine proposal",
         {.role = FilmApertureRole::telecineReference, .tier = FilmAuthorityTier::historicalProposal, .ratios = {}},
         "Telecine proposal · pending ST 96 verification  ·  gate 1.334:1  ·  35mm 4-perf 4.740mm  ·  vert.  ·  "
         "Historical proposal"},
        {"telecine reference",
         {.role = FilmApertureRole::telecineReference, .tier = FilmAuthorityTier::documentedAlternate,
          .ratios = {}},
         "Telecine reference  ·  gate 1.334:1  ·  35mm 4-perf 4.740mm  ·  vert.  ·  Documented alternate"},
        {"scan reference", {.role = FilmApertureRole::scanReference, .ratios = {}},
         "Scan reference  ·  gate 1.334:1  ·  35mm 4-perf 4.740mm  ·  vert.  ·  Published standard"},
        {"projection reference", {.role = FilmApertureRole::projectionReference, .ratios = {}},
         "Projection reference — not a camera capture gate  ·  gate 1.334:1  ·  35mm 4-perf 4.740mm  ·  vert.  ·  "
         "Published standard"},
        {"manufacturer variant",
         {.role = FilmApertureRole::manufacturerVariant, .tier = FilmAuthorityTier::pendingVerification,
          .ratios = {}},
         "Manufacturer variant  ·  gate 1.334:1  ·  35mm 4-perf 4.740mm  ·  vert.  ·  Pending verification"},
        {"16 mm 2R",
         {.widthMM = 10.26, .heightMM = 7.49, .gaugeMM = 16, .perfs = 1, .pitchMM = 7.605,
          .layout = PerforationLayout::selectableSingleOrDoubleEdge, .ratios = {1.37}, .doubleEdge = true},
         "gate 1.370:1  ·  intended 1.37  ·  16mm 1-perf 7.605mm 2R  ·  vert.  ·  Published standard"},
        {"16 mm 1R",
         {.widthMM = 10.26, .heightMM = 7.49, .gaugeMM = 16, .perfs = 1, .pitchMM = 7.605,
          .layout = PerforationLayout::selectableSingleOrDoubleEdge, .ratios = {}, .doubleEdge = false},
         "gate 1.370:1  ·  16mm 1-perf 7.605mm 1R  ·  vert.  ·  Published standard"},
        {"single edge",
         {.widthMM = 5.79, .heightMM = 4.14, .gaugeMM = 8, .perfs = 1, .pitchMM = 4.234,
          .layout = PerforationLayout::singleEdge, .ratios = {}, .doubleEdge = true},
         "gate 1.399:1  ·  8mm 1-perf 4.234mm 1R  ·  vert.  ·  Published standard"},
        {"horizontal 65 mm",
         {.widthMM = 70.41, .heightMM = 52.63, .gaugeMM = 65, .perfs = 15,
          .transport = FilmTransportDirection::horizontal,
          .tier = FilmAuthorityTier::standardsReferencedTechnicalChart, .ratios = {1.43}},
         "gate 1.338:1  ·  intended 1.43  ·  65mm 15-perf 4.740mm  ·  horiz.  ·  Standards-referenced technical "
         "chart"},
        {"no height", {.heightMM = 0, .ratios = {}},
         "gate 0.000:1  ·  35mm 4-perf 4.740mm  ·  vert.  ·  Published standard"},
    };
    // The fallback text turns a missing detail into a readable mismatch instead of an access to an
    // empty optional.
    for (const Case& c : cases)
        EXPECT_EQ(SensorCompareRenderer::filmLegendDetail(test::compareFilmEntry(c.film)).value_or("<none>"),
                  c.detail)
            << c.name;
    // A camera entry carries no film facts, so there is no detail at all rather than an empty
    // string.
    EXPECT_FALSE(SensorCompareRenderer::filmLegendDetail(test::compareCameraEntry("c", 36, 24)));
}

TEST(SensorCompareLegendTest, LensFactorNeedsPositiveFiniteWidths) {
    const Entry base = test::compareCameraEntry("b", 36, 24, true);
    EXPECT_EQ(SensorCompareRenderer::horizontalLensMultiplier(base, &base), 1.0);
    EXPECT_EQ(SensorCompareRenderer::horizontalLensMultiplier(test::compareCameraEntry("h", 18, 1), &base), 0.5);
    EXPECT_FALSE(SensorCompareRenderer::horizontalLensMultiplier(base, nullptr));
    // A bad width on either side gives no factor, so the legend can show a dash. Zero, negative,
    // NaN and infinite widths are each tried as the entry and as the reference.
    for (double bad : {0.0, -3.0, double(NAN), double(INFINITY)}) {
        EXPECT_FALSE(SensorCompareRenderer::horizontalLensMultiplier(test::compareCameraEntry("x", bad, 1), &base))
            << bad;
        const Entry badReference = test::compareCameraEntry("r", bad, 1, true);
        EXPECT_FALSE(SensorCompareRenderer::horizontalLensMultiplier(base, &badReference)) << bad;
    }
}

TEST(SensorCompareLegendTest, FittedFontMakesTheLongestRowFit) {
    // Image 2200 wide, rows 50 high: 1971.5 pixels for the text.
    const double available = 0.97 * 2200 - (0.5 * 50 + 0.55 * 50 + 0.05 * 2200);
    // The right edge is 0.97 * 2200 = 2134, and 25 + 27.5 + 110 = 162.5 pixels are taken on the
    // left.
    ASSERT_DOUBLE_EQ(available, 1971.5);
    std::vector<Entry> list{test::compareCameraEntry("Cam  ·  Mode", 36, 24, true, 5.95),
                            test::compareFilmEntry({})};
    // Rows that already fit keep the desired size.
    EXPECT_DOUBLE_EQ(SensorCompareRenderer::fittedLegendFont(list, 2200, 50, 20), 20);

    // 180 wide letters overflow the column at size 20, which forces the font to shrink.
    list.push_back(test::compareCameraEntry(std::string(180, 'W'), 20, 10));
    const double fitted = SensorCompareRenderer::fittedLegendFont(list, 2200, 50, 20);
    EXPECT_LT(fitted, 20);
    const std::string longest = SensorCompareRenderer::legendRowText(list.back(), &list.front());
    // The two bounds work together: the row must fit, but it must also fill the column to within a
    // pixel, so shrinking further than needed fails too.
    EXPECT_LE(SensorCompareRenderer::textWidth(longest, fitted), available + 0.01);
    EXPECT_GT(SensorCompareRenderer::textWidth(longest, fitted), available - 1);
    // Too narrow for any text column: the desired size stays.
    EXPECT_EQ(SensorCompareRenderer::fittedLegendFont(list, 10, 50, 20), 20);
}

TEST(SensorCompareLegendTest, SeparateLegendImage) {
    ProjectState state = test::compareState();
    state.comparisonFormats = {test::filmRow("film-35-academy-4p"), test::filmRow("film-super16")};
    const auto legend = SensorCompareRenderer::renderLegend(state, 2200);
    ASSERT_TRUE(legend);
    // Three rows of 50 pixels plus 40 above and 40 below make 230.
    EXPECT_EQ(legend->size(), QSize(2200, 230));
    EXPECT_EQ(legend->format(), QImage::Format_RGBA8888_Premultiplied);
    // Background at the corner, the baseline's swatch (slot 0) in the first
    // row: 40 + 10 down, 110 across.
    EXPECT_EQ(legend->pixel(2, 2), SensorCompareRenderer::detail::chartBackground.rgba());
    const QColor swatch = legend->pixelColor(115, 60);
    // The tolerance absorbs rounding to 8-bit channels: 0.91 is stored as 232 / 255, about 0.9098.
    EXPECT_NEAR(swatch.redF(), 0.91, 0.01);
    EXPECT_NEAR(swatch.greenF(), 0.66, 0.01);

    // No published baseline and no rows means no entries, and then there is no image rather than
    // an empty one.
    EXPECT_FALSE(SensorCompareRenderer::renderLegend(test::compareState(false), 2200));
    // At most 400 wide: 400.
    EXPECT_EQ(SensorCompareRenderer::renderLegend(state, 12)->width(), 400);
}

} // namespace
} // namespace tarsil
