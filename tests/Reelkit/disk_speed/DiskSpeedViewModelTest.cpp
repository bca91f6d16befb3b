#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "core/LogBuffer.h"
#include "core/SettingsStore.h"
#include "disk_speed/page/DiskSpeedViewModel.h"
#include "platform/AtomicFile.h"
#include "platform/JsonRecord.h"
#include "platform/MountWatcher.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

namespace reelkit {

// Opens the model's internals to the tests, so that single updates can be applied without a run.
// It sits outside the unnamed namespace so that code elsewhere can refer to it by name.
struct DiskSpeedViewModelTestAccess {
    static void applyUpdate(DiskSpeedViewModel& m, const DiskSpeedTargetUpdate& u, const Uuid& id) {
        m.applyUpdate(u, id);
    }
    static std::vector<DiskSpeedCSVSample>& samples(DiskSpeedViewModel& m) {
        return m.m_csvSamples;
    }
    static void setTargets(DiskSpeedViewModel& m, std::vector<DiskSpeedTargetState> states) {
        m.m_targetStates = std::move(states);
    }
    // Setting the session date is enough to make the model collect samples. Without it,
    // applyUpdate records none, as the CSV test shows.
    static void beginCSV(DiskSpeedViewModel& m) {
        m.m_csvSessionDate = std::chrono::system_clock::now();
    }
};

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Access = DiskSpeedViewModelTestAccess;
using S = DiskSpeedStatus;
using Turn = DiskSpeedRunner::Turn;
using TurnOutcome = DiskSpeedRunner::TurnOutcome;
using TurnEnd = DiskSpeedRunner::TurnEnd;

/// Waits until `stop` is requested.
void blockUntilStopped(std::stop_token stop) {
    // The mutex is local because nothing notifies this wait: the predicate is constantly false,
    // and the stop token alone ends it. A request made before the call also returns at once.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait(lock, stop, [] { return false; });
}

/// A runner scripted by the test; records the turns it was given.
struct FakeRunner {
    using Script = std::function<TurnOutcome(const DiskSpeedTargetSnapshot&, const Turn&,
                                             const DiskSpeedRunner::UpdateFn&,
                                             const DiskSpeedRunner::LogFn&, std::stop_token)>;
    // Guards turns, since targets that run at the same time call in from different threads. The
    // script itself runs outside the lock.
    std::mutex mutex;
    std::map<std::string, std::vector<Turn>> turns;
    // Tests replace this before startTesting(). The script runs on the model's worker threads, so
    // anything it shares with the test body must be atomic or locked.
    Script script = [](const DiskSpeedTargetSnapshot& target, const Turn& turn, const auto& update,
                       const auto&, std::stop_token stop) {
        // Until stopped: one cycle, then stop like the real runner.
        DiskSpeedTargetUpdate u;
        u.status = S::cycling;
        u.cycleCount = turn.cyclesBefore + 1;
        update(target.id, u);
        blockUntilStopped(stop);
        update(target.id, DiskSpeedTargetUpdate{.status = S::stopped});
        // The count is cyclesBefore + 1, the same as in the update sent above, so the outcome and
        // the target's shown figure agree.
        return TurnOutcome{TurnEnd::stopped, turn.cyclesBefore + 1, 0};
    };

    // Looking up a name that has had no turn inserts an empty list and gives 0, so tests can ask
    // about targets that never ran.
    int turnsOf(const std::string& name) {
        std::lock_guard lock(mutex);
        return int(turns[name].size());
    }

    // The returned function holds a plain pointer to this object, so the FakeRunner must outlive
    // the model that uses it. In the fixture it is declared before the model and is therefore
    // destroyed after it.
    DiskSpeedRunTargetFn fn() {
        return [this](const DiskSpeedTargetSnapshot& target, const DiskSpeedSettings&,
                      const DiskSpeedRunner::UpdateFn& update, const DiskSpeedRunner::LogFn& log,
                      std::stop_token stop, const Turn& turn) {
            {
                // Released before the script starts. A script may block until the stop, and
                // holding the lock that long would block the other targets and turnsOf as well.
                std::lock_guard lock(mutex);
                turns[target.displayName].push_back(turn);
            }
            return script(target, turn, update, log, stop);
        };
    }
};

/// Hands the probes' and scans' answers to the event loop as the model's
/// own scheduler does, and counts those the model has taken, used or
/// dropped: a test that an answer changed nothing waits for it to be taken.
class CountedAnswers final : public LogScheduler {
public:
    // Delayed jobs such as timeouts are passed on uncounted. Only posted jobs add to the number of
    // answers.
    Token runAfter(std::chrono::milliseconds delay, Job job) override {
        return m_loop->runAfter(delay, std::move(job));
    }
    void cancel(Token token) override { m_loop->cancel(token); }
    void post(Job job) override {
        // The count goes up after the job has run, so a test that sees the new number also sees
        // all the job did to the model. The counter is captured by shared pointer, not through
        // this.
        m_loop->post([taken = m_taken, job = std::move(job)] {
            job();
            ++*taken;
        });
    }
    int taken() const { return *m_taken; }

private:
    // Ties the answers to the application's event loop. They are delivered when a test lets that
    // loop run, as the wait helpers do.
    std::shared_ptr<LogScheduler> m_loop = makeQtLogScheduler(QCoreApplication::instance());
    // Shared with the answers in flight, which may be taken after the test.
    std::shared_ptr<std::atomic<int>> m_taken = std::make_shared<std::atomic<int>>(0);
};

// Shared setup for the model tests. The model is declared after the store, dialogs, runner and
// mount watcher it refers to, so it is destroyed before them; keep that order when adding members.
class DiskSpeedViewModelTest : public ::testing::Test {
protected:
    test::TempDir dir;
    MemoryUserDefaults defaults;
    std::unique_ptr<SettingsStore> store;
    test::FakeDialogService dialogs;
    // Drives the model's log by hand. Lines become visible when log() runs the posted work and
    // moves the clock.
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    std::shared_ptr<CountedAnswers> answers = std::make_shared<CountedAnswers>();
    FakeRunner runner;
    // Read through this by the volume probe each time, so a test may change it after SetUp and
    // before a run starts.
    std::optional<std::int64_t> freeBytes = std::int64_t(1) << 50;
    MountWatcher mountWatcher;
    // Shared with the scans, which may end after the test.
    struct Scans {
        std::mutex mutex;
        std::vector<DiskSpeedMountedVolume> volumes;
    };
    std::shared_ptr<Scans> scanState = std::make_shared<Scans>();
    std::unique_ptr<DiskSpeedViewModel> model;
    DiskSpeedViewModel::Options options;

    // Takes effect at the next scan. The model is not told, so follow it with a refresh or a
    // mountsChanged signal.
    void setVolumes(std::vector<DiskSpeedMountedVolume> list) {
        std::lock_guard lock(scanState->mutex);
        scanState->volumes = std::move(list);
    }
    // Creates a real folder under media/ because a volume that is added as a target must exist. An
    // ineligible one is labelled exFAT and carries a reason.
    DiskSpeedMountedVolume volume(const std::string& name, bool eligible = true) {
        DiskSpeedMountedVolume v;
        v.name = name;
        v.path = folder("media/" + name).string();
        v.fileSystem = eligible ? DiskSpeedFileSystemKind::ext4 : DiskSpeedFileSystemKind::exfat;
        v.fileSystemLabel = eligible ? "ext4" : "exFAT";
        if (!eligible) v.ineligibleReason = "exFAT, not tested";
        // Uses the fake probe from SetUp, not the machine's mount table, so the details match what
        // the model will detect for the same path.
        v.volumeInfo = DiskSpeedEngine::detectVolume(v.path, options.volumeProbe);
        return v;
    }

    // Prepares the options but builds no model, which leaves tests and derived fixtures free to
    // change them before make().
    void SetUp() override {
        store = std::make_unique<SettingsStore>(
            defaults, SettingsStore::Locations{dir / "support", dir / "home"});
        fs::create_directories(dir / "CARD");
        // Two made-up mounts: the root as ext4 and CARD as exFAT. A folder such as A falls under
        // the root and is reported as ext4, while a target on CARD is reported as exFAT.
        const std::string mountinfo = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:17 / " +
                                      (dir / "CARD").string() + " rw - exfat /dev/sdb1 rw\n";
        options.logScheduler = scheduler;
        options.answerScheduler = answers;
        options.volumeProbe = {[mountinfo] { return MountTable::parse(mountinfo); },
                               [this](const fs::path&) { return freeBytes; }};
        options.runTarget = runner.fn();
        // Short, so that a probe that never answers does not hold up the test. The restore fixture
        // raises it.
        options.probeTimeout = 200ms;
        options.applicationSupport = [this] { return std::optional(dir / "support"); };
        options.mountWatcher = &mountWatcher;
        // Captures the shared state by copy and not this, because a scan thread may still be
        // running when the fixture is gone.
        options.volumeScanner = [state = scanState] {
            std::lock_guard lock(state->mutex);
            return state->volumes;
        };
    }

    // Builds the model from the options as they are now. On a second call the new model is
    // constructed before the old one is destroyed; call model.reset() first where the two must not
    // overlap.
    DiskSpeedViewModel& make() {
        model = std::make_unique<DiskSpeedViewModel>(*store, dialogs, options);
        return *model;
    }

