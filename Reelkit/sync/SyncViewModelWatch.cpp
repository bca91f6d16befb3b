// Watch mode of the three slots: each slot's engine watches the slot's
// source and hands batches of stable new files to the export handler, which
// runs the slot (unless the run is held) and answers every file once the
// run has ended. Also the media I/O hold that keeps automatic runs off the
// drives while a media application writes heavily.
#include "sync/SyncViewModel.h"

#include <algorithm>
#include <deque>
#include <tuple>

#include <fmt/format.h>

#include "platform/AppPaths.h"
#include "platform/LogText.h"
#include "sync/SyncPathText.h"
#include "watch/QtWatchScheduler.h"
#include "watch/WatchScheduler.h"
#include "platform/QtText.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Engine = WatchFolderEngine;
using DirectoryStatus = LaunchPathProbe::DirectoryStatus;

/// How long a watch waits after its source changed before it starts again,
/// so that a path typed or pasted in several steps restarts it once.
constexpr auto restartDelay = 1s;
/// The second look at the held files after the media applications went
/// quiet: the first one only sees them, this one finds them settled once
/// they stayed unchanged for the engine's stability window.
constexpr auto secondTickDelay = Engine::stabilityWindow + 500ms;

/// The monitor's rounds on the watch scheduler's timers.
class MonitorScheduler final : public MediaAppIOMonitor::Scheduler {
public:
    explicit MonitorScheduler(std::shared_ptr<WatchScheduler> scheduler) : m_scheduler(std::move(scheduler)) {}
    void schedule(std::chrono::milliseconds delay, std::function<void()> callback) override {
        // The handle that runAfter returns is dropped, so a round once scheduled cannot be
        // cancelled through this adapter.
        m_scheduler->runAfter(delay, std::move(callback));
    }

private:
    std::shared_ptr<WatchScheduler> m_scheduler;
};

/// Every file of a batch with the same answer.
Engine::Outcomes answerAll(const std::vector<fs::path>& urls, const Engine::FileOutcome& outcome) {
    Engine::Outcomes outcomes;
    for (const auto& url : urls) outcomes.emplace(url, outcome);
    return outcomes;
}

/// Only regular files, and no hidden ones: links, folders and the
/// housekeeping files of other tools never trigger a run.
bool isSyncTrigger(const fs::path& file) {
    const auto name = file.filename().string();
    // The name is empty for a path that ends in a slash; such a path is turned away like a hidden
    // one.
    if (name.empty() || name.front() == '.') return false;
    std::error_code error;
    // symlink_status looks at the entry itself, so a link to a regular file is reported as a link
    // and refused. A file that vanished in the meantime, or that cannot be examined, gives false
    // as well.
    const auto status = fs::symlink_status(file, error);
    return !error && fs::is_regular_file(status);
}

// Writable counterpart of watchSettings. The reference points into the settings passed in, so
// setWatchSettings can edit its own copy. A slot other than 1 or 2 lands on the third one's
// settings.
WatchFolderSettings& watchField(SyncSettings& settings, int slot) {
    if (slot == 1) return settings.sync1Watch;
    if (slot == 2) return settings.sync2Watch;
    return settings.sync3Watch;
}

} // namespace

/// One launch's probing of the sources to resume: results are taken one at
/// a time, in the order the probes answer, until a newer task replaces it.
struct SyncViewModel::AutoResumeTask {
    // Set by maybeAutoResumeWatches when a newer task takes over. It is checked before a probe's
    // answer is queued and again before one is taken, so late answers are dropped.
    bool cancelled = false;
    // True while finishAutoResume works on one result. Its done callback clears it, so every path
    // there has to call done, or the remaining results would never be taken.
    bool handling = false;
    // The slot, the normalized source path that was probed, and the answer. The path is kept so
    // that a source changed since then can be noticed.
    std::deque<std::tuple<int, std::string, DirectoryStatus>> results;
};

// MARK: construction

