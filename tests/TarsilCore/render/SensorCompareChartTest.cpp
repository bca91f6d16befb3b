/*
 * Checks the pictures that SensorCompareRenderer makes of a baseline and its comparison rows, by
 * their size and by the colours found at places worked out beforehand. Most tests render 3200
 * pixels wide, where the chart is 1984 high and the legend, if asked for, starts right below it.
 * Expected colours are blended with the chart background first, because the renderer draws partly
 * transparent ink. Some pictures are also saved for viewing, and saving them checks nothing.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <QImage>

#include "RenderFixtures.h"
#include "SensorCompareFixtures.h"
#include "render/RenderLimits.h"
#include "render/SensorCompareDrawing.h"

namespace tarsil {
namespace {

using test::compareState;
using test::filmRow;

/// A colour drawn at `alpha` over the chart background, as stored.
QColor chartOver(const SensorCompareRenderer::RGB& rgb, double alpha) {
    const QColor bg = SensorCompareRenderer::detail::chartBackground;
    // The usual blend of ink over an opaque ground, channel by channel: at alpha 0.75 a channel of
    // 0.92 gives 0.69 plus a quarter of the background's value.
    return QColor::fromRgbF(static_cast<float>(rgb.red * alpha + bg.redF() * (1 - alpha)),
                            static_cast<float>(rgb.green * alpha + bg.greenF() * (1 - alpha)),
                            static_cast<float>(rgb.blue * alpha + bg.blueF() * (1 - alpha)));
}

// Compares red, green and blue one by one and leaves alpha out. The default tolerance is between 7
// and 8 steps of 255, enough for rounding but too little for antialiased edges.
bool chartNear(const QColor& a, const QColor& b, double tolerance = 0.03) {
    return std::abs(a.redF() - b.redF()) <= tolerance && std::abs(a.greenF() - b.greenF()) <= tolerance &&
           std::abs(a.blueF() - b.blueF()) <= tolerance;
}

// The area is cut to the image first, so a band reaching past an edge is counted as far as it
// exists, and one wholly outside gives 0.
int chartCount(const QImage& image, const QRect& area, const QColor& colour) {
    int count = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (chartNear(image.pixelColor(x, y), colour)) ++count;
    return count;
}

// An earlier picture of the same name is overwritten, so a name may be used by one test only.
void chartKeep(const QImage& image, const char* name) {
    image.save(QString::fromStdString((test::artifactDir() / name).string()));
}

TEST(SensorCompareChartTest, ImageSizes) {
    struct Case {
        std::int64_t outputWidth;
        std::size_t rows;
        bool published;
        bool legend;
        QSize size;
    };
    // The legend lists the baseline too when there is one, so two rows make three entries. Heights
    // are rounded after adding chart and legend: 1984 + 261.82 gives 2246. A width of 300 is
    // raised to 400.
    const Case cases[] = {
        {300, 2, true, true, {400, 290}},     // three entries at the 400 minimum
        {3200, 1, true, true, {3200, 2246}},  // chart 1984, legend 261.82
        {3200, 1, true, false, {3200, 1984}},
        {3200, 0, false, true, {3200, 2173}}, // one empty legend row is kept
    };
    for (const Case& c : cases) {
        ProjectState state = compareState(c.published);
        // The same format is added again for each row; equal rows are not merged and each takes a
        // legend entry.
        for (std::size_t i = 0; i < c.rows; ++i) state.comparisonFormats.push_back(filmRow("film-super16"));
        const auto image = SensorCompareRenderer::render(state, c.outputWidth, c.legend);
        ASSERT_TRUE(image) << c.outputWidth;
        EXPECT_EQ(image->size(), c.size) << c.outputWidth << " rows " << c.rows;
        EXPECT_EQ(image->format(), QImage::Format_RGBA8888_Premultiplied);
        EXPECT_TRUE(image->colorSpace().isValid());
    }
}

// For a chart shown far smaller than it is drawn the texts are enlarged:
// the legend's rows grow with them, the chart keeps its size, and a chart
// drawn at its own size (an export) is as before.
TEST(SensorCompareChartTest, EnlargedTextsGrowTheLegendAndKeepTheChart) {
    ProjectState state = compareState(true);
    state.comparisonFormats.push_back(filmRow("film-super16"));
    const auto plain = SensorCompareRenderer::render(state, 3200, true);
    const auto larger = SensorCompareRenderer::render(state, 3200, true, 2);
    ASSERT_TRUE(plain && larger);
    EXPECT_EQ(larger->width(), 3200);
    const int chart = 1984;
    // What remains below the chart is the legend, and it must double with the texts. The 2 pixels
    // allow for rounding: a legend of 262 may become 522 to 526.
    EXPECT_NEAR(larger->height() - chart, 2 * (plain->height() - chart), 2);
    EXPECT_NE(*SensorCompareRenderer::render(state, 3200, false, 2), *SensorCompareRenderer::render(state, 3200, false))
        << "the rulers' labels and the circles' names are enlarged too";
    // A factor that does not enlarge, NaN included, must give exactly the plain picture.
    for (const double unusable : {1.0, 0.5, 0.0, -1.0, std::nan("")})
        EXPECT_EQ(*SensorCompareRenderer::render(state, 3200, true, unusable), *plain) << unusable;
}

TEST(SensorCompareChartTest, NothingToCompareShowsTheMessageOnly) {
    const auto image = SensorCompareRenderer::render(compareState(false), 3200, true);
    ASSERT_TRUE(image);
    chartKeep(*image, "compare-empty.png");
    const QColor message = chartOver({0.62, 0.62, 0.62}, 1);
    // The text sits on the chart's middle line (992), centred.
    EXPECT_GT(chartCount(*image, QRect(800, 962, 1600, 32), message), 200);
    // The message must appear neither in the upper chart nor in the 189 rows of the empty legend,
    // which bring the picture to 2173.
    EXPECT_EQ(chartCount(*image, QRect(0, 0, 3200, 900), message), 0);
    EXPECT_EQ(chartCount(*image, QRect(0, 1984, 3200, 189), message), 0);
    // Asked for alone, a legend without entries gives no picture, although the full picture keeps
    // a blank row for it.
    EXPECT_FALSE(SensorCompareRenderer::renderLegend(compareState(false), 3200));
}

TEST(SensorCompareChartTest, BaselineOutlineAndItsFrameLines) {
    ProjectState state = compareState();
    // Rulers are switched off so that the sampled pixels show either an outline or plain
    // background.
    state.compareShowRulers = false;
    FrameLine a = state.frameLine(FrameLineID::a);
    a.enabled = true;
    a.showFrameLine = true;
    a.alignCenterTo = FrameLineID::a;
    a.frameW = 3024;
    a.frameH = 2016;
    a.offsetLeft = 0;
    a.offsetTop = 0;
    state.setFrameLine(a);
    const auto image = SensorCompareRenderer::render(state, 3200, false);
    ASSERT_TRUE(image);

    // The baseline is (352, 160, 2496, 1664); line A half of it, centred:
    // (976, 576, 1248, 832).
    EXPECT_TRUE(chartNear(image->pixelColor(352, 992), chartOver(SensorCompareRenderer::paletteRGB(0), 1)));
    // The top edge is read at x 1600, the middle of the baseline: 352 + 2496 / 2.
    EXPECT_TRUE(chartNear(image->pixelColor(1600, 160), chartOver(SensorCompareRenderer::paletteRGB(0), 1)));
    const QColor frameLine = chartOver({0.92, 0.92, 0.92}, 0.75);
    // The right and bottom samples are the last pixels inside line A: 976 + 1248 - 1 = 2223 and
    // 576 + 832 - 1 = 1407.
    for (const QPoint at : {QPoint(976, 992), QPoint(2223, 992), QPoint(1600, 576), QPoint(1600, 1407)})
        EXPECT_TRUE(chartNear(image->pixelColor(at), frameLine, 0.05)) << at.x() << "," << at.y();
    const QRgb background = SensorCompareRenderer::detail::chartBackground.rgba();
    // Two of these points lie between the baseline and line A and one lies in the centre, so
    // neither rectangle may be filled.
    for (const QPoint at : {QPoint(950, 992), QPoint(1600, 540), QPoint(1600, 992)})
        EXPECT_EQ(image->pixel(at), background) << at.x() << "," << at.y();

    // A line that is not shown leaves the baseline empty.
    a.showFrameLine = false;
    // The line is a copy, so the change has no effect on the picture until it is set again.
    state.setFrameLine(a);
    EXPECT_EQ(SensorCompareRenderer::render(state, 3200, false)->pixel(976, 992), background);
}

TEST(SensorCompareChartTest, FilmStripsStayAboveTheLegend) {
    // The Academy stock (two frames, 37.92 mm) is taller than the chart at
    // this scale and would reach into the legend.
    ProjectState state = compareState();
    state.comparisonFormats = {filmRow("film-35-academy-4p")};
    state.compareShowRulers = false;
    const auto image = SensorCompareRenderer::render(state, 3200, true);
    ASSERT_TRUE(image);
    chartKeep(*image, "compare-strip-clipped.png");
    const QRgb background = SensorCompareRenderer::detail::chartBackground.rgba();
    EXPECT_NE(image->pixel(1600, 10), background) << "the stock fills the chart's top";
    // The band begins one pixel below the seam at 1984 and ends above y 2042; stock running over
    // the chart's edge would show here. ASSERT_EQ stops at the first wrong pixel instead of
    // reporting thousands.
    for (int y = 1985; y < 1984 + 58; ++y)
        for (int x = 0; x < 3200; x += 7) ASSERT_EQ(image->pixel(x, y), background) << x << "," << y;

    state.compareShowFilmStock = false;
    // Without the stock the same pixel is background, which proves that the colour found there
    // before came from the film strip.
    EXPECT_EQ(SensorCompareRenderer::render(state, 3200, true)->pixel(1600, 10), background);
}

TEST(SensorCompareChartTest, CircleLabelsOfEqualCirclesAreMovedApart) {
    ProjectState state = compareState();
    state.compareShowRulers = false;
    state.compareBaselineImageCircle = true;
    // The row uses the baseline's own camera and mode, so the two circles coincide and their
    // labels would want the same spot.
    state.comparisonFormats = {test::cameraRow(std::string(CameraDatabase::customCameraID),
                                               std::string(CameraDatabase::customModeID), true)};
    const auto image = SensorCompareRenderer::render(state, 3200, false);
    ASSERT_TRUE(image);
    chartKeep(*image, "compare-circles.png");

    // Both circles have r = 832 around (1600, 992); the labels end half a
    // base font left of them, the first on baseline 1001.7, the second
    // 1.5 label heights (41.5) lower.
    const double labelPx = 0.95 * 3200 / 110;
    // The base font is 3200 / 110 = 29.09 pixels, so the labels end at 1600 - 832 - 14.5, cut to
    // 753.
    const int right = static_cast<int>(1600 - 832 - 0.5 * 3200 / 110);
    const double first = 992 + 0.35 * labelPx;
    // Each band is 300 wide and 27 high. The first covers y 974 to 1000, and the second, moved
    // down by 41, covers 1015 to 1041, so they do not overlap.
    const QRect firstBand(right - 300, static_cast<int>(first - labelPx), 300, static_cast<int>(labelPx));
    const QRect secondBand = firstBand.translated(0, static_cast<int>(1.5 * labelPx));
    const QColor base = chartOver(SensorCompareRenderer::paletteRGB(0), 0.95);
    const QColor row = chartOver(SensorCompareRenderer::paletteRGB(1), 0.95);
    // Each band must hold its own label's colour and none of the other's, so the test fails when
    // labels overlap as well as when they trade places.
    EXPECT_GT(chartCount(*image, firstBand, base), 20);
    EXPECT_EQ(chartCount(*image, firstBand, row), 0);
    EXPECT_GT(chartCount(*image, secondBand, row), 20);
    EXPECT_EQ(chartCount(*image, secondBand, base), 0);
}

TEST(SensorCompareChartTest, CircleLabelPlacement) {
    using SensorCompareRenderer::detail::placeCircleLabel;
    // Each call adds the box of the label it placed to this list, so the order of the calls
    // decides which label has to move.
    std::vector<QRectF> placed;
    EXPECT_EQ(placeCircleLabel(100, 500, 80, 20, placed), QPointF(100, 500));
    // The same spot: 1.5 label heights lower, and lower again past both.
    EXPECT_EQ(placeCircleLabel(110, 500, 80, 20, placed), QPointF(110, 530));
    // A label's box reaches from one height above its baseline to 0.3 below. At 505 it covers 485
    // to 511 and meets the first box, 480 to 506; at 535 it covers 515 to 541 and meets the
    // second, 510 to 536; at 565 it is free.
    EXPECT_EQ(placeCircleLabel(90, 505, 80, 20, placed), QPointF(90, 565));
    // Clear of the others: stays.
    EXPECT_EQ(placeCircleLabel(400, 500, 80, 20, placed), QPointF(400, 500));
    // Left of the image: pinned at 4, then kept clear of the rest.
    std::vector<QRectF> edge;
    EXPECT_EQ(placeCircleLabel(-250, 300, 120, 20, edge), QPointF(4, 300));
    // Pinning comes before the search for room: -10 becomes 4 as well, the box then meets the
    // first one, and the label moves down by 30.
    EXPECT_EQ(placeCircleLabel(-10, 300, 120, 20, edge), QPointF(4, 330));
    EXPECT_EQ(edge.size(), 2u);
    // The stored box holds the final position, not the one asked for: top 330 - 20 = 310, height
    // 1.3 * 20 = 26.
    EXPECT_EQ(edge[1], QRectF(4, 310, 120, 26));
}

TEST(SensorCompareChartTest, TooLargeForABitmapGivesNothing) {
    // 600 legend rows at 3200 are 43,753 pixels high.
    ProjectState state = compareState();
    for (int i = 0; i < 600; ++i) state.comparisonFormats.push_back(filmRow("film-super8"));
    EXPECT_FALSE(SensorCompareRenderer::render(state, 3200, true));
    // The legend has to be refused by itself too, since it alone exceeds the limit.
    EXPECT_FALSE(SensorCompareRenderer::renderLegend(state, 3200));
    // One pixel over the limit is refused by width, even without a legend, and the largest 64-bit
    // width has to end the same way.
    EXPECT_FALSE(SensorCompareRenderer::render(compareState(), RenderLimits::maximumSide + 1, false));
    EXPECT_FALSE(SensorCompareRenderer::render(compareState(), INT64_MAX, false));
}

TEST(SensorCompareChartTest, ChartsKeptForPeopleToLookAt) {
    // The pictures made here are meant for the eye: the test itself asks no more than that they
    // can be rendered.
    ProjectState state = compareState();
    state.compareBaselineImageCircle = true;
    FrameLine a = test::sizedLine(state, FrameLineID::a, 6048, 2530);
    state.setFrameLine(a);
    ComparisonFormat academy = filmRow("film-35-academy-4p");
    academy.showExtractionRatios = true;
    ComparisonFormat anamorphic = filmRow("film-35-ana-4p", std::nullopt, true);
    anamorphic.showExtractionRatios = true;
    ComparisonFormat sixteen = filmRow("film-standard16");
    // Rows are set up one by one here because options such as the double edge are fields of the
    // row and not arguments of filmRow.
    sixteen.filmRenderDoubleEdge = true;
    state.comparisonFormats = {academy, anamorphic, sixteen, filmRow("film-super8"), filmRow("film-65-5p"),
                               filmRow("film-vv-8p", std::nullopt, true)};
    const auto mixed = SensorCompareRenderer::render(state, 3200, true);
    ASSERT_TRUE(mixed);
    chartKeep(*mixed, "compare-mixed.png");

    state.compareScaleUnit = CompareScaleUnit::inches;
    state.compareRulerTextSize = CompareRulerTextSize::large;
    state.compareLegendTextSize = CompareRulerTextSize::medium;
    // This replaces the six rows of the first picture, while line A and the baseline's image
    // circle stay on from above.
    state.comparisonFormats = {filmRow("film-imax-15p"), filmRow("film-super16", "film-super16-tk169")};
    const auto inches = SensorCompareRenderer::render(state, 1200, true);
    ASSERT_TRUE(inches);
    chartKeep(*inches, "compare-inches-preview.png");
    // Rendered from the same state and width as the picture before it, so the two legends can be
    // compared by eye.
    const auto legend = SensorCompareRenderer::renderLegend(state, 1200);
    ASSERT_TRUE(legend);
    chartKeep(*legend, "compare-legend.png");
}

} // namespace
} // namespace tarsil
