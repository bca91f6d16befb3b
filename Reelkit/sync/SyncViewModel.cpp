#include "sync/SyncViewModel.h"
#include "sync/SyncThreadBody.h"

#include <algorithm>

#include <QTimer>

#include <fmt/format.h>

#include "core/AfterFirstFrame.h"
#include "core/SettingsStore.h"
#include "platform/AppPaths.h"
#include "platform/DialogService.h"

#include "platform/JsonRecord.h"
#include "platform/QtText.h"
#include "platform/VolumePaths.h"
#include "sync/SyncDestinationText.h"
#include "sync/SyncGlobalLogWriter.h"
#include "platform/LogText.h"
#include "sync/SyncOutputIntake.h"
#include "sync/SyncPathText.h"
#include "sync/SyncProcessRunner.h"
#include "sync/SyncTimeline.h"
#include "sync/SyncVolumes.h"
#include <nlohmann/json.hpp>

namespace reelkit {
namespace {

namespace fs = std::filesystem;

bool isRunning(const SyncJobState& state) {
    return std::visit(
        [](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            return std::is_same_v<T, SyncJobState::Preparing> ||
                   std::is_same_v<T, SyncJobState::CheckingSource> ||
                   std::is_same_v<T, SyncJobState::CheckingDestination> ||
                   std::is_same_v<T, SyncJobState::BuildingFileList> ||
                   std::is_same_v<T, SyncJobState::Copying> ||
                   std::is_same_v<T, SyncJobState::Verifying> ||
                   std::is_same_v<T, SyncJobState::Sealing> ||
                   std::is_same_v<T, SyncJobState::CancelRequested> ||
                   std::is_same_v<T, SyncJobState::Cancelling>;
        },
        state.value());
}

/// States that live progress may overwrite; sealing, the cancel states and
/// every final state must stay as they are.
bool isPublishable(const SyncJobState& state) {
    return std::visit(
        [](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            return std::is_same_v<T, SyncJobState::Copying> ||
                   std::is_same_v<T, SyncJobState::Preparing> ||
                   std::is_same_v<T, SyncJobState::CheckingSource> ||
                   std::is_same_v<T, SyncJobState::CheckingDestination> ||
                   std::is_same_v<T, SyncJobState::BuildingFileList> ||
                   std::is_same_v<T, SyncJobState::Verifying>;
        },
        state.value());
}

const std::string& slotSource(const SyncSettings& settings, int slot) {
    if (slot == 1) return settings.sync1Source;
    if (slot == 2) return settings.sync2Source;
    return settings.sync3Source;
}

/// Running states that a cancel marks; sealing is left to finish.
bool isCancellable(const SyncJobState& state) {
    return state.is<SyncJobState::Copying>() || state.is<SyncJobState::Preparing>() ||
           state.is<SyncJobState::CheckingSource>() || state.is<SyncJobState::CheckingDestination>() ||
           state.is<SyncJobState::BuildingFileList>() || state.is<SyncJobState::Verifying>();
}

bool isCancelMark(const SyncJobState& state) {
    return state.is<SyncJobState::CancelRequested>() || state.is<SyncJobState::Cancelling>();
}

LogSeverity logSeverity(SyncDestination::Severity severity) {
    switch (severity) {
    case SyncDestination::Severity::debug: return LogSeverity::debug;
    case SyncDestination::Severity::info: return LogSeverity::info;
    case SyncDestination::Severity::warning: return LogSeverity::warning;
    case SyncDestination::Severity::error: return LogSeverity::error;
    case SyncDestination::Severity::success: return LogSeverity::success;
    }
    return LogSeverity::info;
}

} // namespace

/// A destination run's reports, posted to the main thread in order.
class SyncViewModel::RunSink final : public SyncRunSink {
public:
    RunSink(SyncViewModel& model, int slot, std::size_t index) : m_model(model), m_slot(slot), m_index(index) {}
    void step(SyncJobState state) override { m_model.postStep(m_slot, m_index, std::move(state)); }
    void ended(SyncJobState state) override { m_model.postFinal(m_slot, m_index, std::move(state)); }
    void sealing(SyncJobState state) override {
        m_model.post([model = &m_model, slot = m_slot, index = m_index, state = std::move(state)] {
            const auto& states = model->m_slotStates[at(slot)];
            if (index < states.size() && states[index].is<SyncJobState::Sealing>()) model->setState(slot, index, state);
        });
    }
    void progress(SyncProgress progress) override {
        m_model.post([model = &m_model, slot = m_slot, index = m_index, progress = std::move(progress)] {
            model->publishProgress(slot, index, progress);
        });
    }
    void stalled(bool nativeCopier) override {
        m_model.post([model = &m_model, slot = m_slot, index = m_index, nativeCopier] {
            model->noteStall(slot, index, nativeCopier);
        });
    }
    void sealWritten(std::int64_t generation) override {
        m_model.post([model = &m_model, slot = m_slot, index = m_index, generation] {
            model->noteSealWritten(slot, index, generation);
        });
    }
    void timeline(std::shared_ptr<SyncTimeline> timeline) override {
        m_model.post([model = &m_model, slot = m_slot, index = m_index, timeline = std::move(timeline)] {
            model->setTimeline(slot, index, timeline);
        });
    }
    void log(const std::string& line, SyncDestination::Severity severity) override {
        m_model.enqueue(line, logSeverity(severity));
    }

private:
    // The view model joins every run before it goes.
    SyncViewModel& m_model;
    int m_slot;
    std::size_t m_index;
};

/// A slot run's reports, posted to the main thread in order.
class SyncViewModel::SlotSink final : public SyncSlotRunner::Sink {
public:
    SlotSink(SyncViewModel& model, int slot, std::size_t rows, std::string source, GlobalLog globalLog)
        : m_model(model)
        , m_slot(slot)
        , m_source(std::move(source))
        , m_globalLog(std::move(globalLog)) {
        for (std::size_t i = 0; i < rows; ++i) m_destinations.push_back(std::make_unique<RunSink>(model, slot, i));
    }
    SyncRunSink& destination(std::size_t index) override { return *m_destinations.at(index); }
    void log(const std::string& line, SyncDestination::Severity severity) override {
        m_model.enqueue(line, logSeverity(severity));
    }
    void skipped(std::size_t index) override {
        m_model.post([model = &m_model, slot = m_slot, index] { model->setState(slot, index, SyncJobState::Cancelled{}); });
    }
    void destinationsEnded(bool) override {
        m_model.post([model = &m_model, slot = m_slot, source = m_source, globalLog = m_globalLog] {
            model->closeGlobalLog(slot, source, globalLog);
        });
    }
    void finished(std::vector<SyncJobState> outcomes) override {
        m_model.post([model = &m_model, slot = m_slot, outcomes = std::move(outcomes)]() mutable {
            model->finishSlotRun(slot, std::move(outcomes));
        });
    }

private:
    // The view model destroys the run before its sink, and the sink before itself.
    SyncViewModel& m_model;
    int m_slot;
    std::string m_source;
    GlobalLog m_globalLog;
    std::vector<std::unique_ptr<RunSink>> m_destinations;
};

SyncViewModel::SyncViewModel(SettingsStore& store, DialogService& dialogs,
                             RsyncDiscovery rsyncDiscovery,
                             std::shared_ptr<LogScheduler> logScheduler, SyncWatchSetup watch,
                             QObject* parent)
    : QObject(parent)
    , m_store(&store)
    , m_dialogs(dialogs)
    , m_settings(store.load<SyncSettings>(ModuleID::sync).value_or(SyncSettings::defaults()))
    , m_log(std::move(logScheduler)) {
    for (auto& states : m_slotStates) states.assign(4, SyncJobState::Idle{});
    createWatchMachinery(std::move(watch));

    QPointer<SyncViewModel> self(this);
    store.registerModule(
        ModuleID::sync,
        [self]() -> std::optional<std::string> {
            return self ? self->snapshotData() : std::nullopt;
        },
        [self](std::string_view data) { return self && self->applyData(data); },
        SettingsStore::checkAs<SyncSettings>());

    m_log.append(LogSeverity::info, QStringLiteral("Sync Tool Started."));
    m_log.append(LogSeverity::info,
                 QStringLiteral("Select source and destination directories and click Sync to begin."));

    setRsyncInfo(QStringLiteral("rsync: checking\u2026"));
    if (!rsyncDiscovery) rsyncDiscovery = &SyncViewModel::defaultRsyncDiscovery;
    // Looked for once the event loop runs and the window is up: the child
    // process and the libraries it loads would take a processor from it.
    QTimer::singleShot(0, this, [this, discovery = std::move(rsyncDiscovery)] {
        AfterFirstFrame::run(this, [this, discovery] {
            m_rsyncDiscovery = std::jthread([this, discovery] {
                // A search that fails finds nothing: runs then fall back to cp.
                std::optional<RsyncRunner> runner;
                SyncThreadBody::failure([&] { runner = discovery(); });
                QMetaObject::invokeMethod(
                    this, [this, runner = std::move(runner)] { rsyncDiscovered(runner); },
                    Qt::QueuedConnection);
            });
        });
    });

    loadInterruptedRuns();
    refreshRestingStates();
    setUpWatchMode();
}

SyncViewModel::~SyncViewModel() {
    // Quitting must not wait for a whole card to copy or seal: every copy
    // and seal still going is stopped at once, then the threads are let
    // finish. Destinations stopped this way stay noted as interrupted.
    m_shuttingDown = true;
    m_shutdown.request_stop();
    for (int slot = 1; slot <= slotCount; ++slot) {
        setSlotCancelled(slot, true);
        if (const auto& run = m_slotRuns[at(slot)])
            for (const auto& [index, runner] : run->runners()) runner->cancel(std::chrono::milliseconds(0));
    }
    for (auto& run : m_slotRuns) run.reset();
    for (auto& task : m_cancelTasks)
        if (task.thread.joinable()) task.thread.join();
}

std::optional<RsyncRunner> SyncViewModel::defaultRsyncDiscovery() {
    return RsyncRunner::discover({}, RsyncRunner::answerLimit);
}

fs::path SyncViewModel::defaultGlobalLogDirectory() {
    const auto base = AppPaths::applicationSupport().value_or(AppPaths::home() / ".local" / "share");
    return base / "Reelkit" / "Sync Logs";
}

void SyncViewModel::setClock(std::function<std::chrono::system_clock::time_point()> clock) {
    m_clock = std::move(clock);
}

std::chrono::system_clock::time_point SyncViewModel::now() const {
    return m_clock ? m_clock() : std::chrono::system_clock::now();
}

std::size_t SyncViewModel::at(int slot) {
    return static_cast<std::size_t>(std::clamp(slot, 1, slotCount) - 1);
}

void SyncViewModel::setSettings(const SyncSettings& settings) {
    if (settings == m_settings) return;
    m_settings = settings;
    Q_EMIT settingsChanged();
    if (m_store) m_store->persist(m_settings, ModuleID::sync);
    syncIOMonitorConfig();
}

const std::string& SyncViewModel::source(int slot) const noexcept {
    if (slot == 1) return m_settings.sync1Source;
    if (slot == 2) return m_settings.sync2Source;
    return m_settings.sync3Source;
}

const std::vector<std::string>& SyncViewModel::destinations(int slot) const noexcept {
    if (slot == 1) return m_settings.sync1Destinations;
    if (slot == 2) return m_settings.sync2Destinations;
    return m_settings.sync3Destinations;
}

const std::vector<bool>& SyncViewModel::destinationsEnabled(int slot) const noexcept {
    if (slot == 1) return m_settings.sync1DestinationsEnabled;
    if (slot == 2) return m_settings.sync2DestinationsEnabled;
    return m_settings.sync3DestinationsEnabled;
}

std::vector<std::size_t> SyncViewModel::activeDestinationIndices(const std::vector<std::string>& paths,
                                                                 const std::vector<bool>& enabled) {
    std::vector<std::size_t> active;
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (!detail::isBlankPathText(paths[i]) && (i >= enabled.size() || enabled[i])) active.push_back(i);
    return active;
}

std::vector<std::size_t> SyncViewModel::disabledDestinationIndices(
    const std::vector<std::string>& paths, const std::vector<bool>& enabled) {
    std::vector<std::size_t> disabled;
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (!detail::isBlankPathText(paths[i]) && i < enabled.size() && !enabled[i]) disabled.push_back(i);
    return disabled;
}

void SyncViewModel::setSlotStates(int slot, std::vector<SyncJobState> states) {
    auto& current = m_slotStates[at(slot)];
    if (current == states) return;
    current = std::move(states);
    Q_EMIT slotStatesChanged(slot);
}

void SyncViewModel::setState(int slot, std::size_t index, SyncJobState state) {
    auto& states = m_slotStates[at(slot)];
    if (index >= states.size() || states[index] == state) return;
    states[index] = std::move(state);
    Q_EMIT slotStatesChanged(slot);
}

std::vector<SyncJobState> SyncViewModel::restingStates(int slot) const {
    const auto& paths = destinations(slot);
    const auto& enabled = destinationsEnabled(slot);
    std::vector<SyncJobState> states;
    states.reserve(paths.size());
    const auto& interrupted = m_interrupted[at(slot)];
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string typed(detail::trimmedPathText(paths[i]));
        const auto run = std::find_if(interrupted.begin(), interrupted.end(),
                                      [&](const InterruptedRun& r) { return r.destination == typed; });
        if (!typed.empty() && run != interrupted.end())
            states.emplace_back(SyncJobState::Interrupted{typed, run->sealedGeneration, run->sealing});
        else if (i < enabled.size() && !enabled[i] && !detail::isBlankPathText(paths[i]))
            states.emplace_back(SyncJobState::Disabled{});
        else
            states.emplace_back(SyncJobState::Idle{});
    }
    return states;
}

