/*
 * Checks what BitmapRenderTarget leaves in its pixels and which elements Path builds for arcs. The
 * bitmap tests create a target, draw on it, take the image out and read pixels on both sides of
 * the expected edges. Output size and canvas size are passed separately, so drawing calls use
 * canvas units while pixel() takes output pixels. The Path tests read the element list directly
 * and need no target.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QPainterPath>

#include "RenderFixtures.h"
#include "render/BitmapRenderTarget.h"
#include "render/LeaderLayout.h"
#include "render/Path.h"
#include "render/TextLine.h"

namespace tarsil {
namespace {

using test::pixel;

// ASSERT_NE cannot stand in a function that returns a value, so EXPECT_NE reports a null target
// here and the pointer goes to the caller either way.
std::unique_ptr<BitmapRenderTarget> target(int w, int h, double canvasW, double canvasH) {
    auto made = BitmapRenderTarget::create(w, h, canvasW, canvasH);
    EXPECT_NE(made, nullptr);
    return made;
}

TEST(BitmapRenderTargetTest, StartsTransparentInSRGBWithPremultipliedAlpha) {
    auto bitmap = target(40, 30, 40, 30);
    const QImage image = bitmap->takeImage();
    EXPECT_EQ(image.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(image.size(), QSize(40, 30));
    for (int y = 0; y < 30; y += 7)
        for (int x = 0; x < 40; x += 7) EXPECT_EQ(pixel(image, x, y).alpha(), 0) << x << "," << y;
}

TEST(BitmapRenderTargetTest, RefusesSizesThatAreNotPositive) {
    EXPECT_EQ(BitmapRenderTarget::create(0, 10, 10, 10), nullptr);
    EXPECT_EQ(BitmapRenderTarget::create(10, -1, 10, 10), nullptr);
    EXPECT_EQ(BitmapRenderTarget::create(10, 10, 0, 10), nullptr);
    // NaN compares false with everything, so a plain test for size <= 0 would let it through; it
    // has to be refused like zero and negative sizes.
    EXPECT_EQ(BitmapRenderTarget::create(10, 10, 10, std::nan("")), nullptr);
}

TEST(BitmapRenderTargetTest, LayersChangeNoPixel) {
    const auto draw = [](bool layered) {
        auto bitmap = target(60, 40, 60, 40);
        if (layered) bitmap->beginLayer("x");
        bitmap->setFillColor(1, 0, 0, 0.7);
        // Edges at fractions of a pixel and an alpha of 0.7 give partly covered pixels, where a
        // layer blended as a picture of its own could round differently.
        bitmap->fill(QRectF(5.5, 4.25, 30, 20));
        if (layered) bitmap->endLayer();
        return bitmap->takeImage();
    };
    EXPECT_EQ(draw(true), draw(false));
}

TEST(BitmapRenderTargetTest, DrawsImagesUpright) {
    QImage picture(10, 10, QImage::Format_RGBA8888);
    picture.fill(QColor(0, 0, 255));
    // The red top row marks which way is up: a flipped picture would show it at the bottom.
    for (int x = 0; x < 10; ++x) picture.setPixelColor(x, 0, QColor(255, 0, 0));

    auto bitmap = target(200, 100, 200, 100);
    // Ten source rows over 50 pixels make 5 pixels a row, so red fills y 20 to 24 and the last
    // blue row ends at y 69. The colours are checked by thresholds because scaling may mix
    // neighbouring rows.
    bitmap->drawImage(picture, QRectF(10, 20, 100, 50));
    const QImage image = bitmap->takeImage();
    EXPECT_GT(pixel(image, 50, 20).red(), 200);
    EXPECT_LT(pixel(image, 50, 20).blue(), 60);
    EXPECT_GT(pixel(image, 50, 69).blue(), 200);
    EXPECT_LT(pixel(image, 50, 69).red(), 60);
    EXPECT_EQ(pixel(image, 50, 19).alpha(), 0);
    EXPECT_EQ(pixel(image, 50, 70).alpha(), 0);
}

TEST(BitmapRenderTargetTest, PutsATextLinesBaselineOnTheOrigin) {
    auto bitmap = target(400, 200, 400, 200);
    bitmap->translateBy(50, 100);
    bitmap->drawTextLine(LeaderLayout::typeset("HHH", 40, QColor(255, 255, 255)));
    const QImage image = bitmap->takeImage();

    // -1 means nothing found; a blank picture leaves bottom at -1 and fails the first check below.
    int top = -1, bottom = -1, left = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (pixel(image, x, y).alpha() > 128) {
                // Rows are scanned downwards, so the first hit is the top and the latest one the
                // bottom, while the left edge needs the minimum over all rows.
                if (top < 0) top = y;
                bottom = y;
                if (left < 0 || x < left) left = x;
            }
    // Capitals stand on the baseline at y 100 and rise above it (smaller y).
    EXPECT_GE(bottom, 97);
    EXPECT_LE(bottom, 100);
    // At a text size of 40 the capitals must rise more than 20 but less than 40 pixels above the
    // baseline.
    EXPECT_LT(top, 80);
    EXPECT_GT(top, 60);
    EXPECT_GE(left, 50);
    EXPECT_LT(left, 56);
}

TEST(BitmapRenderTargetTest, ScalesTheCanvasOntoTheOutput) {
    auto bitmap = target(400, 200, 4000, 2000);
    bitmap->setFillColor(1, 1);
    // 4000 units on 400 pixels is a scale of 0.1, so this rectangle covers x 0 to 199 and y 0 to
    // 99; column 200 and row 100 are the first ones outside.
    bitmap->fill(QRectF(0, 0, 2000, 1000));
    const QImage image = bitmap->takeImage();
    EXPECT_EQ(pixel(image, 0, 0).alpha(), 255);
    EXPECT_EQ(pixel(image, 199, 99).alpha(), 255);
    EXPECT_EQ(pixel(image, 200, 50).alpha(), 0);
    EXPECT_EQ(pixel(image, 100, 100).alpha(), 0);
}

TEST(BitmapRenderTargetTest, StrokesWithButtCapsByDefault) {
    auto bitmap = target(100, 40, 100, 40);
    bitmap->setStrokeColor(1, 1);
    bitmap->setLineWidth(10);
    Path path;
    path.moveTo(20, 20);
    // At width 10 this line covers x 20 to 60 and y 15 to 25 when its ends are cut off square at
    // the end points.
    path.lineTo(60, 20);
    bitmap->addPath(path);
    bitmap->strokePath();
    // A second stroke without a path draws nothing.
    bitmap->strokePath();
    const QImage image = bitmap->takeImage();
    EXPECT_EQ(pixel(image, 40, 16).alpha(), 255);
    EXPECT_EQ(pixel(image, 21, 20).alpha(), 255);
    EXPECT_EQ(pixel(image, 61, 20).alpha(), 0); // a square cap would reach 65
    EXPECT_EQ(pixel(image, 18, 20).alpha(), 0);
}

TEST(BitmapRenderTargetTest, ClearsToTransparentAndRestoresClip) {
    auto bitmap = target(50, 50, 50, 50);
    bitmap->restoreGState(); // nothing saved: nothing happens
    bitmap->setFillColor(1, 1);
    bitmap->fill(QRectF(0, 0, 50, 50));
    bitmap->clear(QRectF(10, 10, 10, 10));
    bitmap->saveGState();
    bitmap->clipTo(QRectF(30, 30, 10, 10));
    bitmap->setFillColor(1, 0, 0, 1);
    // The fill asks for the whole canvas, but the clip lets red through from 30 to 39 only, so
    // (45, 45) stays white.
    bitmap->fill(QRectF(0, 0, 50, 50));
    bitmap->restoreGState();
    const QImage image = bitmap->takeImage();
    EXPECT_EQ(pixel(image, 15, 15).alpha(), 0);
    EXPECT_EQ(pixel(image, 35, 35), QColor(255, 0, 0));
    EXPECT_EQ(pixel(image, 5, 5), QColor(255, 255, 255));
    EXPECT_EQ(pixel(image, 45, 45), QColor(255, 255, 255));
}

TEST(BitmapRenderTargetTest, FillsEvenOddAndWindingRules) {
    Path rings;
    rings.addRect(QRectF(0, 0, 40, 40));
    // Both rectangles run the same way round, so the inner one has winding number 2 and is filled,
    // while even-odd counts two crossings and leaves a hole.
    rings.addRect(QRectF(10, 10, 20, 20));
    for (const FillRule rule : {FillRule::evenOdd, FillRule::winding}) {
        auto bitmap = target(40, 40, 40, 40);
        bitmap->setFillColor(1, 1);
        bitmap->addPath(rings);
        bitmap->fillPath(rule);
        const QImage image = bitmap->takeImage();
        EXPECT_EQ(pixel(image, 5, 5).alpha(), 255);
        EXPECT_EQ(pixel(image, 20, 20).alpha(), rule == FillRule::evenOdd ? 0 : 255);
    }
}

TEST(PathTest, ArcsAreCubicsOnTheCircle) {
    // Angles are in radians. One cubic is expected for each quarter turn begun, in either
    // direction: a sweep of -1.5 pi takes 3.
    struct Case {
        double start;
        double sweep;
        int cubics;
    };
    const double pi = std::numbers::pi;
    for (const Case& c : {Case{0, pi / 18, 1}, Case{0, pi / 2, 1}, Case{pi / 4, pi, 2}, Case{0, -1.5 * pi, 3},
                          Case{0, 2 * pi, 4}}) {
        Path path;
        path.moveTo(0, 0);
        path.addArc(0, 0, 100, c.start, c.sweep);
        path.close();
        const auto& elements = path.elements();
        // The three extra elements are the move to the centre, the line to the arc's start and the
        // close.
        ASSERT_EQ(elements.size(), static_cast<std::size_t>(c.cubics + 3));
        EXPECT_EQ(elements[1].kind, Path::Kind::line); // from the centre to the arc's start
        EXPECT_NEAR(elements[1].points[0].x(), 100 * std::cos(c.start), 1e-9);
        EXPECT_NEAR(elements[1].points[0].y(), 100 * std::sin(c.start), 1e-9);
        // Elements 0 and 1 are the move and the line, so the last cubic has index cubics + 1; its
        // third point is its end point.
        const QPointF end = elements[c.cubics + 1].points[2];
        EXPECT_NEAR(end.x(), 100 * std::cos(c.start + c.sweep), 1e-9);
        EXPECT_NEAR(end.y(), 100 * std::sin(c.start + c.sweep), 1e-9);
        // Every point of the drawn curve lies on the circle.
        const QPainterPath painted = path.toPainterPath();
        for (double t = 0.3; t < 1; t += 0.1) {
            const QPointF p = painted.pointAtPercent(t);
            if (std::hypot(p.x(), p.y()) < 99) continue; // on the radius line
            // A cubic over a quarter circle strays from it by about 0.027 % of the radius, which
            // is 0.027 here and just within the tolerance.
            EXPECT_NEAR(std::hypot(p.x(), p.y()), 100, 0.03);
        }
        EXPECT_EQ(elements.back().kind, Path::Kind::close);
    }
}

TEST(PathTest, ArcWithoutCurrentPointStartsASubpath) {
    Path path;
    // With no current point there is nothing to draw a line from, so the arc opens with a move to
    // its own start: centre 10 plus radius 5 at angle 0 gives (15, 10).
    path.addArc(10, 10, 5, 0, std::numbers::pi / 2);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(path.elements().front().kind, Path::Kind::move);
    EXPECT_EQ(path.elements().front().points[0], QPointF(15, 10));
}

} // namespace
} // namespace tarsil
