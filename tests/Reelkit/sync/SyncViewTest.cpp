/*
 * Shows the sync page over a real view model and checks what its widgets say and do. Tests either
 * put states and settings into the model and read the pills, labels and buttons, or click, type
 * and drop on the page and read the model. Runs started from the page have their copying replaced
 * by a function that waits at a gate, so the page can be examined in the middle of a run. The page
 * refers to the model, so it is taken down first, and a held run is let go before the model is
 * destroyed.
 */
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "SyncModelFixture.h"
#include "design/DSAnnouncer.h"
#include "design/DSBrowseEditable.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSElidedLabel.h"
#include "design/DSInput.h"
#include "design/DSPage.h"
#include "design/DSRow.h"
#include "design/DSStatePill.h"
#include "design/DSStyle.h"
#include "design/DSTokens.h"
#include "design/LogView.h"
#include "sync/SyncDestinationRow.h"
#include "sync/SyncOptionsSection.h"
#include "sync/SyncSlotBlock.h"
#include "sync/SyncSlotWatch.h"
#include "sync/SyncStatusDot.h"
#include "sync/SyncView.h"
#include "sync/SyncViewModel.h"
#include "sync/SyncViewText.h"
#include "watch/WatchIntervalPicker.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using State = SyncJobState;
using Pill = DSStatePill::State;

/// Holds destination runs on their worker until the test lets them go.
class Gate {
public:
    void wait() {
        std::unique_lock lock(m_mutex);
        // The condition is checked under the lock before sleeping, so a worker that arrives after
        // open() passes straight through.
        m_changed.wait(lock, [this] { return m_open; });
    }
    void open() {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        // Wakes every waiting worker, as several destinations can be held at once. Nothing closes
        // the gate again, so later runs in the same test pass without stopping.
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// The total is left unset, so the status line shows the bytes alone, without "of" and a total.
SyncProgress progress(int percent, std::int64_t bytes, std::string speed, std::string eta, std::string file) {
    SyncProgress made;
    made.percent = percent;
    made.bytesTransferred = bytes;
    made.speed = std::move(speed);
    made.eta = std::move(eta);
    made.currentFile = std::move(file);
    return made;
}

State completed(int files) {
    SyncSummary summary;
    summary.filesTransferred = files;
    return State::Completed{summary};
}

/// A drag and drop of one local folder, sent straight to `target`.
bool dropFolder(QWidget* target, const fs::path& folder) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.string()))});
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    // sendEvent() delivers at once, so the widget's answer can be read on the next line. A refused
    // enter returns false and no drop is sent.
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

/// The sync page, shown, over a view model whose watch machinery runs on
/// the test's schedulers.
class SyncViewTest : public test::SyncModelFixture {
protected:
    // Runs once before the first test of the suite; the colours and styles the tests compare come
    // from this theme.
    static void SetUpTestSuite() { DS::applyTheme(*qApp); }

    // Shared because the destination function keeps its own reference and may still be waiting on
    // a worker thread.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::vector<std::pair<QString, QString>> resetQuestions;
    std::unique_ptr<SyncView> view;

    void SetUp() override {
        SyncModelFixture::SetUp();
        buildPage();
    }

    // The page goes first because it holds a reference to the model, which the base class takes
    // down last.
    void TearDown() override {
        view.reset();
        // A held run must end before the model, which waits for it, goes.
        gate->open();
        SyncModelFixture::TearDown();
    }

    /// A new model (over what is stored) and a new page.
    void buildPage() {
        // build() replaces the model, so the old page, which refers to the old model, must be gone
        // by then.
        view.reset();
        build();
        // With /Volumes as the only root, drive names in the tests come from the written paths and
        // not from the machine's mounts.
        model->setVolumeRoots(VolumePaths({"/Volumes"}));
        // Takes the place of the page's question dialog: records what was asked and answers yes.
        view = std::make_unique<SyncView>(*model, [this](const QString& title, const QString& message) {
            resetQuestions.emplace_back(title, message);
            return true;
        });
        view->resize(1100, 1600);
        // isVisible() is true only for widgets whose window is shown, so without this the
        // visibility checks would all read false.
        view->show();
        QApplication::processEvents();
    }

    /// Slot `slot` with a source and destinations (all switched on unless given).
    void setUpSlot(int slot, const std::string& source, const Strings& paths, std::vector<bool> enabled = {}) {
        // An empty list stands for "all on", so this helper cannot set a list without switches;
        // tests that need one call the model themselves.
        if (enabled.empty()) enabled.assign(paths.size(), true);
        model->setSource(slot, source);
        model->setDestinations(slot, paths);
        model->setDestinationsEnabled(slot, enabled);
        // Changing the paths does not by itself bring the states in line, so the rows are
        // refreshed before the test looks at them.
        model->refreshRestingStates();
    }

    /// Destination runs wait at the gate, then end completed, or cancelled
    /// when the slot was cancelled meanwhile; no rsync is looked for.
    void holdDestinationRuns() {
        // Finding nothing at once keeps the run from depending on an rsync installed on the
        // machine.
        model->setRsyncResolver([](const SyncSettings&) { return std::optional<RsyncRunner>(); });
        // Keeps the wait after a cancel to 1 ms so that cancelling does not slow the test.
        model->setCancelGrace(std::chrono::milliseconds(1));
        // A plain pointer is enough because the model owns this function and waits for its runs
        // before it goes. The function belongs to this model, so call the helper again after
        // buildPage().
        auto* target = model.get();
        model->setDestinationRun([gate = gate, target](const SyncViewModel::DestinationJob& job) {
            gate->wait();
            // Read after the gate, so a cancel made while the run was held decides the end.
            const State final = target->slotCancelled(job.slot) ? State(State::Cancelled{}) : completed(3);
            // Queued to the model's thread, since the worker must not change the states the page
            // is showing.
            QMetaObject::invokeMethod(
                target, [target, job, final] { target->setState(job.slot, job.index, final); },
                Qt::QueuedConnection);
            return final;
        });
    }