void SyncViewModel::createWatchMachinery(SyncWatchSetup setup) {
    // Set before everything else, because the engines and the I/O monitor created below share this
    // scheduler. Parts that the setup leaves empty fall back to the real ones.
    m_watchScheduler = setup.scheduler ? std::move(setup.scheduler) : makeQtWatchScheduler();
    m_watchFolderProbe = setup.folderProbe
                             ? std::move(setup.folderProbe)
                             : [](const std::string& path, std::function<void(DirectoryStatus)> done) {
                                   LaunchPathProbe::directoryStatusAsync(path, LaunchPathProbe::watchFolderTimeout,
                                                                         std::move(done));
                               };
    m_watchOpenWriters = setup.openWriters ? std::move(setup.openWriters) : [](const fs::path& folder) {
        return OpenWriters::under(folder);
    };
    const auto dataFolder = setup.dataFolder ? setup.dataFolder : AppPaths::reelkitData();
    // Without a data folder the delivery records path is left as it is.
    if (dataFolder) m_deliveryRecords = *dataFolder / "Sync" / "Deliveries";
    for (int slot = 1; slot <= slotCount; ++slot) {
        auto engine = std::make_unique<Engine>(m_watchScheduler, dataFolder);
        if (setup.watcherFactory) engine->setWatcherFactory(setup.watcherFactory);
        if (setup.mountMonitorFactory) engine->setMountMonitorFactory(setup.mountMonitorFactory);
        if (setup.folderLook) engine->setFolderProbe(setup.folderLook);
        if (setup.clock) engine->setClock(setup.clock);
        // The engine waits for the writers the run would wait for.
        engine->setWriterProbe([openWriters = m_watchOpenWriters](const fs::path& folder,
                                                                  const std::map<std::string, Engine::FileInfo>& files) {
            // Open files are matched by device and inode rather than by path, so a writer that
            // opened the file under another spelling is still found. Of two hard links to one
            // file, the first path in the map's order stands for both. Files with inode 0 have no
            // usable identity and are left out.
            std::map<OpenWriters::FileKey, std::string> paths;
            for (const auto& [path, info] : files)
                if (info.inode != 0) paths.emplace(OpenWriters::FileKey{info.device, info.inode}, path);
            std::map<std::string, std::string> writers;
            // With nothing to match, the scan for open writers is spared.
            if (paths.empty()) return writers;
            // Writers of files the engine did not ask about are ignored. If two processes hold the
            // same file open, emplace keeps the first one found. The answer is keyed by the
            // engine's own path, not by the one the writer used.
            for (const auto& open : openWriters(folder))
                if (const auto path = paths.find(open.file); path != paths.end())
                    writers.emplace(path->second, open.writer.describe());
            return writers;
        });
        // Each slot remembers its processed files apart from the other
        // slots and from the engine's other clients.
        engine->setLedgerFactory(Engine::ledgerFactory(dataFolder, fmt::format("Sync/Slot{}", slot)));
        m_watchEngines[at(slot)] = std::move(engine);
    }
    auto processes = setup.mediaProcesses ? std::move(setup.mediaProcesses)
                                          : std::make_shared<MediaAppIOMonitor::ProcSource>();
    m_ioMonitor = std::make_unique<MediaAppIOMonitor>(std::move(processes),
                                                      std::make_shared<MonitorScheduler>(m_watchScheduler));
    // The end of a run releases whatever awaitSlotCompletion queued for that slot, which is how a
    // watch batch gets its answer.
    connect(this, &SyncViewModel::slotRunFinished, this, &SyncViewModel::slotRunEndedForWatch);
}

// The order matters: the engines need their filter and export handler before a watch resumes, and
// the monitor's demand must be in place before it is asked. The last reevaluate is needed because
// the one inside configureIOMonitor runs before demand is assigned.
void SyncViewModel::setUpWatchMode() {
    configureWatchEngines();
    configureIOMonitor();
    maybeAutoResumeWatches();
    m_ioMonitor->reevaluate();
}

void SyncViewModel::configureWatchEngines() {
    for (int slot = 1; slot <= slotCount; ++slot) {
        auto& engine = watchEngine(slot);
        engine.setFileFilter(&isSyncTrigger);
        engine.setKnownUnsupportedExtensions({});
        QPointer<SyncViewModel> self(this);
        engine.setExportHandler([self, slot](const std::vector<fs::path>& batch, std::stop_token,
                                             Engine::Completion complete) {
            // A run already started is not stopped with the watch: it copies
            // the whole source anyway, and its outcome still counts.
            if (!self) {
                // The batch is answered even when the view model is gone, so the engine is not
                // left waiting for its completion.
                complete(answerAll(batch, Engine::FileOutcome::failed("Sync module unavailable")));
                return;
            }
            self->watchExportHandler(slot, batch, std::move(complete));
        });
        engine.addObserver([this, slot](Engine::Field field) {
            // The hold note names the files the engine waits for.
            if (field == Engine::Field::status || field == Engine::Field::writers) Q_EMIT watchStateChanged(slot);
        });
    }
}

// Dereferences the slot's engine, so createWatchMachinery must have run first.
WatchFolderEngine& SyncViewModel::watchEngine(int slot) {
    return *m_watchEngines[at(slot)];
}

// The engine knows nothing of refused runs: it goes on watching while nothing gets backed up. This
// turns its "watching" into an error as long as a refusal stands, and passes any other status
// through. Code that must know whether the engine is active asks the engine itself, not this
// method.
WatchFolderEngine::Status SyncViewModel::watchStatus(int slot) const {
    auto status = m_watchEngines[at(slot)]->status();
    const auto& refusal = m_watchRunRefusal[at(slot)];
    if (status.kind != Engine::Status::Kind::watching || !refusal) return status;
    return Engine::Status::error(fmt::format("Not backing up \u2014 its runs are refused: {}", *refusal));
}

void SyncViewModel::setWatchRunRefusal(int slot, std::optional<std::string> reason) {
    auto& current = m_watchRunRefusal[at(slot)];
    // An unchanged reason emits nothing, so a run that keeps failing for the same reason does not
    // refresh the views each time.
    if (current == reason) return;
    current = std::move(reason);
    Q_EMIT watchStateChanged(slot);
}

