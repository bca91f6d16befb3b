#include "watch/WatchFolderEngine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "platform/CanonicalText.h"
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
    std::unordered_map<std::string, std::weak_ptr<ProcessedLedger>> m_ledgers;
};

struct Engine::Preparation {
    enum class Kind { ready, folderUnavailable, monitorFailed };
    Kind kind = Kind::folderUnavailable;
    std::shared_ptr<ProcessedLedger> ledger;
    std::vector<std::filesystem::path> existing;
    /// The supported files there, when they are not to be processed.
    std::vector<std::filesystem::path> present;
    /// What waited to be processed when the last session ended.
    std::vector<std::string> leftOver;
    std::optional<FolderIdentity> identity;
    std::unique_ptr<FolderWatcher> watcher;
    /// The number the watcher's callbacks carry.
    std::uint64_t serial = 0;
};

struct Engine::Probe {
    bool folderExists = false;
    std::map<std::string, FileInfo> info;
};

/// What a tick found while the session waited for its folder.
struct Engine::Return {
    std::optional<FolderIdentity> identity;
    /// Started on the folder that is back; none while it is not.
    std::unique_ptr<FolderWatcher> watcher;
    std::uint64_t serial = 0;
    /// Supported files there now, with what the probe could read of them.
    std::vector<std::pair<std::string, std::optional<FileInfo>>> files;
};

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

