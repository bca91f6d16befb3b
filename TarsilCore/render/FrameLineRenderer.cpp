/*
 * Turns a project state into a finished picture. render finds the imager mode, has outputPixelSize
 * choose the pixel size, creates a bitmap target, runs drawScene on it and takes the image. The
 * scene is laid out in the mode's active photosites whatever the output size, and the target
 * scales it. Desqueezing therefore only widens the output, while xScale narrows marks that must
 * keep their shape. drawScene works from back to front: background, shading, frame lines, lens
 * circle, leader.
 */
#include "render/FrameLineRenderer.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "cameras/CameraDatabase.h"
#include "model/ImageExportSettings.h"
#include "model/ProjectState.h"
#include "render/BitmapRenderTarget.h"
#include "render/ImageEncoder.h"
#include "render/LeaderLayout.h"
#include "render/RenderLimits.h"
#include "render/RenderTarget.h"
#include "render/SceneParts.h"

namespace tarsil::FrameLineRenderer {
namespace detail {

// NaN fails the comparison and also becomes the minimum. Callers divide by the result or multiply
// a width by it.
double sceneSqueeze(double lensSqueeze) {
    return lensSqueeze >= LeaderLayout::minimumSqueeze ? lensSqueeze : LeaderLayout::minimumSqueeze;
}

void drawCheckerboard(RenderTarget& target, double W, double H) {
    target.setFillColor(0.35, 1);
    target.fill(QRectF(0, 0, W, H));
    // A width of 0 or below (a user's canvas read from a file) would step
    // by nothing and never end; a very tall, narrow canvas would ask for
    // billions of cells. Either keeps the base colour only.
    const double cell = W / 24;
    if (!std::isfinite(cell) || cell <= 0 || !std::isfinite(H) || H <= 0) return;
    // The count is made in doubles, so a huge ratio cannot overflow before it is compared with the
    // limit. A canvas of 4800 x 2700 has cells of 200 and 14 rows by 24 columns, 336 cells.
    const double rows = std::ceil(H / cell);
    const double columns = std::ceil(W / cell);
    if (rows * columns > static_cast<double>(maximumCheckerboardCells)) return;
    target.setFillColor(0.55, 1);
    int row = 0;
    // Each position is computed as index times cell, not by adding up steps, so rounding errors do
    // not build up across the canvas. Cells with an even sum of row and column get the lighter
    // gray; the rest show the base.
    for (double y = 0; y < H; y = ++row * cell) {
        int column = 0;
        for (double x = 0; x < W; x = ++column * cell)
            if ((row + column) % 2 == 0) target.fill(QRectF(x, y, cell, cell));
    }
}

void drawColorBars(RenderTarget& target, double W, double H) {
    static constexpr double colours[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                             {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    const double bar = W * 0.125;
    // The bars must go from left to right: each one covers the half unit by which its neighbour
    // ran over.
    for (int i = 0; i < 8; ++i) {
        target.setFillColor(colours[i][0], colours[i][1], colours[i][2], 1);
        // Half a unit wider than its slot, so that no seam shows.
        target.fill(QRectF(i * bar, 0, bar + 0.5, H));
    }
}

void drawImageBackground(RenderTarget& target, const QImage& image, double W, double H) {
    const double iw = image.width();
    const double ih = image.height();
    if (iw <= 0 || ih <= 0) return;
    // The larger ratio makes the image cover the canvas and crops the excess evenly. An image of
    // 1000 x 1000 on a canvas of 4000 x 2000 gets f = 4 and is drawn 4000 x 4000 from y = -1000.
    const double f = std::max(W / iw, H / ih);
    target.saveGState();
    // The clip cuts off what sticks out of the canvas, and the restore lifts it for the layers
    // that follow.
    target.clipTo(QRectF(0, 0, W, H));
    target.drawImage(image, QRectF((W - iw * f) / 2, (H - ih * f) / 2, iw * f, ih * f));
    target.restoreGState();
}

void drawBackground(RenderTarget& target, const Background& background, double W, double H) {
    const QRectF canvas(0, 0, W, H);
    switch (background.kind) {
    case Background::Kind::transparent: target.clear(canvas); break;
    case Background::Kind::white: target.setFillColor(1, 1), target.fill(canvas); break;
    case Background::Kind::black: target.setFillColor(0, 1), target.fill(canvas); break;
    case Background::Kind::gray: target.setFillColor(0.45, 1), target.fill(canvas); break;
    case Background::Kind::checkerboard: drawCheckerboard(target, W, H); break;
    case Background::Kind::colorBars: drawColorBars(target, W, H); break;
    case Background::Kind::image: drawImageBackground(target, background.image, W, H); break;
    }
}

void drawLensCircle(RenderTarget& target, const FrameLeader& leader, double W, double H, double squeeze,
                    double inkGray) {
    // circleSize is measured against LeaderLayout::referenceHeight: a value equal to it gives a
    // diameter of H. Raising sizes below 1 to 1 keeps the circle from vanishing or turning
    // negative.
    const double d = static_cast<double>(std::max<std::int64_t>(1, leader.circleSize)) * H /
                     LeaderLayout::referenceHeight;
    // Narrowed by the squeeze whether or not the output is desqueezed: it is
    // a true circle in the desqueezed picture.
    const double wc = d / squeeze;
    const QRectF circle((W - wc) / 2, (H - d) / 2, wc, d);
    target.setFillColor(inkGray, 0.38);
    target.fillEllipse(circle);
    target.setStrokeColor(inkGray, 0.9);
    // The outline thickens with the canvas but stays above 1 unit; at H = 2500 it is 4.
    target.setLineWidth(0.0012 * H + 1);
    target.strokeEllipse(circle);
}

LeaderLayout::Context leaderContext(const ProjectState& state, const ImagerMode& mode,
                                    const Options& options, double W, double H, double squeeze) {
    std::optional<double> logoAspect;
    // An image without pixels has height 0; dividing by at least 1 avoids an infinite or NaN
    // aspect.
    if (options.logoImage)
        logoAspect = static_cast<double>(options.logoImage->width()) / std::max(1, options.logoImage->height());
    std::optional<std::string> sensorLabel;
    if (state.frameLeader.showSensorArea) sensorLabel = LeaderLayout::sensorAreaLabel(mode);
    return LeaderLayout::Context(W, H, logoAspect, squeeze, std::move(sensorLabel),
                                 LeaderLayout::cameraInfoLine(state, mode, state.frameLeader.cameraInfoParagraphs),
                                 LeaderLayout::ratioLabels(state, W, H, squeeze));
}

} // namespace detail

std::size_t hashValue(const Background& background) noexcept {
    const std::size_t kind = std::hash<int>{}(static_cast<int>(background.kind));
    if (background.kind != Background::Kind::image) return kind;
    // The cache key stands for the picture, so no pixels are read, and copies that share their
    // data hash alike. Other kinds skip the image because they do not draw it.
    return kind ^ (std::hash<qint64>{}(background.image.cacheKey()) << 1);
}

std::optional<PixelSize> outputPixelSize(const ProjectState& state, const Options& options) {
    const auto mode = CameraDatabase::imagerMode(state);
    if (!mode || mode->activePhotositesW <= 0 || mode->activePhotositesH <= 0) return std::nullopt;
    double baseW = static_cast<double>(mode->activePhotositesW);
    double baseH = static_cast<double>(mode->activePhotositesH);
    // A recording resolution takes precedence over the photosite counts, which serve when none is
    // found.
    if (const auto resolution = CameraDatabase::resolution(state)) {
        baseW = static_cast<double>(resolution->width);
        baseH = static_cast<double>(resolution->height);
    }
    double w = baseW;
    double h = baseH;
    // The requested width applies before desqueezing, and the height follows the base aspect. A
    // base of 4096 x 2160 with outputWidth 2048 gives 2048 x 1080; desqueezed by 2 it becomes 4096
    // x 1080.
    if (options.outputWidth) {
        if (baseW == 0) return std::nullopt;
        w = static_cast<double>(*options.outputWidth);
        h = baseH * w / baseW;
    }
    const double q = options.desqueeze ? detail::sceneSqueeze(state.lensSqueeze) : 1.0;
    const double width = std::round(w * q);
    const double height = std::round(h);
    // Everything past the limits (infinity included) has no size; below 16
    // (NaN excluded) becomes 16.
    const auto side = [](double value) -> std::optional<std::int64_t> {
        // NaN needs its own test because it would pass the comparison with the limit. Together
        // with the lower bound on the next line, this means only values in range reach the integer
        // cast.
        if (std::isnan(value) || value > static_cast<double>(RenderLimits::maximumSide)) return std::nullopt;
        return std::max<std::int64_t>(16, value < 16 ? 16 : static_cast<std::int64_t>(value));
    };
    const auto outW = side(width);
    const auto outH = side(height);
    // Two sides that pass on their own must still be admitted as a pair.
    if (!outW || !outH || !RenderLimits::admits(*outW, *outH)) return std::nullopt;
    return PixelSize{*outW, *outH};
}

std::optional<QImage> render(const ProjectState& state, const Options& options) {
    const auto mode = CameraDatabase::imagerMode(state);
    if (!mode) return std::nullopt;
    const auto size = outputPixelSize(state, options);
    if (!size) return std::nullopt;
    // Pixel size and canvas size are passed separately, so the horizontal and vertical scales may
    // differ; that difference is what stretches a desqueezed picture.
    auto target = BitmapRenderTarget::create(static_cast<int>(size->width), static_cast<int>(size->height),
                                             static_cast<double>(mode->activePhotositesW),
                                             static_cast<double>(mode->activePhotositesH));
    if (!target) return std::nullopt;
    drawScene(*target, state, *mode, options);
    return target->takeImage();
}

void drawScene(RenderTarget& target, const ProjectState& state, const ImagerMode& mode,
               const Options& options) {
    const double s = detail::sceneSqueeze(state.lensSqueeze);
    const double xScale = options.desqueeze ? 1 / s : 1;
    const double W = static_cast<double>(mode.activePhotositesW);
    const double H = static_cast<double>(mode.activePhotositesH);
    // Ink is black on a white background and white on the others, the transparent one included.
    const double inkGray = options.background.kind == Background::Kind::white ? 0 : 1;
    const QRectF canvas(0, 0, W, H);
    const FrameLeader& leader = state.frameLeader;

    target.beginLayer("background");
    detail::drawBackground(target, options.background, W, H);
    target.endLayer();

    struct Visible {
        FrameLine line;
        QRectF rect;
    };
    // Lines are gathered before anything is drawn so that all shading lies beneath all guides.
    // Drawn line by line, the shade of a later frame would darken the guide of an earlier one.
    std::vector<Visible> visible;
    for (FrameLineID id : allFrameLineIDs) {
        FrameLine line = state.frameLine(id);
        // With the leader on, its own set of lines decides what shows; otherwise the line's flag
        // does. A disabled line stays hidden either way.
        const bool shown = options.showLeader ? leader.showLines.contains(id) : line.showFrameLine;
        if (!line.enabled || !shown) continue;
        if (const auto rect = detail::frameRect(line, state, W, H)) visible.push_back({std::move(line), *rect});
    }

    // This option drops the shading and the lens circle; the background is still drawn, and the
    // leader depends on showLeader alone.
    if (!options.linesAndMarksOnly) {
        target.beginLayer("shading");
        for (const Visible& entry : visible) detail::drawShading(target, canvas, entry.rect, entry.line.shading);
        target.endLayer();
    }

    // The scale can only thicken lines: 0.5, NaN and infinity count as 1, while 1.5 turns a width
    // of 4 into 6.
    const double widthScale =
        std::isfinite(options.lineWidthScale) && options.lineWidthScale > 1 ? options.lineWidthScale : 1;
    for (const Visible& entry : visible) {
        const char letter = entry.line.id == FrameLineID::a ? 'a' : entry.line.id == FrameLineID::b ? 'b' : 'c';
        target.beginLayer(std::string("frame-line-") + letter);
        const GuideInk ink = guideInk(entry.line, inkGray, options.lineColorOverride);
        const double lineWidth = static_cast<double>(entry.line.lineWidth) * widthScale;
        drawFrameLine(target, entry.rect, entry.line, ink, lineWidth);
        detail::drawCenterMark(target, entry.rect, entry.line.centerMark, ink, lineWidth, H, xScale);
        target.endLayer();
    }

    if (!options.linesAndMarksOnly && leader.circle) {
        target.beginLayer("lens-circle");
        detail::drawLensCircle(target, leader, W, H, s, inkGray);
        target.endLayer();
    }

    if (options.showLeader) {
        // The context gets the squeeze s even when the output is not desqueezed.
        const auto context = detail::leaderContext(state, mode, options, W, H, s);
        target.beginLayer("leader");
        drawLeader(target, state, mode, context, options.logoImage, inkGray);
        target.endLayer();
    }
}

std::optional<QByteArray> pngData(const QImage& image) {
    return ImageEncoder::encode(image, ImageExportFormat::png());
}

} // namespace tarsil::FrameLineRenderer