// MARK: settings of a slot's watch

std::string SyncViewModel::normalizedWatchFolderPath(std::string_view path) {
    // Trailing slashes go, but a lone "/" stays: "/media/card//" becomes "/media/card". Paths are
    // compared as text in several places here, so each side has to pass through this method. An
    // empty result means that no folder is chosen.
    std::string text(detail::trimmedPathText(path));
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

const WatchFolderSettings& SyncViewModel::watchSettings(int slot) const noexcept {
    if (slot == 1) return m_settings.sync1Watch;
    if (slot == 2) return m_settings.sync2Watch;
    return m_settings.sync3Watch;
}

void SyncViewModel::setWatchSettings(int slot, const WatchFolderSettings& watch) {
    // The change is made on a copy and handed over whole, so setSettings sees it like any other
    // change of settings.
    auto settings = m_settings;
    watchField(settings, slot) = watch;
    setSettings(settings);
}

// Starts again at 0 with a new watch, after a successful run, and also when the limit is reached,
// since answerWatchBatch resets it before it gives the batch up.
int SyncViewModel::watchConsecutiveRunFailures(int slot) const { return m_watchConsecutiveRunFailures[at(slot)]; }

// MARK: starting and stopping

bool SyncViewModel::canStartWatching(int slot) const {
    const auto folder = normalizedWatchFolderPath(source(slot));
    // The folder is looked at directly, in the calling thread. Resuming at launch goes through the
    // asynchronous probe instead, because a drive that is asleep could block here.
    return !folder.empty() && Engine::directoryExists(folder);
}

// Tells why a run would write into the folder it watches, or nullopt if nothing does. The check
// compares normalized path text. It is made before each start and again for every batch, since
// destinations and log settings can change while a watch is on.
std::optional<std::string> SyncViewModel::watchSelfTriggerConflict(int slot) const {
    const auto watched = normalizedWatchFolderPath(source(slot));
    if (watched.empty()) return std::nullopt;
    // The closing slash keeps siblings apart: with "/media/card" watched, "/media/card/out" is
    // inside but "/media/card2" is not. The root already ends in a slash and gets no second one.
    const auto prefix = watched.back() == '/' ? watched : watched + "/";
    const auto inside = [&](const std::string& path) { return path == watched || path.starts_with(prefix); };

    const auto& paths = destinations(slot);
    const auto& enabled = destinationsEnabled(slot);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // A row without a switch counts as on, as it does for a run.
        if (i < enabled.size() && !enabled[i]) continue;
        // An empty row normalizes to an empty path and is passed over; otherwise the first
        // conflicting row is reported, counted from 1.
        const auto destination = normalizedWatchFolderPath(paths[i]);
        if (!destination.empty() && inside(destination))
            return fmt::format("destination {} is inside the watched source", i + 1);
    }
    if (m_settings.globalLoggingEnabled) {
        // An empty setting means the default log directory, so that one has to be checked too.
        const auto logFolder = normalizedWatchFolderPath(
            m_settings.globalLogDir.empty() ? defaultGlobalLogDirectory().string() : m_settings.globalLogDir);
        if (!logFolder.empty() && inside(logFolder)) return "the global log directory is inside the watched source";
    }
    return std::nullopt;
}

void SyncViewModel::cancelWatchRestart(int slot) {
    auto& task = m_watchRestartTasks[at(slot)];
    if (task) m_watchScheduler->cancel(*task);
    // The reset matters as much as the cancel: handleWatchSourceChanged reads from has_value
    // whether a restart is still pending.
    task.reset();
}

void SyncViewModel::setWatchLastHoldReason(int slot, std::optional<std::string> reason) {
    auto& current = m_watchLastHoldReason[at(slot)];
    if (current == reason) return;
    current = std::move(reason);
    Q_EMIT watchStateChanged(slot);
}

// Clears what the previous watch left behind (failure count, hold and refusal), so that a new
// watch does not begin with an old error on display. Both ways of starting go through here and so
// build the same configuration.
WatchFolderEngine::Config SyncViewModel::prepareWatchStart(int slot) {
    m_watchConsecutiveRunFailures[at(slot)] = 0;
    setWatchLastHoldReason(slot, std::nullopt);
    setWatchRunRefusal(slot, std::nullopt);
    const auto& watch = watchSettings(slot);
    return {fs::path(normalizedWatchFolderPath(source(slot))), watch.includeSubfolders, watch.intervalSeconds,
            watch.processExistingOnStart};
}

void SyncViewModel::startWatching(int slot) {
    // A restart still pending would otherwise start the watch a second time shortly after this
    // one.
    cancelWatchRestart(slot);
    if (!canStartWatching(slot)) {
        m_log.append(LogSeverity::warning,
                     qs(fmt::format("Sync {} watch: choose an existing source directory first.", slot)));
        return;
    }
    if (const auto reason = watchSelfTriggerConflict(slot)) {
        m_log.append(LogSeverity::warning,
                     qs(fmt::format("Sync {} watch: not started \u2014 {}. Auto-sync would detect its own output "
                                    "and retrigger forever.",
                                    slot, *reason)));
        return;
    }
    // Both refusals above return before this point and leave the stored switch and an already
    // running engine untouched.
    watchEngine(slot).start(prepareWatchStart(slot));
    didStartWatching(slot);
}

