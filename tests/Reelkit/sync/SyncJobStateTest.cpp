#include <gtest/gtest.h>

#include "sync/SyncJobState.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using State = SyncJobState;
using Phase = SyncJobState::Phase;

const auto t0 = std::chrono::system_clock::time_point{} + 1000s;

SyncSummary summaryWithFiles(std::optional<int> files) { return {1000, 5, files, 1.5}; }

TEST(SyncJobStateTest, PillTextsAndPhases) {
    SyncProgress progress;
    progress.percent = 45;
    // A seal reading the copy back, with the run's figures.
    SyncProgress sealing;
    sealing.percent = 80;
    sealing.bytesTransferred = 2'900'000'000;
    sealing.bytesTotal = 3'600'000'000;
    sealing.currentFile = "CLIPS/A001.mov";
    // A run that resumed an earlier one: 2 copied now, 2,010 delivered.
    auto resumed = summaryWithFiles(2);
    resumed.filesDelivered = 2010;
    const struct {
        State state;
        const char* text;
        Phase phase;
    } cases[] = {
        {State::Idle{}, "Idle", Phase::resting},
        {State::Disabled{}, "Disabled", Phase::disabled},
        {State::Preparing{}, "Preparing…", Phase::preparing},
        {State::CheckingSource{}, "Checking source…", Phase::checking},
        {State::CheckingDestination{}, "Checking destination…", Phase::checking},
        {State::BuildingFileList{}, "Building file list…", Phase::checking},
        {State::Copying{progress}, "45%", Phase::working},
        {State::Verifying{}, "Verifying…", Phase::working},
        {State::Sealing{}, "Sealing (ASC MHL)…", Phase::working},
        {State::Sealing{sealing}, "Sealing (ASC MHL)… 80% 2.7 GB of 3.4 GB · CLIPS/A001.mov", Phase::working},
        {State::Sealing{SyncProgress{}}, "Sealing (ASC MHL)…", Phase::working},
        {State::CancelRequested{}, "Cancel requested…", Phase::cancelled},
        {State::Cancelling{}, "Cancelling…", Phase::cancelled},
        {State::Completed{summaryWithFiles(std::nullopt)}, "Completed", Phase::completed},
        {State::Completed{summaryWithFiles(0)}, "Completed · 0 files", Phase::completed},
        {State::Completed{summaryWithFiles(1)}, "Completed · 1 file", Phase::completed},
        {State::Completed{summaryWithFiles(2)}, "Completed · 2 files", Phase::completed},
        {State::Completed{resumed}, "Completed · 2010 files", Phase::completed},
        {State::CompletedWithFailures{{}, 1, "m.mhl"}, "Copied · 1 hash FAILURE", Phase::failed},
        {State::CompletedWithFailures{{}, 0, "m.mhl"}, "Copied · 0 hash FAILURES", Phase::failed},
        {State::CompletedWithFailures{{}, 3, "m.mhl"}, "Copied · 3 hash FAILURES", Phase::failed},
        {State::Cancelled{}, "Cancelled", Phase::cancelled},
        {State::Cancelled{""}, "Cancelled · possible partial file", Phase::cancelled},
        {State::Cancelled{"rsync stopped mid-file"}, "Cancelled · possible partial file", Phase::cancelled},
        {State::Failed{"", std::nullopt}, "Failed — ", Phase::failed},
        {State::Failed{"rsync exited with code 23", 23}, "Failed — rsync exited with code 23", Phase::failed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.pillText(), c.text);
        EXPECT_EQ(c.state.phase(), c.phase) << c.text;
    }
    EXPECT_EQ(State().pillText(), "Idle");
}