    // Runs the posted log work, then moves the clock 50 ms so that a delayed flush happens too.
    // Reading model->log() directly would miss lines that are still queued.
    std::vector<std::string> log() {
        scheduler->runPosted();
        scheduler->advance(50ms);
        std::vector<std::string> lines;
        for (const auto& line : model->log().lines())
            lines.push_back(line.message.toStdString());
        return lines;
    }
    bool logged(const std::string& text) {
        const auto lines = log();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // Gives the severity of the first line with exactly this text, or nothing if there is none.
    // The call to log() is made for its flushing, and its result is not needed.
    std::optional<LogSeverity> severityOf(const std::string& text) {
        log();
        for (const auto& line : model->log().lines())
            if (line.message.toStdString() == text) return line.severity;
        return std::nullopt;
    }
    int count(const std::string& text) {
        const auto lines = log();
        return int(std::count(lines.begin(), lines.end(), text));
    }

    fs::path folder(const std::string& name) { return dir.makeDir(name); }

    /// How long a wait may take before the test fails: only a bound for a
    /// broken test, far beyond what a loaded machine needs for a real run.
    static constexpr int waitLimitMs = 60000;

    // The model reports that it is idle before signals still queued in the event loop are
    // delivered, so these are let through as well.
    void waitUntilIdle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isRunning(); }, waitLimitMs));
        QCoreApplication::processEvents();
    }
    // An ASSERT that fails in here leaves this helper alone; the calling test goes on to its next
    // line. Look at the first failure reported when later ones follow.
    void waitFor(const std::function<bool()>& condition) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QCoreApplication::processEvents();
                return condition();
            },
            waitLimitMs));
    }
    /// Waits until the model has taken `total` answers of restores and
    /// volume scans since the test began, whether it used them or not.
    void waitForAnswers(int total) {
        waitFor([&] { return answers->taken() >= total; });
        // Too many answers is an error too: a later wait for a total would then return early and
        // check the model before the expected answer had come.
        EXPECT_EQ(answers->taken(), total) << "more restores or scans answered than the test expects";
    }
    // The reference points into the model's own list. Fetch it again after adding, removing or
    // replacing targets, and expect at() to throw when the index is past the end.
    const DiskSpeedTargetState& target(std::size_t i) { return model->targetStates().at(i); }
    // Reads the stored record straight from the defaults, so it shows what was saved and not what
    // the model holds in memory.
    std::string savedJson() {
        return defaults.data(SettingsStore::moduleKey(ModuleID::diskSpeed)).value_or("");
    }
};

// ---- state, settings and lifecycle ------------------------------------------

TEST_F(DiskSpeedViewModelTest, StartsWithDefaultsAndStoresEveryRealChange) {
    auto& m = make();
    EXPECT_EQ(m.settings(), DiskSpeedSettings::defaults());
    EXPECT_TRUE(m.targetStates().empty());
    EXPECT_EQ(log(),
              (std::vector<std::string>{
                  "DiskSpeed Tool Started.",
                  "Add one or more target directories, choose a workload, then click Start."}));

    QSignalSpy changed(&m, &DiskSpeedViewModel::settingsChanged);
    // Serves as the baseline, since building the model and its store may already have written
    // something. The checks below count from here.
    const int writes = defaults.writeCount();
    // Setting equal values must neither write nor signal; otherwise a view that echoes its values
    // back could keep the two going in a loop.
    m.setSettings(m.settings());
    EXPECT_EQ(defaults.writeCount(), writes);
    EXPECT_EQ(changed.count(), 0);

    auto s = m.settings();
    s.enableDriveLog = true;
    m.setSettings(s);
    EXPECT_EQ(defaults.writeCount(), writes + 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(savedJson(), s.toJson().dump()) << "compact, the record's own order";
    ASSERT_TRUE(store->isRegistered(ModuleID::diskSpeed));
}

TEST_F(DiskSpeedViewModelTest, SettingsSnapshotAndImport) {
    auto& m = make();
    const auto exported = store->exportUniversalSettings("test");
    EXPECT_NE(exported.document.find("\"auto_add_mounted_volumes\""), std::string::npos);

    auto s = m.settings();
    s.runSimultaneously = false;
    s.targetDirectories = {folder("A").string()};
    // Imports a document with the one module section. The record is encoded and parsed again so
    // that it has the same form as an exported file.
    const auto result = store->importUniversalSettings(nlohmann::ordered_json{
        {"disk_speed",
         nlohmann::ordered_json::parse(encodeRecord(s))}}.dump());
    ASSERT_EQ(result.applied, std::vector<ModuleID>{ModuleID::diskSpeed});
    EXPECT_FALSE(m.settings().runSimultaneously);
    EXPECT_TRUE(logged("Settings applied successfully."));
    // The settings apply at once, but the imported directories go through the background probe, so
    // the target appears later.
    waitFor([&] { return m.targetStates().size() == 1; });

    const auto before = log().size();
    // An array where an object is expected must fail as a whole: the module is listed as failed
    // and the log gains no line.
    const auto refused = store->importUniversalSettings(R"({"disk_speed": [1, 2]})");
    EXPECT_EQ(refused.failed, std::vector<ModuleID>{ModuleID::diskSpeed});
    EXPECT_EQ(log().size(), before);
}

// ---- run coordination ------------------------------------------------------

TEST_F(DiskSpeedViewModelTest, StartRefusesWithoutTargetsAndWhileRunning) {
    auto& m = make();
    m.startTesting();
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_EQ(dialogs.warnings[0],
              std::make_pair(
                  std::string("No Target Directories"),
                  std::string("Add at least one target directory before starting DiskSpeed.")));
    EXPECT_FALSE(m.isRunning());

    m.cleanupOldTestFiles();
    // The second warning comes from cleanup. Its text differs from the one for Start although the
    // cause, an empty list, is the same.
    EXPECT_EQ(dialogs.warnings.back().second,
              "Add the directories you want to clean, then run cleanup.");

    m.addDirectory(folder("A"));
    m.startTesting();
    ASSERT_TRUE(m.isRunning());
    // The line count is taken after the start has logged its own lines, so a second start or a
    // cleanup that logs anything shows up as a difference.
    const auto lines = log().size();
    m.startTesting();
    m.cleanupOldTestFiles();
    EXPECT_EQ(log().size(), lines) << "start and cleanup say nothing during a run";
    m.stopTesting();
    waitUntilIdle();
    // This stop comes after the run has ended and must not log. Together with the one during the
    // run, the request line is expected exactly once.
    m.stopTesting();
    EXPECT_EQ(count("Stop requested. Waiting for the current low-level I/O block to finish."), 1);
}

TEST_F(DiskSpeedViewModelTest, APreflightFailureLeavesTheOthersToRun) {
    auto& m = make();
    m.addDirectory(folder("A"));
    m.addDirectory(folder("B"));
    // Deleted after it was added, so the target is still listed and fails the check made at Start.
    fs::remove(dir / "A");
    const auto before = log().size();
    m.startTesting();
    ASSERT_TRUE(m.isRunning());
    // No wait is needed here: preflight runs inside startTesting(), so the failed state is set
    // when it returns.
    EXPECT_EQ(target(0).status, S::failed);
    ASSERT_TRUE(target(0).lastError);
    const auto lines = log();
    // The order matters. The failed target's error comes first, then the blank line and the
    // heading of the run for those that are left.
    const std::vector<std::string> expected{
        "A: " + *target(0).lastError,          "",
        "===== DiskSpeed Run Started =====",   "Mode: Single Large 8K Video File",
        "Required space per directory: 16 GB", "Running all directories simultaneously."};
    // Compares only the lines logged since startTesting(), which leaves out the lines about
    // starting up and adding targets.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + long(before), lines.end()), expected);
    EXPECT_EQ(severityOf(expected[0]), LogSeverity::error);
    waitFor([&] { return runner.turnsOf("B") == 1; });
    EXPECT_EQ(runner.turnsOf("A"), 0);
    m.stopTesting();
    waitUntilIdle();
    // A target that failed preflight is not part of the run, so the end of the run must not turn
    // its failed state into stopped.
    EXPECT_EQ(target(0).status, S::failed);
    EXPECT_EQ(target(1).status, S::stopped);
}

TEST_F(DiskSpeedViewModelTest, EveryTargetFailingPreflightStartsNoRun) {
    // 10 bytes free cannot hold a test file, so the single target is refused and no run begins.
    freeBytes = 10;
    auto& m = make();
    m.addDirectory(folder("A"));
    m.startTesting();
    EXPECT_FALSE(m.isRunning());
    EXPECT_EQ(target(0).status, S::failed);
    EXPECT_FALSE(logged("===== DiskSpeed Run Started ====="));
}

// Goes through the merge rules one by one: each case gives a starting state, one update and a
// check on the state after it.
TEST_F(DiskSpeedViewModelTest, UpdatesMergeIntoTheTarget) {
    auto& m = make();
    m.addDirectory(folder("A"));
    const Uuid id = target(0).id;
    struct Case {
        const char* what;
        DiskSpeedTargetState before;
        DiskSpeedTargetUpdate update;
        std::function<void(const DiskSpeedTargetState&)> check;
    };
    // The copies keep this target's id. The update is addressed by id, so a state with a new one
    // would not receive it.
    DiskSpeedTargetState base = target(0);
    // Returns an edited copy of base and leaves base as it was, so the cases cannot affect each
    // other.
    auto with = [&](auto edit) {
        auto s = base;
        edit(s);
        return s;
    };
    const Case cases[] = {
        {"a read operation zeroes the write speed",
         with([](auto& s) { s.currentWriteMBs = 300; }),
         {.operation = DiskSpeedOperation::readingSingleFile},
         [](const auto& s) { EXPECT_EQ(s.currentWriteMBs, 0); }},
        {"a write operation zeroes the read speed",
         with([](auto& s) { s.currentReadMBs = 300; }),
         {.operation = DiskSpeedOperation::writingImageSequence},
         [](const auto& s) { EXPECT_EQ(s.currentReadMBs, 0); }},
        {"a zero speed keeps the last one",
         with([](auto& s) { s.lastWriteMBs = 120; }),
         {.currentWriteMBs = 0.0},
         [](const auto& s) { EXPECT_EQ(s.lastWriteMBs, 120); }},
        {"a positive speed becomes the last one",
         base,
         {.currentReadMBs = 80.0},
         [](const auto& s) { EXPECT_EQ(s.lastReadMBs, 80); }},
        {"peaks never go down",
         with([](auto& s) { s.peakWriteMBs = 500; }),
         {.peakWriteMBs = 400.0},
         [](const auto& s) { EXPECT_EQ(s.peakWriteMBs, 500); }},
        {"progress above 1",
         base,
         {.progressFraction = 1.7},
         [](const auto& s) { EXPECT_EQ(s.progressFraction, 1); }},
        {"progress below 0",
         with([](auto& s) { s.progressFraction = 0.5; }),
         {.progressFraction = -0.2},
         [](const auto& s) { EXPECT_EQ(s.progressFraction, 0); }},
        {"clearError then a new error",
         with([](auto& s) {
             // Both old values are set so that the check can tell them apart: the error is
             // replaced by the new text, while the warning is merely cleared.
             s.lastError = "old";
             s.rawIOWarning = "w";
         }),
         {.lastError = std::string("new"), .clearError = true},
         [](const auto& s) {
             // Clearing has to happen before the new error is stored. In the reverse order the
             // same update would wipe out the error it brings.
             EXPECT_EQ(s.lastError, "new");
             EXPECT_FALSE(s.rawIOWarning);
         }},
        {"an empty warning keeps the old one",
         with([](auto& s) { s.rawIOWarning = "w"; }),
         {.rawIOWarning = std::string()},
         [](const auto& s) { EXPECT_EQ(s.rawIOWarning, "w"); }},
        {"an empty error replaces the old one",
         with([](auto& s) { s.lastError = "old"; }),
         {.lastError = std::string()},
         [](const auto& s) { EXPECT_EQ(s.lastError, ""); }},
        {"raw results record attempts",
         with([](auto& s) { s.noCacheAttempted = s.noCacheApplied = true; }),
         {.rawResult = RawDiskIO::Result{.fullFSyncAttempted = true,
                                         .fullFSyncSucceeded = false,
                                         .warning = ""}},
         [](const auto& s) {
             // The result did not attempt to bypass the cache, so its false flags say nothing
             // about it and the earlier success stands. The flush was attempted, so its failure is
             // taken over.
             EXPECT_TRUE(s.noCacheAttempted && s.noCacheApplied)
                 << "an unattempted bypass changes nothing";
             EXPECT_TRUE(s.fullFSyncAttempted);
             EXPECT_FALSE(s.fullFSyncSucceeded);
             // A warning inside a raw result is taken as it is, even when empty. An empty warning
             // set directly on the update is ignored, as an earlier case shows.
             EXPECT_EQ(s.rawIOWarning, "") << "even an empty caution";
         }},
    };
    for (const auto& c : cases) {
        // Replaces the whole list with the one starting state, so nothing carries over from the
        // case before.
        Access::setTargets(m, {c.before});
        Access::applyUpdate(m, c.update, id);
        SCOPED_TRACE(c.what);
        c.check(target(0));
    }
    // An update for a target no longer listed is dropped.
    Access::applyUpdate(m, {.status = S::writing}, Uuid::random());
    EXPECT_NE(target(0).status, S::writing);
}

TEST_F(DiskSpeedViewModelTest, CSVSamplesOnlyForPositiveSpeeds) {
    auto& m = make();
    m.addDirectory(folder("A"));
    const Uuid id = target(0).id;
    // A positive speed, but no CSV session has begun, so it must leave no sample behind.
    Access::applyUpdate(m, {.currentWriteMBs = 500.0}, id);
    EXPECT_TRUE(Access::samples(m).empty()) << "no CSV log at Start, no samples";

    Access::beginCSV(m);
    Access::applyUpdate(m, {.currentWriteMBs = 0.0}, id);
    EXPECT_TRUE(Access::samples(m).empty());
    // Both speeds are positive, yet this gives one sample, typed "write" and holding both figures.
    // The elapsed 2.5 seconds are stored as 3.
    Access::applyUpdate(m, {.currentWriteMBs = 300.0, .currentReadMBs = 200.0, .elapsedTime = 2.5},
                        id);
    // With the write speed at 0 the sample is typed "read" and its write column is left empty. The
    // last write speed of 300 is still carried along.
    Access::applyUpdate(m, {.currentWriteMBs = 0.0, .currentReadMBs = 150.0}, id);
    const auto& samples = Access::samples(m);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].sampleType, "write");
    EXPECT_EQ(samples[0].writeMBps, 300.0);
    EXPECT_EQ(samples[0].readMBps, 200.0);
    EXPECT_EQ(samples[0].elapsedSeconds, 3) << "halves round away from zero";
    EXPECT_EQ(samples[1].sampleType, "read");
    EXPECT_FALSE(samples[1].writeMBps);
    EXPECT_EQ(samples[1].lastWriteMBps, 300.0);
}

