/*
 * Drives the disk speed page through a real view and view model while the disk work, volume scan,
 * dialogs and log timing are replaced by fakes. The fixture prepares the fakes in SetUp, and a
 * test calls make() to build the model and then the view on it, so anything the model should find
 * at start must be in place before that call. The fake run reports writing once and then blocks,
 * which leaves tests free to push their own figures into the model. After such a push they process
 * events and read cards, tiles and labels back from the view. A separate table test checks the
 * operation wording without any widget.
 */
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "core/LogBuffer.h"
#include "core/SettingsStore.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSInput.h"
#include "design/DSSection.h"
#include "design/DSStatePill.h"
#include "design/DSStyle.h"
#include "disk_speed/page/DiskSpeedComponents.h"
#include "disk_speed/page/DiskSpeedView.h"
#include "disk_speed/page/DiskSpeedViewModel.h"
#include "platform/MountWatcher.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

namespace reelkit {

struct DiskSpeedViewModelTestAccess {
    // Feeds an update through the model's own applyUpdate, so the figures take the model's path to
    // the view although no disk was measured. The id picks the target the update is for.
    static void apply(DiskSpeedViewModel& m, const DiskSpeedTargetUpdate& u, const Uuid& id) {
        m.applyUpdate(u, id);
    }
};

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using S = DiskSpeedStatus;

// Parks the calling thread until stop is requested. The predicate is constantly false, so a
// spurious wake-up goes back to waiting and only the stop token ends it. A condition_variable_any
// is needed because the plain condition_variable has no wait that takes a token.
void blockUntilStopped(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait(lock, stop, [] { return false; });
}

class DiskSpeedViewTest : public ::testing::Test {
protected:
    test::TempDir dir;
    MemoryUserDefaults defaults;
    std::unique_ptr<SettingsStore> store;
    test::FakeDialogService dialogs;
    // Time for the log moves only when a test runs or advances this scheduler, so log contents do
    // not depend on the wall clock.
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    // The options carry this object's address. It is declared before the model and so destroyed
    // after it.
    MountWatcher watcher;
    // Shared with the scanner callback, which reads the current contents at each scan. A test
    // fills the list before make().
    std::shared_ptr<std::vector<DiskSpeedMountedVolume>> volumes =
        std::make_shared<std::vector<DiskSpeedMountedVolume>>();
    std::unique_ptr<DiskSpeedViewModel> model;
    // Holds on to the model it was built from, so it has to go first. The declaration order gives
    // that, and TearDown does it explicitly.
    std::unique_ptr<DiskSpeedView> view;
    DiskSpeedViewModel::Options options;

