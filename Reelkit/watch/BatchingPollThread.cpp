#include "watch/BatchingPollThread.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace reelkit {

BatchingPollThread::BatchingPollThread(const char* name, int fd, short events,
                                       std::chrono::milliseconds latency, Handlers handlers)
    : m_name(name)
    , m_fd(fd)
    , m_events(events)
    , m_latency(latency)
    , m_handlers(std::move(handlers))
    , m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

BatchingPollThread::~BatchingPollThread() {
    if (!m_thread.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wake.get(), &one, sizeof one);
    m_thread.join();
}

bool BatchingPollThread::start() {
    if (!m_wake || m_fd < 0) return false;
    if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    return true;
}

void BatchingPollThread::run() {
    ::pthread_setname_np(::pthread_self(), m_name);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        }
        pollfd fds[2] = {{m_wake.get(), POLLIN, 0}, {m_fd, m_events, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) return;
        if (fds[0].revents) return;
        if (fds[1].revents && m_handlers.onReady(fds[1].revents) && !deadline)
            deadline = std::chrono::steady_clock::now() + m_latency;
        if (deadline && std::chrono::steady_clock::now() >= *deadline) {
            deadline.reset();
            m_handlers.onBatch();
        }
    }
}

} // namespace reelkit
