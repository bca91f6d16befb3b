/*
 * Drives DiskSpeedRunner::run with fake passes that touch no file data, so order, wording and
 * figures can be checked exactly. A Harness holds the script (averages, cautions, hooks that may
 * throw or request a stop) and collects the updates, log lines, paths and buffers the runner
 * produces. Each test sets the script and settings first, calls run(), which returns when the turn
 * is over, and then reads what was collected. Failures and stops are injected by throwing from a
 * hook or through the stop source.
 */
#include <filesystem>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "disk_speed/engine/DiskSpeedRunner.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The severity is kept beside the text because several tests depend on it: the same result line is
// a success on its own and a warning when a caution came with it.
struct Line {
    std::string text;
    LogSeverity severity;
};

// Fake passes that move no bytes, scripted per call, and a record of what
// the runner sent.
struct Harness {
    TempDir dir;
    // The display name "T" is the prefix the tests expect on log lines, and directoryURL points at
    // the temporary folder unless a test changes it.
    DiskSpeedTargetSnapshot target{Uuid::random(), dir.path(), "T", std::nullopt};
    DiskSpeedSettings settings;
    std::stop_source stop;
    // Taken by the update and log callbacks while the runner works. The reading helpers below do
    // not lock, so call them after run() has returned.
    std::mutex mutex;
    std::vector<DiskSpeedTargetUpdate> updates;
    std::vector<Line> lines;
    std::vector<std::string> writtenPaths;
    // Indexed by the call number modulo the list's size, so one entry serves all calls. Writes and
    // reads are counted separately: write 0 and read 0 both get averages[0]. An empty list would
    // divide by zero.
    std::vector<double> averages{500};
    std::vector<std::optional<std::string>> cautions{std::nullopt};
    // 2^50 bytes, far more than a preset here needs, so the space check passes. Resetting it makes
    // the free space unknown, which gives a caution instead of a refusal.
    std::optional<std::int64_t> freeBytes = std::int64_t(1) << 50;
    int writeCalls = 0, readCalls = 0;
    /// Real buffers for the passes, counted; none unless asked for.
    bool withBuffers = false;
    int buffersMade = 0;
    /// The buffer each pass was given, writes and reads in call order.
    std::vector<const RawDiskIO::Buffer*> buffers;
    // Called after the pass has been recorded and before it reports progress. A hook that throws
    // therefore leaves a call in the counters but no progress and no result.
    std::function<void(int call)> onWrite, onRead;
    DiskSpeedRunner::Turn turn;
    DiskSpeedRunner::TurnOutcome outcome;

    // The peak is 100 above the average, so an average of 500 gives the 600 seen in the log lines.
    // All cache and flush flags are set, hence the "yes" answers there.
    RawDiskIO::Result result(int call, std::int64_t size) const {
        RawDiskIO::Result r;
        r.bytesProcessed = size;
        r.elapsedSeconds = 0.1;
        r.averageMBs = averages[std::size_t(call) % averages.size()];
        r.peakMBs = r.averageMBs + 100;
        r.noCacheAttempted = r.noCacheApplied = r.fullFSyncAttempted = r.fullFSyncSucceeded = true;
        r.warning = cautions[std::size_t(call) % cautions.size()];
        return r;
    }