    // Stops short of creating the model and view, so that a test can still change the fakes before
    // it calls make().
    void SetUp() override {
        store = std::make_unique<SettingsStore>(
            defaults, SettingsStore::Locations{dir / "support", dir / "home"});
        // Two mounts in the format of Linux mountinfo: an ext4 root, and an exfat volume at media
        // inside the temporary directory. Folders made directly in the temporary directory lie
        // under the first, those made by volume() under the second.
        const std::string mountinfo = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:17 / " +
                                      (dir / "media").string() + " rw - exfat /dev/sdb1 rw\n";
        options.logScheduler = scheduler;
        // Answers volume questions from the text above and a fixed 2^50 bytes for any path, so the
        // outcome does not depend on the machine running the tests.
        options.volumeProbe = {
            [mountinfo] { return MountTable::parse(mountinfo); },
            [](const fs::path&) { return std::optional<std::int64_t>(std::int64_t(1) << 50); }};
        options.mountWatcher = &watcher;
        options.volumeScanner = [list = volumes] { return *list; };
        // Stands in for the real disk run. It sends one update and then nothing more, so figures
        // injected later are not overwritten by measured ones. It returns only when stopped, which
        // keeps the run alive for as long as a test needs.
        options.runTarget = [](const DiskSpeedTargetSnapshot& t, const DiskSpeedSettings&,
                               const DiskSpeedRunner::UpdateFn& update,
                               const DiskSpeedRunner::LogFn&, std::stop_token stop,
                               const DiskSpeedRunner::Turn&) {
            // Has to come before the block: tests wait for the writing status to know that the run
            // has begun.
            update(t.id,
                   {.status = S::writing, .operation = DiskSpeedOperation::writingSingleFile});
            blockUntilStopped(stop);
            return DiskSpeedRunner::TurnOutcome{DiskSpeedRunner::TurnEnd::stopped};
        };
    }
    // Takes the view away before the model it refers to. A run still going is then stopped and
    // given up to 5 seconds to end, with qWaitFor turning the event loop meanwhile. Tests may
    // therefore finish in the middle of a run.
    void TearDown() override {
        view.reset();
        if (model && model->isRunning()) {
            model->stopTesting();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !model->isRunning(); }, 5000));
        }
    }

    // Meant for one call per test, since a second would replace the model while the old view still
    // refers to it. The theme is applied before any widget is built, and the events are processed
    // so that the page is shown and laid out before the test looks at it.
    DiskSpeedView& make(QSize size = {1280, 850}) {
        DS::applyTheme(*qApp);
        model = std::make_unique<DiskSpeedViewModel>(*store, dialogs, options);
        view = std::make_unique<DiskSpeedView>(*model);
        view->resize(size);
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }
    // Searches all descendants, hidden ones included, and does so afresh at each call. Callers
    // that care about visibility check it themselves.
    template <class T> QList<T*> all() const { return view->findChildren<T*>(); }
    // Gives the first button with exactly this title, or null if there is none. Titles that occur
    // once per row, such as Add, need a search within the row instead.
    DSButton* button(const QString& title) const {
        for (auto* b : all<DSButton>())
            if (b->text() == title) return b;
        return nullptr;
    }
    DSCheck* check(const QString& label) const {
        for (auto* c : all<DSCheck>())
            if (c->text() == label) return c;
        return nullptr;
    }
    // Needs an exact match of the whole label. Visibility is judged relative to the page, so a
    // label scrolled out of sight counts, while one inside a hidden section does not.
    bool showsText(const QString& text) const {
        for (auto* l : all<QLabel>())
            if (l->isVisibleTo(view.get()) && l->text() == text) return true;
        return false;
    }
    // Changes a copy and hands it back whole, so the model sees a single settings change through
    // setSettings and the page has to follow it as it would any other.
    void edit(const std::function<void(DiskSpeedSettings&)>& change) {
        auto s = model->settings();
        change(s);
        model->setSettings(s);
    }
    // A reason makes the volume ineligible and also switches its label to exFAT; without one it is
    // an eligible ext4 volume. The folder is really created, and the volume details come from the
    // fixture's fake probe, so SetUp must have run.
    DiskSpeedMountedVolume volume(const std::string& name,
                                  std::optional<std::string> reason = std::nullopt) {
        DiskSpeedMountedVolume v;
        v.name = name;
        v.path = dir.makeDir("media/" + name).string();
        v.fileSystemLabel = reason ? "exFAT" : "ext4";
        v.capacityBytes = 2'000'000'000'000;
        v.ineligibleReason = reason;
        v.volumeInfo = DiskSpeedEngine::detectVolume(v.path, options.volumeProbe);
        return v;
    }
    void render(const std::string& name) {
        QCoreApplication::processEvents();
        // The whole page, scrolled region included, so every section is in the picture.
        auto* body = view->findChild<QScrollArea*>();
        // Adds 120 pixels to the content's height for what lies outside the scrolled region. A
        // content height of 900 asks for 1020, which replaces a window height of 850; a window
        // already taller keeps its own height.
        const int full = body ? body->widget()->sizeHint().height() + 120 : view->height();
        const QSize size = view->size();
        view->resize(size.width(), std::max(size.height(), full));
        QCoreApplication::processEvents();
        const QImage image = view->grab().toImage();
        // Restored before the save is checked, because a failed assertion leaves the function at
        // once and the test would go on with the enlarged window.
        view->resize(size);
        const QString path = QDir(QStringLiteral(REELKIT_TEST_OUTPUT_DIR))
                                 .filePath(QString::fromStdString(name + ".png"));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }
};

