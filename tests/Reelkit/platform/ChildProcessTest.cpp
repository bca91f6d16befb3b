#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "platform/ChildProcess.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;

ChildSpec shell(const std::string& script) { return {"/bin/sh", {"-c", script}}; }

TEST(ChildProcessTest, CapturesBothStreamsAndTheExitStatus) {
    const auto separate = runChild(shell("echo out; echo err >&2; exit 3"));
    EXPECT_EQ(separate.standardOutput, "out\n");
    EXPECT_EQ(separate.standardError, "err\n");
    EXPECT_EQ(separate.exit, (ProcessExit{ProcessExit::Kind::exited, 3}));
    EXPECT_FALSE(separate.timedOut);
    EXPECT_TRUE(separate.outputComplete);

    auto spec = shell("echo out; echo err >&2");
    spec.mergeStandardError = true;
    const auto merged = runChild(spec);
    EXPECT_EQ(merged.standardOutput, "out\nerr\n");
    EXPECT_EQ(merged.standardError, "");
    EXPECT_TRUE(merged.exit.succeeded());
}

TEST(ChildProcessTest, ArgumentsAreNeverInterpretedByAShell) {
    const auto result = runChild({"/bin/echo", {"$HOME", "a;b", "`x`", "-- -n"}});
    EXPECT_EQ(result.standardOutput, "$HOME a;b `x` -- -n\n");
}

TEST(ChildProcessTest, LargeOutputDoesNotBlockTheChild) {
    // Far more than a pipe holds: the child would hang if we only read at the end.
    const auto result = runChild({"/usr/bin/head", {"-c", "3000000", "/dev/zero"}});
    EXPECT_TRUE(result.exit.succeeded());
    EXPECT_EQ(result.standardOutput.size(), 3000000u);

    ChildRunLimits limits;
    limits.maxCapturedBytes = 1000;
    const auto capped = runChild({"/usr/bin/head", {"-c", "300000", "/dev/zero"}}, limits);
    EXPECT_TRUE(capped.exit.succeeded());
    EXPECT_EQ(capped.standardOutput.size(), 1000u);
    EXPECT_FALSE(capped.outputComplete);
}

TEST(ChildProcessTest, EnvironmentIsReplacedWhenGiven) {
    ChildSpec spec{"/usr/bin/env", {}};
    spec.environment = std::vector<std::string>{"ONLY=1"};
    EXPECT_EQ(runChild(spec).standardOutput, "ONLY=1\n");

    ::setenv("REELKIT_CHILD_TEST", "old", 1);
    spec.environment = ChildSpec::environmentWith({{"REELKIT_CHILD_TEST", "new"}, {"LC_ALL", "C.UTF-8"}});
    const auto output = runChild(spec).standardOutput;
    EXPECT_NE(output.find("REELKIT_CHILD_TEST=new\n"), std::string::npos);
    EXPECT_EQ(output.find("REELKIT_CHILD_TEST=old"), std::string::npos);
    EXPECT_NE(output.find("LC_ALL=C.UTF-8\n"), std::string::npos);
    ::unsetenv("REELKIT_CHILD_TEST");
}

TEST(ChildProcessTest, ProgramsThatCannotStartAreErrors) {
    test::TempDir dir;
    const auto plain = dir.write("plain.txt", "not a program\n");
    std::filesystem::permissions(plain, std::filesystem::perms(0644));
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {"relative/program", ENOENT},
        {"/no/such/program", ENOENT},
        {plain.string(), EACCES}, // not executable
    };
    for (const auto& c : cases) {
        for (const bool forkPath : {false, true}) {
            const ChildSpec spec{c.path, {}};
            try {
                if (forkPath) startChildWithForkExec(spec);
                else runChild(spec);
                ADD_FAILURE() << c.path << " started";
            } catch (const ChildProcessError& error) {
                EXPECT_EQ(error.errorNumber(), c.error) << c.path;
                EXPECT_NE(std::string(error.what()).find(c.path), std::string::npos);
            }
        }
    }
}

TEST(ChildProcessTest, NoOtherDescriptorReachesTheChild) {
    // Opened without O_CLOEXEC, as a library might.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    const ChildSpec spec{"/usr/bin/test", {"-e", "/proc/self/fd/" + std::to_string(leaky)}};
    EXPECT_EQ(runChild(spec).exit.value, 1) << "descriptor leaked through posix_spawn";
    auto forked = startChildWithForkExec(spec);
    EXPECT_EQ(forked.wait().value, 1) << "descriptor leaked through fork and exec";
    ::close(leaky);

    const ChildSpec control{"/usr/bin/test", {"-e", "/proc/self/fd/2"}};
    EXPECT_EQ(runChild(control).exit.value, 0);
}

