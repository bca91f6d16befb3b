#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QObject>
#include <QPointer>

#include "core/LogBuffer.h"
#include "file_tools/tree_generator/TreeGeneratorEngine.h"
#include "file_tools/tree_generator/TreeGeneratorSettings.h"

namespace reelkit {

class DialogService;
class LogScheduler;
class SettingsStore;

/// The tree generator's state: the folder rows (stored on every change),
/// the status log, and one tree listing at a time on a worker thread.
/// Main thread only, apart from that worker.
class TreeGeneratorViewModel : public QObject {
    Q_OBJECT

public:
    using GenerateFn = std::function<std::int64_t(const std::filesystem::path& root,
                                                  const std::filesystem::path& output,
                                                  const TreeGeneratorEngine::Options& options, std::stop_token stop)>;

    /// What the module runs on. Empty members take the application's own
    /// (the live mount table, the listing engine, the event loop). The
    /// listing runs on the worker thread.
    struct Services {
        std::function<std::vector<std::filesystem::path>()> mountedVolumes;
        GenerateFn generate;
        std::shared_ptr<LogScheduler> logScheduler;
    };

    TreeGeneratorViewModel(SettingsStore& store, DialogService& dialogs, Services services = {},
                           QObject* parent = nullptr);
    /// Stops a running listing at its next check and waits for it.
    ~TreeGeneratorViewModel() override;

    const TreeGeneratorSettings& settings() const noexcept { return m_settings; }
    /// Stores `settings` when it differs from the current record, and persists it.
    void setSettings(const TreeGeneratorSettings& settings);

    LogBuffer& log() noexcept { return m_log; }
    bool isWorking() const noexcept { return m_isWorking; }

    /// The active row's path; empty when the index is out of range.
    std::string activeDirectory() const;
    /// Replaces row `index` (ignored out of range).
    void setDirectory(int index, const std::string& path);

    void addDirectory();
    void setActiveDirectory(int index);
    void browseDirectory(int index);
    void removeDirectory(int index);
    void clearDirectories();
    void autoDetectDrives();
    void generateTree();
    void cancelTreeGeneration();
    void listDirectory();
    void saveLog();

    /// The rows after detection and the new active row, or nothing when no
    /// volume was found. Rows that are all `defaultDir` make way for the volumes.
    struct Merged {
        std::vector<std::string> rows;
        std::int64_t activeIndex = 0;
        friend bool operator==(const Merged&, const Merged&) = default;
    };
    static std::optional<Merged> mergeDetectedDrives(const std::vector<std::string>& existing,
                                                     const std::vector<std::string>& addedPaths,
                                                     const std::string& defaultDir);
    /// The saved form of a status log: "[HH:mm:ss] message" lines, each ended by a line feed.
    static std::string statusLogText(const LogBuffer& log);

    std::optional<std::string> snapshotData() const;
    bool applyData(std::string_view data);

Q_SIGNALS:
    void settingsChanged();
    void workingChanged();

private:
    void setWorking(bool working);

    QPointer<SettingsStore> m_store;
    DialogService& m_dialogs;
    Services m_services;
    TreeGeneratorSettings m_settings;
    LogBuffer m_log;
    bool m_isWorking = false;
    // Last: joined first, while the log it writes to still exists.
    std::jthread m_worker;
};

} // namespace reelkit