// Stores what became of the start rather than what was asked for: if the engine did not become
// active, the switch is saved as off and the next launch does not try to resume it. The monitor is
// asked again because its demand depends on whether any engine is active.
void SyncViewModel::didStartWatching(int slot) {
    const bool active = watchEngine(slot).status().isActive();
    auto watch = watchSettings(slot);
    watch.enabled = active;
    setWatchSettings(slot, watch);
    m_ioMonitor->reevaluate();
    if (active && slot == 1 && m_settings.autoEjectSourceSync1)
        m_log.append(LogSeverity::warning,
                     QStringLiteral("Sync 1 watch: Auto Eject is on \u2014 a successful auto-sync will eject the "
                                    "watched source and stop the watch."));
}

// Also turns the stored switch off, so the watch stays off at the next launch. The stops for a
// changed source or replaced settings pass true instead and leave the switch alone, because the
// watch is meant to come back.
void SyncViewModel::stopWatching(int slot) {
    cancelWatchRestart(slot);
    watchEngine(slot).stop(false);
    auto watch = watchSettings(slot);
    watch.enabled = false;
    setWatchSettings(slot, watch);
}

void SyncViewModel::pushWatchConfig(int slot) {
    auto& engine = watchEngine(slot);
    // An inactive engine needs no update: prepareWatchStart reads the same settings when it is
    // started.
    if (!engine.status().isActive()) return;
    const auto& watch = watchSettings(slot);
    engine.updateConfig({fs::path(normalizedWatchFolderPath(source(slot))), watch.includeSubfolders,
                         watch.intervalSeconds, watch.processExistingOnStart});
}

void SyncViewModel::resetWatchHistory(int slot) {
    watchEngine(slot).resetHistory(normalizedWatchFolderPath(source(slot)));
}

// True for a watch that should be on but is not, for instance because its drive did not answer at
// launch. The folder's existence is not checked here.
bool SyncViewModel::isReadyToResumeWatch(int slot) const {
    return watchSettings(slot).enabled && !m_watchEngines[at(slot)]->status().isActive() &&
           !normalizedWatchFolderPath(source(slot)).empty();
}

// MARK: bindings

SyncBinding<bool> SyncViewModel::watchToggleBinding(int slot) {
    // The bindings can outlive the view model, so they hold a guarded pointer: reads then give a
    // default and writes do nothing.
    QPointer<SyncViewModel> self(this);
    return {[self, slot] { return self && self->watchEngine(slot).status().isActive(); },
            [self, slot](const bool& on) {
                if (!self) return;
                if (on)
                    self->startWatching(slot);
                else
                    self->stopWatching(slot);
            }};
}

SyncBinding<std::int64_t> SyncViewModel::watchIntervalBinding(int slot) {
    QPointer<SyncViewModel> self(this);
    return {[self, slot] { return self ? self->watchSettings(slot).intervalSeconds : std::int64_t{15}; },
            [self, slot](const std::int64_t& seconds) {
                if (!self) return;
                // Copies the slot's settings, changes one field and stores them, so the other
                // fields survive. Only then is the engine told, since pushWatchConfig reads the
                // stored settings.
                auto watch = self->watchSettings(slot);
                watch.intervalSeconds = seconds;
                self->setWatchSettings(slot, watch);
                self->pushWatchConfig(slot);
            }};
}

SyncBinding<bool> SyncViewModel::watchIncludeSubfoldersBinding(int slot) {
    QPointer<SyncViewModel> self(this);
    return {[self, slot] { return self && self->watchSettings(slot).includeSubfolders; },
            [self, slot](const bool& on) {
                if (!self) return;
                auto watch = self->watchSettings(slot);
                watch.includeSubfolders = on;
                self->setWatchSettings(slot, watch);
                self->pushWatchConfig(slot);
            }};
}

SyncBinding<bool> SyncViewModel::watchProcessExistingBinding(int slot) {
    QPointer<SyncViewModel> self(this);
    return {[self, slot] { return self && self->watchSettings(slot).processExistingOnStart; },
            [self, slot](const bool& on) {
                if (!self) return;
                // Nothing is pushed to a running engine here. The value reaches it with the next
                // start, or along with a change of the interval or of the subfolder switch, as
                // those send the whole configuration.
                auto watch = self->watchSettings(slot);
                watch.processExistingOnStart = on;
                self->setWatchSettings(slot, watch);
            }};
}

