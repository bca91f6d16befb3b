/*
 * Runs a watch-folder session: pending paths are probed on each tick, files that have settled go
 * to the export handler as a batch, and the outcomes are recorded in the folder's ledger. Slow
 * file-system work runs in background jobs on copied state, and their results are posted back to
 * the engine. A weak anchor and a generation number let results of an ended session fall away,
 * though batch outcomes still count while the engine lives. The next tick is scheduled when the
 * current one reports done. If the folder disappears, the session waits and ticks look for its
 * return.
 */
#include "watch/WatchFolderEngine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "platform/CanonicalText.h"
#include "platform/MountTable.h"
#include "platform/OpenWriters.h"
#include "watch/InotifyFolderWatcher.h"
#include "watch/WatchScheduler.h"

namespace reelkit {

using Engine = WatchFolderEngine;

/// One ledger object per watch folder, shared by every session of the
/// engine and by batches still with the client, so that no two objects
/// write the same file over each other. Used from any thread.
class Engine::LedgerPool {
public:
    explicit LedgerPool(LedgerFactory factory)
        : m_factory(std::move(factory)) {}

    // Returns the live ledger for this path or makes one. The factory runs under the lock, so two
    // threads asking for the same folder cannot each create one. The key is the path text as
    // given, so callers have to spell a folder the same way.
    std::shared_ptr<ProcessedLedger> obtain(const std::string& folderPath) {
        std::lock_guard lock(m_mutex);
        auto& slot = m_ledgers[folderPath];
        if (auto ledger = slot.lock()) return ledger;
        auto ledger = m_factory(folderPath);
        slot = ledger;
        return ledger;
    }

private:
    std::mutex m_mutex;
    LedgerFactory m_factory;
    // Weak, so a ledger lives as long as a session or batch holds it; an expired entry is filled
    // again by obtain.
    std::unordered_map<std::string, std::weak_ptr<ProcessedLedger>> m_ledgers;
};

// What a start gathers before the engine changes any session state. The kind begins as
// folderUnavailable, so a background start that finds no folder can return without setting
// anything else.
struct Engine::Preparation {
    enum class Kind { ready, folderUnavailable, monitorFailed };
    Kind kind = Kind::folderUnavailable;
    std::shared_ptr<ProcessedLedger> ledger;
    // Filled when existing files are to be processed; otherwise the same scan goes into the list
    // below, so one of the two stays empty.
    std::vector<std::filesystem::path> existing;
    /// The supported files there, when they are not to be processed.
    std::vector<std::filesystem::path> present;
    /// What waited to be processed when the last session ended.
    std::vector<std::string> leftOver;
    FolderLook look;
    std::unique_ptr<FolderWatcher> watcher;
    /// The number the watcher's callbacks carry.
    std::uint64_t serial = 0;
};

// What a tick's background half saw. A path missing from info could not be read as a file; when
// the look has no identity both maps stay empty, and finishProbe then waits instead of dropping
// the pending paths.
struct Engine::Probe {
    FolderLook look;
    std::map<std::string, FileInfo> info;
    std::map<std::string, std::string> writers;
};

/// What is at the watched path, looked at for a session that waits for its
/// folder or whose path may lead elsewhere now.
struct Engine::Return {
    FolderLook look;
    /// Started on the folder now there when the session is to watch it.
    std::unique_ptr<FolderWatcher> watcher;
    /// A watcher was to be started (whether or not it did).
    bool tried = false;
    // Becomes m_watcherSerial if the watcher is installed, which is what makes its root-lost and
    // writing reports count.
    std::uint64_t serial = 0;
    /// Supported files there now, with what the probe could read of them.
    std::vector<std::pair<std::string, std::optional<FileInfo>>> files;
};

// Files handed to the client together. The batch holds its own ledger because its session may be
// stopped, or another folder watched, before the outcomes arrive.
struct Engine::Batch {
    std::shared_ptr<ProcessedLedger> ledger;
    std::vector<std::pair<std::filesystem::path, ProcessedLedger::Record>> files;
    std::function<void()> done;
};

namespace {

std::string plural(std::int64_t count, std::string_view noun) {
    return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

std::string nameOf(const std::filesystem::path& path) {
    return path.filename().string();
}

// Ledger records are compared by this number, so finishProbe and finishFollow must both convert
// through here. It rounds to the nearest millisecond: 12.3456 s becomes 12346.
std::int64_t millisecondsSince1970(std::chrono::system_clock::time_point when) {
    const double seconds = std::chrono::duration<double>(when.time_since_epoch()).count();
    return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

std::chrono::milliseconds tickInterval(const std::optional<Engine::Config>& config) {
    // A year keeps the arithmetic clear of overflow for absurd stored values.
    constexpr std::int64_t longest = 365LL * 24 * 3600;
    // An interval of 0 or less is raised to one second, so the loop cannot spin; without a
    // configuration the tick comes after 15 seconds.
    const std::int64_t seconds =
        config ? std::clamp<std::int64_t>(config->intervalSeconds, 1, longest) : 15;
    return std::chrono::seconds(seconds);
}

/// Delivers a batch's outcomes to the engine's thread once; when the client
/// drops its completion without calling it, the batch ends with no result
/// for any file instead of holding the engine's batch slot forever.
class Reply {
public:
    using Deliver = std::function<void(Engine::Outcomes)>;
    explicit Reply(Deliver deliver)
        : m_deliver(std::move(deliver)) {}
    // Runs when the last copy of the client's completion is gone. The empty map makes finishBatch
    // log "no result returned" for the files, unless an answer came earlier.
    ~Reply() { answer({}); }
    void answer(Engine::Outcomes outcomes) {
        // The atomic exchange lets one caller through, even if the client answers twice or from
        // two threads.
        if (m_answered.exchange(true)) return;
        m_deliver(std::move(outcomes));
    }

private:
    Deliver m_deliver;
    std::atomic<bool> m_answered{false};
};

} // namespace

std::string Engine::Status::text() const {
    switch (kind) {
    case Kind::idle:
        return "Idle";
    case Kind::watching:
        return "Watching";
    case Kind::processing:
        return "Processing " + plural(count, "file");
    case Kind::error:
    case Kind::waiting:
        return message;
    }
    return {};
}

std::string Engine::otherFolderText(const std::filesystem::path& folder) {
    return "Another drive or folder is at " + folder.string() +
           " \u2014 waiting for the watched one (switch watching off and on to watch this one)";
}

// Device numbers can change when a drive is attached again, so the volume decides when both sides
// know it. With equal inodes and volumes, devices 2049 and 2065 still mean the same folder; if one
// volume is unknown, the same pair means different folders.
bool Engine::FolderIdentity::sameFolder(const FolderIdentity& other) const {
    if (inode != other.inode) return false;
    if (!volume.empty() && !other.volume.empty()) return volume == other.volume;
    return device == other.device;
}

std::string_view toString(Engine::LogEntry::Kind kind) noexcept {
    switch (kind) {
    case Engine::LogEntry::Kind::info:
        return "info";
    case Engine::LogEntry::Kind::detected:
        return "detected";
    case Engine::LogEntry::Kind::skipped:
        return "skipped";
    case Engine::LogEntry::Kind::exported:
        return "exported";
    case Engine::LogEntry::Kind::failed:
        return "failed";
    }
    return {};
}

// m_stability is built from m_now and m_stabilityWindow, so both must be declared ahead of it in
// the class: members are initialised in declaration order. The default filter accepts no file, so
// scans and events queue nothing until another is set.
Engine::WatchFolderEngine(std::shared_ptr<WatchScheduler> scheduler,
                          std::optional<std::filesystem::path> dataFolder)
    : m_scheduler(std::move(scheduler))
    , m_now([] { return std::chrono::system_clock::now(); })
    , m_fileInfo(&Engine::defaultFileInfo)
    , m_isSupportedFile([](const std::filesystem::path&) { return false; })
    , m_ledgers(std::make_shared<LedgerPool>(ledgerFactory(std::move(dataFolder), "DivodAzeri")))
    , m_makeWatcher(InotifyFolderWatcher::factory())
    , m_makeMountMonitor(MountInfoMonitor::factory())
    , m_folderProbe(&Engine::defaultFolderLook)
    , m_writerProbe(&Engine::defaultWriters)
    , m_stability(m_now, m_stabilityWindow)
    , m_anchor(std::make_shared<Anchor>(Anchor{this})) {}

Engine::~WatchFolderEngine() {
    // Jobs still queued or running elsewhere find the anchor gone, and no
    // observer hears of a change the engine makes on its way out.
    m_anchor.reset();
    m_observers.clear();
    // This can still notify through forgetWriters, which is why the observers are cleared first.
    // It saves nothing, so the pending set on record stays as it last was.
    stopMonitors();
}

Engine::LedgerFactory Engine::ledgerFactory(std::optional<std::filesystem::path> dataFolder,
                                            std::filesystem::path subdirectory) {
    return [dataFolder = std::move(dataFolder),
            subdirectory = std::move(subdirectory)](const std::string& watchFolder) {
        // The lambda's return type is deduced, so its three returns must agree on one type.
        // Without a data folder the ledger gets an empty path; a runtime_error while making one
        // leads to a ledger without a file instead of a failed start.
        if (!dataFolder) return std::make_shared<ProcessedLedger>(std::filesystem::path());
        try {
            return std::make_shared<ProcessedLedger>(
                ProcessedLedger::ledgerURL(*dataFolder, watchFolder, subdirectory));
        } catch (const std::runtime_error& error) {
            return ProcessedLedger::withoutFile(error.what());
        }
    };
}

// Call this before a session starts: the new pool does not know ledgers handed out by the old one,
// so a folder in use could get a second object.
void Engine::setLedgerFactory(LedgerFactory makeLedger) {
    m_ledgers = std::make_shared<LedgerPool>(std::move(makeLedger));
}

// The tracker is replaced, not adjusted, so whatever it had observed is lost and waiting files
// start their stability wait again. setClock has the same effect.
void Engine::setStabilityWindow(std::chrono::milliseconds window) {
    m_stabilityWindow = window;
    m_stability = FileStabilityTracker(m_now, m_stabilityWindow);
}

void Engine::setClock(Clock now) {
    m_now = std::move(now);
    m_stability = FileStabilityTracker(m_now, m_stabilityWindow);
}

// MARK: observation

int Engine::addObserver(std::function<void(Field)> observer) {
    // Ids come from a rising counter and are not reused after a removal, so an old id cannot
    // remove a newer observer.
    m_observers.emplace_back(++m_lastObserverId, std::move(observer));
    return m_lastObserverId;
}

void Engine::removeObserver(int id) {
    std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
}

void Engine::notify(Field field) {
    // A copy: an observer may add or remove observers.
    const auto observers = m_observers;
    // Because of the copy, an observer removed during this round is still called in it, and one
    // added is first called in the next.
    for (const auto& [id, observer] : observers)
        observer(field);
}

// Like the two setters below, it returns early when nothing changed, so observers hear of real
// changes, and it stores the value before notifying, so an observer that reads the engine sees the
// new state.
void Engine::setStatus(Status status) {
    if (m_status == status) return;
    m_status = std::move(status);
    notify(Field::status);
}

void Engine::setLastError(std::optional<std::string> error) {
    if (m_lastError == error) return;
    m_lastError = std::move(error);
    notify(Field::lastError);
}

void Engine::setBatchRunning(bool running) {
    if (m_isBatchRunning == running) return;
    m_isBatchRunning = running;
    notify(Field::isBatchRunning);
}

void Engine::append(LogEntry::Kind kind, std::string message) {
    // Ids go on rising as old entries are dropped from the front, so an id stays unique for the
    // engine's life.
    m_log.push_back(LogEntry{++m_lastLogId, m_now(), kind, std::move(message)});
    while (m_log.size() > maximumLogEntries)
        m_log.pop_front();
    notify(Field::log);
    if (m_logSink) m_logSink(m_log.back());
}

// MARK: lifecycle

std::shared_ptr<ProcessedLedger> Engine::makeLedger(const std::string& folderPath) {
    return m_ledgers->obtain(folderPath);
}

// Builds the callbacks for one watcher; call it on the engine's thread, since it advances the
// serial counter. Each callback posts its work, guarded by the session's generation. Root-lost and
// writing reports also carry the serial, because one session can replace its watcher and late
// reports of the old one must not touch the new one's state.
std::pair<FolderWatcher::Callbacks, std::uint64_t> Engine::watcherCallbacks(std::uint64_t generation) {
    std::weak_ptr<Anchor> anchor = m_anchor;
    auto scheduler = m_scheduler;
    const std::uint64_t serial = ++m_lastWatcherSerial;
    // Runs the job on the engine's thread while the session that made the
    // watcher is still the engine's.
    auto onEngine = [anchor, scheduler, generation](auto job) {
        // Mutable, so that the job can move its captured paths or message into the engine instead
        // of copying them.
        scheduler->post([anchor, generation, job = std::move(job)]() mutable {
            auto alive = anchor.lock();
            if (alive && alive->engine->m_startGeneration == generation) job(*alive->engine);
        });
    };
    auto onChange = [onEngine](std::vector<std::string> paths) {
        onEngine([paths = std::move(paths)](Engine& engine) mutable {
            engine.handleDetected(std::move(paths));
        });
    };
    auto onWarning = [onEngine](std::string message) {
        onEngine([message = std::move(message)](Engine& engine) mutable {
            engine.append(LogEntry::Kind::failed, std::move(message));
        });
    };
    auto onRootLost = [onEngine, serial]() {
        onEngine([serial](Engine& engine) { engine.rootLost(serial); });
    };
    auto onWriting = [onEngine, serial](std::string path, bool writing) {
        onEngine([serial, path = std::move(path), writing](Engine& engine) {
            engine.setWriting(serial, path, writing);
        });
    };
    return {{std::move(onChange), std::move(onWarning), std::move(onRootLost), std::move(onWriting)},
            serial};
}

void Engine::startMountMonitor() {
    // The monitor is optional: without a factory, or if it fails to start, m_mountMonitor stays
    // empty and a changed mount is noticed by the next tick's probe.
    if (!m_makeMountMonitor) return;
    std::weak_ptr<Anchor> anchor = m_anchor;
    auto monitor = m_makeMountMonitor([anchor, scheduler = m_scheduler, generation = m_startGeneration] {
        scheduler->post([anchor, generation] {
            auto alive = anchor.lock();
            if (!alive || alive->engine->m_startGeneration != generation) return;
            Engine& engine = *alive->engine;
            // A drive mounted over the watched folder, or one taken from
            // under it: the folder's own watch hears nothing of either.
            if (engine.m_status.isActive() && engine.m_config) engine.followFolder({});
        });
    });
    if (monitor && monitor->start()) m_mountMonitor = std::move(monitor);
}

// Does its scan and loading on the calling thread, unlike startInBackground. The previous session
// is stopped first, so even a start that fails leaves nothing of it being watched.
void Engine::start(const Config& config) {
    stop(true);
    ++m_startGeneration;
    if (!directoryExists(config.folder)) {
        enterError("Watch folder unavailable: " + config.folder.string());
        return;
    }
    activate(config, makeLedger(config.folder.string()));
}

// Expects prepared.ledger to be set. It works on its arguments alone, which is what allows
// startInBackground to run it away from the engine's thread.
void Engine::prepare(const Config& config, Preparation& prepared, const FileFilter& isSupported) {
    auto files = scanExistingFiles(config, isSupported);
    if (config.processExisting)
        prepared.existing = std::move(files);
    else
        prepared.present = std::move(files);
    prepared.leftOver = prepared.ledger->loadPending();
}

void Engine::activate(const Config& config, std::shared_ptr<ProcessedLedger> ledger) {
    Preparation prepared;
    prepared.ledger = std::move(ledger);
    prepared.look = m_folderProbe(config.folder);
    prepare(config, prepared, m_isSupportedFile);
    auto [callbacks, serial] = watcherCallbacks(m_startGeneration);
    auto watcher = m_makeWatcher(config.folder, std::move(callbacks));
    prepared.serial = serial;
    // On failure the prepared scan is simply discarded; session state is first touched in
    // finishActivation.
    if (!watcher || !watcher->start()) {
        enterError("Could not start the folder monitor");
        return;
    }
    prepared.watcher = std::move(watcher);
    finishActivation(config, prepared.ledger, prepared);
}

// Turns a preparation into the running session: old state is cleared, waiting files are queued,
// and then the monitors start. The configuration comes first because the tick loop reads its
// interval from it.
void Engine::finishActivation(const Config& config, std::shared_ptr<ProcessedLedger> ledger,
                              Preparation& prepared) {
    m_config = config;
    m_ledger = std::move(ledger);
    m_stability = FileStabilityTracker(m_now, m_stabilityWindow);
    // m_batchPaths is left alone: a batch from an earlier session may still be with the client,
    // and finishBatch takes its paths out.
    m_pendingPaths.clear();
    m_loggedUnsupported.clear();
    m_scannedDirectories.clear();
    m_failedRecords.clear();
    m_failedPaths.clear();
    forgetWriters();
    // With no remembered set, the persistPending at the end cannot find it unchanged and skip the
    // save.
    m_persisted.reset();
    m_keepSaved = false;
    m_presentAtStart.clear();
    // Remembered so that finishFollow does not queue these files as new arrivals when the folder
    // goes away and comes back.
    for (const auto& file : prepared.present) m_presentAtStart.insert(file.string());
    m_watchedIdentity = prepared.look.identity;
    // An empty folder may be a mount point whose drive is yet to come, and a drive appearing there
    // is then taken over. Files left over from a last session show that this very folder was in
    // use, so it does not count as one.
    m_placeholder = prepared.look.empty && prepared.leftOver.empty();
    if (m_processedThisSession != 0) {
        m_processedThisSession = 0;
        notify(Field::processedThisSession);
    }
    setLastError(std::nullopt);

    // A ledger that had trouble loading is reported, but the session goes on with it.
    if (auto problem = m_ledger->takeLoadProblem())
        append(LogEntry::Kind::failed, std::move(*problem));
    // Files the last session had not finished are finished whatever the
    // existing-files choice says: they arrived while it watched.
    std::int64_t leftOver = 0;
    for (const auto& path : prepared.leftOver)
        if (m_pendingPaths.insert(path).second) ++leftOver;
    if (leftOver > 0)
        append(LogEntry::Kind::info,
               "Queued " + plural(leftOver, "file") + " left unfinished by the last session");
    // Left-over paths were inserted first, so they are not counted twice: five existing files, two
    // of them left over, are logged as "Queued 3 existing files".
    std::int64_t existing = 0;
    for (const auto& file : prepared.existing)
        if (m_pendingPaths.insert(file.string()).second) ++existing;
    if (existing > 0)
        append(LogEntry::Kind::info, "Queued " + plural(existing, "existing file"));

    // The watcher is already running; storing its serial is what lets its root-lost and writing
    // reports through.
    m_watcher = std::move(prepared.watcher);
    m_watcherSerial = prepared.serial;
    startMountMonitor();
    startTickLoop();
    setStatus(Status::watching());
    append(LogEntry::Kind::info, "Watching " + config.folder.string());
    persistPending();
}

// Does the work of start with the scan, ledger loading and watcher start in the background. The
// completion runs on success, on failure and when a newer start or stop has overtaken this one,
// but not once the engine is gone.
void Engine::startInBackground(const Config& config, std::function<void()> done) {
    stop(true);
    const std::uint64_t generation = ++m_startGeneration;
    m_loadingGeneration = generation;

    std::weak_ptr<Anchor> anchor = m_anchor;
    auto finish = [anchor, generation, config,
                   done = std::move(done)](std::shared_ptr<Preparation> prepared) {
        auto alive = anchor.lock();
        if (!alive) return; // the prepared watcher stops with `prepared`
        Engine& engine = *alive->engine;
        if (engine.m_startGeneration == generation) {
            switch (prepared->kind) {
            case Preparation::Kind::folderUnavailable:
                engine.enterError("Watch folder unavailable: " + config.folder.string());
                break;
            case Preparation::Kind::monitorFailed:
                engine.enterError("Could not start the folder monitor");
                break;
            case Preparation::Kind::ready:
                engine.finishActivation(config, prepared->ledger, *prepared);
                break;
            }
        } else if (prepared->watcher) {
            // Overtaken by a newer start or stop, so this watcher is not installed and has to be
            // stopped here.
            prepared->watcher->stop();
        }
        // A newer background start may have put its own number here, and that mark must survive
        // the end of this one.
        if (engine.m_loadingGeneration == generation) engine.m_loadingGeneration.reset();
        if (done) done();
    };

    // Made before the job is queued, because it changes the engine's serial counter.
    auto [callbacks, serial] = watcherCallbacks(generation);
    m_scheduler->runInBackground([config, isSupported = m_isSupportedFile, ledgers = m_ledgers,
                                  makeWatcher = m_makeWatcher, folderProbe = m_folderProbe,
                                  callbacks = std::move(callbacks), serial = serial,
                                  scheduler = m_scheduler, finish = std::move(finish)] {
        auto prepared = std::make_shared<Preparation>();
        prepared->serial = serial;
        prepared->look = folderProbe(config.folder);
        // Without an identity there is no folder: no ledger is opened, and the default kind
        // reports the folder as unavailable.
        if (prepared->look.identity) {
            prepared->ledger = ledgers->obtain(config.folder.string());
            prepare(config, *prepared, isSupported);
            auto watcher = makeWatcher(config.folder, callbacks);
            if (watcher && watcher->start()) {
                prepared->kind = Preparation::Kind::ready;
                prepared->watcher = std::move(watcher);
            } else {
                prepared->kind = Preparation::Kind::monitorFailed;
                prepared->ledger.reset();
                prepared->existing.clear();
            }
        }
        // Preparation owns a unique_ptr and cannot be copied; the shared pointer keeps the posted
        // job copyable.
        scheduler->post([finish, prepared] { finish(prepared); });
    });
}

void Engine::stopWatcher() {
    if (m_watcher) {
        m_watcher->stop();
        m_watcher.reset();
    }
    // Done even without a watcher, as m_waitedForWriters is filled by the ticks too.
    forgetWriters();
}

void Engine::forgetWriters() {
    if (m_writing.empty() && m_waitedForWriters.empty()) return;
    m_writing.clear();
    m_waitedForWriters.clear();
    notify(Field::writers);
}

void Engine::stopMonitors() {
    stopWatcher();
    if (m_mountMonitor) {
        m_mountMonitor->stop();
        m_mountMonitor.reset();
    }
    // Cancelling the timer is not enough: a tick under way still calls its completion later, and
    // would schedule the next one if its loop number still matched.
    m_tickLoop = 0;
    if (m_tickTimer) {
        m_scheduler->cancel(*m_tickTimer);
        m_tickTimer.reset();
    }
    // A batch with the client may stop early; its outcomes still count.
    m_batchStop.request_stop();
}

// Raising the generation makes probes, detections and watcher reports still in flight fall away.
// The quiet flag affects the log entry alone.
void Engine::stop(bool quiet) {
    ++m_startGeneration;
    stopMonitors();
    // Cleared before the save below, so just the batch paths remain in it: with four files
    // pending, one failed and two at the client, the two are saved.
    m_pendingPaths.clear();
    m_failedPaths.clear();
    m_stability.clear();
    // Stopped on purpose: what waited is not finished at the next launch.
    if (m_status.isActive()) persistPending();
    if (!quiet && m_status.isActive()) append(LogEntry::Kind::info, "Stopped watching");
    setStatus(Status::idle());
}

// Ends the session so that the next start finds its unfinished files. stop empties the pending and
// failed sets, and without the flag persistPending would save that emptied state.
void Engine::stopForQuit() {
    // Nothing is saved from here on: the saved set stays as it last was.
    m_keepSaved = true;
    stop(true);
}

// Ends the session's monitoring altogether. Unlike waiting, this leaves no tick to try again, so
// it takes a new start to resume.
void Engine::enterError(const std::string& message) {
    stopMonitors();
    setLastError(message);
    append(LogEntry::Kind::failed, message);
    setStatus(Status::error(message));
}

void Engine::updateConfig(const Config& config) {
    // A change of folder is ignored, because the watcher, ledger and identity belong to the old
    // one and need a new start. A new interval applies from the next scheduled tick, and the
    // existing-files choice is read at a start.
    if (!m_status.isActive() || !m_config || m_config->folder != config.folder) return;
    m_config = config;
}

// Uses the session's own ledger when the path is the watched folder's, and otherwise fetches that
// folder's ledger from the pool. An empty path that matches no session resets no ledger.
void Engine::resetHistory(const std::string& folderPath) {
    if (m_ledger && m_config && m_config->folder.string() == folderPath) {
        m_ledger->reset();
    } else if (!folderPath.empty()) {
        makeLedger(folderPath)->reset();
    }
    // Forgotten as well, so that a file which failed this session can be tried again once it is
    // pending again.
    m_failedRecords.clear();
    append(LogEntry::Kind::info, "Processed history reset");
}

// MARK: tick

void Engine::startTickLoop() {
    // The new number outdates any earlier loop, whose callbacks compare theirs before going on.
    m_tickLoop = ++m_lastTickLoop;
    scheduleTick(m_tickLoop);
}

void Engine::scheduleTick(std::uint64_t loop) {
    std::weak_ptr<Anchor> anchor = m_anchor;
    // A one-shot timer, set again by the tick's completion, so the ticks of a loop do not overlap.
    // With a 5-second interval and a batch that takes 60, the next tick comes 65 seconds after the
    // last. The interval is read anew here, which is how updateConfig takes effect.
    m_tickTimer = m_scheduler->runAfter(tickInterval(m_config), [anchor, loop] {
        auto alive = anchor.lock();
        if (!alive) return;
        Engine& engine = *alive->engine;
        engine.m_tickTimer.reset();
        if (engine.m_tickLoop != loop) return;
        engine.tick([anchor, loop] {
            auto stillAlive = anchor.lock();
            if (stillAlive && stillAlive->engine->m_tickLoop == loop)
                stillAlive->engine->scheduleTick(loop);
        });
    });
}

// First half of a tick: checks the state, then probes the folder and pending files in the
// background. Early exits must call the completion too, or the loop would end there.
void Engine::tick(std::function<void()> done) {
    if (!m_config || !m_ledger || !m_status.isActive() || m_isBatchRunning) {
        if (done) done();
        return;
    }
    if (m_status.kind == Status::Kind::waiting) return followFolder(std::move(done));
    const std::uint64_t generation = m_startGeneration;
    std::vector<std::string> snapshot(m_pendingPaths.begin(), m_pendingPaths.end());
    // This order carries through to the list of files the export handler receives.
    std::sort(snapshot.begin(), snapshot.end(),
              [](const std::string& a, const std::string& b) { return CanonicalText::less(a, b); });

    std::weak_ptr<Anchor> anchor = m_anchor;
    m_scheduler->runInBackground([anchor, generation, snapshot = std::move(snapshot),
                                  folder = m_config->folder, fileInfo = m_fileInfo,
                                  folderProbe = m_folderProbe, writerProbe = m_writerProbe,
                                  scheduler = m_scheduler, done = std::move(done)]() mutable {
        Probe probe;
        probe.look = folderProbe(folder);
        // With the folder gone every file would look deleted, so the files are probed only if the
        // folder is there.
        if (probe.look.identity) {
            for (const auto& path : snapshot)
                if (auto info = fileInfo(path)) probe.info.emplace(path, *info);
            if (!probe.info.empty() && writerProbe) probe.writers = writerProbe(folder, probe.info);
        }
        scheduler->post([anchor, generation, snapshot = std::move(snapshot),
                         probe = std::move(probe), done = std::move(done)]() mutable {
            if (auto alive = anchor.lock())
                alive->engine->finishProbe(generation, std::move(snapshot), std::move(probe),
                                           std::move(done));
        });
    });
}

// Second half of a tick, back on the engine's thread: drops vanished files, picks out those that
// have settled, and hands the new ones to the client. A batch keeps the completion until
// finishBatch, which holds the tick loop meanwhile.
void Engine::finishProbe(std::uint64_t generation, std::vector<std::string> snapshot, Probe probe,
                         std::function<void()> done) {
    auto finished = [&done] {
        if (done) done();
    };
    // Checked again, since the session may have stopped, begun to wait or been replaced while the
    // probe ran.
    if (m_startGeneration != generation || !m_status.isWatching() || !m_ledger ||
        m_isBatchRunning)
        return finished();
    // The pending paths are kept: the drive may come back with the files on it.
    if (!probe.look.identity) {
        enterWaiting(probe.look);
        return finished();
    }
    // If the look at the start found no identity, the first successful one settles which folder is
    // watched.
    if (!m_watchedIdentity) m_watchedIdentity = probe.look.identity;
    // The path leads to another folder now (a drive mounted over it, or it
    // was swapped): what is pending here is not that folder's.
    if (!isWatchedFolder(probe.look)) return followFolder(std::move(done));

    std::vector<std::pair<std::filesystem::path, ProcessedLedger::Record>> candidates;
    for (const auto& path : snapshot) {
        if (!m_pendingPaths.contains(path)) continue;
        const auto info = probe.info.find(path);
        if (info == probe.info.end()) {
            // The file was deleted, moved or is not a regular file, so the tracker and the writer
            // list forget it as well.
            m_pendingPaths.erase(path);
            m_stability.remove(path);
            noteWriter(path, std::nullopt);
            continue;
        }
        // Three cases: no value means nobody is writing, a name comes from the probe, and an empty
        // string means the watcher reported writing but the probe named no one. The probe is asked
        // first because it can name the writer.
        std::optional<std::string> writer;
        if (const auto found = probe.writers.find(path); found != probe.writers.end())
            writer = found->second;
        else if (m_writing.contains(path))
            writer = std::string();
        noteWriter(path, writer);
        // The record holds size and time besides the path, so a file replaced under the same name
        // gives a different record.
        if (m_stability.observe(path, info->second.size, info->second.modified, writer.has_value()))
            candidates.emplace_back(
                path, ProcessedLedger::Record{path, info->second.size,
                                              millisecondsSince1970(info->second.modified)});
    }

    auto batch = std::make_shared<Batch>();
    // Settled files leave the pending set whatever comes next. Those already processed, or failed
    // in this state during the session, are logged and left out of the batch.
    for (auto& [file, record] : candidates) {
        m_pendingPaths.erase(record.path);
        if (m_ledger->contains(record))
            append(LogEntry::Kind::skipped, nameOf(file) + " \u2014 already processed");
        else if (m_failedRecords.contains(record))
            append(LogEntry::Kind::skipped, nameOf(file) + " \u2014 failed earlier this session");
        else
            batch->files.emplace_back(std::move(file), std::move(record));
    }
    if (batch->files.empty() || !m_exportHandler) {
        persistPending();
        return finished();
    }

    batch->ledger = m_ledger;
    // Entered before the save, so files moving from pending to the batch stay in the saved set. If
    // the program ends during the export, the next session finds them as left over.
    for (const auto& entry : batch->files) m_batchPaths.insert(entry.second.path);
    persistPending();
    batch->done = std::move(done);
    setBatchRunning(true);
    setStatus(Status::processing(static_cast<std::int64_t>(batch->files.size())));
    // A stop_source cannot be reset once a stop was requested, so each batch gets a new one;
    // otherwise a stop of an earlier batch would cancel this one at once.
    m_batchStop = std::stop_source();

    std::vector<std::filesystem::path> files;
    for (const auto& entry : batch->files)
        files.push_back(entry.first);
    std::weak_ptr<Anchor> anchor = m_anchor;
    // The client's completion shares ownership of this object, so dropping its last copy also ends
    // the batch, through the destructor.
    auto reply =
        std::make_shared<Reply>([anchor, batch, scheduler = m_scheduler](Outcomes outcomes) {
            scheduler->post([anchor, batch, outcomes = std::move(outcomes)]() mutable {
                if (auto alive = anchor.lock())
                    alive->engine->finishBatch(batch, std::move(outcomes));
            });
        });
    // The handler may answer at once; the outcomes still arrive through the
    // scheduler, after this tick has returned.
    m_exportHandler(files, m_batchStop.get_token(),
                    [reply](Outcomes outcomes) { reply->answer(std::move(outcomes)); });
}

// Applies the outcomes by batch, not by generation, so exports that end after a stop are still
// recorded in the right ledger. Outcomes are looked up by the same path the handler was given.
void Engine::finishBatch(const std::shared_ptr<Batch>& batch, Outcomes outcomes) {
    std::vector<ProcessedLedger::Record> exported;
    std::int64_t deferred = 0;
    for (const auto& [file, record] : batch->files) {
        const auto outcome = outcomes.find(file);
        if (outcome == outcomes.end()) {
            // The record blocks another try of the unchanged file in this session, while the path
            // stays in the saved set, so the next session picks the file up again. The failed case
            // below does the same.
            m_failedRecords.insert(record);
            m_failedPaths.insert(record.path);
            append(LogEntry::Kind::failed, nameOf(file) + " \u2014 no result returned");
            continue;
        }
        // A file that failed earlier and has now been dealt with must leave the saved set.
        if (outcome->second.kind != FileOutcome::Kind::failed) m_failedPaths.erase(record.path);
        switch (outcome->second.kind) {
        case FileOutcome::Kind::exported:
            exported.push_back(record);
            ++m_processedThisSession;
            notify(Field::processedThisSession);
            m_lastExportDate = m_now();
            notify(Field::lastExportDate);
            append(LogEntry::Kind::exported,
                   nameOf(file) + " \u2192 " + nameOf(outcome->second.output));
            break;
        case FileOutcome::Kind::failed:
            m_failedRecords.insert(record);
            m_failedPaths.insert(record.path);
            setLastError(outcome->second.message);
            append(LogEntry::Kind::failed, nameOf(file) + " \u2014 " + outcome->second.message);
            break;
        case FileOutcome::Kind::deferred:
            // Back among the pending and in neither the ledger nor the failed records, so a later
            // tick examines it afresh.
            m_pendingPaths.insert(record.path);
            ++deferred;
            break;
        case FileOutcome::Kind::skipped:
            // Goes into the ledger like an exported file, so the client is not offered it again,
            // but it does not count as processed this session.
            exported.push_back(record);
            append(LogEntry::Kind::skipped, nameOf(file) + " \u2014 " + outcome->second.message);
            break;
        }
    }
    for (const auto& [file, record] : batch->files) m_batchPaths.erase(record.path);
    // The ledger comes before the pending set: a file in both is skipped next time as already
    // processed, while one in neither could be exported twice.
    if (!exported.empty()) batch->ledger->add(exported);
    if (deferred > 0)
        append(LogEntry::Kind::info, plural(deferred, "file") + " deferred \u2014 will retry");
    // The pool gives a restarted session on the same folder the same ledger, and persistPending
    // then covers it. Otherwise the old folder's saved set, in which stop left the batch paths, is
    // emptied here.
    if (batch->ledger == m_ledger)
        persistPending();
    else if (m_batchPaths.empty() && !m_keepSaved)
        batch->ledger->savePending({}); // its session was stopped
    setBatchRunning(false);
    // The session may have been stopped or lost its folder during the export, and that status must
    // stand.
    if (m_status.kind == Status::Kind::processing) setStatus(Status::watching());
    // Resumes the tick loop; if that was stopped meanwhile, the loop number no longer matches and
    // nothing is scheduled.
    if (batch->done) batch->done();
}

// MARK: a folder that goes away and comes back

bool Engine::isWatchedFolder(const FolderLook& look) const {
    return look.identity && m_watchedIdentity && look.identity->sameFolder(*m_watchedIdentity);
}

void Engine::rootLost(std::uint64_t watcherSerial) {
    // A late report from a watcher that has been replaced says nothing about the current one.
    if (watcherSerial != m_watcherSerial || !m_status.isWatching()) return;
    enterWaiting({});
    // Whatever is at the path already may be the folder back, or another.
    followFolder({});
}

void Engine::enterWaiting(const FolderLook& look) {
    // The watch of a folder that went away hears nothing of what comes
    // back in its place; the ticks and the mount table look for it instead.
    stopWatcher();
    // Files have to prove themselves stable again after the folder returns; the pending paths
    // themselves are kept.
    m_stability.clear();
    // An empty folder left at the path is the mount point a drive left.
    const std::string message =
        look.identity && !look.empty ? otherFolderText(m_config->folder) : std::string(folderGoneText);
    // Each unsuccessful look can lead here, so the log gets one entry per change of message rather
    // than one per tick.
    if (m_status == Status::waiting(message)) return;
    setLastError(message);
    append(LogEntry::Kind::failed, message);
    setStatus(Status::waiting(message));
}

// Looks in the background at what is at the watched path now and starts a watcher there if the
// session should take it; finishFollow then decides. It needs m_config to be set.
void Engine::followFolder(std::function<void()> done) {
    const std::uint64_t generation = m_startGeneration;
    const bool waiting = m_status.kind == Status::Kind::waiting;
    std::weak_ptr<Anchor> anchor = m_anchor;
    auto [callbacks, serial] = watcherCallbacks(generation);
    m_scheduler->runInBackground([anchor, generation, config = *m_config, waiting,
                                  watched = m_watchedIdentity, placeholder = m_placeholder,
                                  callbacks = std::move(callbacks), serial = serial,
                                  makeWatcher = m_makeWatcher, folderProbe = m_folderProbe,
                                  isSupported = m_isSupportedFile, fileInfo = m_fileInfo,
                                  scheduler = m_scheduler, done = std::move(done)]() mutable {
        auto found = std::make_shared<Return>();
        found->serial = serial;
        found->look = folderProbe(config.folder);
        // The same folder is taken if the session waits for it and needs nothing if it is still
        // being watched. Another folder is taken if an empty one was watched, and otherwise is
        // left alone.
        const bool same = found->look.identity && watched && found->look.identity->sameFolder(*watched);
        // The folder watched is back, or a watched empty mount point got
        // its drive: that is watched, and what is on it is looked at.
        const bool take = found->look.identity && (same ? waiting : placeholder);
        if (take) {
            found->tried = true;
            auto watcher = makeWatcher(config.folder, std::move(callbacks));
            if (watcher && watcher->start()) {
                found->watcher = std::move(watcher);
                for (const auto& file : scanExistingFiles(config, isSupported))
                    found->files.emplace_back(file.string(), fileInfo(file));
            }
        }
        scheduler->post([anchor, generation, found, done = std::move(done)]() mutable {
            // The completion below runs even when the engine is gone or the result is dropped, so
            // a tick loop that is still current continues.
            if (auto alive = anchor.lock()) alive->engine->finishFollow(generation, std::move(*found));
            if (done) done();
        });
    });
}

// Judges the look against the state as it is now, which may differ from when the look began. A
// started watcher that is not installed must be stopped on the way out.
void Engine::finishFollow(std::uint64_t generation, Return found) {
    auto drop = [&found] {
        if (found.watcher) found.watcher->stop();
    };
    if (m_startGeneration != generation || !m_status.isActive()) return drop();
    const bool same = isWatchedFolder(found.look);
    const bool waiting = m_status.kind == Status::Kind::waiting;
    if (same && !waiting) return drop(); // nothing changed
    // Three cases: the watcher failed to start, so the session waits; the folder would be taken
    // now but was not when the look began, so it looks again; or nothing usable is there, so it
    // waits with a message that fits the look.
    if (!found.watcher) {
        // Its watch could not start: the ticks try again.
        if (found.tried) return waiting ? void() : enterWaiting({});
        // Lost meanwhile, after this look began: look again.
        if (same || (m_placeholder && found.look.identity)) return followFolder({});
        return enterWaiting(found.look);
    }
    // The folder to watch from now on: the one watched, back, or the
    // drive mounted where an empty folder was watched.
    stopWatcher();
    m_watcher = std::move(found.watcher);
    m_watcherSerial = found.serial;
    // The files remembered from the start lay in the former folder. The new identity must be
    // stored, or the next tick would take this folder for a foreign one.
    if (!same) {
        m_presentAtStart.clear();
        m_watchedIdentity = found.look.identity;
    }
    // It can turn false here but not true: an empty drive may still be replaced by another, while
    // a folder with files in it is settled on.
    m_placeholder = m_placeholder && found.look.empty;
    // What arrived while the folder was away (or on the drive that came)
    // had no event to announce it.
    std::int64_t arrived = 0;
    for (const auto& [path, info] : found.files) {
        if (m_presentAtStart.contains(path) || m_pendingPaths.contains(path)) continue;
        // A file that could not be read is queued all the same; the next tick reads it again and
        // drops it if that fails.
        if (info) {
            const ProcessedLedger::Record record{path, info->size, millisecondsSince1970(info->modified)};
            if (m_ledger->contains(record) || m_failedRecords.contains(record)) continue;
        }
        m_pendingPaths.insert(path);
        ++arrived;
    }
    setLastError(std::nullopt);
    if (same)
        append(LogEntry::Kind::info, "Watch folder is back \u2014 watching " + m_config->folder.string());
    else
        append(LogEntry::Kind::info, "Now watching the drive or folder at " + m_config->folder.string() +
                                         ", in place of the empty folder there");
    if (arrived > 0)
        append(LogEntry::Kind::detected, "Queued " + plural(arrived, "file") + " that arrived meanwhile");
    // When the session was not waiting, the status is left alone, so a batch in progress goes on
    // showing as processing.
    if (waiting) setStatus(Status::watching());
    persistPending();
}

// MARK: writers and what waits

void Engine::setWriting(std::uint64_t watcherSerial, const std::string& path, bool writing) {
    if (watcherSerial != m_watcherSerial) return;
    // Observers are told when the set really changed, so repeated reports for one file stay quiet.
    const bool changed = writing ? m_writing.insert(path).second : m_writing.erase(path) > 0;
    if (changed) notify(Field::writers);
}

// Keeps track of the files a tick found still being written and logs each once per news. No value
// means the writer is gone or the file is.
void Engine::noteWriter(const std::string& path, std::optional<std::string> writer) {
    if (!writer) {
        if (m_waitedForWriters.erase(path) > 0) notify(Field::writers);
        return;
    }
    const auto [known, isNew] = m_waitedForWriters.try_emplace(path, *writer);
    // A known file is news only under a different, named writer. First unnamed, then named, gives
    // two log entries; unnamed after that changes nothing, so the known name is kept.
    if (!isNew && (known->second == *writer || writer->empty())) return;
    known->second = *writer;
    notify(Field::writers);
    const std::string name = nameOf(path);
    append(LogEntry::Kind::info,
           writer->empty() ? name + " is being written \u2014 waiting for its writer to close it"
                           : name + " is open for writing (" + *writer + ") \u2014 waiting for it to be closed");
}

std::map<std::string, std::string> Engine::filesBeingWritten() const {
    std::map<std::string, std::string> files = m_waitedForWriters;
    // Adds files the watcher reported but no tick has noted, with an empty writer; try_emplace
    // leaves a name that is already known in place.
    for (const auto& path : m_writing) files.try_emplace(path);
    return files;
}

// Saves what a next session has to finish: pending files, those with the client and those that
// failed. Two pending, one in a batch and one failed make four paths.
void Engine::persistPending() {
    if (!m_ledger || m_keepSaved) return;
    std::set<std::string> waiting = m_pendingPaths;
    waiting.insert(m_batchPaths.begin(), m_batchPaths.end());
    waiting.insert(m_failedPaths.begin(), m_failedPaths.end());
    // Callers can save after any step, since an unchanged set is not written again.
    if (m_persisted == waiting) return;
    m_ledger->savePending(waiting);
    m_persisted = std::move(waiting);
}

// MARK: probing

std::optional<Engine::FileInfo> Engine::defaultFileInfo(const std::filesystem::path& file) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link, like a folder, is not a regular file here
    // and yields no value.
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileInfo{static_cast<std::int64_t>(info.st_size),
                    TimePoint(std::chrono::duration_cast<TimePoint::duration>(
                        std::chrono::seconds(info.st_mtim.tv_sec) +
                        std::chrono::nanoseconds(info.st_mtim.tv_nsec))),
                    static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

Engine::FolderLook Engine::defaultFolderLook(const std::filesystem::path& path) {
    struct stat info {};
    // stat follows links, so a folder reached through a link is identified by its target. A result
    // without an identity means that no folder could be found there.
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    FolderLook look;
    FolderIdentity identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), {}};
    // Memory and network file systems have no block device to name.
    if (::major(info.st_dev) != 0) identity.volume = fileSystemUuid(identity.device).value_or(std::string());
    look.identity = std::move(identity);
    // The folder is called empty only after it could be opened, so one that cannot be listed is
    // not taken for a bare mount point. Hidden entries count as content.
    if (DIR* folder = ::opendir(path.c_str())) {
        look.empty = true;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                look.empty = false;
                break;
            }
        }
        ::closedir(folder);
    }
    return look;
}

std::map<std::string, std::string> Engine::defaultWriters(const std::filesystem::path& folder,
                                                          const std::map<std::string, FileInfo>& files) {
    // Open files are matched by device and inode, not by path, hence the inverted map; files
    // without an inode number are left out. Of two pending hard links to one file the first path
    // is kept.
    std::map<OpenWriters::FileKey, std::string> paths;
    for (const auto& [path, info] : files)
        if (info.inode != 0) paths.emplace(OpenWriters::FileKey{info.device, info.inode}, path);
    std::map<std::string, std::string> writers;
    if (paths.empty()) return writers;
    for (const auto& open : OpenWriters::under(folder))
        if (const auto path = paths.find(open.file); path != paths.end())
            writers.emplace(path->second, open.writer.describe());
    return writers;
}

bool Engine::directoryExists(const std::filesystem::path& path) {
    struct stat info {};
    // Any failure of stat, such as a missing permission on the way, counts as no directory.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace reelkit
