#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "rf/FreqCheckSettings.h"
#include "rf/FreqProfile.h"
#include "rf/RFScanModel.h"
#include "rf/views/FreqPaint.h"

namespace reelkit {

/// The analyzer's spectrum picture: one sweep's trace over the span, drawn
/// over the band and product overlays, the zone beyond the receiver's limit,
/// the frequency grid, the selected candidate window and the user markers.
/// Levels run from −105 (bottom of the chart) to −20 (top), clamped.
class FreqAnalyzerTraceCanvas : public FreqCanvas {
    Q_OBJECT

public:
    struct Content {
        double startMHz = 0;
        double stopMHz = 0;
        double measurableStopMHz = 0;
        std::optional<RFScanResult> scan;
        std::vector<ReferenceOverlay> bandOverlays;
        std::vector<ReferenceOverlay> productOverlays;
        std::vector<FreqUserMarker> userMarkers;
        std::optional<std::pair<double, double>> highlight;
    };

    explicit FreqAnalyzerTraceCanvas(QWidget* parent = nullptr);

    const Content& content() const { return m_content; }
    void setContent(Content content);
    void paintContent(QPainter& painter, QSizeF size) const override;

    /// "Spectrum trace 2400–2483 MHz": the span in whole MHz.
    static QString accessibleLabel(double startMHz, double stopMHz);

private:
    Content m_content;
};

} // namespace reelkit
