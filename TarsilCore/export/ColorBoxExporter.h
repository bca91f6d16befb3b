#pragma once

#include <optional>
#include <string>

#include <QImage>

#include "export/FrameLineExporter.h"
#include "model/ColorBoxContainer.h"
#include "render/FrameLineRenderer.h"

namespace tarsil {

/// The ColorBox overlay: the frame lines and their marks alone, on a
/// transparent background, fitted into one of the four delivery rasters
/// at a chosen scale and offset, as a PNG file.
///
/// Placement: at 100 % the lines image just fits the raster, keeping its
/// aspect, centred; the scale is held to 25...100 % (not a number: 100 %),
/// the offsets to -2048...2048 raster pixels (not a number: 0), positive
/// right and down.
class ColorBoxExporter final : public FrameLineExporter {
public:
    /// "ColorBox Overlay PNG (HD)". The placement is kept as given and
    /// limited when used.
    ColorBoxExporter(ColorBoxContainer container, bool desqueeze, double scalePercent, double offsetX,
                     double offsetY);

    ColorBoxContainer container() const noexcept { return m_container; }
    const FrameLineRenderer::Options& options() const noexcept { return m_options; }
    double scalePercent() const noexcept { return m_scalePercent; }
    double offsetX() const noexcept { return m_offsetX; }
    double offsetY() const noexcept { return m_offsetY; }

    /// A PNG of the container's raster size.
    /// @throws ExportError::renderFailed when the lines, the raster or the
    /// PNG cannot be made.
    std::string exportState(const ProjectState& state) const override;

    /// The placement alone, on a raster `rasterScale` times the container's
    /// size (rounded half away from zero), for the live preview: the export
    /// is this at scale 1. Nothing for a scale that is not a finite number
    /// above 0, an empty `lines` image, or a raster that is empty or beyond
    /// `RenderLimits`.
    static std::optional<QImage> composite(const QImage& lines, ColorBoxContainer container, double scalePercent,
                                           double offsetX, double offsetY, double rasterScale);

private:
    ColorBoxContainer m_container;
    FrameLineRenderer::Options m_options;
    double m_scalePercent;
    double m_offsetX;
    double m_offsetY;
};

} // namespace tarsil
