/*
 * Drives a SyncViewModel without a page and checks its settings, its destination states, its log
 * and the runs of its three slots. The fixture gives the model in-memory defaults, fake dialogs, a
 * scheduler moved by hand and a clock the test sets. Many tests put states in directly and read
 * back what the model makes of them. The later ones start a run through runSlot() with the copying
 * replaced by a lambda, then wait for the finish signal while the event loop delivers the queued
 * states. Slot numbers count from 1, but slotStates() and destination indices count from 0.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>

#include "core/AfterFirstFrame.h"
#include "core/SettingsStore.h"
#include "platform/JsonRecord.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"
#include "sync/SyncGlobalLogWriter.h"
#include "sync/SyncTimeline.h"
#include "sync/SyncViewModel.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using State = SyncJobState;

constexpr std::string_view syncKey = "Reelkit.module.sync";

// Members are destroyed in reverse order of declaration, so the model goes before the scheduler,
// dialogs, store and defaults it works with. A new member that the model's callbacks read belongs
// above it, unless those callbacks have finished by then. startupGate can stand below because
// build() gives the model its own copy.
class SyncViewModelTest : public ::testing::Test {
protected:
    test::TempDir dir;
    MemoryUserDefaults defaults;
    // Held by pointer so that a test can destroy the store while the model lives on.
    std::unique_ptr<SettingsStore> store;
    test::FakeDialogService dialogs;
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    // What the start-up discovery finds. The lambda in build() reads it when it runs, so set it
    // before build(); left empty, the model reports that rsync was not found.
    std::optional<RsyncRunner> discovered;
    // 1'750'000'000 seconds after the epoch is 2025-06-15T15:06:40Z, the time the cancel test
    // expects in its log line. The model's clock reads this member at each call, so a test moves
    // time by assigning to it.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::from_time_t(1'750'000'000);
    std::unique_ptr<SyncViewModel> model;

    void SetUp() override {
        // Both locations lie in the temporary folder, which keeps the store away from the user's
        // own folders, and its clock is pinned to the epoch.
        store = std::make_unique<SettingsStore>(defaults, SettingsStore::Locations{dir / "support", dir / "home"},
                                                [] { return std::chrono::system_clock::time_point{}; });
    }

    /// When valid, the start-up discovery holds until it is ready and
    /// build() does not wait for it.
    std::shared_future<void> startupGate;

    void build() {
        // make_unique would otherwise build the new model while the old one still lives, and for a
        // moment two of them would share one store.
        model.reset();
        // The gate is copied into the lambda, so a later change to startupGate does not affect a
        // model that is already built.
        model = std::make_unique<SyncViewModel>(
            *store, dialogs,
            [this, gate = startupGate] {
                // Blocks the thread that runs the discovery. The test's own thread opens the gate,
                // so this would hang if the model called it there.
                if (gate.valid()) gate.wait();
                return discovered;
            },
            scheduler);
        model->setClock([this] { return now; });
        // With a gate set, waiting here would use up the whole deadline, since the gate opens only
        // later in the test.
        if (!startupGate.valid()) awaitDiscovery();
    }

    /// Runs the event loop until the rsync discovery has reported (bounded).
    void awaitDiscovery() {
        // Running out of time is not reported here: the loop just ends, and the caller's next
        // check of rsyncInfo() fails on the "checking" text.
        QDeadlineTimer deadline(20000);
        while (model->rsyncInfo() == QStringLiteral("rsync: checking\u2026") && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    // Changes a copy and hands it back whole, so several fields changed in one lambda reach the
    // model as a single setSettings() call.
    void edit(auto change) {
        auto settings = model->settings();
        change(settings);
        model->setSettings(settings);
    }

    /// The committed log as "severity|message" lines.
    Strings log() {
        // Logged lines are committed by the scheduler, which moves only when told to. Running the
        // posted work and then advancing 50 ms brings pending lines in before they are read; a
        // test that skips this would count too few.
        scheduler->runPosted();
        scheduler->advance(50ms);
        Strings lines;
        for (const auto& line : model->log().lines())
            lines.push_back(std::string(toString(line.severity)) + "|" + line.message.toStdString());
        return lines;
    }
};

TEST_F(SyncViewModelTest, FirstLaunchRestsIdleLogsTheStartAndWritesNothing) {
    build();
    // Each slot starts with four destination rows, so four idle states. The slot number is 1 to 3
    // and its place in slotStates() is one less.
    for (int slot = 1; slot <= 3; ++slot) {
        EXPECT_EQ(model->slotStates()[slot - 1], std::vector<State>(4, State::Idle{}));
        EXPECT_FALSE(model->isBusy(slot));
    }
    EXPECT_EQ(model->rsyncInfo(), QStringLiteral("rsync: not found \u2014 Native CP fallback only."));
    EXPECT_EQ(log(), (Strings{"info|Sync Tool Started.",
                              "info|Select source and destination directories and click Sync to begin.",
                              "warning|rsync: not found \u2014 Native CP fallback only."}));
    EXPECT_FALSE(defaults.contains(syncKey));
    EXPECT_TRUE(store->isRegistered(ModuleID::sync));
}

TEST_F(SyncViewModelTest, DiscoveredRsyncIsNamedWithFlavourVersionAndPath) {
    discovered = RsyncRunner{"/usr/bin/rsync", RsyncInfo::parse("rsync  version 3.2.7  protocol version 31")};
    build();
    EXPECT_EQ(model->rsyncInfo(), QStringLiteral("rsync: gnu 3.2.7 at /usr/bin/rsync"));
    EXPECT_EQ(log().back(), "success|rsync: gnu 3.2.7 at /usr/bin/rsync");
}

TEST_F(SyncViewModelTest, WhileTheWindowComesUpRsyncIsNotLookedForAndTheStatusSaysChecking) {
    discovered = RsyncRunner{"/usr/bin/rsync", RsyncInfo::parse("rsync  version 3.2.7  protocol version 31")};
    // Atomic because the discovery may count on another thread while the test reads.
    std::atomic<int> asked = 0;
    AfterFirstFrame::hold();
    // A shared_ptr runs its deleter even for a null pointer, so this lifts the hold however the
    // test is left. On the normal path it is a second release() after the explicit one below.
    const std::shared_ptr<void> open(nullptr, [](void*) { AfterFirstFrame::release(); });
    // Built by hand because build() would wait for a discovery that cannot report while the first
    // frame is held.
    model = std::make_unique<SyncViewModel>(
        *store, dialogs,
        [this, &asked] {
            ++asked;
            return discovered;
        },
        scheduler);
    // Gives the model several turns of the event loop in which a discovery that ignored the hold
    // would show up in the count.
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(model->rsyncInfo(), QStringLiteral("rsync: checking\u2026"));

    AfterFirstFrame::release();
    awaitDiscovery();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(model->rsyncInfo(), QStringLiteral("rsync: gnu 3.2.7 at /usr/bin/rsync"));
}

TEST_F(SyncViewModelTest, SettingsAreLoadedAndPersistedOnlyWhenTheyChange) {
    SyncSettings stored;
    stored.sync2Source = "/media/me/CARD";
    stored.sync2Destinations = {"/a", "/b"};
    stored.sync2DestinationsEnabled = {true, false};
    // Written before build(), because the model takes its stored settings over when it is
    // constructed.
    SettingsStore::write(stored, defaults, syncKey);
    build();
    EXPECT_EQ(model->settings(), stored);
    EXPECT_EQ(model->source(2), "/media/me/CARD");
    EXPECT_EQ(model->destinations(2), (Strings{"/a", "/b"}));
    // Two stored destinations give two states instead of the default four, and the one switched
    // off rests as disabled.
    EXPECT_EQ(model->slotStates()[1], (std::vector<State>{State::Idle{}, State::Disabled{}}));

    // Removing the key makes a write visible: if setting equal settings stored them again, the key
    // would be back.
    defaults.remove(syncKey);
    QSignalSpy changed(model.get(), &SyncViewModel::settingsChanged);
    model->setSettings(stored);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(defaults.contains(syncKey));

    edit([](SyncSettings& s) { s.sync1Source = "/x"; });
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(SettingsStore::read<SyncSettings>(defaults, syncKey), model->settings());
}

TEST_F(SyncViewModelTest, AGoneStoreStopsPersistingButKeepsTheChange) {
    build();
    // The model was built on a reference to this store, so it must notice that the store is gone
    // and not write through it. The defaults outlive the store, which lets the test look for a
    // stray write.
    store.reset();
    edit([](SyncSettings& s) { s.sync3Source = "/y"; });
    EXPECT_EQ(model->source(3), "/y");
    EXPECT_FALSE(defaults.contains(syncKey));
}

TEST_F(SyncViewModelTest, ActiveAndDisabledDestinations) {
    struct Case {
        Strings paths;
        std::vector<bool> enabled;
        std::vector<std::size_t> active;
        std::vector<std::size_t> disabled;
    };
    // Blank paths appear in neither list, whatever their switch, and a missing switch counts as
    // on. In the second case index 2 has no switch, so it is active beside 0. In the third, spaces
    // are blank but a lone newline is not, so index 2 is active.
    const std::vector<Case> cases{
        {{"/a", "", " \t", "/d"}, {true, true, true, true}, {0, 3}, {}},
        {{"/a", "/b", "/c"}, {true, false}, {0, 2}, {1}},
        {{"/a", "  ", "\n"}, {false, false, true}, {2}, {0}},
        {{}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SyncViewModel::activeDestinationIndices(c.paths, c.enabled), c.active);
        EXPECT_EQ(SyncViewModel::disabledDestinationIndices(c.paths, c.enabled), c.disabled);
    }
}

TEST_F(SyncViewModelTest, RestingStatesFollowPathsAndSwitches) {
    build();
    edit([](SyncSettings& s) {
        s.sync1Destinations = {"/a", "  ", "/c", "/d", "/e"};
        s.sync1DestinationsEnabled = {false, false, true};
    });
    // Only a path that is there and switched off rests as disabled. Index 1 is off but blank, so
    // idle; indices 3 and 4 lie past the end of the three switches and count as on.
    EXPECT_EQ(model->restingStates(1),
              (std::vector<State>{State::Disabled{}, State::Idle{}, State::Idle{}, State::Idle{}, State::Idle{}}));
    // The change itself leaves the states alone; a refresh lines them up.
    EXPECT_EQ(model->slotStates()[0].size(), 4U);
    model->refreshRestingStates();
    EXPECT_EQ(model->slotStates()[0], model->restingStates(1));

    model->setState(1, 2, State::Completed{});
    // Index 9 lies outside the five states. The call is ignored and does not grow the list, as the
    // size check below shows.
    model->setState(1, 9, State::Failed{"x", 1});
    EXPECT_EQ(model->slotStates()[0][2], State(State::Completed{}));
    EXPECT_EQ(model->slotStates()[0].size(), 5U);
    model->refreshRestingState(1, 2);
    EXPECT_EQ(model->slotStates()[0][2], State(State::Idle{}));
}

TEST_F(SyncViewModelTest, BusyWhileAnyDestinationRunsOrTheRunHasNotEnded) {
    build();
    struct Case {
        State state;
        bool busy;
    };
    const std::vector<Case> cases{
        {State::Idle{}, false},          {State::Disabled{}, false},
        {State::Preparing{}, true},      {State::CheckingSource{}, true},
        {State::CheckingDestination{}, true}, {State::BuildingFileList{}, true},
        {State::Copying{}, true},        {State::Verifying{}, true},
        {State::Sealing{}, true},        {State::CancelRequested{}, true},
        {State::Cancelling{}, true},     {State::Completed{}, false},
        {State::CompletedWithFailures{}, false}, {State::Cancelled{}, false},
        {State::Failed{"x", {}}, false},
    };
    for (const auto& c : cases) {
        // The tested state sits second, after a completed one, so a check that looked only at the
        // first destination would fail.
        model->setSlotStates(2, {State::Completed{}, c.state});
        EXPECT_EQ(model->isBusy(2), c.busy) << c.state.pillText();
    }
    model->setSlotStates(2, {});
    EXPECT_FALSE(model->isBusy(2));

    // After its last destination the run still logs, ejects and concludes:
    // until then a refresh must not turn its failed row back into idle.
    model->setSlotStates(2, {State::Failed{"Disk full", 1}, State::Completed{}, State::Idle{}, State::Idle{}});
    // The flag alone keeps the slot busy although none of its four states is a running one.
    model->setSlotRunActive(2, true);
    EXPECT_TRUE(model->isBusy(2));
    model->refreshRestingStates();
    model->refreshRestingState(2, 0);
    EXPECT_EQ(model->slotStates()[1][0], State(State::Failed{"Disk full", 1}));
    model->setSlotRunActive(2, false);
    model->refreshRestingStates();
    EXPECT_EQ(model->slotStates()[1][0], State(State::Idle{}));
}

TEST_F(SyncViewModelTest, CancelMarksOnlyRunningDestinations) {
    build();
    // Commits the three lines of the start, so that a count of 3 later means nothing was added.
    log();
    // Nothing running (sealing runs to its end): nothing happens, nothing is logged.
    for (const auto& states : {std::vector<State>{State::Idle{}, State::Completed{}},
                               std::vector<State>{State::Sealing{}, State::Sealing{}},
                               std::vector<State>{State::CancelRequested{}, State::Cancelling{}}, std::vector<State>{}}) {
        // Asking to cancel where cancelling is already under way, or where only sealing is left,
        // must leave the slot's cancelled flag unset as well as its states.
        model->setSlotStates(3, states);
        model->cancelSlot(3);
        EXPECT_EQ(model->slotStates()[2], states);
        EXPECT_FALSE(model->slotCancelled(3));
    }
    EXPECT_EQ(log().size(), 3U);

    auto timeline = std::make_shared<SyncTimeline>(now);
    // Belongs to index 1, which is copying below, so the request must reach this timeline with the
    // time of the model's clock.
    model->setTimeline(3, 1, timeline);
    model->setSlotStates(3, {State::Completed{}, State::Copying{}, State::Preparing{}, State::Sealing{},
                             State::Disabled{}, State::BuildingFileList{}});
    // Copying, preparing and building the file list become requested. Sealing stays as it is even
    // though other destinations of the slot are being cancelled.
    model->cancelSlot(3);
    EXPECT_EQ(model->slotStates()[2],
              (std::vector<State>{State::Completed{}, State::CancelRequested{}, State::CancelRequested{},
                                  State::Sealing{}, State::Disabled{}, State::CancelRequested{}}));
    EXPECT_TRUE(model->slotCancelled(3));
    EXPECT_EQ(log().back(), "warning|Sync 3: cancel requested at 2025-06-15T15:06:40.000Z.");
    EXPECT_EQ(timeline->frozen().cancelRequestedAt, now);
}

TEST_F(SyncViewModelTest, ImportAndExportThroughTheStore) {
    build();
    log();
    const auto before = model->settings();
    // Unreadable text and a number where a path belongs are both refused whole: the settings stay
    // as they were and no line is logged.
    EXPECT_FALSE(model->applyData("{not json"));
    EXPECT_FALSE(model->applyData(R"({"sync1_source": 5})"));
    EXPECT_EQ(model->settings(), before);
    EXPECT_EQ(log().size(), 3U);

    SyncSettings incoming;
    incoming.sync1Destinations = {"/a", "/b"};
    incoming.sync1DestinationsEnabled = {true, false};
    // The store passes the part under "sync" to the model it has registered, so this goes the
    // whole way that an imported document takes.
    const auto result = store->importUniversalSettings(R"({"sync": )" + dumpSorted(incoming.toJson()) + "}");
    EXPECT_EQ(result.applied, std::vector<ModuleID>{ModuleID::sync});
    EXPECT_EQ(model->settings(), incoming);
    EXPECT_EQ(SettingsStore::read<SyncSettings>(defaults, syncKey), incoming);
    // An import lines up the resting states by itself, unlike setSettings(), which leaves them
    // until a refresh.
    EXPECT_EQ(model->slotStates()[0], (std::vector<State>{State::Idle{}, State::Disabled{}}));
    EXPECT_EQ(log().back(), "success|Settings applied successfully.");

    const auto exported = store->exportUniversalSettings("test");
    EXPECT_EQ(exported.exported, std::vector<ModuleID>{ModuleID::sync});
    EXPECT_NE(exported.document.find("\"sync1_destinations\""), std::string::npos);
}

TEST_F(SyncViewModelTest, LiveProgressOnlyReplacesStatesThatMayBeReplaced) {
    build();
    // The flag says whether live progress may replace the state. Working states before sealing
    // give way to copying. A late report must not overwrite an end state, a seal or a cancel that
    // has been asked for.
    const std::vector<std::pair<State, bool>> cases{
        {State::Copying{}, true},     {State::Preparing{}, true},  {State::CheckingSource{}, true},
        {State::CheckingDestination{}, true}, {State::BuildingFileList{}, true}, {State::Verifying{}, true},
        {State::Idle{}, false},       {State::Disabled{}, false},  {State::Completed{}, false},
        {State::CompletedWithFailures{}, false}, {State::Cancelled{}, false}, {State::Failed{"x", {}}, false},
        {State::Sealing{}, false},    {State::CancelRequested{}, false}, {State::Cancelling{}, false},
    };
    SyncProgress progress;
    progress.percent = 42;
    for (const auto& [state, publishable] : cases) {
        model->setSlotStates(1, {state});
        EXPECT_EQ(model->canPublishProgress(1, 0), publishable) << state.pillText();
        model->publishProgress(1, 0, progress);
        EXPECT_EQ(model->slotStates()[0][0],
                  publishable ? State(State::Copying{progress}) : state) << state.pillText();
    }
    // The slot holds one state, so index 1 is out of range and is refused.
    EXPECT_FALSE(model->canPublishProgress(1, 1));

    model->setSlotStates(1, {State::BuildingFileList{}});
    // Building the file list would give way to progress, but the slot's cancelled flag alone is
    // enough to stop it.
    model->setSlotCancelled(1, true);
    model->publishProgress(1, 0, progress);
    EXPECT_EQ(model->slotStates()[0][0], State(State::BuildingFileList{}));
}

TEST_F(SyncViewModelTest, StallNoteRefreshesUnlessFreshProgressShows) {
    build();
    log();
    SyncProgress fresh;
    fresh.currentFile = "A001/clip.mov";
    fresh.percent = 10;
    // Taken 2 s before the model's clock, this progress still counts as fresh, so neither the
    // state nor the log changes.
    fresh.capturedAt = now - 2s;
    model->setSlotStates(3, {State::Idle{}, State::Copying{fresh}});
    model->noteStall(3, 1, false);
    EXPECT_EQ(model->slotStates()[2][1], State(State::Copying{fresh}));
    EXPECT_EQ(log().size(), 3U);

    // The same progress is now 12 s old. The note keeps the file name, drops the outdated 10
    // percent and stamps the current time.
    now += 10s;
    model->noteStall(3, 1, true);
    SyncProgress refreshed;
    refreshed.currentFile = "A001/clip.mov";
    refreshed.capturedAt = now;
    EXPECT_EQ(model->slotStates()[2][1], State(State::Copying{refreshed}));
    // Log labels count destinations from 1, so index 1 of slot 3 reads D2.
    EXPECT_EQ(log().back(), "info|[S3\u00B7D2] Still working. Native CP provides no progress output; the copy "
                            "is running until it exits.");

    model->setState(3, 1, State::BuildingFileList{});
    model->noteStall(3, 1, false);
    SyncProgress bare;
    bare.capturedAt = now;
    EXPECT_EQ(model->slotStates()[2][1], State(State::Copying{bare}));

    // Sealing is not turned back into copying by a stall note.
    model->setState(3, 1, State::Sealing{});
    model->noteStall(3, 1, false);
    EXPECT_EQ(model->slotStates()[2][1], State(State::Sealing{}));
}

TEST_F(SyncViewModelTest, GlobalLogOpensWritesAndClosesForARun) {
    build();
    log();
    // Only this copy is changed, not the model's settings: openGlobalLog() goes by the settings
    // passed to it, as they stand for the run.
    SyncSettings run = model->settings();
    run.globalLoggingEnabled = false;
    EXPECT_FALSE(model->openGlobalLog(1, run).writer);
    EXPECT_EQ(log().size(), 3U);

    // The blanks around the path are kept on purpose; the log's opening and closing lines show the
    // source untrimmed.
    edit([](SyncSettings& s) { s.sync1Source = " /media/me/CARD "; });
    run = model->settings();
    run.globalLoggingEnabled = true;
    run.globalLogDir = (dir / "logs").string();
    auto global = model->openGlobalLog(1, run);
    ASSERT_TRUE(global.writer);
    EXPECT_EQ(global.path.parent_path(), dir / "logs");
    global.writer->writeLine("copied");
    // Has to come before the close, which reads the flag to choose the closing line.
    model->setSlotCancelled(1, true);
    model->closeGlobalLog(1, model->source(1), global);
    EXPECT_EQ(test::readText(global.path), "--- Sync 1 started for source:  /media/me/CARD  ---\ncopied\n"
                                           "--- Sync 1 cancelled for source:  /media/me/CARD  ---\n");
    EXPECT_EQ(log().back(), "success|Global log: " + global.path.string());

    // A plain file stands where a folder is needed, so the log folder cannot be created, even by a
    // user with every permission.
    const auto blocker = dir.write("blocker", "");
    run.globalLogDir = (blocker / "logs").string();
    EXPECT_FALSE(model->openGlobalLog(2, run).writer);
    const auto warning = log().back();
    // rfind(text, 0) == 0 means "starts with". The rest of the file name is left open, and the end
    // of the message is checked separately.
    EXPECT_EQ(warning.rfind("warning|Sync 2: global log could not be created at " + (blocker / "logs").string() + "/rsync_log_", 0), 0U);
    EXPECT_NE(warning.find(".txt \u2014 check that the directory exists and is writable. Continuing without a "
                           "global log."),
              std::string::npos);
    // Said beside the run's outcome too, for remote control.
    ASSERT_EQ(model->slotRunWarnings(2).size(), 1U);
    EXPECT_EQ(model->slotRunWarnings(2)[0].rfind("Sync 2: the global log could not be created at ", 0), 0U);
    EXPECT_TRUE(model->slotRunWarnings(1).empty());
}

TEST_F(SyncViewModelTest, EmptyLogFolderUsesTheDefaultOne) {
    build();
    log();
    SyncSettings run = model->settings();
    run.globalLoggingEnabled = true;
    auto global = model->openGlobalLog(3, run);
    ASSERT_TRUE(global.writer);
    EXPECT_EQ(global.path.parent_path(), SyncViewModel::defaultGlobalLogDirectory());
    EXPECT_EQ(log().back(), "info|Sync 3: no global log directory set \u2014 using " +
                                SyncViewModel::defaultGlobalLogDirectory().string() + ".");
    // The default folder does not depend on the fixture's temporary one, so its cleanup does not
    // reach this log. The writer is closed first because some platforms refuse to delete an open
    // file.
    global.writer->close();
    fs::remove(global.path);
}

TEST_F(SyncViewModelTest, TimelinesAreKeptPerDestination) {
    build();
    QSignalSpy changed(model.get(), &SyncViewModel::slotTimelinesChanged);
    auto first = std::make_shared<SyncTimeline>(now);
    auto second = std::make_shared<SyncTimeline>(now);
    model->setTimeline(2, 1, first);
    model->setTimeline(2, 1, second);
    EXPECT_EQ(model->slotTimelines(2).at(1), second);
    EXPECT_TRUE(model->slotTimelines(1).empty());
    model->clearTimelines(2);
    EXPECT_TRUE(model->slotTimelines(2).empty());
    // Two settings and one clearing make three signals; replacing the timeline of the same
    // destination counts too.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(SyncViewModelTest, AlertsAndConfirmationsGoThroughTheHooks) {
    build();
    model->presentAlert("Title", "Message");
    ASSERT_EQ(dialogs.warnings.size(), 1U);
    EXPECT_EQ(dialogs.warnings[0], (std::pair<std::string, std::string>{"Title", "Message"}));
    // With no answer queued, the fake dialog service says no.
    EXPECT_FALSE(model->presentConfirm("Dates differ", "Go on?"));
    dialogs.confirmAnswers = {true};
    EXPECT_TRUE(model->presentConfirm("Dates differ", "Go on?"));
    ASSERT_EQ(dialogs.confirmations.size(), 2U);
    EXPECT_EQ(dialogs.confirmations[1], (std::pair<std::string, std::string>{"Dates differ", "Go on?"}));

    std::vector<std::string> seen;
    // Handlers replace the dialogs and do not add to them, so the dialog counts below stay at 1
    // and 2.
    model->setAlertHandler([&](const std::string& t, const std::string& m) { seen.push_back(t + "|" + m); });
    model->setConfirmHandler([](const std::string&, const std::string&) { return true; });
    model->presentAlert("A", "B");
    EXPECT_TRUE(model->presentConfirm("C", "D"));
    EXPECT_EQ(seen, Strings{"A|B"});
    EXPECT_EQ(dialogs.warnings.size(), 1U);
    EXPECT_EQ(dialogs.confirmations.size(), 2U);
}

} // namespace
} // namespace reelkit

namespace reelkit {
namespace {

TEST_F(SyncViewModelTest, RunRequestsAlertOnlyWhenInteractiveAndTouchNothing) {
    build();
    log();
    const auto card = dir.makeDir("CARD").string();
    edit([&](SyncSettings& s) {
        s.sync1Source = card;
        s.sync1Destinations = {(dir / "A_20240115").string(), (dir / "B_20240116").string()};
    });
    const auto statesBefore = model->slotStates();

    // A request that is not interactive cannot ask, so the mismatch refuses it straight away and
    // leaves no line in the log.
    auto verdict = model->checkRunRequest(1, false);
    ASSERT_TRUE(std::holds_alternative<SyncRunStartResult>(verdict));
    // Both destinations lie directly in the temporary folder and are named after it, so the same
    // name appears twice with two dates.
    EXPECT_EQ(std::get<SyncRunStartResult>(verdict),
              SyncRunStartResult::rejected("destination date mismatch (" + dir.path().filename().string() +
                                           ": 20240115, " + dir.path().filename().string() + ": 20240116)"));
    EXPECT_EQ(log().size(), 3U);

    std::vector<std::string> asked;
    bool goOn = false;
    model->setConfirmHandler([&](const std::string& title, const std::string&) {
        asked.push_back(title);
        return goOn;
    });
    // goOn is still false here, so the question is answered with no. The handler reads it by
    // reference, which lets the second round say yes without a new handler.
    verdict = model->checkRunRequest(1, true);
    EXPECT_EQ(std::get<SyncRunStartResult>(verdict).reason, "Sync 1 cancelled due to a destination date mismatch.");
    EXPECT_EQ(log().back().rfind("warning|Sync 1: run cancelled \u2014 destination date mismatch (", 0), 0U);

    goOn = true;
    verdict = model->checkRunRequest(1, true);
    ASSERT_TRUE(std::holds_alternative<SyncRunRequest::Accepted>(verdict));
    EXPECT_EQ(std::get<SyncRunRequest::Accepted>(verdict).active, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(log().back().rfind("warning|Sync 1: proceeding despite destination date mismatch (", 0), 0U);
    EXPECT_EQ(asked, (Strings{"Destination Dates Differ", "Destination Dates Differ"}));
    // Even the accepted request has started nothing: checkRunRequest() judges, and the states are
    // the ones from before.
    EXPECT_EQ(model->slotStates(), statesBefore);

    // Refusals: an interactive request alerts, a remote one does not; a
    // busy slot never alerts.
    edit([&](SyncSettings& s) { s.sync2Source = card; s.sync2Destinations = {card + "/copy"}; });
    EXPECT_EQ(std::get<SyncRunStartResult>(model->checkRunRequest(2, false)).reason,
              "Destination 1 of Sync 2 is inside the source.");
    EXPECT_TRUE(dialogs.warnings.empty());
    model->checkRunRequest(2, true);
    ASSERT_EQ(dialogs.warnings.size(), 1U);
    EXPECT_EQ(dialogs.warnings[0].first, "Destination Inside Source");

    // The source problem is still there, but the busy check answers first and without an alert, so
    // the count stays at 1.
    model->setSlotRunActive(2, true);
    EXPECT_EQ(std::get<SyncRunStartResult>(model->checkRunRequest(2, true)).reason,
              "Sync 2 is already in progress.");
    EXPECT_EQ(dialogs.warnings.size(), 1U);
}

} // namespace
} // namespace reelkit

namespace reelkit {
namespace {

/// A slot run whose destinations are played by the test: each posts its
/// final state the way a real destination run does and returns it.
class SyncSlotRunTest : public SyncViewModelTest {
protected:
    // The end state of each destination index; one that is missing ends completed. Worker threads
    // read it without a lock, so fill it before the run starts.
    std::map<std::size_t, State> finals;
    std::vector<std::size_t> ran;
    // Guards ran, because simultaneous destinations may add to it from several threads.
    std::mutex ranMutex;
    std::vector<std::filesystem::path> ejected;
    // Called on the run's worker before the end state is chosen, so what it touches must be fit
    // for another thread.
    std::function<void(const SyncViewModel::DestinationJob&)> during;

    // Calls build(), so callbacks set on an earlier model are lost. Paths are written only for
    // slots 1 and 2.
    void setUpSlot(int slot, std::size_t destinations, bool simultaneous) {
        build();
        const auto card = dir.makeDir("CARD");
        dir.write("CARD/A001/clip.mov", "12345");
        edit([&](SyncSettings& s) {
            s.simultaneousSyncEnabled = simultaneous;
            s.autoEjectSourceSync1 = true;
            s.useNativeCp = true;
            std::vector<std::string> paths;
            for (std::size_t i = 0; i < destinations; ++i) paths.push_back((dir / ("RAID" + std::to_string(i))).string());
            // Slot 1's source ends in a blank, so its runs also prove that the path is trimmed.
            // The empty list of switches leaves each destination on.
            if (slot == 1) { s.sync1Source = card.string() + " "; s.sync1Destinations = paths; s.sync1DestinationsEnabled = {}; }
            if (slot == 2) { s.sync2Source = card.string(); s.sync2Destinations = paths; s.sync2DestinationsEnabled = {}; }
        });
        model->setEjector([this](const fs::path& source) {
            ejected.push_back(source);
            return SyncSlotRun::EjectLine{"success", "Auto Eject: CARD successfully ejected."};
        });
        model->setDestinationRun([this](const SyncViewModel::DestinationJob& job) {
            {
                const std::lock_guard lock(ranMutex);
                ran.push_back(job.index);
            }
            if (during) during(job);
            const State final = finals.count(job.index) ? finals.at(job.index) : State(State::Completed{});
            auto* target = model.get();
            // The state belongs to the model's thread, so it is queued there, not set from the
            // worker. It is posted before the return, which puts it ahead of what the model posts
            // once this destination is done.
            QMetaObject::invokeMethod(
                target, [target, job, final] { target->setState(job.slot, job.index, final); }, Qt::QueuedConnection);
            return final;
        });
    }

    void runToEnd(int slot, std::size_t expectedCount) {
        // Created before the run starts so that the finish signal cannot slip by. An ASSERT in
        // this helper ends only the helper, not the test that called it.
        QSignalSpy finished(model.get(), &SyncViewModel::slotRunFinished);
        EXPECT_EQ(model->runSlot(slot, true), SyncRunStartResult::started(expectedCount));
        EXPECT_TRUE(model->isBusy(slot));
        // Waiting runs the event loop, and that loop also delivers the end states queued by the
        // workers.
        ASSERT_TRUE(finished.wait(20000));
        EXPECT_FALSE(model->isBusy(slot));
    }
};

TEST_F(SyncSlotRunTest, ThreeDestinationsAllAtOnceConcludeSuccessAndEject) {
    setUpSlot(1, 3, true);
    runToEnd(1, 3);
    EXPECT_EQ(model->slotLastRunConclusion(1), SyncWatchRunConclusion::success());
    EXPECT_EQ(model->slotStates()[0], std::vector<State>(3, State::Completed{}));
    // The ejector is given the path without the trailing blank that was put into the settings.
    EXPECT_EQ(ejected, std::vector<fs::path>{dir / "CARD"});
    const auto lines = log();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("info|Sync 1: source holds 1 file, ") && line.ends_with(" KB.");
    }));
    EXPECT_EQ(lines.back(), "success|Auto Eject: CARD successfully ejected.");
}

// What a run notes for the next launch (each destination interrupted
// until it ends) is never what the page shows, nor a reader hears, while
// the run starts: from its first state each destination is on its way.
TEST_F(SyncSlotRunTest, ARunsDestinationsShowAsStartingNeverAsInterrupted) {
    setUpSlot(1, 2, false);
    std::vector<State> shown;
    // Takes a copy of the slot's states at each signal, so even a state shown for a moment is
    // recorded.
    QObject::connect(model.get(), &SyncViewModel::slotStatesChanged, model.get(), [&](int slot) {
        if (slot == 1) shown.insert(shown.end(), model->slotStates()[0].begin(), model->slotStates()[0].end());
    });
    runToEnd(1, 2);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.front().is<State::Preparing>()) << shown.front().pillText();
    for (const State& state : shown) EXPECT_FALSE(state.is<State::Interrupted>()) << state.pillText();
}

TEST_F(SyncSlotRunTest, ClearingStatusWhileTheRunEndsChangesNothingAndTheFailureCounts) {
    setUpSlot(1, 2, false);
    finals[0] = State::Failed{"Disk full", 28};
    std::vector<SyncRunStartResult> retries;
    // "Clear status" and a second request, fired from the state-change
    // signal the moment the failure shows, while the run has not ended.
    QObject::connect(model.get(), &SyncViewModel::slotStatesChanged, model.get(), [&](int slot) {
        if (slot != 1 || model->slotStates()[0][0] != State(State::Failed{"Disk full", 28})) return;
        // Must change nothing: the first destination has failed, but its slot's run is still going
        // on.
        model->refreshRestingStates();
        retries.push_back(model->runSlot(1, false));
    });
    runToEnd(1, 2);
    EXPECT_EQ(model->slotStates()[0][0], State(State::Failed{"Disk full", 28}));
    ASSERT_FALSE(retries.empty());
    for (const auto& retry : retries) EXPECT_EQ(retry, SyncRunStartResult::rejected("Sync 1 is already in progress."));
    // One completed destination does not make up for the failed one: the run concludes as failed,
    // and the source is not ejected.
    EXPECT_EQ(model->slotLastRunConclusion(1), SyncWatchRunConclusion::failed("Disk full"));
    EXPECT_TRUE(ejected.empty());
}

TEST_F(SyncSlotRunTest, CancelDuringTheSecondOfThreeSkipsTheThird) {
    setUpSlot(2, 3, false);
    // Runs while destination 1 is being worked on. The slot's flag is what keeps the run from
    // starting destination 2.
    during = [this](const SyncViewModel::DestinationJob& job) {
        if (job.index == 1) model->setSlotCancelled(2, true);
    };
    finals[1] = State::Cancelled{};
    // The count comes from the start of the run, so it is 3 although only two destinations get to
    // work.
    runToEnd(2, 3);
    EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1}));
    // The third destination was not run, yet it ends as cancelled and does not stay preparing.
    EXPECT_EQ(model->slotStates()[1], (std::vector<State>{State::Completed{}, State::Cancelled{}, State::Cancelled{}}));
    EXPECT_EQ(model->slotLastRunConclusion(2), SyncWatchRunConclusion::cancelled());
    EXPECT_TRUE(ejected.empty());
}

TEST_F(SyncSlotRunTest, RsyncIsLookedForOffTheWindowsThreadEvenBeforeTheStartUpCheckEnds) {
    std::promise<void> startupEnds;
    // Has to be set before setUpSlot(), because build() copies it into the model's discovery.
    startupGate = startupEnds.get_future().share();
    // Let go before the model, which waits for its start-up check.
    const std::shared_ptr<void> release(nullptr, [&](void*) { startupEnds.set_value(); });
    setUpSlot(1, 1, true);
    ASSERT_EQ(model->rsyncInfo(), QStringLiteral("rsync: checking\u2026"));

    const RsyncRunner found{"/opt/rsync/bin/rsync", RsyncInfo::parse("rsync  version 3.2.7  protocol version 31")};
    std::vector<std::thread::id> askedOn;
    // Runs on a worker thread and fills a plain vector, which the test reads only after the run
    // has finished.
    model->setRsyncResolver([&](const SyncSettings&) {
        askedOn.push_back(std::this_thread::get_id());
        return std::optional(found);
    });
    SyncViewModel::DestinationJob seen;
    during = [&](const SyncViewModel::DestinationJob& job) { seen = job; };

    edit([](SyncSettings& s) { s.useNativeCp = false; });
    runToEnd(1, 1);
    ASSERT_EQ(askedOn.size(), 1U);
    EXPECT_NE(askedOn[0], std::this_thread::get_id());
    ASSERT_TRUE(seen.rsync);
    EXPECT_EQ(seen.rsync->url, found.url);
    EXPECT_EQ(seen.rsync->info, found.info);
    // The run's own lookup found rsync, but the status text belongs to the start-up check, which
    // is still held.
    EXPECT_EQ(model->rsyncInfo(), QStringLiteral("rsync: checking\u2026"));

    // The native copier needs no rsync: nothing is looked for.
    edit([](SyncSettings& s) { s.useNativeCp = true; });
    runToEnd(1, 1);
    EXPECT_EQ(askedOn.size(), 1U);
    EXPECT_FALSE(seen.rsync);
}

TEST_F(SyncSlotRunTest, JobsCarryTheTrimmedPathsAndARefusedRemoteRunIsLogged) {
    setUpSlot(1, 1, true);
    SyncViewModel::DestinationJob seen;
    during = [&](const SyncViewModel::DestinationJob& job) { seen = job; };
    runToEnd(1, 1);
    EXPECT_EQ(seen.sourcePath, (dir / "CARD").string());
    EXPECT_EQ(seen.destinationPath, (dir / "RAID0").string());
    EXPECT_EQ(seen.sourceBytes > 0, true);
    EXPECT_FALSE(seen.rsync);
    log();

    edit([](SyncSettings& s) { s.sync3Source = ""; });
    // The request check logs nothing for a remote refusal; the line below comes from the external
    // entry point.
    EXPECT_EQ(model->syncSelectedJobFromExternalControl(3), SyncRunStartResult::rejected("No source selected for Sync 3."));
    EXPECT_EQ(log().back(), "warning|Sync 3 (external): not started \u2014 No source selected for Sync 3.");
}

} // namespace
} // namespace reelkit