namespace {

constexpr std::string_view interruptedRunsKey = "Reelkit.syncInterruptedRuns";

} // namespace

void SyncViewModel::loadInterruptedRuns() {
    if (!m_store) return;
    const auto data = m_store->defaults().data(interruptedRunsKey);
    if (!data) return;
    const auto json = nlohmann::json::parse(*data, nullptr, false);
    if (!json.is_object()) return;
    for (int slot = 1; slot <= slotCount; ++slot) {
        const auto found = json.find(std::to_string(slot));
        if (found == json.end() || !found->is_array()) continue;
        for (const auto& run : *found) {
            if (run.is_string()) {
                m_interrupted[at(slot)].push_back({run.get<std::string>(), std::nullopt});
            } else if (run.is_object() && run.contains("destination") && run["destination"].is_string()) {
                InterruptedRun read{run["destination"].get<std::string>(), std::nullopt};
                const auto sealed = run.find("sealedGeneration");
                if (sealed != run.end() && sealed->is_number_integer()) read.sealedGeneration = sealed->get<std::int64_t>();
                const auto sealing = run.find("sealing");
                read.sealing = read.sealedGeneration || (sealing != run.end() && sealing->is_boolean() &&
                                                         sealing->get<bool>());
                m_interrupted[at(slot)].push_back(std::move(read));
            }
        }
    }
}

