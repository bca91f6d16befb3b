#include <QRunnable>
#include <QThreadPool>

#include "disk_speed/engine/DiskSpeedReportFormatter.h"
#include "disk_speed/engine/DiskSpeedRunFiles.h"
#include "disk_speed/engine/DiskSpeedRunner.h"
#include "disk_speed/page/DiskSpeedViewModel.h"
#include "disk_speed/page/DiskSpeedViewModelDetail.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"

namespace reelkit {

namespace fs = std::filesystem;

namespace detail {

DiskSpeedReportEntry diskSpeedReportEntry(const DiskSpeedTargetState& t,
                                          const std::string& driveName,
                                          const DiskSpeedSettings& settings) {
    DiskSpeedReportEntry e;
    e.driveName = driveName;
    e.directoryPath = t.directoryURL.string();
    e.format = t.volumeKind;
    e.testMode = DiskSpeedViewModel::testModeText(settings.testMode);
    e.testSizeBytes = settings.requiredBytesPerDirectory();
    e.blockBytes = DiskSpeedRunner::chunkSizeFor(settings.testMode == DiskSpeedTestMode::imageSequence ? settings.frameBytes()
                                                                                     : settings.largeFileBytes());
    e.cycles = t.cycleCount;
    e.elapsed = t.elapsedTime;
    e.peakWriteMBs = t.peakWriteMBs;
    e.lastWriteMBs = t.lastWriteMBs;
    e.peakReadMBs = t.peakReadMBs;
    e.lastReadMBs = t.lastReadMBs;
    e.writeStats = t.writeStats;
    e.readStats = t.readStats;
    if (t.rawIOWarning) e.notes.push_back(*t.rawIOWarning);
    if (t.volumeWarning) e.notes.push_back(*t.volumeWarning);
    if (t.lastError) e.notes.push_back("Error: " + *t.lastError);
    // Named as what this system uses: O_DIRECT for the cache bypass, fsync
    // for the flush to the medium.
    if (t.noCacheAttempted) {
        e.directIO = t.noCacheApplied;
        e.notes.push_back(t.noCacheApplied ? "O_DIRECT applied" : "O_DIRECT not applied");
    }
    if (t.fullFSyncAttempted) {
        e.flushed = t.fullFSyncSucceeded;
        e.notes.push_back(t.fullFSyncSucceeded ? "fsync ok" : "fsync failed");
    }
    return e;
}

} // namespace detail

void DiskSpeedViewModel::setEnableProjectLog(bool on) {
    auto settings = m_settings;
    settings.enableProjectLog = on;
    setSettings(settings);
    if (on && m_settings.projectLogPath.empty()) chooseProjectLogLocation();
}

void DiskSpeedViewModel::chooseProjectLogLocation() {
    FilePanelRequest request;
    request.title = "Choose DiskSpeed Project Log Location";
    if (!m_settings.projectLogPath.empty()) {
        const fs::path current(m_settings.projectLogPath);
        request.suggestedName = current.filename().string();
        request.startDirectory = current.parent_path();
    } else {
        request.suggestedName = DiskSpeedRunFiles::suggestedProjectLogName;
    }
    const auto chosen = m_dialogs.chooseFileToSave(request);
    if (!chosen) return;
    auto settings = m_settings;
    settings.projectLogPath = chosen->string();
    setSettings(settings);
    logLine(LogSeverity::info, "Project log location set to " + chosen->string() + ".");
}

void DiskSpeedViewModel::writeRunLogsIfEnabled() {
    if (!m_settings.enableDriveLog && !m_settings.enableProjectLog) return;
    const auto date = now();
    std::vector<DiskSpeedReportEntry> entries;
    const auto mounts =
        m_options.volumeProbe.mounts ? m_options.volumeProbe.mounts() : MountTable{};
    for (const auto& t : m_targetStates) {
        if (!(t.cycleCount > 0 || t.peakWriteMBs > 0 || t.peakReadMBs > 0 || t.lastError)) continue;
        const auto root = DiskSpeedRunFiles::volumeRoot(t.directoryURL, mounts);
        const std::string driveName = root ? root->name : t.displayName;
        entries.push_back(detail::diskSpeedReportEntry(t, driveName, m_settings));
        if (!m_settings.enableDriveLog) continue;
        if (!root) {
            logLine(LogSeverity::warning, "Drive log skipped for " + t.displayName +
                                              ": could not resolve the drive root.");
            continue;
        }
        const fs::path file = root->url / DiskSpeedRunFiles::driveReportFileName(root->name);
        try {
            writeFileAtomically(file, DiskSpeedReportFormatter::driveReport(entries.back(), date));
            logLine(LogSeverity::success, "Wrote drive log: " + file.string());
        } catch (const std::exception& e) {
            logLine(LogSeverity::error, "Drive log failed for " + driveName + ": " + e.what());
        }
    }
    if (entries.empty() || !m_settings.enableProjectLog) return;
    if (m_settings.projectLogPath.empty()) {
        logLine(LogSeverity::warning,
                "Project log is enabled but no location is set. Choose one in Settings.");
        return;
    }
    const fs::path log(m_settings.projectLogPath);
    try {
        DiskSpeedRunFiles::appendProjectSession(
            DiskSpeedReportFormatter::projectSession(entries, date), log);
        logLine(LogSeverity::success, "Appended project log: " + log.string());
    } catch (const std::exception& e) {
        logLine(LogSeverity::error, std::string("Project log failed: ") + e.what());
    }
}

std::optional<fs::path> DiskSpeedViewModel::csvLogDirectory() const {
    if (m_settings.enableProjectLog && !m_settings.projectLogPath.empty())
        return fs::path(m_settings.projectLogPath).parent_path();
    const auto support = m_options.applicationSupport ? m_options.applicationSupport()
                                                      : AppPaths::applicationSupport();
    // Never a shared temporary folder: without a data folder there is no
    // place of the user's own to put the log.
    if (!support) return std::nullopt;
    return *support / DiskSpeedRunFiles::csvLogFolder;
}

void DiskSpeedViewModel::writeCSVSpeedLogIfEnabled() {
    if (!m_settings.enableCSVSpeedLog || !m_csvSessionDate) return;
    const auto runDate = *m_csvSessionDate;
    const auto interval = seconds(m_settings.csvSampleInterval);
    const auto samples = DiskSpeedCSVFormatter::downsample(m_csvSamples, interval);
    const bool cancelled = m_runWasStopped;
    m_csvSamples.clear();
    m_csvSessionDate.reset();

    const std::string testMode = testModeText(m_settings.testMode);
    const std::string testSize =
        DiskSpeedFormat::decimalBytes(m_settings.requiredBytesPerDirectory());
    const auto mounts =
        m_options.volumeProbe.mounts ? m_options.volumeProbe.mounts() : MountTable{};
    std::map<std::string, DiskSpeedCSVContext> contexts;
    for (const auto& t : m_targetStates) {
        const auto root = DiskSpeedRunFiles::volumeRoot(t.directoryURL, mounts);
        contexts[t.id.toString()] = {root ? root->name : t.displayName, t.directoryURL.string(),
                                     t.volumeKind, testMode, testSize};
    }
    const std::string session = DiskSpeedReportFormatter::timestamp(runDate);
    std::vector<DiskSpeedCSVRow> rows;
    rows.reserve(samples.size() + 1);
    for (const auto& sample : samples)
        rows.push_back(DiskSpeedCSVFormatter::row(sample, session, contexts, testMode, testSize));
    rows.push_back(DiskSpeedCSVFormatter::closingRow(cancelled));

    std::string text = DiskSpeedCSVFormatter::document(rows);
    const auto where = csvLogDirectory();
    if (!where) {
        logLine(LogSeverity::error,
                "CSV speed log failed: there is no application data folder to keep it in.");
        Q_EMIT csvLogWritten();
        return;
    }
    const fs::path folder = *where;
    const std::string name =
        DiskSpeedRunFiles::csvFileName(DiskSpeedReportFormatter::fileTimestamp(runDate));
    const QPointer<DiskSpeedViewModel> self(this);
    QThreadPool::globalInstance()->start([self, text = std::move(text), folder, name] {
        try {
            const fs::path written = DiskSpeedRunFiles::writeUniqueFile(text, folder, name);
            detail::postToModel(self, [written](DiskSpeedViewModel& model) {
                model.logLine(LogSeverity::success,
                              "CSV speed log exported: " + written.filename().string());
                model.logLine(LogSeverity::info, "CSV speed log path: " + written.string());
                Q_EMIT model.csvLogWritten();
            });
        } catch (const std::exception& e) {
            detail::postToModel(self, [message = std::string(e.what())](DiskSpeedViewModel& model) {
                model.logLine(LogSeverity::error, "CSV speed log failed: " + message);
                Q_EMIT model.csvLogWritten();
            });
        }
    });
}

} // namespace reelkit
