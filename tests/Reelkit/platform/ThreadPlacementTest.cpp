#include "platform/ThreadPlacement.h"

#include <algorithm>
#include <latch>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

namespace reelkit {
namespace {

std::vector<int> processorsOf(pthread_t thread) {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(pthread_getaffinity_np(thread, sizeof set, &set), 0);
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) processors.push_back(cpu);
    return processors;
}

/// Narrows the calling thread to `processors` for the test's length.
class PinnedCaller {
public:
    explicit PinnedCaller(const std::vector<int>& processors) {
        CPU_ZERO(&m_before);
        pthread_getaffinity_np(pthread_self(), sizeof m_before, &m_before);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : processors) CPU_SET(cpu, &set);
        m_pinned = pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
    }
    ~PinnedCaller() { pthread_setaffinity_np(pthread_self(), sizeof m_before, &m_before); }
    bool pinned() const { return m_pinned; }

private:
    cpu_set_t m_before;
    bool m_pinned = false;
};

TEST(ThreadPlacementTest, TheThreadGetsTheCallersOtherProcessorsOrIsLeftAsItWas) {
    const std::vector<int> available = processorsOf(pthread_self());
    if (available.size() < 2) GTEST_SKIP() << "needs two processors";
    // The caller narrowed to one processor (nowhere else to go), to two
    // (the other one) and, where there are, to three (the other two).
    for (std::size_t count = 1; count <= std::min<std::size_t>(3, available.size()); ++count) {
        const std::vector<int> callerMay(available.begin(), available.begin() + count);
        SCOPED_TRACE(::testing::Message() << count << " processor(s)");
        PinnedCaller caller(callerMay);
        ASSERT_TRUE(caller.pinned());
        std::latch release(1);
        std::jthread thread([&release] { release.wait(); });
        const int before = sched_getcpu();
        keepOffCallersProcessor(thread);
        const int after = sched_getcpu();
        const std::vector<int> placed = processorsOf(thread.native_handle());
        release.count_down();
        if (count == 1) {
            EXPECT_EQ(placed, callerMay);
            continue;
        }
        EXPECT_EQ(placed.size(), count - 1);
        for (int cpu : placed)
            EXPECT_NE(std::find(callerMay.begin(), callerMay.end(), cpu), callerMay.end()) << cpu;
        // Unless the caller moved meanwhile, the one taken away is its own.
        if (before == after) {
            EXPECT_EQ(std::find(placed.begin(), placed.end(), before), placed.end());
        }
    }
}

TEST(ThreadPlacementTest, AnEndedOrEmptyThreadIsLeftAlone) {
    std::jthread empty;
    keepOffCallersProcessor(empty);
    EXPECT_FALSE(empty.joinable());

    std::jthread ended([] {});
    ended.join();
    keepOffCallersProcessor(ended);
    EXPECT_FALSE(ended.joinable());
}

} // namespace
} // namespace reelkit
