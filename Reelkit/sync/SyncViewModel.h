#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <QObject>
#include <QPointer>

#include "core/LogBuffer.h"
#include "mhl/MHLHashFormat.h"
#include "platform/VolumePaths.h"
#include "sync/RsyncRunner.h"
#include "sync/SyncBinding.h"
#include "sync/SyncCardListing.h"
#include "sync/SyncDateCheck.h"
#include "sync/SyncDestinationNames.h"
#include "sync/SyncDestinationRun.h"
#include "sync/SyncJobState.h"
#include "sync/SyncProcessRunner.h"
#include "sync/SyncRunRequest.h"
#include "sync/SyncSlotRun.h"
#include "sync/SyncSlotRunner.h"
#include "sync/SyncSettings.h"
#include "sync/SyncWatchSetup.h"

namespace reelkit {

namespace SyncEngine {
struct Command;
}
class DialogService;
class SettingsStore;
class SyncDestinationVolume;
class SyncGlobalLogWriter;
class SyncRunProgress;
class SyncTimeline;
class WatchScheduler;

/// The card-offload module ("Twinnel"): the settings of its three slots, the
/// run state of every destination, the module log and the rsync status line.
/// Slots are numbered 1 to 3 at every interface; destinations by position
/// from 0. Every settings change is stored at once as a whole record. Main
/// thread only.
class SyncViewModel : public QObject {
    Q_OBJECT

public:
    static constexpr int slotCount = 3;

    /// Finds the rsync program to report on; blocking, run off the main thread.
    using RsyncDiscovery = std::function<std::optional<RsyncRunner>()>;
    using AlertHandler = std::function<void(const std::string& title, const std::string& message)>;
    using ConfirmHandler = std::function<bool(const std::string& title, const std::string& message)>;

    /// What one destination's run is given. Fixed when the slot run starts.
    using DestinationJob = SyncDestinationJob;
    /// Copies, verifies and seals one destination, posting its states, and
    /// returns its final state. Blocking; runs on the slot's worker thread.
    using DestinationRun = SyncSlotRunner::DestinationRun;
    /// The rsync a run uses, looked for at every rsync run's start on the
    /// run's worker thread; never asked when the native copier is chosen.
    using RsyncResolver = SyncSlotRunner::RsyncResolver;
    /// Called on the run's thread once a destination's copy has ended,
    /// before its ending is judged. Tests use it to cancel at that moment.
    using CopyEndedHook = std::function<void(int slot, std::size_t index)>;
    /// Called on the run's thread at each moment of a destination's run
    /// (tests change the card or the destination then).
    using RunMomentHook = std::function<void(int slot, std::size_t index, SyncRunMoment moment, std::int64_t bytes)>;
    /// Finds the mount point of the source and ejects it. Blocking.
    using Ejector = SyncSlotRunner::Ejector;

    /// The global log of one slot run: the file and its writer (null when
    /// the run has none).
    struct GlobalLog {
        std::filesystem::path path;
        std::shared_ptr<SyncGlobalLogWriter> writer;
    };

    /// The store is held weakly: once it is gone changes are no longer
    /// stored. `dialogs` must outlive the view model.
    /// @param rsyncDiscovery the first usable rsync; defaultRsyncDiscovery() when empty.
    /// @param logScheduler how the log waits; the event loop when null.
    /// @param watch what watch mode runs on; the application's own where empty.
    SyncViewModel(SettingsStore& store, DialogService& dialogs, RsyncDiscovery rsyncDiscovery = {},
                  std::shared_ptr<LogScheduler> logScheduler = nullptr, SyncWatchSetup watch = {},
                  QObject* parent = nullptr);
    /// Stops every copy still running (quitting must not wait for a whole
    /// card), then waits for the slots' runs and the rsync discovery to end.
    ~SyncViewModel() override;

    /// The panels and questions the page asks through.
    DialogService& dialogs() const noexcept { return m_dialogs; }

