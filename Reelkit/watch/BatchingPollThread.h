#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/FileDescriptor.h"

namespace reelkit {

/// A thread of its own that waits on one descriptor (and on being stopped)
/// and hands on what arrives in batches: each readiness of the descriptor
/// goes to `onReady`, which says whether it added to the batch, and
/// `onBatch` runs once `latency` has passed since the batch's first
/// addition, so a burst of changes costs one call. Both run on the thread.
class BatchingPollThread {
public:
    struct Handlers {
        /// `revents` as poll() gave them; true when the batch grew.
        std::function<bool(short revents)> onReady;
        std::function<void()> onBatch;
    };

    /// @param name the thread's name, at most 15 characters.
    BatchingPollThread(const char* name, int fd, short events, std::chrono::milliseconds latency,
                       Handlers handlers);
    /// Stops the thread and waits for it.
    ~BatchingPollThread();
    BatchingPollThread(const BatchingPollThread&) = delete;
    BatchingPollThread& operator=(const BatchingPollThread&) = delete;

    /// False when the thread's stop signal cannot be made.
    bool start();

private:
    void run();

    const char* m_name;
    int m_fd;
    short m_events;
    std::chrono::milliseconds m_latency;
    Handlers m_handlers;
    FileDescriptor m_wake;
    std::thread m_thread;
};

} // namespace reelkit
