#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QObject>

#include "core/LogBuffer.h"

namespace reelkit {

class DialogService;
class SettingsStore;

/// The settings module ("Tunewell"): registers the master configuration as
/// the `settings` module, chooses the default and working configuration
/// files and the auto-reference excluded folder, and exports and imports
/// universal settings files, logging every step. Main thread only.
class SettingsViewModel : public QObject {
    Q_OBJECT

public:
    /// `store` and `dialogs` must outlive the view model.
    SettingsViewModel(SettingsStore& store, DialogService& dialogs,
                      std::shared_ptr<LogScheduler> logScheduler = nullptr,
                      QObject* parent = nullptr);

    SettingsStore& store() noexcept { return m_store; }
    LogBuffer& log() noexcept { return m_log; }

    void browseDefaultSettings();
    void browseWorkingConfig();
    void browseExcludedDirectory();
    void clearExcludedDirectory();
    void saveCurrentAsWorking();
    void exportUniversalSettings();
    void importUniversalSettings();

private:
    std::optional<std::string> snapshotData() const;
    bool applyData(std::string_view data);

    SettingsStore& m_store;
    DialogService& m_dialogs;
    LogBuffer m_log;
};

} // namespace reelkit
