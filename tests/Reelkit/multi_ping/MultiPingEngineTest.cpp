#include "multi_ping/engine/MultiPingBudget.h"
#include "multi_ping/engine/MultiPingEngine.h"
#include "multi_ping/engine/MultiPingThrottledSweep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <limits>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace reelkit;

namespace {

using Kind = MultiPingResultKind;
namespace fs = std::filesystem;

// A stand-in for ping whose behaviour is chosen by the host (its last
// argument). It logs "+ pid host" when it starts and "- pid host" when it
// ends, so tests can see how many ran at once and whether any is left.
const char* const fakePing = R"(#!/bin/sh
for host; do :; done
log="$(dirname "$0")/log"
echo "+ $$ $host" >>"$log"
case "$host" in
hang*) exec sleep 30 ;;
slow*) sleep 0.2 ;;
esac
case "$host" in
bytes*) printf 'PING x\n\377\376 garbage\n1 packets transmitted, 0 received, 100%% packet loss\n'
        echo "- $$ $host" >>"$log"; exit 1 ;;
*) echo "64 bytes from $host: icmp_seq=1 ttl=64 time=1.5 ms"
   echo "1 packets transmitted, 1 received, 0% packet loss"
   echo "- $$ $host" >>"$log"; exit 0 ;;
esac
)";

