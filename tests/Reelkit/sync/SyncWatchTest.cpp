/*
 * Tests the watch that starts a sync slot when new files appear in its source folder: when it
 * starts, stops and resumes, when a batch is run, held or given up, and what the log and the page
 * then say. Most tests hand a batch straight to the model's export handler and compare the outcome
 * it answers for each file, with the run's start and conclusion replaced by functions of the test
 * or with only the destination copy played. Time moves when a test passes it on, and posted work
 * is carried out when the watch scheduler is settled, so both must happen before a result is read.
 * Some tests copy files for real, and the last ones use real folder events and mounts.
 */
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <deque>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QSignalSpy>


#include "SyncModelFixture.h"
#include "support/TestMount.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Engine = WatchFolderEngine;
using Outcome = Engine::FileOutcome;
using Kind = Engine::Status::Kind;
using Conclusion = SyncWatchRunConclusion;
using DirectoryStatus = LaunchPathProbe::DirectoryStatus;
using State = SyncJobState;
using Strings = std::vector<std::string>;

// The key under which the sync settings are stored. Tests read the stored copy through it to see
// that a change was saved and not only held in the model.
constexpr std::string_view watchSyncKey = "Reelkit.module.sync";

// Shared ground for the watch tests. The model does not exist until a test calls build(), which
// lets settings be stored beforehand as if by an earlier session. The usual order after that is to
// point a slot at the card, replace the seams the test needs, hand over a batch and look at the
// answer.
class SyncWatchTest : public test::SyncModelFixture {
protected:
    // Not constant: the drop folder test gives both folders new paths before each of its builds.
    fs::path card = dir.makeDir("CARD");
    fs::path raid = dir.makeDir("RAID");
    // Empty until the handler answers the batch last handed over. A batch whose run is still going
    // is thus told apart from one answered with a deferral.
    std::optional<Engine::Outcomes> answered;

    /// Slot `slot` reads `card` and copies to `raid` with the native copier.
    void slotReadsCard(int slot = 1) {
        // Source, destinations and switches are replaced together, so a second call also undoes
        // what a test changed in them. The native copier is switched on each time; a test that
        // wants rsync has to change that after this call.
        edit([&](SyncSettings& s) {
            s.useNativeCp = true;
            if (slot == 1) { s.sync1Source = card.string(); s.sync1Destinations = {raid.string()}; s.sync1DestinationsEnabled = {true}; }
            if (slot == 2) { s.sync2Source = card.string(); s.sync2Destinations = {raid.string()}; s.sync2DestinationsEnabled = {true}; }
            if (slot == 3) { s.sync3Source = card.string(); s.sync3Destinations = {raid.string()}; s.sync3DestinationsEnabled = {true}; }
        });
        model->refreshRestingStates();
    }

    void handle(int slot, const std::vector<fs::path>& urls) {
        // Cleared first, or the answer to an earlier batch could pass for the answer to this one.
        answered.reset();
        model->watchExportHandler(slot, urls, [this](Engine::Outcomes outcomes) { answered = std::move(outcomes); });
        // The look for writers is made off the main thread.
        watchScheduler->settle();
    }

    // Builds the expected answer in which each file has the same outcome. An exported outcome
    // carries the path of its file, so it is made anew for each one; tables can therefore write
    // exported({}) as a placeholder. The other outcomes are copied as they are.
    static Engine::Outcomes all(const std::vector<fs::path>& urls, const Outcome& outcome) {
        Engine::Outcomes outcomes;
        for (const auto& url : urls) outcomes.emplace(url, outcome.kind == Outcome::Kind::exported ? Outcome::exported(url) : outcome);
        return outcomes;
    }

    /// Folder events for the slot's latest watcher.
    void emitEvents(const std::vector<fs::path>& paths) {
        std::vector<std::string> texts;
        for (const auto& path : paths) texts.push_back(path.string());
        // Takes the newest watcher, so a watch must have been started before; a restart adds a
        // watcher and leaves the earlier ones in the list.
        watchers->made.back().onChange(texts);
        watchScheduler->settle();
    }

    /// Destination runs played by the test: each shows its final state the
    /// way a real one does, then returns it.
    void playDestinations(std::function<State()> final) {
        // The function for the final state is moved into the model and called once for each
        // destination run, possibly off the test's thread. Whatever it shares with the test needs
        // a lock, an atomic, or changes made only between runs.
        model->setDestinationRun([this, final = std::move(final)](const SyncViewModel::DestinationJob& job) {
            const State state = final();
            auto* target = model.get();
            // The state is posted to the model's own thread and not set from here. Posting it
            // before the return puts it ahead of whatever the returned state causes to be posted
            // to the model later. With the model as the context object, a call still queued is
            // dropped if the model is destroyed.
            QMetaObject::invokeMethod(
                target, [target, job, state] { target->setState(job.slot, job.index, state); }, Qt::QueuedConnection);
            return state;
        });
    }