SyncBinding<bool> SyncViewModel::watchResumeOnLaunchBinding(int slot) {
    QPointer<SyncViewModel> self(this);
    return {[self, slot] { return self && self->watchSettings(slot).resumeOnLaunch; },
            [self, slot](const bool& on) {
                if (!self) return;
                // Not part of the engine's configuration: this switch is only consulted when
                // watches are resumed.
                auto watch = self->watchSettings(slot);
                watch.resumeOnLaunch = on;
                self->setWatchSettings(slot, watch);
            }};
}

// MARK: resuming at launch

void SyncViewModel::maybeAutoResumeWatches() {
    std::vector<std::pair<int, std::string>> candidates;
    for (int slot = 1; slot <= slotCount; ++slot) {
        const auto& watch = watchSettings(slot);
        const auto folder = normalizedWatchFolderPath(source(slot));
        if (watch.enabled && watch.resumeOnLaunch && !watchEngine(slot).status().isActive() && !folder.empty())
            candidates.emplace_back(slot, folder);
    }
    // An earlier task is left running in this case; finishAutoResume checks the settings again
    // before it starts anything.
    if (candidates.empty()) return;

    // Only one task may be live, or a slot could be handled twice from two sets of answers.
    if (m_watchAutoResumeTask) m_watchAutoResumeTask->cancelled = true;
    auto task = std::make_shared<AutoResumeTask>();
    m_watchAutoResumeTask = task;
    QPointer<SyncViewModel> self(this);
    // All probes at once: a sleeping drive must not hold up the others.
    for (const auto& [slot, path] : candidates) {
        // The probe may answer on another thread, so the callback does nothing but post. It holds
        // the scheduler itself for that, because the view model may be gone by then; the task and
        // self are only touched in the posted part.
        m_watchFolderProbe(path, [self, task, scheduler = m_watchScheduler, slot = slot,
                                  path = path](DirectoryStatus status) {
            scheduler->post([self, task, slot, path, status] {
                if (task->cancelled || !self) return;
                task->results.emplace_back(slot, path, status);
                self->takeAutoResumeResults(task);
            });
        });
    }
}

void SyncViewModel::takeAutoResumeResults(const std::shared_ptr<AutoResumeTask>& task) {
    // Returns early while a result is being handled; the callback below comes back here for the
    // next one.
    if (task->handling || task->cancelled || task->results.empty()) return;
    auto [slot, path, status] = std::move(task->results.front());
    task->results.pop_front();
    // Must be set before the call, because finishAutoResume may call done before it returns. The
    // method then re-enters itself for the next result, at a depth bounded by the number of slots
    // probed.
    task->handling = true;
    QPointer<SyncViewModel> self(this);
    finishAutoResume(slot, path, status, [self, task] {
        task->handling = false;
        if (self) self->takeAutoResumeResults(task);
    });
}

void SyncViewModel::finishAutoResume(int slot, const std::string& path, DirectoryStatus status,
                                     std::function<void()> done) {
    // The world may have moved on while the probe ran.
    const auto& watch = watchSettings(slot);
    // Drops the answer if the watch was switched off, is already running, or has another source
    // now. The path was normalized when the probe was sent, so the current source is normalized
    // for the comparison.
    if (!watch.enabled || !watch.resumeOnLaunch || watchEngine(slot).status().isActive() ||
        normalizedWatchFolderPath(source(slot)) != path)
        return done();
    switch (status) {
    case DirectoryStatus::directory:
        cancelWatchRestart(slot);
        resumeWatchingInBackground(slot, std::move(done));
        return;
    // A drive that is simply not connected is no reason for a warning. The stored switch stays on,
    // so isReadyToResumeWatch still reports the slot.
    case DirectoryStatus::missing:
        break;
    case DirectoryStatus::unresponsive:
        m_log.append(LogSeverity::warning,
                     qs(fmt::format("Sync {} watch: {} did not respond at launch, so the watch was not resumed. "
                                    "Use Resume once the drive is reachable.",
                                    slot, escapeLogControlCharacters(path))));
        break;
    }
    done();
}

// The launch counterpart of startWatching. It does not call canStartWatching, since the probe has
// just found the folder, and it leaves the start to the background so that the main thread is not
// held up.
void SyncViewModel::resumeWatchingInBackground(int slot, std::function<void()> done) {
    if (const auto reason = watchSelfTriggerConflict(slot)) {
        m_log.append(LogSeverity::warning,
                     qs(fmt::format("Sync {} watch: not started \u2014 {}. Auto-sync would detect its own output "
                                    "and retrigger forever.",
                                    slot, *reason)));
        return done();
    }
    const auto config = prepareWatchStart(slot);
    auto& engine = watchEngine(slot);
    QPointer<SyncViewModel> self(this);
    // Tells this start from later ones. The number is known only once startInBackground has
    // returned, so it is shared with the callback and filled in below; the callback has to come
    // after that.
    auto generation = std::make_shared<std::uint64_t>(0);
    engine.startInBackground(config, [self, slot, folder = config.folder, generation, done = std::move(done)] {
        // A start that a stop or another start abandoned leaves the stored
        // switch to whoever abandoned it.
        if (self && self->watchEngine(slot).startGeneration() == *generation &&
            fs::path(normalizedWatchFolderPath(self->source(slot))) == folder)
            self->didStartWatching(slot);
        // Called even for an abandoned start, as the next slot's result waits for it.
        done();
    });
    *generation = engine.startGeneration();
}