TEST_F(DiskSpeedViewTest, NoTargets) {
    auto& v = make();
    std::vector<QString> labels;
    for (auto* s : v.sections())
        labels.push_back(s->label());
    // Compares the order as well as the names, so moving a section on the page fails here.
    EXPECT_EQ(labels, (std::vector<QString>{"Start/Stop Controls", "Results", "Directory Selection",
                                            "Mounted Volumes", "Settings", "Activity Log"}));
    EXPECT_FALSE(button("Start")->isEnabled());
    EXPECT_FALSE(button("Stop")->isEnabled());
    EXPECT_FALSE(button("Remove old DiskSpeed test files")->isEnabled());
    EXPECT_FALSE(button("Clear All")->isEnabled());
    EXPECT_TRUE(button("Add Directory")->isEnabled());
    EXPECT_EQ(button("Start")->toolTip(), "Run the speed test on every target directory.");
    EXPECT_TRUE(showsText("Results will appear after target directories are added."));
    EXPECT_TRUE(
        showsText("No target directories selected. Drag drives here or use Add Directory."));
    EXPECT_TRUE(showsText("No external volumes mounted."));
    // The dash and the missing zero belong together: an unmeasured speed must not look like a
    // measured speed of nothing.
    EXPECT_TRUE(showsText("\u2014")) << "no current speed outside a run";
    EXPECT_FALSE(showsText("0.0 MB/s"));
    EXPECT_TRUE(showsText("Directories run simultaneously."));
    EXPECT_TRUE(showsText("Spotlight indexing control is not available on this system."));
    EXPECT_FALSE(check("Disable Spotlight on target drives")->isEnabled());
    // Visible yet disabled: an option that cannot be used here stays on the page rather than
    // disappearing.
    EXPECT_TRUE(check("Also write .metadata_never_index marker")->isVisibleTo(&v));
    EXPECT_FALSE(check("Also write .metadata_never_index marker")->isEnabled());
    EXPECT_TRUE(showsText("Per directory: 16 GB"));
    EXPECT_FALSE(v.comparison()->isVisibleTo(&v));
    // Changed through the model and not by a click, which shows that the text follows the settings
    // wherever a change comes from.
    edit([](auto& s) { s.runSimultaneously = false; });
    EXPECT_TRUE(showsText("Directories run sequentially."));
    render("disk-speed-no-targets");
    // The picture keeps the 800 pixel width, but render() still raises the height until the whole
    // page fits.
    view->resize(800, 621);
    render("disk-speed-no-targets-minimum");
}

