/*
 * Renders the frame lines and marks on a transparent background, places them on a container-sized
 * raster and encodes that as PNG. `exportState` runs these steps in order and turns an empty
 * result from one of them into the same render error. `composite` holds the placement alone and
 * depends only on its arguments, so a preview at another raster scale follows the same rules as
 * the export.
 */
#include "export/ColorBoxExporter.h"

#include <algorithm>
#include <cmath>

#include <QColorSpace>
#include <QPainter>

#include "model/ImageExportSettings.h"
#include "render/ImageEncoder.h"
#include "render/RenderLimits.h"

namespace tarsil {
namespace {

// Infinities take the fallback like NaN instead of the nearer limit: an infinite scale becomes
// 100, while 10 is raised to 25.
double colorBoxLimited(double value, double low, double high, double otherwise) {
    return std::isfinite(value) ? std::clamp(value, low, high) : otherwise;
}

} // namespace

ColorBoxExporter::ColorBoxExporter(ColorBoxContainer container, bool desqueeze, double scalePercent,
                                   double offsetX, double offsetY)
    : FrameLineExporter("ColorBox Overlay PNG (" + std::string(toString(container)) + ")", "png", true),
      m_container(container),
      m_options{.background = FrameLineRenderer::Background::Kind::transparent,
                .desqueeze = desqueeze,
                .showLeader = false,
                .outputWidth = std::nullopt,
                .logoImage = std::nullopt,
                .linesAndMarksOnly = true,
                .lineWidthScale = 1.0,
                .lineColorOverride = std::nullopt},
      m_scalePercent(scalePercent), m_offsetX(offsetX), m_offsetY(offsetY) {}

std::string ColorBoxExporter::exportState(const ProjectState& state) const {
    const auto lines = FrameLineRenderer::render(state, m_options);
    if (!lines) throw ExportError::renderFailed();
    const auto overlay = composite(*lines, m_container, m_scalePercent, m_offsetX, m_offsetY, 1.0);
    if (!overlay) throw ExportError::renderFailed();
    const auto bytes = ImageEncoder::encode(*overlay, ImageExportFormat::png());
    if (!bytes) throw ExportError::renderFailed();
    return bytes->toStdString();
}

std::optional<QImage> ColorBoxExporter::composite(const QImage& lines, ColorBoxContainer container,
                                                  double scalePercent, double offsetX, double offsetY,
                                                  double rasterScale) {
    if (!std::isfinite(rasterScale) || rasterScale <= 0 || lines.isNull()) return std::nullopt;
    const double p = colorBoxLimited(scalePercent, ImageExportSettings::colorBoxScaleMin,
                                     ImageExportSettings::colorBoxScaleMax, 100);
    const double ox = colorBoxLimited(offsetX, ImageExportSettings::colorBoxOffsetMin,
                                      ImageExportSettings::colorBoxOffsetMax, 0);
    const double oy = colorBoxLimited(offsetY, ImageExportSettings::colorBoxOffsetMin,
                                      ImageExportSettings::colorBoxOffsetMax, 0);
    const double Wd = width(container) * rasterScale;
    const double Hd = height(container) * rasterScale;
    // Bounded before rounding: a huge preview scale must not allocate.
    const double limit = static_cast<double>(RenderLimits::maximumSide) + 1;
    // The bound also keeps the casts below within the 64-bit range, and a product that overflowed
    // to infinity is refused here.
    if (!(Wd < limit) || !(Hd < limit)) return std::nullopt;
    const auto w = static_cast<std::int64_t>(std::round(Wd));
    const auto h = static_cast<std::int64_t>(std::round(Hd));
    if (!RenderLimits::admits(w, h)) return std::nullopt;

    QImage raster(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGBA8888_Premultiplied);
    if (raster.isNull()) return std::nullopt;
    raster.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // A new QImage holds uninitialised pixels, so it must be cleared before drawing.
    raster.fill(Qt::transparent);

    const double iw = lines.width();
    const double ih = lines.height();
    // The smaller ratio makes the whole image fit. Lines of 4000 x 3000 on a 1920 x 1080 raster
    // give min(0.36, 0.48) = 0.36, so 1440 x 1080 with 240 pixels free at left and right; at 50 %
    // it is 720 x 540.
    const double f = p / 100 * std::min(Hd / ih, Wd / iw);
    QPainter painter(&raster);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Offsets are in container pixels, so they are multiplied by `rasterScale` to keep the same
    // relative position in a scaled preview.
    painter.drawImage(QRectF(ox * rasterScale + (Wd - iw * f) / 2, (Hd - ih * f) / 2 + oy * rasterScale, iw * f,
                             ih * f),
                      lines);
    // Ends painting before the raster is returned, while the painter's device is still in place.
    painter.end();
    return raster;
}

} // namespace tarsil
