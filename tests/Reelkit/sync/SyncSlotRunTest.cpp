/*
 * Checks what one slot's sync run concludes, logs and reports, in two layers. The first tests call
 * SyncSlotRun's functions directly with tables of outcomes and plain values, so they need neither
 * files nor a running slot. The later ones start a SyncSlotRunner on a small temporary card, with
 * callbacks in place of the copy and the eject and a RecordingSlotSink that turns the run's calls
 * into strings. The test thread blocks on the sink's future until the run reports its end, then
 * compares the outcomes and the order of events.
 */
#include "sync/SyncSlotRun.h"

#include "support/TempDir.h"
#include "sync/SyncSlotRunner.h"
#include "sync/SyncVolumes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using State = SyncJobState;
using Conclusion = SyncWatchRunConclusion;

// The file name is fixed because the expected conclusions below quote it; the count alone decides
// between "failure" and "failures" in that text.
State hashFailures(std::int64_t count) {
    return State::CompletedWithFailures{{}, count, "0001_CARD_2025-03-01_101530Z.mhl"};
}

TEST(SyncSlotRun, ConclusionOverTheRunsOutcomes) {
    struct Case {
        std::string name;
        std::vector<State> outcomes;
        Conclusion conclusion;
    };
    // Outcomes are read in list order, and the first bad one gives the message: a hash failure
    // followed by "Disk full" reports the hash failure, and the reverse order reports the other.
    // Cancelled is the exception, since it wins even when a failure stands before it. An empty
    // list, idle or disabled rows and states still in progress all count as success.
    const std::vector<Case> cases{
        {"nothing", {}, Conclusion::success()},
        {"completed, idle, disabled", {State::Completed{}, State::Idle{}, State::Disabled{}}, Conclusion::success()},
        {"one hash failure then a failure", {hashFailures(1), State::Failed{"Disk full", 1}},
         Conclusion::failed("1 ASC MHL hash failure recorded in 0001_CARD_2025-03-01_101530Z.mhl")},
        {"two hash failures", {State::Completed{}, hashFailures(2)},
         Conclusion::failed("2 ASC MHL hash failures recorded in 0001_CARD_2025-03-01_101530Z.mhl")},
        {"failure first", {State::Failed{"rsync exited with code 23", 23}, hashFailures(1)},
         Conclusion::failed("rsync exited with code 23")},
        {"cancelled wins over an earlier failure", {State::Failed{"x", {}}, State::Cancelled{"possible partial file"}},
         Conclusion::cancelled()},
        {"running states are ignored", {State::Copying{}, State::Sealing{}}, Conclusion::success()},
    };
    for (const auto& c : cases) EXPECT_EQ(SyncSlotRun::distillRunConclusion(c.outcomes), c.conclusion) << c.name;
}

