#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "design/DSSection.h"
#include "rf/FreqCheckSettings.h"

namespace reelkit {

class DSTabBar;
class FreqAnalyzerTraceCanvas;
class FreqCheckSpectrumCanvas;
class FreqCheckViewModel;
class FreqSpectrumLegend;
class FreqWaterfallCanvas;
class FreqWaterfallControls;

/// The picture of the RF check page: the current scan as a trace, the sweep
/// history as a waterfall, or both, as the head's tabs choose per profile;
/// with the waterfall's controls and the legend underneath.
class FreqSpectrumSection : public DSSection {
    Q_OBJECT

public:
    explicit FreqSpectrumSection(FreqCheckViewModel& model, QWidget* parent = nullptr);

    /// "Frequency Spectrum (902.5 – 928.0 MHz)".
    static QString titleFor(const FreqCheckViewModel& model);
    /// The profile's marker on the 900 MHz and custom profiles, when set.
    static std::vector<FreqUserMarker> userMarkers(const FreqCheckViewModel& model);
    /// The window of the selected candidate, when a current candidate has that identity.
    static std::optional<std::pair<double, double>>
    selectedCandidateRange(const FreqCheckViewModel& model);
    /// The active channels on the lens-control profile, the markers' centres elsewhere.
    static std::vector<double> waterfallMarkers(const FreqCheckViewModel& model);

    DSTabBar* modeSelector() const { return m_modes; }
    FreqCheckSpectrumCanvas* channelCanvas() const { return m_channel; }
    FreqAnalyzerTraceCanvas* traceCanvas() const { return m_trace; }
    FreqWaterfallCanvas* waterfallCanvas() const { return m_waterfall; }
    FreqWaterfallControls* waterfallControls() const { return m_controls; }
    FreqSpectrumLegend* legend() const { return m_legend; }

private:
    void refresh();

    FreqCheckViewModel& m_model;
    DSTabBar* m_modes;
    FreqCheckSpectrumCanvas* m_channel;
    FreqAnalyzerTraceCanvas* m_trace;
    FreqWaterfallCanvas* m_waterfall;
    FreqWaterfallControls* m_controls;
    FreqSpectrumLegend* m_legend;
};

} // namespace reelkit