    /// The bundled, then the system rsync, each given 5 s to answer "--version".
    static std::optional<RsyncRunner> defaultRsyncDiscovery();
    /// Where global logs go when no folder is set: the application-data
    /// folder + "Reelkit/Sync Logs". Creates nothing.
    static std::filesystem::path defaultGlobalLogDirectory();

    const SyncSettings& settings() const noexcept { return m_settings; }

    /// The file the settings are kept in, as people write it.

    QString settingsFileForDisplay() const;
    /// Stores, persists and announces `settings` when it differs.
    void setSettings(const SyncSettings& settings);

    LogBuffer& log() noexcept { return m_log; }
    const QString& rsyncInfo() const noexcept { return m_rsyncInfo; }

    /// @{ @name A slot's fields of the settings (slot 3's for any other number)
    const std::string& source(int slot) const noexcept;
    const std::vector<std::string>& destinations(int slot) const noexcept;
    const std::vector<bool>& destinationsEnabled(int slot) const noexcept;
    /// @}

    /// Positions whose path, blanks and tabs trimmed, is not empty and whose
    /// switch is on or missing; ascending.
    static std::vector<std::size_t> activeDestinationIndices(const std::vector<std::string>& paths,
                                                             const std::vector<bool>& enabled);
    /// Positions whose trimmed path is not empty and whose switch exists and is off.
    static std::vector<std::size_t> disabledDestinationIndices(const std::vector<std::string>& paths,
                                                               const std::vector<bool>& enabled);

    /// @{ @name Run state of the destinations
    const std::array<std::vector<SyncJobState>, slotCount>& slotStates() const noexcept {
        return m_slotStates;
    }
    void setSlotStates(int slot, std::vector<SyncJobState> states);
    /// Replaces one state; a position outside the slot's list changes nothing.
    void setState(int slot, std::size_t index, SyncJobState state);
    /// disabled for a switched-off destination with a path, idle otherwise.
    std::vector<SyncJobState> restingStates(int slot) const;
    /// Puts every slot that is not busy back to its resting states.
    void refreshRestingStates();
    void refreshRestingState(int slot, std::size_t index);
    /// A destination is running, or the slot's run has not ended yet (it
    /// still logs, ejects and concludes after its last destination).
    bool isBusy(int slot) const;
    /// Whether live progress may replace the destination's current state.
    bool canPublishProgress(int slot, std::size_t index) const;
    /// @}

    /// @{ @name Bookkeeping of a slot's run
    bool slotCancelled(int slot) const;
    void setSlotCancelled(int slot, bool cancelled);
    /// True from the start of the slot's run task to its very end.
    bool slotRunActive(int slot) const;
    void setSlotRunActive(int slot, bool active);
    const std::map<std::size_t, std::shared_ptr<SyncTimeline>>& slotTimelines(int slot) const;
    void setTimeline(int slot, std::size_t index, std::shared_ptr<SyncTimeline> timeline);
    void clearTimelines(int slot);
    /// @}

    /// @{ @name A run request
    /// Tests a request for the slot in the fixed order, without touching
    /// the slot. A refusal comes back as a rejected result; an interactive
    /// request also shows its alert, or asks when the dates differ.
    std::variant<SyncRunRequest::Accepted, SyncRunStartResult> checkRunRequest(int slot, bool interactive);
    /// @}

