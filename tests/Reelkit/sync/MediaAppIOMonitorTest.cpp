/*
 * Drives the media app monitor with made-up processes, byte counts and a hand-run scheduler, so
 * that rounds meant to be five seconds apart run at once. Most tests feed cumulative disk totals
 * straight into ingest and then compare state(). The sampling tests instead set demand and call
 * reevaluate, which queues a callback that runNext fires. The monitor shares its source and
 * scheduler with the test, which edits or inspects them between rounds. The last test reads the
 * real process list of the running system.
 */
#include "sync/MediaAppIOMonitor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <deque>

namespace reelkit {
namespace {

using Monitor = MediaAppIOMonitor;
using MonitorState = Monitor::State;
using Sample = Monitor::DiskIOSample;

// Rates count in units of 1048576 bytes, not a million, so feed(25) adds 25 * 5 * 1048576 =
// 131072000 bytes.
constexpr std::uint64_t MB = 1048576;

// Stores callbacks instead of waiting, so a test decides when a round happens. pending shrinks as
// callbacks run, while delays keeps every requested delay.
class ManualScheduler final : public Monitor::Scheduler {
public:
    void schedule(std::chrono::milliseconds delay, std::function<void()> callback) override {
        delays.push_back(delay);
        pending.push_back(std::move(callback));
    }
    /// Runs the oldest pending callback; false when none.
    bool runNext() {
        if (pending.empty()) return false;
        // Taken off the queue before the call, because the callback may schedule the next round;
        // pending then holds only what has yet to run.
        auto callback = std::move(pending.front());
        pending.pop_front();
        callback();
        return true;
    }
    std::deque<std::function<void()>> pending;
    std::vector<std::chrono::milliseconds> delays;
};

// Answers from its public members at the time of each call, so edits between rounds reach the
// monitor. A pid missing from bytes gives nullopt, which differs from a known total of 0.
class FakeSource final : public Monitor::ProcessSource {
public:
    std::vector<Monitor::RunningProcess> processes;
    std::map<std::int32_t, std::uint64_t> bytes;
    std::vector<Monitor::RunningProcess> runningProcesses() override { return processes; }
    std::optional<std::uint64_t> diskBytes(std::int32_t pid) override {
        const auto found = bytes.find(pid);
        if (found == bytes.end()) return std::nullopt;
        return found->second;
    }
};

struct Fixture {
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    // Must stay below source and scheduler: members are built in declaration order, and the
    // monitor is handed both pointers.
    Monitor monitor{source, scheduler};
    int clearCalls = 0;
    Fixture() {
        // Captures this, so a Fixture has to stay where it was built.
        monitor.onBecameClear = [this] { ++clearCalls; };
    }
    /// One round where the first process read `mbps` more over 5 s.
    void feed(double mbps, std::vector<Sample> extra = {}) {
        // Totals are cumulative like a process counter, and only the growth between two rounds
        // makes a rate.
        total += static_cast<std::uint64_t>(mbps * 5 * MB);
        extra.insert(extra.begin(), Sample{100, "DaVinci Resolve", total});
        monitor.ingest(extra, 5.0);
    }
    std::uint64_t total = 1000;
};

// Two rounds in a row at or over the threshold make the state busy, and six in a row below it
// release it. With {0, 25, 30} and a threshold of 20, the first sample is the baseline, 25 is the
// first round over and 30 the second, so busy carries 30.0. The 37.25 row is an exact tie in
// binary; rounding half to even would give 37.2 instead of 37.3.
TEST(MediaAppIOMonitorTest, HoldAndReleaseTable) {
    const struct {
        const char* name;
        double threshold;
        std::vector<double> rates;
        MonitorState expected;
        int clearCalls;
    } cases[] = {
        {"first sample has no rate", 20, {100}, MonitorState::clear(), 0},
        {"busy at the third sample", 20, {0, 25, 30}, MonitorState::busy("DaVinci Resolve", 30.0), 0},
        {"one sample over is not enough", 20, {0, 25, 5, 25}, MonitorState::clear(), 0},
        {"busy keeps its first figures", 20, {0, 25, 30, 90}, MonitorState::busy("DaVinci Resolve", 30.0), 0},
        {"five below do not release", 20, {0, 25, 30, 1, 1, 1, 1, 1}, MonitorState::busy("DaVinci Resolve", 30.0), 0},
        {"six below release", 20, {0, 25, 30, 1, 1, 1, 1, 1, 1}, MonitorState::clear(), 1},
        {"one over restarts the count", 20, {0, 25, 30, 1, 1, 1, 1, 1, 40, 1, 1, 1, 1, 1},
         MonitorState::busy("DaVinci Resolve", 30.0), 0},
        {"at the threshold counts as over", 20, {0, 20, 20}, MonitorState::busy("DaVinci Resolve", 20.0), 0},
        {"rounded half away from zero", 20, {0, 37.25, 37.25}, MonitorState::busy("DaVinci Resolve", 37.3), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row, so that no streak, total or call count carries over.
        Fixture f;
        f.monitor.thresholdMBps = c.threshold;
        for (const double rate : c.rates) f.feed(rate);
        EXPECT_EQ(f.monitor.state(), c.expected);
        EXPECT_EQ(f.clearCalls, c.clearCalls);
    }
}

TEST(MediaAppIOMonitorTest, RatesAcrossProcesses) {
    Fixture f;
    // The busiest process names the state; the rate is the sum of all.
    f.monitor.ingest({{1, "resolve", 0}, {2, "Silverstack", 0}}, 5.0);
    f.monitor.ingest({{1, "resolve", 10 * 5 * MB}, {2, "Silverstack", 15 * 5 * MB}}, 5.0);
    // Growth this round is 20 for resolve and 5 for Silverstack, 25 together. Silverstack led the
    // round before with 15 against 10, so the name comes from the round that completes the hold.
    f.monitor.ingest({{1, "resolve", 30 * 5 * MB}, {2, "Silverstack", 20 * 5 * MB}}, 5.0);
    EXPECT_EQ(f.monitor.state(), MonitorState::busy("resolve", 25.0));

    // A total that went down (a new process with an old id) adds nothing.
    Fixture g;
    g.monitor.thresholdMBps = 1;
    g.monitor.ingest({{1, "a", 500 * MB}}, 5.0);
    g.monitor.ingest({{1, "a", 10}}, 5.0);
    g.monitor.ingest({{1, "a", 20}}, 5.0);
    EXPECT_EQ(g.monitor.state(), MonitorState::clear());

    // A zero threshold holds even with nothing watched running.
    Fixture h;
    h.monitor.thresholdMBps = 0;
    // Both rounds are needed for the hold. A rate of 0.0 reaches a threshold of 0 because equal
    // counts as over, and with no process to name the state uses a general name.
    h.monitor.ingest({}, 5.0);
    h.monitor.ingest({}, 5.0);
    EXPECT_EQ(h.monitor.state(), MonitorState::busy("A media app", 0.0));

    // An empty interval changes nothing.
    Fixture i;
    i.monitor.thresholdMBps = 0;
    i.monitor.ingest({}, 0.0);
    i.monitor.ingest({}, -1.0);
    EXPECT_EQ(i.monitor.state(), MonitorState::clear());
}

// Terms are given in lower case and compared without regard to case, beyond ASCII too. One word of
// a term can be enough, but it has to be a whole word: "resolve" matches "davinci resolve" and
// "resolver" does not. The java row matches through its command line alone, and an empty term
// matches nothing.
TEST(MediaAppIOMonitorTest, MatchesNamesAndCommandLines) {
    const struct {
        const char* name;
        const char* commandLine;
        std::vector<std::string> terms;
        bool watched;
    } cases[] = {
        // The shown name finds the program it is installed as here.
        {"resolve", "/opt/resolve/bin/resolve", {"davinci resolve"}, true},
        {"resolve", "/opt/resolve/bin/resolve", {"davinci"}, true},
        {"DaVinci Resolve", "", {"resolve"}, true},
        {"java", "java -jar /opt/Silverstack/silverstack.jar", {"silverstack"}, true},
        {"vim", "vim notes.txt", {"silverstack", "davinci resolve"}, false},
        {"resolver", "resolver", {"davinci resolve"}, false},
        {"resolve", "resolve", {""}, false},
        {"ÉDITEUR", "", {"éditeur"}, true},
    };
    // The failure message reads terms.front(), so each row needs at least one term.
    for (const auto& c : cases)
        EXPECT_EQ(Monitor::matchesApp(c.name, c.commandLine, c.terms), c.watched) << c.name << " " << c.terms.front();
}

TEST(MediaAppIOMonitorTest, SamplesOnlyWhileWanted) {
    Fixture f;
    bool wanted = false;
    f.monitor.demand = [&] { return wanted; };
    f.monitor.apps = {"DaVinci Resolve", ""};
    f.monitor.thresholdMBps = 20;
    f.source->processes = {{100, "resolve", "/opt/resolve/bin/resolve"}, {200, "bash", "bash"}};
    f.source->bytes = {{100, 0}, {200, 0}};

    f.monitor.reevaluate();
    EXPECT_TRUE(f.scheduler->pending.empty());

    wanted = true;
    f.monitor.reevaluate();
    // A second call while a round is already queued must not start a second chain of rounds.
    f.monitor.reevaluate();
    ASSERT_EQ(f.scheduler->pending.size(), 1u);
    EXPECT_EQ(f.scheduler->delays.front(), std::chrono::milliseconds(5000));

    // The sample carries the name from apps, not the process name "resolve". The empty entry in
    // apps does not pull in bash.
    EXPECT_EQ(f.monitor.liveSamples(), (std::vector<Sample>{{100, "DaVinci Resolve", 0}}));
    for (int round = 1; round <= 3; ++round) {
        f.source->bytes[100] += 50 * 5 * MB;
        // Unwatched traffic: if it counted, the rate below would be 550 instead of 50. Exactly
        // 50.0 also shows that the rate uses the nominal five seconds, as hardly any real time
        // passes here.
        f.source->bytes[200] += 500 * 5 * MB;
        ASSERT_TRUE(f.scheduler->runNext());
    }
    EXPECT_EQ(f.monitor.state(), MonitorState::busy("DaVinci Resolve", 50.0));

    // No longer wanted while busy: the next round ends sampling, clear, without the callback.
    wanted = false;
    ASSERT_TRUE(f.scheduler->runNext());
    EXPECT_EQ(f.monitor.state(), MonitorState::clear());
    EXPECT_EQ(f.clearCalls, 0);
    EXPECT_FALSE(f.monitor.isSampling());
    EXPECT_TRUE(f.scheduler->pending.empty());
}

// The scheduler outlives the monitor and still holds its callback. runNext returning true proves
// that a round was queued, and that round must not touch the destroyed monitor.
TEST(MediaAppIOMonitorTest, ARoundAfterTheMonitorIsGoneDoesNothing) {
    auto scheduler = std::make_shared<ManualScheduler>();
    {
        Monitor monitor(std::make_shared<FakeSource>(), scheduler);
        monitor.demand = [] { return true; };
        monitor.reevaluate();
    }
    EXPECT_TRUE(scheduler->runNext());
}

TEST(MediaAppIOMonitorTest, ReadsThisSystemsProcesses) {
    Monitor::ProcSource proc;
    EXPECT_TRUE(proc.diskBytes(static_cast<std::int32_t>(::getpid())).has_value());
    const auto processes = proc.runningProcesses();
    const auto self = std::find_if(processes.begin(), processes.end(),
                                   [](const auto& p) { return p.pid == ::getpid(); });
    ASSERT_NE(self, processes.end());
    // Ties the test to the name of its executable; renaming the test binary means changing this
    // line.
    EXPECT_EQ(self->name, "test_sync");
    EXPECT_FALSE(proc.diskBytes(-1).has_value());
}

} // namespace
} // namespace reelkit