void SyncViewModel::storeInterruptedRuns() {
    if (!m_store) return;
    nlohmann::json json = nlohmann::json::object();
    for (int slot = 1; slot <= slotCount; ++slot)
        for (const auto& run : m_interrupted[at(slot)]) {
            auto& list = json[std::to_string(slot)];
            if (!run.sealing) {
                list.push_back(run.destination);
                continue;
            }
            nlohmann::json entry{{"destination", run.destination}, {"sealing", true}};
            if (run.sealedGeneration) entry["sealedGeneration"] = *run.sealedGeneration;
            list.push_back(std::move(entry));
        }
    if (json.empty())
        m_store->defaults().remove(interruptedRunsKey);
    else
        m_store->defaults().setData(interruptedRunsKey, json.dump());
}

void SyncViewModel::settleInterruptedRun(int slot, std::size_t index) {
    if (m_shuttingDown) return;
    auto& running = m_runningDestinations[at(slot)];
    const auto found = running.find(index);
    if (found == running.end()) return;
    auto& interrupted = m_interrupted[at(slot)];
    if (const auto it = std::find_if(interrupted.begin(), interrupted.end(),
                                     [&](const InterruptedRun& run) { return run.destination == found->second; });
        it != interrupted.end())
        interrupted.erase(it);
    running.erase(found);
    storeInterruptedRuns();
}