TEST_F(DiskSpeedViewModelTest, DashboardValues) {
    auto& m = make();
    EXPECT_EQ(m.dashboardWriteMBs(), 0);
    EXPECT_FALSE(m.fastestCurrentWriteResult());
    // The states are built by hand and put into the model directly, since these figures are worked
    // out from the list alone and need no run.
    auto a = DiskSpeedTargetState::make("/a", {});
    auto b = DiskSpeedTargetState::make("/b", {});
    Access::setTargets(m, {a, b});
    EXPECT_FALSE(m.fastestCurrentWriteResult()) << "all at 0";
    EXPECT_EQ(m.maxVisibleWriteMBs(), 0);
    a.currentWriteMBs = 200;
    // b is idle with a last speed of 200, and a is writing at 200. Both count as 200 in the
    // comparison, which makes the tie that list order must decide.
    b.lastWriteMBs = 200;
    a.peakReadMBs = b.peakReadMBs = 90;
    b.currentReadMBs = 40;
    Access::setTargets(m, {a, b});
    EXPECT_EQ(m.fastestCurrentWriteResult()->id, a.id) << "the earlier target wins a tie";
    EXPECT_EQ(m.highestPeakReadResult()->id, a.id);
    EXPECT_EQ(m.fastestCurrentReadResult()->id, b.id);
    a.currentWriteMBs = 0;
    a.lastWriteMBs = 120;
    b.lastWriteMBs = 100;
    Access::setTargets(m, {a, b});
    EXPECT_EQ(m.fastestCurrentWriteResult()->id, a.id) << "the last speed counts when idle";
    // The largest visible speed takes idle targets into account: the last speeds are 120 and 100,
    // so it is 120 although nothing is writing.
    EXPECT_EQ(m.maxVisibleWriteMBs(), 120);
    // The dashboard totals use current speeds alone. Both targets now write at 0, so the last
    // speeds of 120 and 100 do not count, while b's current read of 40 does.
    EXPECT_EQ(m.dashboardWriteMBs(), 0);
    EXPECT_EQ(m.dashboardReadMBs(), 40);
}

TEST_F(DiskSpeedViewModelTest, TheRunEndStepRunsOnceAndStopsWhatIsLeft) {
    auto& m = make();
    m.addDirectory(folder("A"));
    m.addDirectory(folder("B"));
    // A ends on its own (failed); B never reports an end of its own.
    runner.script = [](const DiskSpeedTargetSnapshot& t, const Turn&, const auto& update,
                       const auto&, std::stop_token stop) {
        // The update names the error and the outcome says failed. This worker then ends by itself
        // while B is still busy, so the run has to go on.
        if (t.displayName == "A") {
            update(t.id, {.status = S::failed, .lastError = std::string("gone")});
            return TurnOutcome{TurnEnd::failed};
        }
        update(t.id, {.status = S::writing, .currentWriteMBs = 300.0});
        blockUntilStopped(stop);
        // Returns without sending a stopped update, so the model has to set B's final state
        // itself.
        return TurnOutcome{TurnEnd::stopped};
    };
    QSignalSpy ended(&m, &DiskSpeedViewModel::runEnded);
    m.startTesting();
    // Both updates must have arrived before the stop, or the checks would depend on which worker
    // was faster.
    waitFor([&] { return target(1).status == S::writing && target(0).status == S::failed; });
    m.stopTesting();
    // Checked straight after stopTesting(), without waiting: the model marks active targets as
    // stopping itself and does not rely on the runner for it.
    EXPECT_EQ(target(1).status, S::stopping);
    EXPECT_EQ(target(1).currentOperation, DiskSpeedOperation::cleaningUp);
    EXPECT_EQ(target(0).status, S::failed) << "only active targets are stopping";
    waitUntilIdle();
    // Lets a second end signal come through, if there were one, before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(count("===== DiskSpeed Run Ended ====="), 1);
    EXPECT_EQ(target(1).status, S::stopped);
    // The end of the run clears the live speed and keeps the last one, so the page still has a
    // figure of 300 to show for the idle target.
    EXPECT_EQ(target(1).currentWriteMBs, 0);
    EXPECT_EQ(target(1).lastWriteMBs, 300);
    EXPECT_EQ(target(0).status, S::failed);
}

