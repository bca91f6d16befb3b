#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/LogBuffer.h"
#include "file_tools/file_comparator/FileComparatorEngine.h"
#include "file_tools/file_comparator/FileComparatorSettings.h"
#include "file_tools/file_comparator/FileComparisonChecks.h"
#include "sync/RsyncRunner.h"

namespace reelkit {

class DialogService;
class LogScheduler;
class SettingsStore;

/// The file comparator's state: the drive list with its reference, the
/// options (stored on every change), the module log and one comparison run
/// at a time on a worker thread. Main thread only, apart from that worker.
class FileComparatorViewModel : public QObject {
    Q_OBJECT

public:
    using ScanFn = std::function<FileComparatorEngine::Scan(
        const std::filesystem::path& root, const FileComparatorEngine::ScanOptions& options,
        const FileComparatorEngine::ErrorLog& errorLog, std::stop_token stop)>;
    using DryRunFn = std::function<FileComparatorEngine::RsyncDryRun(
        const std::string& reference, const std::string& target, const std::filesystem::path& rsync)>;

    /// What the module runs on. Empty members take the application's own:
    /// the live mount table, the installed rsync, the real scans and dry
    /// runs, the event loop. The scan and dry-run functions run on the
    /// worker thread.
    struct Services {
        std::function<std::vector<std::filesystem::path>()> mountedVolumes;
        std::function<std::vector<std::filesystem::path>()> rsyncCandidates;
        ScanFn scanDrive;
        DryRunFn rsyncDryRun;
        std::shared_ptr<LogScheduler> logScheduler;
    };

    FileComparatorViewModel(SettingsStore& store, DialogService& dialogs, Services services = {},
                            QObject* parent = nullptr);
    /// Stops a running comparison at its next check and waits for it.
    ~FileComparatorViewModel() override;

    const FileComparatorSettings& settings() const noexcept { return m_settings; }
    /// Stores `settings` when it differs from the current record, and persists it.
    void setSettings(const FileComparatorSettings& settings);

    LogBuffer& log() noexcept { return m_log; }

    /// The row last clicked; it may point past the end after an import.
    std::optional<int> selectedDriveIndex() const noexcept { return m_selectedDriveIndex; }
    void setSelectedDriveIndex(std::optional<int> index);

    bool isRunning() const noexcept { return m_isRunning; }
    const QString& status() const noexcept { return m_status; }
    double progress() const noexcept { return m_progress; }
    /// What the last run that started checks; nothing before the first.
    const std::optional<FileComparisonChecks>& lastRunChecks() const noexcept { return m_lastRunChecks; }

    /// @name The drive list
    /// @{
    void addAllDrives();
    void clearDrives();
    void setReferenceFromSelection();
    void autoReference();
    void addDrive();
    void removeSelectedDrive();
    /// Folders of a drop, as the drop service delivers them, in drop order.
    void addDroppedDrives(const std::vector<std::string>& paths);
    void chooseLogDirectory();
    /// @}

    /// @name The comparison run
    /// @{
    /// Checks the list, the reference and rsync (alerts when it cannot
    /// start), then runs on a worker; nothing while a run goes on.
    void runComparison();
    void cancelComparison();
    /// Empties the log and resets status and progress; a run goes on.
    void clearStatus();
    /// @}

    /// The record as pretty JSON with sorted keys, for the universal export.
    std::optional<std::string> snapshotData() const;
    /// Imports a record; false (nothing changed, nothing logged) when it does not read.
    bool applyData(std::string_view data);

Q_SIGNALS:
    void settingsChanged();
    void selectionChanged();
    void runningChanged();
    void statusChanged();
    void progressChanged();

private:
    struct RunInputs;

    static void performComparison(const RunInputs& inputs, const Services& services, LogBuffer& log,
                                  std::stop_token stop, const std::function<void(double)>& progressUpdate,
                                  const std::function<void(const QString&)>& statusUpdate);
    void presentAlert(const std::string& title, const std::string& message);
    void appendDrive(const std::string& path);
    void setRunning(bool running);
    void setStatus(const QString& status);
    void setProgress(double progress);

    QPointer<SettingsStore> m_store;
    DialogService& m_dialogs;
    Services m_services;
    FileComparatorSettings m_settings;
    LogBuffer m_log;
    std::optional<int> m_selectedDriveIndex;
    bool m_isRunning = false;
    QString m_status = QStringLiteral("Idle");
    double m_progress = 0;
    std::optional<FileComparisonChecks> m_lastRunChecks;
    // Last: joined first, while the log it writes to still exists.
    std::jthread m_worker;
};

} // namespace reelkit