    bool contains(const Strings& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(SyncWatchTest, FolderPathsAreComparedTrimmedAndWithoutTrailingSlashes) {
    // Blanks and line breaks at the ends go first, then the trailing slashes: " /Volumes/CARD_A//
    // \n" becomes "/Volumes/CARD_A". A path made only of slashes keeps one, since an empty text
    // would mean that no folder is chosen. Blanks inside a name stay.
    const std::vector<std::pair<std::string, std::string>> cases{
        {" /Volumes/CARD_A// \n", "/Volumes/CARD_A"}, {"/", "/"}, {"///", "/"}, {"  ", ""},
        {"relative/", "relative"}, {"/a b/", "/a b"},
    };
    for (const auto& [text, normalized] : cases) EXPECT_EQ(SyncViewModel::normalizedWatchFolderPath(text), normalized) << text;
}

// The guard refuses a source that would contain the sync's own output, because each run would then
// trigger the next. It compares whole path components of the normalised text: "/V/CARD_A2" is not
// inside "/V/CARD_A", while "/V/CARD_A/backup" is. Links, case and ".." are left as written.
TEST_F(SyncWatchTest, SelfTriggerGuard) {
    build();
    struct Case {
        std::string name;
        std::string source;
        Strings destinations;
        std::vector<bool> enabled;
        bool globalLogging;
        std::string logFolder;
        std::optional<std::string> conflict;
    };
    // Rows with logging on and no log folder of their own are judged by this default, so their
    // sources are built from it.
    const std::string defaultLogs = SyncViewModel::defaultGlobalLogDirectory().string();
    const std::vector<Case> cases{
        {"no source", "  ", {"/V/CARD_A"}, {true}, false, "", std::nullopt},
        {"equal, slashes and blanks", " /V/CARD_A// ", {"/V/RAID", "/V/CARD_A/"}, {true, true}, false, "",
         "destination 2 is inside the watched source"},
        {"a sibling with a longer name", "/V/CARD_A", {"/V/CARD_A2"}, {true}, false, "", std::nullopt},
        {"below the source", "/V/CARD_A", {"/V/CARD_A/backup"}, {true}, false, "",
         "destination 1 is inside the watched source"},
        {"a disabled row inside", "/V/CARD_A", {"/V/CARD_A/backup"}, {false}, false, "", std::nullopt},
        {"a row without a switch counts as on", "/V/CARD_A", {"/V/RAID", "/V/CARD_A/x"}, {true}, false, "",
         "destination 2 is inside the watched source"},
        {"the first conflicting row is named", "/V/CARD_A", {"/V/CARD_A/1", "/V/CARD_A/2"}, {false, true}, false,
         "", "destination 2 is inside the watched source"},
        {"case and links are not folded", "/V/CARD_A", {"/v/card_a/x"}, {true}, false, "", std::nullopt},
        {"log folder inside", "/V/CARD_A", {"/V/RAID"}, {true}, true, "/V/CARD_A/logs/",
         "the global log directory is inside the watched source"},
        {"log folder inside but logging off", "/V/CARD_A", {"/V/RAID"}, {true}, false, "/V/CARD_A/logs",
         std::nullopt},
        {"text is compared, \"..\" is not resolved", defaultLogs + "/..", {"/V/RAID"}, {true}, true, "",
         std::nullopt},
        {"the default log folder inside", fs::path(defaultLogs).parent_path().string(), {"/V/RAID"}, {true}, true,
         "", "the global log directory is inside the watched source"},
        {"root holds every absolute destination", "/", {"/V/RAID"}, {true}, false, "",
         "destination 1 is inside the watched source"},
        {"root holds the log folder", "/", {""}, {true}, true, "/logs",
         "the global log directory is inside the watched source"},
    };
    for (const auto& c : cases) {
        // All five settings are written for every row, so nothing of the row before can affect the
        // next.
        edit([&](SyncSettings& s) {
            s.sync2Source = c.source;
            s.sync2Destinations = c.destinations;
            s.sync2DestinationsEnabled = c.enabled;
            s.globalLoggingEnabled = c.globalLogging;
            s.globalLogDir = c.logFolder;
        });
        EXPECT_EQ(model->watchSelfTriggerConflict(2), c.conflict) << c.name;
    }
}

TEST_F(SyncWatchTest, StartingAndStoppingAWatch) {
    build();
    auto toggle = model->watchToggleBinding(1);

    // No source has been chosen yet. The switch falls back to off and a warning gives the reason.
    toggle.set(true);
    EXPECT_FALSE(toggle.get());
    EXPECT_EQ(log(), Strings{"warning|Sync 1 watch: choose an existing source directory first."});

    slotReadsCard(1);
    // The source is valid now, but the destination lies inside it, so the guard has to stop the
    // start.
    edit([&](SyncSettings& s) { s.sync1Destinations = {(card / "copy").string()}; });
    toggle.set(true);
    EXPECT_EQ(status(1), Kind::idle);
    EXPECT_EQ(log(), Strings{"warning|Sync 1 watch: not started \u2014 destination 1 is inside the watched source. "
                             "Auto-sync would detect its own output and retrigger forever."});

    // Puts the destination back outside the card, since the guard would otherwise refuse this
    // start too.
    slotReadsCard(1);
    edit([&](SyncSettings& s) {
        s.sync1Source = " " + card.string() + "/ ";
        s.autoEjectSourceSync1 = true;
    });
    toggle.set(true);
    EXPECT_TRUE(toggle.get());
    // The source was stored with blanks and a trailing slash. The engine gets the cleaned path, so
    // it watches the same folder the guard judged.
    EXPECT_EQ(model->watchEngine(1).config()->folder, card);
    EXPECT_TRUE(model->watchSettings(1).enabled);
    EXPECT_TRUE(SettingsStore::read<SyncSettings>(defaults, watchSyncKey)->sync1Watch.enabled);
    // Ready to resume means switched on but not running, so a watch that has just started is not.
    EXPECT_FALSE(model->isReadyToResumeWatch(1));
    // The expected list holds this one line alone: log() returns what was written since it was
    // last called, so the warnings checked earlier do not come up again.
    EXPECT_EQ(log(), Strings{"warning|Sync 1 watch: Auto Eject is on \u2014 a successful auto-sync will eject the "
                             "watched source and stop the watch."});

    toggle.set(false);
    EXPECT_EQ(status(1), Kind::idle);
    EXPECT_FALSE(model->watchSettings(1).enabled);
    // Stopping is noted in the engine's own log, which is separate from the lines log() returns.
    EXPECT_EQ(model->watchEngine(1).log().back().message, "Stopped watching");

    // A folder the engine cannot watch leaves the switch stored off.
    auto watch = model->watchSettings(1);
    // The switch is stored as on beforehand, so the check below proves that the failed start
    // turned it off and that it was not simply off all along.
    watch.enabled = true;
    model->setWatchSettings(1, watch);
    watchers->startSucceeds = false;
    toggle.set(true);
    EXPECT_EQ(status(1), Kind::error);
    EXPECT_FALSE(model->watchSettings(1).enabled);
    // The failure shows in the status alone; no line is written for it.
    EXPECT_TRUE(log().empty());
}

TEST_F(SyncWatchTest, OptionsReachARunningWatchAndAreOnlyStoredOtherwise) {
    build();
    slotReadsCard(2);
    auto interval = model->watchIntervalBinding(2);
    auto subfolders = model->watchIncludeSubfoldersBinding(2);
    auto existing = model->watchProcessExistingBinding(2);
    auto resume = model->watchResumeOnLaunchBinding(2);

    interval.set(30);
    existing.set(true);
    resume.set(true);
    EXPECT_EQ(model->watchSettings(2).intervalSeconds, 30);
    // Before the first start the engine has no configuration, so the options can only have gone to
    // the settings.
    EXPECT_FALSE(model->watchEngine(2).config());

    model->startWatching(2);
    EXPECT_EQ(model->watchEngine(2).config()->intervalSeconds, 30);
    EXPECT_TRUE(model->watchEngine(2).config()->processExisting);
    // The interval and the subfolder option reach the engine while it is running, without a
    // restart.
    interval.set(5);
    subfolders.set(true);
    EXPECT_EQ(model->watchEngine(2).config()->intervalSeconds, 5);
    EXPECT_TRUE(model->watchEngine(2).config()->includeSubfolders);
    // Whether existing files are processed matters at the start, so this change is only stored:
    // the running engine keeps true while the settings already say false.
    existing.set(false);
    EXPECT_TRUE(model->watchEngine(2).config()->processExisting);
    // The first two flags are the watch being on and its resuming at launch; after the interval of
    // 5 come the subfolder option and the processing of existing files.
    EXPECT_EQ(SettingsStore::read<SyncSettings>(defaults, watchSyncKey)->sync2Watch,
              (WatchFolderSettings{"", true, true, 5, true, false}));

    // The bindings may outlive the model. Reading one then gives a default, 15 seconds here and
    // not the 5 set before, and writing to one has no effect.
    model.reset();
    EXPECT_EQ(interval.get(), 15);
    EXPECT_FALSE(resume.get());
    interval.set(60);
}

TEST_F(SyncWatchTest, AChangedSourceRestartsARunningWatchOnceASecondLater) {
    build();
    slotReadsCard(1);
    const auto cardB = dir.makeDir("CARD_B");
    const auto cardC = dir.makeDir("CARD_C");
    model->startWatching(1);
    const auto made = watchers->made.size();

    // The old folder is let go at once, while the new one is taken up only after a second without
    // further changes.
    model->setSource(1, cardB.string());
    EXPECT_EQ(status(1), Kind::idle);
    EXPECT_EQ(model->watchEngine(1).log().back().message, "Watch paused \u2014 source changed");
    // The second change comes 500 ms after the first and starts the second anew. At 1499 ms in all
    // the watch is still idle, and at 1500 ms it runs.
    pass(500ms);
    model->setSource(1, cardC.string());
    pass(999ms);
    EXPECT_EQ(status(1), Kind::idle);
    pass(1ms);
    EXPECT_EQ(status(1), Kind::watching);
    EXPECT_EQ(model->watchEngine(1).config()->folder, cardC);
    // Just one watcher was added, so CARD_B, the source in between, was never watched.
    EXPECT_EQ(watchers->made.size(), made + 1);
    EXPECT_TRUE(model->watchSettings(1).enabled);

    // A source that is no folder: nothing starts, nothing is said, and the
    // watch stays meant to be on.
    model->setSource(1, (dir / "nowhere").string());
    pass(2s);
    EXPECT_EQ(status(1), Kind::idle);
    EXPECT_TRUE(model->watchSettings(1).enabled);
    EXPECT_TRUE(model->isReadyToResumeWatch(1));
    EXPECT_TRUE(log().empty());

    // Stopping by hand also withdraws the intention to watch, so the change of source that follows
    // restarts nothing.
    model->stopWatching(1);
    model->setSource(1, card.string());
    pass(2s);
    EXPECT_EQ(status(1), Kind::idle);
}

TEST_F(SyncWatchTest, LaunchProbesEverySourceAtOnceAndResumesInAnswerOrder) {
    const auto card2 = dir.makeDir("CARD_2");
    const auto card3 = dir.makeDir("CARD_3");
    // In each watch the first flag says that it is on and the second that it resumes at launch.
    // Slot 3 is on but not to be resumed, so it gets no probe and merely stays ready to resume.
    storeSettings([&](SyncSettings& s) {
        s.sync1Source = card.string() + "/";
        s.sync1Watch = {"", true, true, 15, false, false};
        s.sync2Source = card2.string();
        s.sync2Watch = {"", true, true, 15, false, false};
        s.sync3Source = card3.string();
        s.sync3Watch = {"", true, false, 15, false, false};
    });
    build();
    // Both probes are out before either has been answered, so a drive that hangs cannot hold up
    // the other slot.
    ASSERT_EQ(probes.size(), 2U);
    // The source was stored with a trailing slash; the probe asks about the normalised path.
    EXPECT_EQ(probes[0].path, card.string());
    EXPECT_EQ(probes[1].path, card2.string());

    // The second probe is answered first. Slot 2 starts on its own answer while slot 1 is still
    // waiting.
    probes[1].answer(DirectoryStatus::directory);
    watchScheduler->settle();
    EXPECT_EQ(status(2), Kind::watching);
    EXPECT_EQ(status(1), Kind::idle);

    probes[0].answer(DirectoryStatus::unresponsive);
    watchScheduler->settle();
    EXPECT_EQ(status(1), Kind::idle);
    EXPECT_EQ(log(), Strings{"warning|Sync 1 watch: " + card.string() + " did not respond at launch, so the watch "
                             "was not resumed. Use Resume once the drive is reachable."});
    // A drive that does not respond leaves the watch switched on. Only the start is missing, which
    // the user can make up for with Resume.
    EXPECT_TRUE(model->watchSettings(1).enabled);
    EXPECT_TRUE(model->isReadyToResumeWatch(1));
    EXPECT_TRUE(model->isReadyToResumeWatch(3));
    EXPECT_FALSE(model->isReadyToResumeWatch(2));

    // A start by hand does not depend on the launch probe and works even after that one went
    // unanswered.
    model->startWatching(1);
    EXPECT_EQ(status(1), Kind::watching);
}

TEST_F(SyncWatchTest, ALaunchProbeIsIgnoredWhenItsAnswerNoLongerApplies) {
    const auto card2 = dir.makeDir("CARD_2");
    storeSettings([&](SyncSettings& s) {
        s.sync1Source = card.string();
        s.sync1Watch = {"", true, true, 15, false, false};
        s.sync2Source = card2.string();
        s.sync2Watch = {"", true, true, 15, false, false};
        s.sync3Source = card.string();
        // Slot 3 copies into its own source. Its probe finds the folder, so it is the guard, asked
        // again before the start, that has to refuse it.
        s.sync3Destinations = {(card / "out").string()};
        s.sync3Watch = {"", true, true, 15, false, false};
    });
    build();
    ASSERT_EQ(probes.size(), 3U);
    // Slot 2 gets another source while its probe is under way. The answer then speaks of a folder
    // the slot no longer reads, and must not start a watch on the new one.
    model->setSource(2, card.string());
    probes[0].answer(DirectoryStatus::missing);
    probes[1].answer(DirectoryStatus::directory);
    probes[2].answer(DirectoryStatus::directory);
    watchScheduler->settle();
    // None of the three watches starts, yet all stay switched on: failing to resume is not the
    // same as being turned off.
    for (int slot = 1; slot <= 3; ++slot) {
        EXPECT_EQ(status(slot), Kind::idle) << slot;
        EXPECT_TRUE(model->watchSettings(slot).enabled) << slot;
    }
    // Slots 1 and 2 are passed over without a word; a missing folder and an outdated answer both
    // log nothing.
    EXPECT_EQ(log(), Strings{"warning|Sync 3 watch: not started \u2014 destination 1 is inside the watched source. "
                             "Auto-sync would detect its own output and retrigger forever."});
}

TEST_F(SyncWatchTest, ARestartResumesWatchingAsTheSettingsSay) {
    build();
    slotReadsCard(1);
    slotReadsCard(3);
    model->startWatching(1);
    model->startWatching(3);
    // Only slot 1 is marked to resume at launch, although both watches are running when the
    // session ends.
    model->watchResumeOnLaunchBinding(1).set(true);

    // Building again makes a new model over the settings the first one stored, which is what a
    // restart of the program amounts to.
    build();
    ASSERT_EQ(probes.size(), 1U);
    EXPECT_EQ(probes[0].path, card.string());
    probes[0].answer(DirectoryStatus::directory);
    watchScheduler->settle();
    EXPECT_EQ(status(1), Kind::watching);
    EXPECT_EQ(status(3), Kind::idle);
    EXPECT_TRUE(model->isReadyToResumeWatch(3));
}

TEST_F(SyncWatchTest, ImportingSettingsStopsEveryWatchAndResumesThoseMarked) {
    build();
    slotReadsCard(1);
    slotReadsCard(2);
    model->startWatching(1);
    model->startWatching(2);
    model->watchResumeOnLaunchBinding(1).set(true);
    // The snapshot applied below is the model's own. Equal settings afterwards show that stopping
    // the watches for the import did not store them as switched off.
    const auto imported = model->settings();
    // Leaves only the probes that the imports send to be counted.
    probes.clear();

    ASSERT_TRUE(model->applyData(model->snapshotData().value()));
    EXPECT_EQ(status(1), Kind::idle);
    EXPECT_EQ(status(2), Kind::idle);
    EXPECT_EQ(model->settings(), imported);
    ASSERT_EQ(probes.size(), 1U);
    probes[0].answer(DirectoryStatus::directory);
    // Runs the posted work just once instead of settling, so that the start is caught halfway,
    // while the engine is still loading.
    watchScheduler->runPosted();

    // A second import while that start is still being prepared abandons it;
    // the abandoned start must not store the watch as switched off.
    ASSERT_TRUE(model->watchEngine(1).isLoading());
    ASSERT_TRUE(model->applyData(model->snapshotData().value()));
    watchScheduler->settle();
    EXPECT_TRUE(model->watchSettings(1).enabled);
    // Each of the two imports has sent a probe for slot 1. Slot 2 is not marked to resume and is
    // never probed, though it stays switched on.
    ASSERT_EQ(probes.size(), 2U);
    probes[1].answer(DirectoryStatus::directory);
    watchScheduler->settle();
    EXPECT_EQ(status(1), Kind::watching);
    EXPECT_EQ(status(2), Kind::idle);
    EXPECT_TRUE(model->watchSettings(2).enabled);
}

/// The answers to a run of batches through the starter and concluder seams.
TEST_F(SyncWatchTest, HoldsDeferralsAndTheGiveUpAfterThreeFailures) {
    // One batch and what is to come of it. A contention holds the batch before the starter is
    // asked, so the start result in such a row is never used. A step without a conclusion expects
    // its answer at once, because no run begins.
    struct Step {
        std::optional<std::string> contention;
        SyncRunStartResult start;
        std::optional<Conclusion> conclusion;
        Outcome outcome;
        int failuresAfter;
    };
    const auto started = SyncRunStartResult::started(1);
    const auto busy = SyncRunStartResult::rejected("Sync 1 is already in progress.");
    const auto diskFull = Conclusion::failed("Disk full");
    const auto deferred = Outcome::deferred();
    const auto exported = Outcome::exported({});
    const auto gaveUp = Outcome::failed("auto-sync failed 3 times: Disk full");
    const auto cancelled = Outcome::failed("run cancelled by user");
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    // The count rises with each failed run, and the third in a row answers failed instead of
    // deferred and sets it back to 0. A success also resets it. Cancelled, held and refused runs
    // leave it alone: after one failure and a cancelled run, the next failure makes 2.
    const std::vector<Case> cases{
        {"three failures in a row give up, a fourth starts again",
         {{{}, started, diskFull, deferred, 1}, {{}, started, diskFull, deferred, 2},
          {{}, started, diskFull, gaveUp, 0}, {{}, started, diskFull, deferred, 1}}},
        {"a success in between resets the count",
         {{{}, started, diskFull, deferred, 1}, {{}, started, Conclusion::success(), exported, 0},
          {{}, started, diskFull, deferred, 1}, {{}, started, diskFull, deferred, 2},
          {{}, started, diskFull, gaveUp, 0}}},
        {"a cancelled run fails its files and leaves the count",
         {{{}, started, diskFull, deferred, 1}, {{}, started, Conclusion::cancelled(), cancelled, 1},
          {{}, started, diskFull, deferred, 2}}},
        {"held and refused runs leave the count",
         {{{}, started, diskFull, deferred, 1}, {"Resolve is busy", started, {}, deferred, 1},
          {{}, busy, {}, deferred, 1}, {{}, started, diskFull, deferred, 2}, {{}, started, diskFull, gaveUp, 0}}},
    };
    const std::vector<fs::path> urls{card / "A001.mov", card / "A002.mov"};
    for (const auto& c : cases) {
        build();
        slotReadsCard(1);
        // The seams below read the front step, which is removed only at the end of each round,
        // once everything about it has been checked.
        std::deque<Step> steps(c.steps.begin(), c.steps.end());
        int starts = 0;
        std::function<void(Conclusion)> conclude;
        model->setWatchContentionCheck([&] { return steps.front().contention; });
        model->setWatchRunStarter([&](int) {
            ++starts;
            return steps.front().start;
        });
        // The callback is kept and not called, so the test decides when the run ends and can see
        // that the batch is still unanswered until then.
        model->setWatchRunConcluder([&](int, std::function<void(Conclusion)> done) { conclude = std::move(done); });
        int expectedStarts = 0;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& step = c.steps[i];
            handle(1, urls);
            // A refused start still counts as a call of the starter; only a contention keeps the
            // starter from being called.
            if (!step.contention) ++expectedStarts;
            EXPECT_EQ(starts, expectedStarts) << c.name << " step " << i;
            if (step.conclusion) {
                // The batch is answered only once the run has concluded.
                EXPECT_FALSE(answered) << c.name << " step " << i;
                ASSERT_TRUE(conclude) << c.name << " step " << i;
                // The stored callback is taken out before it is called. A later step whose run
                // never reached the concluder would then fail the check above instead of calling
                // an old callback again.
                std::exchange(conclude, {})(*step.conclusion);
            }
            ASSERT_TRUE(answered) << c.name << " step " << i;
            EXPECT_EQ(*answered, all(urls, step.outcome)) << c.name << " step " << i;
            EXPECT_EQ(model->watchConsecutiveRunFailures(1), step.failuresAfter) << c.name << " step " << i;
            steps.pop_front();
        }
    }
}

TEST_F(SyncWatchTest, HoldsAreLoggedOncePerReasonAndTriggersCountTheirFiles) {
    build();
    slotReadsCard(1);
    // Seven batches use up these seven results. The second refusal repeats the first one's reason
    // and is not logged. The fourth does have the same reason as the first, but another came in
    // between, so it is written again; the sixth is written again after a run has started. That
    // leaves six lines.
    std::deque<SyncRunStartResult> starts{
        SyncRunStartResult::rejected("Sync 1 is already in progress."),
        SyncRunStartResult::rejected("Sync 1 is already in progress."),
        SyncRunStartResult::rejected("No source selected for Sync 1."),
        SyncRunStartResult::rejected("Sync 1 is already in progress."),
        SyncRunStartResult::started(1),
        SyncRunStartResult::rejected("Sync 1 is already in progress."),
        SyncRunStartResult::started(1),
    };
    model->setWatchRunStarter([&](int) {
        auto next = starts.front();
        starts.pop_front();
        return next;
    });
    // The run concludes inside the call, so each batch is finished before the next is handed over.
    model->setWatchRunConcluder([](int, std::function<void(Conclusion)> done) { done(Conclusion::success()); });
    const std::vector<fs::path> one{card / "A001.mov"};
    const std::vector<fs::path> two{card / "A001.mov", card / "A002.mov"};
    for (const auto* batch : {&one, &one, &one, &one, &one, &one, &two}) handle(1, *batch);

    const std::string busy = "warning|Sync 1 (watch): run held \u2014 Sync 1 is already in progress.. Files stay queued.";
    EXPECT_EQ(log(), (Strings{busy, "warning|Sync 1 (watch): run held \u2014 No source selected for Sync 1.. Files stay queued.",
                              busy,
                              "info|Sync 1 (watch): triggered by 1 new file. rsync re-syncs the whole source; only deltas copy.",
                              busy,
                              "info|Sync 1 (watch): triggered by 2 new files. rsync re-syncs the whole source; only deltas copy."}));
}

TEST_F(SyncWatchTest, RealRunsAnswerFromTheirOwnConclusion) {
    build();
    slotReadsCard(1);
    // Two failed runs bring the count to 2. The run with hash failures counts as the third, so the
    // watch gives up with that run's reason and the count returns to 0, where the cancelled run
    // leaves it.
    std::deque<State> finals{State::Completed{}, State::Failed{"Disk full", 28}, State::Failed{"Disk full", 28},
                             State::CompletedWithFailures{{}, 2, "0002_CARD.mhl"}, State::Cancelled{}};
    // The states are taken from the front by the destination run, which may be on another thread
    // than the test.
    std::mutex finalsMutex;
    playDestinations([&] {
        const std::lock_guard lock(finalsMutex);
        const State final = finals.front();
        finals.pop_front();
        return final;
    });
    const std::vector<fs::path> urls{card / "A001.mov"};
    const std::vector<std::pair<Outcome, int>> expected{
        {Outcome::exported({}), 0},
        {Outcome::deferred(), 1},
        {Outcome::deferred(), 2},
        {Outcome::failed("auto-sync failed 3 times: 2 ASC MHL hash failures recorded in 0002_CARD.mhl"), 0},
        {Outcome::failed("run cancelled by user"), 0},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The spy is set up before the batch is handed over, so that the end of a quick run cannot
        // be missed.
        QSignalSpy finished(model.get(), &SyncViewModel::slotRunFinished);
        handle(1, urls);
        // Settling the scheduler starts the run but does not finish it: its end arrives through
        // the event loop, which turns only in the wait below.
        EXPECT_FALSE(answered) << i;
        ASSERT_TRUE(finished.wait(20000)) << i;
        ASSERT_TRUE(answered) << i;
        EXPECT_EQ(*answered, all(urls, expected[i].first)) << i;
        EXPECT_EQ(model->watchConsecutiveRunFailures(1), expected[i].second) << i;
    }
    // One such line for each of the five runs shows that the real start path was taken and not a
    // replaced starter.
    const auto lines = log();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("button pressed at") != std::string::npos; }),
              5);

    // A run already going holds the batch with its refusal, logged once.
    model->setSlotRunActive(1, true);
    handle(1, urls);
    handle(1, urls);
    EXPECT_EQ(*answered, all(urls, Outcome::deferred()));
    EXPECT_EQ(log(), Strings{"warning|Sync 1 (watch): run held \u2014 Sync 1 is already in progress.. Files stay queued."});
    model->setSlotRunActive(1, false);
}