TEST_F(DiskSpeedViewModelTest, SequentialTargetsTakeTurnsUntilStop) {
    auto& m = make();
    auto s = m.settings();
    s.runSimultaneously = false;
    m.setSettings(s);
    for (const char* name : {"A", "B", "C"})
        m.addDirectory(folder(name));
    // Set on a worker thread and read by the test's wait, hence atomic.
    std::atomic<bool> waiting{false};
    runner.script = [&](const DiskSpeedTargetSnapshot& t, const Turn& turn, const auto& update,
                        const auto&, std::stop_token stop) {
        // With several targets left in the rotation each turn is limited to one cycle. Without a
        // limit the first target would never hand over.
        EXPECT_EQ(turn.cycleLimit, std::optional<std::int64_t>(1));
        const std::int64_t cycles = turn.cyclesBefore + 1;
        update(t.id, {.status = S::cycling, .cycleCount = cycles});
        // The turns go A B C, A B C, A B. B then blocks in its third turn, so the stop always
        // comes while C is waiting for its own third turn.
        if (cycles >= 3 && t.displayName == "B") {
            waiting = true;
            blockUntilStopped(stop);
            // The third cycle did not finish, so the outcome reports 2.
            return TurnOutcome{TurnEnd::stopped, cycles - 1, 0};
        }
        // Adds one second per turn to what came before. That is how the third turn of A is
        // expected to start with an elapsed time of 2.
        return TurnOutcome{TurnEnd::limitReached, cycles, turn.elapsedBefore + 1};
    };
    m.startTesting();
    waitFor([&] { return waiting.load(); });
    m.stopTesting();
    waitUntilIdle();
    EXPECT_TRUE(logged("Running directories sequentially."));
    EXPECT_EQ(runner.turnsOf("A"), 3);
    EXPECT_EQ(runner.turnsOf("B"), 3);
    EXPECT_EQ(runner.turnsOf("C"), 2) << "C waited for its third turn when Stop came";
    // Read without the runner's lock, which is fine here because the run has ended and no worker
    // adds turns any more.
    const auto turnsOfA = runner.turns["A"];
    EXPECT_TRUE(turnsOfA[0].firstTurn);
    EXPECT_FALSE(turnsOfA[1].firstTurn);
    EXPECT_EQ(turnsOfA[2].cyclesBefore, 2);
    EXPECT_EQ(turnsOfA[2].elapsedBefore, 2);
    for (std::size_t i = 0; i < 3; ++i) {
        // A and C are between turns when the stop comes, yet they must end as stopped in the same
        // way as B, which was running.
        EXPECT_EQ(target(i).status, S::stopped) << i;
        EXPECT_GE(target(i).cycleCount, 2) << i;
    }
}

TEST_F(DiskSpeedViewModelTest, AFailedTargetLeavesTheRotationAndTheLastRunsOn) {
    auto& m = make();
    auto s = m.settings();
    s.runSimultaneously = false;
    m.setSettings(s);
    for (const char* name : {"A", "B"})
        m.addDirectory(folder(name));
    runner.script = [&](const DiskSpeedTargetSnapshot& t, const Turn& turn, const auto& update,
                        const auto&, std::stop_token) {
        if (t.displayName == "A") {
            // A fails in its first turn and leaves the rotation. The order of the list makes sure
            // that B's first turn comes after that.
            update(t.id, {.status = S::failed});
            return TurnOutcome{TurnEnd::failed};
        }
        update(t.id, {.status = S::stopped});
        // Alone in the rotation once A has failed, B runs without a limit.
        return TurnOutcome{turn.cycleLimit ? TurnEnd::limitReached : TurnEnd::stopped, 1, 0};
    };
    m.startTesting();
    waitUntilIdle();
    EXPECT_EQ(runner.turnsOf("A"), 1);
    ASSERT_EQ(runner.turnsOf("B"), 1);
    EXPECT_FALSE(runner.turns["B"][0].cycleLimit);
}

// ---- target list -------------------------------------------------------------

TEST_F(DiskSpeedViewModelTest, AddingRefusesDuplicatesAndFiles) {
    auto& m = make();
    const fs::path a = folder("A");
    m.addDirectory(a);
    // The same folder with a slash at the end. Paths have to be brought to one form before they
    // are compared, or the drive would be tested twice.
    m.addDirectory(fs::path(a.string() + "/"));
    // "sub" is never created, so the match depends on the dots being folded out of the path.
    // Together with the line above this gives the two "Already added" lines.
    m.addDirectory(a / "sub" / "..");
    EXPECT_EQ(m.targetStates().size(), 1u);
    EXPECT_EQ(count("Already added: " + a.string()), 2);
    EXPECT_EQ(severityOf("Already added: " + a.string()), LogSeverity::debug);
    EXPECT_TRUE(logged("Added target: " + a.string()));
    EXPECT_TRUE(logged(
        "Volume: " + DiskSpeedEngine::detectVolume(a, options.volumeProbe).volumeName + " (ext4)"));

    // An existing file and a missing path are both refused with a dialog, whereas a duplicate only
    // leaves a line in the log.
    m.addDirectory(dir.write("file.txt", "x"));
    m.addDirectory(dir / "gone");
    ASSERT_EQ(dialogs.warnings.size(), 2u);
    EXPECT_EQ(dialogs.warnings[0],
              std::make_pair(std::string("Directory Required"),
                             std::string("Please choose a directory, not a file.")));
    EXPECT_EQ(m.targetStates().size(), 1u);
    EXPECT_TRUE(m.settings().targetDirectories.empty())
        << "addDirectory leaves the saved list alone";
    // Copies the current list into the settings. Code that adds targets one at a time has to call
    // this itself for them to be remembered.
    m.syncTargetDirectories();
    EXPECT_EQ(m.settings().targetDirectories, std::vector<std::string>{a.string()});
}

TEST_F(DiskSpeedViewModelTest, OpenPanelAndDroppedFoldersAreSavedOnce) {
    auto& m = make();
    // Queues one answer, so the first panel returns two folders and the second one finds nothing
    // and counts as cancelled.
    dialogs.folderListAnswers.push_back(std::vector<fs::path>{folder("A"), folder("B")});
    m.addDirectories();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, "Select DiskSpeed Test Directory");
    EXPECT_EQ(m.settings().targetDirectories.size(), 2u);
    m.addDirectories(); // cancelled
    // The title is singular when the list is empty and plural here, with two targets listed. The
    // cancelled panel changes nothing.
    EXPECT_EQ(dialogs.requests.back().title, "Select DiskSpeed Test Directories");
    // A is already listed, so of the two dropped folders only C is new and the saved list has
    // three entries, not four.
    m.addDroppedDirectories({folder("C").string(), (dir / "A").string()});
    EXPECT_EQ(m.settings().targetDirectories,
              (std::vector<std::string>{(dir / "A").string(), (dir / "B").string(),
                                        (dir / "C").string()}));
}

TEST_F(DiskSpeedViewModelTest, EditingAPath) {
    auto& m = make();
    const fs::path a = folder("A"), b = folder("B");
    const fs::path home = folder("home");
    const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    // The "~" in an edited path is expanded from HOME, so the test points it at a folder of its
    // own.
    setenv("HOME", home.c_str(), 1);
    // Puts HOME back in its destructor, which also runs when an assertion leaves the test early.
    // Otherwise later tests in the process would see the temporary folder.
    struct RestoreHome {
        std::string value;
        ~RestoreHome() { setenv("HOME", value.c_str(), 1); }
    } restoreHome{oldHome};
    const fs::path c = dir.makeDir("home/C");
    m.addDroppedDirectories({a.string(), b.string()});
    const Uuid id = target(0).id;
    // Gives the target a cycle count of 4, so that the reset to 0 after the path changes can be
    // seen.
    Access::applyUpdate(m, {.cycleCount = 4}, id);

    // Three spellings of the present path: a slash at the end, surrounding white space and a
    // "/./". Each counts as no change, which returns false without a dialog.
    for (const std::string& same : {a.string() + "/", "  " + a.string() + "\n", a.string() + "/./"})
        EXPECT_FALSE(m.updateDirectoryPath(id, same)) << same;
    EXPECT_FALSE(m.updateDirectoryPath(id, "   "));
    // An id that is not in the list is ignored without a word, as can happen when a row has gone
    // while it was being edited.
    EXPECT_FALSE(m.updateDirectoryPath(Uuid::random(), c.string()));
    EXPECT_TRUE(dialogs.warnings.empty());

    EXPECT_FALSE(m.updateDirectoryPath(id, b.string()));
    EXPECT_EQ(dialogs.warnings.back().first, "Already Added");
    EXPECT_FALSE(m.updateDirectoryPath(id, (dir / "missing").string()));
    EXPECT_EQ(dialogs.warnings.back(),
              std::make_pair(std::string("Directory Not Found"),
                             "No directory exists at:\n" + (dir / "missing").string()));

    EXPECT_TRUE(m.updateDirectoryPath(id, "~/C"));
    // The edit keeps the target's id and its place in the list, so views that hold the id stay
    // valid. The results belong to the old folder and are reset.
    EXPECT_EQ(target(0).id, id);
    EXPECT_EQ(target(0).directoryURL, c);
    EXPECT_EQ(target(0).cycleCount, 0);
    EXPECT_EQ(m.settings().targetDirectories, (std::vector<std::string>{c.string(), b.string()}));
    EXPECT_TRUE(logged("Updated target: " + c.string()));
    EXPECT_FALSE(m.updateDirectoryPath(id, "~/C/")) << "the same folder spelled differently";
}

