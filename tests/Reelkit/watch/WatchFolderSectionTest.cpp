// The watch-folder rows as a page shows them, offscreen: what is enabled,
// what the tooltips say, what the status and log show, and which edits
// reach the client.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "WatchTestDoubles.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSInput.h"
#include "design/DSKeyboard.h"
#include "design/DSRow.h"
#include "design/DSStyle.h"
#include "design/DSTokens.h"
#include "support/TempDir.h"
#include "watch/WatchFolderEngine.h"
#include "watch/WatchFolderSection.h"
#include "watch/WatchIntervalPicker.h"
#include "watch/WatchLogList.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using Engine = WatchFolderEngine;
using Kind = Engine::LogEntry::Kind;
using State = WatchFolderControls::State;

class WatchFolderSectionTest : public ::testing::Test {
public:
    // Runs once for the suite, before any widget exists. It needs a live QApplication, since qApp
    // is dereferenced.
    static void SetUpTestSuite() { DS::applyTheme(*qApp); }

    test::TempDir dir;
    std::filesystem::path folder = dir.makeDir("in");
    std::shared_ptr<test::ManualWatchScheduler> scheduler =
        std::make_shared<test::ManualWatchScheduler>();
    std::shared_ptr<test::FakeWatcher::State> watchers =
        std::make_shared<test::FakeWatcher::State>();
    // Fixed wall-clock origin, 1 March 2026 at 14:05, so that expected log times and export times
    // can be computed instead of read from the system.
    Engine::TimePoint base = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + 14h + 5min;
    // Completions of batches the engine has handed over but that have not been answered. A batch
    // stays open until a test calls its entry.
    std::vector<Engine::Completion> batches;
    std::unique_ptr<Engine> engine = makeEngine();

    /// Reset confirmations asked, and the answer the user gives.
    std::vector<std::pair<QString, QString>> confirmations;
    bool userConfirms = false;

    std::unique_ptr<QWidget> host;

    // Every engine built here shares the fixture's scheduler, watcher state and batches, and its
    // callbacks capture this, so it must not outlive the fixture.
    std::unique_ptr<Engine> makeEngine() {
        auto made = std::make_unique<Engine>(scheduler, dir / "data");
        // Time moves only when the scheduler does: after advance(65s) from the start the engine
        // reads 14:06:05.
        made->setClock([this] { return base + scheduler->now(); });
        made->setWatcherFactory(test::FakeWatcher::factory(watchers));
        // Only .jpg counts as a source file, and the comparison is case-sensitive.
        made->setFileFilter([](const std::filesystem::path& file) { return file.extension() == ".jpg"; });
        // Exports nothing: it drops the file list and the stop token and keeps the completion, so
        // the test decides when and how the batch ends.
        made->setExportHandler([this](const auto&, std::stop_token, auto complete) {
            batches.push_back(std::move(complete));
        });
        return made;
    }

    // userConfirms is read when the question is asked, not when the callback is made, so a test
    // can change the answer after the section is built.
    WatchFolderControls::Confirm confirm() {
        return [this](const QString& title, const QString& message) {
            confirmations.emplace_back(title, message);
            return userConfirms;
        };
    }

    /// A shown window holding `child`, so that visibility and layout are real.
    template <class W> W* show(W* child) {
        // Assigning a new host deletes the previous window and everything in it, so pointers from
        // an earlier show() are then dead. The layout parents child to host, which owns it from
        // then on.
        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        layout->addWidget(child);
        layout->addStretch(1);
        host->resize(720, 600);
        host->show();
        QApplication::processEvents();
        return child;
    }

    // The section itself goes to host. Callers get its controls, which are usable only until host
    // is reset or replaced.
    WatchFolderControls* section(WatchFolderWording wording = WatchFolderWording::lutBurnIn()) {
        return show(new WatchFolderSection(*engine, std::move(wording), confirm()))->controls();
    }

    // The short name and the full path differ on purpose ("in" against the whole temporary path),
    // so a test can tell which of the two a label uses.
    State chosen(bool canStart = true) {
        State state;
        state.folderDisplay = QString::fromStdString(folder.filename().string());
        state.folderPath = QString::fromStdString(folder.string());
        state.canStart = canStart;
        return state;
    }

