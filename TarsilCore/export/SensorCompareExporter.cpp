/*
 * Renders the sensor comparison chart at a fixed width and encodes it in the format given at
 * construction. A missing image and a failed encoding both end in the same render error, so
 * callers cannot tell them apart.
 */
#include "export/SensorCompareExporter.h"

#include "render/ImageEncoder.h"
#include "render/SensorCompareRenderer.h"

namespace tarsil {

SensorCompareExporter::SensorCompareExporter(const ImageExportFormat& format)
    : FrameLineExporter("Sensor Comparison Chart (" + std::string(format.displayName()) + ")",
                        std::string(format.fileExtension()), true),
      m_format(format) {}

std::string SensorCompareExporter::exportState(const ProjectState& state) const {
    const auto image = SensorCompareRenderer::render(state, outputWidth, true);
    if (!image) throw ExportError::renderFailed();
    const auto bytes = ImageEncoder::encode(*image, m_format);
    if (!bytes) throw ExportError::renderFailed();
    return bytes->toStdString();
}

} // namespace tarsil