    // Builds the passes and the probe anew for each call, then runs one turn on the calling
    // thread. The collected vectors are not cleared, so a second call would append to the first
    // one's record.
    void run() {
        DiskSpeedPasses passes{
            [this](const std::string& path, std::int64_t size, const RawDiskIO::Options& o,
                   const RawDiskIO::ProgressFn& progress, std::stop_token) {
                // Post-increment makes the number passed to the hook zero-based: call 1 is the
                // second write.
                const int call = writeCalls++;
                writtenPaths.push_back(path);
                buffers.push_back(o.buffer);
                if (o.buffer) {
                    // A shared buffer has to hold the chunk size of each pass it is lent to, or
                    // the pass would run past its end.
                    EXPECT_TRUE(o.buffer->fits(o.chunkSizeBytes));
                }
                EXPECT_TRUE(o.noCache && o.fullFSync);
                EXPECT_EQ(o.progressInterval, 0.25);
                if (onWrite) onWrite(call);
                // The whole size is reported as done in a single step, at 700 MB/s. That differs
                // from the scripted averages, so a live progress speed can be told from a result.
                progress({size, size, 0.1, 700});
                return result(call, size);
            },
            [this](const std::string&, std::int64_t size, const RawDiskIO::Options& o,
                   const RawDiskIO::ProgressFn& progress, std::stop_token) {
                const int call = readCalls++;
                buffers.push_back(o.buffer);
                if (o.buffer) {
                    EXPECT_TRUE(o.buffer->fits(o.chunkSizeBytes));
                }
                if (onRead) onRead(call);
                progress({size, size, 0.1, 700});
                return result(call, size);
            },
        };
        // Left unset by default, so the tests also cover a runner that has no buffer factory and
        // hands the passes a null buffer.
        if (withBuffers)
            passes.makeBuffer = [this](std::int64_t chunk) {
                ++buffersMade;
                return std::make_unique<RawDiskIO::Buffer>(chunk);
            };
        // One made-up ext4 mount whose mount point is the temporary folder. Volume detection then
        // gives the same answer whatever disk the machine really uses.
        const std::string mountinfo = "1 0 8:1 / " + dir.path().string() + " rw - ext4 /dev/sda1 rw\n";
        DiskSpeedVolumeProbe probe{[mountinfo] { return MountTable::parse(mountinfo); },
                                   [this](const fs::path&) { return freeBytes; }};
        outcome = DiskSpeedRunner::run(
            target, settings,
            [this](const Uuid& id, const DiskSpeedTargetUpdate& u) {
                EXPECT_EQ(id, target.id);
                std::lock_guard lock(mutex);
                // Drops updates that carry nothing but an elapsed time, since their number depends
                // on timing. The comparison is with an update holding just that field:
                // {elapsedTime 3} is dropped, {status writing, elapsedTime 3} is kept.
                if (u != DiskSpeedTargetUpdate{.elapsedTime = u.elapsedTime}) updates.push_back(u);
            },
            [this](const std::string& text, LogSeverity severity) {
                std::lock_guard lock(mutex);
                lines.push_back({text, severity});
            },
            stop.get_token(), passes, probe, turn);
    }

    // Updates without a status are skipped and repeats are kept, so the result is the exact
    // sequence of states the runner announced.
    std::vector<DiskSpeedStatus> statuses() const {
        std::vector<DiskSpeedStatus> out;
        for (const auto& u : updates)
            if (u.status) out.push_back(*u.status);
        return out;
    }

    bool logged(const std::string& text, LogSeverity severity) const {
        for (const auto& l : lines)
            if (l.text == text && l.severity == severity) return true;
        return false;
    }

    bool loggedContaining(const std::string& part) const {
        for (const auto& l : lines)
            if (l.text.find(part) != std::string::npos) return true;
        return false;
    }
};

using S = DiskSpeedStatus;

// The preset asks for 1'000'000'000 bytes, the figure the first test expects as the pass total.
void smallFile(DiskSpeedSettings& s) {
    s.largeFileSizePreset = DiskSpeedSizePreset::gb1;
}

