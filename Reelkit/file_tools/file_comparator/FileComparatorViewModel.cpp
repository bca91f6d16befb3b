#include "file_tools/file_comparator/FileComparatorViewModel.h"

#include <algorithm>
#include <chrono>
#include <set>

#include <fmt/format.h>

#include <QMetaObject>

#include "core/AutoReferenceScanner.h"
#include "core/LogLine.h"
#include "core/MasterConfig.h"
#include "core/ModuleID.h"
#include "core/SettingsStore.h"
#include "file_tools/file_comparator/FileComparatorLogs.h"
#include "platform/DialogService.h"
#include "platform/JsonRecord.h"
#include "platform/QtText.h"
#include "platform/VolumePaths.h"

namespace reelkit {

namespace fs = std::filesystem;

namespace {

/// The form a chosen folder is kept in: no "." or ".." parts and no
/// repeated or trailing separators, so the same folder always reads the same.
std::string comparatorStandardPath(const fs::path& chosen) {
    std::string text = chosen.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string comparatorDriveName(const std::string& path) { return fs::path(path).filename().string(); }

} // namespace

/// What one run works on, fixed when it starts.
struct FileComparatorViewModel::RunInputs {
    FileComparatorSettings snapshot;
    std::vector<std::string> drives;
    std::optional<std::string> reference;
    std::optional<RsyncRunner> rsync;
    FileComparisonChecks checks;
};

FileComparatorViewModel::FileComparatorViewModel(SettingsStore& store, DialogService& dialogs,
                                                 Services services, QObject* parent)
    : QObject(parent),
      m_store(&store),
      m_dialogs(dialogs),
      m_services(std::move(services)),
      m_settings(store.load<FileComparatorSettings>(ModuleID::fileComparator)
                     .value_or(FileComparatorSettings::defaults())),
      m_log(m_services.logScheduler) {
    if (!m_services.mountedVolumes)
        m_services.mountedVolumes = [] { return AutoReferenceScanner::mountedVolumes(); };
    if (!m_services.rsyncCandidates)
        m_services.rsyncCandidates = [] { return RsyncRunner::candidateURLs({}); };
    if (!m_services.scanDrive) {
        m_services.scanDrive = [](const fs::path& root, const FileComparatorEngine::ScanOptions& options,
                                  const FileComparatorEngine::ErrorLog& errorLog, std::stop_token stop) {
            return FileComparatorEngine::scanDrive(root, options, errorLog, stop);
        };
    }
    if (!m_services.rsyncDryRun) m_services.rsyncDryRun = &FileComparatorEngine::rsyncDryRun;

    QPointer<FileComparatorViewModel> self(this);
    store.registerModule(
        ModuleID::fileComparator,
        [self]() -> std::optional<std::string> { return self ? self->snapshotData() : std::nullopt; },
        [self](std::string_view data) { return self && self->applyData(data); },
        SettingsStore::checkAs<FileComparatorSettings>());
    m_log.append(LogSeverity::info, QStringLiteral("File Comparator Tool Started."));
    m_log.append(LogSeverity::info,
                 QStringLiteral("Add drives or directories, optionally set a reference, then click Compare Files."));
}

FileComparatorViewModel::~FileComparatorViewModel() = default;

void FileComparatorViewModel::setSettings(const FileComparatorSettings& settings) {
    if (settings == m_settings) return;
    m_settings = settings;
    if (m_store) m_store->persist(m_settings, ModuleID::fileComparator);
    Q_EMIT settingsChanged();
}

void FileComparatorViewModel::setSelectedDriveIndex(std::optional<int> index) {
    if (index == m_selectedDriveIndex) return;
    m_selectedDriveIndex = index;
    Q_EMIT selectionChanged();
}

void FileComparatorViewModel::setRunning(bool running) {
    if (running == m_isRunning) return;
    m_isRunning = running;
    Q_EMIT runningChanged();
}

void FileComparatorViewModel::setStatus(const QString& text) {
    // One line: a quoted folder name must not break it.
    const QString status = LogLine::oneLine(text);
    if (status == m_status) return;
    m_status = status;
    Q_EMIT statusChanged();
}

void FileComparatorViewModel::setProgress(double progress) {
    if (progress == m_progress) return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

void FileComparatorViewModel::presentAlert(const std::string& title, const std::string& message) {
    m_dialogs.showWarning(title, message);
}

void FileComparatorViewModel::appendDrive(const std::string& path) {
    auto settings = m_settings;
    settings.drivePaths.push_back(path);
    setSettings(settings);
}

// ---- The drive list ----

void FileComparatorViewModel::addAllDrives() {
    // Every optional filter off: the user asked for all of them.
    const auto found = AutoReferenceScanner::filterExternalVolumes(
        m_services.mountedVolumes(), m_settings.drivePaths, AutoReferenceScanner::Filters{}, std::nullopt);
    for (const auto& volume : found.volumes) appendDrive(volume.string());
    if (found.volumes.empty()) {
        m_log.append(LogSeverity::debug, qs(fmt::format("No new drives matching criteria found in {}.",
                                                        VolumePaths::current().describe())));
    } else {
        m_log.append(LogSeverity::success,
                     qs(fmt::format("Added {} drive(s) from {}.", found.volumes.size(), VolumePaths::current().describe())));
    }
}

void FileComparatorViewModel::clearDrives() {
    auto settings = m_settings;
    settings.drivePaths.clear();
    setSettings(settings);
    settings.referenceDrive.reset();
    setSettings(settings);
    setSelectedDriveIndex(std::nullopt);
    setProgress(0);
    m_log.append(LogSeverity::info, QStringLiteral("All drives cleared."));
}

void FileComparatorViewModel::setReferenceFromSelection() {
    const auto count = static_cast<int>(m_settings.drivePaths.size());
    if (!m_selectedDriveIndex || *m_selectedDriveIndex < 0 || *m_selectedDriveIndex >= count) {
        presentAlert("Selection Error", "Please select a drive from the list to set as reference.");
        return;
    }
    const std::string path = m_settings.drivePaths[static_cast<std::size_t>(*m_selectedDriveIndex)];
    auto settings = m_settings;
    settings.referenceDrive = path;
    setSettings(settings);
    m_log.append(LogSeverity::success, qs("Reference set to: " + path));
}

void FileComparatorViewModel::autoReference() {
    const auto filters = m_store ? AutoReferenceScanner::Filters::from(m_store->master())
                                 : AutoReferenceScanner::Filters{true, true, {}};
    const auto result =
        FileComparatorEngine::autoReference(m_settings.drivePaths, filters, m_services.mountedVolumes());
    for (const auto& note : result.skippedNotes) m_log.append(LogSeverity::debug, qs(note));
    for (const auto& volume : result.addedVolumes) appendDrive(volume.string());
    if (!result.addedVolumes.empty())
        m_log.append(LogSeverity::info, qs(fmt::format("Drives from {} added/updated for auto-referencing.",
                                                      VolumePaths::current().describe())));
    if (m_settings.drivePaths.empty()) {
        m_log.append(LogSeverity::warning, QStringLiteral("Auto Reference: No drives in the list to choose from."));
        return;
    }
    if (!result.reference) {
        m_log.append(LogSeverity::warning,
                     QStringLiteral("Auto Reference: No drive matching reference pattern (e.g., ending _01 or _1) "
                                    "found. Set one manually."));
        return;
    }
    const std::string path = result.reference->string();
    auto settings = m_settings;
    settings.referenceDrive = path;
    setSettings(settings);
    const auto& drives = m_settings.drivePaths;
    if (const auto found = std::find(drives.begin(), drives.end(), path); found != drives.end())
        setSelectedDriveIndex(static_cast<int>(found - drives.begin()));
    m_log.append(LogSeverity::success, qs("Auto-set reference to: " + path));
}

void FileComparatorViewModel::addDrive() {
    FilePanelRequest request;
    request.title = "Select Drive or Directory";
    const auto chosen = m_dialogs.chooseFolder(request);
    if (!chosen || chosen->empty()) return;
    addDroppedDrives({comparatorStandardPath(*chosen)});
}

void FileComparatorViewModel::addDroppedDrives(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        const auto& drives = m_settings.drivePaths;
        if (std::find(drives.begin(), drives.end(), path) != drives.end()) {
            m_log.append(LogSeverity::debug, qs("Already added: " + path));
            continue;
        }
        appendDrive(path);
        m_log.append(LogSeverity::info, qs("Added: " + path));
    }
}

void FileComparatorViewModel::removeSelectedDrive() {
    const auto count = static_cast<int>(m_settings.drivePaths.size());
    if (!m_selectedDriveIndex || *m_selectedDriveIndex < 0 || *m_selectedDriveIndex >= count) return;
    auto settings = m_settings;
    const auto at = settings.drivePaths.begin() + *m_selectedDriveIndex;
    const std::string removed = *at;
    settings.drivePaths.erase(at);
    setSettings(settings);
    if (settings.referenceDrive == removed) {
        settings.referenceDrive.reset();
        setSettings(settings);
    }
    m_log.append(LogSeverity::info, qs("Removed: " + removed));
    setSelectedDriveIndex(std::nullopt);
}

void FileComparatorViewModel::chooseLogDirectory() {
    FilePanelRequest request;
    request.title = "Select Log Directory";
    const auto chosen = m_dialogs.chooseFolder(request);
    if (!chosen || chosen->empty()) return;
    auto settings = m_settings;
    settings.logDirectory = chosen->string();
    setSettings(settings);
    m_log.append(LogSeverity::info, qs("Log directory set to: " + chosen->string()));
}

// ---- The comparison run ----

void FileComparatorViewModel::runComparison() {
    if (m_isRunning) return;
    const auto& drives = m_settings.drivePaths;
    if (drives.empty()) {
        presentAlert("No Drives", "Please add at least one drive/directory to compare.");
        return;
    }
    const auto& reference = m_settings.referenceDrive;
    if (reference && std::find(drives.begin(), drives.end(), *reference) == drives.end()) {
        presentAlert("Reference Error", "The reference drive " + *reference +
                                            " is not in the current list. Re-set the reference or add it.");
        return;
    }
    std::optional<RsyncRunner> rsync;
    if (m_settings.compareRsync) {
        // Probed before the reference check: each candidate may take up to 5 s.
        rsync = RsyncRunner::discoverAmong(m_services.rsyncCandidates(), std::chrono::seconds(5));
        if (!reference) {
            presentAlert("rsync Requires Reference",
                         "'Compare Files via rsync' is checked, but no reference drive is set.");
            return;
        }
        if (!rsync) {
            presentAlert("rsync Not Found", "rsync command not found. Cannot perform rsync comparison.");
            return;
        }
    }

    RunInputs inputs{m_settings, drives, reference, std::move(rsync), FileComparisonChecks::of(m_settings)};
    m_lastRunChecks = inputs.checks;
    setRunning(true);
    setStatus(QStringLiteral("Starting comparison..."));
    setProgress(0);
    m_log.append(LogSeverity::info, QString());
    m_log.append(LogSeverity::info, QStringLiteral("===== Compare Files ====="));

    // Updates hold the view model weakly: once it is gone they are dropped.
    QPointer<FileComparatorViewModel> self(this);
    auto progressUpdate = [self](double fraction) {
        QMetaObject::invokeMethod(
            self, [self, fraction] { if (self) self->setProgress(fraction); }, Qt::QueuedConnection);
    };
    auto statusUpdate = [self](const QString& text) {
        QMetaObject::invokeMethod(
            self, [self, text] { if (self) self->setStatus(text); }, Qt::QueuedConnection);
    };
    LogBuffer* log = &m_log;
    m_worker = std::jthread([self, log, services = m_services, inputs = std::move(inputs), progressUpdate,
                             statusUpdate](std::stop_token stop) {
        performComparison(inputs, services, *log, stop, progressUpdate, statusUpdate);
        const bool cancelled = stop.stop_requested();
        QMetaObject::invokeMethod(
            self,
            [self, cancelled] {
                if (!self) return;
                self->setRunning(false);
                self->setStatus(cancelled ? QStringLiteral("Cancelled") : QStringLiteral("Done"));
                if (!cancelled) self->setProgress(1.0);
            },
            Qt::QueuedConnection);
    });
}

void FileComparatorViewModel::cancelComparison() {
    if (!m_isRunning || !m_worker.joinable()) return;
    setStatus(QStringLiteral("Cancelling\u2026"));
    m_log.append(LogSeverity::warning,
                 QStringLiteral("Compare Files: cancel requested \u2014 stopping; partial results will be discarded."));
    m_worker.request_stop();
}

void FileComparatorViewModel::clearStatus() {
    m_log.clear();
    setProgress(0);
    setStatus(QStringLiteral("Idle"));
    m_log.append(LogSeverity::info, QStringLiteral("Status cleared."));
}

void FileComparatorViewModel::performComparison(const RunInputs& inputs, const Services& services,
                                                LogBuffer& log, std::stop_token stop,
                                                const std::function<void(double)>& progressUpdate,
                                                const std::function<void(const QString&)>& statusUpdate) {
    const auto& snapshot = inputs.snapshot;
    auto line = [&log](LogSeverity severity, const std::string& text) { log.enqueue(qs(text), severity); };

    FileComparatorEngine::ScanOptions scanOptions;
    scanOptions.readSize = snapshot.compareSize;
    scanOptions.readModDate = snapshot.compareDate;
    scanOptions.readCreationDate = snapshot.compareCreation;
    scanOptions.skipHidden = snapshot.skipHidden;
    scanOptions.skipMhl = snapshot.skipMhl;
    if (snapshot.skipFileTypeEnabled) scanOptions.skipExtensions = snapshot.skipFileTypeValue;
    const FileComparatorEngine::CompareOptions compareOptions{snapshot.compareSize, snapshot.compareDate,
                                                              snapshot.compareCreation};

    // The reference is scanned first; the others keep their list order.
    std::vector<std::string> scanOrder = inputs.drives;
    if (inputs.reference) {
        if (auto found = std::find(scanOrder.begin(), scanOrder.end(), *inputs.reference);
            found != scanOrder.end()) {
            scanOrder.erase(found);
            scanOrder.insert(scanOrder.begin(), *inputs.reference);
        }
    }

    FileComparatorEngine::Scans scans;
    const auto n = scanOrder.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (stop.stop_requested()) break;
        const std::string& drive = scanOrder[i];
        const std::string name = comparatorDriveName(drive);
        statusUpdate(qs(fmt::format("Deep scanning {}/{}: {}\u2026", i + 1, n, name)));
        auto scan = services.scanDrive(
            drive, scanOptions, [&line](const std::string& text) { line(LogSeverity::warning, text); }, stop);
        const auto files = std::count_if(scan.begin(), scan.end(), [](const auto& entry) {
            return entry.second.type == FileComparatorEngine::EntryType::file;
        });
        scans[drive] = std::move(scan);
        line(LogSeverity::info, fmt::format("Found {} file(s) in {}", files, name));
        progressUpdate(static_cast<double>(i + 1) / static_cast<double>(n + 1));
    }
    if (stop.stop_requested()) {
        line(LogSeverity::info, "");
        line(LogSeverity::warning, "===== Comparison Cancelled =====");
        line(LogSeverity::warning,
             "Partial scan results discarded \u2014 nothing was compared and no logs were written.");
        statusUpdate(QStringLiteral("Cancelled"));
        return;
    }

