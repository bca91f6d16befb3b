#include "disk_speed/page/DiskSpeedViewModel.h"

#include <QCoreApplication>
#include <QString>

#include "core/AfterFirstFrame.h"
#include "core/LogBuffer.h"
#include "core/ModuleID.h"
#include "core/SettingsStore.h"
#include "platform/DialogService.h"
#include "platform/JsonRecord.h"
#include "platform/MountWatcher.h"

namespace reelkit {

namespace {

DiskSpeedSettings storedSettings(SettingsStore& store) {
    return store.load<DiskSpeedSettings>(ModuleID::diskSpeed)
        .value_or(DiskSpeedSettings::defaults());
}

} // namespace

DiskSpeedViewModel::DiskSpeedViewModel(SettingsStore& store, DialogService& dialogs,
                                       Options options, QObject* parent)
    : QObject(parent)
    , m_store(&store)
    , m_dialogs(dialogs)
    , m_options(std::move(options))
    , m_settings(storedSettings(store))
    , m_log(std::make_unique<LogBuffer>(m_options.logScheduler)) {
    if (!m_options.probeTarget) {
        m_options.probeTarget =
            [probe = m_options.volumeProbe](const std::filesystem::path& directory) {
                return probeSavedTarget(directory, probe);
            };
    }
    if (!m_options.runTarget) {
        m_options.runTarget =
            [probe = m_options.volumeProbe](
                const DiskSpeedTargetSnapshot& target, const DiskSpeedSettings& settings,
                const DiskSpeedRunner::UpdateFn& update, const DiskSpeedRunner::LogFn& log,
                std::stop_token stop, const DiskSpeedRunner::Turn& turn) {
                return DiskSpeedRunner::run(target, settings, update, log, stop,
                                            DiskSpeedPasses::real(), probe, turn);
            };
    }
    if (!m_options.answerScheduler)
        m_options.answerScheduler = makeQtLogScheduler(QCoreApplication::instance());
    QPointer<DiskSpeedViewModel> self(this);
    store.registerModule(
        ModuleID::diskSpeed,
        [self]() -> std::optional<std::string> {
            return self ? self->snapshotData() : std::nullopt;
        },
        [self](std::string_view data) { return self && self->applyData(data); },
        SettingsStore::checkAs<DiskSpeedSettings>());
    logLine(LogSeverity::info, "DiskSpeed Tool Started.");
    logLine(LogSeverity::info,
            "Add one or more target directories, choose a workload, then click Start.");
    restoreTargets(m_settings.targetDirectories);
    if (m_options.observeMounts) startMountObservation();
    // Scanned once the window is up: a scan may wake every drive.
    AfterFirstFrame::run(this, [this] { refreshMountedVolumes(false); });
}

DiskSpeedViewModel::~DiskSpeedViewModel() {
    // The runner cleans up its test files before the thread ends; what it
    // reports after this finds the model gone.
    m_coordinator.request_stop();
}

void DiskSpeedViewModel::setSettings(const DiskSpeedSettings& settings) {
    if (settings == m_settings) return;
    const bool autoAddSwitchedOn =
        settings.autoAddMountedVolumes && !m_settings.autoAddMountedVolumes;
    m_settings = settings;
    if (m_store) m_store->persist(m_settings, ModuleID::diskSpeed);
    Q_EMIT settingsChanged();
    if (autoAddSwitchedOn) {
        // Volumes removed earlier are offered again.
        m_autoAddDismissedPaths.clear();
        refreshMountedVolumes(false);
    }
}

std::optional<std::string> DiskSpeedViewModel::snapshotData() const {
    try {
        return dumpSorted(m_settings.toJson());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool DiskSpeedViewModel::applyData(std::string_view data) {
    const auto decoded = decodeRecord<DiskSpeedSettings>(data);
    if (!decoded) return false;
    setSettings(*decoded);
    restoreTargets(decoded->targetDirectories);
    refreshMountedVolumes(false);
    logLine(LogSeverity::success, "Settings applied successfully.");
    return true;
}

void DiskSpeedViewModel::logLine(LogSeverity severity, const std::string& message) {
    m_log->append(severity, QString::fromStdString(message));
}

void DiskSpeedViewModel::presentAlert(const std::string& title, const std::string& message) {
    m_dialogs.showWarning(title, message);
}

DiskSpeedViewModel::Clock::time_point DiskSpeedViewModel::now() const {
    return m_options.now ? m_options.now() : Clock::now();
}

void DiskSpeedViewModel::setRunning(bool running) {
    if (running == m_isRunning) return;
    m_isRunning = running;
    Q_EMIT isRunningChanged();
}

std::string DiskSpeedViewModel::testModeText(DiskSpeedTestMode mode) {
    return mode == DiskSpeedTestMode::imageSequence ? "8K Image Sequence"
                                                    : "Single Large 8K Video File";
}

bool DiskSpeedViewModel::isActive(DiskSpeedStatus status) noexcept {
    using S = DiskSpeedStatus;
    return status == S::preparing || status == S::writing || status == S::reading ||
           status == S::cycling || status == S::stopping;
}

// A run that is over stands for itself by its average over finished passes,
// not by the last live sample.
double DiskSpeedViewModel::shownWriteMBs(const DiskSpeedTargetState& s) noexcept {
    if (!isActive(s.status) && s.writeStats.passes > 0) return s.writeStats.averageMBs();
    return s.currentWriteMBs > 0 ? s.currentWriteMBs : s.lastWriteMBs;
}

double DiskSpeedViewModel::shownReadMBs(const DiskSpeedTargetState& s) noexcept {
    if (!isActive(s.status) && s.readStats.passes > 0) return s.readStats.averageMBs();
    return s.currentReadMBs > 0 ? s.currentReadMBs : s.lastReadMBs;
}

namespace {

template <class Value>
double largest(const std::vector<DiskSpeedTargetState>& states, Value value) {
    double best = 0;
    for (const auto& s : states)
        best = std::max(best, value(s));
    return best;
}

// The earlier target wins a tie: a later one must be strictly greater.
template <class Value>
std::optional<DiskSpeedTargetState> best(const std::vector<DiskSpeedTargetState>& states,
                                         Value value) {
    const DiskSpeedTargetState* found = nullptr;
    for (const auto& s : states)
        if (value(s) > 0 && (!found || value(s) > value(*found))) found = &s;
    if (!found) return std::nullopt;
    return *found;
}

} // namespace

double DiskSpeedViewModel::dashboardWriteMBs() const {
    return largest(m_targetStates, [](const auto& s) { return s.currentWriteMBs; });
}
double DiskSpeedViewModel::dashboardReadMBs() const {
    return largest(m_targetStates, [](const auto& s) { return s.currentReadMBs; });
}
std::optional<DiskSpeedTargetState> DiskSpeedViewModel::fastestCurrentWriteResult() const {
    return best(m_targetStates, shownWriteMBs);
}
std::optional<DiskSpeedTargetState> DiskSpeedViewModel::fastestCurrentReadResult() const {
    return best(m_targetStates, shownReadMBs);
}
std::optional<DiskSpeedTargetState> DiskSpeedViewModel::highestPeakWriteResult() const {
    return best(m_targetStates, [](const auto& s) { return s.peakWriteMBs; });
}
std::optional<DiskSpeedTargetState> DiskSpeedViewModel::highestPeakReadResult() const {
    return best(m_targetStates, [](const auto& s) { return s.peakReadMBs; });
}
double DiskSpeedViewModel::maxVisibleWriteMBs() const {
    return largest(m_targetStates, shownWriteMBs);
}
double DiskSpeedViewModel::maxVisibleReadMBs() const {
    return largest(m_targetStates, shownReadMBs);
}

} // namespace reelkit