    /// @{ @name Slot runs
    /// Tests the request and, when it passes, prepares the slot and starts
    /// its run on a worker thread. The slot stays busy until the run has
    /// logged, ejected and concluded.
    SyncRunStartResult runSlot(int slot, bool interactive);
    /// A non-interactive run; a refusal is logged as a warning.
    SyncRunStartResult syncSelectedJobFromExternalControl(int slot);
    std::optional<SyncWatchRunConclusion> slotLastRunConclusion(int slot) const;
    void setDestinationRun(DestinationRun run) { m_destinationRun = std::move(run); }
    void setRsyncResolver(RsyncResolver resolver) { m_rsyncResolver = std::move(resolver); }
    void setEjector(Ejector ejector) { m_ejector = std::move(ejector); }
    void setCopyEndedHook(CopyEndedHook hook) {
        if (!hook) return setRunMomentHook({});
        setRunMomentHook([hook = std::move(hook)](int slot, std::size_t index, SyncRunMoment moment, std::int64_t) {
            if (moment == SyncRunMoment::copyEnded) hook(slot, index);
        });
    }
    void setRunMomentHook(RunMomentHook hook) { m_momentHook = std::move(hook); }
    /// How destinations are asked whether they take two names for one; the
    /// file system itself by default. Tests give a drive blind to case here.
    void setSameName(SyncDestinationNames::SameName sameName) { m_sameName = std::move(sameName); }
    /// How destinations are asked whether they keep a name as it is; the
    /// file system itself by default. Tests give a drive of FAT's names.
    void setHoldsName(SyncDestinationNames::HoldsName holdsName) { m_holdsName = std::move(holdsName); }
    /// The file-system type every destination is taken to be on, in place
    /// of the mount table's (tests).
    void setFilesystemType(std::optional<std::string> type) { m_filesystemType = std::move(type); }
    /// @}

    /// @{ @name Cancelling a slot
    /// Raises the slot's cancel flags, marks its running destinations
    /// "cancel requested" and interrupts their copy programs one after the
    /// other in the background; each destination's run then ends by itself.
    /// Nothing happens when no destination of the slot is running (sealing
    /// does not count: a seal always runs to its end).
    void cancelSlot(int slot);
    /// The time a copy program gets between its interrupt and its terminate
    /// signal; 5 s.
    void setCancelGrace(std::chrono::milliseconds grace) { m_cancelGrace = grace; }
    /// The copy programs' runners of the slot's run, by row; none once it ended.
    const std::map<std::size_t, std::shared_ptr<SyncProcessRunner>>& slotRunners(int slot) const;
    /// @}

    /// @{ @name Global sync log of a slot run
    /// Opens the run's global log from the run's copy of the settings,
    /// logging where it goes or why there is none.
    GlobalLog openGlobalLog(int slot, const SyncSettings& runSettings);
    /// Writes the closing line ("cancelled" when the slot was cancelled),
    /// closes the file and names it in the module log.
    void closeGlobalLog(int slot, const std::string& source, const GlobalLog& globalLog);
    /// What the slot's latest run could not do besides its copies (a global
    /// log that could not be made or written): no outcome changes for it,
    /// but remote control says it with the run's states.
    const std::vector<std::string>& slotRunWarnings(int slot) const { return m_slotRunWarnings[at(slot)]; }
    /// @}

    /// @{ @name Live progress from a copy's output
    /// Shows `progress` as the destination's copying state, unless the slot
    /// was cancelled or the state may not be replaced.
    void publishProgress(int slot, std::size_t index, const SyncProgress& progress);
    /// The watchdog found the copy silent: refresh the state (unless fresh
    /// progress is showing) and log the note.
    void noteStall(int slot, std::size_t index, bool nativeCopier);
    /// @}

    /// @{ @name Alerts and confirmations
    void setAlertHandler(AlertHandler handler) { m_alertHandler = std::move(handler); }
    void setConfirmHandler(ConfirmHandler handler) { m_confirmHandler = std::move(handler); }
    void presentAlert(const std::string& title, const std::string& message);
    /// "Continue" gives true.
    bool presentConfirm(const std::string& title, const std::string& message);
    /// Before the application quits on the user's word (the window's close
    /// button, the Quit command): while copies run, asks "Quit and stop N
    /// copies?" and answers whether to go on quitting. True at once when
    /// nothing runs. A SIGTERM or a logout does not ask.
    bool confirmQuit();
    /// Destinations of every slot that are being copied, checked or sealed.
    int runningCopyCount() const;
    /// @}

