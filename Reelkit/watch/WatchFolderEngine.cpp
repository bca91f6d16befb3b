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
    std::unique_ptr<FolderWatcher> watcher;
};

struct Engine::Probe {
    bool folderExists = false;
    std::map<std::string, FileInfo> info;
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
    , m_stability(m_now)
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

void Engine::setClock(Clock now) {
    m_now = std::move(now);
    m_stability = FileStabilityTracker(m_now);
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

FolderWatcher::Callbacks Engine::watcherCallbacks(std::uint64_t generation) {
    std::weak_ptr<Anchor> anchor = m_anchor;
    auto scheduler = m_scheduler;
    auto onChange = [anchor, scheduler, generation](std::vector<std::string> paths) {
        scheduler->post([anchor, generation, paths = std::move(paths)]() mutable {
            auto alive = anchor.lock();
            if (alive && alive->engine->m_startGeneration == generation)
                alive->engine->handleDetected(std::move(paths));
        });
    };
    auto onWarning = [anchor, scheduler, generation](std::string message) {
        scheduler->post([anchor, generation, message = std::move(message)]() mutable {
            auto alive = anchor.lock();
            if (alive && alive->engine->m_startGeneration == generation)
                alive->engine->append(LogEntry::Kind::failed, std::move(message));
        });
    };
    return {std::move(onChange), std::move(onWarning)};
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

void Engine::activate(const Config& config, std::shared_ptr<ProcessedLedger> ledger) {
    const auto existing = config.processExisting ? scanExistingFiles(config, m_isSupportedFile)
                                                 : std::vector<std::filesystem::path>{};
    auto watcher = m_makeWatcher(config.folder, watcherCallbacks(m_startGeneration));
    if (!watcher || !watcher->start()) {
        enterError("Could not start the folder monitor");
        return;
    }
    finishActivation(config, std::move(ledger), existing, std::move(watcher));
}

void Engine::finishActivation(const Config& config, std::shared_ptr<ProcessedLedger> ledger,
                              const std::vector<std::filesystem::path>& existing,
                              std::unique_ptr<FolderWatcher> watcher) {
    m_config = config;
    m_ledger = std::move(ledger);
    m_stability = FileStabilityTracker(m_now);
    m_pendingPaths.clear();
    m_loggedUnsupported.clear();
    m_scannedDirectories.clear();
    m_failedRecords.clear();
    if (m_processedThisSession != 0) {
        m_processedThisSession = 0;
        notify(Field::processedThisSession);
    }
    setLastError(std::nullopt);

    if (auto problem = m_ledger->takeLoadProblem())
        append(LogEntry::Kind::failed, std::move(*problem));
    for (const auto& file : existing)
        m_pendingPaths.insert(file.string());
    if (!existing.empty())
        append(LogEntry::Kind::info,
               "Queued " + plural(static_cast<std::int64_t>(existing.size()), "existing file"));

    m_watcher = std::move(watcher);
    startTickLoop();
    setStatus(Status::watching());
    append(LogEntry::Kind::info, "Watching " + config.folder.string());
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
                engine.finishActivation(config, std::move(prepared->ledger), prepared->existing,
                                        std::move(prepared->watcher));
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
                                  callbacks = watcherCallbacks(generation), scheduler = m_scheduler,
                                  finish = std::move(finish)] {
        auto prepared = std::make_shared<Preparation>();
        if (directoryExists(config.folder)) {
            prepared->ledger = ledgers->obtain(config.folder.string());
            if (config.processExisting) prepared->existing = scanExistingFiles(config, isSupported);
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

void Engine::stopMonitors() {
    if (m_watcher) {
        m_watcher->stop();
        m_watcher.reset();
    }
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
    if (!quiet && m_status.isActive()) append(LogEntry::Kind::info, "Stopped watching");
    setStatus(Status::idle());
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
    if (m_startGeneration != generation || !m_status.isActive() || !m_ledger || m_isBatchRunning)
        return finished();
    if (!probe.folderExists) {
        enterError("Watch folder unavailable \u2014 stopped watching");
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
        if (m_stability.observe(path, info->second.size, info->second.modified))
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
    if (batch->files.empty() || !m_exportHandler) return finished();

    batch->ledger = m_ledger;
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
        }
    }
    if (!exported.empty()) batch->ledger->add(exported);
    if (deferred > 0)
        append(LogEntry::Kind::info, plural(deferred, "file") + " deferred \u2014 will retry");
    setBatchRunning(false);
    if (m_status.kind == Status::Kind::processing) setStatus(Status::watching());
    if (batch->done) batch->done();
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

bool Engine::directoryExists(const std::filesystem::path& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace reelkit
