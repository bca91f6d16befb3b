#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;

namespace reelkit {

/// How a LogBuffer waits and hands work to its own thread. The real one uses
/// the Qt event loop; tests pass a manual one so that nothing sleeps.
class LogScheduler {
public:
    using Job = std::function<void()>;
    using Token = std::uint64_t;

    virtual ~LogScheduler() = default;

    /// Runs `job` on the owner's thread once `delay` has passed, unless
    /// cancelled first. Owner's thread only.
    virtual Token runAfter(std::chrono::milliseconds delay, Job job) = 0;
    /// Makes sure a job from runAfter() never runs. Owner's thread only.
    virtual void cancel(Token token) = 0;
    /// Runs `job` on the owner's thread; jobs posted from one thread run in
    /// the order they were posted. Any thread.
    virtual void post(Job job) = 0;
};

/// The event-loop scheduler of the thread that `context` lives on; posted
/// jobs are dropped once `context` is destroyed.
std::shared_ptr<LogScheduler> makeQtLogScheduler(QObject* context);

} // namespace reelkit
