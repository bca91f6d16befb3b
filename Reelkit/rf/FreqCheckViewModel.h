#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>

#include "core/LogScheduler.h"
#include "core/LogSeverity.h"
#include "rf/FreqCandidateAnalyzer.h"
#include "rf/FreqCheckEngine.h"
#include "rf/FreqCheckSettings.h"
#include "rf/FreqProfile.h"
#include "rf/FreqSweepPlanner.h"
#include "rf/HackRFEngine.h"
#include "rf/RFScanMock.h"
#include "platform/WorkerThreads.h"
#include "rf/RFScanModel.h"

namespace reelkit {

class LogBuffer;
class SettingsStore;
class WiFiCommandRunner;

/// What the RF check view model reaches outside itself. Tests pass fakes;
/// empty members mean the real thing.
struct FreqCheckServices {
    /// The receiver; HackRFEngine::system() when null.
    HackRFEngine* engine = nullptr;
    /// The Wi-Fi programs; the system's when null.
    WiFiCommandRunner* wifi = nullptr;
    /// Waits and the hop back to the main thread; the event loop when null.
    std::shared_ptr<LogScheduler> scheduler;
    /// Runs a job off the main thread; a thread of its own when empty.
    std::function<void(std::function<void()>)> startWorker;
    /// The receiver probe; the engine's detect() when empty.
    std::function<HackRFEngine::Status()> detect;
    /// The wall clock (candidate ages); the system clock when empty.
    std::function<std::chrono::system_clock::time_point()> now;
};

/// The RF check module's one object for its page: the settings record (stored
/// on every change), the activity log, scans and auto-scan, the receiver's
/// status and capabilities, the waterfall history and the candidate
/// selection. Main thread only; receiver and Wi-Fi work runs on workers that
/// post back, tagged with a generation number.
class FreqCheckViewModel : public QObject {
    Q_OBJECT

public:
    enum class SpectrumDisplayMode { trace, waterfall, split };
    /// `notScanned`: no conflicts, but no scan yet, or the last scan
    /// measured nothing (RFScanResult::measured). `heavyRF`: no conflicts, but the last scan
    /// found heavy RF on a selected channel.
    enum class OverallStatus { noChannels, clear, warning, conflict, notScanned, heavyRF };

    /// A selected lens-control channel whose frequency was busy in the last scan.
    struct RFObservation {
        FreqCheckEngine::ActiveChannel channel;
        RFChannelAssessment assessment;
        bool operator==(const RFObservation&) const = default;
        std::string id() const { return channel.id(); }
    };

    static constexpr double waterfallBinWidthMHz = 0.5;
    static constexpr double sweepOverlapMHz = 1.0;
    /// The longest auto-scan wait, so that no interval overflows a timer.
    static constexpr std::int64_t maxAutoScanWaitSec = 3600;
    static constexpr std::chrono::milliseconds slowProbeAfter{5000};

    explicit FreqCheckViewModel(SettingsStore& store, FreqCheckServices services = {}, QObject* parent = nullptr);
    ~FreqCheckViewModel() override;

    // State.
    const FreqCheckSettings& settings() const noexcept { return m_settings; }
    /// Stores `settings` when it differs, then brings the runtime in line
    /// (auto-scan, waterfall capacity and grid, scan state).
    void setSettings(const FreqCheckSettings& settings);
    /// One assignment: edits a copy of the settings and stores it.
    void editSettings(const std::function<void(FreqCheckSettings&)>& edit);
    LogBuffer& log() noexcept { return *m_log; }
    const std::optional<RFScanResult>& scanResult() const noexcept { return m_scanResult; }
    bool isScanning() const noexcept { return m_isScanning; }
    const std::string& lastScanNote() const noexcept { return m_lastScanNote; }
    const std::string& hackrfStatusText() const noexcept { return m_hackrfStatusText; }
    /// "segment i of n" while a stitched sweep runs; empty otherwise.
    const std::string& scanProgressText() const noexcept { return m_scanProgressText; }
    const SDRCapabilities& capabilities() const noexcept { return m_capabilities; }
    const FreqWaterfallHistory& waterfall() const noexcept { return m_waterfall; }
    bool waterfallPaused() const noexcept { return m_waterfallPaused; }
    void setWaterfallPaused(bool paused);
    const std::optional<std::string>& selectedCandidateID() const noexcept { return m_selectedCandidateID; }
    void setSelectedCandidateID(std::optional<std::string> id);
    bool isAutoScanRunning() const noexcept { return m_autoScanRunning; }
    /// The clock that candidate and waterfall ages are measured against.
    std::chrono::system_clock::time_point now() const;

    // Settings-backed properties.
    FreqProfile profile() const;
    void setProfile(FreqProfile profile);
    FreqMockScenario mockScenario() const;
    void setMockScenario(FreqMockScenario scenario);
    SpectrumDisplayMode displayMode() const;
    void setDisplayMode(SpectrumDisplayMode mode);
    double candidateWidthMHz() const;
    void setCandidateWidthMHz(double width);