    /// What `label` shows once the layout has given it the width it asks for.
    static QString shown(const QLabel* label) {
        QApplication::processEvents();
        return label->text();
    }

    void watch() { engine->start({folder, false, 1, false}); }

    /// Hands one stable file over and answers it as exported.
    void exportOneFile() {
        // The watch has to start before the file is written: the file then arrives as a new one,
        // and made.back() is the watcher that this start created.
        watch();
        const auto file = dir.write("in/A001.jpg", "pixels");
        watchers->made.back().onChange({file.string()});
        scheduler->settle();
        // Steps simulated time a second at a time until the engine hands over a batch, for eight
        // seconds at most, so a batch that never comes fails the check below instead of looping
        // forever.
        for (int i = 0; i < 8 && batches.empty(); ++i) {
            scheduler->advance(1s);
            scheduler->settle();
        }
        // A failed ASSERT leaves only this helper, not the test that called it. The count of one
        // also means the helper suits a single use per test.
        ASSERT_EQ(batches.size(), 1u);
        // Reports success with an output path. No such file is written here; the engine is simply
        // told that it was.
        batches[0]({{file, Engine::FileOutcome::exported(dir / "out" / "A001.jpg")}});
        // Lets the engine work through the answer, so that counts and last export are current when
        // the caller reads them.
        scheduler->settle();
    }
};

// MARK: the switch