/// A take deleted on the watched card after its sealed offload: every
/// later watch run offloads the new clips and keeps that take's copy where
/// it is, instead of failing until the watch gives up.
TEST_F(SyncWatchTest, AWatchedCardThatLostAFileSinceItsSealedOffloadGoesOnOffloadingNewClips) {
    build();
    slotReadsCard(1);
    edit([](SyncSettings& s) {
        s.sealDestinationsEnabled = true;
        s.dateMismatchWarningEnabled = false;
    });
    // Hands over a batch and waits for its real run to finish. A failed ASSERT in here leaves only
    // this function, so the test itself goes on with the next take.
    const auto offload = [&](const std::vector<fs::path>& urls) {
        QSignalSpy finished(model.get(), &SyncViewModel::slotRunFinished);
        handle(1, urls);
        ASSERT_TRUE(finished.wait(20000));
        ASSERT_TRUE(answered);
        EXPECT_EQ(*answered, all(urls, Outcome::exported({})));
        EXPECT_EQ(model->watchConsecutiveRunFailures(1), 0);
    };
    dir.write("CARD/A001.mov", "the bad take");
    dir.write("CARD/A002.mov", "a good take");
    offload({card / "A001.mov", card / "A002.mov"});
    // The folder ascmhl shows that the first offload was sealed, which the case depends on: the
    // seal records A001.mov before it is deleted.
    ASSERT_TRUE(fs::exists(raid / "CARD" / "ascmhl"));

    fs::remove(card / "A001.mov");
    // Four more runs are one more than the three failures at which a watch gives up, so a run that
    // failed each time would be noticed. The name pattern holds a single digit, which fits takes 3
    // to 6.
    for (int take = 3; take <= 6; ++take) {
        SCOPED_TRACE(take);
        const auto name = fmt::format("A00{}.mov", take);
        dir.write(fs::path("CARD") / name, "take " + std::to_string(take));
        offload({card / name});
        EXPECT_EQ(test::readText(raid / "CARD" / name), "take " + std::to_string(take));
        // The deleted take's copy is read again after every run, because any one of them could
        // remove or replace it.
        EXPECT_EQ(test::readText(raid / "CARD" / "A001.mov"), "the bad take");
    }
    const auto lines = log();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("A001.mov: no longer on the card, kept") != std::string::npos;
    }));
}