    // Derived values.
    static FreqRange range(FreqProfile profile, const FreqCheckSettings::AnalyzerSettings& analyzer);
    FreqSweepPlanner::Plan sweepPlan() const;
    double measurableStopMHz() const;
    std::optional<std::string> customRangeValidationError() const;
    /// Ranked quiet windows of the profile; none on the lens-control profile
    /// or while the custom range is invalid. Kept until the state changes.
    const std::vector<FreqCandidateAnalyzer::Candidate>& candidates() const;
    std::vector<ReferenceOverlay> visibleProductOverlays() const;
    std::pair<double, double> waterfallLevels() const;
    std::string profileSubtitle() const;
    int exactConflictCount() const;
    int nearConflictCount() const;
    /// Conflicts first; without any, what the last scan found on the
    /// selected channels.
    OverallStatus status() const;

    // Units and channels.
    void addUnit(FreqCheckData::Manufacturer manufacturer);
    void removeUnit(FreqCheckData::Manufacturer manufacturer, std::int64_t row);
    std::string channel(FreqCheckData::Manufacturer manufacturer, std::int64_t row) const;
    void setChannel(FreqCheckData::Manufacturer manufacturer, std::int64_t row, const std::string& id);
    void clearAll();
    bool isOverlayVisible(const std::string& id) const;
    void setOverlayVisible(const std::string& id, bool visible);

    // Scans.
    /// One scan of the current profile unless one runs.
    void scanNow();
    /// Cancels the running scan; it ends with "HackRF scan cancelled.".
    void stopScan();
    void clearWaterfall();
    /// Drops the current scan (the waterfall stays).
    void clearScan();

    // Presets and observations.
    void saveCustomPreset();
    void applyCustomPreset(const FreqCustomPreset& preset);
    void deleteCustomPreset(const FreqCustomPreset& preset);
    std::vector<RFObservation> rfObservations() const;

    static std::string_view title(FreqProfile profile);
    static std::string_view description(FreqProfile profile);
    static std::string_view sourceLabel(RFScanSource source);

Q_SIGNALS:
    /// Anything the page shows may have changed.
    void changed();

private:
    /// The receiver status while a look for one is on its way.
    static constexpr const char* checkingForHackRF = "HackRF: checking for a connected device\u2026";
    void notify();
    void handleSettingsChange(const FreqCheckSettings& old);
    void syncAnalyzerRuntime(const FreqCheckSettings::AnalyzerSettings& old);
    void regrid();
    FreqRange gridRange() const;
    std::optional<std::string> snapshotData() const;
    bool applyData(std::string_view data);

    void scanLensNow();
    void scanAnalyzerNow();
    void finishScan(std::uint64_t generation, bool analyzer, std::optional<RFScanResult> result, std::string note);
    void recordWaterfallRow(const RFScanResult& result);
    void refreshHackRFStatus();
    void applyHackRFStatus(const HackRFEngine::Status& status);
    void applyCapabilities(const SDRCapabilities& capabilities);
    void handleAutoScanToggle(const FreqCheckSettings::ScanSettings& old);
    void startAutoScanLoop();
    void stopAutoScanLoop();
    void autoScanPass();
    std::function<void(std::function<void()>)> poster();
    void startWorker(std::function<void()> job);

    SettingsStore& m_store;
    HackRFEngine& m_engine;
    WiFiCommandRunner& m_wifi;
    std::shared_ptr<LogScheduler> m_scheduler;
    std::function<void(std::function<void()>)> m_startWorker;
    std::function<std::chrono::system_clock::time_point()> m_now;
    std::function<HackRFEngine::Status()> m_detect;

    FreqCheckSettings m_settings;
    std::unique_ptr<LogBuffer> m_log;
    std::optional<RFScanResult> m_scanResult;
    bool m_isScanning = false;
    std::string m_lastScanNote;
    std::string m_hackrfStatusText = "HackRF: not yet probed.";
    std::string m_scanProgressText;
    SDRCapabilities m_capabilities = SDRCapabilities::hackRF();
    FreqWaterfallHistory m_waterfall;
    bool m_waterfallPaused = false;
    std::optional<std::string> m_selectedCandidateID;
    std::int64_t m_sweepIndex = 0;
    bool m_detectInFlight = false;
    bool m_autoScanRunning = false;
    std::optional<LogScheduler::Token> m_autoScanToken;
    /// Raised by every re-grid, so a scan of the old range never lands in the new grid.
    std::uint64_t m_generation = 0;
    std::stop_source m_scanStop;
    mutable std::optional<std::vector<FreqCandidateAnalyzer::Candidate>> m_candidates;
    /// Scans and probes: they use the receiver and the Wi-Fi runner, so
    /// they end before the model does.
    WorkerThreads m_workers;
};

} // namespace reelkit