    /// The settings as JSON, keys sorted; nothing when they cannot be encoded.
    std::optional<std::string> snapshotData() const;
    /// Replaces the settings with imported ones; false when they do not decode.
    bool applyData(std::string_view data);

    /// The moment the view model treats as now; the system clock by default.
    void setClock(std::function<std::chrono::system_clock::time_point()> clock);

    // ---- Editing a slot's source and destinations (SyncViewModelEditing.cpp)

    /// The volumes auto-load may mirror onto (the mounted volumes by
    /// default) and the mount roots its paths are read against.
    using MountedVolumes = std::function<std::vector<std::filesystem::path>()>;

    /// @{ @name Folder panels; a cancelled panel changes and logs nothing
    void browseSource(int slot);
    /// Stops quietly when the row is gone by the time the panel closes.
    void browseDestination(int slot, std::size_t index);
    void chooseLogDirectory();
    /// The chosen folder's path; nothing when cancelled.
    std::optional<std::string> pickDirectory(const std::string& title);
    /// @}

    /// @{ @name Destination rows; refused silently while the slot is busy
    /// Up to 8 rows.
    void addDestination(int slot);
    /// Never the last row.
    void removeDestination(int slot, std::size_t index);
    void toggleDestinationEnabled(int slot, std::size_t index);
    /// Destination 1 mirrored onto every other external volume, after the
    /// user confirms the list. Never proposes a slot's source or a folder
    /// inside one.
    void autoLoadDestinations(int slot);
    /// @}

    /// Empties the log and puts every slot that is not busy back to rest.
    void clearStatus();

    /// @{ @name The page's path fields (and folders dropped on them)
    SyncBinding<std::string> sourceBinding(int slot);
    /// A row that does not exist reads empty and ignores writes.
    SyncBinding<std::string> destinationBinding(int slot, std::size_t index);
    /// @}

    /// Anything typed into the slot: a source or a destination path.
    bool slotHasDirectories(int slot) const;
    /// The date tokens in the paths of the slot's active destinations.
    SyncDateCheck::Result dateMismatch(int slot) const;

    /// @{ @name Writers of a slot's fields; each stores the settings
    /// A changed source also re-points a running watch.
    void setSource(int slot, const std::string& path);
    void setDestinations(int slot, std::vector<std::string> paths);
    void setDestinationsEnabled(int slot, std::vector<bool> enabled);
    /// A row that does not exist is left alone.
    void setDestinationPath(int slot, std::size_t index, const std::string& path);
    /// @}

    void setMountedVolumes(MountedVolumes volumes) { m_mountedVolumes = std::move(volumes); }
    void setVolumeRoots(std::optional<VolumePaths> roots) { m_volumeRoots = std::move(roots); }

    // ---- Read by the page (SyncView)

    /// The mount roots the slots' paths are read against: those set with
    /// setVolumeRoots(), else this system's.
    VolumePaths volumeRoots() const { return m_volumeRoots ? *m_volumeRoots : VolumePaths::current(); }

    // ---- Watch mode and watch-triggered runs (SyncViewModelWatch.cpp)

    /// Starts a watch-triggered run in place of runSlot() (tests).
    using WatchRunStarter = std::function<SyncRunStartResult(int slot)>;
    /// Waits for a watch-triggered run's conclusion in place of
    /// concludeSlotRun(); `done` is called once, on the main thread.
    using WatchRunConcluder =
        std::function<void(int slot, std::function<void(SyncWatchRunConclusion)> done)>;
    /// A reason to hold automatic runs, in place of the media I/O monitor.
    using WatchContentionCheck = std::function<std::optional<std::string>()>;

    /// Failed watch-triggered runs in a row after which a batch is given up.
    static constexpr int watchRunFailureLimit = 3;