TEST_F(DiskSpeedViewModelTest, RemovingClearingAndRefusalsDuringARun) {
    auto& m = make();
    m.addDroppedDirectories({folder("A").string(), folder("B").string()});
    m.startTesting();
    ASSERT_TRUE(m.isRunning());
    // Taken during the run, to show that none of the calls below changes the saved list.
    const auto saved = m.settings().targetDirectories;
    m.removeDirectory(target(0).id);
    m.clearDirectories();
    // C is created here, so the refusal comes from the run in progress and not from a missing
    // folder.
    EXPECT_FALSE(m.updateDirectoryPath(target(0).id, folder("C").string()));
    m.addDirectories();
    m.addDroppedDirectories({(dir / "C").string()});
    EXPECT_EQ(m.targetStates().size(), 2u);
    EXPECT_EQ(m.settings().targetDirectories, saved);
    // addDirectories() must give up before it opens its panel; asking for folders that are then
    // ignored would mislead the user.
    EXPECT_TRUE(dialogs.requests.empty());
    m.stopTesting();
    waitUntilIdle();

    m.removeDirectory(target(0).id);
    EXPECT_TRUE(logged("Removed target: " + (dir / "A").string()));
    EXPECT_EQ(m.settings().targetDirectories, std::vector<std::string>{(dir / "B").string()});
    m.clearDirectories();
    // The second call finds an empty list and still logs its line, hence the count of 2.
    m.clearDirectories();
    EXPECT_EQ(count("All DiskSpeed target directories cleared."), 2);
    EXPECT_TRUE(m.settings().targetDirectories.empty());
}

TEST_F(DiskSpeedViewModelTest, CleanupRemovesOnlyTheTestFolders) {
    auto& m = make();
    m.addDirectory(folder("A"));
    dir.write("A/Reelkit_DiskSpeed_Test/DiskSpeed_Test_LargeFile.rkspeed", "x");
    // Stands for the user's own files beside the test folder. Cleanup deletes the test folder by
    // name and must leave the rest of the directory alone.
    dir.write("A/keep.mov", "x");
    m.cleanupOldTestFiles();
    EXPECT_FALSE(fs::exists(dir / "A/Reelkit_DiskSpeed_Test"));
    EXPECT_TRUE(fs::exists(dir / "A/keep.mov"));
    EXPECT_EQ(severityOf("Removed old DiskSpeed test files from " + (dir / "A").string()),
              LogSeverity::success);
}

// ---- saved-target restore ------------------------------------------------------

struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void wait() {
        std::unique_lock lock(mutex);
        // The predicate covers both a wake-up without cause and a release() that came before the
        // wait.
        opened.wait(lock, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        // Called after the lock is given up, so the woken threads do not run straight into a mutex
        // that is still held.
        opened.notify_all();
    }
};

// Adds three kinds of saved target to the fixture: one that exists, one that does not, and one
// whose probe hangs like a drive that is asleep.
class DiskSpeedRestoreTest : public DiskSpeedViewModelTest {
protected:
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    fs::path present, absent, asleep;

    void SetUp() override {
        DiskSpeedViewModelTest::SetUp();
        present = folder("present");
        absent = dir / "absent";
        asleep = folder("asleep");
        // The sleeping drive answers only when the test is over.
        options.probeTarget = [gate = gate, asleep = asleep](const fs::path& path) {
            // Blocks the probing thread for this path alone; other paths get the model's real
            // check. Gate and path are captured by copy because that thread may outlive the
            // fixture.
            if (path == asleep) gate->wait();
            return DiskSpeedViewModel::probeSavedTarget(path);
        };
        // Long enough for a loaded CI machine to answer the others in time.
        options.probeTimeout = 500ms;
    }
    // Without this the thread stuck on the sleeping path would wait for ever. It is also needed
    // when an assertion ended the test early.
    void TearDown() override { gate->release(); }

    // Writes the list directly into the defaults. Call it before make(), since the model reads its
    // saved settings when it is built.
    void save(const std::vector<std::string>& paths) {
        auto s = DiskSpeedSettings::defaults();
        s.targetDirectories = paths;
        SettingsStore::write(s, defaults, SettingsStore::moduleKey(ModuleID::diskSpeed));
    }
    void waitForRestore() {
        waitFor([&] { return !model->isRestoring(); });
    }
};

TEST_F(DiskSpeedRestoreTest, PresentMissingAndUnresponsive) {
    save({present.string(), present.string() + "/", absent.string(), asleep.string()});
    auto& m = make();
    // The restore has begun when the constructor returns, but its result cannot be there yet: the
    // sleeping path keeps it open until the timeout.
    EXPECT_TRUE(m.isRestoring());
    waitForRestore();
    ASSERT_EQ(m.targetStates().size(), 1u);
    EXPECT_EQ(target(0).directoryURL, present);
    auto lines = log();
    // Removes the two greeting lines that come with each new model, so that what is left is the
    // restore's own report.
    lines.erase(lines.begin(), lines.begin() + 2);
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "Saved target not currently available (skipped): " + absent.string(),
            "Saved target did not respond within 0.5 seconds (skipped; a sleeping or disconnected "
            "network or external drive, or an unanswered access prompt?): " +
                asleep.string(),
            "Restored 1 saved target directory."}));
    // Skipped paths are not forgotten at once, since the drive may be back at the next launch.
    // Only the sync below cuts the saved list from four entries to the one that is listed.
    EXPECT_EQ(m.settings().targetDirectories.size(), 4u) << "kept until the list next changes";
    m.syncTargetDirectories();
    EXPECT_EQ(m.settings().targetDirectories, std::vector<std::string>{present.string()});
}

TEST_F(DiskSpeedRestoreTest, AddingDuringTheProbesKeepsThePendingPaths) {
    save({asleep.string(), present.string()});
    auto& m = make();
    // The restore is still waiting for the sleeping path. One of the dropped folders is also among
    // the saved ones, the other is new.
    m.addDroppedDirectories({present.string(), folder("new").string()});
    // The paths still being probed stay in front and the new folder is put after them. Saving just
    // the visible targets would lose the sleeping drive.
    EXPECT_EQ(
        m.settings().targetDirectories,
        (std::vector<std::string>{asleep.string(), present.string(), (dir / "new").string()}));
    waitForRestore();
    ASSERT_EQ(m.targetStates().size(), 2u)
        << "the restored copy of a folder added meanwhile is skipped";
    EXPECT_EQ(target(0).directoryURL, present);
    // The present folder was already in the list when the answers came, so nothing was restored
    // and the line must not appear.
    EXPECT_FALSE(logged("Restored 1 saved target directory."));
}

TEST_F(DiskSpeedRestoreTest, ClearOrASecondRestoreDropsTheFirst) {
    save({present.string(), asleep.string()});
    auto& m = make();
    // Clearing during the restore has to cancel it and empty the saved list as well, or the
    // directories would return by themselves.
    m.clearDirectories();
    EXPECT_FALSE(m.isRestoring());
    EXPECT_TRUE(m.settings().targetDirectories.empty());
    // Lets the late probe answer now, so that the test can show a dropped restore changes nothing
    // even when its answer arrives.
    gate->release();
    waitForAnswers(2); // the restore's, which must change nothing, and the mount scan's
    EXPECT_TRUE(m.targetStates().empty());
    EXPECT_FALSE(logged("Restored 1 saved target directory."));

    // An import restores anew; the first restore's answer is dropped.
    save({present.string(), asleep.string()});
    // Destroys the first model before the second is built, so that the two do not share the store
    // and the scheduler.
    model.reset();
    auto& second = make();
    auto s = second.settings();
    s.targetDirectories = {folder("other").string()};
    // Asserts that the import was accepted. Otherwise the first restore would go on and the check
    // for a single target would fail for a misleading reason.
    ASSERT_TRUE(store
                    ->importUniversalSettings(nlohmann::ordered_json{
                        {"disk_speed", nlohmann::ordered_json::parse(encodeRecord(
                                           s))}}.dump())
                    .failed.empty());
    waitForRestore();
    // The second model's two restores and two mount scans.
    waitForAnswers(2 + 4);
    ASSERT_EQ(second.targetStates().size(), 1u);
    EXPECT_EQ(second.targetStates()[0].directoryURL, dir / "other");
}

TEST_F(DiskSpeedRestoreTest, ARunStartedFirstKeepsTheSavedList) {
    save({present.string(), asleep.string()});
    auto& m = make();
    // addDirectory() does not save, so the stored list still holds just the two old paths when the
    // run starts.
    m.addDirectory(folder("new"));
    m.startTesting();
    // The restore ends during the run. Adding targets then would change the list under the
    // workers, so the answer is dropped and the user is told.
    waitForRestore();
    EXPECT_TRUE(logged("Saved targets were not restored because a test started first; they stay "
                       "saved for next launch."));
    EXPECT_EQ(m.targetStates().size(), 1u);
    // The new folder is missing here too: neither the run nor the dropped restore writes the list.
    EXPECT_EQ(m.settings().targetDirectories,
              (std::vector<std::string>{present.string(), asleep.string()}));
    m.stopTesting();
    waitUntilIdle();
}

// ---- run logs ------------------------------------------------------------------