void SyncViewModel::noteSealWritten(int slot, std::size_t index, std::int64_t generation) {
    if (m_shuttingDown) return;
    const auto& running = m_runningDestinations[at(slot)];
    const auto found = running.find(index);
    if (found == running.end()) return;
    for (auto& run : m_interrupted[at(slot)])
        if (run.destination == found->second) {
            run.sealedGeneration = generation;
            run.sealing = true;
        }
    storeInterruptedRuns();
}

void SyncViewModel::noteSealBegun(int slot, std::size_t index) {
    if (m_shuttingDown) return;
    const auto& running = m_runningDestinations[at(slot)];
    const auto found = running.find(index);
    if (found == running.end()) return;
    bool changed = false;
    for (auto& run : m_interrupted[at(slot)])
        if (run.destination == found->second && !run.sealing) changed = run.sealing = true;
    if (changed) storeInterruptedRuns();
}

void SyncViewModel::refreshRestingStates() {
    for (int slot = 1; slot <= slotCount; ++slot)
        if (!isBusy(slot)) setSlotStates(slot, restingStates(slot));
}

void SyncViewModel::refreshRestingState(int slot, std::size_t index) {
    if (isBusy(slot)) return;
    const auto resting = restingStates(slot);
    if (index >= resting.size() || index >= m_slotStates[at(slot)].size()) return;
    setState(slot, index, resting[index]);
}

int SyncViewModel::runningCopyCount() const {
    int count = 0;
    for (const auto& states : m_slotStates)
        count += static_cast<int>(std::count_if(states.begin(), states.end(), isRunning));
    return count;
}

