#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/AppCommand.h"
#include "control/CommandResponse.h"
#include "control/ControlAppModel.h"
#include "control/SyncStatusResponse.h"

namespace reelkit {

class FileManagerRevealer;
class LogBuffer;
struct ExternalButtonMapping;

/// Carries out remote commands and button taps for the control server. Each
/// call writes one line to the control log, checks what it needs in the
/// sync module, then starts a sync slot, shows a folder in the file manager
/// or refuses, and always ends in a CommandResponse. Only the three sync
/// commands change anything; cancel and eject need a confirmation inside
/// the application and are always refused here, so the remote path never
/// stops a run or ejects a drive. Main thread only.
class CommandRouter : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    struct Options {
        /// The time of answers and log lines; the system clock when empty.
        Clock clock;
        /// Shows folders; the desktop's file manager when null.
        std::shared_ptr<FileManagerRevealer> revealer;
    };

    /// `log` must outlive the router.
    explicit CommandRouter(LogBuffer& log, Options options = {}, QObject* parent = nullptr);
    ~CommandRouter() override;

    /// The application model through which the sync module is reached,
    /// held weakly: once it is gone (or before it is set) the commands that
    /// need it answer "AppModel not wired.".
    void setAppModel(ControlAppModel* model);

    /// Logs and runs one command. `source` names the caller in the log line.
    CommandResponse handle(AppCommand command, const QString& source);
    /// Logs one tap of `buttonID` and runs the mapped command when the
    /// mapping is enabled; a disabled mapping is refused without running anything.
    CommandResponse handleButtonTap(const ExternalButtonMapping& mapping, const QString& buttonID,
                                    const QString& source);

    /// The sync module for control surfaces, computed now.
    SyncStatusResponse currentStatus() const;
    /// The watched folders of the application model; none without one.
    std::vector<WatchStatusPayload> watchStatuses() const;

private:
    CommandResponse reply(AppCommand command, bool ok, std::string message,
                          std::optional<bool> requiresConfirmation = std::nullopt) const;
    CommandResponse runSyncSelectedJob(int slot);
    CommandResponse requestCancelSync();
    CommandResponse openSourceFolder();
    CommandResponse openDestinationFolder();
    CommandResponse revealFolder(AppCommand command, const std::string& path);
    std::string timestamp() const;

    LogBuffer& m_log;
    Clock m_clock;
    std::shared_ptr<FileManagerRevealer> m_revealer;
    QPointer<ControlAppModel> m_appModel;
};

} // namespace reelkit
