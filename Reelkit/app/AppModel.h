#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/SettingsStore.h"
#include "control/ControlAppModel.h"
#include "control/HTTPControlSettings.h"
#include "control/LocalControlServer.h"
#include "project/ProjectCalendar.h"

namespace tarsil::app {
class CadrioHost;
}

namespace reelkit {

class CommandRouter;
class DialogService;
class CardwiseViewModel;
class DiskSpeedViewModel;
class HTTPControlStatus;
class LogBuffer;
class LogScheduler;
class ExposureDeltaViewModel;
class FlickerFreeViewModel;
class FreqCheckViewModel;
class FileComparatorViewModel;
class FrameExtractViewModel;
class HousekeepingViewModel;
class MHLVerifyViewModel;
class MultiPingProber;
class MultiPingViewModel;
class ProjectViewModel;
class SettingsViewModel;
class SyncViewModel;
class TagsmithViewModel;
class TreeGeneratorViewModel;
class LensDataViewModel;
class RenderCheckViewModel;
struct ProjectSettings;
class UserDefaults;

/// The root of the application's objects: the settings store, the settings
/// module, every built module's view model, the control log, the control
/// server's settings and status, the command router and the control server,
/// made once at start-up and kept for the life of the process. It is the one place where modules are wired to each
/// other; the main window reads every view model from it, so switching
/// modules never creates or ends one. HTTP control reaches it through
/// ControlAppModel. Main thread only.
class AppModel : public ControlAppModel {
    Q_OBJECT

public:
    struct Options {
        /// The user's calendar when empty.
        std::optional<ProjectCalendar> calendar;
        /// How the activity logs wait; the event loop when null.
        std::shared_ptr<LogScheduler> logScheduler;
        /// The time stamped on stored master configurations; the system clock when empty.
        SettingsStore::Clock clock;
        /// Time-outs and limits of the control server.
        LocalControlServer::Options controlServer;
        /// Writes the frame-line autosave; the atomic file write when empty.
        std::function<void(const std::filesystem::path&, std::string_view)> frameLineAutosaveWrite;
        /// Makes what pings MultiPing's hosts; the ping engine when empty.
        std::function<std::unique_ptr<MultiPingProber>()> multiPingProber;
        /// What the start found about guarding these settings that holds for
        /// the whole run (their drive keeps no locks); said across the window
        /// and in the settings log.
        std::optional<std::string> settingsLockNote;
    };

    /// Builds the whole graph in start-up order. `defaults` and `dialogs`
    /// must outlive the model. Never fails: unreadable settings give defaults.
    AppModel(UserDefaults& defaults, SettingsStore::Locations locations, DialogService& dialogs,
             Options options = {}, QObject* parent = nullptr);
    ~AppModel() override;

    SettingsStore& settingsStore() noexcept { return *m_settingsStore; }
    SettingsViewModel& settings() noexcept { return *m_settings; }
    ProjectViewModel& project() noexcept { return *m_project; }
    /// The frame-line tool's host, made once between the project and sync modules.
    tarsil::app::CadrioHost& cadrio() noexcept { return *m_cadrio; }
    SyncViewModel& sync() noexcept override { return *m_sync; }
    RenderCheckViewModel& renderCheck() noexcept { return *m_renderCheck; }
    TagsmithViewModel& tagsmith() noexcept { return *m_tagsmith; }
    FileComparatorViewModel& fileComparator() noexcept { return *m_fileComparator; }
    TreeGeneratorViewModel& treeGenerator() noexcept { return *m_treeGenerator; }
    ExposureDeltaViewModel& exposureDelta() noexcept { return *m_exposureDelta; }
    FlickerFreeViewModel& flickerFree() noexcept { return *m_flickerFree; }
    CardwiseViewModel& cardwise() noexcept { return *m_cardwise; }
    MultiPingViewModel& multiPing() noexcept { return *m_multiPing; }
    DiskSpeedViewModel& diskSpeed() noexcept { return *m_diskSpeed; }
    FrameExtractViewModel& frameExtract() noexcept { return *m_frameExtract; }
    MHLVerifyViewModel& mhlVerify() noexcept { return *m_mhlVerify; }
    HousekeepingViewModel& housekeeping() noexcept { return *m_housekeeping; }
    FreqCheckViewModel& freqCheck() noexcept { return *m_freqCheck; }
    LensDataViewModel& lensData() noexcept { return *m_lensData; }
    LogBuffer& controlLog() noexcept { return *m_controlLog; }
    HTTPControlStatus& httpControlStatus() noexcept override { return *m_httpControlStatus; }
    LocalControlServer& controlServer() noexcept override { return *m_controlServer; }

