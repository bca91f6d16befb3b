#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace reelkit {

/// How the watch-folder engine waits, reaches its own thread and hands work
/// to other threads. The application's runs on the Qt event loop and a
/// thread pool; tests drive a manual one so that nothing sleeps.
class WatchScheduler {
public:
    using Job = std::function<void()>;
    using Token = std::uint64_t;

    virtual ~WatchScheduler() = default;

    /// Runs `job` on the owner's thread once `delay` has passed, unless
    /// cancelled first. Owner's thread only.
    virtual Token runAfter(std::chrono::milliseconds delay, Job job) = 0;
    /// Makes sure a job from runAfter() never runs. Owner's thread only.
    virtual void cancel(Token token) = 0;
    /// Runs `job` on the owner's thread, in posting order. Any thread.
    virtual void post(Job job) = 0;
    /// Runs `job` on some other thread; it may block on the file system.
    /// Any thread.
    virtual void runInBackground(Job job) = 0;
};

} // namespace reelkit