std::int64_t millisecondsSince1970(std::chrono::system_clock::time_point when) {
    const double seconds = std::chrono::duration<double>(when.time_since_epoch()).count();
    return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

std::chrono::milliseconds tickInterval(const std::optional<Engine::Config>& config) {
    // A year keeps the arithmetic clear of overflow for absurd stored values.
    constexpr std::int64_t longest = 365LL * 24 * 3600;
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
    ~Reply() { answer({}); }
    void answer(Engine::Outcomes outcomes) {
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

Engine::WatchFolderEngine(std::shared_ptr<WatchScheduler> scheduler,
                          std::optional<std::filesystem::path> dataFolder)
    : m_scheduler(std::move(scheduler))
    , m_now([] { return std::chrono::system_clock::now(); })
    , m_fileInfo(&Engine::defaultFileInfo)
    , m_isSupportedFile([](const std::filesystem::path&) { return false; })
    , m_ledgers(std::make_shared<LedgerPool>(ledgerFactory(std::move(dataFolder), "DivodAzeri")))
    , m_makeWatcher(InotifyFolderWatcher::factory())
    , m_stability(m_now, m_stabilityWindow)
    , m_anchor(std::make_shared<Anchor>(Anchor{this})) {}

Engine::~WatchFolderEngine() {
    // Jobs still queued or running elsewhere find the anchor gone.
    m_anchor.reset();
    stopMonitors();
}

Engine::LedgerFactory Engine::ledgerFactory(std::optional<std::filesystem::path> dataFolder,
                                            std::filesystem::path subdirectory) {
    return [dataFolder = std::move(dataFolder),
            subdirectory = std::move(subdirectory)](const std::string& watchFolder) {
        if (!dataFolder) return std::make_shared<ProcessedLedger>(std::filesystem::path());
        try {
            return std::make_shared<ProcessedLedger>(
                ProcessedLedger::ledgerURL(*dataFolder, watchFolder, subdirectory));
        } catch (const std::runtime_error& error) {
            return ProcessedLedger::withoutFile(error.what());
        }
    };
}

void Engine::setLedgerFactory(LedgerFactory makeLedger) {
    m_ledgers = std::make_shared<LedgerPool>(std::move(makeLedger));
}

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
    m_observers.emplace_back(++m_lastObserverId, std::move(observer));
    return m_lastObserverId;
}

void Engine::removeObserver(int id) {
    std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
}

void Engine::notify(Field field) {
    // A copy: an observer may add or remove observers.
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers)
        observer(field);
}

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

FolderWatcher::Callbacks Engine::watcherCallbacks(std::uint64_t generation,
                                                  const std::filesystem::path& folder) {
    std::weak_ptr<Anchor> anchor = m_anchor;
    auto scheduler = m_scheduler;
    const std::uint64_t serial = ++m_watcherSerial;
    // Runs the job on the engine's thread while the session that made the
    // watcher is still the engine's.
    auto onEngine = [anchor, scheduler, generation](auto job) {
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
    auto onRootLost = [onEngine, serial, folder]() {
        // Looked at now, before anything is mounted there again: what the
        // path leads to once the watched folder has gone.
        onEngine([serial, identity = folderIdentity(folder)](Engine& engine) {
            engine.rootLost(serial, identity);
        });
    };
    auto onWriting = [onEngine, serial](std::string path, bool writing) {
        onEngine([serial, path = std::move(path), writing](Engine& engine) {
            engine.setWriting(serial, path, writing);
        });
    };
    return {std::move(onChange), std::move(onWarning), std::move(onRootLost),
            std::move(onWriting)};
}

void Engine::start(const Config& config) {
    stop(true);
    ++m_startGeneration;
    if (!directoryExists(config.folder)) {
        enterError("Watch folder unavailable: " + config.folder.string());
        return;
    }
    activate(config, makeLedger(config.folder.string()));
}

void Engine::prepare(const Config& config, Preparation& prepared, const FileFilter& isSupported) {
    prepared.identity = folderIdentity(config.folder);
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
    prepare(config, prepared, m_isSupportedFile);
    auto watcher = m_makeWatcher(config.folder, watcherCallbacks(m_startGeneration, config.folder));
    prepared.serial = m_watcherSerial;
    if (!watcher || !watcher->start()) {
        enterError("Could not start the folder monitor");
        return;
    }
    prepared.watcher = std::move(watcher);
    finishActivation(config, prepared.ledger, prepared);
}

void Engine::finishActivation(const Config& config, std::shared_ptr<ProcessedLedger> ledger,
                              Preparation& prepared) {
    m_config = config;
    m_ledger = std::move(ledger);
    m_stability = FileStabilityTracker(m_now, m_stabilityWindow);
    m_pendingPaths.clear();
    m_loggedUnsupported.clear();
    m_scannedDirectories.clear();
    m_failedRecords.clear();
    m_writing.clear();
    m_persisted.reset();
    m_keepSaved = false;
    m_presentAtStart.clear();
    for (const auto& file : prepared.present) m_presentAtStart.insert(file.string());
    m_startIdentity = prepared.identity;
    m_lostIdentity.reset();
    if (m_processedThisSession != 0) {
        m_processedThisSession = 0;
        notify(Field::processedThisSession);
    }
    setLastError(std::nullopt);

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
    std::int64_t existing = 0;
    for (const auto& file : prepared.existing)
        if (m_pendingPaths.insert(file.string()).second) ++existing;
    if (existing > 0)
        append(LogEntry::Kind::info, "Queued " + plural(existing, "existing file"));

    m_watcher = std::move(prepared.watcher);
    m_watcherSerial = prepared.serial;
    startTickLoop();
    setStatus(Status::watching());
    append(LogEntry::Kind::info, "Watching " + config.folder.string());
    persistPending();
}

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
            prepared->watcher->stop();
        }
        if (engine.m_loadingGeneration == generation) engine.m_loadingGeneration.reset();
        if (done) done();
    };

    m_scheduler->runInBackground([config, isSupported = m_isSupportedFile, ledgers = m_ledgers,
                                  makeWatcher = m_makeWatcher,
                                  callbacks = watcherCallbacks(generation, config.folder),
                                  serial = m_watcherSerial, scheduler = m_scheduler,
                                  finish = std::move(finish)] {
        auto prepared = std::make_shared<Preparation>();
        prepared->serial = serial;
        if (directoryExists(config.folder)) {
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
        scheduler->post([finish, prepared] { finish(prepared); });
    });
}

