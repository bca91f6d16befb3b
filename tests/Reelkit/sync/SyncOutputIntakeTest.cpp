#include "sync/SyncOutputIntake.h"

#include <sys/mount.h>

#include "support/TempDir.h"
#include "sync/SyncGlobalLogWriter.h"
#include "sync/SyncProcessRunner.h"
#include "sync/SyncTimeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readText;
using test::TempDir;
using Severity = SyncOutputIntake::Severity;
using TimePoint = std::chrono::system_clock::time_point;

struct Logged {
    std::mutex mutex;
    std::vector<std::pair<std::string, Severity>> lines;
    SyncOutputIntake::ModuleLog sink() {
        return [this](std::string message, Severity severity) {
            const std::lock_guard lock(mutex);
            lines.emplace_back(std::move(message), severity);
        };
    }
};

/// An intake over a fixed clock the test moves.
struct Fixture {
    TempDir dir;
    TimePoint now = std::chrono::system_clock::from_time_t(1'700'000'000);
    Logged logged;
    std::shared_ptr<SyncTimeline> timeline = std::make_shared<SyncTimeline>(now);
    std::shared_ptr<SyncGlobalLogWriter> global;
    fs::path globalPath;
    std::unique_ptr<SyncOutputIntake> intake;

    explicit Fixture(bool withLogs = true) {
        SyncOutputIntake::Sinks sinks;
        sinks.prefix = SyncOutputIntake::outputPrefix(1, 1);
        sinks.moduleLog = logged.sink();
        if (withLogs) {
            auto opening = SyncGlobalLogWriter::open(dir / "logs", now);
            global = opening.writer;
            globalPath = opening.path;
            sinks.globalLog = global;
            sinks.destinationLog = SyncOutputIntake::destinationLogPath(dir.makeDir("dest"));
        }
        intake = std::make_unique<SyncOutputIntake>(std::move(sinks), timeline, [this] { return now; });
    }
};

TEST(SyncOutputIntake, PrefixAndNotes) {
    EXPECT_EQ(SyncOutputIntake::outputPrefix(1, 1), "[S1\u00B7D2]");
    EXPECT_EQ(SyncOutputIntake::outputPrefix(3, 7), "[S3\u00B7D8]");
    EXPECT_EQ(SyncOutputIntake::destinationLogPath("/d/x"), fs::path("/d/x/rsync_log.txt"));
    EXPECT_EQ(SyncOutputIntake::stallNote(true),
              "Still working. Native CP provides no progress output; the copy is running until it exits.");
    EXPECT_EQ(SyncOutputIntake::stallNote(false),
              "Still working. Rsync may be building the file list or waiting on the network volume.");
}

TEST(SyncOutputIntake, EveryStdoutLineReachesAllThreeLogsAndFeedsTheInbox) {
    Fixture f;
    const std::vector<std::string> lines{
        "sending incremental file list", "A001/clip.mov", "      1,024  10%    1.00kB/s    0:00:02",
        "      2,048 100%    1.00kB/s    0:00:01 (xfr#1, to-chk=0/1)",
        "Number of regular files transferred: 1", "Total transferred file size: 2,048 bytes", "odd\x1B line"};
    f.intake->takeStdoutLine(lines[0]);
    f.now += 1s;
    for (std::size_t i = 1; i < lines.size(); ++i) f.intake->takeStdoutLine(lines[i]);
    f.global->close();

    ASSERT_EQ(f.logged.lines.size(), lines.size());
    EXPECT_EQ(f.logged.lines[2].first, "[S1\u00B7D2]       1,024  10%    1.00kB/s    0:00:02");
    EXPECT_EQ(f.logged.lines[6].first, "[S1\u00B7D2] odd\\x1B line");
    for (const auto& [text, severity] : f.logged.lines) EXPECT_EQ(severity, Severity::info);

    std::string expected;
    for (const auto& line : lines) expected += (line == lines.back() ? "odd\\x1B line" : line) + "\n";
    EXPECT_EQ(readText(f.dir / "dest" / "rsync_log.txt"), expected);
    // The global log is shared by the destinations of a run: each line is tagged.
    std::string tagged;
    for (const auto& line : lines) tagged += "[S1\u00B7D2] " + (line == lines.back() ? "odd\\x1B line" : line) + "\n";
    EXPECT_EQ(readText(f.globalPath), tagged);

    const auto progress = f.intake->inbox().current();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->percent, 100);
    EXPECT_EQ(progress->currentFile, "A001/clip.mov");
    EXPECT_EQ(progress->filesTotal, 1);
    const auto stats = f.intake->inbox().stats();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->transferredFiles, 1);
    EXPECT_EQ(stats->transferredBytes, 2048);
    EXPECT_FALSE(stats->totalFiles);

    const auto frozen = f.timeline->frozen();
    EXPECT_EQ(frozen.firstStdoutAt, f.now - 1s);
    EXPECT_EQ(frozen.firstParsedProgressAt, f.now);
    EXPECT_FALSE(frozen.firstStderrAt);
}