    void awaitRunEnd(int slot) {
        QDeadlineTimer deadline(20000);
        while (model->isBusy(slot) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // One more turn lets the page catch up with what the end of the run posted.
        QApplication::processEvents();
        ASSERT_FALSE(model->isBusy(slot));
    }

    SyncSlotBlock* block(int slot) { return view->slotBlock(slot); }
    SyncDestinationRow* row(int slot, std::size_t index) {
        const auto& rows = block(slot)->destinationRows();
        // Reports a bad index as a failure; at() then throws, so the helper does not go on with a
        // row that is not there.
        EXPECT_LT(index, rows.size());
        return rows.at(index);
    }
    static QColor textColor(const QWidget* label) { return label->palette().color(QPalette::WindowText); }
    static void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
};

TEST_F(SyncViewTest, PillAndButtonsFollowEachRunState) {
    const auto card = dir.makeDir("CARD");
    setUpSlot(1, card.string(), {(dir / "A").string(), (dir / "B").string()});
    // Used in several cases below as a destination that can still be cancelled.
    const State copying = State::Copying{progress(12, 1024, "1.00MB/s", "0:00:09", "C001.mov")};
    struct Case {
        const char* name;
        std::vector<State> states;
        QString pill;
        Pill pillState;
        QString run;
        bool cancelShown;
    };
    // Each case mixes states to pin which one the pill shows: cancelling, then cancel requested,
    // running, failed, hash failures, cancelled, and complete only when nothing else is left. The
    // cancel button shows only while a destination can still take a request, so a seal alone hides
    // it, and a requested cancel beside a copy keeps it.
    const Case cases[] = {
        {"resting", {State::Idle{}, State::Disabled{}}, "Idle", Pill::idle, "Run Sync 1", false},
        {"no states", {}, "Idle", Pill::idle, "Run Sync 1", false},
        {"preparing", {State::Preparing{}, State::Idle{}}, "Running", Pill::warn, "Syncing\u2026", true},
        {"copying", {copying, State::CheckingDestination{}}, "Running", Pill::warn, "Syncing\u2026", true},
        {"only sealing", {State::Sealing{}, completed(2)}, "Running", Pill::warn, "Syncing\u2026", false},
        {"running beats failed", {State::Failed{"gone", 23}, State::Verifying{}}, "Running", Pill::warn,
         "Syncing\u2026", true},
        {"cancel requested", {State::CancelRequested{}, copying}, "Cancel requested\u2026", Pill::warn,
         "Cancelling\u2026", true},
        {"cancelling beats requested", {State::CancelRequested{}, State::Cancelling{}}, "Cancelling\u2026",
         Pill::warn, "Cancelling\u2026", false},
        {"cancelling beside a seal", {State::Cancelling{}, State::Sealing{}}, "Cancelling\u2026", Pill::warn,
         "Cancelling\u2026", false},
        {"all completed", {completed(2), completed(0)}, "Complete", Pill::ok, "Run Sync 1", false},
        {"one failed", {State::Failed{"disk full", std::nullopt}, completed(2)}, "Failed", Pill::err,
         "Run Sync 1", false},
        {"failed beats hash failures",
         {State::CompletedWithFailures{{}, 1, "m.mhl"}, State::Failed{"x", std::nullopt}}, "Failed", Pill::err,
         "Run Sync 1", false},
        {"hash failures and cancelled", {State::CompletedWithFailures{{}, 2, "m.mhl"}, State::Cancelled{}},
         "Verify FAILED", Pill::err, "Run Sync 1", false},
        {"cancelled and completed", {State::Cancelled{"partial"}, completed(1)}, "Cancelled", Pill::err,
         "Run Sync 1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->setSlotStates(1, c.states);
        // Taken from the model, so the buttons are measured against the same answer that guards a
        // run.
        const bool busy = model->isBusy(1);
        auto* slot = block(1);
        EXPECT_EQ(slot->pill()->text(), c.pill);
        EXPECT_EQ(slot->pill()->state(), c.pillState);
        EXPECT_EQ(slot->runButton()->text(), c.run);
        EXPECT_EQ(slot->runButton()->isEnabled(), !busy);
        EXPECT_EQ(slot->cancelButton()->isVisible(), c.cancelShown);
        // What changes the slot's destinations waits for the run; the path
        // fields do not.
        for (QWidget* control : {static_cast<QWidget*>(slot->addButton()), static_cast<QWidget*>(slot->autoLoadButton()),
                                 static_cast<QWidget*>(slot->clearButton()),
                                 static_cast<QWidget*>(row(1, 0)->eyeButton()),
                                 static_cast<QWidget*>(row(1, 1)->removeButton())})
            EXPECT_EQ(control->isEnabled(), !busy);
        EXPECT_TRUE(row(1, 0)->field()->isEnabled());
        EXPECT_TRUE(slot->sourceField()->browseButton()->isEnabled());
        // This button belongs to the whole page, yet one busy slot is enough to switch it off.
        EXPECT_EQ(view->clearStatusButton()->isEnabled(), !busy);
    }
}

// What a screen reader is told over a run it does not watch: the slot's
// state as it changes, a destination that fails at once, the run's end
// with what each destination came to; from a page out of view, only the
// end.
TEST_F(SyncViewTest, ARunsEndAndFailuresReachAReaderAsAlerts) {
    const auto card = dir.makeDir("CARD");
    setUpSlot(1, card.string(), {(dir / "A").string(), (dir / "B").string()});
    std::vector<QString> heard;
    // Receives each announcement in place of a screen reader. It refers to the local list, so it
    // is removed before the test ends.
    DS::setAnnouncementObserver([&](const QWidget*, const QString& text) { heard.push_back(text); });
    const State refused = State::Failed{"Cannot create files at destination", std::nullopt};
    // Six steps of one run. The percentages and the file name change, and the refusal stays for
    // three steps, so repeats would show up as extra announcements.
    const std::vector<std::vector<State>> run{
        {State::Preparing{}, State::Preparing{}},
        {State::Copying{progress(10, 100, "1.00MB/s", "0:00:09", "C001.mov")}, State::Preparing{}},
        {State::Copying{progress(20, 200, "1.00MB/s", "0:00:08", "C001.mov")}, State::Preparing{}},
        {State::Copying{progress(30, 300, "1.00MB/s", "0:00:07", "C002.mov")}, refused},
        {State::Copying{progress(40, 400, "1.00MB/s", "0:00:06", "C002.mov")}, refused},
        {completed(2), refused},
    };
    // The run still concludes (its log, an eject) after the last
    // destination's end: the result is told once, as the run ends.
    model->setSlotRunActive(1, true);
    for (const auto& states : run) model->setSlotStates(1, states);
    model->setSlotRunActive(1, false);
    // Sets the same states once more after the end, which must not announce the result a second
    // time.
    model->setSlotStates(1, run.back());
    const QString failed = QStringLiteral("Failed \u2014 Cannot create files at destination");
    const QString done = SyncViewText::rowStatus(completed(2));
    // Three announcements for six steps: the slot starts running, destination 2 fails while
    // destination 1 still copies, and the end sums up both.
    EXPECT_EQ(heard, (std::vector<QString>{
                         QStringLiteral("Sync 1: Running"),
                         QStringLiteral("Sync 1, Destination 2: ") + failed,
                         QStringLiteral("Sync 1: Failed. Destination 1: ") + done +
                             QStringLiteral(". Destination 2: ") + failed + QStringLiteral("."),
                     }));

    // The page out of view, as another page is shown: the end alone.
    heard.clear();
    QWidget window;
    // Gives the page a parent, as in the application's window, so that it can be hidden while its
    // window stays shown.
    view->setParent(&window);
    window.show();
    view->hide();
    model->setSlotStates(1, {State::Preparing{}, State::Preparing{}});
    // No run flag is set in this part, so the change to ended states alone marks the end.
    model->setSlotStates(1, {completed(2), completed(2)});
    DS::setAnnouncementObserver({});
    // A QWidget deletes its children, so the page must leave the window before the window goes;
    // otherwise it would be deleted twice, here and by its unique_ptr.
    view->setParent(nullptr);
    const QString pill = SyncViewText::slotPill({completed(2), completed(2)}).text;
    EXPECT_EQ(heard, (std::vector<QString>{QStringLiteral("Sync 1: ") + pill + QStringLiteral(". Destination 1: ") + done +
                                           QStringLiteral(". Destination 2: ") + done + QStringLiteral(".")}));
}

TEST_F(SyncViewTest, ClearStatusWaitsForEveryBusySlot) {
    for (int busySlot = 1; busySlot <= 3; ++busySlot) {
        SCOPED_TRACE(busySlot);
        // A seal counts as busy although it cannot be cancelled, so it blocks the button like a
        // copy does.
        model->setSlotStates(busySlot, {State::Sealing{}, State::Idle{}, State::Idle{}, State::Idle{}});
        EXPECT_FALSE(view->clearStatusButton()->isEnabled());
        for (int other = 1; other <= 3; ++other) {
            if (other == busySlot) continue;
            // Only the page-wide button waits for other slots; their own controls stay usable.
            EXPECT_TRUE(block(other)->addButton()->isEnabled());
        }
        model->setSlotStates(busySlot, model->restingStates(busySlot));
        EXPECT_TRUE(view->clearStatusButton()->isEnabled());
    }

    model->setSlotStates(2, {completed(1), State::Idle{}, State::Idle{}, State::Idle{}});
    // The click returns the completed row to idle and empties the log as well.
    click(view->clearStatusButton());
    EXPECT_EQ(model->slotStates()[1], std::vector<State>(4, State::Idle{}));
    EXPECT_TRUE(model->log().lines().empty());
    EXPECT_EQ(block(2)->pill()->text(), "Idle");
}

TEST_F(SyncViewTest, StatusLinesShowEachDestinationsState) {
    setUpSlot(2, "/src", {"/a", "/b"});
    struct Case {
        State state;
        QString text;
        QColor dot;
        QColor labelColor;
    };
    // The dot and the label are coloured separately: a failure has a red dot but the normal label
    // colour, and idle alone dims the label. Sizes use steps of 1024: 1288490188 bytes divided by
    // 1024 three times is 1.2 GB. The failure's number 11 does not appear in the text.
    const Case cases[] = {
        {State::Idle{}, "Idle", DS::Color::text3(), DS::Color::text3()},
        {State::Disabled{}, "Disabled", DS::Color::text4(), DS::Color::text2()},
        {State::Preparing{}, "Preparing\u2026", DS::Color::text2(), DS::Color::text2()},
        {State::CheckingSource{}, "Checking source\u2026", DS::Color::accent(), DS::Color::text2()},
        {State::Copying{progress(45, 1288490188, "112.30MB/s", "0:01:02", "A001/C001.mov")},
         "45% 1.2 GB 112.30MB/s ETA 0:01:02 \u00B7 A001/C001.mov", DS::Color::accent(), DS::Color::text2()},
        {State::Sealing{}, "Sealing (ASC MHL)\u2026", DS::Color::accent(), DS::Color::text2()},
        {completed(2), "Completed \u00B7 2 files", DS::Color::ok(), DS::Color::text2()},
        {State::CompletedWithFailures{{}, 1, "m.mhl"}, "Copied \u00B7 1 hash FAILURE", DS::Color::err(),
         DS::Color::text2()},
        {State::CancelRequested{}, "Cancel requested\u2026", DS::Color::err(), DS::Color::text2()},
        {State::Cancelled{"partial"}, "Cancelled \u00B7 possible partial file", DS::Color::err(), DS::Color::text2()},
        {State::Failed{"disk full", 11}, "Failed \u2014 disk full", DS::Color::err(), DS::Color::text2()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // One state for two rows: the second shows as idle.
        model->setSlotStates(2, {c.state});
        EXPECT_EQ(row(2, 0)->statusText()->fullText(), c.text);
        EXPECT_EQ(row(2, 0)->statusDot()->color(), c.dot);
        EXPECT_EQ(textColor(row(2, 0)->statusText()), c.labelColor);
        EXPECT_EQ(row(2, 1)->statusText()->fullText(), "Idle");
    }
}

TEST_F(SyncViewTest, RunNeedsASourceAndAnActiveDestination) {
    struct Case {
        const char* name;
        std::string source;
        Strings paths;
        std::vector<bool> enabled;
        bool canRun;
        std::optional<QString> disabledText;
        std::vector<bool> eyes;
    };
    // A run needs a source that is not blank and at least one path that is neither blank nor
    // switched off. Where both paths are off, the two blank rows left on do not help, and the note
    // says "2 disabled". A blank row that is off is left out of that count, and a blank row shows
    // no eye.
    const Case cases[] = {
        {"one path", "/src", {"/a", "", "", ""}, {true, true, true, true}, true, {}, {true, false, false, false}},
        {"source of blanks", " \t ", {"/a", "", "", ""}, {true, true, true, true}, false, {}, {true, false, false, false}},
        {"only blank paths", "/src", {"", "  ", "\t", ""}, {true, true, true, true}, false, {}, {false, false, false, false}},
        {"every path switched off", "/src", {"/a", "/b", "", ""}, {false, false, true, true}, false, "2 disabled",
         {true, true, false, false}},
        {"a blank row switched off does not count", "/src", {"/a", " ", "/c", ""}, {false, false, true, true}, true,
         "1 disabled", {true, false, true, false}},
        {"missing switches count as on", "/src", {"/a", "/b"}, {true}, true, {}, {true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->setSource(3, c.source);
        model->setDestinations(3, c.paths);
        model->setDestinationsEnabled(3, c.enabled);
        auto* slot = block(3);
        EXPECT_EQ(slot->runButton()->isEnabled(), c.canRun);
        // A hidden note is turned into "no text", so a leftover text in a hidden label does not
        // matter.
        EXPECT_EQ(slot->disabledText()->isVisible() ? std::optional(slot->disabledText()->text()) : std::nullopt,
                  c.disabledText);
        ASSERT_EQ(slot->destinationRows().size(), c.eyes.size());
        for (std::size_t i = 0; i < c.eyes.size(); ++i) EXPECT_EQ(row(3, i)->eyeButton()->isVisible(), c.eyes[i]) << i;
    }
}

TEST_F(SyncViewTest, TheEyeSwitchesADestinationOffAndFadesIt) {
    setUpSlot(1, "/src", {"/a", "/b"});
    // The pointer is kept across the clicks, so switching a row must update it in place and not
    // rebuild it.
    auto* first = row(1, 0);
    EXPECT_EQ(first->fieldOpacity(), 1.0);
    EXPECT_EQ(first->statusOpacity(), 1.0);
    EXPECT_EQ(first->eyeButton()->toolTip(),
              "Disable this destination \u2014 keep the path but skip it on the next run");

    click(first->eyeButton());
    EXPECT_EQ(model->destinationsEnabled(1), (std::vector<bool>{false, true}));
    EXPECT_EQ(first->fieldOpacity(), 0.5);
    EXPECT_EQ(first->statusOpacity(), 0.6);
    EXPECT_EQ(first->eyeButton()->toolTip(), "Enable this destination");
    // The status follows the click at once, without a separate refresh.
    EXPECT_EQ(first->statusText()->fullText(), "Disabled");
    EXPECT_EQ(block(1)->disabledText()->text(), "1 disabled");

    click(first->eyeButton());
    EXPECT_EQ(model->destinationsEnabled(1), (std::vector<bool>{true, true}));
    EXPECT_EQ(first->fieldOpacity(), 1.0);
    EXPECT_FALSE(block(1)->disabledText()->isVisible());
}

// A screen reader tells each row's buttons apart by what they do and to
// which destination, not as more "Destination N" beside the field.
TEST_F(SyncViewTest, EachRowsButtonsAreNamedByTheirActionAndDestination) {
    setUpSlot(1, "/src", {"/a", "/b", ""});
    // Switches the second destination off, so its eye must offer to enable it while the first
    // still offers to disable.
    model->toggleDestinationEnabled(1, 1);
    QApplication::processEvents();
    struct Case {
        std::size_t row;
        const char* eye;
        const char* remove;
    };
    // The third row has no path and so shows no eye; the null name leaves that check out.
    for (const Case& c : {Case{0, "Disable Destination 1", "Remove Destination 1"},
                          Case{1, "Enable Destination 2", "Remove Destination 2"},
                          Case{2, nullptr, "Remove Destination 3"}}) {
        SCOPED_TRACE(c.row);
        if (c.eye) EXPECT_EQ(row(1, c.row)->eyeButton()->accessibleName(), c.eye);
        EXPECT_EQ(row(1, c.row)->removeButton()->accessibleName(), c.remove);
    }
}

TEST_F(SyncViewTest, AddingAndRemovingDestinationRows) {
    setUpSlot(2, "/src", {"/a", "/b", "/c"});
    auto* slot = block(2);
    ASSERT_EQ(slot->destinationRows().size(), 3U);

    click(slot->addButton());
    EXPECT_EQ(model->destinations(2), (Strings{"/a", "/b", "/c", ""}));
    ASSERT_EQ(slot->destinationRows().size(), 4U);
    EXPECT_EQ(row(2, 3)->row()->labelWidget()->text(), "Destination 4");
    EXPECT_EQ(row(2, 3)->statusText()->fullText(), "Idle");
    while (model->destinations(2).size() < SyncSettings::maxDestinations) click(slot->addButton());
    // The limit is eight rows, and reaching it hides the button and does not merely disable it.
    EXPECT_EQ(slot->destinationRows().size(), 8U);
    EXPECT_FALSE(slot->addButton()->isVisible());

    // A row that names a drive goes only once the user agrees; Return
    // keeps it. The rows below a removed one move up.
    click(row(2, 1)->removeButton());
    // No answer was queued, so the fake dialog leaves the row in place. The default button is
    // index 1, "Cancel", which is what Return would press.
    ASSERT_EQ(dialogs.alerts.size(), 1U);
    EXPECT_EQ(dialogs.alerts.back().message, "Remove Destination 2 of Sync 2?");
    EXPECT_EQ(dialogs.alerts.back().buttons, (Strings{"Remove", "Cancel"}));
    EXPECT_EQ(dialogs.alerts.back().defaultButton(), 1U);
    EXPECT_EQ(model->destinations(2).size(), 8U) << "Cancel keeps the row";
    dialogs.alertAnswers = {"Remove"};
    click(row(2, 1)->removeButton());
    // Eight rows less one: "/b" is gone, "/c" takes its place, and the five blank rows follow.
    EXPECT_EQ(model->destinations(2), (Strings{"/a", "/c", "", "", "", "", ""}));
    EXPECT_TRUE(slot->addButton()->isVisible());
    EXPECT_EQ(row(2, 1)->field()->text(), "/c");
    EXPECT_EQ(slot->destinationRows().size(), 7U);

    // Removing by the last row's own button, down to a single row: empty
    // rows go at once, the one with a path after its question.
    const auto asked = dialogs.alerts.size();
    dialogs.alertAnswers = {"Remove"};
    // Seven rows go down to one in six clicks. Five rows are blank and go without a question, and
    // only "/c" asks, which is why one more alert is expected.
    while (slot->destinationRows().size() > 1) {
        click(slot->destinationRows().back()->removeButton());
        QApplication::processEvents();
    }
    EXPECT_EQ(dialogs.alerts.size(), asked + 1);
    EXPECT_EQ(model->destinations(2), (Strings{"/a"}));
    // The last row cannot be removed, so a slot keeps at least one destination field.
    EXPECT_FALSE(row(2, 0)->removeButton()->isVisible());
    EXPECT_EQ(row(2, 0)->field()->text(), "/a");
}

TEST_F(SyncViewTest, FoldersLandInTheirOwnSlotAndRow) {
    const auto x = dir.makeDir("X_DRIVE/20240115");
    const auto y = dir.makeDir("CARD_Y");
    const auto z = dir.makeDir("Z");
    // Taken before the first drop, to show that the slots not dropped on keep their destinations.
    const auto settingsBefore = model->settings();

    ASSERT_TRUE(dropFolder(row(2, 2)->field(), x));
    EXPECT_EQ(model->destinations(2), (Strings{"", "", x.string(), ""}));
    EXPECT_EQ(row(2, 2)->field()->text().toStdString(), x.string());
    ASSERT_TRUE(dropFolder(block(3)->sourceField(), y));
    EXPECT_EQ(model->source(3), y.string());
    // Nothing else moved.
    EXPECT_EQ(model->destinations(1), settingsBefore.sync1Destinations);
    EXPECT_EQ(model->destinations(3), settingsBefore.sync3Destinations);
    EXPECT_EQ(model->source(1), "");
    EXPECT_EQ(model->source(2), "");

    // Answers are used in order: the first browse button gets z and the second gets y.
    dialogs.answers = {z, y};
    click(row(1, 1)->field()->browseButton());
    EXPECT_EQ(model->destinations(1)[1], z.string());
    click(block(2)->sourceField()->browseButton());
    EXPECT_EQ(model->source(2), y.string());

    row(3, 0)->field()->input()->setFocus();
    // The text reaches the model while typing, with no Return and no loss of focus.
    QTest::keyClicks(row(3, 0)->field()->input(), "/typed");
    EXPECT_EQ(model->destinations(3)[0], "/typed");
    EXPECT_EQ(model->destinations(2)[0], "");
}

TEST_F(SyncViewTest, TierPickerAndItsHelpFollowTheStoredFlags) {
    const QString inlineHelp = QStringLiteral(
        "Reelkit copies the files itself and hashes the bytes as they are written, then seals the destination "
        "from those digests \u2014 no second read. Always writes an ASC MHL generation. Catches read and "
        "in-flight corruption; no tier re-reads what it wrote, so a bad write shows only when the destination "
        "is later verified against its seal.");
    struct Case {
        const char* name;
        bool nativeCp, inlineVerify, xxh64;
        bool pickerEnabled;
        QString shown;
        QString help;
    };
    // The picker shows one choice for three stored flags. Inline wins when both flags are set, and
    // native copy shows inline whatever they say, with the picker disabled and a help text that
    // explains why.
    const Case cases[] = {
        {"quick", false, false, false, true, "Quick",
         "rsync compares size and modification date only. Nothing is hashed."},
        {"full", false, false, true, true, "Full (xxh64)",
         "rsync hashes both sides with xxHash64. Adds a full read of the source and the destination."},
        {"inline", false, true, false, true, "Inline (hash on copy)", inlineHelp},
        {"both flags read as inline", false, true, true, true, "Inline (hash on copy)", inlineHelp},
        {"native copy whatever the flags", true, true, true, false, "Inline (hash on copy)",
         "Native Copy does not verify. Turn it off to choose a verification tier."},
    };
    auto* options = view->options();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        edit([&](SyncSettings& s) {
            s.useNativeCp = c.nativeCp;
            s.inlineVerifyEnabled = c.inlineVerify;
            s.useXxh64Checksum = c.xxh64;
        });
        EXPECT_EQ(options->tierPicker()->isEnabled(), c.pickerEnabled);
        EXPECT_EQ(options->tierPicker()->currentText(), c.shown);
        EXPECT_EQ(options->tierRow()->toolTip(), c.help);
    }

    // The last case left all three flags on, so the choices below start again from the defaults.
    edit([](SyncSettings& s) { s = SyncSettings::defaults(); });
    auto* picker = options->tierPicker();
    ASSERT_EQ(picker->count(), 3);
    const auto choose = [picker](int index) {
        picker->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the test emits it to act as one.
        emit picker->activated(index);
    };
    choose(1);
    EXPECT_TRUE(model->settings().useXxh64Checksum);
    EXPECT_FALSE(model->settings().inlineVerifyEnabled);
    choose(2);
    // Choosing a tier clears the other tier's flag, so the stored pair does not end up with both
    // set.
    EXPECT_FALSE(model->settings().useXxh64Checksum);
    EXPECT_TRUE(model->settings().inlineVerifyEnabled);
    choose(0);
    EXPECT_EQ(model->settings().verification(), SyncVerification::quick);
}

TEST_F(SyncViewTest, EachOptionCheckWritesItsOwnField) {
    struct Case {
        const char* label;
        bool SyncSettings::*field;
    };
    // The table's order is the order on the page, since the loop compares each label with the
    // check at the same index.
    const Case cases[] = {
        {"Enable logging", &SyncSettings::globalLoggingEnabled},
        {"Log to destinations", &SyncSettings::loggingDestEnabled},
        {"Sync destinations simultaneously", &SyncSettings::simultaneousSyncEnabled},
        {"Fast Sync", &SyncSettings::fastSyncEnabled},
        {"Use native Copy", &SyncSettings::useNativeCp},
        {"ASC MHL seal after copy", &SyncSettings::sealDestinationsEnabled},
        {"Date Mismatch Warning", &SyncSettings::dateMismatchWarningEnabled},
        {"Hold auto-sync while media apps busy", &SyncSettings::ioHoldEnabled},
    };
    auto* options = view->options();
    ASSERT_EQ(options->checks().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.label);
        EXPECT_EQ(options->checks()[i]->text(), c.label);
        auto* check = options->check(c.label);
        ASSERT_TRUE(check);
        const auto before = model->settings();
        // A pointer to member lets one loop read and flip a different field in each case.
        EXPECT_EQ(check->isOn(), before.*c.field);
        click(check);
        auto expected = before;
        expected.*c.field = !(before.*c.field);
        // Comparing the whole settings proves that the click changed this field and no other. Each
        // case starts from what the one before left behind.
        EXPECT_EQ(model->settings(), expected);
        EXPECT_EQ(check->isOn(), expected.*c.field);
    }

    // The hold's help shows the threshold's whole part.
    edit([](SyncSettings& s) { s.ioHoldThresholdMBps = 27.9; });
    EXPECT_TRUE(options->check("Hold auto-sync while media apps busy")
                    ->toolTip()
                    .startsWith("While DaVinci Resolve or Silverstack is doing heavy disk I/O (over 27 MB/s sustained)"));
    EXPECT_TRUE(options->check("ASC MHL seal after copy")->toolTip().startsWith("Writes an ASC MHL generation (xxh64)"));
}

TEST_F(SyncViewTest, DateMismatchNoteNamesEveryDrive) {
    struct Case {
        const char* name;
        bool warning;
        Strings paths;
        std::vector<bool> enabled;
        std::optional<QString> note;
    };
    // Only active destinations are compared, so switching off the one with the other day removes
    // the note. Drives are named by the folder directly below /Volumes, such as RAID_A.
    const Case cases[] = {
        {"two days", true, {"/Volumes/RAID_A/20240115", "/Volumes/RAID_B/20240116"}, {true, true},
         "Date mismatch \u2014 RAID_A: 20240115, RAID_B: 20240116"},
        {"the same day", true, {"/Volumes/RAID_A/20240115", "/Volumes/RAID_B/20240115"}, {true, true}, {}},
        {"warning off", false, {"/Volumes/RAID_A/20240115", "/Volumes/RAID_B/20240116"}, {true, true}, {}},
        {"the other day is switched off", true, {"/Volumes/RAID_A/20240115", "/Volumes/RAID_B/20240116"},
         {true, false}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the paths, so the note is worked out with the case's own warning switch in
        // place.
        edit([&](SyncSettings& s) { s.dateMismatchWarningEnabled = c.warning; });
        setUpSlot(1, "/Volumes/CARD", c.paths, c.enabled);
        EXPECT_EQ(block(1)->dateNote()->isVisible() ? std::optional(block(1)->dateNoteText()->text()) : std::nullopt,
                  c.note);
    }
}

TEST_F(SyncViewTest, WatchHeaderFollowsTheSourceAndTheEngine) {
    auto* watch = block(2)->watch();
    EXPECT_FALSE(watch->watchCheck()->isEnabled());
    EXPECT_EQ(watch->watchCheck()->toolTip(), "Choose an existing source directory first");
    EXPECT_EQ(watch->statusText()->fullText(), "Idle");
    EXPECT_EQ(watch->statusDot()->color(), DS::Color::text4());
    EXPECT_FALSE(watch->processedText()->isVisible());

    const auto card = dir.makeDir("CARD");
    // The slash at the end must not stop the folder from being recognised as existing.
    model->setSource(2, card.string() + "/");
    EXPECT_TRUE(watch->watchCheck()->isEnabled());
    EXPECT_EQ(watch->watchCheck()->toolTip(), "Automatically run Sync 2 when new files land in the source folder");

    click(watch->watchCheck());
    // The watch runs on the test's scheduler, so its start has to be played out before the status
    // can change.
    watchScheduler->settle();
    EXPECT_TRUE(model->watchEngine(2).status().isActive());
    EXPECT_TRUE(watch->watchCheck()->isOn());
    EXPECT_EQ(watch->statusText()->fullText(), "Watching");
    EXPECT_EQ(watch->statusDot()->color(), DS::Color::ok());

    // A hold while watching shows under the destinations.
    model->logWatchHold(2, "Resolve is busy");
    EXPECT_TRUE(block(2)->holdNote()->isVisible());
    EXPECT_EQ(block(2)->holdNoteText()->text(), "Auto-sync held \u2014 Resolve is busy");

    // A running watch can always be switched off, even without a source
    // (settings replaced under it keep it running).
    edit([](SyncSettings& s) { s.sync2Source.clear(); });
    EXPECT_TRUE(watch->watchCheck()->isEnabled());
    click(watch->watchCheck());
    watchScheduler->settle();
    EXPECT_FALSE(model->watchEngine(2).status().isActive());
    EXPECT_FALSE(watch->watchCheck()->isOn());
    // Once the watch is off, the missing source counts again, and the check cannot be switched
    // back on.
    EXPECT_FALSE(watch->watchCheck()->isEnabled());
    EXPECT_FALSE(block(2)->holdNote()->isVisible());
}

TEST_F(SyncViewTest, OptionsCardOpensTheWatchControlsOfItsSlot) {
    const auto card = dir.makeDir("CARD3");
    model->setSource(3, card.string() + "/");
    auto* watch = block(3)->watch();
    EXPECT_TRUE(view->watchExpanded().empty());
    // A closed card has no controls object at all, so this pointer is null until the card opens.
    EXPECT_FALSE(watch->controls());
    EXPECT_EQ(watch->optionsButton()->text(), "Options");

    click(watch->optionsButton());
    EXPECT_EQ(view->watchExpanded(), std::set<int>{3});
    EXPECT_EQ(watch->optionsButton()->text(), "Hide options");
    auto* controls = watch->controls();
    ASSERT_TRUE(controls);
    EXPECT_TRUE(controls->isVisible());
    // The slot's source row and header check stand in for these.
    EXPECT_FALSE(controls->folderRow());
    EXPECT_FALSE(controls->watchToggle());
    EXPECT_EQ(controls->wording().intervalLabel, "Auto-sync every");
    // The path loses its trailing slash, while the text for display keeps it as entered.
    EXPECT_EQ(controls->state().folderPath.toStdString(), card.string());
    EXPECT_EQ(controls->state().folderDisplay.toStdString(), card.string() + "/");
    EXPECT_TRUE(controls->state().canStart);

    // The menu entry at index 6 sets 300 seconds, five minutes.
    controls->intervalPicker()->intervalMenu()->actions().at(6)->trigger();
    EXPECT_EQ(model->watchSettings(3).intervalSeconds, 300);
    click(controls->includeSubfoldersCheck());
    EXPECT_TRUE(model->watchSettings(3).includeSubfolders);
    click(controls->resumeOnLaunchCheck());
    EXPECT_TRUE(model->watchSettings(3).resumeOnLaunch);
    click(controls->processExistingCheck());
    EXPECT_TRUE(model->watchSettings(3).processExistingOnStart);
    // The settings are kept per slot: the neighbour still has the defaults after four changes
    // here.
    EXPECT_EQ(model->watchSettings(2), WatchFolderSettings{});

    click(controls->resetButton());
    ASSERT_EQ(resetQuestions.size(), 1U);
    // The question went to the function given to the page in buildPage(), not to the model's
    // dialogs.
    EXPECT_EQ(resetQuestions[0].first, "Reset processed history?");
    EXPECT_TRUE(resetQuestions[0].second.startsWith("Sync 3 will treat every file in the source as new again"));

    click(watch->optionsButton());
    EXPECT_TRUE(view->watchExpanded().empty());
    // Closing the card does away with its controls, so the earlier pointer must not be used from
    // here on.
    EXPECT_FALSE(watch->controls());
    EXPECT_EQ(watch->optionsButton()->text(), "Options");

    // Open cards are the page's own: a new page starts with none.
    click(watch->optionsButton());
    // Replaces the page and the model, which leaves watch pointing to a widget that is gone; only
    // view is read after this.
    buildPage();
    EXPECT_TRUE(view->watchExpanded().empty());
}

TEST_F(SyncViewTest, ClearDirectoriesEmptiesOnlyItsSlotAndRestsIt) {
    setUpSlot(1, "/one", {"/keep"});
    setUpSlot(2, "/src", {"/a", "/b", "/c", "/d", "/e", "/f"}, {true, false, true, true, true, true});
    // Ended states, none of them running: the button would be disabled during a run.
    model->setSlotStates(2, {completed(1), State::Disabled{}, State::Failed{"x", 1}, completed(1), completed(1),
                             completed(1)});
    auto* slot = block(2);
    ASSERT_TRUE(slot->clearButton()->isEnabled());

    click(slot->clearButton());
    EXPECT_EQ(model->source(2), "");
    // Six rows shrink to the four blank ones that a new slot has, and the switch that was off is
    // on again.
    EXPECT_EQ(model->destinations(2), Strings(4));
    EXPECT_EQ(model->destinationsEnabled(2), std::vector<bool>(4, true));
    EXPECT_EQ(model->slotStates()[1], std::vector<State>(4, State::Idle{}));
    EXPECT_EQ(slot->destinationRows().size(), 4U);
    EXPECT_EQ(slot->pill()->text(), "Idle");
    // With nothing left to clear, the button switches itself off.
    EXPECT_FALSE(slot->clearButton()->isEnabled());
    EXPECT_EQ(model->source(1), "/one");
    EXPECT_EQ(model->destinations(1), Strings{"/keep"});
}

TEST_F(SyncViewTest, TheHeadAndSlotOneOfferWhatOnlyTheyHave) {
    EXPECT_EQ(view->windowTitle(), "Twinnel");
    EXPECT_EQ(view->head()->titleLabel()->text(), "Twinnel");
    EXPECT_EQ(view->head()->subtitleLabel()->text(),
              "Mirror one source to multiple destinations across three independent slots.");
    EXPECT_EQ(block(1)->sourceField()->input()->placeholderText(), "/Volumes/<source card>");
    EXPECT_EQ(block(1)->label(), "Sync 1");
    for (int slot : {2, 3}) {
        EXPECT_EQ(block(slot)->sourceField()->input()->placeholderText(), "None selected");
        // The other slots have no such check at all, not just a hidden one.
        EXPECT_FALSE(block(slot)->autoEjectCheck());
    }
    EXPECT_EQ(row(3, 0)->field()->input()->placeholderText(), "None selected");

    ASSERT_TRUE(block(1)->autoEjectCheck());
    EXPECT_EQ(block(1)->autoEjectCheck()->text(), "Auto-eject source after Sync 1");
    click(block(1)->autoEjectCheck());
    EXPECT_TRUE(model->settings().autoEjectSourceSync1);

    // The browse button for the log folder takes this answer, and the chosen path lands in the
    // settings.
    dialogs.answers = {dir.path()};
    click(view->logDirectoryButton());
    EXPECT_EQ(model->settings().globalLogDir, dir.path().string());
    EXPECT_GE(view->logPanel()->minimumHeight(), 200);
    EXPECT_LE(view->logPanel()->maximumHeight(), 320);
}

TEST_F(SyncViewTest, RunAndCancelFromThePage) {
    const auto card = dir.makeDir("CARD");
    dir.write("CARD/C001.mov", "frames");
    setUpSlot(1, card.string(), {(dir / "A").string(), (dir / "B").string()});
    holdDestinationRuns();
    auto* slot = block(1);

    // The run stops at the gate, so the page can be checked in its running state for as long as
    // needed.
    click(slot->runButton());
    EXPECT_EQ(slot->pill()->text(), "Running");
    EXPECT_EQ(slot->runButton()->text(), "Syncing\u2026");
    EXPECT_FALSE(slot->runButton()->isEnabled());
    EXPECT_TRUE(slot->cancelButton()->isVisible());
    EXPECT_FALSE(view->clearStatusButton()->isEnabled());

    // Real progress does not come from the replaced copy, so it is published by hand; 2048 bytes
    // show as 2.0 KB.
    model->publishProgress(1, 0, progress(30, 2048, "5.00MB/s", "0:00:04", "C001.mov"));
    EXPECT_EQ(row(1, 0)->statusText()->fullText(), "30% 2.0 KB 5.00MB/s ETA 0:00:04 \u00B7 C001.mov");

    click(slot->cancelButton());
    EXPECT_EQ(slot->pill()->text(), "Cancel requested\u2026");
    EXPECT_EQ(slot->runButton()->text(), "Cancelling\u2026");
    // Opened only after the cancel, so the held destinations find the slot cancelled and end that
    // way.
    gate->open();
    awaitRunEnd(1);
    EXPECT_EQ(slot->pill()->text(), "Cancelled");
    EXPECT_EQ(slot->pill()->state(), Pill::err);
    EXPECT_EQ(slot->runButton()->text(), "Run Sync 1");
    EXPECT_TRUE(slot->runButton()->isEnabled());
    EXPECT_FALSE(slot->cancelButton()->isVisible());
    EXPECT_TRUE(view->clearStatusButton()->isEnabled());

    // The gate stays open: the next run goes straight through.
    click(slot->runButton());
    awaitRunEnd(1);
    EXPECT_EQ(slot->pill()->text(), "Complete");
    EXPECT_EQ(row(1, 1)->statusText()->fullText(), "Completed \u00B7 3 files");
}

TEST_F(SyncViewTest, RendersThePageDuringARun) {
    const auto card = dir.makeDir("A001_CARD");
    dir.write("A001_CARD/A001C001.mov", "frames");
    // Both dated folders carry the same day, so the click on the run button raises no question
    // about dates.
    setUpSlot(1, card.string(), {"/Volumes/RAID_A/20240115", "/Volumes/SHUTTLE/20240115", "/Volumes/LTO_STAGE"});
    setUpSlot(2, "/Volumes/B002_CARD", {"/Volumes/RAID_A/B002", "/Volumes/SHUTTLE/B002"});
    setUpSlot(3, "/Volumes/SOUND_01", {"/Volumes/RAID_A/SOUND", "", "", ""});
    holdDestinationRuns();

    click(block(1)->runButton());
    // A run's figures: its bytes over the copy and the seal, with the total.
    auto ofRun = progress(31, 41'875'931'136, "412.50MB/s", "0:03:14", "A001C001_240115_R1AB.mov");
    // With a total set, the line reads "39.0 GB of 125.8 GB": 41'875'931'136 bytes are exactly 39
    // times 1024 cubed.
    ofRun.bytesTotal = 135'085'260'800;
    model->publishProgress(1, 0, ofRun);
    model->publishProgress(1, 1, progress(58, 38'654'705'664, "388.10MB/s", "0:01:52", "A001C002_240115_R1AB.mov"));
    model->setState(1, 2, State::Verifying{});
    auto sealing = ofRun;
    sealing.percent = 74;
    sealing.bytesTransferred = 99'965'092'992;
    // A seal may have no speed, so the field is emptied and does not keep the copy's value.
    sealing.speed.reset();
    sealing.eta = "0:01:02";
    sealing.currentFile = "B002C004_240115_R2CD.mov";
    // Slots 2 and 3 have no run behind them; their states are put in only to fill the page.
    model->setSlotStates(2, {State::Sealing{sealing}, completed(214)});
    model->setSlotStates(3, {completed(36), State::Idle{}, State::Idle{}, State::Idle{}});
    // Brings the lines logged so far into the log panel before the picture is taken.
    logScheduler->runPosted();
    logScheduler->advance(std::chrono::milliseconds(50));

    EXPECT_EQ(block(1)->pill()->text(), "Running");
    EXPECT_EQ(block(2)->pill()->text(), "Running");
    EXPECT_EQ(block(3)->pill()->text(), "Complete");
    EXPECT_EQ(row(1, 0)->statusText()->fullText(),
              "31% 39.0 GB of 125.8 GB 412.50MB/s ETA 0:03:14 \u00B7 A001C001_240115_R1AB.mov");

    auto* body = view->findChild<DSPageBody*>();
    ASSERT_TRUE(body);
    // Makes the page tall enough for its head and its whole content, so the picture shows every
    // slot without scrolling.
    view->resize(1180, view->head()->sizeHint().height() + body->content()->sizeHint().height() + 8);
    QApplication::processEvents();
    const QImage image = view->grab().toImage();
    // The folder is fixed at build time, and each test run overwrites the same picture.
    const QString path = QDir(QStringLiteral(REELKIT_TEST_OUTPUT_DIR)).filePath("sync-page.png");
    ASSERT_TRUE(image.save(path)) << path.toStdString();

    // Lets slot 1's run finish within the test, so that TearDown() has no held run to wait for.
    gate->open();
    awaitRunEnd(1);
}

/// A row too narrow for the whole line of an interrupted copy still says
/// what to do about it; the row's own field names the destination.
TEST_F(SyncViewTest, AnInterruptedLineKeepsWhatToDoAtEveryWidth) {
    const std::string raid = "/media/dit/RAID_A_12TB/2024-01-15 Day 07 Unit B/CAMERA A/A001_C001_0115XY_CARD";
    setUpSlot(1, "/Volumes/A001", {raid});
    model->setSlotStates(1, {State::Interrupted{raid}});
    // The page's width in the window at its default size and at its
    // smallest, beside the open sidebar.
    for (const int width : {1280 - 220, 800 - 220}) {
        // The widths are 1060 and 580 pixels, the window less 220 for the sidebar.
        SCOPED_TRACE(width);
        view->resize(width, 1600);
        QApplication::processEvents();
        const auto* label = row(1, 0)->statusText();
        // text() is what the label shows, unlike fullText(), which other tests read. Even the
        // wider page cannot fit the long path, so both widths must show the short form and not a
        // cut-off line.
        EXPECT_EQ(label->text(), QStringLiteral("Interrupted \u2014 incomplete; run again to finish"));
        EXPECT_EQ(row(1, 0)->field()->text().toStdString(), raid);
    }
}

} // namespace
} // namespace reelkit
