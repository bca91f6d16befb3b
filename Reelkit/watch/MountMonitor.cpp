#include "watch/MountMonitor.h"

#include <cerrno>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "platform/FileDescriptor.h"
#include "platform/MountTable.h"

namespace reelkit {

class MountInfoMonitor::Session {
public:
    Session(const std::filesystem::path& mountinfo, std::function<void()> onChange,
            std::chrono::milliseconds latency)
        : m_changes(mountinfo)
        , m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
        , m_onChange(std::move(onChange))
        , m_latency(latency) {}

    ~Session() {
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(m_wake.get(), &one, sizeof one);
            m_thread.join();
        }
    }

    bool open() {
        if (m_changes.fd() < 0 || !m_wake) return false;
        m_thread = std::thread([this] { run(); });
        return true;
    }

private:
    void run() {
        ::pthread_setname_np(::pthread_self(), "reelkit-mounts");
        std::optional<std::chrono::steady_clock::time_point> deadline;
        for (;;) {
            int timeout = -1;
            if (deadline) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    *deadline - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
            }
            pollfd fds[2] = {{m_wake.get(), POLLIN, 0}, {m_changes.fd(), POLLPRI, 0}};
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR) return;
            if (fds[0].revents) return;
            if (fds[1].revents & (POLLPRI | POLLERR)) {
                m_changes.consume();
                if (!deadline) deadline = std::chrono::steady_clock::now() + m_latency;
            }
            if (deadline && std::chrono::steady_clock::now() >= *deadline) {
                deadline.reset();
                if (m_onChange) m_onChange();
            }
        }
    }

    MountTableChanges m_changes;
    FileDescriptor m_wake;
    std::function<void()> m_onChange;
    std::chrono::milliseconds m_latency;
    std::thread m_thread;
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
