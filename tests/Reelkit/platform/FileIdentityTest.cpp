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
        {"fine times, looked at before the change (a clock set back)", 500'000'000, -50ms, false},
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
        EXPECT_EQ(identity.settledAt(changed + c.after), c.settled) << c.what;
    }
}

} // namespace
} // namespace reelkit