void Engine::stopWatcher() {
    if (m_watcher) {
        m_watcher->stop();
        m_watcher.reset();
    }
    m_writing.clear();
}

void Engine::stopMonitors() {
    stopWatcher();
    m_tickLoop = 0;
    if (m_tickTimer) {
        m_scheduler->cancel(*m_tickTimer);
        m_tickTimer.reset();
    }
    // A batch with the client may stop early; its outcomes still count.
    m_batchStop.request_stop();
}

void Engine::stop(bool quiet) {
    ++m_startGeneration;
    stopMonitors();
    m_pendingPaths.clear();
    m_stability.clear();
    // Stopped on purpose: what waited is not finished at the next launch.
    if (m_status.isActive()) persistPending();
    if (!quiet && m_status.isActive()) append(LogEntry::Kind::info, "Stopped watching");
    setStatus(Status::idle());
}

void Engine::stopForQuit() {
    // Nothing is saved from here on: the saved set stays as it last was.
    m_keepSaved = true;
    stop(true);
}

void Engine::enterError(const std::string& message) {
    stopMonitors();
    setLastError(message);
    append(LogEntry::Kind::failed, message);
    setStatus(Status::error(message));
}

void Engine::updateConfig(const Config& config) {
    if (!m_status.isActive() || !m_config || m_config->folder != config.folder) return;
    m_config = config;
}

void Engine::resetHistory(const std::string& folderPath) {
    if (m_ledger && m_config && m_config->folder.string() == folderPath) {
        m_ledger->reset();
    } else if (!folderPath.empty()) {
        makeLedger(folderPath)->reset();
    }
    m_failedRecords.clear();
    append(LogEntry::Kind::info, "Processed history reset");
}

// MARK: tick

void Engine::startTickLoop() {
    m_tickLoop = ++m_lastTickLoop;
    scheduleTick(m_tickLoop);
}

