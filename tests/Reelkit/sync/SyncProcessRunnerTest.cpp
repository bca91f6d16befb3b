#include "sync/SyncProcessRunner.h"

#include "support/TempDir.h"
#include "sync/SyncCommand.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Outcome = SyncProcessRunner::Outcome;

SyncEngine::Command shell(const std::string& script) {
    SyncEngine::Command command;
    command.executable = "/bin/sh";
    command.arguments = {"-c", script};
    return command;
}

std::vector<std::string> framed(const std::vector<std::string>& chunks) {
    std::vector<std::string> lines;
    SyncLineFramer framer([&](std::string line) { lines.push_back(std::move(line)); });
    for (const auto& chunk : chunks) framer.feed(chunk);
    framer.finish();
    return lines;
}

std::vector<std::string> allLines(SyncLineStream& stream) {
    std::vector<std::string> lines;
    const auto deadline = Clock::now() + 20s;
    while (auto line = stream.nextBefore(deadline)) lines.push_back(*line);
    EXPECT_TRUE(stream.atEnd());
    return lines;
}

Outcome outcomeOf(const SyncProcessRunner::Run& run) {
    EXPECT_EQ(run.result.wait_for(20s), std::future_status::ready);
    return run.result.get().outcome;
}

/// Whether the process is gone: no longer listed, or a zombie waiting for a
/// reaper we do not control.
bool processGone(const std::string& pid) {
    const auto deadline = Clock::now() + 5s;
    for (;;) {
        std::ifstream status("/proc/" + pid + "/status");
        if (!status) return true;
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

TEST(SyncLineFramerTest, EndsLinesAtLineFeedsAndCarriageReturns) {
    const struct {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    } cases[] = {
        {{"abc\r\ndef\n"}, {"abc", "def"}},
        {{"abc\n\n"}, {"abc", ""}},
        {{"\r\r\n"}, {}},
        {{"a\rb\rc\n"}, {"a", "b", "c"}},
        {{"tail"}, {"tail"}},
        {{"tail\r"}, {"tail"}},
        {{"ab", "c\r", "\nd"}, {"abc", "d"}},
        // "é" split between two chunks comes out whole.
        {{"caf\xC3", "\xA9\n"}, {"caf\xC3\xA9"}},
        // A line that is not UTF-8 is dropped, its neighbours are not.
        {{"one\n\xFF\xFE\ntwo\n"}, {"one", "two"}},
    };
    for (const auto& c : cases) EXPECT_EQ(framed(c.chunks), c.lines) << c.chunks.front();
}

TEST(SyncProcessRunnerTest, ProgressRewritesArriveBeforeTheProgramEnds) {
    test::TempDir dir;
    const auto gate = dir / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    SyncProcessRunner runner;
    auto run = runner.run(shell(
        "printf '%s\\n' 'fake.bin'; printf '\\r      1,024  10%%    1.00kB/s    0:00:02  \\r'; "
        "read line < '" + gate.string() + "'; "
        "printf '      2,048 100%%    1.00kB/s    0:00:01 (xfr#1, to-chk=0/1)\\n'"));
    auto& lines = *run.output.lines;
    const auto deadline = Clock::now() + 20s;
    EXPECT_EQ(lines.nextBefore(deadline), "fake.bin");
    EXPECT_EQ(lines.nextBefore(deadline), "      1,024  10%    1.00kB/s    0:00:02  ");
    // The program is still waiting at the gate.
    EXPECT_EQ(run.result.wait_for(0ms), std::future_status::timeout);
    {
        std::ofstream open(gate);
        open << "go\n";
    }
    EXPECT_EQ(allLines(lines), std::vector<std::string>{
                                   "      2,048 100%    1.00kB/s    0:00:01 (xfr#1, to-chk=0/1)"});
    EXPECT_EQ(outcomeOf(run), Outcome::completed());
    EXPECT_TRUE(allLines(*run.output.stderrLines).empty());
}

TEST(SyncProcessRunnerTest, ASignalIsNamedNotTakenForAnExitCode) {
    EXPECT_EQ(SyncProcessRunner::Outcome::endedBySignal(9).message, "rsync ended by signal 9 (SIGKILL)");
    EXPECT_EQ(SyncProcessRunner::signalText(15), "ended by signal 15 (SIGTERM)");
}

TEST(SyncProcessRunnerTest, ExitsAndLaunchFailuresBecomeOutcomes) {
    const struct {
        std::string script;
        Outcome outcome;
    } cases[] = {
        {"exit 0", Outcome::completed()},
        {"exit 3", Outcome::failed(3, "rsync exited with code 3")},
        // Ended by a signal without a cancel: a failure, never a success.
        {"kill -KILL $$", Outcome::endedBySignal(9)},
        {"kill -INT $$", Outcome::endedBySignal(2)},
    };
    for (const auto& c : cases) {
        SyncProcessRunner runner;
        EXPECT_EQ(outcomeOf(runner.run(shell(c.script))), c.outcome) << c.script;
    }

    SyncEngine::Command missing;
    missing.executable = "/nonexistent/rsync";
    SyncProcessRunner runner;
    auto run = runner.run(missing);
    EXPECT_EQ(outcomeOf(run), Outcome::failed(-1, "Failed to launch: No such file or directory"));
    EXPECT_TRUE(allLines(*run.output.lines).empty());
}

TEST(SyncProcessRunnerTest, StandardErrorIsItsOwnStreamAndTheCommandEnvironmentApplies) {
    auto command = shell("echo \"$LC_ALL\"; echo oops >&2; printf 'no newline'");
    command.environment = {{"LC_ALL", "C.UTF-8"}};
    SyncProcessRunner runner;
    auto run = runner.run(command);
    EXPECT_EQ(allLines(*run.output.lines), (std::vector<std::string>{"C.UTF-8", "no newline"}));
    EXPECT_EQ(allLines(*run.output.stderrLines), std::vector<std::string>{"oops"});
    EXPECT_EQ(outcomeOf(run), Outcome::completed());
}

TEST(SyncProcessRunnerTest, CancelBeforeRunStartsNothing) {
    SyncProcessRunner runner;
    const auto before = Clock::now();
    runner.cancel(10s);
    EXPECT_LT(Clock::now() - before, 5s);
    auto run = runner.run(shell("echo started"));
    EXPECT_EQ(outcomeOf(run), Outcome::cancelled());
    EXPECT_TRUE(allLines(*run.output.lines).empty());
    EXPECT_TRUE(allLines(*run.output.stderrLines).empty());
}

TEST(SyncProcessRunnerTest, CancelEscalatesAndLeavesNoProcessBehind) {
    const struct {
        const char* name;
        std::string traps;
    } cases[] = {
        // Stops at the interrupt, even with a clean exit: still cancelled.
        {"exits cleanly on interrupt", "trap 'exit 0' INT;"},
        {"ignores interrupt", "trap '' INT;"},
        {"ignores interrupt and terminate", "trap '' INT TERM;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncProcessRunner runner;
        // A helper in the background, as rsync has, with the traps of its parent.
        auto run = runner.run(shell(c.traps + " sleep 60 & echo $$ $!; while :; do wait; done"));
        const auto first = run.output.lines->nextBefore(Clock::now() + 20s);
        ASSERT_TRUE(first);
        const auto space = first->find(' ');
        const auto shellPid = first->substr(0, space);
        const auto helperPid = first->substr(space + 1);
        runner.cancel(50ms);
        EXPECT_EQ(outcomeOf(run), Outcome::cancelled());
        EXPECT_TRUE(processGone(shellPid));
        EXPECT_TRUE(processGone(helperPid));
    }
}

TEST(SyncProcessRunnerTest, DroppingTheRunnerEndsItsProgram) {
    std::string pid;
    std::shared_future<SyncProcessRunner::Result> result;
    {
        SyncProcessRunner runner;
        auto run = runner.run(shell("trap '' INT TERM; echo $$; while :; do sleep 1; done"));
        pid = run.output.lines->nextBefore(Clock::now() + 20s).value_or("");
        result = run.result;
    }
    ASSERT_EQ(result.wait_for(0ms), std::future_status::ready);
    EXPECT_EQ(result.get().outcome, Outcome::cancelled());
    EXPECT_TRUE(processGone(pid));
}

} // namespace
} // namespace reelkit
