/*
 * Builds the application's object graph and answers the questions that span several modules. The
 * constructor makes the settings store first, then the view models that work on it, then the
 * control log, router and server, and hands the router the finished model at the end. Modules
 * learn about each other through lambdas that read the neighbour's current state when called, so
 * no copies have to be kept in step. Changed control settings pass through one setter that stores,
 * applies and announces them in that order. Save failures from the store and from the frame-line
 * host are merged behind a single signal.
 */
#include "app/AppModel.h"

#include "mhl_verify/MHLVerifyViewModel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QString>

#include <fmt/format.h>

#include "TarsilApp/CadrioHost.h"
#include "app/CompletedSyncJobs.h"
#include "app/SettingsViewModel.h"
#include "calculators/ExposureDeltaViewModel.h"
#include "calculators/FlickerFreeViewModel.h"
#include "control/CommandRouter.h"
#include "control/HTTPControlStatus.h"
#include "core/LogBuffer.h"
#include "platform/AppPaths.h"
#include "platform/FileOps.h"
#include "disk_speed/page/DiskSpeedViewModel.h"
#include "file_tools/file_comparator/FileComparatorViewModel.h"
#include "file_tools/tree_generator/TreeGeneratorViewModel.h"
#include "housekeeping/HousekeepingViewModel.h"
#include "labels/view_model/TagsmithViewModel.h"
#include "labels/volumes/TagsmithMountedVolume.h"
#include "lens_data/LensDataViewModel.h"
#include "multi_ping/view_model/MultiPingViewModel.h"
#include "planner/CardwiseProjectsFolder.h"
#include "planner/CardwiseViewModel.h"
#include "project/ProjectViewModel.h"
#include "render_check/RenderCheckViewModel.h"
#include "rf/FreqCheckViewModel.h"
#include "stills/FrameExtractViewModel.h"
#include "sync/SyncViewModel.h"

