#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "watch/FileStabilityTracker.h"
#include "watch/FolderWatcher.h"
#include "watch/MountMonitor.h"
#include "watch/ProcessedLedger.h"

namespace reelkit {

class WatchScheduler;

/// Watches one folder for one client and hands the client, in batches, the
/// files that have newly arrived and stopped changing; remembers in a
/// ledger what the client processed, so each file is handed over once,
/// also across launches.
///
/// Confined to the scheduler's owner thread (the main thread). Work that
/// leaves it (a background start, the classification of folder events, the
/// tick's file probe) carries the start generation, and its result is
/// dropped when a start or stop has raised the generation meanwhile.
class WatchFolderEngine {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Clock = std::function<TimePoint()>;

    /// One watch session's parameters.
    struct Config {
        std::filesystem::path folder;
        bool includeSubfolders = false;
        /// Seconds between ticks; below 1 acts as 1.
        std::int64_t intervalSeconds = 15;
        /// Queue the supported files already in the folder at start.
        bool processExisting = false;
        friend bool operator==(const Config&, const Config&) = default;
    };

    struct Status {
        /// `waiting`: the session is on but its folder is not at its path
        /// (deleted, moved, unmounted, or another drive or folder there);
        /// watching resumes when that very folder is back.
        enum class Kind { idle, watching, processing, error, waiting };
        Kind kind = Kind::idle;
        /// Files in the running batch, for `processing`.
        std::int64_t count = 0;
        /// The sentence, for `error` and `waiting`.
        std::string message;

        static Status idle() { return {}; }
        static Status watching() { return {Kind::watching, 0, {}}; }
        static Status processing(std::int64_t n) { return {Kind::processing, n, {}}; }
        static Status error(std::string m) { return {Kind::error, 0, std::move(m)}; }
        static Status waiting(std::string m) { return {Kind::waiting, 0, std::move(m)}; }
        /// A session is on: the user has not stopped it and it met no error.
        bool isActive() const { return isWatching() || kind == Kind::waiting; }
        /// Events of the folder reach the engine.
        bool isWatching() const { return kind == Kind::watching || kind == Kind::processing; }
        /// "Idle", "Watching", "Processing 2 files", or the sentence itself.
        std::string text() const;
        friend bool operator==(const Status&, const Status&) = default;
    };

    /// The client's answer for one handed-over file.
    struct FileOutcome {
        /// `skipped`: the client found the work already done (its output is
        /// there); remembered as processed, without counting as an export.
        enum class Kind { exported, failed, deferred, skipped };
        Kind kind = Kind::deferred;
        /// The file the client produced, for `exported`.
        std::filesystem::path output;
        /// Why, for `failed` and `skipped`.
        std::string message;

        static FileOutcome exported(std::filesystem::path out) {
            return {Kind::exported, std::move(out), {}};
        }
        static FileOutcome failed(std::string why) { return {Kind::failed, {}, std::move(why)}; }
        static FileOutcome deferred() { return {}; }
        static FileOutcome skipped(std::string why) { return {Kind::skipped, {}, std::move(why)}; }
        friend bool operator==(const FileOutcome&, const FileOutcome&) = default;
    };
    using Outcomes = std::map<std::filesystem::path, FileOutcome>;

    struct LogEntry {
        enum class Kind { info, detected, skipped, exported, failed };
        /// Unique within this engine's log.
        std::uint64_t id = 0;
        TimePoint date;
        Kind kind = Kind::info;
        std::string message;
        friend bool operator==(const LogEntry&, const LogEntry&) = default;
    };
    static constexpr std::size_t maximumLogEntries = 200;
    /// How long a file must stay unchanged, and free of writers, before it
    /// is handed over: long enough for a writer that pauses between the
    /// parts of a large still, short enough not to cost the shortest
    /// interval offered a tick.
    static constexpr std::chrono::seconds stabilityWindow{4};
    static constexpr std::string_view folderGoneText =
        "Watch folder unavailable \u2014 watching resumes when it is back";
    /// The status while another drive or folder is at the watched path.
    static std::string otherFolderText(const std::filesystem::path& folder);

    /// What observers are told has changed.
    enum class Field {
        status,
        processedThisSession,
        lastExportDate,
        lastError,
        log,
        isBatchRunning,
        /// filesBeingWritten()
        writers
    };

    struct FileInfo {
        std::int64_t size = 0;
        TimePoint modified;
        /// Which file it is, where the probe says (0 otherwise): what a
        /// writer's descriptor is matched against.
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };

