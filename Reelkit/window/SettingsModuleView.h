#pragma once

#include <functional>

#include <QWidget>

namespace reelkit {

class AppModel;
class DSBrowseEditable;
class DSButton;
class DSCheck;
class DSLogPanel;
class HTTPControlSettingsView;
class SettingsViewModel;
struct MasterConfig;

/// The settings module's page ("Tunewell"): the master configuration's
/// options, the control server's section, universal settings export and
/// import, and the module's activity log. Every control is bound to one
/// member of the store's master configuration or calls one operation of the
/// view model; the page keeps no state of its own. Main thread only.
class SettingsModuleView : public QWidget {
    Q_OBJECT

public:
    /// `viewModel` and `app` must outlive the page.
    SettingsModuleView(SettingsViewModel& viewModel, AppModel& app, QWidget* parent = nullptr);

    DSCheck* autoLoadDefaultsCheck() const { return m_autoLoadDefaults; }
    DSCheck* autoLoadWorkingCheck() const { return m_autoLoadWorking; }
    DSCheck* autoSaveCheck() const { return m_autoSave; }
    DSCheck* skipCameraRollsCheck() const { return m_skipCameraRolls; }
    DSCheck* skipStartupVolumeCheck() const { return m_skipStartupVolume; }
    DSBrowseEditable* defaultsFileRow() const { return m_defaultsFile; }
    DSBrowseEditable* configFileRow() const { return m_configFile; }
    DSBrowseEditable* excludedDirectoryRow() const { return m_excludedDirectory; }
    DSButton* saveCurrentButton() const { return m_saveCurrent; }
    DSButton* exportButton() const { return m_export; }
    DSButton* importButton() const { return m_import; }
    DSButton* clearLogButton() const { return m_clearLog; }
    DSLogPanel* logPanel() const { return m_logPanel; }

private:
    QWidget* buildDefaultSettings();
    QWidget* buildWorkingConfiguration();
    QWidget* buildAutoReferenceFilters();
    QWidget* buildControlServer();
    QWidget* buildUniversalSettings();
    QWidget* buildActivityLog();

    /// Sets the store's master configuration to a copy changed by `change`.
    void edit(const std::function<void(MasterConfig&)>& change);
    DSCheck* boundCheck(const QString& label, bool MasterConfig::*member);
    DSBrowseEditable* boundPath(std::string MasterConfig::*member, bool clearable);
    void refresh();

    SettingsViewModel& m_viewModel;
    AppModel& m_app;
    DSCheck* m_autoLoadDefaults = nullptr;
    DSCheck* m_autoLoadWorking = nullptr;
    DSCheck* m_autoSave = nullptr;
    DSCheck* m_skipCameraRolls = nullptr;
    DSCheck* m_skipStartupVolume = nullptr;
    DSBrowseEditable* m_defaultsFile = nullptr;
    DSBrowseEditable* m_configFile = nullptr;
    DSBrowseEditable* m_excludedDirectory = nullptr;
    DSButton* m_saveCurrent = nullptr;
    DSButton* m_export = nullptr;
    DSButton* m_import = nullptr;
    DSButton* m_clearLog = nullptr;
    DSLogPanel* m_logPanel = nullptr;
    HTTPControlSettingsView* m_controlServer = nullptr;
    std::vector<std::function<void(const MasterConfig&)>> m_refreshers;
};

} // namespace reelkit