TEST_F(DiskSpeedViewTest, TwoTargetsRunningWithCardsBarsAndComparison) {
    auto& v = make();
    v.dropFolders({QString::fromStdString(dir.makeDir("A001").string()),
                   QString::fromStdString(dir.makeDir("B002").string())});
    // Asserted rather than expected, since the cards are indexed from here on.
    ASSERT_EQ(v.resultCards().size(), 2u);
    EXPECT_TRUE(v.comparison()->isVisibleTo(&v));
    EXPECT_EQ(v.comparison()->itemTexts(), QStringList(4, QStringLiteral("Waiting for data")));
    // Nothing measured yet: no peak of 0.0 MB/s.
    for (const char* metric : {"Peak Write", "Peak Read"})
        EXPECT_EQ(v.resultCards()[0]->metric(metric), "\u2014") << metric;
    model->startTesting();
    // The second target gets this far because directories run simultaneously by default. In turn,
    // the first would block in the fake run and the second would never start.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model->targetStates()[1].status == S::writing; }, 5000));
    const auto a = model->targetStates()[0].id, b = model->targetStates()[1].id;
    // Fields left out of an update stay unset, so each call changes just what it names. The
    // fractions 1.2 here and -0.1 below lie outside 0 to 1 to try both ends of the clamp.
    DiskSpeedViewModelTestAccess::apply(*model,
                                        {.currentWriteMBs = 400.0,
                                         .peakWriteMBs = 450.0,
                                         .progressFraction = 1.2,
                                         .bytesWrittenThisPass = 800'000'000,
                                         .totalBytesThisPass = 16'000'000'000},
                                        a);
    DiskSpeedViewModelTestAccess::apply(*model,
                                        {.currentWriteMBs = 800.0,
                                         .peakWriteMBs = 812.4,
                                         .elapsedTime = 65,
                                         .cycleCount = 2,
                                         .progressFraction = -0.1},
                                        b);
    QCoreApplication::processEvents();
    auto cards = v.resultCards();
    // Looks at the model before the card, so a failure tells whether the figure was lost in the
    // model or on its way to the view.
    EXPECT_EQ(model->targetStates()[0].currentWriteMBs, 400);
    EXPECT_EQ(cards[0]->target().currentWriteMBs, 400);
    // Bars share one scale set by the fastest current write: 400 / 800 = 0.5 and 800 / 800 = 1.
    // Scaling by the peak of 812.4 would give about 0.49 instead.
    EXPECT_DOUBLE_EQ(cards[0]->writeBar()->fillRatio(), 0.5);
    EXPECT_DOUBLE_EQ(cards[1]->writeBar()->fillRatio(), 1.0);
    // The fraction 1.2 is held at 100%. Sizes are decimal, so 800,000,000 bytes read as 800 MB,
    // and the bar character separates the two texts of the progress line.
    EXPECT_EQ(cards[0]->progressText(), "Progress 100%|800 MB / 16 GB");
    EXPECT_EQ(cards[1]->metric("Progress"), "0%");
    EXPECT_EQ(cards[1]->metric("Elapsed"), "01:05");
    EXPECT_EQ(cards[1]->metric("Cycles"), "2");
    EXPECT_EQ(cards[1]->pill()->text(), "Writing");
    // B002 was added second but leads both rankings, as the fastest comes first. Entry 0 is its
    // current write of 800, entry 2 its peak of 812.4 rounded to 812.
    EXPECT_EQ(v.comparison()->itemTexts()[0], "B002|800 MB/s");
    EXPECT_EQ(v.comparison()->itemTexts()[2], "B002|812 MB/s");
    EXPECT_TRUE(showsText("800 MB/s"));
    EXPECT_FALSE(button("Start")->isEnabled());
    EXPECT_TRUE(button("Stop")->isEnabled());
    EXPECT_FALSE(button("Add Directory")->isEnabled());
    for (auto* field : all<DiskSpeedPathField>())
        EXPECT_FALSE(field->input()->isEnabled());
    // What would alter the run in progress is locked, while adding volumes automatically, checked
    // next, may still be switched.
    EXPECT_FALSE(check("Run all directories simultaneously")->isEnabled());
    EXPECT_TRUE(
        check("Automatically add external ext4 / XFS / Btrfs / HFS+ / APFS volumes")->isEnabled());
    render("disk-speed-running");
    // A target whose current speed fell to 0 still shows its last pass.
    DiskSpeedViewModelTestAccess::apply(*model, {.currentWriteMBs = 0.0}, a);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(v.resultCards()[0]->writeBar()->fillRatio(), 0.5)
        << "the bar draws the last pass";
    EXPECT_EQ(v.resultCards()[0]->metric("Current Write"), "0.0 MB/s");
    EXPECT_EQ(v.resultCards()[0]->writeBar()->speedText(), "400 MB/s");
}

// A current speed is shown only beside the pass it belongs to: a target in
// its read pass has no current write, whatever its last write pass made.
TEST_F(DiskSpeedViewTest, ACurrentSpeedShowsOnlyWhileThatPassRuns) {
    using O = DiskSpeedOperation;
    auto& v = make();
    v.dropFolders({QString::fromStdString(dir.makeDir("A001").string()),
                   QString::fromStdString(dir.makeDir("B002").string())});
    model->startTesting();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model->targetStates()[1].status == S::writing; }, 5000));
    const auto a = model->targetStates()[0].id, b = model->targetStates()[1].id;
    // The tile columns cover both targets together; the last two columns are for the first
    // target's card alone.
    struct Case {
        O first, second;
        const char* tileWrite;
        const char* tileRead;
        const char* firstWrite;
        const char* firstRead;
    };
    // A tile takes the fastest target in that kind of pass, neither sum nor average: with both
    // writing, 2344 and 150 give 2344. In the third row the first target reads and the second
    // writes, so the tiles show 1900 and 150 side by side.
    const Case cases[] = {
        {O::writingSingleFile, O::writingImageSequence, "2344 MB/s", "\u2014", "2344 MB/s", "\u2014"},
        {O::readingSingleFile, O::readingImageSequence, "\u2014", "1900 MB/s", "\u2014", "1900 MB/s"},
        {O::readingSingleFile, O::writingSingleFile, "150 MB/s", "1900 MB/s", "\u2014", "1900 MB/s"},
        {O::preparing, O::cleaningUp, "\u2014", "\u2014", "\u2014", "\u2014"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DiskSpeedPageText::operation(c.first).toStdString() + " | " +
                     DiskSpeedPageText::operation(c.second).toStdString());
        // What the runner leaves when a pass ends: the other pass's speed at 0.
        const auto speeds = [](O operation, double write, double read) {
            const bool writing = operation == O::writingSingleFile || operation == O::writingImageSequence;
            const bool reading = operation == O::readingSingleFile || operation == O::readingImageSequence;
            // The finished write pass is sent in every case, even when reading or preparing, so
            // the write bar has a figure to hold while the current write is 0.
            return DiskSpeedTargetUpdate{.operation = operation,
                                         .currentWriteMBs = writing ? write : 0.0,
                                         .currentReadMBs = reading ? read : 0.0,
                                         .finishedWritePassMBs = write};
        };
        // The same two targets serve all rows, so each row also checks that nothing shown for the
        // previous operation lingers.
        DiskSpeedViewModelTestAccess::apply(*model, speeds(c.first, 2344, 1900), a);
        DiskSpeedViewModelTestAccess::apply(*model, speeds(c.second, 150, 120), b);
        QCoreApplication::processEvents();
        EXPECT_EQ(v.currentWriteText(), c.tileWrite);
        EXPECT_EQ(v.currentReadText(), c.tileRead);
        EXPECT_EQ(v.resultCards()[0]->metric("Current Write"), c.firstWrite);
        EXPECT_EQ(v.resultCards()[0]->metric("Current Read"), c.firstRead);
        EXPECT_NE(v.resultCards()[0]->writeBar()->speedText(), "0.0 MB/s") << "the bar keeps the last pass";
    }
    // Stopped here and not left to TearDown, because the tiles are checked once more after the run
    // has ended.
    model->stopTesting();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isRunning(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(v.currentWriteText(), "\u2014");
    EXPECT_EQ(v.currentReadText(), "\u2014");
}