    /// Which folder a path leads to. A path stands for a folder only as
    /// long as it leads to the same one: a card unmounted and another
    /// mounted in its place, or a folder swapped for a link, is another.
    struct FolderIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        /// The file system's UUID where the system names it, else empty.
        std::string volume;
        /// The same inode of the same volume: by UUID when both have one
        /// (the same card in another reader is still itself, and another
        /// card in the same reader is not), by device otherwise.
        bool sameFolder(const FolderIdentity& other) const;
        friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
    };
    /// What a path leads to now.
    struct FolderLook {
        /// None when no folder is there.
        std::optional<FolderIdentity> identity;
        /// The folder holds no entries at all.
        bool empty = false;
    };
    using FolderProbe = std::function<FolderLook(const std::filesystem::path&)>;
    /// The writers of those of `files` (in `folder`) that a process holds
    /// open for writing, by path, each described ("ffmpeg, PID 1234").
    using WriterProbe = std::function<std::map<std::string, std::string>(
        const std::filesystem::path& folder, const std::map<std::string, FileInfo>& files)>;

    /// Answers one batch. Call it once, from any thread; the outcomes are
    /// applied on the engine's thread afterwards. Dropping it unanswered
    /// counts as no result for every file of the batch.
    using Completion = std::function<void(Outcomes)>;
    /// The client's processing of one batch, called on the engine's thread
    /// with the batch's files in path order. `stop` is requested when the
    /// session that formed the batch ends, so that long work can stop early.
    using ExportHandler = std::function<void(const std::vector<std::filesystem::path>& batch,
                                             std::stop_token stop, Completion complete)>;
    using FileInfoProbe = std::function<std::optional<FileInfo>(const std::filesystem::path&)>;
    using FileFilter = std::function<bool(const std::filesystem::path&)>;
    using LedgerFactory =
        std::function<std::shared_ptr<ProcessedLedger>(const std::string& watchFolder)>;

    /// One classified path of a folder event.
    struct DetectedItem {
        enum class Kind { directory, unsupported, file };
        Kind kind = Kind::file;
        std::string path;
        /// For `directory`: the supported files found beneath it.
        std::vector<std::string> supportedFiles;
        friend bool operator==(const DetectedItem&, const DetectedItem&) = default;
    };

    /// @param scheduler the engine's thread, timers and background work.
    /// @param dataFolder Reelkit's application-data folder, under which the
    ///        default ledgers live ("DivodAzeri/ledger-….json"); nothing
    ///        keeps ledgers in memory only.
    WatchFolderEngine(std::shared_ptr<WatchScheduler> scheduler,
                      std::optional<std::filesystem::path> dataFolder);
    ~WatchFolderEngine();
    WatchFolderEngine(const WatchFolderEngine&) = delete;
    WatchFolderEngine& operator=(const WatchFolderEngine&) = delete;

    /// @name Observable state
    /// @{
    const Status& status() const noexcept { return m_status; }
    std::string statusText() const { return m_status.text(); }
    std::int64_t processedThisSession() const noexcept { return m_processedThisSession; }
    std::optional<TimePoint> lastExportDate() const noexcept { return m_lastExportDate; }
    const std::optional<std::string>& lastError() const noexcept { return m_lastError; }
    /// The newest maximumLogEntries entries, oldest first.
    const std::deque<LogEntry>& log() const noexcept { return m_log; }
    bool isBatchRunning() const noexcept { return m_isBatchRunning; }
    const std::optional<Config>& config() const noexcept { return m_config; }
    std::size_t pendingCount() const noexcept { return m_pendingPaths.size(); }
    /// Background start in progress.
    bool isLoading() const noexcept { return m_loadingGeneration.has_value(); }
    /// Files of the folder a writer was last known to hold open, with the
    /// writer where it is known (else empty): they are waited for, and what
    /// copies the folder waits too.
    std::map<std::string, std::string> filesBeingWritten() const;
    /// Raised by every start and stop.
    std::uint64_t startGeneration() const noexcept { return m_startGeneration; }
    /// The start generation of the background start being prepared; equal
    /// to startGeneration() until a start or stop abandons it.
    std::optional<std::uint64_t> loadingGeneration() const noexcept { return m_loadingGeneration; }

    /// Called on the engine's thread after a field changed (never when a
    /// new value equals the old one). Returns an id for removeObserver().
    int addObserver(std::function<void(Field)> observer);
    void removeObserver(int id);
    /// Every new log entry, for the client's own activity log.
    void setLogSink(std::function<void(const LogEntry&)> sink) { m_logSink = std::move(sink); }
    /// @}