    WatchFolderEngine& watchEngine(int slot);
    /// What the page and /status say of the slot's watch: its engine's
    /// status, but for a watch whose runs are refused, which is not backing
    /// up what it sees, whatever its engine watches.
    WatchFolderEngine::Status watchStatus(int slot) const;
    MediaAppIOMonitor& ioMonitor() noexcept { return *m_ioMonitor; }

    /// Trimmed of white space and line breaks, trailing "/" removed ("/"
    /// itself stays).
    static std::string normalizedWatchFolderPath(std::string_view path);

    /// @{ @name A slot's watch
    const WatchFolderSettings& watchSettings(int slot) const noexcept;
    /// Stores through the settings, so every change is persisted.
    void setWatchSettings(int slot, const WatchFolderSettings& watch);
    /// Starts at once on the slot's source, unless it is not a folder or
    /// the watch would see the runs' own output.
    void startWatching(int slot);
    void stopWatching(int slot);
    void resetWatchHistory(int slot);
    /// The source is an existing folder.
    bool canStartWatching(int slot) const;
    /// Why a watch of the source would see its own runs' output: an enabled
    /// destination or the global log folder inside it. Nothing otherwise.
    std::optional<std::string> watchSelfTriggerConflict(int slot) const;
    /// Switched on but not running, with a source to resume on.
    bool isReadyToResumeWatch(int slot) const;
    /// Hands a changed interval or subfolder choice to a running watch.
    void pushWatchConfig(int slot);
    /// Re-points a running (or starting) watch at the new source 1 s later.
    void handleWatchSourceChanged(int slot);
    /// Probes the sources of the watches stored as on and to resume, all at
    /// once, and starts each that answers as a folder.
    void maybeAutoResumeWatches();
    /// After the settings were replaced wholesale: stops every watch and
    /// resumes those the new settings ask for.
    void rewireWatchesAfterSettingsReplaced();
    /// @}

    /// @{ @name The page's watch controls
    SyncBinding<bool> watchToggleBinding(int slot);
    SyncBinding<std::int64_t> watchIntervalBinding(int slot);
    SyncBinding<bool> watchIncludeSubfoldersBinding(int slot);
    SyncBinding<bool> watchProcessExistingBinding(int slot);
    SyncBinding<bool> watchResumeOnLaunchBinding(int slot);
    /// @}

    /// @{ @name Watch-triggered runs and the media I/O hold
    /// Answers one batch of new files, through `done` on the main thread:
    /// every file deferred while the run is held or refused or failed fewer
    /// than 3 times in a row; exported after a successful run; failed
    /// after a cancelled run or the third failure in a row.
    void watchExportHandler(int slot, const std::vector<std::filesystem::path>& urls,
                            WatchFolderEngine::Completion done);
    /// Waits for the slot's run to end, then gives its conclusion (success
    /// when none is recorded).
    void concludeSlotRun(int slot, std::function<void(SyncWatchRunConclusion)> done);
    /// `done` runs once the slot's current run has ended; at once without one.
    void awaitSlotCompletion(int slot, std::function<void()> done);
    /// Why automatic runs wait now: a media application writing heavily.
    std::optional<std::string> watchContentionHold(int slot) const;
    /// Logs a hold once per distinct reason in a row.
    void logWatchHold(int slot, const std::string& reason);
    void setWatchRunRefusal(int slot, std::optional<std::string> reason);
    /// The last hold's reason, while the slot's watch runs; else, while its
    /// engine waits for a writer to close a file, which one.
    std::optional<std::string> watchHoldNote(int slot) const;
    /// Why a run of the source must wait: "A001.mov is still open for
    /// writing (recorder, PID 7); the run waits for it to be closed". Files
    /// by path, with their writer where known.
    static std::optional<std::string> watchWriterHold(const std::filesystem::path& source,
                                                      const std::map<std::string, std::string>& files);
    int watchConsecutiveRunFailures(int slot) const;
    /// Copies the hold's applications and threshold into the monitor.
    void syncIOMonitorConfig();
    void setWatchRunStarter(WatchRunStarter starter) { m_watchRunStarter = std::move(starter); }
    void setWatchRunConcluder(WatchRunConcluder concluder) { m_watchRunConcluder = std::move(concluder); }
    void setWatchContentionCheck(WatchContentionCheck check) { m_watchContentionCheck = std::move(check); }
    /// @}

Q_SIGNALS:
    void settingsChanged();
    void slotStatesChanged(int slot);
    void rsyncInfoChanged();
    void slotTimelinesChanged(int slot);
    void slotRunActiveChanged(int slot);
    /// A slot's run has ended and its conclusion is recorded.
    void slotRunFinished(int slot);
    /// The slot's watch engine changed its status, or its hold note changed.
    void watchStateChanged(int slot);

private:
    void setRsyncInfo(const QString& text);
    void rsyncDiscovered(const std::optional<RsyncRunner>& runner);
    /// The slot's run told its end: its conclusion, and the slot at rest.
    void finishSlotRun(int slot, std::vector<SyncJobState> outcomes);
    void post(std::function<void()> step);

