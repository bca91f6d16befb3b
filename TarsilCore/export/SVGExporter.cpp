/*
 * Produces the preview or leader chart as SVG text. The constructor fixes the options, and
 * `exportState` hands them with the state to `SVGRenderer`, with no separate encoding step.
 */
#include "export/SVGExporter.h"

#include "render/SVGRenderTarget.h"

namespace tarsil {

SVGExporter::SVGExporter(bool leader, const FrameLineRenderer::Background& background, bool desqueeze,
                         std::optional<QImage> logoImage)
    : FrameLineExporter(std::string(leader ? "Frame Leader" : "Frame Line Preview") + " (SVG)", "svg", true),
      m_options{.background = background,
                .desqueeze = desqueeze,
                .showLeader = leader,
                .outputWidth = std::nullopt,
                .logoImage = std::move(logoImage),
                .linesAndMarksOnly = false,
                .lineWidthScale = 1.0,
                .lineColorOverride = std::nullopt} {}

std::string SVGExporter::exportState(const ProjectState& state) const {
    auto svg = SVGRenderer::svgString(state, m_options);
    if (!svg) throw ExportError::renderFailed();
    // The explicit move avoids copying the document, since a dereferenced optional is not moved
    // implicitly on return.
    return std::move(*svg);
}

} // namespace tarsil