void Engine::scheduleTick(std::uint64_t loop) {
    std::weak_ptr<Anchor> anchor = m_anchor;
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

void Engine::tick(std::function<void()> done) {
    if (!m_config || !m_ledger || !m_status.isActive() || m_isBatchRunning) {
        if (done) done();
        return;
    }
    if (m_status.kind == Status::Kind::waiting) return lookForReturn(std::move(done));
    const std::uint64_t generation = m_startGeneration;
    std::vector<std::string> snapshot(m_pendingPaths.begin(), m_pendingPaths.end());
    std::sort(snapshot.begin(), snapshot.end(),
              [](const std::string& a, const std::string& b) { return CanonicalText::less(a, b); });

    std::weak_ptr<Anchor> anchor = m_anchor;
    m_scheduler->runInBackground([anchor, generation, snapshot = std::move(snapshot),
                                  folder = m_config->folder, fileInfo = m_fileInfo,
                                  scheduler = m_scheduler, done = std::move(done)]() mutable {
        Probe probe;
        probe.folderExists = directoryExists(folder);
        if (probe.folderExists)
            for (const auto& path : snapshot)
                if (auto info = fileInfo(path)) probe.info.emplace(path, *info);
        scheduler->post([anchor, generation, snapshot = std::move(snapshot),
                         probe = std::move(probe), done = std::move(done)]() mutable {
            if (auto alive = anchor.lock())
                alive->engine->finishProbe(generation, std::move(snapshot), std::move(probe),
                                           std::move(done));
        });
    });
}

void Engine::finishProbe(std::uint64_t generation, std::vector<std::string> snapshot, Probe probe,
                         std::function<void()> done) {
    auto finished = [&done] {
        if (done) done();
    };
    if (m_startGeneration != generation || !m_status.isWatching() || !m_ledger ||
        m_isBatchRunning)
        return finished();
    if (!probe.folderExists) {
        enterWaiting(std::nullopt);
        return finished();
    }

    std::vector<std::pair<std::filesystem::path, ProcessedLedger::Record>> candidates;
    for (const auto& path : snapshot) {
        if (!m_pendingPaths.contains(path)) continue;
        const auto info = probe.info.find(path);
        if (info == probe.info.end()) {
            m_pendingPaths.erase(path);
            m_stability.remove(path);
            continue;
        }
        if (m_stability.observe(path, info->second.size, info->second.modified,
                                isBeingWritten(path)))
            candidates.emplace_back(
                path, ProcessedLedger::Record{path, info->second.size,
                                              millisecondsSince1970(info->second.modified)});
    }

    auto batch = std::make_shared<Batch>();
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
    for (const auto& entry : batch->files) m_batchPaths.insert(entry.second.path);
    persistPending();
    batch->done = std::move(done);
    setBatchRunning(true);
    setStatus(Status::processing(static_cast<std::int64_t>(batch->files.size())));
    m_batchStop = std::stop_source();

    std::vector<std::filesystem::path> files;
    for (const auto& entry : batch->files)
        files.push_back(entry.first);
    std::weak_ptr<Anchor> anchor = m_anchor;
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

void Engine::finishBatch(const std::shared_ptr<Batch>& batch, Outcomes outcomes) {
    std::vector<ProcessedLedger::Record> exported;
    std::int64_t deferred = 0;
    for (const auto& [file, record] : batch->files) {
        const auto outcome = outcomes.find(file);
        if (outcome == outcomes.end()) {
            m_failedRecords.insert(record);
            append(LogEntry::Kind::failed, nameOf(file) + " \u2014 no result returned");
            continue;
        }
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
            setLastError(outcome->second.message);
            append(LogEntry::Kind::failed, nameOf(file) + " \u2014 " + outcome->second.message);
            break;
        case FileOutcome::Kind::deferred:
            m_pendingPaths.insert(record.path);
            ++deferred;
            break;
        case FileOutcome::Kind::skipped:
            exported.push_back(record);
            append(LogEntry::Kind::skipped, nameOf(file) + " \u2014 " + outcome->second.message);
            break;
        }
    }
    for (const auto& [file, record] : batch->files) m_batchPaths.erase(record.path);
    if (!exported.empty()) batch->ledger->add(exported);
    if (deferred > 0)
        append(LogEntry::Kind::info, plural(deferred, "file") + " deferred \u2014 will retry");
    if (batch->ledger == m_ledger)
        persistPending();
    else if (m_batchPaths.empty() && !m_keepSaved)
        batch->ledger->savePending({}); // its session was stopped
    setBatchRunning(false);
    if (m_status.kind == Status::Kind::processing) setStatus(Status::watching());
    if (batch->done) batch->done();
}

// MARK: a folder that goes away and comes back

void Engine::rootLost(std::uint64_t watcherSerial, std::optional<FolderIdentity> identity) {
    if (watcherSerial != m_watcherSerial || !m_status.isWatching()) return;
    enterWaiting(identity);
}

void Engine::enterWaiting(std::optional<FolderIdentity> identity) {
    // The watch of a folder that went away hears nothing of what comes
    // back in its place; the ticks look for it instead.
    stopWatcher();
    m_stability.clear();
    // What the path led to once the folder had gone is not the folder
    // coming back, unless it is the very folder watched.
    m_lostIdentity = identity == m_startIdentity ? std::nullopt : identity;
    const std::string message(folderGoneText);
    setLastError(message);
    append(LogEntry::Kind::failed, message);
    setStatus(Status::waiting(message));
}

void Engine::lookForReturn(std::function<void()> done) {
    const std::uint64_t generation = m_startGeneration;
    std::weak_ptr<Anchor> anchor = m_anchor;
    m_scheduler->runInBackground([anchor, generation, config = *m_config, lost = m_lostIdentity,
                                  callbacks = watcherCallbacks(generation, m_config->folder),
                                  serial = m_watcherSerial, makeWatcher = m_makeWatcher, isSupported = m_isSupportedFile,
                                  fileInfo = m_fileInfo, scheduler = m_scheduler,
                                  done = std::move(done)]() mutable {
        auto found = std::make_shared<Return>();
        found->serial = serial;
        found->identity = directoryExists(config.folder) ? folderIdentity(config.folder)
                                                         : std::nullopt;
        if (found->identity && found->identity != lost) {
            auto watcher = makeWatcher(config.folder, std::move(callbacks));
            if (watcher && watcher->start()) {
                found->watcher = std::move(watcher);
                for (const auto& file : scanExistingFiles(config, isSupported))
                    found->files.emplace_back(file.string(), fileInfo(file));
            }
        }
        scheduler->post([anchor, generation, found, done = std::move(done)]() mutable {
            if (auto alive = anchor.lock())
                alive->engine->finishReturn(generation, std::move(*found));
            if (done) done();
        });
    });
}

void Engine::finishReturn(std::uint64_t generation, Return found) {
    if (m_startGeneration != generation || m_status.kind != Status::Kind::waiting ||
        !found.watcher) {
        if (found.watcher) found.watcher->stop();
        return;
    }
    m_watcher = std::move(found.watcher);
    m_watcherSerial = found.serial;
    // What arrived while the folder was away had no event to announce it.
    std::int64_t arrived = 0;
    for (const auto& [path, info] : found.files) {
        if (m_presentAtStart.contains(path) || m_pendingPaths.contains(path)) continue;
        if (info) {
            const ProcessedLedger::Record record{path, info->size,
                                                 millisecondsSince1970(info->modified)};
            if (m_ledger->contains(record) || m_failedRecords.contains(record)) continue;
        }
        m_pendingPaths.insert(path);
        ++arrived;
    }
    m_startIdentity = found.identity;
    m_lostIdentity.reset();
    setLastError(std::nullopt);
    append(LogEntry::Kind::info, "Watch folder is back \u2014 watching " + m_config->folder.string());
    if (arrived > 0)
        append(LogEntry::Kind::detected, "Queued " + plural(arrived, "file") + " that arrived meanwhile");
    setStatus(Status::watching());
    persistPending();
}

// MARK: writers and what waits

void Engine::setWriting(std::uint64_t watcherSerial, const std::string& path, bool writing) {
    if (watcherSerial != m_watcherSerial) return;
    if (writing)
        m_writing.insert_or_assign(path, m_now());
    else
        m_writing.erase(path);
}

bool Engine::isBeingWritten(const std::string& path) const {
    const auto writer = m_writing.find(path);
    return writer != m_writing.end() && m_now() - writer->second < writerSilence;
}

void Engine::persistPending() {
    if (!m_ledger || m_keepSaved) return;
    std::set<std::string> waiting = m_pendingPaths;
    waiting.insert(m_batchPaths.begin(), m_batchPaths.end());
    if (m_persisted == waiting) return;
    m_ledger->savePending(waiting);
    m_persisted = std::move(waiting);
}

// MARK: probing

std::optional<Engine::FileInfo> Engine::defaultFileInfo(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileInfo{static_cast<std::int64_t>(info.st_size),
                    TimePoint(std::chrono::duration_cast<TimePoint::duration>(
                        std::chrono::seconds(info.st_mtim.tv_sec) +
                        std::chrono::nanoseconds(info.st_mtim.tv_nsec)))};
}

std::optional<Engine::FolderIdentity> Engine::folderIdentity(const std::filesystem::path& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FolderIdentity{static_cast<std::uint64_t>(info.st_dev),
                          static_cast<std::uint64_t>(info.st_ino)};
}

bool Engine::directoryExists(const std::filesystem::path& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace reelkit