/// Every file below `root` by its bytes: what must stay as it was.
std::map<std::string, std::string> filesIn(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[entry.path().lexically_relative(root).generic_string()] = test::readText(entry.path());
    return files;
}

/// A watched drop folder whose earlier file is moved out, deleted, or
/// rendered again under its name, before a new file lands, in every mode:
/// the destination's earlier copy is this folder's own, kept as it was and
/// named; a file rendered again is a conflict, named and left out while
/// the new file is delivered, and answered as not backed up, so that the
/// watch goes on delivering. Only cp, which cannot leave a file out, is
/// refused, and the watch then says it is not backing up.
TEST_F(SyncWatchTest, ADropFolderThatLosesOrReplacesWhatItDeliveredGoesOnDeliveringNewFiles) {
    // Looked up once for all modes. Without rsync the whole test is skipped, the cp modes
    // included.
    const auto rsync = RsyncRunner::discover({}, 5s);
    if (!rsync) GTEST_SKIP() << "rsync is not installed";
    struct Mode {
        const char* name;
        bool native;
        SyncVerification verification;
        bool seal;
    };
    // Six modes with three kinds of loss each make 18 rounds, and every round has a model and
    // folders of its own.
    const Mode modes[] = {{"rsync, sealed", false, SyncVerification::quick, true},
                          {"rsync, not sealed", false, SyncVerification::quick, false},
                          {"rsync with checksums", false, SyncVerification::full, true},
                          {"inline", false, SyncVerification::inline_, true},
                          {"cp, sealed", true, SyncVerification::quick, true},
                          {"cp, not sealed", true, SyncVerification::quick, false}};
    enum class Loss { movedOut, deleted, renderedAgain };
    int run = 0;
    for (const auto& mode : modes)
        for (const auto loss : {Loss::movedOut, Loss::deleted, Loss::renderedAgain}) {
            const auto lossName = loss == Loss::movedOut ? "moved out" : loss == Loss::deleted ? "deleted" : "rendered again";
            SCOPED_TRACE(fmt::format("{} · the delivered file {}", mode.name, lossName));
            // Each round has its own parent folder, but the source itself is always called DROP,
            // since the copy is expected under that name in the destination.
            card = dir.makeDir(fmt::format("DROP-{}/DROP", ++run));
            raid = dir.makeDir(fmt::format("RAID-{}", run));
            // Comes after the two folders are replaced, so that the new model is set up with this
            // round's paths.
            build();
            model->setRsyncResolver([&](const SyncSettings&) { return rsync; });
            slotReadsCard(1);
            // Has to follow slotReadsCard(), which switches the native copier on whatever the mode
            // is.
            edit([&](SyncSettings& s) {
                s.useNativeCp = mode.native;
                s.setVerification(mode.verification);
                s.sealDestinationsEnabled = mode.seal;
                s.dateMismatchWarningEnabled = false;
            });
            model->startWatching(1);
            const auto deliver = [&](const std::vector<fs::path>& urls) {
                QSignalSpy finished(model.get(), &SyncViewModel::slotRunFinished);
                handle(1, urls);
                EXPECT_TRUE(finished.wait(30000));
                EXPECT_TRUE(answered);
            };
            const auto target = raid / "DROP";
            // The temporary directory takes paths relative to itself, so the card's absolute path
            // is turned back into one first.
            dir.write(card.lexically_relative(dir.path()) / "A001.mov", "the first render");
            deliver({card / "A001.mov"});
            ASSERT_EQ(*answered, all({card / "A001.mov"}, Outcome::exported({})));
            ASSERT_EQ(test::readText(target / "A001.mov"), "the first render");

            switch (loss) {
            // The file goes to the folder above the card: it still exists, but outside what is
            // watched.
            case Loss::movedOut: fs::rename(card / "A001.mov", card.parent_path() / "A001.mov"); break;
            case Loss::deleted: fs::remove(card / "A001.mov"); break;
            case Loss::renderedAgain:
                // The new render differs in length as well as in content, so even a comparison by
                // size sees the change.
                dir.write(card.lexically_relative(dir.path()) / "A001.mov", "the second render, longer");
                break;
            }
            dir.write(card.lexically_relative(dir.path()) / "B002.mov", "a new file");
            // Taken after the loss and the new file, so any difference later can only come from
            // the run itself.
            const auto cardBefore = filesIn(card);
            std::vector<fs::path> batch{card / "B002.mov"};
            // A file rendered again is new to the watch as well and comes in the same batch,
            // whereas a lost file is in no batch.
            if (loss == Loss::renderedAgain) batch.insert(batch.begin(), card / "A001.mov");
            deliver(batch);
            EXPECT_EQ(filesIn(card), cardBefore) << "the watched folder was written to";
            // The first delivery is there as it was, whatever the mode.
            EXPECT_EQ(test::readText(target / "A001.mov"), "the first render");
            // The lists count from 0, so this is slot 1's first destination.
            const auto state = model->slotStates()[0][0];
            if (mode.native && loss == Loss::renderedAgain) {
                // cp copies the whole folder: refused before anything is written.
                const auto* failed = state.get<State::Failed>();
                ASSERT_TRUE(failed) << state.pillText();
                EXPECT_EQ(failed->reason, "card files changed since this card's earlier offload delivered them, "
                                          "which cp would copy over: A001.mov");
                EXPECT_FALSE(fs::exists(target / "B002.mov"));
                // This is the slot's first failure in a row, so the batch stays queued and is not
                // yet given up.
                EXPECT_EQ(*answered, all(batch, Outcome::deferred()));
                EXPECT_EQ(model->watchStatus(1).text(),
                          "Not backing up \u2014 its runs are refused: " + failed->reason);
                EXPECT_EQ(model->watchStatus(1).kind, Kind::error);
                // The checks below expect B002.mov to be delivered, which does not hold for a
                // refused cp run.
                continue;
            }
            EXPECT_EQ(test::readText(target / "B002.mov"), "a new file");
            EXPECT_EQ(model->watchStatus(1).text(), "Watching");
            const auto* completed = state.get<State::Completed>();
            ASSERT_TRUE(completed) << state.pillText();
            const auto lines = log();
            if (loss == Loss::renderedAgain) {
                EXPECT_EQ(completed->conflicts, Strings{"A001.mov"});
                EXPECT_EQ(state.phase(), State::Phase::copied);
                // The two files of one batch get different answers here, so each is checked by
                // itself: the conflict fails while the new file counts as exported.
                EXPECT_EQ(answered->at(card / "A001.mov").kind, Outcome::Kind::failed);
                EXPECT_EQ(answered->at(card / "B002.mov"), Outcome::exported(card / "B002.mov"));
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                    return line.find("A001.mov (") != std::string::npos &&
                           line.find("changed on the card since this card's earlier offload delivered it there") !=
                               std::string::npos;
                }));
            } else {
                EXPECT_TRUE(completed->conflicts.empty());
                // The lost file is not in the batch and does not spoil the answer: a copy kept at
                // the destination is no conflict.
                EXPECT_EQ(*answered, all(batch, Outcome::exported({})));
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                    return line.find("A001.mov: no longer on the card, kept") != std::string::npos;
                }));
            }
            // A seal vouches only for what it lists: the new file, and the
            // first render as an earlier generation recorded it.
            if (mode.seal || mode.verification == SyncVerification::inline_) {
                EXPECT_TRUE(fs::exists(target / "ascmhl" / "ascmhl_chain.xml"));
            }
        }
}