// A run that is over shows what it measured: no live speed of 0, no
// progress beside a pass's full size, and the whole run, not its last cycle.
TEST_F(DiskSpeedViewTest, AStoppedRunShowsItsAverageMinimumAndMaximum) {
    auto& v = make();
    v.dropFolders({QString::fromStdString(dir.makeDir("RAID").string())});
    model->startTesting();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->targetStates()[0].status == S::writing; }, 5000));
    const auto id = model->targetStates()[0].id;
    // Three passes chosen so that the figures differ: the average is (500 + 420 + 610) / 3 = 510,
    // the minimum 420 and the maximum 610.
    for (const double mbs : {500.0, 420.0, 610.0})
        DiskSpeedViewModelTestAccess::apply(*model, {.finishedWritePassMBs = mbs}, id);
    // The current 380 lies below the slowest pass and the peak 640 above the fastest. If either
    // leaked into the run's summary, the minimum or maximum below would be wrong.
    DiskSpeedViewModelTestAccess::apply(*model, {.currentWriteMBs = 380.0, .peakWriteMBs = 640.0, .peakReadMBs = 720.0},
                                        id);
    // Both byte counts are sent, with the written one already full. Counting the wrong one would
    // show 1 GB / 1 GB instead of 250 MB / 1 GB.
    DiskSpeedViewModelTestAccess::apply(*model,
                                        {.operation = DiskSpeedOperation::readingSingleFile,
                                         .currentReadMBs = 700.0,
                                         .finishedReadPassMBs = 690.0,
                                         .progressFraction = 0.25,
                                         .bytesWrittenThisPass = 1'000'000'000,
                                         .bytesReadThisPass = 250'000'000,
                                         .totalBytesThisPass = 1'000'000'000},
                                        id);
    QCoreApplication::processEvents();
    auto* card = v.resultCards()[0];
    EXPECT_EQ(card->progressText(), "Progress 25%|250 MB / 1 GB") << "a read pass counts what it read";
    EXPECT_EQ(card->metric("Current Read"), "700 MB/s");

    model->stopTesting();
    // By now the current operation may be the clean-up. The second call must not replace the
    // remembered read pass, or the text below would no longer name it.
    model->stopTesting(); // a second press finds it cleaning up
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isRunning(); }, 5000));
    QCoreApplication::processEvents();
    // Fetched again after the run, so the test does not rely on the same card widget surviving it.
    card = v.resultCards()[0];
    EXPECT_TRUE(showsText("Stopped while reading single file")) << "what the stop cut short";
    EXPECT_FALSE(showsText("None"));
    // Both halves of the progress line are empty, leaving only the separator. Likewise the live
    // metrics give an empty string here, not the dash used for a missing value during a run.
    EXPECT_EQ(card->progressText(), "|");
    EXPECT_EQ(card->metric("Current Write"), "") << "no live figures after the run";
    EXPECT_EQ(card->metric("Progress"), "");
    EXPECT_EQ(card->metric("Average Write"), "510 MB/s");
    EXPECT_EQ(card->metric("Write Min \u2013 Max"), "420 MB/s \u2013 610 MB/s");
    EXPECT_EQ(card->metric("Average Read"), "690 MB/s");
    // A single read pass is its own average, minimum and maximum.
    EXPECT_EQ(card->metric("Read Min \u2013 Max"), "690 MB/s \u2013 690 MB/s");
    EXPECT_EQ(card->writeBar()->speedText(), "510 MB/s") << "the bar draws the run's average";
    EXPECT_EQ(card->metric("Peak Write"), "640 MB/s");
    // A reader hears each figure with its title, as renamed after the run.
    QStringList heard;
    // Walks the accessibility tree below the card and gathers the names of static texts in order.
    // It is a std::function because the lambda has to call itself, and null children are skipped.
    const std::function<void(QAccessibleInterface*)> read = [&](QAccessibleInterface* face) {
        if (face->role() == QAccessible::StaticText) heard << face->text(QAccessible::Name);
        for (int i = 0; i < face->childCount(); ++i)
            if (QAccessibleInterface* child = face->child(i)) read(child);
    };
    read(QAccessible::queryAccessibleInterface(card));
    for (const char* pair : {"Average Write: 510 MB/s", "Write Min \u2013 Max: 420 MB/s \u2013 610 MB/s",
                             "Peak Write: 640 MB/s", "Cycles: 0"})
        EXPECT_TRUE(heard.contains(QString::fromUtf8(pair))) << pair << " in " << heard.join(" | ").toStdString();
    EXPECT_FALSE(heard.contains("AVERAGE WRITE")) << "a title is not heard apart from its figure";
    EXPECT_TRUE(showsText("510 MB/s")) << "the results tile too shows the run, not its last sample of 380";
    EXPECT_FALSE(showsText("0.0 MB/s"));
    EXPECT_FALSE(showsText("380 MB/s"));
    // The log hands its lines over through the manual scheduler, so posted work and a 50 ms step
    // are run by hand before the lines are read.
    scheduler->runPosted();
    scheduler->advance(std::chrono::milliseconds(50));
    // Searches the whole log, as the run writes other lines too. The expected text also covers the
    // plural: 3 passes but 1 pass.
    bool logged = false;
    for (const auto& line : model->log().lines())
        logged = logged || line.message.toStdString() ==
                               "RAID run result: write average 510 MB/s, minimum 420 MB/s, maximum 610 MB/s over 3 "
                               "passes; read average 690 MB/s, minimum 690 MB/s, maximum 690 MB/s over 1 pass";
    EXPECT_TRUE(logged);
    render("disk-speed-stopped");
}

