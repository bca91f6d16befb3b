#include <gtest/gtest.h>

#include <chrono>

#include "platform/FileIdentity.h"

namespace reelkit {
namespace {

using namespace std::chrono;

TEST(FileIdentityTest, AnIdentityVouchesForLaterWritesOnlyOnceTheClockHasTickedPastItsLastChange) {
    // A file last changed at 1000 s (with `nanoseconds`, 0 where the file
    // system keeps whole seconds), looked at `after` its change.
    struct Case {
        const char* what;
        std::int64_t nanoseconds;
        milliseconds after;
        bool settled;
    };
    const Case cases[] = {
        {"fine times, looked at in the same tick", 500'000'000, 0ms, false},
        {"fine times, a few milliseconds on", 500'000'000, 5ms, false},
        {"fine times, a tenth of a second on", 500'000'000, 100ms, false},
        {"fine times, well past the tick", 500'000'000, 101ms, true},
        {"fine times, looked at a moment before the change (a clock set back)", 500'000'000, -50ms, false},
        {"fine times, changed further ahead than a tick", 500'000'000, -101ms, true},
        {"whole seconds, changed an hour ahead (a camera's clock)", 0, -3'600'000ms, true},
        {"whole seconds, changed a second ahead", 0, -1000ms, false},
        {"whole seconds, one second on", 0, 1000ms, false},
        {"whole seconds, two seconds on", 0, 2000ms, false},
        {"whole seconds, past two seconds", 0, 2001ms, true},
    };
    for (const auto& c : cases) {
        FileIdentity identity;
        identity.changedSeconds = 1000;
        identity.changedNanoseconds = c.nanoseconds;
        identity.modifiedSeconds = 1000;
        identity.modifiedNanoseconds = c.nanoseconds;
        const auto changed = system_clock::time_point(duration_cast<system_clock::duration>(
            seconds(1000) + nanoseconds(c.nanoseconds)));
        const auto takenAt = changed + c.after;
        EXPECT_EQ(identity.settledAt(takenAt), c.settled) << c.what;
        // Whoever waits for it to settle waits two ticks at most.
        if (!c.settled) EXPECT_LE(identity.settlesAt() - takenAt, 2 * (c.nanoseconds ? 100ms : 2000ms)) << c.what;
    }
}

} // namespace
} // namespace reelkit