bool SyncViewModel::confirmQuit() {
    const int running = runningCopyCount();
    if (running == 0) return true;
    AlertRequest request;
    request.message = fmt::format("Quit and stop {} cop{}?", running, running == 1 ? "y" : "ies");
    request.informativeText =
        "The copies stop where they are: their destinations are left incomplete and not sealed. "
        "After the next "
        "launch their slots show the run as interrupted until it is run again.";
    request.buttons = {"Stop and Quit", "Cancel"};
    request.warning = true;
    request.destructiveButton = 0;
    return m_dialogs.ask(request) == 0;
}

bool SyncViewModel::isBusy(int slot) const {
    if (m_slotRunActive[at(slot)]) return true;
    const auto& states = m_slotStates[at(slot)];
    return std::any_of(states.begin(), states.end(), isRunning);
}

bool SyncViewModel::canPublishProgress(int slot, std::size_t index) const {
    const auto& states = m_slotStates[at(slot)];
    return index < states.size() && isPublishable(states[index]);
}

bool SyncViewModel::slotCancelled(int slot) const {
    const auto& flag = m_slotCancelFlags[at(slot)];
    return flag && flag->flagged;
}

void SyncViewModel::setSlotCancelled(int slot, bool cancelled) {
    auto& flag = m_slotCancelFlags[at(slot)];
    if (!flag) flag = std::make_shared<InlineCancelFlag>();
    flag->flagged = cancelled;
}

bool SyncViewModel::slotRunActive(int slot) const { return m_slotRunActive[at(slot)]; }

void SyncViewModel::setSlotRunActive(int slot, bool active) {
    if (m_slotRunActive[at(slot)] == active) return;
    m_slotRunActive[at(slot)] = active;
    Q_EMIT slotRunActiveChanged(slot);
}

const std::map<std::size_t, std::shared_ptr<SyncTimeline>>& SyncViewModel::slotTimelines(int slot) const {
    return m_slotTimelines[at(slot)];
}

void SyncViewModel::setTimeline(int slot, std::size_t index, std::shared_ptr<SyncTimeline> timeline) {
    m_slotTimelines[at(slot)][index] = std::move(timeline);
    Q_EMIT slotTimelinesChanged(slot);
}

void SyncViewModel::clearTimelines(int slot) {
    auto& timelines = m_slotTimelines[at(slot)];
    if (timelines.empty()) return;
    timelines.clear();
    Q_EMIT slotTimelinesChanged(slot);
}

std::variant<SyncRunRequest::Accepted, SyncRunStartResult> SyncViewModel::checkRunRequest(
    int slot, bool interactive) {
    SyncRunRequest::Inputs inputs;
    inputs.slot = slot;
    inputs.busy = isBusy(slot);
    inputs.source = source(slot);
    inputs.destinations = destinations(slot);
    inputs.enabled = destinationsEnabled(slot);
    inputs.dateMismatchWarningEnabled = m_settings.dateMismatchWarningEnabled;
    auto verdict = SyncRunRequest::evaluate(inputs, VolumePaths::current());

    if (auto* refusal = std::get_if<SyncRunRequest::Refusal>(&verdict)) {
        if (interactive && !refusal->alertTitle.empty())
            presentAlert(refusal->alertTitle, refusal->alertMessage);
        return SyncRunStartResult::rejected(refusal->reason);
    }
    if (auto* differ = std::get_if<SyncRunRequest::DatesDiffer>(&verdict)) {
        if (!interactive) return SyncRunStartResult::rejected(SyncRunRequest::datesDifferReason(differ->summary));
        const auto summary = escapeLogControlCharacters(differ->summary);
        if (!presentConfirm(SyncRunRequest::datesDifferTitle(),
                            SyncRunRequest::datesDifferMessage(slot, differ->summary))) {
            m_log.append(LogSeverity::warning, qs(SyncRunRequest::datesDifferDeclinedLine(slot, summary)));
            return SyncRunStartResult::rejected(SyncRunRequest::datesDifferDeclinedReason(slot));
        }
        m_log.append(LogSeverity::warning, qs(SyncRunRequest::datesDifferProceedLine(slot, summary)));
        return std::move(differ->accepted);
    }
    return std::get<SyncRunRequest::Accepted>(std::move(verdict));
}

