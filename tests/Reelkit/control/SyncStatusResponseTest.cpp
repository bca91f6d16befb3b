/*
 * Checks how the copy states of three slots become one sync status. SyncStatusProjection::of
 * condenses a list of states into progress, file and byte counts and the current file.
 * SyncStatusResponse::compute takes the slots with their source, destinations, busy flags and
 * warnings and yields the overall phase, the last error and one row per destination, which
 * toJson() then turns into the reply. The small builders at the top make the states and the
 * inputs, so that a test spells out just the values it is about. Nothing here reads a clock or a
 * disk: capture times are offsets from one fixed instant, and the reply's timestamp is passed in
 * as text.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "control/HTTPResponse.h"
#include "control/SyncStatusResponse.h"

namespace reelkit {
namespace {

using namespace std::chrono;
using S = SyncJobState;

// Midnight UTC on 1 March 2026. Which progress counts as the latest depends on capturedAt alone,
// so tests shift this instant by a second, as in t0 + 1s, instead of waiting.
const system_clock::time_point t0 = sys_days{year{2026} / 3 / 1};

// The percentage is passed on as given, so 150 or no value at all reaches the code under test. The
// file counts and bytesTotal stay unset; a test that needs them fills in a SyncProgress itself.
SyncJobState copying(std::optional<int> percent, std::optional<std::int64_t> bytes = {},
                     system_clock::time_point at = t0, std::optional<std::string> file = {}) {
    SyncProgress progress;
    progress.percent = percent;
    progress.bytesTransferred = bytes;
    progress.capturedAt = at;
    progress.currentFile = std::move(file);
    return S::Copying{progress};
}

/// Copied and sealed, but never compared with the card.
SyncJobState notCompared() {
    SyncJobState::Completed copied;
    // A Completed state starts out verified, which completed() relies on, so this flag has to be
    // cleared by hand to get the weaker outcome.
    copied.verified = false;
    return copied;
}

// Arguments left out stay absent and do not become zero, so a test can tell "not known" from
// "none". The order is files, bytes, files considered.
SyncJobState completed(std::optional<int> files = {}, std::optional<std::int64_t> bytes = {},
                       std::optional<int> considered = {}) {
    SyncSummary summary;
    summary.filesTransferred = files;
    summary.bytesTransferred = bytes;
    summary.filesConsidered = considered;
    return S::Completed{summary};
}

using Slots = std::array<std::vector<SyncJobState>, 3>;

// Places the lists in slots 1, 2 and 3. A slot left out gets an empty list, which means no
// destination state at all and is not the same as one Idle state.
Slots slotLists(std::vector<SyncJobState> one, std::vector<SyncJobState> two = {},
            std::vector<SyncJobState> three = {}) {
    return {std::move(one), std::move(two), std::move(three)};
}

// Leaves busy, destinationPaths and warnings at their defaults; a test that needs them sets them
// on the result before calling compute.
SyncStatusResponse::Inputs inputs(Slots states, std::string source = {},
                                  std::vector<std::string> destinations = {}) {
    SyncStatusResponse::Inputs in;
    in.slotStates = std::move(states);
    in.sync1Source = std::move(source);
    in.sync1Destinations = std::move(destinations);
    return in;
}

// A destination past copying counts as 1, so copying(50) with a seal gives (0.5 + 1.0) / 2 = 0.75,
// the Idle one being left out of the divisor. A percentage of 150 is capped at 100, which makes
// the second mean 1.0 and not 1.25.
TEST(SyncStatusResponseTest, ProgressIsTheMeanOverStatesThatAreNotIdle) {
    struct Case {
        std::vector<SyncJobState> states;
        std::optional<double> projected;
        double reported;
    };
    // The two expected columns differ only where no state carries a percentage: the projection is
    // then absent, while the response must still report a number. With copying(nullopt) and
    // completed() that is 1 completed of 2, or 0.5.
    const Case cases[] = {
        {{copying(50), S::Sealing{}, S::Idle{}}, 0.75, 0.75},
        {{copying(150), S::Verifying{}}, 1.0, 1.0},
        {{copying(0), S::Failed{"x", {}}}, 0.0, 0.0},
        // Without any percentage the projection has none, and the share of
        // completed destinations stands in.
        {{copying(std::nullopt), S::Sealing{}}, std::nullopt, 0.0},
        {{copying(std::nullopt), completed()}, std::nullopt, 0.5},
        {{}, std::nullopt, 0.0},
        {{S::Idle{}, S::Idle{}}, std::nullopt, 0.0},
        // completedWithFailures counts in the projection, not in the stand-in.
        {{S::CompletedWithFailures{{}, 1, "m"}, completed()}, std::nullopt, 0.5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyncStatusProjection::of(c.states).progress, c.projected);
        const auto status = SyncStatusResponse::compute(inputs(slotLists(c.states)), "t");
        EXPECT_DOUBLE_EQ(status.sync.progress, c.reported);
    }
}

TEST(SyncStatusResponseTest, CountsComeFromTheLatestProgressElseFromCompletedSummaries) {
    SyncProgress partial;
    partial.filesTotal = 10;
    partial.filesRemaining = 4;
    partial.capturedAt = t0;
    auto projection = SyncStatusProjection::of({S::Copying{partial}});
    // 10 files in all less 4 remaining gives 6; the progress carries no count of finished files
    // itself.
    EXPECT_EQ(projection.filesCompleted, 6);
    EXPECT_EQ(projection.filesTotal, 10);

    projection = SyncStatusProjection::of(
        {completed(3, 100, 4), completed(5, std::nullopt, 6), completed()});
    // Without a running copy the summaries are added up: 3 + 5 = 8 files transferred out of 4 + 6
    // = 10 considered. The third summary has no numbers and adds nothing, and the one known byte
    // count stands as 100. Summaries yield no byte total, so bytesTotal stays absent.
    EXPECT_EQ(projection.filesCompleted, 8);
    EXPECT_EQ(projection.filesTotal, 10);
    EXPECT_EQ(projection.bytesCompleted, 100);
    EXPECT_EQ(projection.bytesTotal, std::nullopt);

    // A run that resumed an earlier one counts what its destination holds.
    SyncSummary resumed;
    // filesDelivered takes precedence over filesTransferred when it is there: 2010 from the
    // resumed run plus 3 transferred by the other makes 2013, although the resumed run itself
    // moved 0 files.
    resumed.filesTransferred = 0;
    resumed.filesDelivered = 2010;
    projection = SyncStatusProjection::of({S::Completed{resumed}, completed(3)});
    EXPECT_EQ(projection.filesCompleted, 2013);

    // With no progress and no plain Completed state to count from, the counts are absent and not
    // zero.
    projection = SyncStatusProjection::of({S::CompletedWithFailures{{}, 1, "m"}, S::Idle{}});
    EXPECT_EQ(projection.filesCompleted, std::nullopt);
    EXPECT_EQ(projection.bytesCompleted, std::nullopt);

    // Of two progresses captured at the same moment the earlier one names the file.
    projection =
        SyncStatusProjection::of({copying(10, {}, t0, "A.mov"), copying(20, {}, t0, "B.mov"),
                                  copying(5, {}, t0 - 1s, "C.mov")});
    EXPECT_EQ(projection.currentFile, "A.mov");
    projection =
        SyncStatusProjection::of({copying(10, {}, t0, "A.mov"), copying(20, {}, t0 + 1s, "B.mov")});
    EXPECT_EQ(projection.currentFile, "B.mov");
}

TEST(SyncStatusResponseTest, ARunThatTellsItsBytesInAllIsMeasuredByThemThroughCopyAndSeal) {
    // A copy program's percentage is of its current file; the run's bytes
    // tell how far the whole run is.
    SyncProgress copy;
    copy.percent = 99;
    copy.bytesTransferred = 250;
    copy.bytesTotal = 1000;
    copy.capturedAt = t0;
    auto projection = SyncStatusProjection::of({S::Copying{copy}});
    // 250 of 1000 bytes, where the percentage of 99 would have given 0.99.
    EXPECT_EQ(projection.progress, 0.25);
    EXPECT_EQ(projection.bytesCompleted, 250);
    EXPECT_EQ(projection.bytesTotal, 1000);

    // The seal reading the copy back goes on from there, and names its file.
    SyncProgress seal;
    seal.bytesTransferred = 750;
    seal.bytesTotal = 1000;
    seal.currentFile = "A.mov";
    seal.capturedAt = t0 + 1s;
    projection = SyncStatusProjection::of({S::Sealing{seal}, S::Copying{copy}});
    // Progress is still the mean over both destinations, (0.75 + 0.25) / 2 = 0.5. The byte counts
    // are not added together: they come from the seal alone, whose progress was captured one
    // second later.
    EXPECT_EQ(projection.progress, 0.5);
    EXPECT_EQ(projection.bytesCompleted, 750);
    EXPECT_EQ(projection.bytesTotal, 1000);
    EXPECT_EQ(projection.currentFile, "A.mov");
    // On its own the seal reports 750 / 1000 = 0.75. A seal without byte counts would have counted
    // as 1.
    const auto status = SyncStatusResponse::compute(inputs(slotLists({S::Sealing{seal}})), "t");
    EXPECT_DOUBLE_EQ(status.sync.progress, 0.75);
}

// The estimate is bytes * 100 / percent, rounded to the nearest whole byte: 500 bytes at 40
// percent give 1250, and 10 bytes at 3 percent give 333.33, so 333. At 0 percent there is nothing
// to divide by, so there is no total. 150 is capped at 100, which makes the total equal to the 500
// bytes already copied.
TEST(SyncStatusResponseTest, BytesInAllAreEstimatedFromThePercentage) {
    struct Case {
        std::optional<int> percent;
        std::optional<std::int64_t> bytes;
        std::optional<std::int64_t> total;
    };
    const Case cases[] = {
        {40, 500, 1250}, {0, 500, std::nullopt}, {std::nullopt, 500, std::nullopt},
        {150, 500, 500}, {3, 10, 333},           {40, std::nullopt, std::nullopt},
        {6, 1, 17},  // 16.67 rounds up
        {8, 1, 13}}; // 12.5 rounds away from zero
    for (const Case& c : cases)
        EXPECT_EQ(SyncStatusProjection::of({copying(c.percent, c.bytes)}).bytesTotal, c.total)
            << c.percent.value_or(-1);
}

TEST(SyncStatusResponseTest, TheStateWordFollowsBusyThenFailureThenCompletion) {
    // The blank first entry stands for a destination row not filled in. The rows that expect ready
    // pass only if the usable second entry is found behind it.
    const std::vector<std::string> dest{"", "/Volumes/B"};
    struct Case {
        Slots states;
        std::array<bool, 3> busy;
        std::string source;
        SyncState::Phase phase;
    };
    // The first row is syncing even without a source, because a busy slot is enough. The second
    // has a completed copy in slot 1 and a failure in slot 3, and the failure decides. The last
    // has a source of nothing but white space, which counts as no source, so the phase is idle and
    // not ready.
    const Case cases[] = {
        {slotLists({S::Idle{}}, {S::Preparing{}}), {false, true, false}, "", SyncState::Phase::syncing},
        {slotLists({completed()}, {}, {S::Failed{"R", 1}}), {}, "/A", SyncState::Phase::error},
        {slotLists({completed()}), {}, "/A", SyncState::Phase::complete},
        // The weakest destination decides: one copy nothing compared with
        // the card, or one cancelled, and the whole is not complete.
        {slotLists({completed(), notCompared()}), {}, "/A", SyncState::Phase::copiedNotVerified},
        {slotLists({notCompared()}, {}, {notCompared(), S::Idle{}}), {}, "/A", SyncState::Phase::copiedNotVerified},
        // One that left out a card file, its earlier copy there kept, neither.
        {slotLists({completed(), S::Completed{{}, true, std::nullopt, {"A001.mov"}}}), {}, "/A",
         SyncState::Phase::copiedNotVerified},
        {slotLists({completed()}, {S::Cancelled{}}), {}, "/A", SyncState::Phase::ready},
        {slotLists({notCompared()}, {S::Failed{"R", {}}}), {}, "/A", SyncState::Phase::error},
        // A seal that found damage is an error: the drive is not to be trusted.
        {slotLists({completed(), S::CompletedWithFailures{{}, 1, "m"}, S::Idle{}}, {S::Cancelled{}}),
         {},
         "/A",
         SyncState::Phase::error},
        {slotLists({S::Idle{}}, {S::Cancelled{}}), {}, "/A", SyncState::Phase::ready},
        {slotLists({S::Idle{}}), {}, " \t ", SyncState::Phase::idle},
    };
    for (const Case& c : cases) {
        auto in = inputs(c.states, c.source, dest);
        in.busy = c.busy;
        EXPECT_EQ(SyncStatusResponse::compute(in, "t").sync.state, c.phase) << toString(c.phase);
    }
    // Failures in slots 1 and 3: the one from the later slot is reported.
    auto in = inputs(slotLists({S::Failed{"first", {}}}, {}, {S::Failed{"last", {}}}), "/A", dest);
    EXPECT_EQ(SyncStatusResponse::compute(in, "t").sync.lastError, "last");
}

TEST(SyncStatusResponseTest, EveryDestinationShowsItsOwnStateAndADamagedSealIsTheError) {
    auto in = inputs(slotLists({completed(3), S::CompletedWithFailures{{}, 2, "0002_CARD_2026-03-01_101500Z.mhl"}},
                           {S::Failed{"exit code 23", 23}, S::Cancelled{std::string("partial file left")}},
                           {copying(40, 500, t0, "A001.mov")}),
                     "/A", {"/Volumes/RAID", "/Volumes/SHUTTLE"});
    // Paths are matched to states by position. Slot 2 has two states but one path and slot 3 has a
    // state but no path, so those rows must still appear, with an empty path.
    in.destinationPaths = {std::vector<std::string>{"/Volumes/RAID", "/Volumes/SHUTTLE"},
                           std::vector<std::string>{"/Volumes/LTO"}, std::vector<std::string>{}};
    const auto sync = SyncStatusResponse::compute(in, "t").sync;
    EXPECT_EQ(sync.state, SyncState::Phase::error);
    // The last error in slot and row order.
    EXPECT_EQ(sync.lastError, "exit code 23");
    // The first two numbers are the slot and the row within it, both counted from 1. The last
    // field, the number of failed hashes, is filled only for completedWithFailures; a failed copy
    // leaves it empty even though it has an exit code.
    const std::vector<SyncDestinationStatus> expected{
        {1, 1, "/Volumes/RAID", "completed", "Completed \u00B7 3 files", std::nullopt},
        {1, 2, "/Volumes/SHUTTLE", "completedWithFailures",
         "2 ASC MHL hash failures recorded in 0002_CARD_2026-03-01_101500Z.mhl", 2},
        {2, 1, "/Volumes/LTO", "failed", "exit code 23", std::nullopt},
        {2, 2, "", "cancelled", "partial file left", std::nullopt},
        {3, 1, "", "copying", S(copying(40, 500, t0, "A001.mov")).pillText(), std::nullopt},
    };
    EXPECT_EQ(sync.destinations, expected);

    // The reply is written out and parsed again, so the checks see what a reader of the text would
    // see.
    const auto json = nlohmann::json::parse(SyncStatusResponse::compute(in, "t").toJson().dump());
    EXPECT_EQ(json["sync"]["destinations"][1]["failedHashes"], 2);
    EXPECT_EQ(json["sync"]["destinations"][1]["state"], "completedWithFailures");
    // A count that does not apply is left out of the object altogether and is not written as null.
    EXPECT_FALSE(json["sync"]["destinations"][0].contains("failedHashes"));

    // Alone, the damaged seal is the error and names its count.
    auto damaged = inputs(slotLists({completed(), S::CompletedWithFailures{{}, 1, "m.mhl"}}), "/A", {"/B"});
    const auto alone = SyncStatusResponse::compute(damaged, "t").sync;
    EXPECT_EQ(alone.state, SyncState::Phase::error);
    // One failure takes the singular "failure", where the row with 2 above reads "failures".
    EXPECT_EQ(alone.lastError, "1 ASC MHL hash failure recorded in m.mhl");
}

TEST(SyncStatusResponseTest, AnUncheckedCopyAndAnInterruptedOneSayWhatThePageSays) {
    // The second member is the verified flag, so this is the state notCompared() builds.
    S unchecked = S::Completed{{}, false};
    S interrupted = S::Interrupted{"/Volumes/RAID"};
    auto in = inputs(slotLists({unchecked}), "/A", {"/Volumes/RAID"});
    in.destinationPaths = {std::vector<std::string>{"/Volumes/RAID"}, std::vector<std::string>{},
                           std::vector<std::string>{}};
    auto sync = SyncStatusResponse::compute(in, "t").sync;
    ASSERT_EQ(sync.destinations.size(), 1U);
    EXPECT_EQ(sync.destinations[0].state, "copiedNotVerified");
    EXPECT_EQ(sync.destinations[0].message, "Copied \u00B7 not verified");
    // A copy that was not compared is a weaker success and not an error, so nothing is reported as
    // the last error.
    EXPECT_FALSE(sync.lastError);

    // Only the states change; the destination path set above is kept, and the row keeps its place.
    in.slotStates = slotLists({interrupted});
    sync = SyncStatusResponse::compute(in, "t").sync;
    const std::string text =
        "Interrupted \u2014 the copy to /Volumes/RAID is incomplete; run again to finish";
    // An interrupted copy puts the whole sync in error, and the same sentence serves as the last
    // error and as the row's message.
    EXPECT_EQ(sync.state, SyncState::Phase::error);
    EXPECT_EQ(sync.lastError, text);
    EXPECT_EQ(sync.destinations[0].state, "interrupted");
    EXPECT_EQ(sync.destinations[0].message, text);
}

/// A run whose global log could not be written keeps its outcome, and says
/// so beside it.
TEST(SyncStatusResponseTest, ARunsWarningsAreCarriedBesideItsOutcome) {
    auto in = inputs(slotLists({completed(3)}), "/A", {"/B"});
    auto response = SyncStatusResponse::compute(in, "t");
    EXPECT_TRUE(response.sync.warnings.empty());
    // Without warnings the key is missing from the reply, not present as an empty list.
    EXPECT_FALSE(response.toJson()["sync"].contains("warnings"));
    in.warnings = {"Sync 1: the global log /logs/x.log is incomplete, it could not be written (No space left on device)."};
    response = SyncStatusResponse::compute(in, "t");
    // The warning leaves the phase at complete: it must not turn a good copy into an error.
    EXPECT_EQ(response.sync.state, SyncState::Phase::complete);
    EXPECT_EQ(response.sync.warnings, in.warnings);
    const auto json = nlohmann::json::parse(response.toJson().dump());
    EXPECT_EQ(json["sync"]["warnings"][0], in.warnings[0]);
}

// Slot 2 is the one that runs in these cases, yet the names are taken from the source and
// destinations of slot 1.
TEST(SyncStatusResponseTest, NamesDescribeSlotOneWhateverSlotRuns) {
    struct Case {
        std::string source;
        std::vector<std::string> destinations;
        std::optional<std::string> sourceName;
        std::optional<std::string> destinationName;
    };
    // White space around a path and a slash at its end are dropped before the last component is
    // taken, so "/Volumes/B/" gives "B", while the space inside "C 1" stays. Blank destinations
    // are passed over. For "/" there is no component left, so the path itself is the name.
    const Case cases[] = {
        {"/Volumes/A001", {" \t", "/Volumes/B/"}, "A001", "B"},
        {"/Volumes/A001/", {}, "A001", std::nullopt},
        {"   ", {"/"}, std::nullopt, "/"},
        {"\t/Volumes/C 1 ", {"  /Volumes/D  "}, "C 1", "D"},
    };
    for (const Case& c : cases) {
        auto in = inputs(slotLists({S::Idle{}}, {copying(40)}), c.source, c.destinations);
        in.busy = {false, true, false};
        const auto status = SyncStatusResponse::compute(in, "t");
        EXPECT_EQ(status.sync.sourceName, c.sourceName) << c.source;
        EXPECT_EQ(status.sync.destinationName, c.destinationName) << c.source;
    }
}

TEST(SyncStatusResponseTest, WithoutAModelTheReplyIsIdleWithZeroCounts) {
    const auto status = SyncStatusResponse::unwired("2026-03-01T00:00:00Z");
    // Compares the whole text, so a change in indentation, key order or number format fails here
    // too. The counts are written as 0, whereas names, errors and destinations are left out.
    EXPECT_EQ(replyJSON(status.toJson()),
              "{\n  \"app\": \"Reelkit\",\n  \"ok\": false,\n  \"page\": \"sync\",\n  \"server\": "
              "\"running\",\n"
              "  \"sync\": {\n    \"bytesCompleted\": 0,\n    \"bytesTotal\": 0,\n    "
              "\"filesCompleted\": 0,\n"
              "    \"filesTotal\": 0,\n    \"progress\": 0.0,\n    \"state\": \"idle\"\n  },\n"
              "  \"timestamp\": \"2026-03-01T00:00:00Z\",\n  \"version\": \"1.0\"\n}");
}

} // namespace
} // namespace reelkit
