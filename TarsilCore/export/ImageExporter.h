#pragma once

#include <optional>
#include <string>

#include <QImage>

#include "export/FrameLineExporter.h"
#include "model/ImageExportSettings.h"
#include "render/FrameLineRenderer.h"

namespace tarsil {

/// The frame-line preview, or the frame-leader chart, as a JPEG, TIFF or
/// PNG file at the recording raster's size (widened when desqueezed). SVG
/// is not a raster: an exporter built with it always fails; SVG output goes
/// through `SVGExporter`.
class ImageExporter final : public FrameLineExporter {
public:
    /// "Frame Leader (PNG)" with `leader`, else "Frame Line Preview (PNG)".
    ImageExporter(const ImageExportFormat& format, bool leader, const FrameLineRenderer::Background& background,
                  bool desqueeze, std::optional<QImage> logoImage);

    const ImageExportFormat& format() const noexcept { return m_format; }
    const FrameLineRenderer::Options& options() const noexcept { return m_options; }

    /// @throws ExportError::renderFailed without an imager mode or an output
    /// size, or when drawing or encoding fails.
    std::string exportState(const ProjectState& state) const override;

private:
    ImageExportFormat m_format;
    FrameLineRenderer::Options m_options;
};

} // namespace tarsil
