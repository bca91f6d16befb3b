/*
 * Draws the preview or leader chart through `FrameLineRenderer` and encodes it in the format
 * chosen at construction. The constructor fixes the drawing options, so `exportState` needs only
 * the state.
 */
#include "export/ImageExporter.h"

#include "render/ImageEncoder.h"

namespace tarsil {

// `leader` selects both the title and the drawing, so the two cannot disagree; the format supplies
// the file extension.
ImageExporter::ImageExporter(const ImageExportFormat& format, bool leader,
                             const FrameLineRenderer::Background& background, bool desqueeze,
                             std::optional<QImage> logoImage)
    : FrameLineExporter(std::string(leader ? "Frame Leader" : "Frame Line Preview") + " (" +
                            std::string(format.displayName()) + ")",
                        std::string(format.fileExtension()), true),
      m_format(format), m_options{.background = background,
                                  .desqueeze = desqueeze,
                                  .showLeader = leader,
                                  .outputWidth = std::nullopt,
                                  .logoImage = std::move(logoImage),
                                  .linesAndMarksOnly = false,
                                  .lineWidthScale = 1.0,
                                  .lineColorOverride = std::nullopt} {}

std::string ImageExporter::exportState(const ProjectState& state) const {
    const auto image = FrameLineRenderer::render(state, m_options);
    // An image can be present and still be null, so both cases are refused before encoding.
    if (!image || image->isNull()) throw ExportError::renderFailed();
    const auto bytes = ImageEncoder::encode(*image, m_format);
    if (!bytes) throw ExportError::renderFailed();
    return bytes->toStdString();
}

} // namespace tarsil