    /// @name Configuration points; set before starting
    /// @{
    void setExportHandler(ExportHandler handler) { m_exportHandler = std::move(handler); }
    void setClock(Clock now);
    /// How long a file must stay unchanged; stabilityWindow unless set.
    void setStabilityWindow(std::chrono::milliseconds window);
    void setFileInfo(FileInfoProbe probe) { m_fileInfo = std::move(probe); }
    /// Which files the client processes; none until it says.
    void setFileFilter(FileFilter isSupported) { m_isSupportedFile = std::move(isSupported); }
    /// Lower-case extensions, without the dot, of files the client knows
    /// but cannot process: reported once each. None until it says.
    void setKnownUnsupportedExtensions(std::set<std::string> extensions) {
        m_knownUnsupported = std::move(extensions);
    }
    /// Ledgers are shared: every session of this engine on the same folder
    /// uses one ledger object, so a batch that ends after a restart and the
    /// new session write into the same history.
    void setLedgerFactory(LedgerFactory makeLedger);
    void setWatcherFactory(FolderWatcherFactory makeWatcher) {
        m_makeWatcher = std::move(makeWatcher);
    }
    /// How the session hears of drives mounted and unmounted; none leaves
    /// it to the ticks to notice.
    void setMountMonitorFactory(MountMonitorFactory makeMonitor) {
        m_makeMountMonitor = std::move(makeMonitor);
    }
    /// What a path leads to; callable from any thread.
    void setFolderProbe(FolderProbe probe) { m_folderProbe = std::move(probe); }
    /// Which pending files are held open for writing; callable from any thread.
    void setWriterProbe(WriterProbe probe) { m_writerProbe = std::move(probe); }
    /// A ledger factory keeping ledgers in `subdirectory` of `dataFolder`.
    static LedgerFactory ledgerFactory(std::optional<std::filesystem::path> dataFolder,
                                       std::filesystem::path subdirectory);
    /// @}

    /// Starts a session, checking the folder, loading the ledger and
    /// listing existing files before it returns.
    void start(const Config& config);
    /// The same start with the folder check, ledger load, existing-file
    /// scan and watcher start on another thread, so a sleeping drive cannot
    /// stall the caller. `done` runs when the session runs, failed or was
    /// superseded.
    void startInBackground(const Config& config, std::function<void()> done = {});
    /// Ends the session; `quiet` leaves out the "Stopped watching" line.
    /// What waited to be processed is dropped with it.
    void stop(bool quiet = false);
    /// Ends the session quietly because the application ends: what waited
    /// to be processed stays saved, and the next start on the folder
    /// finishes it.
    void stopForQuit();
    /// New interval, subfolder choice or existing-files choice for the same
    /// folder while watching; anything else is ignored.
    void updateConfig(const Config& config);
    /// Forgets the processed files of `folderPath` and this session's failures.
    void resetHistory(const std::string& folderPath);
    /// Adds a line to the log; clients add lines of their own too.
    void append(LogEntry::Kind kind, std::string message);
    /// One examination of the pending files; `done` runs when it ends
    /// (a batch included). Safe at any time.
    void tick(std::function<void()> done = {});

    /// @name Detection and probing; callable from any thread
    /// @{
    static std::optional<FileInfo> defaultFileInfo(const std::filesystem::path& file);
    /// The folder the path leads to (links followed), with its file
    /// system's UUID from /dev/disk/by-uuid, and whether it is empty.
    static FolderLook defaultFolderLook(const std::filesystem::path& path);
    /// Writers found through /proc (OpenWriters).
    static std::map<std::string, std::string> defaultWriters(const std::filesystem::path& folder,
                                                             const std::map<std::string, FileInfo>& files);
    static bool directoryExists(const std::filesystem::path& path);
    static std::vector<DetectedItem> classifyDetected(const std::vector<std::string>& paths,
                                                      const Config& config,
                                                      const std::set<std::string>& alreadyScanned,
                                                      const std::set<std::string>& knownUnsupported,
                                                      const FileFilter& isSupported);
    static std::vector<std::string> supportedFiles(const std::string& directory,
                                                   const FileFilter& isSupported);
    /// Existing supported files, in path order.
    static std::vector<std::filesystem::path> scanExistingFiles(const Config& config,
                                                                const FileFilter& isSupported);
    /// @}

private:
    /// What work that leaves the engine's thread holds weakly, so that a
    /// result arriving after the engine is gone is dropped.
    struct Anchor {
        WatchFolderEngine* engine;
    };
    class LedgerPool;
    struct Preparation;
    struct Probe;
    struct Return;

    void notify(Field field);
    void setStatus(Status status);
    void setLastError(std::optional<std::string> error);
    void setBatchRunning(bool running);

    std::shared_ptr<ProcessedLedger> makeLedger(const std::string& folderPath);
    /// The callbacks of a new watcher, and the number they carry.
    std::pair<FolderWatcher::Callbacks, std::uint64_t> watcherCallbacks(std::uint64_t generation);
    void startMountMonitor();
    void activate(const Config& config, std::shared_ptr<ProcessedLedger> ledger);
    void finishActivation(const Config& config, std::shared_ptr<ProcessedLedger> ledger,
                          Preparation& prepared);
    static void prepare(const Config& config, Preparation& prepared,
                        const FileFilter& isSupported);
    void enterError(const std::string& message);
    void stopMonitors();
    void stopWatcher();