    /// @{ @name What a slot's run tells
    /// Where a destination's run tells its states and lines, and where the
    /// slot's run tells its own: posted to the main thread, the only way a
    /// run reaches the view model.
    class RunSink;
    class SlotSink;
    /// A running state of the copy; never replaces a cancel's marks.
    void postStep(int slot, std::size_t index, SyncJobState state);
    /// The destination's final state, or sealing: always shown.
    void postFinal(int slot, std::size_t index, SyncJobState state);
    void enqueue(const std::string& message, LogSeverity severity);
    /// @}
    std::chrono::system_clock::time_point now() const;
    static std::size_t at(int slot);

    // ---- Watch mode (SyncViewModelWatch.cpp)
    struct AutoResumeTask;
    void createWatchMachinery(SyncWatchSetup setup);
    void setUpWatchMode();
    void configureWatchEngines();
    void configureIOMonitor();
    WatchFolderEngine::Config prepareWatchStart(int slot);
    void didStartWatching(int slot);
    void resumeWatchingInBackground(int slot, std::function<void()> done);
    void finishAutoResume(int slot, const std::string& path, LaunchPathProbe::DirectoryStatus status,
                          std::function<void()> done);
    void takeAutoResumeResults(const std::shared_ptr<AutoResumeTask>& task);
    void cancelWatchRestart(int slot);
    void setWatchLastHoldReason(int slot, std::optional<std::string> reason);
    void startWatchRun(int slot, const std::vector<std::filesystem::path>& urls,
                       std::optional<std::string> writerHold, WatchFolderEngine::Completion done);
    void answerWatchBatch(int slot, const std::vector<std::filesystem::path>& urls,
                          const SyncWatchRunConclusion& conclusion,
                          const WatchFolderEngine::Completion& done);
    /// The contention warning of a run request while a media application
    /// is busy; never refuses.
    void noteMediaIOContention(int slot);
    void slotRunEndedForWatch(int slot);

