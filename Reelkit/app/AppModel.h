#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "app/SettingsStore.h"
#include "control/HTTPControlSettings.h"
#include "project/ProjectCalendar.h"

namespace reelkit {

class DialogService;
class HTTPControlStatus;
class LogBuffer;
class LogScheduler;
class MHLVerifyViewModel;
class ProjectViewModel;
class SettingsViewModel;
class SyncViewModel;
struct ProjectSettings;
class UserDefaults;

/// The root of the application's objects: the settings store, the settings
/// module, every built module's view model, the control log and the control
/// server's settings and status, made once at start-up and kept for the
/// life of the process. It is the one place where modules are wired to each
/// other; the main window reads every view model from it, so switching
/// modules never creates or ends one. Main thread only.
class AppModel : public QObject {
    Q_OBJECT

public:
    struct Options {
        /// The user's calendar when empty.
        std::optional<ProjectCalendar> calendar;
        /// How the activity logs wait; the event loop when null.
        std::shared_ptr<LogScheduler> logScheduler;
        /// The time stamped on stored master configurations; the system clock when empty.
        SettingsStore::Clock clock;
    };

    /// Builds the whole graph in start-up order. `defaults` and `dialogs`
    /// must outlive the model. Never fails: unreadable settings give defaults.
    AppModel(UserDefaults& defaults, SettingsStore::Locations locations, DialogService& dialogs,
             Options options = {}, QObject* parent = nullptr);
    ~AppModel() override;

    SettingsStore& settingsStore() noexcept { return *m_settingsStore; }
    SettingsViewModel& settings() noexcept { return *m_settings; }
    ProjectViewModel& project() noexcept { return *m_project; }
    SyncViewModel& sync() noexcept { return *m_sync; }
    MHLVerifyViewModel& mhlVerify() noexcept { return *m_mhlVerify; }
    LogBuffer& controlLog() noexcept { return *m_controlLog; }
    HTTPControlStatus& httpControlStatus() noexcept { return *m_httpControlStatus; }

    const HTTPControlSettings& httpControlSettings() const noexcept { return m_httpControlSettings; }
    /// Replaces the control settings when `settings` differs from them:
    /// stores the new record at once, then announces it (the server applies
    /// it from there). An equal record changes and writes nothing.
    void setHTTPControlSettings(const HTTPControlSettings& settings);

    /// The current project's title for the frame-line leader: client then
    /// job, each trimmed, blanks left out, joined by one space; nothing
    /// when both are blank.
    std::optional<std::string> projectTitle() const;
    static std::optional<std::string> projectTitle(const ProjectSettings& settings);

Q_SIGNALS:
    void httpControlSettingsChanged(const reelkit::HTTPControlSettings& settings);

private:
    UserDefaults& m_defaults;
    // Declared in construction order; each uses those above it.
    std::unique_ptr<SettingsStore> m_settingsStore;
    std::unique_ptr<SettingsViewModel> m_settings;
    std::unique_ptr<ProjectViewModel> m_project;
    std::unique_ptr<SyncViewModel> m_sync;
    std::unique_ptr<MHLVerifyViewModel> m_mhlVerify;
    std::unique_ptr<LogBuffer> m_controlLog;
    HTTPControlSettings m_httpControlSettings;
    std::unique_ptr<HTTPControlStatus> m_httpControlStatus;
};

} // namespace reelkit