/// A watch whose runs are refused is not backing up what it sees, and says
/// so where it says "Watching", until a run ends well again.
TEST_F(SyncWatchTest, AWatchWhoseRunsAreRefusedSaysItIsNotBackingUp) {
    build();
    slotReadsCard(1);
    model->startWatching(1);
    ASSERT_EQ(model->watchStatus(1), Engine::Status::watching());
    const std::string refusal = "the destination holds files that are not this card's: B001.mov";
    // The played run reads this variable each time it ends. It is changed only between runs, after
    // the earlier one has reported that it finished.
    State outcome = State::Failed{refusal, std::nullopt};
    playDestinations([&] { return outcome; });
    const auto once = [&] {
        QSignalSpy finished(model.get(), &SyncViewModel::slotRunFinished);
        handle(1, {card / "A001.mov"});
        ASSERT_TRUE(finished.wait(20000));
    };
    // Runs up to the limit at which the watch gives up on the batch. The status has to be the same
    // from the first refusal through the last, although the count starts again there.
    for (int refused = 1; refused <= SyncViewModel::watchRunFailureLimit; ++refused) {
        SCOPED_TRACE(refused);
        once();
        EXPECT_EQ(model->watchStatus(1), Engine::Status::error("Not backing up \u2014 its runs are refused: " + refusal));
    }
    // A request the slot refuses, not for a run still going, says so too.
    edit([](SyncSettings& s) { s.sync1DestinationsEnabled = {false}; });
    // With its only destination disabled the slot refuses the request itself. No run begins, so
    // there is no end to wait for, and the status has changed as soon as the batch has been
    // handled.
    handle(1, {card / "A001.mov"});
    EXPECT_EQ(model->watchStatus(1).text(), "Not backing up \u2014 its runs are refused: All Sync 1 destinations are "
                                            "disabled.");
    edit([](SyncSettings& s) { s.sync1DestinationsEnabled = {true}; });
    outcome = State::Completed{};
    // A run that ends well clears the refusal, and the status is the engine's own again.
    once();
    EXPECT_EQ(model->watchStatus(1), Engine::Status::watching());
    // Stopped, the watch says what its engine says.
    outcome = State::Failed{refusal, std::nullopt};
    once();
    // The refusal just recorded would still be shown if the watch were running; stopping it brings
    // back the plain idle status.
    model->stopWatching(1);
    EXPECT_EQ(model->watchStatus(1), Engine::Status::idle());
}