    statusUpdate(QStringLiteral("Comparing attributes across all drives\u2026"));
    const auto discrepancies = FileComparatorEngine::compare(scans, inputs.reference, compareOptions);

    std::vector<FileComparatorEngine::RsyncDryRun> rsyncResults;
    if (snapshot.compareRsync && inputs.rsync && inputs.reference) {
        statusUpdate(QStringLiteral("Performing rsync comparisons\u2026"));
        line(LogSeverity::info, "");
        line(LogSeverity::info, "--- rsync Comparison (Dry Run) ---");
        std::vector<std::string> targets;
        for (const auto& drive : scanOrder)
            if (drive != *inputs.reference) targets.push_back(drive);
        const auto m = targets.size();
        const std::string referenceName = comparatorDriveName(*inputs.reference);
        for (std::size_t j = 0; j < m; ++j) {
            if (stop.stop_requested()) {
                line(LogSeverity::warning, "rsync comparison cancelled.");
                statusUpdate(QStringLiteral("Cancelled"));
                return;
            }
            const std::string& target = targets[j];
            const std::string name = comparatorDriveName(target);
            statusUpdate(qs("rsync: Ref vs " + name + "\u2026"));
            line(LogSeverity::info, "");
            line(LogSeverity::info, "Comparing reference (" + referenceName + ") with " + name + ":");
            try {
                auto run = services.rsyncDryRun(*inputs.reference, target, inputs.rsync->url);
                line(LogSeverity::debug, "Command: " + run.command);
                if (!run.stdoutText.empty()) line(LogSeverity::info, run.stdoutText);
                if (!run.stderrText.empty()) {
                    line(LogSeverity::warning, "stderr:");
                    line(LogSeverity::warning, run.stderrText);
                }
                // A listing from an rsync that failed may be cut short.
                if (run.exitCode != 0)
                    line(LogSeverity::error,
                         fmt::format("rsync ended with code {} against {}; its listing may be "
                                     "incomplete.",
                                     run.exitCode, target));
                rsyncResults.push_back(std::move(run));
            } catch (const std::exception& error) {
                line(LogSeverity::error, "rsync error against " + target + ": " + error.what());
            }
            progressUpdate(static_cast<double>(j + 1) / static_cast<double>(m + 1));
        }
    }