TEST(SyncOutputIntake, StderrGoesToTheTailModuleAndGlobalLogButNotTheDestinationLog) {
    Fixture f;
    struct Case {
        std::string line;
        Severity severity;
    };
    const std::vector<Case> cases{
        {"rsync: [sender] change_dir \"/x\" failed: No such file or directory (2)", Severity::warning},
        {"rsync error: received SIGINT, SIGTERM, or SIGHUP (code 20) at rsync.c(713)", Severity::debug},
        {"rsync: [receiver] received SIGUSR1", Severity::debug},
        {"rsync error: errors with program diagnostics (code 19)", Severity::debug},
        {"cp: cannot stat '/x': No such file or directory", Severity::warning},
    };
    for (const auto& c : cases) f.intake->takeStderrLine(c.line);
    f.global->close();

    ASSERT_EQ(f.logged.lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(f.logged.lines[i].first, "[S1\u00B7D2] stderr: " + cases[i].line);
        EXPECT_EQ(f.logged.lines[i].second, cases[i].severity) << cases[i].line;
    }
    EXPECT_FALSE(fs::exists(f.dir / "dest" / "rsync_log.txt"));
    EXPECT_EQ(readText(f.globalPath).substr(0, 17), "[S1\u00B7D2] stderr: ");
    EXPECT_EQ(f.intake->stderrTail().size(), cases.size());
    EXPECT_EQ(f.timeline->frozen().firstStderrAt, f.now);
}

TEST(SyncOutputIntake, StderrTailKeepsTheNewestFifty) {
    Fixture f(false);
    for (int i = 0; i < 75; ++i) f.intake->takeStderrLine("line " + std::to_string(i));
    const auto tail = f.intake->stderrTail();
    ASSERT_EQ(tail.size(), 50U);
    EXPECT_EQ(tail.front(), "line 25");
    EXPECT_EQ(tail.back(), "line 74");
}

TEST(SyncOutputIntake, DestinationLogIsAppendedAcrossRunsAndNeverFollowsALink) {
    TempDir dir;
    const auto log = SyncOutputIntake::destinationLogPath(dir.makeDir("dest"));
    SyncOutputIntake::appendToDestinationLog(log, "first run");
    SyncOutputIntake::appendToDestinationLog(log, "second run");
    EXPECT_EQ(readText(log), "first run\nsecond run\n");

    const auto victim = dir.write("victim", "keep");
    const auto planted = SyncOutputIntake::destinationLogPath(dir.makeDir("other"));
    fs::create_symlink(victim, planted);
    EXPECT_EQ(SyncOutputIntake::appendToDestinationLog(planted, "line"),
              std::optional<std::string>("Too many levels of symbolic links"));
    EXPECT_EQ(readText(victim), "keep");
}