// For settings exchanged as a whole: each watch is stopped with its stored switch left alone, then
// the new settings decide which ones resume. As at launch, that takes both the enabled and the
// resume switch.
void SyncViewModel::rewireWatchesAfterSettingsReplaced() {
    for (int slot = 1; slot <= slotCount; ++slot) {
        cancelWatchRestart(slot);
        watchEngine(slot).stop(true);
    }
    maybeAutoResumeWatches();
}

void SyncViewModel::handleWatchSourceChanged(int slot) {
    auto& engine = watchEngine(slot);
    const auto loading = engine.loadingGeneration();
    // A background start that is still loading counts as running too, provided that no later start
    // or stop has replaced it. Otherwise it would go on to watch the old folder.
    const bool running = engine.status().isActive() || (loading && *loading == engine.startGeneration());
    if (running) {
        engine.stop(true);
        engine.append(Engine::LogEntry::Kind::info, "Watch paused \u2014 source changed");
    }
    // Read before the cancel below, which clears it. When a path is typed in steps, the first
    // change stops the watch and plans a restart; the second finds nothing running, but the
    // pending restart tells it to plan a new one. A slot with neither is not started by editing
    // its source.
    const bool restartPending = m_watchRestartTasks[at(slot)].has_value();
    cancelWatchRestart(slot);
    if (!running && !restartPending) return;

    QPointer<SyncViewModel> self(this);
    m_watchRestartTasks[at(slot)] = m_watchScheduler->runAfter(restartDelay, [self, slot] {
        if (!self) return;
        // Cleared first, as the timer has fired and there is nothing left to cancel.
        self->m_watchRestartTasks[at(slot)].reset();
        // A path that does not exist yet is passed over without startWatching's warning, and the
        // stored switch keeps its value.
        if (self->canStartWatching(slot)) self->startWatching(slot);
    });
}

// MARK: watch-triggered runs

void SyncViewModel::watchExportHandler(int slot, const std::vector<fs::path>& urls, Engine::Completion done) {
    // A batch passes three gates before its run: the output must not lie in the source, no media
    // application may be busy, and no file may be open for writing. Each one that closes answers
    // the files as deferred, so they stay queued and are offered again later.
    if (const auto reason = watchSelfTriggerConflict(slot)) {
        logWatchHold(slot, *reason);
        return done(answerAll(urls, Engine::FileOutcome::deferred()));
    }
    if (const auto reason = watchContentionHold(slot)) {
        logWatchHold(slot, *reason);
        return done(answerAll(urls, Engine::FileOutcome::deferred()));
    }
    // The run copies the whole source, so a file still being written
    // anywhere in it (not only one of this batch) would be copied, and
    // sealed, unfinished. /proc is read off the main thread.
    QPointer<SyncViewModel> self(this);
    // Read here, on the main thread. The background part works on copies alone and does not touch
    // the view model.
    const fs::path source(normalizedWatchFolderPath(this->source(slot)));
    m_watchScheduler->runInBackground([self, slot, urls, source, known = watchEngine(slot).filesBeingWritten(),
                                       openWriters = m_watchOpenWriters, scheduler = m_watchScheduler,
                                       done = std::move(done)]() mutable {
        auto writers = std::move(known);
        // Adds the writers found anywhere in the source to those the engine already knew. For a
        // path in both, try_emplace keeps the engine's entry.
        for (const auto& open : openWriters(source)) writers.try_emplace(open.path.string(), open.writer.describe());
        auto hold = watchWriterHold(source, writers);
        scheduler->post([self, slot, urls = std::move(urls), hold = std::move(hold), done = std::move(done)]() mutable {
            if (!self) return done(answerAll(urls, Engine::FileOutcome::failed("Sync module unavailable")));
            self->startWatchRun(slot, urls, std::move(hold), std::move(done));
        });
    });
}

void SyncViewModel::startWatchRun(int slot, const std::vector<fs::path>& urls, std::optional<std::string> writerHold,
                                  Engine::Completion done) {
    if (writerHold) {
        logWatchHold(slot, *writerHold);
        return done(answerAll(urls, Engine::FileOutcome::deferred()));
    }
    // Has to be read before the start is attempted, so that it tells the state that the attempt
    // met.
    const bool busy = isBusy(slot);
    const auto started = m_watchRunStarter ? m_watchRunStarter(slot) : runSlot(slot, false);
    if (!started.isStarted()) {
        // A slot still running its last run only holds the files; any other
        // refusal means nothing of what the watch sees is backed up.
        if (!busy) setWatchRunRefusal(slot, started.reason);
        logWatchHold(slot, started.reason);
        return done(answerAll(urls, Engine::FileOutcome::deferred()));
    }

    // Only the hold is lifted now. A refusal left by an earlier failed run stays on display until
    // a run succeeds, as a started run has proved nothing yet.
    setWatchLastHoldReason(slot, std::nullopt);
    m_log.append(LogSeverity::info,
                 qs(fmt::format("Sync {} (watch): triggered by {} new file{}. rsync re-syncs the whole source; "
                                "only deltas copy.",
                                slot, urls.size(), urls.size() == 1 ? "" : "s")));

    QPointer<SyncViewModel> self(this);
    // Keeps the batch and its completion until the run has ended; the engine gets no answer before
    // that.
    auto answer = [self, slot, urls, done = std::move(done)](SyncWatchRunConclusion conclusion) {
        if (self) self->answerWatchBatch(slot, urls, conclusion, done);
    };
    if (m_watchRunConcluder)
        m_watchRunConcluder(slot, std::move(answer));
    else
        concludeSlotRun(slot, std::move(answer));
}