void SyncViewModel::post(std::function<void()> step) {
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

SyncRunStartResult SyncViewModel::runSlot(int slot, bool interactive) {
    auto verdict = checkRunRequest(slot, interactive);
    if (auto* rejected = std::get_if<SyncRunStartResult>(&verdict)) return *rejected;
    auto accepted = std::get<SyncRunRequest::Accepted>(std::move(verdict));
    noteMediaIOContention(slot);

    const auto runPressedAt = now();
    // A flag of this run's own: one still raised by the run before is left
    // to that run.
    m_slotCancelFlags[at(slot)] = std::make_shared<InlineCancelFlag>();
    m_slotRunWarnings[at(slot)].clear();
    // Until each destination ends, its copy counts as interrupted: should
    // the application end first (a quit, a logout, a crash), the next
    // launch says so.
    m_interrupted[at(slot)].clear();
    m_runningDestinations[at(slot)].clear();
    for (const auto i : accepted.active) {
        const std::string typed(detail::trimmedPathText(destinations(slot)[i]));
        m_runningDestinations[at(slot)][i] = typed;
        m_interrupted[at(slot)].push_back({typed, std::nullopt});
    }
    storeInterruptedRuns();
    auto outcomes = restingStates(slot);
    // What the run starts with; that note is for the next launch, never
    // what the page shows (or a reader hears) while it runs.
    auto starting = outcomes;
    for (const auto i : accepted.active) starting[i] = SyncJobState::Preparing{};
    setSlotStates(slot, std::move(starting));
    clearTimelines(slot);
    m_log.append(LogSeverity::info,
                 qs(SyncSlotRun::buttonPressedLine(slot, runPressedAt, accepted.active.size())));
    for (const auto i : accepted.disabled)
        m_log.append(LogSeverity::warning,
                     qs(SyncSlotRun::skippedDisabledLine(slot, i, destinations(slot)[i])));

    const SyncSettings settings = m_settings;
    auto globalLog = openGlobalLog(slot, settings);

    // Everything the run needs is copied now: nothing of the view model is
    // read on its thread.
    SyncSlotRunner::Setup setup;
    setup.slot = slot;
    setup.accepted = std::move(accepted);
    setup.settings = settings;
    setup.outcomes = std::move(outcomes);
    setup.globalLog = globalLog.writer;
    setup.runPressedAt = runPressedAt;
    setup.cancelFlag = m_slotCancelFlags[at(slot)];
    // Looked for anew by the run's own thread: a candidate that does not
    // answer would otherwise hold the window for its whole time limit.
    if (!settings.useNativeCp)
        setup.resolveRsync = m_rsyncResolver ? m_rsyncResolver
                                             : RsyncResolver([](const SyncSettings&) { return defaultRsyncDiscovery(); });
    setup.sameName = m_sameName;
    setup.holdsName = m_holdsName;
    setup.filesystemType = m_filesystemType;
    setup.now = m_clock;
    setup.ejector = m_ejector;
    setup.mountRoots = volumeRoots().describe();
    setup.destinationRun = m_destinationRun;
    if (m_momentHook)
        setup.moment = [hook = m_momentHook, slot](std::size_t index, SyncRunMoment moment, std::int64_t bytes) {
            hook(slot, index, moment, bytes);
        };
    setup.shutdown = m_shutdown.get_token();
    setup.deliveryRecords = m_deliveryRecords;

    // Busy from here until the run's last step on the main thread, so that
    // neither a clear of the states nor a new request can slip in while it
    // still logs, ejects and concludes.
    setSlotRunActive(slot, true);
    const auto count = setup.accepted.active.size();
    // The run before has ended (the slot was not busy); its sink goes with it.
    m_slotRuns[at(slot)].reset();
    m_slotSinks[at(slot)] = std::make_unique<SlotSink>(*this, slot, setup.outcomes.size(),
                                                        slotSource(settings, slot), std::move(globalLog));
    m_slotRuns[at(slot)] = std::make_unique<SyncSlotRunner>(std::move(setup), *m_slotSinks[at(slot)]);
    return SyncRunStartResult::started(count);
}

void SyncViewModel::finishSlotRun(int slot, std::vector<SyncJobState> outcomes) {
    m_slotLastRunConclusion[at(slot)] = SyncSlotRun::distillRunConclusion(outcomes);
    // The run ended here, not with the application: nothing of it is
    // interrupted, not even destinations a cancel kept from starting.
    for (const auto& [index, typed] : std::map(m_runningDestinations[at(slot)])) settleInterruptedRun(slot, index);
    clearTimelines(slot);
    setSlotRunActive(slot, false);
    Q_EMIT slotRunFinished(slot);
}

SyncRunStartResult SyncViewModel::syncSelectedJobFromExternalControl(int slot) {
    auto result = runSlot(slot, false);
    if (!result.isStarted())
        m_log.append(LogSeverity::warning,
                     qs(fmt::format("Sync {} (external): not started — {}", slot, result.reason)));
    return result;
}

std::optional<SyncWatchRunConclusion> SyncViewModel::slotLastRunConclusion(int slot) const {
    return m_slotLastRunConclusion[at(slot)];
}

SyncViewModel::GlobalLog SyncViewModel::openGlobalLog(int slot, const SyncSettings& runSettings) {
    if (!runSettings.globalLoggingEnabled) return {};
    fs::path folder = runSettings.globalLogDir;
    if (runSettings.globalLogDir.empty()) {
        folder = defaultGlobalLogDirectory();
        m_log.append(LogSeverity::info,
                     qs(fmt::format("Sync {}: no global log directory set \u2014 using {}.", slot,
                                    escapeLogControlCharacters(folder.string()))));
    }
    auto opening = SyncGlobalLogWriter::open(folder, now());
    if (!opening.writer) {
        m_log.append(LogSeverity::warning,
                     qs(fmt::format("Sync {}: global log could not be created at {} \u2014 check that the "
                                    "directory exists and is writable. Continuing without a global log.",
                                    slot, escapeLogControlCharacters(opening.path.string()))));
        m_slotRunWarnings[at(slot)].push_back(fmt::format("Sync {}: the global log could not be created at {}.", slot,
                                                          escapeLogControlCharacters(opening.path.string())));
        return {};
    }
    // A full or failing log disk never stops the run; it is said once, and
    // again at the run's end.
    QPointer<SyncViewModel> self(this);
    opening.writer->setFirstErrorHandler([self, slot, path = opening.path](const std::string& error) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, slot, path, error] {
                if (!self) return;
                self->m_log.append(LogSeverity::warning,
                                   qs(fmt::format("Sync {}: the global log {} could not be written ({}); the run goes "
                                                  "on, and that log is incomplete.",
                                                  slot, escapeLogControlCharacters(path.string()), error)));
            },
            Qt::QueuedConnection);
    });
    opening.writer->write(SyncGlobalLogWriter::openingLine(slot, source(slot)));
    return {std::move(opening.path), std::move(opening.writer)};
}