TEST_F(SyncWatchTest, TheHoldNoteShowsOnlyWhileWatchingAndUntilANewStart) {
    build();
    slotReadsCard(1);
    std::optional<std::string> contention = "Silverstack is busy";
    // Reads the variable at each call, so the test can end the contention simply by emptying it.
    model->setWatchContentionCheck([&] { return contention; });
    model->startWatching(1);
    handle(1, {card / "A001.mov"});
    EXPECT_EQ(model->watchHoldNote(1), "Silverstack is busy");
    model->stopWatching(1);
    // The note belongs to a running watch and is not shown for one that has stopped.
    EXPECT_EQ(model->watchHoldNote(1), std::nullopt);
    model->startWatching(1);
    // The contention still holds, yet a new start begins without a note. It returns only when
    // another batch is held.
    EXPECT_EQ(model->watchHoldNote(1), std::nullopt);
    handle(1, {card / "A001.mov"});
    EXPECT_EQ(model->watchHoldNote(1), "Silverstack is busy");
    // Quiet media applications do not clear it; a started run does.
    contention.reset();
    model->setWatchRunStarter([](int) { return SyncRunStartResult::started(1); });
    // Never reports an end, so the run stays open. The note must therefore go when the run starts
    // and not only when it concludes.
    model->setWatchRunConcluder([](int, std::function<void(Conclusion)>) {});
    EXPECT_EQ(model->watchHoldNote(1), "Silverstack is busy");
    handle(1, {card / "A001.mov"});
    EXPECT_EQ(model->watchHoldNote(1), std::nullopt);
}

TEST_F(SyncWatchTest, AWatchRunWaitsForEveryFileOfTheSourceStillOpenForWriting) {
    build();
    slotReadsCard(1);
    int starts = 0;
    model->setWatchRunStarter([&](int) {
        ++starts;
        return SyncRunStartResult::started(1);
    });
    model->setWatchRunConcluder([](int, std::function<void(Conclusion)> done) { done(Conclusion::success()); });
    model->startWatching(1);
    // Empties the log, so that the comparison further down sees only what the held batch writes.
    log();

    // A recorder still writes a clip in a subfolder the watch does not
    // look into: the run would copy, and seal, it unfinished.
    const auto clip = dir.write("CARD/CLIPS/A001.mov", "first part");
    // The open file is not in the batch. The search covers the whole source, because a run copies
    // all of it and not only the files that triggered it.
    openFiles = {{clip, {}, {4242, "recorder"}}};
    const std::vector<fs::path> batch{dir.write("CARD/B002.mov", "done")};
    const std::string reason =
        "CLIPS/A001.mov is still open for writing (recorder, PID 4242); the run waits for it to be closed";
    // The hold comes before the starter is called, and the batch is deferred and not failed, so
    // its files remain queued for another try.
    handle(1, batch);
    EXPECT_EQ(starts, 0);
    ASSERT_TRUE(answered);
    EXPECT_EQ(*answered, all(batch, Outcome::deferred()));
    EXPECT_EQ(log(), Strings{"warning|Sync 1 (watch): run held \u2014 " + reason + ". Files stay queued."});
    // The page names the file waited for.
    EXPECT_EQ(model->watchHoldNote(1), reason);

    // Closed: the run goes.
    openFiles.clear();
    handle(1, batch);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(*answered, all(batch, Outcome::exported({})));
    EXPECT_EQ(model->watchHoldNote(1), std::nullopt);

    // A file the engine itself waits for shows on the page before any batch.
    QSignalSpy changed(model.get(), &SyncViewModel::watchStateChanged);
    const auto next = dir.write("CARD/B003.mov", "first part");
    emitEvents({next});
    // Here the watcher reports the writing itself. The note follows that report alone, though no
    // batch has been handed over for this file, and goes once the file is reported closed. No
    // program is named, as this report does not tell which one it is.
    watchers->made.back().onWriting(next.string(), true);
    watchScheduler->settle();
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(model->watchHoldNote(1), "B003.mov is still open for writing; the run waits for it to be closed");
    watchers->made.back().onWriting(next.string(), false);
    watchScheduler->settle();
    EXPECT_EQ(model->watchHoldNote(1), std::nullopt);
}

