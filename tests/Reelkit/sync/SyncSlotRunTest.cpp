#include "sync/SyncSlotRun.h"

#include "sync/SyncVolumes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using State = SyncJobState;
using Conclusion = SyncWatchRunConclusion;

State hashFailures(std::int64_t count) {
    return State::CompletedWithFailures{{}, count, "0001_CARD_2025-03-01_101530Z.mhl"};
}

TEST(SyncSlotRun, ConclusionOverTheRunsOutcomes) {
    struct Case {
        std::string name;
        std::vector<State> outcomes;
        Conclusion conclusion;
    };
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
    EXPECT_EQ(SyncSlotRun::sourceMeasurementLine(3, 12, -5), "Sync 3: source holds 12 files, Zero KB.");

    const auto at = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + 10h + 15min + 30s + 123ms;
    EXPECT_EQ(SyncSlotRun::buttonPressedLine(2, at, 3),
              "Sync 2: button pressed at 2025-03-01T10:15:30.123Z. Spinning up 3 destination(s).");
    EXPECT_EQ(SyncSlotRun::skippedDisabledLine(1, 2, "/media/dit/RAID\n"),
              "Sync 1: Destination 3 skipped (disabled): /media/dit/RAID\\n");

    using Kind = SyncEngine::EjectResult::Kind;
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

} // namespace
} // namespace reelkit