namespace reelkit {

namespace {

/// The saved shows live in the data folder; without one there are none.
std::optional<CardwiseProjectStore> cardwiseProjectStore() {
    if (auto folder = cardwiseProjectsFolder()) return CardwiseProjectStore(std::move(*folder));
    return std::nullopt;
}

} // namespace
namespace {

/// The stored control settings; a record that is there but does not read is
/// kept aside and reported, and leaves the server off.
HTTPControlSettings storedControlSettings(SettingsStore& store) {
    const auto stored = store.readStored<HTTPControlSettings>(
        HTTPControlSettings::defaultsKey, "control server settings",
        "the control server stays off until it is switched on again");
    // Tested before the record, so that an entry which exists but cannot be read does not fall
    // through to the defaults as if nothing had ever been stored.
    if (stored.unreadable) return HTTPControlSettings::failClosed();
    // The defaults draw identifiers for their button mappings: only when needed.
    if (stored.record) return *stored.record;
    return HTTPControlSettings::defaults();
}

/// What the label module reads of its neighbours: the project's current
/// settings and the sync slots' finished jobs, both read when asked.
TagsmithViewModel::Dependencies tagsmithDependencies(AppModel& model,
                                                     std::shared_ptr<LogScheduler> logScheduler) {
    // The lambdas keep a reference to a model whose constructor is still running. That works
    // because the project and sync members are declared, and so built, before the label module.
    // Moving either one below it in the header would let an early call reach a null pointer.
    TagsmithViewModel::Dependencies deps;
    deps.projectSettings = [&model] { return model.project().settings(); };
    deps.volumes = std::make_shared<TagsmithUdevVolumeProvider>();
    deps.exporter = std::make_shared<TagsmithExportBackend>();
    deps.syncJobs = [&model] {
        const auto& states = model.sync().slotStates();
        // The slot states are copied into a temporary vector, the type completedSyncJobs takes. It
        // lives until the call has returned, so the callee may hold pointers into it while it
        // works.
        return completedSyncJobs(model.sync().settings(), {states.begin(), states.end()});
    };
    deps.startVolumePolling = true;
    deps.logScheduler = std::move(logScheduler);
    return deps;
}

/// The frame-line tool autosaves where the planner reads it; the activity
/// logs' clock also times its debounces.
tarsil::app::ProjectViewModel::Options cadrioOptions(
    std::shared_ptr<LogScheduler> scheduler, tarsil::app::ProjectViewModel::FileWriter write) {
    // Starts from the standard options and replaces just two of them. An empty `write` is passed
    // on as it is, and what then does the writing is decided by the receiver.
    auto options = tarsil::app::ProjectViewModel::Options::standard();
    options.scheduler = std::move(scheduler);
    options.writeFile = std::move(write);
    return options;
}

} // namespace

// Members are built in the order the header declares them, whatever the order written here, so the
// two must be kept alike. `locations` is read for the data folder note before it is moved into the
// store, and a note computed after that move would see a moved-from value. The log scheduler is
// copied to each user because many share it, while the calendar, clock and server options have one
// taker each and are moved.
AppModel::AppModel(UserDefaults& defaults, SettingsStore::Locations locations,
                   DialogService& dialogs, Options options, QObject* parent)
    : ControlAppModel(parent)
    , m_defaults(defaults)
    , m_settingsLockNote(options.settingsLockNote)
    , m_dataFolderNote(locations.applicationSupport ? dataFolderNote(*locations.applicationSupport / "Reelkit")
                                                    : std::nullopt)
    ,
    // The store's first use runs the legacy migration and loads the
    // master configuration, before any module reads its settings.
    m_settingsStore(
        std::make_unique<SettingsStore>(defaults, std::move(locations), std::move(options.clock)))
    , m_settings(
          std::make_unique<SettingsViewModel>(*m_settingsStore, dialogs, options.logScheduler))
    , m_project(std::make_unique<ProjectViewModel>(*m_settingsStore,
                                                   options.calendar ? std::move(*options.calendar)
                                                                    : ProjectCalendar::user(),
                                                   dialogs, options.logScheduler))
    , m_cadrio(std::make_unique<tarsil::app::CadrioHost>([this] { return projectTitle(); },
                                                         cadrioOptions(options.logScheduler,
                                                                       options.frameLineAutosaveWrite)))
    ,
    // Each module's view model joins here, in start-up order, when its
    // module is built.
    m_sync(std::make_unique<SyncViewModel>(*m_settingsStore, dialogs,
                                           SyncViewModel::RsyncDiscovery{}, options.logScheduler))
    , m_renderCheck(
          std::make_unique<RenderCheckViewModel>(*m_settingsStore, dialogs, options.logScheduler))
    , m_tagsmith(std::make_unique<TagsmithViewModel>(
          *m_settingsStore, dialogs, tagsmithDependencies(*this, options.logScheduler)))
    , m_fileComparator(std::make_unique<FileComparatorViewModel>(
          *m_settingsStore, dialogs,
          FileComparatorViewModel::Services{.logScheduler = options.logScheduler}))
    , m_exposureDelta(std::make_unique<ExposureDeltaViewModel>(*m_settingsStore))
    , m_flickerFree(std::make_unique<FlickerFreeViewModel>(*m_settingsStore))
    , m_cardwise(std::make_unique<CardwiseViewModel>(
          *m_settingsStore, nullptr, cardwiseProjectStore(),
          [this]() -> std::optional<ProjectSettings> { return m_project->settings(); },
          CardwiseViewModel::Services{.dialogs = &dialogs}))
    , m_multiPing(std::make_unique<MultiPingViewModel>(
          *m_settingsStore, MultiPingPresetStore(MultiPingViewModel::defaultPresetDirectory()),
          dialogs,
          MultiPingViewModel::Dependencies{
              .prober = options.multiPingProber ? options.multiPingProber() : nullptr,
              .scheduler = options.logScheduler}))
    , m_diskSpeed(std::make_unique<DiskSpeedViewModel>(
          *m_settingsStore, dialogs,
          DiskSpeedViewModel::Options{.logScheduler = options.logScheduler}))
    , m_frameExtract(std::make_unique<FrameExtractViewModel>(*m_settingsStore, dialogs))
    , m_lensData(
          std::make_unique<LensDataViewModel>(*m_settingsStore, dialogs, options.logScheduler))
    , m_mhlVerify(std::make_unique<MHLVerifyViewModel>(dialogs, MHLVerifyViewModel::Confirm{},
                                                       options.logScheduler))
    , m_treeGenerator(std::make_unique<TreeGeneratorViewModel>(
          *m_settingsStore, dialogs,
          TreeGeneratorViewModel::Services{.logScheduler = options.logScheduler}))
    , m_housekeeping(std::make_unique<HousekeepingViewModel>(
          *m_settingsStore, dialogs, HousekeepingSetup{.logScheduler = options.logScheduler}))
    , m_freqCheck(std::make_unique<FreqCheckViewModel>(
          *m_settingsStore, FreqCheckServices{nullptr, nullptr, options.logScheduler, {}, {}, {}}))
    , m_controlLog(std::make_unique<LogBuffer>(options.logScheduler))
    ,
    // Read once; this first value is neither stored again nor announced.
    m_httpControlSettings(storedControlSettings(*m_settingsStore))
    , m_httpControlStatus(std::make_unique<HTTPControlStatus>())
    , m_commandRouter(std::make_unique<CommandRouter>(*m_controlLog))
    , m_controlServer(std::make_unique<LocalControlServer>(
          *m_commandRouter, *m_controlLog, *m_httpControlStatus,
          [model = QPointer<AppModel>(this)] {
              // The server asks for the settings each time through this function instead of
              // keeping a reference. Once the model is gone the guarded pointer tests false, and
              // the defaults are answered in place of reading a destroyed object.
              return model ? model->httpControlSettings() : HTTPControlSettings::defaults();
          },
          std::move(options.controlServer))) {
    // Both notes were worked out before the settings module existed, so they wait until here,
    // where its log can take them. An absent note adds no line.
    for (const auto* note : {&m_settingsLockNote, &m_dataFolderNote})
        if (*note) m_settings->log().append(LogSeverity::warning, QString::fromStdString(**note));
    // The status is filled from the stored settings, so a reader sees the configured state even
    // before startControlSurfaces() has run.
    m_httpControlStatus->setEnabled(m_httpControlSettings.httpControlEnabled);
    m_httpControlStatus->setBindAddress(QStringLiteral("127.0.0.1"));
    m_httpControlStatus->setPort(HTTPControlSettings::effectivePort(m_httpControlSettings.port));
    // The signals connected here are forwarded without their arguments. A receiver of
    // saveFailuresChanged() is told only that something changed and calls saveFailures() for the
    // present list.
    connect(m_settingsStore.get(), &SettingsStore::saveFailed, this, &AppModel::saveFailuresChanged);
    connect(m_settingsStore.get(), &SettingsStore::saveRecovered, this,
            &AppModel::saveFailuresChanged);
    connect(m_cadrio.get(), &tarsil::app::CadrioHost::autosaveFailureChanged, this,
            &AppModel::saveFailuresChanged);
    // Last: the router reaches the modules through the finished model.
    m_commandRouter->setAppModel(this);
}

// Asks for the folder's problem and returns nothing when there is none. An unwritable folder gives
// "can't write to", and every other kind of problem gives "can't make". The constructor calls this
// with "Reelkit" appended to the application support location, and skips it when there is no such
// location.
std::optional<std::string> AppModel::dataFolderNote(const std::filesystem::path& folder) {
    const auto problem = folderWriteProblem(folder);
    if (!problem) return std::nullopt;
    return fmt::format("Reelkit can't {} its data folder {} ({}): the ledgers, logs and saved work it keeps "
                       "there cannot be saved during this run, and each such save says so when it fails.",
                       problem->kind == FolderProblem::Kind::unwritable ? "write to" : "make",
                       SettingsStore::pathForDisplay(folder).toStdString(),
                       problem->text([](const std::filesystem::path& at) {
                           // Both paths are normalised as text before they are compared, so
                           // "/home/./x" and "/home/x" count as the same folder. Only the home
                           // folder gets the extra words; another path is shown bare.
                           return at.lexically_normal() == AppPaths::home().lexically_normal()
                                      ? "the home folder " + at.string()
                                      : at.string();
                       }));
}

// Asks both sources on each call and caches nothing, so a failure that has been recovered from is
// missing from the next answer without any clean-up here.
std::vector<std::string> AppModel::saveFailures() const {
    std::vector<std::string> failures;
    if (const auto& settings = m_settingsStore->saveFailure()) failures.push_back(*settings);
    if (auto autosave = m_cadrio->autosaveFailure()) failures.push_back(std::move(*autosave));
    return failures;
}

// Defined here because the header only forward-declares most of the view models, and deleting
// through a unique_ptr needs the complete type. Members end in reverse order of declaration: the
// control server goes first, while the router, log and status it refers to still exist, and the
// settings store goes after all the modules built on it.
AppModel::~AppModel() = default;


void AppModel::setHTTPControlSettings(const HTTPControlSettings& settings) {
    // Equal settings end here, with no write, no server call and no signal. A listener that sets
    // the same value again in answer to the signal therefore cannot start a loop.
    if (settings == m_httpControlSettings) return;
    m_httpControlSettings = settings;
    // Stored before anyone acts on it, so a server restart never runs on
    // settings that a crash would lose.
    m_settingsStore->writeKeepingUnknown(m_httpControlSettings, HTTPControlSettings::defaultsKey);
    m_controlServer->applyNewSettings(m_httpControlSettings);
    // Listeners come last, when the store and the server have both been given the new settings, so
    // what they read back agrees with the signal.
    emit httpControlSettingsChanged(m_httpControlSettings);
}

void AppModel::startControlSurfaces() {
    m_controlServer->start();
    // Without an application object there is no quit to wait for, and the hook is left out. Naming
    // this model as the context ends the connection with it, so a later quit does not call into a
    // destroyed model. Each call would add another connection, which is one reason to call this
    // once.
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { m_controlServer->stop(); });
}

