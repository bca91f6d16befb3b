#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace reelkit {

/// Tells when a file system is mounted or unmounted anywhere. A watched
/// folder's own events say nothing of a drive mounted over it: the watch
/// then sits on the folder the drive now hides. The engine's seam over the
/// kernel's mount table.
class MountMonitor {
public:
    virtual ~MountMonitor() = default;
    /// True when changes will be reported; false when this system does not
    /// tell (the engine then looks at its folder at every tick only).
    virtual bool start() = 0;
    /// No callback begins after this returns.
    virtual void stop() = 0;
};

/// `onChange` is called on the monitor's own thread after each change.
using MountMonitorFactory = std::function<std::unique_ptr<MountMonitor>(std::function<void()> onChange)>;

/// Polls /proc/self/mountinfo for the kernel's change signal on a thread of
/// its own, reporting a burst of changes (a drive with several partitions)
/// once `latency` after its first change.
class MountInfoMonitor final : public MountMonitor {
public:
    static constexpr std::chrono::milliseconds defaultLatency{200};

    explicit MountInfoMonitor(std::function<void()> onChange,
                              std::filesystem::path mountinfo = "/proc/self/mountinfo",
                              std::chrono::milliseconds latency = defaultLatency);
    ~MountInfoMonitor() override;
    MountInfoMonitor(const MountInfoMonitor&) = delete;
    MountInfoMonitor& operator=(const MountInfoMonitor&) = delete;

    bool start() override;
    void stop() override;

    static MountMonitorFactory factory();

private:
    class Session;
    std::function<void()> m_onChange;
    std::filesystem::path m_mountinfo;
    std::chrono::milliseconds m_latency;
    std::unique_ptr<Session> m_session;
};

} // namespace reelkit
