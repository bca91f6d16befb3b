#include "platform/WorkerThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <semaphore>

namespace reelkit {
namespace {

// Waits, as a blocking job would, until its token is stopped.
void waitForStop(const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait(lock, stop, [] { return false; });
}

TEST(WorkerThreadsTest, TheOwnersEndStopsAndJoinsEveryJobBeforeItReturns) {
    std::atomic<int> ended = 0;
    std::counting_semaphore<2> started(0);
    {
        WorkerThreads threads;
        for (int i = 0; i < 2; ++i)
            threads.start([&](std::stop_token stop) {
                started.release();
                waitForStop(stop);
                ++ended;
            });
        started.acquire();
        started.acquire();
        EXPECT_EQ(threads.running(), 2U);
    }
    EXPECT_EQ(ended.load(), 2);
}

TEST(WorkerThreadsTest, AJobStartedByAnotherWhileTheSetEndsIsJoinedToo) {
    std::atomic<bool> childEnded = false;
    std::binary_semaphore started(0);
    {
        WorkerThreads threads;
        threads.start([&](std::stop_token stop) {
            started.release();
            waitForStop(stop);
            threads.start([&] { childEnded = true; });
        });
        started.acquire();
    }
    EXPECT_TRUE(childEnded.load());
}

TEST(WorkerThreadsTest, JobsThatHaveEndedAreJoinedAsNewOnesStart) {
    // An owner that starts a job a second for hours must not gather threads.
    WorkerThreads threads;
    for (int i = 0; i < 200; ++i) {
        std::binary_semaphore done(0);
        threads.start([&] { done.release(); });
        done.acquire();
    }
    // Each start joins what had ended before it; the last job or two may
    // still be leaving their threads.
    EXPECT_LE(threads.running(), 3U);
    threads.stopAndJoin();
    EXPECT_EQ(threads.running(), 0U);
}

} // namespace
} // namespace reelkit