// Turns the end of a run into one answer per file. Success and cancellation settle the batch; a
// failure defers it until the limit is reached. A cancelled run neither adds to the failure count
// nor clears it.
void SyncViewModel::answerWatchBatch(int slot, const std::vector<fs::path>& urls,
                                     const SyncWatchRunConclusion& conclusion, const Engine::Completion& done) {
    auto& failures = m_watchConsecutiveRunFailures[at(slot)];
    switch (conclusion.kind) {
    case SyncWatchRunConclusion::Kind::success: {
        failures = 0;
        setWatchRunRefusal(slot, std::nullopt);
        // A file some destination left out (its earlier delivery there is
        // kept, and the source replaced it since) is not backed up there.
        const fs::path folder = normalizedWatchFolderPath(source(slot));
        Engine::Outcomes outcomes;
        for (const auto& url : urls) {
            // Conflicts are listed relative to the source: "/media/card/A/clip.mov" in
            // "/media/card" is looked up as "A/clip.mov". The binary search needs
            // conclusion.conflicts to be sorted.
            const auto relative = url.lexically_relative(folder).generic_string();
            const bool leftOut = std::binary_search(conclusion.conflicts.begin(), conclusion.conflicts.end(), relative);
            outcomes.emplace(url, leftOut ? Engine::FileOutcome::failed("changed since it was delivered: the copy "
                                                                        "delivered then is kept, this one is not "
                                                                        "copied over it")
                                          : Engine::FileOutcome::exported(url));
        }
        return done(std::move(outcomes));
    }
    case SyncWatchRunConclusion::Kind::cancelled:
        return done(answerAll(urls, Engine::FileOutcome::failed("run cancelled by user")));
    case SyncWatchRunConclusion::Kind::failed:
        setWatchRunRefusal(slot, conclusion.reason);
        // Were the limit 3, the first two failures in a row would defer the files and the third
        // would fail them. The count then starts over, so the next batch gets as many tries, while
        // the refusal set above keeps the status an error.
        if (++failures >= watchRunFailureLimit) {
            failures = 0;
            return done(answerAll(urls, Engine::FileOutcome::failed(fmt::format(
                                            "auto-sync failed {} times: {}", watchRunFailureLimit, conclusion.reason))));
        }
        // The files stay queued, so the engine runs the slot again later.
        return done(answerAll(urls, Engine::FileOutcome::deferred()));
    }
}

void SyncViewModel::concludeSlotRun(int slot, std::function<void(SyncWatchRunConclusion)> done) {
    QPointer<SyncViewModel> self(this);
    awaitSlotCompletion(slot, [self, slot, done = std::move(done)] {
        // If the slot has no recorded conclusion, the run counts as a success.
        if (self) done(self->slotLastRunConclusion(slot).value_or(SyncWatchRunConclusion::success()));
    });
}

void SyncViewModel::awaitSlotCompletion(int slot, std::function<void()> done) {
    // A run may be over before anyone waits for it. The callback then runs at once, since no
    // further signal would come for it.
    if (!slotRunActive(slot)) return done();
    m_slotRunWaiters[at(slot)].push_back(std::move(done));
}

void SyncViewModel::slotRunEndedForWatch(int slot) {
    // The list is emptied before the waiters are called: answering a batch can lead to a new run
    // and a new waiter, which must wait for that run's end and must not change the list being
    // walked.
    auto waiters = std::move(m_slotRunWaiters[at(slot)]);
    m_slotRunWaiters[at(slot)].clear();
    for (auto& waiter : waiters) waiter();
}

void SyncViewModel::logWatchHold(int slot, const std::string& reason) {
    // Deferred files come back again and again, so the same reason is logged once. A started run
    // clears it, and a later hold for that reason is logged anew.
    if (m_watchLastHoldReason[at(slot)] == reason) return;
    setWatchLastHoldReason(slot, reason);
    m_log.append(LogSeverity::warning,
                 qs(fmt::format("Sync {} (watch): run held \u2014 {}. Files stay queued.", slot,
                                escapeLogControlCharacters(reason))));
}

