#pragma once

#include <filesystem>
#include <memory>

#include <QObject>

#include "platform/MountTable.h"

class QSocketNotifier;

namespace reelkit {

/// Tells when a file system is mounted, unmounted or changes its mount.
/// Tests emit mountsChanged() themselves. Main thread.
class MountWatcher : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void mountsChanged();
};

/// The kernel's own signal: the mount table file becomes "exceptional"
/// (POLLPRI) whenever the mounts of this namespace change.
class MountInfoWatcher final : public MountWatcher {
    Q_OBJECT

public:
    explicit MountInfoWatcher(const std::filesystem::path& mountinfo = "/proc/self/mountinfo",
                              QObject* parent = nullptr);
    ~MountInfoWatcher() override;

    /// False when the table could not be opened (nothing will be reported).
    bool isWatching() const noexcept { return m_changes.fd() >= 0; }

private:
    MountTableChanges m_changes;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace reelkit