void SyncViewModel::closeGlobalLog(int slot, const std::string& source, const GlobalLog& globalLog) {
    if (!globalLog.writer) return;
    globalLog.writer->write(SyncGlobalLogWriter::closingLine(slot, source, slotCancelled(slot)));
    globalLog.writer->close();
    if (const auto error = globalLog.writer->firstError()) {
        m_log.append(LogSeverity::warning,
                     qs(fmt::format("Global log: {} \u2014 incomplete, it could not be written ({}).",
                                    escapeLogControlCharacters(globalLog.path.string()), *error)));
        m_slotRunWarnings[at(slot)].push_back(
            fmt::format("Sync {}: the global log {} is incomplete, it could not be written ({}).", slot,
                        escapeLogControlCharacters(globalLog.path.string()), *error));
        return;
    }
    m_log.append(LogSeverity::success,
                 qs("Global log: " + escapeLogControlCharacters(globalLog.path.string())));
}

void SyncViewModel::publishProgress(int slot, std::size_t index, const SyncProgress& progress) {
    if (slotCancelled(slot) || !canPublishProgress(slot, index)) return;
    setState(slot, index, SyncJobState::Copying{progress});
}

void SyncViewModel::noteStall(int slot, std::size_t index, bool nativeCopier) {
    if (slotCancelled(slot) || !canPublishProgress(slot, index)) return;
    const auto moment = now();
    const auto* copying = m_slotStates[at(slot)][index].get<SyncJobState::Copying>();
    if (copying && moment - copying->progress.capturedAt < SyncOutputIntake::freshProgressAge) return;

    SyncProgress refreshed;
    if (copying) {
        refreshed.currentFile = copying->progress.currentFile;
        // The run's own figures still hold: what is done stays done.
        if (copying->progress.bytesTotal) {
            refreshed.bytesTotal = copying->progress.bytesTotal;
            refreshed.bytesTransferred = copying->progress.bytesTransferred;
            refreshed.percent = copying->progress.percent;
        }
    }
    refreshed.capturedAt = moment;
    setState(slot, index, SyncJobState::Copying{refreshed});
    m_log.append(LogSeverity::info,
                 qs(SyncOutputIntake::outputPrefix(slot, index) + " " +
                    std::string(SyncOutputIntake::stallNote(nativeCopier))));
}

void SyncViewModel::presentAlert(const std::string& title, const std::string& message) {
    if (m_alertHandler) {
        m_alertHandler(title, message);
        return;
    }
    m_dialogs.showWarning(title, message);
}