void AppModel::runHTTPControlLocalTest() { m_controlServer->runLocalConnectionTest(); }

namespace {

// The switch has no default, so a compiler can warn when a new kind lacks its word. The last
// return answers for a value outside the enumeration.
std::string_view watchStateWord(WatchFolderEngine::Status::Kind kind) {
    switch (kind) {
    case WatchFolderEngine::Status::Kind::idle: return "idle";
    case WatchFolderEngine::Status::Kind::watching: return "watching";
    case WatchFolderEngine::Status::Kind::processing: return "processing";
    case WatchFolderEngine::Status::Kind::waiting: return "waiting";
    case WatchFolderEngine::Status::Kind::error: return "error";
    }
    return "idle";
}

// Builds one payload from an engine, the folder chosen in the settings and, where given, a status
// that overrides the engine's own. With neither a status nor an engine the watch is idle. If the
// engine watches "/a" while the settings already say "/b", the payload names "/a" until the status
// is idle again, then "/b". With no session and no chosen folder, the folder field is left
// untouched.
WatchStatusPayload watchStatusOf(std::string watch, const WatchFolderEngine* engine,
                                 const std::string& chosenFolder,
                                 std::optional<WatchFolderEngine::Status> shown = std::nullopt) {
    WatchStatusPayload payload;
    payload.watch = std::move(watch);
    const auto status = shown ? *shown : engine ? engine->status() : WatchFolderEngine::Status::idle();
    payload.state = std::string(watchStateWord(status.kind));
    payload.status = status.text();
    // The folder of the session when one ran, else the one chosen.
    if (engine && engine->config() && status.kind != WatchFolderEngine::Status::Kind::idle)
        payload.folder = engine->config()->folder.string();
    else if (!chosenFolder.empty())
        payload.folder = chosenFolder;
    return payload;
}

} // namespace