    const HTTPControlSettings& httpControlSettings() const noexcept override { return m_httpControlSettings; }
    void setHTTPControlSettings(const HTTPControlSettings& settings) override;

    /// Starts the control server (when the settings enable it) and stops it
    /// when the application is about to quit. Once, at launch, before any
    /// window opens.
    void startControlSurfaces();
    void runHTTPControlLocalTest() override;
    std::vector<WatchStatusPayload> watchStatuses() const override;

    /// One sentence per kind of save that is failing now (the settings,
    /// the frame-line autosave), in that order; empty while every save
    /// succeeds. Shown on screen until the save succeeds again.
    std::vector<std::string> saveFailures() const;
    /// Said for the whole run when the settings file could not be read at
    /// start: nothing is saved to it (see SettingsStore::unreadableFile()).
    const std::optional<std::string>& settingsFileUnreadable() const noexcept {
        return m_settingsStore->unreadableFile();
    }
    /// Said for the whole run when a second copy cannot be kept from these
    /// settings (Options::settingsLockNote).
    const std::optional<std::string>& settingsLockNote() const noexcept { return m_settingsLockNote; }
    /// Said for the whole run when Reelkit's data folder can be neither
    /// written nor made: what the modules keep there fails to save.
    const std::optional<std::string>& dataFolderNote() const noexcept { return m_dataFolderNote; }
    /// The sentence of dataFolderNote() for the data folder `folder`
    /// ("<application data>/Reelkit"); nothing when files can be made there.
    static std::optional<std::string> dataFolderNote(const std::filesystem::path& folder);

    /// The current project's title for the frame-line leader: client then
    /// job, each trimmed, blanks left out, joined by one space; nothing
    /// when both are blank.
    std::optional<std::string> projectTitle() const;
    static std::optional<std::string> projectTitle(const ProjectSettings& settings);

Q_SIGNALS:
    /// saveFailures() changed.
    void saveFailuresChanged();

private:
    UserDefaults& m_defaults;
    std::optional<std::string> m_settingsLockNote;
    std::optional<std::string> m_dataFolderNote;
    // Declared in construction order; each uses those above it.
    std::unique_ptr<SettingsStore> m_settingsStore;
    std::unique_ptr<SettingsViewModel> m_settings;
    std::unique_ptr<ProjectViewModel> m_project;
    std::unique_ptr<tarsil::app::CadrioHost> m_cadrio;
    std::unique_ptr<SyncViewModel> m_sync;
    std::unique_ptr<RenderCheckViewModel> m_renderCheck;
    std::unique_ptr<TagsmithViewModel> m_tagsmith;
    std::unique_ptr<FileComparatorViewModel> m_fileComparator;
    std::unique_ptr<ExposureDeltaViewModel> m_exposureDelta;
    std::unique_ptr<FlickerFreeViewModel> m_flickerFree;
    std::unique_ptr<CardwiseViewModel> m_cardwise;
    std::unique_ptr<MultiPingViewModel> m_multiPing;
    std::unique_ptr<DiskSpeedViewModel> m_diskSpeed;
    std::unique_ptr<FrameExtractViewModel> m_frameExtract;
    std::unique_ptr<LensDataViewModel> m_lensData;
    std::unique_ptr<MHLVerifyViewModel> m_mhlVerify;
    std::unique_ptr<TreeGeneratorViewModel> m_treeGenerator;
    std::unique_ptr<HousekeepingViewModel> m_housekeeping;
    std::unique_ptr<FreqCheckViewModel> m_freqCheck;
    std::unique_ptr<LogBuffer> m_controlLog;
    HTTPControlSettings m_httpControlSettings;
    std::unique_ptr<HTTPControlStatus> m_httpControlStatus;
    std::unique_ptr<CommandRouter> m_commandRouter;
    std::unique_ptr<LocalControlServer> m_controlServer;
};

} // namespace reelkit