bool SyncViewModel::presentConfirm(const std::string& title, const std::string& message) {
    if (m_confirmHandler) return m_confirmHandler(title, message);
    return m_dialogs.confirm(title, message, "Continue", "Cancel");
}

std::optional<std::string> SyncViewModel::snapshotData() const {
    try {
        return dumpSorted(m_settings.toJson());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool SyncViewModel::applyData(std::string_view data) {
    auto settings = decodeRecord<SyncSettings>(data);
    if (!settings) return false;
    setSettings(*settings);
    refreshRestingStates();
    rewireWatchesAfterSettingsReplaced();
    m_log.append(LogSeverity::success, QStringLiteral("Settings applied successfully."));
    return true;
}

void SyncViewModel::setRsyncInfo(const QString& text) {
    if (text == m_rsyncInfo) return;
    m_rsyncInfo = text;
    Q_EMIT rsyncInfoChanged();
}

void SyncViewModel::rsyncDiscovered(const std::optional<RsyncRunner>& runner) {
    if (!runner) {
        const auto text = QStringLiteral("rsync: not found \u2014 Native CP fallback only.");
        setRsyncInfo(text);
        m_log.append(LogSeverity::warning, text);
        return;
    }
    const auto text = qs(fmt::format("rsync: {} {} at {}", toString(runner->info.flavor),
                                     runner->info.version, runner->url.string()));
    setRsyncInfo(text);
    m_log.append(LogSeverity::success, text);
}

QString SyncViewModel::settingsFileForDisplay() const {
    return m_store ? m_store->fileForDisplay() : QStringLiteral("the settings file");
}

void SyncViewModel::enqueue(const std::string& message, LogSeverity severity) {
    m_log.enqueue(QString::fromStdString(message), severity);
}

void SyncViewModel::postStep(int slot, std::size_t index, SyncJobState state) {
    post([this, slot, index, state = std::move(state)] {
        const auto& states = m_slotStates[at(slot)];
        if (index < states.size() && isCancelMark(states[index])) return;
        setState(slot, index, state);
    });
}

void SyncViewModel::postFinal(int slot, std::size_t index, SyncJobState state) {
    post([this, slot, index, state = std::move(state)] {
        setState(slot, index, state);
        // Sealing is not an end; every other final state is. From its start
        // a generation may land at any moment, and an application that ends
        // after it must say so however far the seal got.
        if (state.is<SyncJobState::Sealing>()) noteSealBegun(slot, index);
        else settleInterruptedRun(slot, index);
    });
}

const std::map<std::size_t, std::shared_ptr<SyncProcessRunner>>& SyncViewModel::slotRunners(int slot) const {
    static const std::map<std::size_t, std::shared_ptr<SyncProcessRunner>> none;
    const auto& run = m_slotRuns[at(slot)];
    return run && m_slotRunActive[at(slot)] ? run->runners() : none;
}

void SyncViewModel::cancelSlot(int slot) {
    auto& states = m_slotStates[at(slot)];
    if (std::none_of(states.begin(), states.end(), isCancellable)) return;

    setSlotCancelled(slot, true);
    for (std::size_t i = 0; i < states.size(); ++i)
        if (isCancellable(states[i])) setState(slot, i, SyncJobState::CancelRequested{});
    const auto moment = now();
    m_log.append(LogSeverity::warning,
                 QString::fromStdString(
                     fmt::format("Sync {}: cancel requested at {}.", slot, SyncDebugRecord::timeText(moment))));
    for (const auto& [index, timeline] : m_slotTimelines[at(slot)]) timeline->markCancelRequested(moment);

    std::erase_if(m_cancelTasks, [](const CancelTask& task) { return task.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    // std::map keeps the runners in destination order: programs are
    // interrupted one after the other, never two at a time.
    m_cancelTasks.push_back(
        {done, std::jthread([this, slot, runners = slotRunners(slot), grace = m_cancelGrace, done] {
             SyncThreadBody::failure([&] {
                 for (const auto& [index, runner] : runners)
                     post([this, slot, index = index] {
                         const auto& current = m_slotStates[at(slot)];
                         if (index < current.size() && current[index].is<SyncJobState::CancelRequested>())
                             setState(slot, index, SyncJobState::Cancelling{});
                     });
             });
             // Each program is asked to stop, whatever befell the one before.
             for (const auto& [index, runner] : runners) SyncThreadBody::failure([&] { runner->cancel(grace); });
             *done = true;
         })});
}

} // namespace reelkit
