/*
 * Checks how a sync run's moments are collected and then printed for debugging. A SyncTimeline is
 * created with the time of the button press and marked as the process goes on; frozen() gives the
 * values that a SyncDebugRecord takes together with the command, paths, exit code and error
 * output. formatted() turns these into a text block whose offsets are counted from the press.
 * Fixed time points keep the expected texts exact.
 */
#include "sync/SyncTimeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using TimePoint = SyncTimeline::TimePoint;

// 2025-03-01T10:15:30.123Z
const TimePoint base = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + 10h + 15min + 30s + 123ms;

// Most moments are marked twice, one second apart, to show which mark is kept. Launch, first
// output, first progress and cancel keep the earlier one, but termination keeps the later: 11 s,
// not 10 s.
TEST(SyncTimeline, FirstMomentsStayAndTheLastOutputMoves) {
    SyncTimeline timeline(base);
    EXPECT_FALSE(timeline.lastOutputAt());
    timeline.markProcessLaunched(base + 1s);
    timeline.markProcessLaunched(base + 2s);
    timeline.markStdout(base + 3s);
    timeline.markStdout(base + 4s);
    timeline.markStderr(base + 5s);
    timeline.markParsedProgress(base + 6s);
    timeline.markParsedProgress(base + 7s);
    timeline.markCancelRequested(base + 8s);
    timeline.markCancelRequested(base + 9s);
    timeline.markProcessTerminated(base + 10s);
    timeline.markProcessTerminated(base + 11s);

    const auto frozen = timeline.frozen();
    EXPECT_EQ(frozen.runPressedAt, base);
    EXPECT_EQ(frozen.processLaunchedAt, base + 1s);
    EXPECT_EQ(frozen.firstStdoutAt, base + 3s);
    EXPECT_EQ(frozen.firstStderrAt, base + 5s);
    EXPECT_EQ(frozen.firstParsedProgressAt, base + 6s);
    EXPECT_EQ(frozen.cancelRequestedAt, base + 8s);
    EXPECT_EQ(frozen.processTerminatedAt, base + 11s);
    // Either stream moves the last output, so the stderr mark at 5 s replaces stdout's at 4 s. The
    // progress marks at 6 s and 7 s leave it alone.
    EXPECT_EQ(timeline.lastOutputAt(), base + 5s);
}

TEST(SyncDebugRecord, StampsGiveOffsetsFromTheBase) {
    EXPECT_EQ(SyncDebugRecord::timeText(base), "2025-03-01T10:15:30.123Z");
    // The caller pads the label to 16 characters so that the colons line up; stamp prints it as
    // given.
    EXPECT_EQ(SyncDebugRecord::stamp("first stdout    ", base + 250ms, base),
              "  first stdout    : 2025-03-01T10:15:30.373Z (+0.250s)");
    // The plus sign is fixed text, so a moment 1.5 s before the base reads "+-1.500s".
    EXPECT_EQ(SyncDebugRecord::stamp("first stdout    ", base - 1500ms, base),
              "  first stdout    : 2025-03-01T10:15:28.623Z (+-1.500s)");
    EXPECT_EQ(SyncDebugRecord::stamp("cancel requested", std::nullopt, base),
              "  cancel requested: (n/a)");
}

TEST(SyncDebugRecord, FailedRunWithStderrTail) {
    SyncTimeline timeline(base);
    timeline.markProcessLaunched(base + 10ms);
    timeline.markStderr(base + 20ms);
    timeline.markProcessTerminated(base + 1s);
    // The fields are filled by position: exit code 23 and the state "failed" come after the frozen
    // timeline, and the error output is last.
    SyncDebugRecord record{"[S1\u00B7D2]", "/usr/bin/rsync", "gnu 3.2.7", {"-a", "--", "/src/", "/dst"},
                           "/src/", "/dst", timeline.frozen(), 23, "failed",
                           "\nrsync: link_stat failed\n\nrsync error: some files (code 23)\n"};
    // Blank lines in the error output are dropped and the others indented by four spaces. A moment
    // that was never marked keeps its line as "(n/a)".
    EXPECT_EQ(record.formatted(),
              "--- [S1\u00B7D2] debug record ---\n"
              "  rsync          : /usr/bin/rsync\n"
              "  version        : gnu 3.2.7\n"
              "  arguments      : -a -- /src/ /dst\n"
              "  source         : /src/\n"
              "  destination    : /dst\n"
              "  final state    : failed\n"
              "  exit code      : 23\n"
              "  -- timeline --\n"
              "  Sync pressed   : 2025-03-01T10:15:30.123Z\n"
              "  process launched: 2025-03-01T10:15:30.133Z (+0.010s)\n"
              "  first stdout    : (n/a)\n"
              "  first stderr    : 2025-03-01T10:15:30.143Z (+0.020s)\n"
              "  first parsed    : (n/a)\n"
              "  cancel requested: (n/a)\n"
              "  process exited  : 2025-03-01T10:15:31.123Z (+1.000s)\n"
              "  stderr tail    :\n"
              "    rsync: link_stat failed\n"
              "    rsync error: some files (code 23)");
}

TEST(SyncDebugRecord, CancelledBeforeOutputAndNativeCopier) {
    SyncTimeline timeline(base);
    timeline.markProcessLaunched(base);
    timeline.markCancelRequested(base + 2s);
    // With no exit code and the state "cancelled", the exit line says so instead of giving a
    // number. The newline inside the source path tests that a path cannot break the record's
    // layout.
    SyncDebugRecord record{"[S3\u00B7D1]", "/bin/cp", "n/a", {"-R", "/a\nb", "/dst"},
                           "/a\nb", "/dst", timeline.frozen(), std::nullopt, "cancelled", ""};
    const auto text = record.formatted();
    EXPECT_NE(text.find("  version        : n/a\n"), std::string::npos);
    EXPECT_NE(text.find("  exit code      : (cancelled \u2014 no exit)\n"), std::string::npos);
    EXPECT_NE(text.find("  first stdout    : (n/a)\n  first stderr    : (n/a)\n  first parsed    : (n/a)\n"
                        "  cancel requested: 2025-03-01T10:15:32.123Z (+2.000s)\n"),
              std::string::npos);
    EXPECT_NE(text.find("  source         : /a\\nb\n"), std::string::npos);
    // Empty error output leaves out the whole section, heading included, and the text still ends
    // without a newline.
    EXPECT_EQ(text.find("stderr tail"), std::string::npos);
    EXPECT_NE(text.back(), '\n');
}

} // namespace
} // namespace reelkit
