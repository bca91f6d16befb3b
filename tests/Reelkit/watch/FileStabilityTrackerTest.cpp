#include <gtest/gtest.h>

#include "watch/FileStabilityTracker.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using TimePoint = FileStabilityTracker::TimePoint;

struct FileStabilityTrackerTest : ::testing::Test {
    TimePoint now = TimePoint{} + 1000h;
    TimePoint modified = TimePoint{} + 10h;
    FileStabilityTracker tracker{[this] { return now; }};
};

TEST_F(FileStabilityTrackerTest, StableOnceUnchangedForTheMinimumInterval) {
    EXPECT_FALSE(tracker.observe("/a", 10, modified));
    EXPECT_TRUE(tracker.isPending("/a"));
    now += 999ms;
    EXPECT_FALSE(tracker.observe("/a", 10, modified));
    now += 1ms;
    EXPECT_TRUE(tracker.observe("/a", 10, modified));
    EXPECT_FALSE(tracker.isPending("/a"));
    // Taken once: the next sighting starts a new wait.
    EXPECT_FALSE(tracker.observe("/a", 10, modified));
}

TEST_F(FileStabilityTrackerTest, AChangeOfSizeOrDateRestartsTheWait) {
    const struct {
        std::int64_t size;
        TimePoint modified;
    } changes[] = {{11, modified}, {10, modified + 1ns}};
    for (const auto& change : changes) {
        FileStabilityTracker fresh{[this] { return now; }};
        fresh.observe("/a", 10, modified);
        now += 2s;
        EXPECT_FALSE(fresh.observe("/a", change.size, change.modified));
        now += 500ms;
        EXPECT_FALSE(fresh.observe("/a", change.size, change.modified));
        now += 500ms;
        EXPECT_TRUE(fresh.observe("/a", change.size, change.modified));
    }
}

TEST_F(FileStabilityTrackerTest, AnEmptyFileIsNeverStable) {
    tracker.observe("/empty", 0, modified);
    now += 1h;
    EXPECT_FALSE(tracker.observe("/empty", 0, modified));
    EXPECT_TRUE(tracker.isPending("/empty"));
    tracker.remove("/empty");
    EXPECT_EQ(tracker.pendingCount(), 0u);
}

} // namespace
} // namespace reelkit