// Lists the sync slots first, counted from 1 so that the names run "sync1", "sync2" and so on,
// then the burn-in watch, then the drx watch. Sync slots pass the status their view model shows,
// while the other two rely on the engine's.
std::vector<WatchStatusPayload> AppModel::watchStatuses() const {
    std::vector<WatchStatusPayload> watches;
    for (int slot = 1; slot <= SyncViewModel::slotCount; ++slot)
        watches.push_back(watchStatusOf(fmt::format("sync{}", slot), &m_sync->watchEngine(slot),
                                        SyncViewModel::normalizedWatchFolderPath(m_sync->source(slot)),
                                        m_sync->watchStatus(slot)));
    const auto& lut = m_frameExtract->lutBurnInSettings().watch.folderPath;
    // The engine is asked for only when a burn-in exists. Otherwise a null pointer goes in, and
    // the watch is reported as idle with the folder from the settings.
    watches.push_back(watchStatusOf(
        "lutBurnIn", m_frameExtract->hasLutBurnIn() ? &m_frameExtract->lutBurnIn().watchEngine() : nullptr, lut));
    watches.push_back(watchStatusOf("drx", &m_housekeeping->drxWatchEngine(),
                                    m_housekeeping->settings().drxWatch.folderPath));
    return watches;
}

std::optional<std::string> AppModel::projectTitle() const {
    return projectTitle(m_project->settings());
}

// Works on the settings passed in, so it needs no model. Client " A " with job "B1" gives "A B1",
// and a blank client gives "B1" without a leading space, because blanks are dropped before the
// join.
std::optional<std::string> AppModel::projectTitle(const ProjectSettings& settings) {
    QStringList parts;
    for (const std::string* field : {&settings.client, &settings.job}) {
        const QString trimmed = QString::fromStdString(*field).trimmed();
        if (!trimmed.isEmpty()) parts.push_back(trimmed);
    }
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QLatin1Char(' ')).toStdString();
}

} // namespace reelkit