TEST_F(WatchFolderSectionTest, TheSwitchIsUsableWhenTheClientAllowsItOrAWatchRuns) {
    const auto wording = WatchFolderWording::lutBurnIn();
    const struct {
        const char* name;
        bool canStart;
        std::function<void(WatchFolderSectionTest&)> engineState;
        bool enabled;
    } cases[] = {
        {"idle, cannot start", false, [](auto&) {}, false},
        {"idle, can start", true, [](auto&) {}, true},
        {"watching, cannot start", false, [](auto& t) { t.watch(); }, true},
        {"error, cannot start", false,
         [](auto& t) { t.engine->start({t.dir / "gone", false, 1, false}); }, false},
        {"error, can start", true,
         [](auto& t) { t.engine->start({t.dir / "gone", false, 1, false}); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh engine for each case, so a running watch or an error does not leak into the next
        // one.
        engine = makeEngine();
        auto* controls = section(wording);
        controls->setState(chosen(c.canStart));
        // The engine changes after setState, so the switch must follow the engine by itself. In
        // "watching, cannot start" it is first disabled by the client's state and then enabled by
        // the running watch.
        c.engineState(*this);
        DSCheck* toggle = controls->watchToggle();
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->isEnabled(), c.enabled);
        EXPECT_EQ(toggle->toolTip(), c.enabled ? wording.helpActive : wording.helpInactive);
        // The window goes first because the next round replaces the engine its controls refer to.
        host.reset();
    }
}

TEST_F(WatchFolderSectionTest, StoppingTheEngineDisablesTheSwitchAgainWhenItCannotStart) {
    auto* controls = section();
    controls->setState(chosen(false));
    watch();
    EXPECT_TRUE(controls->watchToggle()->isEnabled());
    // No new setState follows: the stop alone has to bring the client's canStart = false back into
    // force.
    engine->stop();
    EXPECT_FALSE(controls->watchToggle()->isEnabled());
    EXPECT_EQ(controls->watchToggle()->toolTip(), WatchFolderWording::lutBurnIn().helpInactive);
}

// MARK: client inputs and user edits

TEST_F(WatchFolderSectionTest, ResetNeedsAFolderAndTheResumePromptFollowsTheClient) {
    auto* controls = section();
    State state;
    state.isReadyToResume = false;
    controls->setState(state);
    EXPECT_FALSE(controls->resetButton()->isEnabled());
    EXPECT_FALSE(controls->resumePrompt()->isVisible());

    // Without a folder the prompt still shows when the client asks for it.
    state.isReadyToResume = true;
    controls->setState(state);
    EXPECT_FALSE(controls->resetButton()->isEnabled());
    EXPECT_TRUE(controls->resumePrompt()->isVisible());

    // chosen() returns a whole new State, so the resume flag set earlier is lost and has to be set
    // again.
    state = chosen();
    state.isReadyToResume = true;
    controls->setState(state);
    EXPECT_TRUE(controls->resetButton()->isEnabled());
    // The prompt names the full path, while the folder field shows only the short display name.
    EXPECT_EQ(shown(controls->resumeText()), "Ready to watch " + state.folderPath);
    EXPECT_EQ(controls->folderField()->value(), state.folderDisplay);

    QSignalSpy resume(controls, &WatchFolderControls::resumeRequested);
    QSignalSpy browse(controls, &WatchFolderControls::browseRequested);
    controls->resumeButton()->click();
    controls->browseButton()->click();
    EXPECT_EQ(resume.count(), 1);
    EXPECT_EQ(browse.count(), 1);
}

TEST_F(WatchFolderSectionTest, SettingTheStateIsSilentAndEachEditReportsItsValue) {
    auto* controls = section();
    // The spies are attached before setState, so a signal emitted while the values are filled in
    // would be counted.
    QSignalSpy toggled(controls, &WatchFolderControls::watchToggled);
    QSignalSpy interval(controls, &WatchFolderControls::intervalEdited);
    QSignalSpy subfolders(controls, &WatchFolderControls::includeSubfoldersEdited);
    QSignalSpy existing(controls, &WatchFolderControls::processExistingOnStartEdited);
    QSignalSpy resume(controls, &WatchFolderControls::resumeOnLaunchEdited);

    State state = chosen();
    state.watching = true;
    state.intervalSeconds = 60;
    state.includeSubfolders = true;
    state.processExistingOnStart = true;
    state.resumeOnLaunch = true;
    controls->setState(state);
    EXPECT_TRUE(controls->watchToggle()->isOn());
    EXPECT_TRUE(controls->includeSubfoldersCheck()->isOn());
    EXPECT_TRUE(controls->processExistingCheck()->isOn());
    EXPECT_TRUE(controls->resumeOnLaunchCheck()->isOn());
    EXPECT_EQ(controls->intervalPicker()->shownText(), "1 min");
    for (const auto* spy : {&toggled, &interval, &subfolders, &existing, &resume})
        EXPECT_EQ(spy->count(), 0);

    // Every check was set on above, so one click turns it off and the reported value must be
    // false.
    controls->watchToggle()->click();
    controls->includeSubfoldersCheck()->click();
    controls->processExistingCheck()->click();
    controls->resumeOnLaunchCheck()->click();
    // Index 6 is the seventh and last choice, "5 min", which is reported in seconds as 300.
    controls->intervalPicker()->intervalMenu()->actions().at(6)->trigger();
    for (const auto* spy : {&toggled, &subfolders, &existing, &resume}) {
        ASSERT_EQ(spy->count(), 1);
        EXPECT_FALSE(spy->at(0).at(0).toBool());
    }
    ASSERT_EQ(interval.count(), 1);
    EXPECT_EQ(interval.at(0).at(0).value<std::int64_t>(), 300);
    // The picker shows the user's choice at once, without the client sending a new state.
    EXPECT_EQ(controls->intervalPicker()->shownText(), "5 min");
}

TEST_F(WatchFolderSectionTest, AScreenReaderHearsTheIntervalByWhatItSetsAndItsChoice) {
    // Must come before the interface queries below, which expect the picker's own role, name and
    // value.
    DS::installReaderSupport();
    WatchFolderControls* controls = section();
    // 60 and 5 are menu choices and 45 is not, so the spoken value is checked both for offered and
    // for odd intervals.
    for (const auto& [seconds, shown] : {std::pair<std::int64_t, const char*>{60, "1 min"}, {5, "5s"}, {45, "45s"}}) {
        State state = chosen();
        state.intervalSeconds = seconds;
        controls->setState(state);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(controls->intervalPicker());
        ASSERT_TRUE(face);
        EXPECT_EQ(face->role(), QAccessible::ComboBox);
        EXPECT_EQ(face->text(QAccessible::Name), controls->wording().intervalLabel);
        EXPECT_EQ(face->text(QAccessible::Value), controls->intervalPicker()->shownText());
        EXPECT_EQ(face->text(QAccessible::Value), QString::fromLatin1(shown));
    }
}

TEST_F(WatchFolderSectionTest, TheIntervalMenuOffersSevenChoicesAndShowsAnOddValueAsTheWatchRunsIt) {
    auto* controls = section();
    QStringList offered;
    for (const QAction* action : controls->intervalPicker()->intervalMenu()->actions())
        offered << action->text();
    EXPECT_EQ(offered, (QStringList{"5s", "10s", "15s", "30s", "1 min", "2 min", "5 min"}));

    // Values a settings file may hold: never a blank control.
    for (const auto& [seconds, shown] : {std::pair<std::int64_t, const char*>{2, "2s"},
                                         {45, "45s"},
                                         {3600, "60 min"},
                                         {0, "1s"},
                                         {-5, "1s"}}) {
        State state = chosen();
        state.intervalSeconds = seconds;
        controls->setState(state);
        // The text shows at least one second, so 0 and -5 both read "1s", and 3600 stays in
        // minutes as "60 min".
        EXPECT_EQ(controls->intervalPicker()->shownText(), QString::fromLatin1(shown)) << seconds;
        // None of these values equals a menu choice, so nothing is selected and no entry may carry
        // an icon that would mark it as current.
        EXPECT_FALSE(controls->intervalPicker()->selectedIndex());
        for (const QAction* action : controls->intervalPicker()->intervalMenu()->actions())
            EXPECT_TRUE(action->icon().isNull()) << action->text().toStdString();
        // The odd value is kept, not rewritten to a choice.
        EXPECT_EQ(controls->intervalPicker()->seconds(), seconds);
    }
}

TEST_F(WatchFolderSectionTest, ResetAsksFirstAndOnlyAConfirmedResetReachesTheClient) {
    const auto wording = WatchFolderWording::housekeeping();
    auto* controls = section(wording);
    controls->setState(chosen());
    QSignalSpy reset(controls, &WatchFolderControls::resetHistoryRequested);

    // Two clicks ask two questions but send one signal: the refused reset stops at the
    // confirmation.
    userConfirms = false;
    controls->resetButton()->click();
    EXPECT_EQ(reset.count(), 0);
    userConfirms = true;
    controls->resetButton()->click();
    EXPECT_EQ(reset.count(), 1);

    ASSERT_EQ(confirmations.size(), 2u);
    EXPECT_EQ(confirmations[0].first, "Reset processed history?");
    EXPECT_EQ(confirmations[0].second, wording.resetMessage);
}

// MARK: engine state

TEST_F(WatchFolderSectionTest, StatusFollowsTheEngine) {
    auto* controls = section();
    EXPECT_EQ(shown(controls->statusText()), "Idle");
    EXPECT_EQ(controls->statusColor(), DS::Color::text4());

    watch();
    EXPECT_EQ(shown(controls->statusText()), "Watching");
    EXPECT_EQ(controls->statusColor(), DS::Color::ok());

    engine->stop();
    // The folder "gone" is never created, so the start fails and the status must name the path.
    // The text is read without settling the scheduler, so the error has to show right away.
    engine->start({dir / "gone", false, 1, false});
    EXPECT_EQ(shown(controls->statusText()),
              QString::fromStdString("Watch folder unavailable: " + (dir / "gone").string()));
    EXPECT_EQ(controls->statusColor(), DS::Color::err());
}

TEST_F(WatchFolderSectionTest, CountsStartAtZeroAndTheLastExportShowsOnceThereIsOne) {
    auto* controls = section();
    EXPECT_EQ(controls->processedText()->text(), "0 processed");
    EXPECT_FALSE(controls->lastExportText()->isVisible());

    exportOneFile();
    EXPECT_EQ(controls->processedText()->text(), "1 processed");
    EXPECT_TRUE(controls->lastExportText()->isVisible());
    // The expected text uses the engine's own export time, so the test does not depend on how many
    // seconds the helper had to step through.
    EXPECT_EQ(controls->lastExportText()->text(),
              "last " + watchTimeOfDay(*engine->lastExportDate()));
    EXPECT_FALSE(controls->lastExportText()->text().contains("2026"));
}

TEST_F(WatchFolderSectionTest, TheLogShowsOnlyWithLinesAndNewestFirst) {
    auto* controls = section();
    EXPECT_FALSE(controls->logArea()->isVisible());

    engine->append(Kind::info, "first");
    // 65 seconds crosses a minute boundary, from 14:05:00 to 14:06:05, so the first line's time
    // differs from the later ones. The next two lines share one time, so their order can only come
    // from the order of appending.
    scheduler->advance(65s);
    engine->append(Kind::detected, "A001.jpg");
    engine->append(Kind::failed, "A002.jpg: unreadable");
    EXPECT_TRUE(controls->logArea()->isVisible());
    const auto& rows = controls->logList()->rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].message, "A002.jpg: unreadable");
    EXPECT_EQ(rows[0].kind, Kind::failed);
    EXPECT_EQ(rows[1].message, "A001.jpg");
    EXPECT_EQ(rows[2].message, "first");
    EXPECT_EQ(rows[2].time, watchTimeOfDay(base));
    EXPECT_EQ(rows[0].time, watchTimeOfDay(base + 65s));
    // The fixed height belongs to the frame around the scroll area, so it is measured on the
    // parent widget.
    EXPECT_EQ(controls->logArea()->parentWidget()->height(), 110);
}