TEST(DiskSpeedPageTextTest, TheOperationSaysWhatARunWasDoingWhenItEnded) {
    using O = DiskSpeedOperation;
    struct Case {
        S status;
        O operation;
        std::optional<O> interrupted;
        std::int64_t cycles;
        const char* text;
    };
    // While a target is active its current operation decides the text, even if an interrupted one
    // is known. Once stopped or failed, a named interrupted operation wins over the cycle count,
    // so 4 finished cycles still give the sequence being written. An interrupted value of none
    // falls back to the cycles, and no value at all to the bare status.
    const Case cases[] = {
        {S::idle, O::none, std::nullopt, 0, "\u2014"},
        {S::writing, O::writingSingleFile, std::nullopt, 0, "Writing single file"},
        {S::stopping, O::cleaningUp, O::readingSingleFile, 1, "Cleaning up"},
        {S::cycling, O::none, std::nullopt, 2, "Finished 2 cycles"},
        {S::stopped, O::none, O::writingImageSequence, 4, "Stopped while writing image sequence"},
        {S::stopped, O::none, O::preparing, 0, "Stopped while preparing"},
        {S::stopped, O::none, O::none, 1, "Stopped after 1 cycle"},
        {S::stopped, O::none, O::none, 3, "Stopped after 3 cycles"},
        {S::stopped, O::none, std::nullopt, 0, "Stopped"},
        {S::failed, O::none, O::readingImageSequence, 2, "Failed while reading image sequence"},
        {S::failed, O::none, std::nullopt, 0, "Failed"},
    };
    for (const auto& c : cases) {
        DiskSpeedTargetState target;
        target.status = c.status;
        target.currentOperation = c.operation;
        target.interruptedOperation = c.interrupted;
        target.cycleCount = c.cycles;
        EXPECT_EQ(DiskSpeedPageText::operation(target), QString::fromUtf8(c.text)) << c.text;
    }
}