    line(LogSeverity::info, "");
    line(LogSeverity::info, "===== Attribute Comparison Summary =====");
    // What the summary can speak for: without a reference only the items
    // on each drive are compared, whatever the ticked options.
    line(LogSeverity::info, inputs.checks.logLine());
    if (discrepancies.empty()) {
        line(LogSeverity::success, "No attribute discrepancies found.");
    } else {
        // The map keeps drive paths in plain text order.
        for (const auto& [drive, messages] : discrepancies) {
            line(LogSeverity::info, "");
            line(LogSeverity::warning, fmt::format("Discrepancies for: {} ({})", drive, messages.size()));
            for (const auto& message : std::set<std::string>(messages.begin(), messages.end()))
                line(LogSeverity::warning, "  - " + message);
        }
    }

    if (snapshot.globalLoggingEnabled) {
        if (!snapshot.logDirectory) {
            line(LogSeverity::warning, "Global logging enabled but no Log Directory set.");
        } else if (const auto written = FileComparatorLogs::writeGlobalLog(
                       *snapshot.logDirectory, snapshot, inputs.drives, discrepancies, rsyncResults)) {
            line(LogSeverity::success, "Global log written: " + written->string());
        } else {
            line(LogSeverity::error, "Failed to write global log.");
        }
    }

    if (snapshot.destLoggingEnabled && inputs.reference) {
        for (const auto& [drive, messages] : discrepancies) {
            if (drive == *inputs.reference) continue;
            if (const auto written =
                    FileComparatorLogs::writeDestinationLog(drive, *inputs.reference, snapshot, messages)) {
                line(LogSeverity::success, "Destination log written to " + comparatorDriveName(drive) + ": " +
                                               written->string());
            }
        }
    }
    statusUpdate(QStringLiteral("Done"));
}

// ---- Settings exchange ----

std::optional<std::string> FileComparatorViewModel::snapshotData() const {
    try {
        return dumpSorted(m_settings.toJson());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool FileComparatorViewModel::applyData(std::string_view data) {
    const auto settings = decodeRecord<FileComparatorSettings>(data);
    if (!settings) return false;
    setSettings(*settings);
    m_log.append(LogSeverity::success, QStringLiteral("Settings applied successfully."));
    return true;
}

} // namespace reelkit