TEST(SyncSlotRun, AutoEjectOnlyForAFullyCompletedSlotOne) {
    const std::vector<State> good{State::Completed{}, State::Idle{}};
    struct Case {
        std::string name;
        int slot;
        bool setting;
        bool cancelled;
        std::vector<State> outcomes;
        bool eject;
    };
    // The first row is the one that ejects, and each later row breaks one condition of it. An idle
    // row does not hold the eject back but a disabled one does, although both count as success in
    // the run's conclusion.
    const std::vector<Case> cases{
        {"all completed", 1, true, false, good, true},
        {"setting off", 1, false, false, good, false},
        {"slot 2", 2, true, false, good, false},
        {"cancelled", 1, true, true, good, false},
        {"a disabled row", 1, true, false, {State::Completed{}, State::Disabled{}}, false},
        {"a failed row", 1, true, false, {State::Completed{}, State::Failed{"x", {}}}, false},
        {"hash failures", 1, true, false, {hashFailures(1)}, false},
        {"a cancelled row", 1, true, false, {State::Cancelled{}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SyncSlotRun::shouldAutoEject(c.slot, c.setting, c.cancelled, c.outcomes), c.eject) << c.name;
}

TEST(SyncSlotRun, LogLines) {
    EXPECT_EQ(SyncSlotRun::sourceMeasurementLine(1, 1, 1'234'567), "Sync 1: source holds 1 file, 1.2 MB.");
    EXPECT_EQ(SyncSlotRun::sourceMeasurementLine(2, 0, 0), "Sync 2: source holds 0 files, Zero KB.");
    // A negative byte count is worded like an empty source, so "-5" must never reach the log.
    EXPECT_EQ(SyncSlotRun::sourceMeasurementLine(3, 12, -5), "Sync 3: source holds 12 files, Zero KB.");

    const auto at = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + 10h + 15min + 30s + 123ms;
    EXPECT_EQ(SyncSlotRun::buttonPressedLine(2, at, 3),
              "Sync 2: button pressed at 2025-03-01T10:15:30.123Z. Spinning up 3 destination(s).");
    // Destination indexes start at 0 and the log counts from 1, so index 2 reads as "Destination
    // 3". The newline in the path comes out as a backslash and an n, which keeps the entry on one
    // line.
    EXPECT_EQ(SyncSlotRun::skippedDisabledLine(1, 2, "/media/dit/RAID\n"),
              "Sync 1: Destination 3 skipped (disabled): /media/dit/RAID\\n");

    using Kind = SyncEngine::EjectResult::Kind;
    // The mount path appears in the two success texts, whereas the failed and notEjectable texts
    // carry the result's own message instead. Unmounted has its own wording because the card was
    // not ejected, yet may be taken out.
    const std::filesystem::path mount = "/media/dit/CARD";
    EXPECT_EQ(SyncSlotRun::ejectLine({Kind::ejected, {}}, mount),
              (SyncSlotRun::EjectLine{"success", "Auto Eject: /media/dit/CARD successfully ejected."}));
    EXPECT_EQ(SyncSlotRun::ejectLine({Kind::unmounted, {}}, mount),
              (SyncSlotRun::EjectLine{"success", "Auto Eject: /media/dit/CARD unmounted \u2014 you may remove the card."}));
    EXPECT_EQ(SyncSlotRun::ejectLine({Kind::failed, "busy"}, mount),
              (SyncSlotRun::EjectLine{"error", "Auto Eject failed: busy"}));
    EXPECT_EQ(SyncSlotRun::ejectLine({Kind::notEjectable, "not removable"}, mount),
              (SyncSlotRun::EjectLine{"warning", "Auto Eject: not removable"}));
}

/// What a slot's run tells, in order, from its own thread.
class RecordingSlotSink final : public SyncSlotRunner::Sink {
public:
    // Drops everything a single destination reports, as these tests look at the slot's own events.
    // It holds no state, so one instance can serve several destinations at once without a lock.
    class Destination final : public SyncRunSink {
    public:
        void step(SyncJobState) override {}
        void ended(SyncJobState) override {}
        void sealing(SyncJobState) override {}
        void progress(SyncProgress) override {}
        void stalled(bool) override {}
        void timeline(std::shared_ptr<SyncTimeline>) override {}
        void sealWritten(std::int64_t) override {}
        void log(const std::string&, SyncDestination::Severity) override {}
    };
    SyncRunSink& destination(std::size_t) override { return m_destination; }
    void log(const std::string& line, SyncDestination::Severity) override { add("log " + line); }
    void skipped(std::size_t index) override { add("skipped " + std::to_string(index)); }
    void destinationsEnded(bool cancelled) override { add(cancelled ? "ended cancelled" : "ended"); }
    // The event is added before the promise is fulfilled, so a test woken by outcomes() is sure to
    // find "finished" in events(). A second call would throw, because a promise takes its value
    // once.
    void finished(std::vector<SyncJobState> outcomes) override {
        add("finished");
        m_outcomes.set_value(std::move(outcomes));
    }
    // Blocks until finished() has been called, so a run that never reports its end hangs the test
    // here. Call it once per sink: a promise hands out its future a single time.
    std::vector<SyncJobState> outcomes() { return m_outcomes.get_future().get(); }
    // Returns a copy made under the lock, so the caller can walk it while the run's thread may
    // still be adding events.
    std::vector<std::string> events() {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    void add(std::string event) {
        const std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    Destination m_destination;
    std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::promise<std::vector<SyncJobState>> m_outcomes;
};

/// A slot's run works from what it was given at its start: a cancel raised
/// during the first of three destinations skips the rest, and the run ends
/// with its log closed before the eject and the outcomes last.
TEST(SyncSlotRunner, RunsFromItsOwnCopyOfTheRunAndTellsItsEndInOrder) {
    test::TempDir dir;
    dir.write("CARD/clip.mov", "12345");
    SyncSlotRunner::Setup setup;
    setup.slot = 1;
    setup.accepted.sourcePath = (dir / "CARD").string();
    // Row 1 is left out, which makes a row's index differ from its position among the active ones:
    // destinationFolders has three entries matching 0, 2 and 3, while the settings and the
    // outcomes keep all four rows.
    setup.accepted.active = {0, 2, 3};
    setup.accepted.destinationFolders = {(dir / "A").string(), (dir / "C").string(), (dir / "D").string()};
    setup.settings.sync1Destinations = {(dir / "A").string(), "", (dir / "C").string(), (dir / "D").string()};
    setup.settings.autoEjectSourceSync1 = true;
    // Destinations run one after another, so the flag raised in the first is seen before the
    // second starts. At once, the others could already be running.
    setup.settings.simultaneousSyncEnabled = false;
    setup.outcomes = {State::Preparing{}, State::Idle{}, State::Preparing{}, State::Preparing{}};
    setup.cancelFlag = std::make_shared<InlineCancelFlag>();
    std::vector<std::size_t> ran;
    // The flag is captured by its own shared pointer because setup is moved into the runner before
    // this callback runs; reading it through the captured reference would find a moved-from
    // object.
    setup.destinationRun = [&, flag = setup.cancelFlag](const SyncDestinationJob& job) -> SyncJobState {
        ran.push_back(job.index);
        // The "?" folder matches no destination, so a call for any index but 0 fails here too.
        EXPECT_EQ(job.destinationPath, (dir / (job.index == 0 ? "A" : "?")).string());
        flag->flagged = true;
        return State::Cancelled{};
    };
    std::vector<std::filesystem::path> ejected;
    setup.ejector = [&](const std::filesystem::path& source) {
        ejected.push_back(source);
        return std::optional<SyncSlotRun::EjectLine>();
    };
    RecordingSlotSink sink;
    std::vector<SyncJobState> outcomes;
    {
        // The sink and the vectors the callbacks write to are declared outside this block, so they
        // outlive the runner. Waiting for the outcomes inside it lets the run reach its end before
        // the runner is destroyed.
        SyncSlotRunner run(std::move(setup), sink);
        EXPECT_EQ(run.runners().size(), 3U);
        outcomes = sink.outcomes();
    }
    EXPECT_EQ(ran, std::vector<std::size_t>{0});
    // Row 0 has the state its callback returned, rows 2 and 3 become Cancelled without having run,
    // and row 1, which was not active, keeps the Idle it started with.
    EXPECT_EQ(outcomes, (std::vector<State>{State::Cancelled{}, State::Idle{}, State::Cancelled{}, State::Cancelled{}}));
    EXPECT_TRUE(ejected.empty()) << "a cancelled run ejected the card";
    const auto events = sink.events();
    ASSERT_EQ(events.size(), 5U);
    // Only the start of the line is compared, which leaves the wording of the size to the LogLines
    // test.
    EXPECT_EQ(events[0].rfind("log Sync 1: source holds 1 file, ", 0), 0U);
    EXPECT_EQ(std::vector<std::string>(events.begin() + 1, events.end()),
              (std::vector<std::string>{"skipped 2", "skipped 3", "ended cancelled", "finished"}));
}

/// Anything thrown on a run's threads, by one destination's run (at once
/// or one after another) or by the eject, ends only what threw: that row
/// failed with its reason, the other rows run, and the run's end is told.
TEST(SyncSlotRunner, WhatARunsThreadThrowsEndsOnlyWhatThrew) {
    for (const bool simultaneous : {false, true})
        for (const bool inEject : {false, true}) {
            SCOPED_TRACE(fmt::format("{} · thrown by the {}", simultaneous ? "at once" : "one after another",
                                     inEject ? "eject" : "second destination"));
            test::TempDir dir;
            dir.write("CARD/clip.mov", "12345");
            SyncSlotRunner::Setup setup;
            setup.slot = 1;
            setup.accepted.sourcePath = (dir / "CARD").string();
            setup.accepted.active = {0, 1, 2};
            setup.accepted.destinationFolders = {(dir / "A").string(), (dir / "B").string(), (dir / "C").string()};
            setup.settings.sync1Destinations = setup.accepted.destinationFolders;
            setup.settings.autoEjectSourceSync1 = true;
            setup.settings.simultaneousSyncEnabled = simultaneous;
            setup.outcomes = {State::Preparing{}, State::Preparing{}, State::Preparing{}};
            // Atomic because the simultaneous passes may call the callback from several threads.
            std::atomic<int> ran = 0;
            setup.destinationRun = [&](const SyncDestinationJob& job) -> SyncJobState {
                ++ran;
                if (!inEject && job.index == 1)
                    throw std::filesystem::filesystem_error("directory iterator cannot advance",
                                                            std::make_error_code(std::errc::io_error));
                return State::Completed{};
            };
            // Reached when all three rows complete, since slot 1 with the setting on then
            // qualifies for an eject. In the other passes the failed row rules the eject out.
            setup.ejector = [&](const std::filesystem::path&) -> std::optional<SyncSlotRun::EjectLine> {
                throw std::runtime_error("the eject could not be asked");
            };
            RecordingSlotSink sink;
            std::vector<SyncJobState> outcomes;
            {
                SyncSlotRunner run(std::move(setup), sink);
                outcomes = sink.outcomes();
            }
            // The count goes up before the throw, so 3 means the row after the failing one was
            // still started.
            EXPECT_EQ(ran, 3);
            ASSERT_EQ(outcomes.size(), 3U);
            EXPECT_TRUE(outcomes[0].is<State::Completed>()) << outcomes[0].pillText();
            EXPECT_TRUE(outcomes[2].is<State::Completed>()) << outcomes[2].pillText();
            // An eject that throws costs no row its Completed state; the error shows up as a log
            // line, with the exception's text followed by a full stop.
            if (inEject) {
                EXPECT_TRUE(outcomes[1].is<State::Completed>()) << outcomes[1].pillText();
                const auto events = sink.events();
                EXPECT_NE(std::find(events.begin(), events.end(),
                                    "log Sync 1: the end of the run stopped on an error \u2014 the eject could not "
                                    "be asked."),
                          events.end());
            } else {
                // get gives a null pointer when the row holds another state, so the assertion has
                // to come before the reason is read.
                const auto* failed = outcomes[1].get<State::Failed>();
                ASSERT_TRUE(failed) << outcomes[1].pillText();
                // Searched for rather than compared whole, because the standard library adds its
                // own text to a filesystem_error's message.
                EXPECT_NE(failed->reason.find("the run stopped on an error: directory iterator cannot advance"),
                          std::string::npos)
                    << failed->reason;
            }
            EXPECT_EQ(sink.events().back(), "finished");
        }
}

} // namespace
} // namespace reelkit