TEST(DiskSpeedRunner, StopInTheFirstWrite) {
    for (bool keep : {false, true}) {
        Harness h;
        smallFile(h.settings);
        h.settings.keepTestFilesAfterStop = keep;
        // Throwing DiskSpeedCancelled is how a pass reports a stop. The runner must end as
        // stopped, not failed, and must not count the unfinished cycle.
        h.onWrite = [&](int) { throw DiskSpeedCancelled(); };
        h.run();
        EXPECT_EQ(h.statuses(), (std::vector<S>{S::preparing, S::writing, S::stopping, S::stopped})) << keep;
        // The first update already carries the byte total and clears the last run's error, before
        // a pass has moved anything.
        EXPECT_EQ(h.updates.front().totalBytesThisPass, 1'000'000'000);
        EXPECT_TRUE(h.updates.front().clearError);
        for (const auto& u : h.updates) EXPECT_FALSE(u.cycleCount);
        EXPECT_FALSE(h.loggedContaining("failed"));
        EXPECT_TRUE(h.logged("T: test folder ready at " + (h.dir / "Reelkit_DiskSpeed_Test").string(),
                             LogSeverity::info));
        if (keep) {
            EXPECT_TRUE(h.logged("T: stopped; keeping DiskSpeed test files by request.", LogSeverity::warning));
            EXPECT_TRUE(fs::exists(h.dir / "Reelkit_DiskSpeed_Test"));
        } else {
            EXPECT_TRUE(h.logged("T: removed DiskSpeed test files.", LogSeverity::info));
            EXPECT_FALSE(fs::exists(h.dir / "Reelkit_DiskSpeed_Test"));
        }
        EXPECT_EQ(h.writtenPaths.at(0), (h.dir / "Reelkit_DiskSpeed_Test/DiskSpeed_Test_LargeFile.rkspeed").string());
    }
}

TEST(DiskSpeedRunner, StopAfterACycleKeepsItsCount) {
    Harness h;
    smallFile(h.settings);
    h.target.volumeWarning = "volume caution";
    h.onRead = [&](int call) {
        // The second read asks for the stop but still returns its result. Cycle 2 is therefore
        // complete and counted, and the stop takes effect before a third write.
        if (call == 1) h.stop.request_stop();
    };
    h.run();
    EXPECT_EQ(h.statuses(), (std::vector<S>{S::preparing, S::writing, S::reading, S::cycling, S::writing, S::reading,
                                            S::cycling, S::stopping, S::stopped}));
    std::vector<std::int64_t> counts;
    for (const auto& u : h.updates)
        if (u.cycleCount) counts.push_back(*u.cycleCount);
    EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(h.logged("T: volume caution", LogSeverity::warning));
    EXPECT_TRUE(h.logged("T cycle 1 write: avg 500 MB/s, peak 600 MB/s; O_DIRECT attempted yes, applied yes; "
                         "fsync attempted yes, succeeded yes",
                         LogSeverity::success));
    EXPECT_TRUE(h.loggedContaining("T cycle 2 read: avg"));
    EXPECT_FALSE(h.loggedContaining("cycle 3"));
    // The volume caution comes before the folder line.
    EXPECT_EQ(h.lines.at(0).text, "T: volume caution");
}

TEST(DiskSpeedRunner, PreflightCautionThenVolumeWarningThenFolder) {
    Harness h;
    smallFile(h.settings);
    // With the free space unknown the preflight check passes with a caution, which gives the first
    // of the three lines whose order is checked.
    h.freeBytes.reset();
    h.target.volumeWarning = "volume caution";
    h.onWrite = [&](int) { throw DiskSpeedCancelled(); };
    h.run();
    ASSERT_GE(h.lines.size(), 3u);
    EXPECT_EQ(h.lines[0].text, std::string("T: ") + DiskSpeedEngine::unknownFreeSpaceCaution);
    EXPECT_EQ(h.lines[0].severity, LogSeverity::warning);
    EXPECT_EQ(h.lines[1].text, "T: volume caution");
    EXPECT_EQ(h.lines[2].text.rfind("T: test folder ready at ", 0), 0u);
}

TEST(DiskSpeedRunner, ACautionIsLoggedAfterItsResult) {
    Harness h;
    smallFile(h.settings);
    // Rounding differs by size: 87.26 is logged as 87.3, while the peak of 187.26 is logged
    // without decimals as 187.
    h.averages = {87.26};
    h.cautions = {std::string("flush caution")};
    h.onRead = [&](int) { h.stop.request_stop(); };
    h.run();
    EXPECT_TRUE(h.logged("T cycle 1 write: avg 87.3 MB/s, peak 187 MB/s; O_DIRECT attempted yes, applied yes; "
                         "fsync attempted yes, succeeded yes",
                         LogSeverity::warning));
    EXPECT_TRUE(h.logged("T cycle 1 write: flush caution", LogSeverity::warning));
    bool carried = false;
    // The caution has to reach the updates as well as the log, since the model takes its warning
    // from there.
    for (const auto& u : h.updates) carried = carried || u.rawIOWarning == "flush caution";
    EXPECT_TRUE(carried);
}

TEST(DiskSpeedRunner, PreparationAndPassFailures) {
    {
        Harness h;
        // The folder is never created, so preparation fails before the first write and the
        // statuses go straight from preparing to failed.
        h.target.directoryURL = h.dir / "gone";
        h.run();
        EXPECT_EQ(h.statuses(), (std::vector<S>{S::preparing, S::failed}));
        const std::string error = "Directory does not exist: " + (h.dir / "gone").string();
        EXPECT_EQ(h.updates.back().lastError, error);
        EXPECT_TRUE(h.logged("T: failed - " + error, LogSeverity::error));
        EXPECT_TRUE(h.logged("T: removed partial DiskSpeed test files after failure.", LogSeverity::info));
    }
    for (bool keep : {false, true}) {
        Harness h;
        smallFile(h.settings);
        h.settings.keepTestFilesAfterStop = keep;
        // A real I/O error ends the turn as failed. The partial files are then removed unless the
        // keep setting asks for them, and the removal is logged only in the first case.
        h.onWrite = [&](int) { throw RawDiskIOError::writeReturnedZero("/x"); };
        h.run();
        EXPECT_EQ(h.statuses(), (std::vector<S>{S::preparing, S::writing, S::failed}));
        EXPECT_TRUE(h.logged("T: failed - write() returned 0 bytes for /x.", LogSeverity::error));
        EXPECT_EQ(h.loggedContaining("removed partial"), !keep);
        EXPECT_EQ(fs::exists(h.dir / "Reelkit_DiskSpeed_Test"), keep);
    }
}

TEST(DiskSpeedRunner, ImageSequenceCycle) {
    Harness h;
    h.settings.testMode = DiskSpeedTestMode::imageSequence;
    h.settings.frameCountPreset = DiskSpeedFrameCountPreset::custom;
    h.settings.customFrameCount = 3;
    h.settings.frameSizePreset = DiskSpeedFrameSizePreset::custom;
    // A custom size of 0 is raised to 1 MB per frame, which is why three frames make a pass total
    // of 3'000'000 bytes below.
    h.settings.customFrameSizeMB = 0;
    // The results' own peaks would be 1000, 1200 and 1100. The sequence line is expected to say
    // 1100, the best frame average, so it does not use those.
    h.averages = {900, 1100, 1000};
    // Three cautions with one repeated, given out of order. The log is expected to hold each text
    // once and sorted: A, then B.
    h.cautions = {std::string("B caution"), std::string("A caution"), std::string("B caution")};
    h.onRead = [&](int call) {
        if (call == 2) h.stop.request_stop();
    };
    h.run();
    const fs::path folder = h.dir / "Reelkit_DiskSpeed_Test/DiskSpeed_ImageSequence";
    EXPECT_EQ(h.writtenPaths, (std::vector<std::string>{(folder / "DiskSpeed_Test_000001.rkframe").string(),
                                                        (folder / "DiskSpeed_Test_000002.rkframe").string(),
                                                        (folder / "DiskSpeed_Test_000003.rkframe").string()}));
    EXPECT_EQ(h.statuses(), (std::vector<S>{S::preparing, S::writing, S::reading, S::cycling, S::stopping, S::stopped}));
    const std::string write = "T cycle 1 image-sequence write (3 frames)";
    EXPECT_TRUE(h.logged(write + ": peak 1100 MB/s; O_DIRECT attempted yes, applied yes; fsync attempted yes, "
                                 "succeeded yes",
                         LogSeverity::warning));
    std::vector<std::string> cautionLines;
    // Picks the caution lines of the write half: they share the prefix of the result line, which
    // is left out because it contains "peak".
    for (const auto& l : h.lines)
        if (l.text.rfind(write + ": ", 0) == 0 && l.text.find("peak") == std::string::npos)
            cautionLines.push_back(l.text);
    EXPECT_EQ(cautionLines, (std::vector<std::string>{write + ": A caution", write + ": B caution"}));
    EXPECT_TRUE(h.loggedContaining("T cycle 1 image-sequence read (3 frames): peak 1100 MB/s"));

    // The write half's live speed is each frame's average, its peak the best so far.
    std::vector<double> live, peaks;
    // A raw result together with a write speed marks the end of a written frame. Progress updates
    // have no raw result, and the read half is not wanted here.
    for (const auto& u : h.updates)
        if (u.rawResult && u.currentWriteMBs) {
            live.push_back(*u.currentWriteMBs);
            peaks.push_back(*u.peakWriteMBs);
        }
    EXPECT_EQ(live, (std::vector<double>{900, 1100, 1000}));
    EXPECT_EQ(peaks, (std::vector<double>{900, 1100, 1100}));
    // Update 0 announces the preparation, and update 1 starts the write pass with the bytes of all
    // frames together.
    EXPECT_EQ(h.updates.at(1).totalBytesThisPass, 3'000'000);
}

// Every pass of a turn, each frame of a sequence and both halves of every
// cycle, goes through one buffer made for the turn, as fio keeps one for a
// job: a fresh buffer per frame would time its first use, not the drive.
TEST(DiskSpeedRunner, EveryPassOfATurnSharesOneBuffer) {
    Harness h;
    h.withBuffers = true;
    h.settings.testMode = DiskSpeedTestMode::imageSequence;
    h.settings.frameCountPreset = DiskSpeedFrameCountPreset::custom;
    h.settings.customFrameCount = 4;
    h.settings.frameSizePreset = DiskSpeedFrameSizePreset::custom;
    h.settings.customFrameSizeMB = 2;
    // Two cycles of four written and four read frames give 2 * (4 + 4) = 16 passes, the count
    // expected below. The limit also ends the run without a stop request.
    h.turn.cycleLimit = 2;
    h.run();
    ASSERT_EQ(h.outcome.end, DiskSpeedRunner::TurnEnd::limitReached);
    EXPECT_EQ(h.buffersMade, 1);
    ASSERT_EQ(h.buffers.size(), 16u);
    // Checked before the loop because 16 null pointers would also be equal to each other.
    ASSERT_NE(h.buffers.front(), nullptr);
    for (const auto* b : h.buffers) EXPECT_EQ(b, h.buffers.front());
    // The real passes keep one too.
    EXPECT_TRUE(DiskSpeedPasses::real().makeBuffer);
}

TEST(DiskSpeedRunner, SummaryMergeAndSizes) {
    DiskSpeedIOSummary s;
    RawDiskIO::Result granted;
    granted.noCacheAttempted = granted.noCacheApplied = true;
    RawDiskIO::Result refused;
    refused.noCacheAttempted = true;
    refused.warning = "x";
    // One refusal between two grants leaves noCacheApplied false: a later grant does not restore
    // it. "Attempted" stays true once set, and the repeatable warning list takes just the one text
    // that was given.
    s.merge(granted);
    s.merge(refused);
    s.merge(granted);
    EXPECT_TRUE(s.noCacheAttempted);
    EXPECT_FALSE(s.noCacheApplied);
    EXPECT_FALSE(s.fullFSyncAttempted);
    // No merged result attempted a flush, so the success flag keeps its starting value of true.
    // Read it together with fullFSyncAttempted.
    EXPECT_TRUE(s.fullFSyncSucceeded);
    EXPECT_EQ(s.warnings, std::vector<std::string>{"x"});

    // The chunk is the file size held between 1'000'000 and 64'000'000 bytes: 24 MB stays as it
    // is, 192 MB is cut to 64 MB, and 0 is raised to 1 MB so that a pass never gets an empty
    // chunk.
    EXPECT_EQ(DiskSpeedRunner::chunkSizeFor(24'000'000), 24'000'000);
    EXPECT_EQ(DiskSpeedRunner::chunkSizeFor(192'000'000), 64'000'000);
    EXPECT_EQ(DiskSpeedRunner::chunkSizeFor(1'000'000), 1'000'000);
    EXPECT_EQ(DiskSpeedRunner::chunkSizeFor(0), 1'000'000);
    // The frame number is padded with zeros to six digits, which keeps the names in frame order
    // when sorted as text.
    EXPECT_EQ(DiskSpeedRunner::frameFileName(250), "DiskSpeed_Test_000250.rkframe");
}

TEST(DiskSpeedRunner, ATurnRunsItsCyclesAndCarriesTheTargetsFigures) {
    for (bool keep : {false, true}) {
        Harness h;
        smallFile(h.settings);
        h.settings.keepTestFilesAfterStop = keep;
        h.target.volumeWarning = "volume caution";
        // Describes a target that already has three cycles and 1000 seconds behind it. Two more
        // cycles must report counts 4 and 5, and the elapsed time must go on from 1000 instead of
        // starting at 0.
        h.turn = {.cycleLimit = 2, .cyclesBefore = 3, .elapsedBefore = 1000, .firstTurn = false};
        h.run();
        EXPECT_EQ(h.outcome.end, DiskSpeedRunner::TurnEnd::limitReached);
        EXPECT_EQ(h.outcome.cycles, 5);
        EXPECT_GE(h.outcome.elapsed, 1000);
        EXPECT_EQ(h.writeCalls, 2);
        std::vector<std::int64_t> counts;
        for (const auto& u : h.updates) {
            if (u.cycleCount) counts.push_back(*u.cycleCount);
            if (u.elapsedTime) {
                EXPECT_GE(*u.elapsedTime, 1000);
            }
        }
        EXPECT_EQ(counts, (std::vector<std::int64_t>{4, 5}));
        // Not the first turn: cautions and the folder line were said before.
        EXPECT_FALSE(h.loggedContaining("volume caution"));
        EXPECT_FALSE(h.loggedContaining("test folder ready"));
        EXPECT_TRUE(h.loggedContaining("T cycle 4 write"));
        EXPECT_EQ(h.statuses().back(), S::cycling) << "a target between turns is still in the run";
        // When a turn reaches its limit the folder is kept or deleted by the keep setting, and
        // neither outcome is logged as a removal.
        EXPECT_EQ(fs::exists(h.dir / "Reelkit_DiskSpeed_Test"), keep);
        EXPECT_FALSE(h.loggedContaining("removed"));
    }
}

TEST(DiskSpeedRunner, TurnEndsReportStopAndFailure) {
    Harness stopped;
    smallFile(stopped.settings);
    stopped.turn.cycleLimit = 1;
    // The write has finished but the read is cancelled, so the cycle is incomplete and the outcome
    // counts 0.
    stopped.onRead = [&](int) { throw DiskSpeedCancelled(); };
    stopped.run();
    EXPECT_EQ(stopped.outcome.end, DiskSpeedRunner::TurnEnd::stopped);
    EXPECT_EQ(stopped.outcome.cycles, 0);

    Harness failed;
    smallFile(failed.settings);
    failed.turn.cycleLimit = 1;
    // The outcome has to tell a failure from a stop, because whoever hands out the turns drops a
    // failed target and lets the others go on.
    failed.onWrite = [&](int) { throw RawDiskIOError::writeReturnedZero("x"); };
    failed.run();
    EXPECT_EQ(failed.outcome.end, DiskSpeedRunner::TurnEnd::failed);
    EXPECT_EQ(failed.statuses().back(), S::failed);
}

} // namespace
} // namespace reelkit