/// A finished copy says what proved it: compared with the card and sealed,
/// sealed only, or nothing.
TEST(SyncJobStateTest, AFinishedCopySaysWhatWasCompared) {
    const State::SealFacts generation1{1, 12, 1'288'490'189, "xxh64"};
    const struct {
        State state;
        const char* text;
        Phase phase;
    } cases[] = {
        {State::Completed{summaryWithFiles(12), true, generation1},
         "Completed · 12 files · compared with the card, sealed in xxh64 (generation 1)", Phase::completed},
        {State::Completed{summaryWithFiles(std::nullopt), true, State::SealFacts{7, 1, 1, "xxh64"}},
         "Completed · compared with the card, sealed in xxh64 (generation 7)", Phase::completed},
        {State::Completed{summaryWithFiles(12), false, generation1}, "Copied · sealed, not compared with the card",
         Phase::copied},
        {State::Completed{summaryWithFiles(12), false, std::nullopt}, "Copied · not verified", Phase::copied},
        {State::Completed{summaryWithFiles(12), true, std::nullopt}, "Completed · 12 files", Phase::completed},
        // Card files left out, an earlier copy of each kept: no whole copy.
        {State::Completed{summaryWithFiles(12), true, generation1, {"Clips/A001.mov"}},
         "Copied but for 1 conflict — Clips/A001.mov changed on the card since delivered; the copy delivered "
         "then is kept, the card's is not copied",
         Phase::copied},
        {State::Completed{summaryWithFiles(12), true, std::nullopt, {"A\nB.mov", "C.mov"}},
         "Copied but for 2 conflicts — A\\nB.mov and 1 more changed on the card since delivered; the copy "
         "delivered then is kept, the card's is not copied",
         Phase::copied},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.pillText(), c.text);
        EXPECT_EQ(c.state.phase(), c.phase) << c.text;
    }
}

TEST(SyncJobStateTest, ShortLabels) {
    SyncProgress full;
    full.percent = 45;
    full.bytesTransferred = 1234567;
    full.speed = "12.34MB/s";
    full.eta = "0:01:02";
    full.currentFile = "A001/clip001.mov";
    SyncProgress onlyFile;
    onlyFile.currentFile = "clip.mov";
    SyncProgress emptyFile;
    emptyFile.currentFile = "";
    SyncProgress doneEta;
    doneEta.eta = "0:00:00";
    SyncProgress hundred = doneEta;
    hundred.percent = 100;
    SyncProgress emptyEta;
    emptyEta.eta = "";
    const struct {
        SyncProgress progress;
        const char* label;
    } cases[] = {
        {full, "45% 1.2 MB 12.34MB/s ETA 0:01:02 · A001/clip001.mov"},
        {onlyFile, "Copying… · clip.mov"},
        {emptyFile, "Copying… · "},
        {SyncProgress{}, "Copying…"},
        {doneEta, "Copying…"},
        {emptyEta, "Copying…"},
        {hundred, "100%"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.progress.shortLabel(), c.label);
}

TEST(SyncJobStateTest, MergingKeepsKnownFieldsAndTakesTheUpdatesTime) {
    SyncProgress current;
    current.currentFile = "A001/clip001.mov";
    current.bytesTransferred = 500;
    current.percent = 10;
    current.filesTransferred = 3;
    current.filesRemaining = 7;
    current.filesTotal = 10;
    current.capturedAt = t0;
    SyncProgress update;
    update.percent = 55;
    update.capturedAt = t0 + 1s;

    const auto merged = current.merging(update);
    EXPECT_EQ(merged.percent, 55);
    EXPECT_EQ(merged.capturedAt, t0 + 1s);
    EXPECT_EQ(merged.currentFile, current.currentFile);
    EXPECT_EQ(merged.bytesTransferred, 500);
    EXPECT_EQ(merged.filesTotal, 10);
    EXPECT_EQ(current.percent, 10) << "operands are not changed";

    SyncProgress empty;
    empty.capturedAt = t0 + 2s;
    auto keptAll = current.merging(empty);
    keptAll.capturedAt = current.capturedAt;
    EXPECT_EQ(keptAll, current);
    EXPECT_EQ(current.merging(current), current);
}

TEST(SyncJobStateTest, EqualityComparesCaseAndPayload) {
    SyncProgress a;
    a.capturedAt = t0;
    SyncProgress b = a;
    b.capturedAt = t0 + 1ms;
    EXPECT_NE(a, b);
    EXPECT_NE(State(State::Copying{a}), State(State::Copying{b}));
    EXPECT_EQ(State(State::Copying{a}), State(State::Copying{a}));
    EXPECT_NE(State(State::Idle{}), State(State::Disabled{}));
    EXPECT_NE(State(State::Failed{"x", 1}), State(State::Failed{"x", std::nullopt}));
    EXPECT_NE(summaryWithFiles(std::nullopt), summaryWithFiles(0));
    const State failed = State::Failed{"x", 1};
    ASSERT_TRUE(failed.is<State::Failed>());
    EXPECT_EQ(failed.get<State::Failed>()->exitCode, 1);
    EXPECT_EQ(failed.get<State::Idle>(), nullptr);
}

} // namespace
} // namespace reelkit