// A line that cannot be written is never dropped in silence: the writer
// gives the reason, and the intake hands it on.
TEST(SyncOutputIntake, ADestinationLogThatCannotBeWrittenSaysWhy) {
    TempDir dir;
    const struct {
        const char* name;
        fs::path log;
        const char* reason;
    } cases[] = {
        {"a folder in its place", [&] {
             const auto log = SyncOutputIntake::destinationLogPath(dir.makeDir("folder"));
             fs::create_directory(log);
             return log;
         }(), "Is a directory"},
        {"no destination folder", SyncOutputIntake::destinationLogPath(dir / "gone"), "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SyncOutputIntake::appendToDestinationLog(c.log, "line"), std::optional<std::string>(c.reason));
    }
    // A full drive, where this system lets the test mount one.
    const auto drive = dir.makeDir("full");
    if (::mount("tmpfs", drive.c_str(), "tmpfs", 0, "size=4k") == 0) {
        std::ofstream(drive / "filler", std::ios::binary) << std::string(64 * 1024, 'x');
        EXPECT_EQ(SyncOutputIntake::appendToDestinationLog(SyncOutputIntake::destinationLogPath(drive), "line"),
                  std::optional<std::string>("No space left on device"));
        ::umount2(drive.c_str(), MNT_DETACH);
    }

    std::vector<std::string> told;
    SyncOutputIntake::Sinks sinks;
    sinks.destinationLog = cases[0].log;
    sinks.destinationLogFailed = [&](const std::string& reason) { told.push_back(reason); };
    SyncOutputIntake intake(std::move(sinks), std::make_shared<SyncTimeline>(std::chrono::system_clock::now()));
    intake.takeStdoutLine("A001C001.mov");
    EXPECT_EQ(told, std::vector<std::string>{"Is a directory"});
}

TEST(SyncOutputIntake, ReadersDrainBothStreamsFromOtherThreads) {
    Fixture f(false);
    auto out = std::make_shared<SyncLineStream>();
    auto err = std::make_shared<SyncLineStream>();
    std::jthread outReader([&] { f.intake->readStdout(*out); });
    std::jthread errReader([&] { f.intake->readStderr(*err); });
    for (int i = 0; i < 100; ++i) out->push("file" + std::to_string(i));
    err->push("warning");
    out->finish();
    err->finish();
    outReader.join();
    errReader.join();
    EXPECT_EQ(f.logged.lines.size(), 101U);
}

TEST(SyncOutputIntake, SilenceIsNoOutputYetOrSixtySecondsWithoutAny) {
    Fixture f(false);
    EXPECT_TRUE(f.intake->isSilent(f.now));
    f.intake->takeStdoutLine("x");
    EXPECT_FALSE(f.intake->isSilent(f.now + 59s));
    EXPECT_TRUE(f.intake->isSilent(f.now + 60s));
    f.now += 30s;
    f.intake->takeStderrLine("y");
    EXPECT_FALSE(f.intake->isSilent(f.now + 59s));
}

TEST(SyncOutputIntake, PublisherRepublishesTheLatestProgressAndOnceMoreAfterTheStop) {
    Fixture f(false);
    std::stop_source stop;
    std::vector<SyncProgress> published;
    int passes = 0;
    auto wait = [&](std::stop_token, std::chrono::milliseconds period) {
        EXPECT_EQ(period, SyncOutputIntake::publishPeriod);
        ++passes;
        if (passes == 2) f.intake->takeStdoutLine("      1,024  10%    1.00kB/s    0:00:02");
        if (passes == 4) f.intake->takeStdoutLine("      2,048  20%    1.00kB/s    0:00:01");
        if (passes == 5) stop.request_stop();
        return passes != 5;
    };
    f.intake->runPublisher(stop.get_token(), [&](SyncProgress p) { published.push_back(std::move(p)); }, wait);
    EXPECT_EQ(passes, 5);
    ASSERT_EQ(published.size(), 4U);
    EXPECT_EQ(published[0].percent, 10);
    EXPECT_EQ(published[1].percent, 10);
    EXPECT_EQ(published[2].percent, 20);
    EXPECT_EQ(published[3].percent, 20);
}

TEST(SyncOutputIntake, WatchdogReportsSilenceEveryPassAndStopsWithoutALastCheck) {
    Fixture f(false);
    std::stop_source stop;
    int passes = 0, reports = 0;
    auto wait = [&](std::stop_token, std::chrono::milliseconds period) {
        EXPECT_EQ(period, SyncOutputIntake::watchdogPeriod);
        ++passes;
        if (passes == 2) f.intake->takeStdoutLine("x");       // output: not silent
        if (passes == 3) f.now += 60s;                         // silent again
        if (passes == 5) {
            stop.request_stop();
            return false;
        }
        return true;
    };
    f.intake->runWatchdog(stop.get_token(), [&] { ++reports; }, wait);
    EXPECT_EQ(passes, 5);
    EXPECT_EQ(reports, 3); // passes 1, 3 and 4
}

TEST(SyncOutputIntake, RealSleepEndsAtOnceWhenStopped) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(SyncOutputIntake::sleepUnlessStopped(stop.get_token(), std::chrono::hours(1)));
}

} // namespace
} // namespace reelkit