std::optional<std::string> SyncViewModel::watchHoldNote(int slot) const {
    const auto& engine = *m_watchEngines[at(slot)];
    if (!engine.status().isActive()) return std::nullopt;
    // The reason of a run actually held comes first; without one, the note names the files the
    // engine is still waiting for.
    if (const auto& reason = m_watchLastHoldReason[at(slot)]) return reason;
    if (!engine.config()) return std::nullopt;
    return watchWriterHold(engine.config()->folder, engine.filesBeingWritten());
}

std::optional<std::string> SyncViewModel::watchWriterHold(const fs::path& source,
                                                          const std::map<std::string, std::string>& files) {
    if (files.empty()) return std::nullopt;
    // The map is ordered by path, so the first path in that order is the one named and the others
    // are only counted.
    const auto& [path, writer] = *files.begin();
    // Named within the source, as the user finds it there.
    auto name = fs::path(path).lexically_relative(source);
    // Happens when the source is reached through a link. If "/media/card" leads to "/mnt/card", a
    // writer on "/mnt/card/a.mov" would show as "../../mnt/card/a.mov"; against the resolved
    // source it becomes "a.mov".
    if (name.empty() || name.begin()->string() == "..") {
        std::error_code error;
        name = fs::path(path).lexically_relative(fs::canonical(source, error));
    }
    // If the source cannot be resolved either, the bare file name has to do.
    if (name.empty() || name.begin()->string() == "..") name = fs::path(path).filename();
    const std::string shown = escapeLogControlCharacters(name.string());
    // Two files read "and 1 more file", three read "and 2 more files".
    if (files.size() > 1)
        return fmt::format("{} and {} more file{} are still open for writing; the run waits for them to be closed",
                           shown, files.size() - 1, files.size() == 2 ? "" : "s");
    if (writer.empty()) return shown + " is still open for writing; the run waits for it to be closed";
    return fmt::format("{} is still open for writing ({}); the run waits for it to be closed", shown,
                       escapeLogControlCharacters(writer));
}

// MARK: the media I/O hold

std::optional<std::string> SyncViewModel::watchContentionHold(int) const {
    // A check that was set replaces the monitor altogether, the hold's own switch included. The
    // slot does not matter: a busy application holds all of them.
    if (m_watchContentionCheck) return m_watchContentionCheck();
    const auto& state = m_ioMonitor->state();
    if (!m_settings.ioHoldEnabled || state.kind != MediaAppIOMonitor::State::Kind::busy) return std::nullopt;
    return state.app + " is doing heavy disk I/O \u2014 holding auto-sync so the drives aren't throttled. Queued "
                       "files sync when it goes idle";
}

// Only a note in the log: unlike watchContentionHold, it holds nothing back. The rate is cut to
// whole numbers, so 149.9 shows as 149.
void SyncViewModel::noteMediaIOContention(int slot) {
    const auto& state = m_ioMonitor->state();
    if (!m_settings.ioHoldEnabled || state.kind != MediaAppIOMonitor::State::Kind::busy) return;
    m_log.append(LogSeverity::warning,
                 qs(fmt::format("Sync {}: note \u2014 {} is doing heavy disk I/O (~{} MB/s); this run may contend "
                                "with it for the drives.",
                                slot, escapeLogControlCharacters(state.app), static_cast<std::int64_t>(state.mbps))));
}

void SyncViewModel::syncIOMonitorConfig() {
    // Does nothing as long as createWatchMachinery has not made the monitor; configureIOMonitor
    // applies the settings later.
    if (!m_ioMonitor) return;
    m_ioMonitor->apps = m_settings.ioHoldApps;
    m_ioMonitor->thresholdMBps = m_settings.ioHoldThresholdMBps;
    m_ioMonitor->reevaluate();
}

void SyncViewModel::configureIOMonitor() {
    syncIOMonitorConfig();
    QPointer<SyncViewModel> self(this);
    // The monitor is needed only while the hold is switched on and at least one slot is being
    // watched. This is why starting a watch calls reevaluate.
    m_ioMonitor->demand = [self] {
        if (!self || !self->m_settings.ioHoldEnabled) return false;
        for (int slot = 1; slot <= slotCount; ++slot)
            if (self->watchEngine(slot).status().isActive()) return true;
        return false;
    };
    m_ioMonitor->onBecameClear = [self] {
        if (!self) return;
        self->m_log.append(LogSeverity::success,
                           QStringLiteral("Media-app I/O hold: drives are quiet again \u2014 resuming held watch "
                                          "syncs."));
        // The held files are offered again now rather than at the next
        // polling interval.
        for (int slot = 1; slot <= slotCount; ++slot) {
            auto& engine = self->watchEngine(slot);
            if (!engine.status().isActive()) continue;
            // The second look is timed from the end of the first, not from its start, so that a
            // slow scan does not eat into the stability window. The engine is fetched again by
            // slot when the timer fires.
            engine.tick([self, slot] {
                if (!self) return;
                self->m_watchScheduler->runAfter(secondTickDelay, [self, slot] {
                    if (self) self->watchEngine(slot).tick();
                });
            });
        }
    };
}

} // namespace reelkit