// The first half needs no run: updates applied to an idle target are enough to make it fail.
TEST_F(DiskSpeedViewTest, AFailedPassAndTheNextRunReportWhatTheyDo) {
    auto& v = make();
    v.dropFolders({QString::fromStdString(dir.makeDir("SHUTTLE").string())});
    const auto id = model->targetStates()[0].id;
    DiskSpeedViewModelTestAccess::apply(
        *model, {.status = S::writing, .operation = DiskSpeedOperation::writingImageSequence}, id);
    // This update clears the operation in the same step as it reports the failure. The model has
    // to keep the operation from before the update for the text to name it.
    DiskSpeedViewModelTestAccess::apply(
        *model, {.status = S::failed, .operation = DiskSpeedOperation::none, .lastError = std::string("EIO")}, id);
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsText("Failed while writing image sequence"));

    // The next run starts afresh: it was not cut short.
    model->startTesting();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->targetStates()[0].status == S::writing; }, 5000));
    // Without this reset, the new run would carry the image sequence that the failed one was cut
    // short in.
    EXPECT_FALSE(model->targetStates()[0].interruptedOperation);
}

TEST_F(DiskSpeedViewTest, AFailedTargetShowsItsIssues) {
    auto& v = make();
    v.dropFolders({QString::fromStdString(dir.makeDir("CARD").string())});
    const auto id = model->targetStates()[0].id;
    DiskSpeedViewModelTestAccess::apply(*model,
                                        {.status = S::failed,
                                         .rawIOWarning = std::string("O_DIRECT refused"),
                                         .lastError = std::string("Write failed: <b>No space</b>")},
                                        id);
    QCoreApplication::processEvents();
    auto* card = v.resultCards()[0];
    EXPECT_EQ(card->pill()->text(), "Failed");
    EXPECT_EQ(card->pill()->state(), DSStatePill::State::err);
    // The order is fixed, with the raw I/O caution before the error, even though both arrived in
    // one update.
    const auto issues = card->issueLines();
    ASSERT_EQ(issues.size(), 2u) << "raw caution, error";
    EXPECT_EQ(issues[0]->text(), "O_DIRECT refused");
    EXPECT_EQ(issues[1]->text(), "Write failed: <b>No space</b>");
    // text() returns the string as it was set, tags included, so the comparison above cannot tell
    // how it is drawn. The format is checked separately.
    for (auto* label : card->findChildren<QLabel*>())
        EXPECT_NE(label->textFormat(), Qt::RichText);
    render("disk-speed-failed");
}

TEST_F(DiskSpeedViewTest, ImageSequenceWithACustomStepper) {
    auto& v = make();
    edit([](auto& s) {
        s.testMode = DiskSpeedTestMode::imageSequence;
        s.frameSizePreset = DiskSpeedFrameSizePreset::custom;
        s.customFrameSizeMB = 2048;
    });
    EXPECT_FALSE(showsText("Per directory: 16 GB"));
    // Steppers for other modes exist but are hidden. The loop keeps the last visible one, which is
    // the frame size in this mode.
    auto steppers = all<DiskSpeedIntStepper>();
    DiskSpeedIntStepper* frameSize = nullptr;
    for (auto* s : steppers)
        if (s->isVisibleTo(&v)) frameSize = s;
    ASSERT_TRUE(frameSize);
    EXPECT_EQ(frameSize->value(), 2048);
    // 2048 is the top of the range, so this step changes nothing, and the next step down gives
    // 2047 rather than 2048.
    frameSize->stepUp();
    EXPECT_EQ(model->settings().customFrameSizeMB, 2048) << "the top of the range holds";
    frameSize->stepDown();
    EXPECT_EQ(model->settings().customFrameSizeMB, 2047);
    // The 48 GB expected below for 96 MB frames amounts to 500 frames. At 2047 MB each that is
    // 1,023,500 MB, or about 1 TB.
    EXPECT_TRUE(showsText("Per directory: 1 TB") || showsText("Per directory: 1.0 TB"));
    // A value below the range is pulled up to 1, not ignored; otherwise 2047 would remain.
    frameSize->setValue(0);
    EXPECT_EQ(frameSize->value(), 1) << "never below 1";
    render("disk-speed-image-sequence");
    edit([](auto& s) { s.frameSizePreset = DiskSpeedFrameSizePreset::mb96; });
    EXPECT_TRUE(showsText("Per directory: 48 GB"));
    // The stepper is hidden, not deleted, when a preset replaces the custom size, so the pointer
    // can still be used.
    EXPECT_FALSE(frameSize->isVisibleTo(&v));
}

