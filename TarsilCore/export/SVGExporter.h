#pragma once

#include <optional>
#include <string>

#include <QImage>

#include "export/FrameLineExporter.h"
#include "render/FrameLineRenderer.h"

namespace tarsil {

/// The frame-line preview, or the frame-leader chart, as an SVG document:
/// the same drawing as the raster export, with named groups and text as
/// glyph outlines.
class SVGExporter final : public FrameLineExporter {
public:
    /// "Frame Leader (SVG)" with `leader`, else "Frame Line Preview (SVG)".
    SVGExporter(bool leader, const FrameLineRenderer::Background& background, bool desqueeze,
                std::optional<QImage> logoImage);

    const FrameLineRenderer::Options& options() const noexcept { return m_options; }

    /// The document's UTF-8 text.
    /// @throws ExportError::renderFailed without an imager mode or a size.
    std::string exportState(const ProjectState& state) const override;

private:
    FrameLineRenderer::Options m_options;
};

} // namespace tarsil