TEST_F(SyncWatchTest, TheWriterHoldNamesTheFilesWithinTheSource) {
    // The slot's source may be a link while the open file is reported under its real path. The
    // name shown still has to be relative to the source.
    const auto linked = dir / "LINKED";
    fs::create_directory_symlink(card, linked);
    const auto real = fs::canonical(card);
    // The files are keyed by path and therefore sorted. The first one is named and the rest are
    // counted, so three open files read as "A001.mov and 2 more files". The program is given only
    // when one file is open and its holder is known.
    const struct {
        fs::path source;
        std::map<std::string, std::string> files;
        std::optional<std::string> reason;
    } cases[] = {
        {card, {}, std::nullopt},
        {card, {{(card / "A001.mov").string(), "recorder, PID 7"}},
         "A001.mov is still open for writing (recorder, PID 7); the run waits for it to be closed"},
        {card, {{(card / "A001.mov").string(), ""}},
         "A001.mov is still open for writing; the run waits for it to be closed"},
        // /proc gives the path with the source's links resolved.
        {linked, {{(real / "CLIPS" / "A001.mov").string(), "recorder, PID 7"}},
         "CLIPS/A001.mov is still open for writing (recorder, PID 7); the run waits for it to be closed"},
        {card, {{(card / "A001.mov").string(), ""}, {(card / "A002.mov").string(), ""}},
         "A001.mov and 1 more file are still open for writing; the run waits for them to be closed"},
        {card,
         {{(card / "A001.mov").string(), ""}, {(card / "A002.mov").string(), ""}, {(card / "A003.mov").string(), ""}},
         "A001.mov and 2 more files are still open for writing; the run waits for them to be closed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SyncViewModel::watchWriterHold(c.source, c.files), c.reason) << c.source;
}

// Adds a media application whose disk traffic the test controls, to check the hold on auto-sync
// while such an application keeps the drives busy. The monitor sees a byte counter that only grows
// and works out the rate from two samples, so each change of the counter has to be followed by the
// passing of a sampling interval.
class SyncMediaHoldTest : public SyncWatchTest {
protected:
    static constexpr std::uint64_t MB = 1048576;
    // The application's bytes so far. It starts above zero, so the amount already there must not
    // be taken for traffic.
    std::uint64_t total = 1'000'000;

    void SetUp() override {
        SyncWatchTest::SetUp();
        // The process is in place before a test builds its model, so the monitor can find it from
        // its first sample on.
        processes->processes = {{200, "Silverstack", "/opt/Silverstack/Silverstack"}};
        processes->bytes[200] = total;
    }
    /// Five seconds in which the application moves `mbps` MB/s.
    void traffic(double mbps) {
        // The counter grows by the rate times five seconds: 30.7 MB/s adds 160956416 bytes. It is
        // raised before the time passes, so the sample at the end of the interval sees the new
        // value.
        total += static_cast<std::uint64_t>(mbps * 5 * MB);
        processes->bytes[200] = total;
        pass(5s);
    }
};

TEST_F(SyncMediaHoldTest, TheMonitorSamplesOnlyWhileTheHoldIsOnAndAWatchRuns) {
    build();
    slotReadsCard(2);
    model->startWatching(2);
    EXPECT_FALSE(model->ioMonitor().isSampling());
    // The watch is already running when the hold is switched on; sampling has to begin without a
    // restart of the watch.
    edit([](SyncSettings& s) { s.ioHoldEnabled = true; });
    EXPECT_TRUE(model->ioMonitor().isSampling());
    model->stopWatching(2);
    // After the stop an interval is allowed to pass before the check. The new start below, in
    // contrast, must show sampling at once.
    pass(5s);
    EXPECT_FALSE(model->ioMonitor().isSampling());
    model->startWatching(2);
    EXPECT_TRUE(model->ioMonitor().isSampling());

    edit([](SyncSettings& s) {
        s.ioHoldApps = {"Avid"};
        s.ioHoldThresholdMBps = 50;
    });
    // Changed settings reach the monitor while it is sampling.
    EXPECT_EQ(model->ioMonitor().apps, Strings{"Avid"});
    EXPECT_EQ(model->ioMonitor().thresholdMBps, 50);
}

TEST_F(SyncMediaHoldTest, BusyMediaAppsHoldWatchRunsAndQuietOnesReleaseThemAtOnce) {
    build();
    slotReadsCard(1);
    const auto clip = dir.write("CARD/A001.mov", "pixels");
    edit([](SyncSettings& s) { s.ioHoldEnabled = true; });
    // The long interval makes sure that the run at the end, seconds after the drives fall quiet,
    // cannot come from ordinary polling.
    model->watchIntervalBinding(1).set(300);
    model->startWatching(1);
    int starts = 0;
    model->setWatchRunStarter([&](int) {
        ++starts;
        return SyncRunStartResult::started(1);
    });
    model->setWatchRunConcluder([](int, std::function<void(Conclusion)> done) { done(Conclusion::success()); });

    // The first sample gives the monitor a value to compare with. One busy interval is not enough
    // to hold anything; the second in a row turns the state to busy.
    traffic(0);
    traffic(30.7);
    EXPECT_EQ(model->ioMonitor().state().kind, MediaAppIOMonitor::State::Kind::clear);
    traffic(30.7);
    ASSERT_EQ(model->ioMonitor().state(), MediaAppIOMonitor::State::busy("Silverstack", 30.7));

    const std::string reason = "Silverstack is doing heavy disk I/O \u2014 holding auto-sync so the drives aren't "
                               "throttled. Queued files sync when it goes idle";
    handle(1, {clip});
    // The same batch twice, for a single line in the log: a hold is logged once for each reason.
    handle(1, {clip});
    EXPECT_EQ(*answered, all({clip}, Outcome::deferred()));
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(model->watchHoldNote(1), reason);
    EXPECT_EQ(log(), Strings{"warning|Sync 1 (watch): run held \u2014 " + reason + ". Files stay queued."});

    // A run the user asks for is never held, only warned about.
    playDestinations([] { return State(State::Completed{}); });
    QSignalSpy finished(model.get(), &SyncViewModel::slotRunFinished);
    // A run by hand does not go through the watch's starter, so the count of starts stays at 0
    // even though this run completes.
    EXPECT_TRUE(model->runSlot(1, true).isStarted());
    ASSERT_TRUE(finished.wait(20000));
    // The rate is cut off and not rounded: 30.7 is shown as 30.
    EXPECT_EQ(log().front(), "warning|Sync 1: note \u2014 Silverstack is doing heavy disk I/O (~30 MB/s); this run "
                             "may contend with it for the drives.");

    // The held file waits in the engine; when the drives are quiet it is
    // offered at once and looked at again once it stayed unchanged for the
    // stability window, long before the 300 s polling interval.
    emitEvents({clip});
    ASSERT_EQ(model->watchEngine(1).pendingCount(), 1U);
    // Releasing takes longer than holding. After five quiet intervals, 25 seconds, the state is
    // still busy, and the sixth clears it, so a short pause in the traffic does not let the runs
    // go.
    for (int round = 0; round < 5; ++round) traffic(0);
    EXPECT_EQ(model->ioMonitor().state().kind, MediaAppIOMonitor::State::Kind::busy);
    traffic(0);
    EXPECT_EQ(model->ioMonitor().state().kind, MediaAppIOMonitor::State::Kind::clear);
    const auto lines = log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "success|Media-app I/O hold: drives are quiet again \u2014 resuming held watch syncs."),
              1);
    EXPECT_EQ(starts, 0);
    // The file has to stay unchanged for five seconds from the release on: nothing starts after
    // four, and the run comes with the fifth.
    pass(4s);
    EXPECT_EQ(starts, 0);
    pass(1s);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(model->watchEngine(1).processedThisSession(), 1);
}