TEST_F(DiskSpeedViewTest, LoggingControlsOn) {
    auto& v = make();
    // Queued before the click, because switching the project log on asks for a location straight
    // away.
    dialogs.answers.push_back(std::nullopt); // the location panel is cancelled
    check("Enable Project Log")->click();
    // Cancelling the panel does not undo the switch. The log stays enabled and the page asks for a
    // location instead.
    EXPECT_TRUE(model->settings().enableProjectLog);
    EXPECT_TRUE(showsText("Choose a location for the combined project log."));
    EXPECT_TRUE(button("Choose Location")->isVisibleTo(&v));
    check("Enable Log (per drive)")->click();
    check("Export CSV speed log")->click();
    EXPECT_TRUE(showsText("Writes a text report to the root of each tested drive after the run."));
    // Picks the last combo box on the page, so a new one created after it would have to be
    // accounted for here.
    auto* picker = v.findChildren<QComboBox*>().back();
    EXPECT_EQ(picker->itemText(0), "Every update (native)");
    EXPECT_TRUE(picker->isVisibleTo(&v));
    // Only sets the setting, to see how the page lays out a long path.
    edit([&](auto& s) {
        s.projectLogPath =
            (dir / "a very long folder name for the show" / "DiskSpeed Project Log.txt").string();
    });
    render("disk-speed-logging");
    model->log().append(LogSeverity::info, QStringLiteral("x"));
    button("Clear Log")->click();
    // Time has not moved before this step, so the appended line and the notice are both due now. A
    // single remaining line shows that clearing also dropped what was still waiting.
    scheduler->advance(50ms);
    ASSERT_EQ(model->log().lines().size(), 1u);
    EXPECT_EQ(model->log().lines()[0].message, "DiskSpeed status cleared.");
}

TEST_F(DiskSpeedViewTest, EligibleIneligibleAndAddedVolumes) {
    *volumes = {volume("<img src=x>SSD"), volume("CARD", "exFAT, not tested"), volume("RAID")};
    auto& v = make();
    // The volumes arrive after the page is built, so the test waits for all three before it
    // indexes them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->mountedVolumes().size() == 3; }, 5000));
    QCoreApplication::processEvents();
    model->addMountedVolume(model->mountedVolumes()[2]);
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsText("<img src=x>SSD")) << "a volume name is shown as it is, never as markup";
    EXPECT_TRUE(showsText("exFAT, not tested"));
    std::vector<QString> trailing;
    // Rows are found by object name and sorted by what they end in. The pill of an added volume is
    // looked for first, then the Add button; a row with neither shows its reason.
    for (auto* row : v.findChildren<QWidget*>(QStringLiteral("volumeRow"))) {
        if (auto* pill = row->findChild<DSStatePill*>())
            trailing.push_back(pill->text());
        else if (auto* add = row->findChild<DSButton*>())
            trailing.push_back(add->text());
        else
            trailing.push_back(QStringLiteral("reason"));
    }
    // Follows the order of the scan: the third volume, RAID, is the one added above.
    EXPECT_EQ(trailing, (std::vector<QString>{"Add", "reason", "Added"}));
    for (auto* label : v.findChildren<QLabel*>())
        EXPECT_NE(label->textFormat(), Qt::RichText) << label->text().toStdString();
    render("disk-speed-volumes");
}

TEST_F(DiskSpeedViewTest, PathFieldCommitsAndRefusals) {
    auto& v = make();
    v.dropFolders({QString::fromStdString(dir.makeDir("A").string()),
                   QString::fromStdString(dir.makeDir("B").string())});
    auto fields = all<DiskSpeedPathField>();
    ASSERT_EQ(fields.size(), 2);
    auto* input = fields[0]->input();
    // The leading space and the trailing line break have to be stripped for the path to match the
    // folder.
    input->setText(QString::fromStdString(" " + dir.makeDir("C").string() + "\n"));
    fields[0]->apply();
    EXPECT_EQ(model->targetStates()[0].directoryURL, dir / "C");
    // Looked up again, since the accepted path changed the target and the page may have rebuilt
    // its fields.
    fields = all<DiskSpeedPathField>();
    input = fields[0]->input();
    // B is already the second target, so this is refused as a duplicate and the first target stays
    // at C.
    input->setText(QString::fromStdString((dir / "B").string()));
    fields[0]->apply();
    EXPECT_EQ(dialogs.warnings.back().first, "Already Added");
    EXPECT_EQ(input->text().toStdString(), (dir / "C").string())
        << "a refused path shows the current one again";
}

} // namespace
} // namespace reelkit