    void rootLost(std::uint64_t watcherSerial);
    void enterWaiting(const FolderLook& look);
    /// Takes the folder now at the path if it is the one watched (or, for
    /// a watched folder that was an empty mount point, whatever came), or
    /// says what is there instead.
    void followFolder(std::function<void()> done);
    void finishFollow(std::uint64_t generation, Return found);
    bool isWatchedFolder(const FolderLook& look) const;
    void setWriting(std::uint64_t watcherSerial, const std::string& path, bool writing);
    /// Notes whether a pending file is held open, saying once per spell
    /// which file is waited for.
    void noteWriter(const std::string& path, std::optional<std::string> writer);
    void forgetWriters();
    /// Keeps what waits to be processed beside the ledger, for the next
    /// launch when this one ends before the files were handed over.
    void persistPending();

    void startTickLoop();
    void scheduleTick(std::uint64_t loop);
    void finishProbe(std::uint64_t generation, std::vector<std::string> snapshot, Probe probe,
                     std::function<void()> done);
    struct Batch;
    void finishBatch(const std::shared_ptr<Batch>& batch, Outcomes outcomes);

    void handleDetected(std::vector<std::string> paths);
    void applyDetected(const std::vector<DetectedItem>& items);

    std::shared_ptr<WatchScheduler> m_scheduler;

    Status m_status;
    std::int64_t m_processedThisSession = 0;
    std::optional<TimePoint> m_lastExportDate;
    std::optional<std::string> m_lastError;
    std::deque<LogEntry> m_log;
    bool m_isBatchRunning = false;

    ExportHandler m_exportHandler;
    Clock m_now;
    FileInfoProbe m_fileInfo;
    FileFilter m_isSupportedFile;
    std::set<std::string> m_knownUnsupported;
    std::shared_ptr<LedgerPool> m_ledgers;
    FolderWatcherFactory m_makeWatcher;
    MountMonitorFactory m_makeMountMonitor;
    FolderProbe m_folderProbe;
    WriterProbe m_writerProbe;

    std::optional<Config> m_config;
    std::shared_ptr<ProcessedLedger> m_ledger;
    std::unique_ptr<FolderWatcher> m_watcher;
    std::unique_ptr<MountMonitor> m_mountMonitor;
    /// The running tick loop's number; 0 when none runs.
    std::uint64_t m_tickLoop = 0;
    std::uint64_t m_lastTickLoop = 0;
    std::optional<std::uint64_t> m_tickTimer;
    std::uint64_t m_startGeneration = 0;
    std::optional<std::uint64_t> m_loadingGeneration;
    std::set<std::string> m_pendingPaths;
    /// The files of the batch with the client.
    std::set<std::string> m_batchPaths;
    /// What persistPending() last wrote, so an unchanged set costs no write.
    std::optional<std::set<std::string>> m_persisted;
    /// Set by stopForQuit(): the saved set is the next launch's.
    bool m_keepSaved = false;
    /// Supported files present when the session began without processing
    /// existing files: after the folder went away and came back, these are
    /// still not arrivals.
    std::set<std::string> m_presentAtStart;
    /// The folder this session watches.
    std::optional<FolderIdentity> m_watchedIdentity;
    /// The watched folder was empty and nothing arrived in it: a mount
    /// point whose drive is not in yet, so the drive that comes is taken.
    bool m_placeholder = false;
    /// The number the running watcher's callbacks carry.
    std::uint64_t m_watcherSerial = 0;
    std::uint64_t m_lastWatcherSerial = 0;
    /// Files the watcher saw written and not yet closed.
    std::set<std::string> m_writing;
    /// Pending files found held open, with their writer (empty when only
    /// the watcher's events tell), each said once.
    std::map<std::string, std::string> m_waitedForWriters;
    /// Files whose processing failed this session: saved with what waits,
    /// so the next session takes them again rather than never.
    std::set<std::string> m_failedPaths;
    std::set<std::string> m_loggedUnsupported;
    std::set<std::string> m_scannedDirectories;
    std::chrono::milliseconds m_stabilityWindow = stabilityWindow;
    FileStabilityTracker m_stability;
    ProcessedLedger::RecordSet m_failedRecords;
    std::stop_source m_batchStop;

    std::uint64_t m_lastLogId = 0;
    std::function<void(const LogEntry&)> m_logSink;
    std::vector<std::pair<int, std::function<void(Field)>>> m_observers;
    int m_lastObserverId = 0;
    std::shared_ptr<Anchor> m_anchor;
};

std::string_view toString(WatchFolderEngine::LogEntry::Kind kind) noexcept;

} // namespace reelkit