TEST_F(DiskSpeedViewModelTest, ProjectLogSwitchAndLocation) {
    auto& m = make();
    m.setEnableProjectLog(true); // no location yet: the panel opens, the user cancels
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, "Choose DiskSpeed Project Log Location");
    EXPECT_EQ(dialogs.requests[0].suggestedName, "DiskSpeed Project Log.txt");
    // Cancelling the panel leaves the switch on with an empty path. The two settings are
    // independent of each other.
    EXPECT_TRUE(m.settings().enableProjectLog);
    EXPECT_TRUE(m.settings().projectLogPath.empty());

    // Queues the answer for the next save panel. The logs folder does not exist, and choosing a
    // location does not need it.
    dialogs.answers.push_back(dir / "logs" / "project.txt");
    m.chooseProjectLogLocation();
    EXPECT_EQ(m.settings().projectLogPath, (dir / "logs" / "project.txt").string());
    EXPECT_TRUE(
        logged("Project log location set to " + (dir / "logs" / "project.txt").string() + "."));
    // No answer is queued this time, so the panel is cancelled. It is opened to see that it
    // suggests the name and folder chosen before.
    m.chooseProjectLogLocation();
    EXPECT_EQ(dialogs.requests.back().suggestedName, "project.txt");
    EXPECT_EQ(dialogs.requests.back().startDirectory, dir / "logs");
}

TEST_F(DiskSpeedViewModelTest, ANonUTF8ProjectLogStaysByteForByte) {
    auto& m = make();
    // 0xC4 announces a two-byte UTF-8 character, but a space follows, so the text is not valid
    // UTF-8. It is the Latin-1 code of a capital A with two dots.
    const std::string bytes = "Kamera \xc4 Notizen\n";
    const fs::path project = dir.write("project.txt", bytes);
    auto s = m.settings();
    s.enableProjectLog = true;
    s.projectLogPath = project.string();
    m.setSettings(s);
    m.addDirectory(dir / "CARD");
    runner.script = [](const DiskSpeedTargetSnapshot& t, const Turn&, const auto& update,
                       const auto&, std::stop_token) {
        // A peak and a finished cycle give the run something to report; without results the
        // project log would not be touched at all.
        update(t.id, {.status = S::cycling, .peakWriteMBs = 300.0, .cycleCount = 1});
        return TurnOutcome{TurnEnd::failed};
    };
    m.startTesting();
    waitUntilIdle();
    // Appending must be refused before anything is written. Rewriting the file as UTF-8 would
    // change the bytes that the user put there.
    EXPECT_EQ(readWholeFile(project), bytes);
    const auto lines = log();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("Project log failed: ", 0) == 0 && l.find("UTF-8") != std::string::npos;
    }));
}

TEST_F(DiskSpeedViewModelTest, ARunWithoutResultsWritesOnlyTheCSVClosingRow) {
    auto& m = make();
    auto s = m.settings();
    s.enableDriveLog = s.enableProjectLog = s.enableCSVSpeedLog = true;
    s.projectLogPath = (dir / "project.txt").string();
    m.setSettings(s);
    m.addDirectory(dir / "CARD");
    runner.script = [](const DiskSpeedTargetSnapshot&, const Turn&, const auto&, const auto&,
                       std::stop_token stop) {
        // Sends no update, so the target has neither a speed nor a cycle when the run is stopped.
        blockUntilStopped(stop);
        return TurnOutcome{TurnEnd::stopped};
    };
    m.startTesting();
    m.stopTesting();
    // The file is written in the background and announced by this signal. The spy must be in place
    // before the event loop runs again, or the signal could be missed.
    QSignalSpy csv(&m, &DiskSpeedViewModel::csvLogWritten);
    waitUntilIdle();
    // The signal may already have come while waiting for the run to end. Calling wait() alone
    // would then sit out its whole limit for a second one.
    ASSERT_TRUE(csv.count() == 1 || csv.wait(waitLimitMs));
    EXPECT_FALSE(fs::exists(dir / "project.txt"));
    EXPECT_EQ(test::namesIn(dir / "CARD"), std::vector<std::string>{});
    std::vector<std::string> csvFiles;
    // The name is not known in advance, so the file is looked for by its extension in the folder
    // of the project log.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().extension() == ".csv") csvFiles.push_back(readWholeFile(entry.path()));
    ASSERT_EQ(csvFiles.size(), 1u) << "beside the project log";
    // The header and the closing row are all there is: no samples were taken, so the row's drive
    // and speed columns stay empty and its status reads "cancelled".
    EXPECT_EQ(csvFiles[0], std::string(DiskSpeedCSVFormatter::header) + "\n" +
                               ",,,,,,,,,cancelled,,,,,,,Test cancelled \u2022 Created with "
                               "Reelkit \u2022 Quillmoore\n");
}

TEST_F(DiskSpeedViewModelTest, EndToEndWithTheRealRunner) {
    // The real runner and raw passes, with files small enough for CI.
    const DiskSpeedPasses small{
        [](const std::string& path, std::int64_t, const RawDiskIO::Options& o,
           const RawDiskIO::ProgressFn& p,
           std::stop_token stop) { return RawDiskIO::writeTestFile(path, 2'000'000, o, p, stop); },
        [](const std::string& path, std::int64_t, const RawDiskIO::Options& o,
           const RawDiskIO::ProgressFn& p,
           std::stop_token stop) { return RawDiskIO::readTestFile(path, 2'000'000, o, p, stop); },
    };
    // Set before make(), like the other options. The real runner gets the fake volume probe, so
    // the disk of the machine has no influence on preflight.
    options.runTarget = [this, small](const DiskSpeedTargetSnapshot& t, const DiskSpeedSettings& s,
                                      const DiskSpeedRunner::UpdateFn& u,
                                      const DiskSpeedRunner::LogFn& l, std::stop_token stop,
                                      const Turn& turn) {
        return DiskSpeedRunner::run(t, s, u, l, stop, small, options.volumeProbe, turn);
    };
    auto& m = make();
    auto s = m.settings();
    // Sets the size the runner plans with. The passes above ignore the size they are handed and
    // move 2'000'000 bytes.
    s.largeFileSizePreset = DiskSpeedSizePreset::gb1;
    s.enableDriveLog = s.enableProjectLog = s.enableCSVSpeedLog = true;
    s.projectLogPath = (dir / "logs" / "project.txt").string();
    m.setSettings(s);
    // Made by the test because the project log and the CSV log are both expected in this folder.
    fs::create_directories(dir / "logs");
    m.addDirectory(dir / "CARD");
    QSignalSpy csv(&m, &DiskSpeedViewModel::csvLogWritten);
    m.startTesting();
    // One whole cycle gives a write and a read result, which the reports need. More cycles may
    // pass before the stop, so the count is compared with >=.
    waitFor([&] { return target(0).cycleCount >= 1; });
    m.stopTesting();
    waitUntilIdle();
    ASSERT_TRUE(csv.count() == 1 || csv.wait(waitLimitMs));

    EXPECT_EQ(target(0).status, S::stopped);
    EXPECT_GT(target(0).peakWriteMBs, 0);
    // The test folder is removed when the run stops, since keeping files was not asked for. The
    // report beside it stays.
    EXPECT_FALSE(fs::exists(dir / "CARD" / "Reelkit_DiskSpeed_Test"));
    const auto report = readWholeFile(dir / "CARD" / "DiskSpeed Test - CARD.txt");
    // rfind with position 0 tests for a prefix: it matches at the very start or not at all,
    // without searching the rest of the text.
    EXPECT_EQ(report.rfind("DiskSpeed Test Report\n", 0), 0u);
    EXPECT_NE(report.find("Drive:         CARD\n"), std::string::npos);
    const auto project = readWholeFile(dir / "logs" / "project.txt");
    EXPECT_NE(project.find("===== Session "), std::string::npos);
    EXPECT_NE(project.find("Directory:     " + (dir / "CARD").string()), std::string::npos);
    std::vector<fs::path> csvFiles;
    for (const auto& entry : fs::directory_iterator(dir / "logs"))
        if (entry.path().extension() == ".csv") csvFiles.push_back(entry.path());
    ASSERT_EQ(csvFiles.size(), 1u);
    EXPECT_EQ(csvFiles[0].filename().string().rfind("DiskSpeed_CSV_Speed_Log_", 0), 0u);
    const auto csvText = readWholeFile(csvFiles[0]);
    // The file system column says exFAT because the made-up mount table does; the temporary folder
    // is really on some other file system.
    EXPECT_NE(csvText.find(",CARD," + (dir / "CARD").string() + ",exFAT,"), std::string::npos);
    EXPECT_NE(csvText.find(",cancelled,"), std::string::npos);
    EXPECT_TRUE(
        logged("Wrote drive log: " + (dir / "CARD" / "DiskSpeed Test - CARD.txt").string()));
    EXPECT_TRUE(logged("Appended project log: " + (dir / "logs" / "project.txt").string()));
    EXPECT_TRUE(logged("CSV speed log path: " + csvFiles[0].string()));
}