TEST(ChildProcessTest, ChildRunsInItsOwnGroupWithDefaultSignals) {
    // An ignored signal survives exec; the child must still react to it.
    struct sigaction ignore {}, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &previous);
    for (const bool forkPath : {false, true}) {
        const ChildSpec spec{"/bin/sleep", {"30"}};
        auto child = forkPath ? startChildWithForkExec(spec) : ChildProcess::start(spec);
        std::ifstream stat("/proc/" + std::to_string(child.pid()) + "/stat");
        std::string line;
        std::getline(stat, line);
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string state;
        pid_t parent = 0, group = 0;
        fields >> state >> parent >> group;
        EXPECT_EQ(group, child.pid());
        EXPECT_FALSE(child.waitFor(0ms));
        EXPECT_TRUE(child.sendSignal(SIGINT));
        EXPECT_EQ(child.wait(), (ProcessExit{ProcessExit::Kind::signalled, SIGINT}));
        EXPECT_FALSE(child.sendSignal(SIGTERM)) << "a reaped child is never signalled";
        EXPECT_FALSE(child.sendSignalToGroup(SIGTERM));
    }
    ::sigaction(SIGINT, &previous, nullptr);
}

TEST(ChildProcessTest, TimeOutTerminatesThenKills) {
    ChildRunLimits limits;
    limits.timeout = 100ms;
    limits.killGrace = 200ms;
    const auto polite = runChild({"/bin/sleep", {"30"}}, limits);
    EXPECT_TRUE(polite.timedOut);
    EXPECT_EQ(polite.exit, (ProcessExit{ProcessExit::Kind::signalled, SIGTERM}));

    // A program that ignores the terminate request is killed after the grace.
    limits.timeout = 500ms;
    const auto stubborn = runChild(shell("trap '' TERM; while :; do sleep 1; done"), limits);
    EXPECT_TRUE(stubborn.timedOut);
    EXPECT_EQ(stubborn.exit, (ProcessExit{ProcessExit::Kind::signalled, SIGKILL}));
}

TEST(ChildProcessTest, HelperHoldingThePipeDoesNotHangTheRun) {
    ChildRunLimits limits;
    limits.drainLimit = 100ms;
    const auto result = runChild(shell("sleep 2 & echo started"), limits);
    EXPECT_TRUE(result.exit.succeeded());
    EXPECT_EQ(result.standardOutput, "started\n");
    EXPECT_FALSE(result.outputComplete);
}

TEST(ChildProcessTest, DroppingARunningChildKillsAndReapsIt) {
    pid_t pid = 0;
    {
        auto child = ChildProcess::start({"/bin/sleep", {"30"}});
        pid = child.pid();
        auto moved = std::move(child);
        EXPECT_EQ(moved.pid(), pid);
        EXPECT_EQ(child.pid(), -1);
    }
    EXPECT_NE(::kill(pid, 0), 0) << "the child is gone, not left as a zombie";
}

} // namespace
} // namespace reelkit

namespace reelkit {
namespace {

TEST(ChildProcessTest, HasEndedLeavesTheChildToBeReaped) {
    auto child = ChildProcess::start({"/bin/sh", {"-c", "exit 4"}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!child.hasEnded() && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{child.pollDescriptor(), POLLIN, 0};
        ::poll(&entry, 1, 100);
    }
    ASSERT_TRUE(child.hasEnded());
    // Not reaped yet: its group can still be signalled, and the status is kept.
    EXPECT_TRUE(child.sendSignalToGroup(0));
    EXPECT_EQ(child.tryWait(), (ProcessExit{ProcessExit::Kind::exited, 4}));
}

TEST(ChildProcessTest, AChildThatEndsWithItsParentGetsTerminatedWhenTheStarterGoes) {
    // The parent-death signal follows the thread that started the child;
    // a process that crashes or is killed ends that thread too.
    std::optional<ChildProcess> child;
    std::thread starter([&] {
        ChildSpec spec{"/bin/sleep", {"30"}};
        spec.endWithParent = true;
        child.emplace(ChildProcess::start(spec));
    });
    starter.join();
    const auto exit = child->waitFor(std::chrono::seconds(10));
    ASSERT_TRUE(exit);
    EXPECT_EQ(*exit, (ProcessExit{ProcessExit::Kind::signalled, SIGTERM}));
}

} // namespace
} // namespace reelkit
