#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>

#include "core/LogScheduler.h"

namespace reelkit::test {

/// A LogScheduler driven by the test: time moves only in advance(), posted
/// jobs run only in runPosted(). post() may be called from any thread.
class ManualScheduler final : public LogScheduler {
public:
    Token runAfter(std::chrono::milliseconds delay, Job job) override;
    void cancel(Token token) override;
    void post(Job job) override;

    /// Moves the clock on and runs every timed job that falls due, in order.
    void advance(std::chrono::milliseconds by);
    /// Runs posted jobs in posting order, including ones they post; returns
    /// how many ran.
    int runPosted();

    int timedJobsWaiting() const { return static_cast<int>(m_timed.size()); }
    /// The delay of the most recent runAfter() call.
    std::chrono::milliseconds lastDelay() const { return m_lastDelay; }
    std::chrono::milliseconds now() const { return m_now; }

private:
    struct Timed {
        std::chrono::milliseconds due;
        Job job;
    };
    std::chrono::milliseconds m_now{0};
    std::chrono::milliseconds m_lastDelay{0};
    Token m_lastToken = 0;
    std::map<Token, Timed> m_timed;
    std::mutex m_postedMutex;
    std::deque<Job> m_posted;
};

} // namespace reelkit::test