// The drive report says what the passes did with the page cache and the
// flush, in this system's terms: a refused O_DIRECT is read and written
// through the cache, and a refused fsync leaves the writes unflushed.
TEST_F(DiskSpeedViewModelTest, TheReportSaysWhatTheCacheAndFlushReallyDid) {
    struct Case {
        const char* name;
        bool directGranted;
        bool flushGranted;
        std::string pattern;
        std::string notesEnd; ///< the Notes line ends so; the cautions before it vary with the stop
    };
    // The sizes follow from the settings below: frames of 1 MB are moved in chunks of the same
    // size, hence "1 MB requests".
    const std::string head = "Pattern:       sequential, 1 MB requests, queue depth 1, ";
    const Case cases[] = {
        {"both granted", true, true, head + "page cache bypassed (O_DIRECT), writes timed to the end of their fsync",
         "Notes:         O_DIRECT applied; fsync ok"},
        {"O_DIRECT refused", false, true,
         head + "O_DIRECT refused: through the page cache, the test file dropped from it with "
                "posix_fadvise(DONTNEED) before each read and after each write, writes timed to the end of their fsync",
         "O_DIRECT not applied; fsync ok"},
        {"fsync refused", true, false,
         head + "page cache bypassed (O_DIRECT), fsync refused: writes timed without a flush to the medium",
         "O_DIRECT applied; fsync failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of the real system calls with open and fsync replaced. It is shared because the
        // passes run on worker threads and keep their own hold on it.
        auto system = std::make_shared<RawIOSystem>(RawIOSystem::real());
        system->open = [c](const char* path, int flags, mode_t mode) {
            // Opens without O_DIRECT go straight through, so the refusal hits the attempt to
            // bypass the cache and a second, plain open can still succeed.
            if (flags & O_DIRECT) {
                if (!c.directGranted) {
                    // EINVAL is what Linux reports when a file system does not support O_DIRECT,
                    // so the pass meets the same failure as on such a drive.
                    errno = EINVAL;
                    return -1;
                }
                // Granted, as far as the pass can tell, on any file system.
                flags &= ~O_DIRECT;
            }
            return ::open(path, flags, mode);
        };
        system->fsync = [c](int fd) {
            // Either flushes for real or fails as on a file system without fsync. The pass itself
            // must survive the failure, since a cycle is expected in all three cases.
            if (c.flushGranted) return ::fsync(fd);
            errno = EINVAL;
            return -1;
        };
        const DiskSpeedPasses passes{
            [system](const std::string& path, std::int64_t, const RawDiskIO::Options& o,
                     const RawDiskIO::ProgressFn& p, std::stop_token stop) {
                return RawDiskIO::writeTestFile(path, 1'000'000, o, p, stop, *system);
            },
            [system](const std::string& path, std::int64_t, const RawDiskIO::Options& o,
                     const RawDiskIO::ProgressFn& p, std::stop_token stop) {
                return RawDiskIO::readTestFile(path, 1'000'000, o, p, stop, *system);
            },
        };
        options.runTarget = [this, passes](const DiskSpeedTargetSnapshot& t, const DiskSpeedSettings& s,
                                           const DiskSpeedRunner::UpdateFn& u, const DiskSpeedRunner::LogFn& l,
                                           std::stop_token stop, const Turn& turn) {
            return DiskSpeedRunner::run(t, s, u, l, stop, passes, options.volumeProbe, turn);
        };
        // A new model for each case, because the options have just been changed. The fixture's
        // defaults are shared by all three.
        auto& m = make();
        auto s = m.settings();
        s.testMode = DiskSpeedTestMode::imageSequence;
        s.frameCountPreset = DiskSpeedFrameCountPreset::custom;
        s.customFrameCount = 2;
        s.frameSizePreset = DiskSpeedFrameSizePreset::custom;
        s.customFrameSizeMB = 1;
        s.enableDriveLog = true;
        m.setSettings(s);
        m.addDirectory(dir / "CARD");
        m.startTesting();
        waitFor([&] { return target(0).cycleCount >= 1; });
        m.stopTesting();
        waitUntilIdle();
        const auto report = readWholeFile(dir / "CARD" / "DiskSpeed Test - CARD.txt");
        EXPECT_NE(report.find(c.pattern + "\n"), std::string::npos) << report;
        // Cuts out the Notes line up to its line break. Its start can vary with the moment of the
        // stop, so the end alone is compared.
        const auto notes = report.find("Notes:         ");
        ASSERT_NE(notes, std::string::npos) << report;
        EXPECT_EQ(report.substr(notes, report.find('\n', notes) - notes).ends_with(c.notesEnd), true) << report;
        EXPECT_EQ(report.find("F_"), std::string::npos) << "no macOS flag names: " << report;
        // Removed so that the next case reads a report of its own and cannot pass or fail on this
        // one.
        fs::remove(dir / "CARD" / "DiskSpeed Test - CARD.txt");
        m.removeDirectory(target(0).id);
    }
}

TEST_F(DiskSpeedViewModelTest, EachPassShowsItsOwnBytesWhileItRuns) {
    // Passes over the cache end before the first speed window: the real
    // passes on a clock that moves 1 ms a transfer, as fast as that.
    auto system = std::make_shared<RawIOSystem>(RawIOSystem::real());
    auto now = std::make_shared<std::atomic<std::int64_t>>(1'000'000'000);
    // Time moves only when a read or write is made, 1'000'000 ns each, so the result does not
    // depend on how fast the machine is.
    system->nowNanos = [now] { return now->load(); };
    system->read = [now](int fd, void* b, std::size_t n) {
        *now += 1'000'000;
        return ::read(fd, b, n);
    };
    system->write = [now](int fd, const void* b, std::size_t n) {
        *now += 1'000'000;
        return ::write(fd, b, n);
    };
    // Four chunks of 1'000'000 bytes, which gives the steps from 0 to 4'000'000 expected at the
    // end. The four transfers take 4 ms on the fake clock.
    constexpr std::int64_t size = 4'000'000;
    const DiskSpeedPasses quick{
        [system](const std::string& path, std::int64_t, RawDiskIO::Options o, const RawDiskIO::ProgressFn& p,
                 std::stop_token stop) {
            o.chunkSizeBytes = 1'000'000;
            // Options are taken by value so that the pass can change them. Going through the page
            // cache makes the test work on file systems that refuse O_DIRECT.
            o.noCache = false;
            return RawDiskIO::writeTestFile(path, size, o, p, stop, *system);
        },
        [system](const std::string& path, std::int64_t, RawDiskIO::Options o, const RawDiskIO::ProgressFn& p,
                 std::stop_token stop) {
            o.chunkSizeBytes = 1'000'000;
            o.noCache = false;
            return RawDiskIO::readTestFile(path, size, o, p, stop, *system);
        },
    };
    options.runTarget = [this, quick](const DiskSpeedTargetSnapshot& t, const DiskSpeedSettings& s,
                                      const DiskSpeedRunner::UpdateFn& u, const DiskSpeedRunner::LogFn& l,
                                      std::stop_token stop, const Turn& turn) {
        return DiskSpeedRunner::run(t, s, u, l, stop, quick, options.volumeProbe, turn);
    };
    auto& m = make();
    m.addDirectory(dir / "CARD");
    struct Seen {
        DiskSpeedOperation operation;
        std::int64_t written, read;
        double fraction;
    };
    std::vector<Seen> seen;
    QObject::connect(&m, &DiskSpeedViewModel::targetStatesChanged, &m, [&] {
        const auto& t = target(0);
        // Records the first cycle alone. Later cycles run through the same counts again and would
        // add more steps to the lists compared below.
        if (t.cycleCount == 0)
            seen.push_back({t.currentOperation, t.bytesWrittenThisPass, t.bytesReadThisPass, t.progressFraction});
    });
    m.startTesting();
    waitFor([&] { return target(0).cycleCount >= 1; });
    m.stopTesting();
    waitUntilIdle();

    using O = DiskSpeedOperation;
    for (const O pass : {O::writingSingleFile, O::readingSingleFile}) {
        SCOPED_TRACE(int(pass));
        std::vector<std::int64_t> bytes;
        for (const auto& s : seen)
            if (s.operation == pass) {
                const std::int64_t done = pass == O::readingSingleFile ? s.read : s.written;
                // The same count may be signalled more than once, for example when another field
                // changes, so repeats in a row are kept as one.
                if (bytes.empty() || bytes.back() != done) bytes.push_back(done);
                // The fraction has to follow from the pass's own bytes: 1'000'000 of 4'000'000 is
                // 0.25.
                if (done > 0) EXPECT_DOUBLE_EQ(s.fraction, double(done) / double(size));
            }
        // The leading 0 matters: the read pass must start from nothing and not from the 4'000'000
        // bytes left by the write pass.
        EXPECT_EQ(bytes, (std::vector<std::int64_t>{0, 1'000'000, 2'000'000, 3'000'000, 4'000'000}))
            << "the pass counts its own bytes as it goes";
    }
}

// ---- mounted volumes and auto-add ---------------------------------------------

TEST_F(DiskSpeedViewModelTest, OnlyTheNewerOfTwoScansApplies) {
    // Shared with the scan threads, which may still be in the scanner when the test ends. All
    // fields are atomic or guarded by the gate.
    struct Script {
        std::atomic<bool> blockNext{false};
        std::atomic<bool> blocked{false};
        std::atomic<int> answered{0};
        Gate gate;
    };
    auto script = std::make_shared<Script>();
    const auto first = volume("FIRST"), second = volume("SECOND");
    options.volumeScanner = [script, first, second] {
        // exchange() reads and clears the flag in one step, so exactly one scan is held back and
        // the next goes through.
        if (script->blockNext.exchange(false)) {
            script->blocked = true;
            script->gate.wait(); // the older of the two rescans answers last
            ++script->answered;
            return std::vector<DiskSpeedMountedVolume>{first};
        }
        ++script->answered;
        return std::vector<DiskSpeedMountedVolume>{second};
    };
    auto& m = make();
    // Waits for the scan made at startup, so that it cannot take the flag meant for the first of
    // the two rescans.
    waitFor([&] { return script->answered == 1; });
    script->blockNext = true;
    m.refreshMountedVolumes(false);
    // The second rescan may start only when the first is known to be inside the scanner. Otherwise
    // the second could be the one that blocks.
    waitFor([&] { return script->blocked.load(); });
    m.refreshMountedVolumes(true);
    waitFor([&] { return script->answered == 2; });
    // The older scan answers last, with FIRST. Its answer is taken but must not replace the newer
    // list, so SECOND remains.
    script->gate.release();
    waitForAnswers(3);
    EXPECT_EQ(m.mountedVolumes(), std::vector<DiskSpeedMountedVolume>{second});
    // The summary line is expected once, from the refresh made with true. The dropped scan must
    // not report a list that was not used.
    EXPECT_EQ(count("Found 1 external volume(s), 1 testable (ext4 / XFS / Btrfs / HFS+ / APFS)."),
              1);
}

TEST_F(DiskSpeedViewModelTest, AHangingScanTimesOut) {
    auto gate = std::make_shared<Gate>();
    // 100 ms is written as 0.1 s in the message. The gate keeps the scan from ever finishing in
    // time.
    options.scanTimeout = 100ms;
    options.volumeScanner = [gate] {
        gate->wait();
        return std::vector<DiskSpeedMountedVolume>{};
    };
    auto& m = make();
    // The condition calls count(), which flushes the log on each round. Without that the line
    // would stay queued and the wait would run out.
    waitFor([&] {
        return count("Mounted volume scan did not finish within 0.1 s (a sleeping or unresponsive "
                     "drive?). Try Refresh.") == 1;
    });
    EXPECT_TRUE(m.mountedVolumes().empty());
    // Lets the scan thread go; it would otherwise wait on the gate for ever. The gate is shared,
    // so it may end after the test.
    gate->release();
}

TEST_F(DiskSpeedViewModelTest, AutoAddWaitsForTheRunAndAddsOnce) {
    auto& m = make();
    m.addDirectory(folder("A"));
    auto s = m.settings();
    s.autoAddMountedVolumes = true;
    m.setSettings(s);
    m.startTesting();
    ASSERT_TRUE(m.isRunning());
    // One drive that can be tested and one that cannot. Both must be listed, but only the first
    // may be added as a target.
    setVolumes({volume("SSD"), volume("CARD", false)});
    Q_EMIT mountWatcher.mountsChanged();
    waitFor([&] { return m.mountedVolumes().size() == 2; });
    EXPECT_EQ(m.targetStates().size(), 1u) << "nothing is added during a run";
    // A second mount change while the run is on. The drive must still be added just once when the
    // run is over.
    Q_EMIT mountWatcher.mountsChanged();
    m.stopTesting();
    waitUntilIdle();
    // At the start, on switching auto-add on, at each of the two mount
    // changes, and once the run ended.
    waitForAnswers(5);
    EXPECT_EQ(m.targetStates().size(), 2u) << "the exFAT card is listed, never added";
    EXPECT_EQ(target(1).directoryURL, dir / "media/SSD");
    EXPECT_EQ(count("Auto-added 1 external volume: SSD"), 1);
    EXPECT_TRUE(logged("Added target: " + (dir / "media/SSD").string()));
    // Auto-added drives are saved like those added by hand, so they are found again at the next
    // start.
    EXPECT_EQ(m.settings().targetDirectories.back(), (dir / "media/SSD").string());
    EXPECT_TRUE(m.isTargeted(m.mountedVolumes()[0]));
    EXPECT_FALSE(m.isTargeted(m.mountedVolumes()[1]));
}

TEST_F(DiskSpeedViewModelTest, ARemovedDriveStaysOutUntilUnmounted) {
    setVolumes({volume("SSD"), volume("RAID")});
    auto& m = make();
    auto s = m.settings();
    s.autoAddMountedVolumes = true;
    m.setSettings(s);
    // The scans at the start and on switching auto-add on.
    int scansAnswered = 2;
    waitForAnswers(scansAnswered);
    ASSERT_EQ(m.targetStates().size(), 2u);
    // The order of the scanned drives is not part of what is tested, so both are accepted, and the
    // SSD is looked up by name below.
    EXPECT_TRUE(logged("Auto-added 2 external volumes: RAID, SSD") ||
                logged("Auto-added 2 external volumes: SSD, RAID"));
    const auto ssd =
        m.mountedVolumes()[0].name == "SSD" ? m.mountedVolumes()[0] : m.mountedVolumes()[1];
    const auto ssdTarget =
        std::find_if(m.targetStates().begin(), m.targetStates().end(),
                     [&](const auto& t) { return t.directoryURL == fs::path(ssd.path); });
    // Removing a mounted drive by hand marks it as dismissed, which is what keeps the next scans
    // from adding it back.
    m.removeDirectory(ssdTarget->id);
    // Raises the expected total with each scan, so waitForAnswers never returns on an earlier one.
    auto rescan = [&] {
        m.refreshMountedVolumes(false);
        waitForAnswers(++scansAnswered);
    };
    rescan();
    EXPECT_EQ(m.targetStates().size(), 1u) << "a removed drive is not added back";
    EXPECT_FALSE(m.isTargeted(ssd));

    m.addMountedVolume(ssd); // by hand: undoes the dismissal
    EXPECT_EQ(m.targetStates().size(), 2u);
    m.removeDirectory(m.targetStates().back().id);
    // A scan that does not find the SSD ends its dismissal. When it turns up in the scan after
    // that, it counts as newly mounted and is added again.
    setVolumes({volume("RAID")}); // unmounted
    rescan();
    setVolumes({volume("SSD"), volume("RAID")}); // and mounted again
    rescan();
    EXPECT_EQ(m.targetStates().size(), 2u);

    m.startTesting();
    const auto targets = m.targetStates().size();
    // During a run neither the good drive nor the exFAT one may be added, even when the user picks
    // it by hand.
    m.addMountedVolume(volume("OTHER"));
    m.addMountedVolume(volume("CARD", false));
    EXPECT_EQ(m.targetStates().size(), targets);
    m.stopTesting();
    waitUntilIdle();
}

TEST_F(DiskSpeedViewModelTest, AutoAddWaitsForTheRestore) {
    auto gate = std::make_shared<Gate>();
    options.probeTarget = [gate](const fs::path& path) {
        gate->wait();
        return DiskSpeedViewModel::probeSavedTarget(path);
    };
    // Far longer than the test needs, so the restore ends when the gate opens and not through its
    // timeout.
    options.probeTimeout = 5s;
    const auto ssd = volume("SSD");
    auto saved = DiskSpeedSettings::defaults();
    saved.autoAddMountedVolumes = true;
    // The saved target and the mounted drive are the same folder. If auto-add went first, the
    // drive would be reported as auto-added instead of restored.
    saved.targetDirectories = {ssd.path};
    SettingsStore::write(saved, defaults, SettingsStore::moduleKey(ModuleID::diskSpeed));
    setVolumes({ssd});
    auto& m = make();
    // The scan has been taken while the probe is still blocked, so the empty target list below
    // shows that auto-add is holding back.
    waitFor([&] { return m.mountedVolumes().size() == 1; });
    EXPECT_TRUE(m.targetStates().empty()) << "auto-add waits for the restore";
    gate->release();
    waitFor([&] { return !m.isRestoring(); });
    waitForAnswers(2); // the restore's and the mount scan's
    // One target and not two: when auto-add gets its turn, the restored folder is already in the
    // list, so it has nothing to add and logs nothing.
    EXPECT_EQ(m.targetStates().size(), 1u);
    EXPECT_FALSE(logged("Auto-added 1 external volume: SSD"));
}

TEST_F(DiskSpeedViewModelTest, SpotlightSettingsAreKeptAndStartNothing) {
    auto& m = make();
    m.setDisableSpotlight(true);
    m.setSpotlightWriteMarker(true);
    EXPECT_TRUE(m.settings().disableSpotlight);
    EXPECT_TRUE(m.settings().spotlightWriteMarker);
    // The settings are stored for the record that other systems share, but switching them on must
    // not start a job here.
    EXPECT_EQ(m.activeSpotlightJobs(), 0);
    m.addDirectory(folder("A"));
    m.startTesting();
    EXPECT_TRUE(m.isRunning()) << "no Spotlight job ever holds up a start";
    m.stopTesting();
    waitUntilIdle();
}

// A real mount under a fake mount root reaches the kernel's watcher.
TEST_F(DiskSpeedViewModelTest, ARealMountFiresTheWatcher) {
    // The mount point is a folder in the temporary directory, so the mount hides nothing that is
    // in use.
    const fs::path point = folder("media/RAM");
    MountInfoWatcher watcher;
    // Skipped and not failed, because a container or another system may have no mount table to
    // watch.
    if (!watcher.isWatching()) GTEST_SKIP() << "no mount table to watch";
    QSignalSpy fired(&watcher, &MountWatcher::mountsChanged);
    // Mounting needs rights that most accounts lack, so a refusal skips the test. The spy is
    // already in place, since the signal may follow at once.
    if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "this machine does not allow mounts";
    // Keeps the answer in a variable so that the file system is unmounted before the check; a
    // mount left behind would get in the way of removing the temporary folder.
    const bool seen = fired.count() > 0 || fired.wait(5000);
    ::umount2(point.c_str(), 0);
    EXPECT_TRUE(seen);
}

} // namespace
} // namespace reelkit

