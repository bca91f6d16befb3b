#pragma once

#include <QObject>

#include <vector>

#include "control/ControlReplies.h"
#include "control/HTTPControlSettings.h"

namespace reelkit {

class HTTPControlStatus;
class LocalControlServer;
class SyncViewModel;

/// The application model as HTTP control sees it. The command router
/// reaches the sync module through it; the settings section reads and edits
/// the control settings, status and server through it. The application
/// model implements it, so control knows nothing of the layers above it.
/// Main thread only.
class ControlAppModel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ControlAppModel() override;

    /// The sync module, for the remote sync, reveal and status commands.
    virtual SyncViewModel& sync() noexcept = 0;

    virtual HTTPControlStatus& httpControlStatus() noexcept = 0;
    virtual LocalControlServer& controlServer() noexcept = 0;
    virtual const HTTPControlSettings& httpControlSettings() const noexcept = 0;
    /// Replaces the control settings when `settings` differs from them:
    /// stores the new record at once, hands it to the control server, then
    /// announces it with httpControlSettingsChanged. An equal record changes
    /// and writes nothing.
    virtual void setHTTPControlSettings(const HTTPControlSettings& settings) = 0;
    /// Runs the control server's local connection test; returns at once,
    /// the verdict lands in the status.
    virtual void runHTTPControlLocalTest() = 0;
    /// Every watched folder and whether it is really watched, for GET /status.
    virtual std::vector<WatchStatusPayload> watchStatuses() const { return {}; }

Q_SIGNALS:
    void httpControlSettingsChanged(const reelkit::HTTPControlSettings& settings);
};

} // namespace reelkit