TEST_F(WatchFolderSectionTest, RendersTheSection) {
    auto* controls = section();
    State state = chosen();
    state.isReadyToResume = true;
    state.intervalSeconds = 30;
    state.resumeOnLaunch = true;
    controls->setState(state);
    // Gives the picture a processed count, a last export and log lines, so that the optional parts
    // are drawn too.
    exportOneFile();
    engine->append(Kind::skipped, "notes.txt");
    engine->append(Kind::failed, "A002.jpg: the LUT could not be applied");
    host->resize(720, 640);
    // The resize must be laid out before the grab, or the picture and the mapped points below
    // would use old positions.
    QApplication::processEvents();

    const QImage image = host->grab().toImage();
    const QString path =
        QDir(QStringLiteral(REELKIT_TEST_OUTPUT_DIR)).filePath("watch-folder-section.png");
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    // The log lines and the space below them are drawn on the second card colour.
    for (const int y : {3, 100}) {
        // Samples near the left edge, once by the top line and once near the bottom of the
        // 110-pixel log. Widget coordinates serve as image pixels here, which holds at a device
        // pixel ratio of 1.
        const QPoint inLog = controls->logArea()->mapTo(host.get(), QPoint(3, y));
        EXPECT_EQ(image.pixelColor(inLog).rgb(), DS::Color::card2().rgb()) << y;
    }
}

// MARK: the sync page's embedding

TEST_F(WatchFolderSectionTest, TheSyncRowsLeaveOutTheFolderAndTheSwitch) {
    // Builds the controls directly, without the section and without a confirm callback, so this
    // test only looks at the reset button and never clicks it.
    auto* controls =
        show(new WatchFolderControls(*engine, WatchFolderWording::sync(2),
                                     {.showsFolderRow = false, .showsToggle = false}));
    // Rows switched off by the options are not built at all: their accessors return null instead
    // of a hidden widget.
    EXPECT_FALSE(controls->folderRow());
    EXPECT_FALSE(controls->watchToggle());
    EXPECT_EQ(controls->intervalRow()->labelWidget()->text(), "Auto-sync every");
    // The 2 given to sync() has to turn up in the texts as "Sync 2".
    EXPECT_EQ(controls->wording().helpActive,
              "Automatically run Sync 2 when new files land in the source folder");
    EXPECT_TRUE(controls->wording().resetMessage.startsWith("Sync 2 will treat every file"));
    // Nothing else is missing.
    EXPECT_TRUE(controls->resetButton());
    EXPECT_TRUE(controls->intervalPicker()->isVisible());
}

} // namespace
} // namespace reelkit