class FakePing : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "multiping-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        program = dir / "ping";
        std::ofstream(program) << fakePing;
        fs::permissions(program, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<std::string> logLines() const {
        std::ifstream in(dir / "log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    int mostAtOnce() const {
        int now = 0, most = 0;
        for (const auto& line : logLines()) {
            now += line[0] == '+' ? 1 : -1;
            most = std::max(most, now);
        }
        return most;
    }
    std::vector<pid_t> startedPids() const {
        std::vector<pid_t> pids;
        for (const auto& line : logLines()) {
            if (line[0] == '+') pids.push_back(std::stoi(line.substr(2)));
        }
        return pids;
    }

    fs::path dir;
    fs::path program;
};

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST_F(FakePing, ProbeParsesWhatTheChildPrinted) {
    MultiPingEngine engine(program);
    const auto result = engine.ping({" reply-1\n", 1.0, 1, false});
    EXPECT_EQ(result.kind, Kind::reachable);
    EXPECT_EQ(result.host, "reply-1");
    EXPECT_EQ(result.latencyMs, 1.5);
    EXPECT_EQ(result.packetLossPercent, 0);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(engine.runningChildren(), 0);
}

TEST_F(FakePing, StrayBytesDoNotHideTheLossLine) {
    MultiPingEngine engine(program);
    const auto result = engine.ping({"bytes", 1.0, 1, false});
    EXPECT_EQ(result.kind, Kind::noReply);
    EXPECT_EQ(result.packetLossPercent, 100);
    EXPECT_NE(result.rawOutput.find("\xEF\xBF\xBD"), std::string::npos);
}

TEST_F(FakePing, RefusalsNeverStartAChild) {
    struct Case { fs::path program; std::string host; std::string message; };
    const fs::path notExecutable = dir / "plain";
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    const fs::path garbage = dir / "garbage";
    std::ofstream(garbage) << std::string("\x7f" "ELF\x01\x01 nonsense", 13);
    fs::permissions(garbage, fs::perms::owner_all);
    const std::vector<Case> cases{
        {program, "  ", "Host is required."},
        {program, "-c 5", "Host cannot begin with '-'."},
        {program, "a\nb", "Host cannot contain control characters."},
        {notExecutable, "reply", notExecutable.string() + " is not executable."},
        {dir, "reply", dir.string() + " is not executable."},
        {garbage, "reply", "Failed to launch " + garbage.string() + ": Exec format error"},
    };
    for (const auto& c : cases) {
        MultiPingEngine engine(c.program);
        const auto result = engine.ping({c.host, 1.0, 1, false});
        EXPECT_EQ(result.kind, Kind::commandError) << c.host;
        EXPECT_EQ(result.errorMessage, c.message);
        EXPECT_EQ(result.exitCode, std::nullopt);
        EXPECT_TRUE(result.rawOutput.empty());
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(FakePing, CallerStopCancelsAndLeavesNoChild) {
    MultiPingEngine engine(program);
    std::stop_source stopped;
    stopped.request_stop();
    const auto early = engine.ping({" hang ", 1.0, 1, false}, stopped.get_token());
    EXPECT_EQ(early.kind, Kind::cancelled);
    EXPECT_EQ(early.host, " hang ");

    std::stop_source source;
    std::promise<MultiPingResult> promise;
    engine.start({"hang", 1.0, 1, false}, [&](MultiPingResult r) { promise.set_value(r); }, source.get_token());
    while (startedPids().empty()) std::this_thread::yield();
    source.request_stop();
    const auto result = promise.get_future().get();
    EXPECT_EQ(result.kind, Kind::cancelled);
    EXPECT_EQ(result.errorMessage, "Cancelled");
    EXPECT_FALSE(alive(startedPids().at(0)));
}

TEST_F(FakePing, CancelAllEndsEveryChildAndTheirProbesReportTheSignal) {
    MultiPingEngine engine(program);
    std::vector<std::future<MultiPingResult>> results;
    std::vector<std::shared_ptr<std::promise<MultiPingResult>>> promises;
    for (int i = 0; i < 3; ++i) {
        auto promise = std::make_shared<std::promise<MultiPingResult>>();
        results.push_back(promise->get_future());
        engine.start({"hang" + std::to_string(i), 1.0, 1, false}, [promise](MultiPingResult r) {
            promise->set_value(r);
        });
    }
    while (startedPids().size() < 3) std::this_thread::yield();
    engine.cancelAll();
    for (auto& future : results) {
        const auto result = future.get();
        EXPECT_EQ(result.kind, Kind::commandError);
        EXPECT_EQ(result.exitCode, SIGTERM);
    }
    for (auto pid : startedPids()) EXPECT_FALSE(alive(pid));
    engine.cancelAll();   // nothing running: nothing happens
    engine.cancel(Uuid::random());
    EXPECT_EQ(engine.ping({"reply", 1.0, 1, false}).kind, Kind::reachable);
}

TEST_F(FakePing, EngineHoldsNoMoreChildrenThanItsCap) {
    MultiPingEngine engine(program, 2);
    std::vector<std::string> hosts;
    for (int i = 0; i < 6; ++i) hosts.push_back("slow" + std::to_string(i));
    int handled = 0;
    MultiPingThrottledSweep::run<std::string, MultiPingResult>(
        hosts, 6,
        [&](const std::string& host, std::function<void(MultiPingResult)> deliver) {
            engine.start({host, 1.0, 1, false}, deliver);
        },
        [&](MultiPingResult result) {
            EXPECT_EQ(result.kind, Kind::reachable);
            ++handled;
            return true;
        });
    EXPECT_EQ(handled, 6);
    // The cap is a ceiling: a loaded machine may never get two children
    // alive at the same moment.
    EXPECT_LE(mostAtOnce(), 2);
}

// Probes queued behind a full cap send no wake of their own; when the
// program goes missing every launch is refused at once, and the queue must
// still drain instead of waiting for a child that never comes.
TEST_F(FakePing, ProbesQueuedBehindTheCapAllAnswerWhenEveryLaunchIsRefused) {
    MultiPingEngine engine(program, 2);
    fs::remove(program);
    constexpr int probes = 12;
    std::mutex mutex;
    std::vector<MultiPingResult> results;
    std::promise<void> allIn;
    for (int i = 0; i < probes; ++i) {
        engine.start({"host" + std::to_string(i), 1.0, 1, false}, [&](MultiPingResult result) {
            std::lock_guard lock(mutex);
            results.push_back(std::move(result));
            if (results.size() == probes) allIn.set_value();
        });
    }
    ASSERT_EQ(allIn.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    for (const auto& result : results) {
        EXPECT_EQ(result.kind, Kind::commandError);
        EXPECT_EQ(result.errorMessage, program.string() + " is not executable.");
    }
    EXPECT_EQ(engine.runningChildren(), 0);
}

TEST_F(FakePing, SweepKeepsTheWindowFullAndHandsOverEveryResult) {
    MultiPingEngine engine(program);
    std::vector<std::string> hosts;
    for (int i = 0; i < 10; ++i) hosts.push_back("slow" + std::to_string(i));
    std::atomic<int> inFlight = 0;
    std::vector<int> inFlightAtStart;
    std::vector<std::string> handled;
    MultiPingThrottledSweep::run<std::string, MultiPingResult>(
        hosts, 3,
        [&](const std::string& host, std::function<void(MultiPingResult)> deliver) {
            inFlightAtStart.push_back(++inFlight);
            engine.start({host, 1.0, 1, false}, [&inFlight, deliver](MultiPingResult r) {
                --inFlight;
                deliver(std::move(r));
            });
        },
        [&](MultiPingResult result) {
            handled.push_back(result.host);
            return true;
        });
    EXPECT_EQ(handled.size(), 10u);
    // Counted where the engine answers, so two answers arriving before the
    // sweep takes the first one over can show a dip; the window itself never
    // goes past 3. How many children overlap in time depends on how fast a
    // loaded machine starts them, so only the ceiling is checked there.
    ASSERT_EQ(inFlightAtStart.size(), 10u);
    EXPECT_EQ(std::vector<int>(inFlightAtStart.begin(), inFlightAtStart.begin() + 3), (std::vector<int>{1, 2, 3}));
    for (const int count : inFlightAtStart) EXPECT_LE(count, 3);
    EXPECT_LE(mostAtOnce(), 3);
}

// The window itself, with a probe that answers at once.
TEST(MultiPingThrottledSweep, LimitsStopsAndEmptyLists) {
    struct Case { std::size_t targets; std::int64_t limit; int falseAfter; bool stopFirst; std::size_t probed; };
    const std::vector<Case> cases{
        {0, 3, 0, false, 0},
        {5, 0, 0, false, 5},
        {5, -5, 0, false, 5},
        {5, 10, 0, false, 5},
        // The replacement starts before a result is handled; after a false
        // answer nothing more starts, but what runs is still handled.
        {5, 1, 1, false, 2},
        {5, 2, 1, false, 3},
        {5, 3, 0, true, 0},
    };
    for (const auto& c : cases) {
        std::vector<int> targets(c.targets);
        std::vector<std::function<void(int)>> waiting;
        std::size_t probed = 0, handled = 0;
        std::stop_source stop;
        if (c.stopFirst) stop.request_stop();
        MultiPingThrottledSweep::run<int, int>(
            targets, c.limit,
            [&](const int& t, std::function<void(int)> deliver) {
                ++probed;
                deliver(t);
            },
            [&](int) {
                ++handled;
                return c.falseAfter == 0 || static_cast<int>(handled) < c.falseAfter;
            },
            stop.get_token());
        EXPECT_EQ(probed, c.probed) << c.targets << " " << c.limit;
        EXPECT_EQ(handled, probed);
    }
}

TEST(MultiPingPingBudget, FollowsTheOpenFileLimit) {
    const std::vector<std::pair<std::optional<std::int64_t>, std::int64_t>> cases{
        {std::nullopt, 8}, {163, 8}, {164, 9}, {256, 32}, {4096, 992}, {4224, 1024},
        {std::numeric_limits<std::int64_t>::max(), 1024}};
    for (const auto& [limit, cap] : cases) EXPECT_EQ(MultiPingPingBudget::safeCapFor(limit), cap);
    EXPECT_GE(MultiPingPingBudget::safeCap(), 8);
    EXPECT_LE(MultiPingPingBudget::safeCap(), 1024);
}

TEST(MultiPingRealPing, LoopbackAnswers) {
    if (::access("/usr/bin/ping", X_OK) != 0) GTEST_SKIP() << "iputils-ping is not installed";
    MultiPingEngine engine;
    const auto result = engine.ping({"127.0.0.1", 1.0, 1, true});
    if (result.kind == Kind::commandError) GTEST_SKIP() << "ping may not open a socket here: " << *result.errorMessage;
    EXPECT_EQ(result.kind, Kind::reachable) << result.rawOutput;
    EXPECT_TRUE(result.latencyMs.has_value());
    EXPECT_EQ(result.packetLossPercent, 0);
}

} // namespace
