#pragma once

#include <cstdint>
#include <string>

#include "export/FrameLineExporter.h"
#include "model/ImageExportSettings.h"

namespace tarsil {

/// The sensor and film-format comparison chart with its legend, 3200
/// pixels wide, as a JPEG, TIFF or PNG file. An exporter built with SVG
/// always fails: the chart is drawn only as a bitmap.
class SensorCompareExporter final : public FrameLineExporter {
public:
    /// The chart's width in pixels.
    static constexpr std::int64_t outputWidth = 3200;

    /// "Sensor Comparison Chart (PNG)".
    explicit SensorCompareExporter(const ImageExportFormat& format);

    const ImageExportFormat& format() const noexcept { return m_format; }

    /// @throws ExportError::renderFailed when the chart or its encoding
    /// cannot be made.
    std::string exportState(const ProjectState& state) const override;

private:
    ImageExportFormat m_format;
};

} // namespace tarsil