    QPointer<SettingsStore> m_store;
    DialogService& m_dialogs;
    /// Per slot, the typed paths of destinations whose copy an ending of
    /// the application cut short, as stored; and of the current run, those
    /// that have not reached their final state yet, by position.
    struct InterruptedRun {
        std::string destination;
        std::optional<std::int64_t> sealedGeneration;
        /// Its seal had begun: a generation of it may be in the history.
        bool sealing = false;
    };
    std::array<std::vector<InterruptedRun>, slotCount> m_interrupted;
    std::array<std::map<std::size_t, std::string>, slotCount> m_runningDestinations;
    bool m_shuttingDown = false;
    /// Raised when the view model goes: the seals still running stop too.
    std::stop_source m_shutdown;
    void loadInterruptedRuns();
    void storeInterruptedRuns();
    /// The destination reached its final state: it was not interrupted.
    void settleInterruptedRun(int slot, std::size_t index);
    /// The destination's run sealed it: an ending of the application from
    /// here on leaves it sealed, its last checks not concluded.
    void noteSealWritten(int slot, std::size_t index, std::int64_t generation);
    void noteSealBegun(int slot, std::size_t index);
    SyncSettings m_settings;
    LogBuffer m_log;
    QString m_rsyncInfo;
    std::array<std::vector<SyncJobState>, slotCount> m_slotStates;
    /// Each slot's cancel flag of its latest run, shared with that run.
    std::array<std::shared_ptr<InlineCancelFlag>, slotCount> m_slotCancelFlags;
    std::array<bool, slotCount> m_slotRunActive{};
    std::array<std::map<std::size_t, std::shared_ptr<SyncTimeline>>, slotCount> m_slotTimelines;
    AlertHandler m_alertHandler;
    ConfirmHandler m_confirmHandler;
    std::function<std::chrono::system_clock::time_point()> m_clock;
    std::array<std::optional<SyncWatchRunConclusion>, slotCount> m_slotLastRunConclusion;
    std::array<std::vector<std::string>, slotCount> m_slotRunWarnings;
    DestinationRun m_destinationRun;
    RsyncResolver m_rsyncResolver;
    Ejector m_ejector;
    RunMomentHook m_momentHook;
    /// What each offload delivered where, in the application's data.
    std::filesystem::path m_deliveryRecords;
    SyncDestinationNames::SameName m_sameName;
    SyncDestinationNames::HoldsName m_holdsName;
    std::optional<std::string> m_filesystemType;
    std::chrono::milliseconds m_cancelGrace{5000};
    // Cancellations still signalling their copy programs; each sets its
    // flag when done so that finished ones can be let go.
    struct CancelTask {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::vector<CancelTask> m_cancelTasks;

    // ---- Editing and watch mode
    MountedVolumes m_mountedVolumes;
    std::optional<VolumePaths> m_volumeRoots;
    std::shared_ptr<WatchScheduler> m_watchScheduler;
    SyncWatchFolderProbe m_watchFolderProbe;
    std::function<std::vector<OpenWriters::OpenFile>(const std::filesystem::path&)> m_watchOpenWriters;
    std::array<std::unique_ptr<WatchFolderEngine>, slotCount> m_watchEngines;
    std::array<int, slotCount> m_watchConsecutiveRunFailures{};
    std::array<std::optional<std::uint64_t>, slotCount> m_watchRestartTasks;
    std::array<std::optional<std::string>, slotCount> m_watchLastHoldReason;
    /// Why the slot's last watch-triggered run was refused or failed, until
    /// one ends well or the watch starts again.
    std::array<std::optional<std::string>, slotCount> m_watchRunRefusal;
    WatchRunStarter m_watchRunStarter;
    WatchRunConcluder m_watchRunConcluder;
    WatchContentionCheck m_watchContentionCheck;
    std::unique_ptr<MediaAppIOMonitor> m_ioMonitor;
    std::shared_ptr<AutoResumeTask> m_watchAutoResumeTask;
    /// Called, in order, when the slot's current run has ended.
    std::array<std::vector<std::function<void()>>, slotCount> m_slotRunWaiters;
    // Each slot's latest run and what it reports to; the runs are joined
    // before their sinks, and both before anything they post to goes.
    std::array<std::unique_ptr<SlotSink>, slotCount> m_slotSinks;
    std::array<std::unique_ptr<SyncSlotRunner>, slotCount> m_slotRuns;
    // Last, so that it is joined before anything it posts to goes.
    std::jthread m_rsyncDiscovery;
};

} // namespace reelkit