// Runs the watch on real folder events instead of the fake watcher, while the scheduler's time
// still moves only when a test passes it on. Files are therefore first awaited in real time until
// the engine lists them as pending, and then the stability window is passed by hand. The copies
// themselves are still played.
class SyncWatchedFolderTest : public SyncWatchTest {
protected:
    void SetUp() override {
        // Set before the base class prepares the fixture, so that the choice is already made when
        // the watchers are set up.
        fakeWatchers = false;
        SyncWatchTest::SetUp();
    }

    /// Slot 1 reads the card, its destination runs are counted (each ends
    /// completed) and its watch is started with a 5 s interval.
    std::shared_ptr<std::atomic<int>> watchCountingRuns() {
        build();
        slotReadsCard(1);
        // Shared, because the model keeps the played run after this function has returned. Atomic,
        // because a run may count from another thread.
        auto runs = std::make_shared<std::atomic<int>>(0);
        playDestinations([runs] {
            ++*runs;
            return State(State::Completed{});
        });
        // Set before the start, so the tests can reckon in steps of five seconds from the
        // beginning.
        model->watchIntervalBinding(1).set(5);
        model->startWatching(1);
        return runs;
    }

    /// Waits (bounded) for inotify to report `count` pending files.
    bool awaitPending(std::size_t count) {
        // This limit is real time, since events from the kernel do not follow the test's
        // scheduler.
        QDeadlineTimer deadline(10000);
        while (model->watchEngine(1).pendingCount() < count && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            watchScheduler->settle();
        }
        // The number has to match exactly: more pending files than expected is a failure too, as
        // is running into the time limit.
        return model->watchEngine(1).pendingCount() == count;
    }
};

TEST_F(SyncWatchedFolderTest, AWatchedSourceRunsOncePerStableBatchOfNewFiles) {
    const auto counted = watchCountingRuns();
    auto& runs = *counted;
    ASSERT_EQ(status(1), Kind::watching);

    // The three files are written at once and are to make one batch with one run, not three.
    for (const char* name : {"A001.mov", "A002.mov", "A003.mov"}) dir.write(fs::path("CARD") / name, "pixels");
    ASSERT_TRUE(awaitPending(3));
    QSignalSpy finished(model.get(), &SyncViewModel::slotRunFinished);
    // The first five seconds must not start a run. The second five complete the wait for files
    // that no longer change, and the batch goes.
    pass(5s);
    EXPECT_EQ(finished.count(), 0);
    pass(5s);
    ASSERT_TRUE(finished.wait(20000));
    watchScheduler->settle();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(model->watchEngine(1).processedThisSession(), 3);
    EXPECT_TRUE(contains(log(), "info|Sync 1 (watch): triggered by 3 new files. rsync re-syncs the whole source; "
                                "only deltas copy."));

    // The files already handled do not trigger again in the two intervals that follow.
    pass(10s);
    EXPECT_EQ(finished.count(), 1);

    dir.write("CARD/A004.mov", "pixels");
    ASSERT_TRUE(awaitPending(1));
    pass(10s);
    // The run may have ended while the time was being passed, and then no further signal would
    // come. The wait is entered only if the second one is still missing.
    ASSERT_TRUE(finished.count() == 2 || finished.wait(20000));
    watchScheduler->settle();
    EXPECT_EQ(runs, 2);
    // The number of processed files adds up over the session: three from the first batch and one
    // from this.
    EXPECT_EQ(model->watchEngine(1).processedThisSession(), 4);
    EXPECT_TRUE(contains(log(), "info|Sync 1 (watch): triggered by 1 new file. rsync re-syncs the whole source; "
                                "only deltas copy."));
    pass(10s);
    EXPECT_EQ(runs, 2);
}

TEST_F(SyncWatchedFolderTest, AWatchStartedBeforeItsCardIsInBacksUpThatCardAndNoOtherInItsPlace) {
    // The cards, kept out of sight; putting one in binds it onto the source.
    const auto cardA = test::TestMount::memory(dir.makeDir("storeA"));
    if (!cardA.mounted())
        GTEST_SKIP() << "cannot mount a file system here (" << cardA.problem()
                     << "); the watch engine's table covers what comes back";
    const auto cardB = test::TestMount::memory(dir.makeDir("storeB"));
    ASSERT_TRUE(cardB.mounted()) << cardB.problem();
    // Written only after the mounts are in place, so the files are on the cards and not in the
    // folders beneath them.
    dir.write("storeA/A001.mov", "pixels");
    dir.write("storeA/A002.mov", "pixels");
    dir.write("storeB/B001.mov", "pixels");

    // Started (as at launch) on the empty mount point.
    const auto counted = watchCountingRuns();
    auto& runs = *counted;
    ASSERT_EQ(status(1), Kind::watching);
    const auto statusText = [&] { return model->watchEngine(1).statusText(); };
    // Waits in real time, up to ten seconds, for a condition that depends on mount events, letting
    // the event loop and the scheduler run in between. The condition is asked once more at the
    // end, so one that comes true at the last moment still counts.
    const auto until = [&](auto done) {
        QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            watchScheduler->settle();
        }
        return done();
    };

    QSignalSpy finished(model.get(), &SyncViewModel::slotRunFinished);
    {
        // Lives only in this block: when it ends, the bind mount goes with it and the card counts
        // as taken out.
        auto slot = test::TestMount::bind(cardA.at(), card);
        ASSERT_TRUE(slot.mounted()) << slot.problem();
        ASSERT_TRUE(awaitPending(2)) << statusText();
        pass(10s);
        ASSERT_TRUE(finished.count() == 1 || finished.wait(20000));
        watchScheduler->settle();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(model->watchEngine(1).processedThisSession(), 2);
        EXPECT_TRUE(contains(log(), "info|Sync 1 (watch): triggered by 2 new files. rsync re-syncs the whole "
                                    "source; only deltas copy."));
    }
    // Out, then another card in its place: not backed up as this one, and
    // the slot says so where it said "Watching".
    ASSERT_TRUE(until([&] { return status(1) == Kind::waiting; })) << statusText();
    const auto other = test::TestMount::bind(cardB.at(), card);
    ASSERT_TRUE(other.mounted()) << other.problem();
    const auto otherText = Engine::otherFolderText(card);
    ASSERT_TRUE(until([&] { return statusText() == otherText; })) << statusText();
    // Twenty seconds are four polling intervals, twice what the first card's batch needed. If
    // B001.mov were taken for a new file, its run would show here.
    pass(20s);
    EXPECT_EQ(runs, 1);
    // The watch stays switched on while it refuses the other card.
    EXPECT_TRUE(model->watchToggleBinding(1).get());
}

} // namespace
} // namespace reelkit
