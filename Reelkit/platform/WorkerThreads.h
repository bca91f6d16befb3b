#pragma once

// The threads an owner starts for blocking work it reports on: each is
// asked to stop and joined before the owner goes, so that no job ever
// reads an owner, an engine or a Qt object that has been destroyed.

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace reelkit {

class WorkerThreads {
public:
    WorkerThreads() = default;
    /// Stops and joins every thread still running.
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    /// Runs `job` on a thread of its own; its token is stopped by `stopAll`
    /// and by the destructor. Threads that have ended are joined here, so
    /// the set holds only what still runs.
    void start(std::function<void(std::stop_token)> job);
    /// A job that takes its stop from elsewhere (the owner's own stop source).
    void start(std::function<void()> job);

    /// Asks every running job to stop, without waiting.
    void stopAll();
    /// Asks every job to stop and waits for each. Call it first in an
    /// owner's destructor when jobs read the owner's members.
    void stopAndJoin();

    /// Threads started and not yet joined.
    std::size_t running() const;

private:
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    void joinEnded();

    mutable std::mutex m_mutex;
    std::list<Worker> m_workers;
};

/// A job launcher for the view models' seams, `void(std::function<void()>)`,
/// that runs each job on `threads`.
inline std::function<void(std::function<void()>)> launcherOn(WorkerThreads& threads) {
    return [&threads](std::function<void()> job) { threads.start(std::move(job)); };
}

} // namespace reelkit
