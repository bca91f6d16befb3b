#include "watch/MountMonitor.h"

#include <poll.h>

#include "platform/MountTable.h"
#include "watch/BatchingPollThread.h"

namespace reelkit {

class MountInfoMonitor::Session {
public:
    Session(const std::filesystem::path& mountinfo, std::function<void()> onChange,
            std::chrono::milliseconds latency)
        : m_changes(mountinfo)
        , m_onChange(std::move(onChange))
        , m_thread("reelkit-mounts", m_changes.fd(), POLLPRI, latency,
                   {[this](short revents) {
                        if (!(revents & (POLLPRI | POLLERR))) return false;
                        m_changes.consume();
                        return true;
                    },
                    [this] {
                        if (m_onChange) m_onChange();
                    }}) {}

    bool open() { return m_thread.start(); }

private:
    MountTableChanges m_changes;
    std::function<void()> m_onChange;
    /// Last: it stops before what it uses goes.
    BatchingPollThread m_thread;
};

MountInfoMonitor::MountInfoMonitor(std::function<void()> onChange, std::filesystem::path mountinfo,
                                   std::chrono::milliseconds latency)
    : m_onChange(std::move(onChange))
    , m_mountinfo(std::move(mountinfo))
    , m_latency(latency) {}

MountInfoMonitor::~MountInfoMonitor() {
    stop();
}

bool MountInfoMonitor::start() {
    if (m_session) return true;
    auto session = std::make_unique<Session>(m_mountinfo, m_onChange, m_latency);
    if (!session->open()) return false;
    m_session = std::move(session);
    return true;
}

void MountInfoMonitor::stop() {
    m_session.reset();
}

MountMonitorFactory MountInfoMonitor::factory() {
    return [](std::function<void()> onChange) {
        return std::make_unique<MountInfoMonitor>(std::move(onChange));
    };
}

} // namespace reelkit
