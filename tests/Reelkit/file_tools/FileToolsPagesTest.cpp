/*
 * Drives the drive comparison page and the tree listing page as a user would, with clicks, typing
 * and drops, and checks what the widgets, the settings and the log then show. The view models run
 * for real, while their outside services are replaced by lambdas: no mounted volumes, a scheduler
 * moved by hand for the log, and scans or listings that can be held or made up. Work runs off the
 * GUI thread, so a test closes a gate under a mutex, starts the run, looks at the page while it is
 * busy, opens the gate and waits in the event loop for the end. Log lines need the scheduler
 * flushed before they are read.
 */
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "core/SettingsStore.h"
#include "design/DSBrowseEditable.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSElidedLabel.h"
#include "design/DSInput.h"
#include "design/DSStatePill.h"
#include "design/DSStyle.h"
#include "file_tools/file_comparator/FileComparatorView.h"
#include "file_tools/file_comparator/FileComparatorViewModel.h"
#include "file_tools/tree_generator/TreeGeneratorView.h"
#include "file_tools/tree_generator/TreeGeneratorViewModel.h"
#include "platform/QtText.h"
#include "platform/UserDefaults.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// A drag and drop of local items, sent straight to `target`; whether the drop was taken.
bool fileToolsDrop(QWidget* target, const std::vector<fs::path>& items) {
    // The events keep only a pointer to this data, so it has to outlive both sends.
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& item : items) urls << QUrl::fromLocalFile(QString::fromStdString(item.string()));
    data.setUrls(urls);
    const QPoint at(5, 5);
    // Qt drop events start out ignored, so acceptance can only come from the target. The enter
    // event goes first, as in a real drag, and a target that refuses it is never sent the drop;
    // both cases return false.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

/// The page as it looks, its log flushed first, when REELKIT_PAGE_PNG_DIR names a folder.
void fileToolsSave(QWidget* page, const char* name, test::ManualScheduler& scheduler) {
    // Posted work runs before the clock moves, so that a delay it starts can expire within the 50
    // ms. Qt's own queue is handled last, which lets the widgets take in what the first two steps
    // produced before the page is grabbed.
    scheduler.runPosted();
    scheduler.advance(50ms);
    QApplication::processEvents();
    if (const char* out = std::getenv("REELKIT_PAGE_PNG_DIR"))
        page->grab().save(QDir(QString::fromUtf8(out)).filePath(QString::fromUtf8(name)));
}

// Flushes the log in the same order as above, posted work and then 50 ms, and copies the message
// texts oldest first. Without the flush the newest lines could still be waiting in the scheduler.
// Callers that take back() count on at least one line having been logged.
std::vector<std::string> fileToolsMessages(LogBuffer& log, test::ManualScheduler& scheduler) {
    scheduler.runPosted();
    scheduler.advance(50ms);
    std::vector<std::string> out;
    for (const auto& line : log.lines()) out.push_back(line.message.toStdString());
    return out;
}

// The members are built in the order they are declared: `dir` and `defaults` stand before `store`
// because its initializer uses both. A view model made in a test body is destroyed before these
// members, which matters because it is handed references to `store` and `dialogs`, and its scan
// lambda uses the gate.
class FileToolsPagesTest : public ::testing::Test {
protected:
    // Runs once for the suite, not per test. It dereferences qApp, so the QApplication must exist
    // before the tests start.
    static void SetUpTestSuite() { DS::applyTheme(*qApp); }

    test::TempDir dir;
    MemoryUserDefaults defaults;
    // Both locations lie inside the temporary folder, so the settings of one test do not reach
    // another or the user's own.
    std::unique_ptr<SettingsStore> store = std::make_unique<SettingsStore>(
        defaults, SettingsStore::Locations{dir / "support", dir / "home"});
    // Shared with the view models as their log scheduler; the tests flush the log through this
    // same object.
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    test::FakeDialogService dialogs;

    // Guards both flags below, which the test thread and the scanning thread use.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    // Set by a test before it starts a run; while it is true a scan stops at the gate.
    bool holdScans = false;
    // Written by the scan as it enters: true means the latest scan found the gate closed and is
    // about to wait or waiting. It is not reset on release.
    bool scanHeld = false;

    // The flag changes under the mutex, so a scan cannot test it, find it still closed and then
    // miss the wake-up. The notification follows outside the lock, so that the woken thread need
    // not wait for it again.
    void releaseScans() {
        {
            std::lock_guard lock(gateMutex);
            holdScans = false;
        }
        gateChanged.notify_all();
    }

    // Builds a comparison view model whose scans are the real ones, only delayed by the gate. The
    // scan lambda captures the fixture, so the model must not outlive the test. The volume list is
    // empty to keep the machine's own drives out of the results.
    std::unique_ptr<FileComparatorViewModel> comparator() {
        FileComparatorViewModel::Services services;
        services.mountedVolumes = [] { return std::vector<fs::path>{}; };
        services.logScheduler = scheduler;
        services.scanDrive = [this](const fs::path& root, const FileComparatorEngine::ScanOptions& options,
                                    const FileComparatorEngine::ErrorLog& errorLog, std::stop_token stop) {
            {
                // With the gate open the predicate holds at once and the scan goes straight on.
                // With it closed, wait() gives up the mutex while it sleeps, which is what lets
                // the test read `scanHeld` and later reset `holdScans`. The wait does not look at
                // `stop`, so a held scan moves on only after releaseScans().
                std::unique_lock lock(gateMutex);
                scanHeld = holdScans;
                gateChanged.wait(lock, [this] { return !holdScans; });
            }
            return FileComparatorEngine::scanDrive(root, options, errorLog, stop);
        };
        return std::make_unique<FileComparatorViewModel>(*store, dialogs, services);
    }
};

// Looks up a descendant by type and Qt object name. ASSERT macros cannot be used in a function
// that returns a value, so a missing widget is reported by name with EXPECT and null is returned.
template <class T> T* fileToolsChild(QWidget* page, const char* name) {
    auto* found = page->findChild<T*>(QString::fromUtf8(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// Walks the page through its idle states by changing the model and by clicking, with no run
// started, so the drive paths need not exist on disk.
TEST_F(FileToolsPagesTest, TheComparePageEnablesWhatTheListAndTheRunAllow) {
    auto model = comparator();
    FileComparatorView page(*model);
    page.resize(1280, 1100);
    page.show();
    // The parts of the page that change from state to state; one brace list describes one state.
    struct Expect {
        bool clearDrives, setReference, remove, compare, cancelShown;
        const char* count;
    };
    // The trace puts the state's name into a failure, since the checks share the same lines for
    // all states. isVisibleTo(&page) asks whether the button itself has been hidden, whether or
    // not the window is really on screen.
    const auto check = [&](const char* when, const Expect& e) {
        SCOPED_TRACE(when);
        EXPECT_EQ(fileToolsChild<DSButton>(&page, "clearDrives")->isEnabled(), e.clearDrives);
        EXPECT_EQ(fileToolsChild<DSButton>(&page, "setReference")->isEnabled(), e.setReference);
        EXPECT_EQ(fileToolsChild<DSButton>(&page, "removeDrive")->isEnabled(), e.remove);
        EXPECT_EQ(fileToolsChild<DSButton>(&page, "compareFiles")->isEnabled(), e.compare);
        EXPECT_EQ(fileToolsChild<DSButton>(&page, "cancel")->isVisibleTo(&page), e.cancelShown);
        EXPECT_EQ(fileToolsChild<QLabel>(&page, "driveCount")->text(), e.count);
        // These three do not depend on the list or the selection, so they are expected enabled in
        // all the states checked.
        EXPECT_TRUE(fileToolsChild<DSButton>(&page, "addAllDrives")->isEnabled());
        EXPECT_TRUE(fileToolsChild<DSButton>(&page, "autoReference")->isEnabled());
        EXPECT_TRUE(fileToolsChild<DSButton>(&page, "addDrive")->isEnabled());
    };
    check("empty", {false, false, false, false, false, "0 drives"});
    EXPECT_TRUE(fileToolsChild<QLabel>(&page, "emptyText")->isVisibleTo(&page));
    EXPECT_EQ(fileToolsChild<DSElidedLabel>(&page, "referenceText")->fullText(), "Reference: not set");
    fileToolsSave(&page, "file_compare_empty.png", *scheduler);

    auto settings = model->settings();
    // One drive is enough to enable the compare button; setting a reference and removing also need
    // a selection.
    settings.drivePaths = {"/media/u/A_01"};
    model->setSettings(settings);
    check("one drive", {true, false, false, true, false, "1 drive"});
    // The second path differs from the first only in the case of one letter. It still counts as
    // another drive, and must not be marked when the first becomes the reference.
    settings.drivePaths.push_back("/media/u/a_01");
    settings.referenceDrive = "/media/u/A_01";
    model->setSettings(settings);
    check("two drives", {true, false, false, true, false, "2 drives"});
    // Only the row whose text is exactly the reference is marked.
    ASSERT_EQ(page.driveRows().size(), 2u);
    EXPECT_TRUE(page.driveRows()[0]->property("reference").toBool());
    EXPECT_FALSE(page.driveRows()[1]->property("reference").toBool());

    QTest::mouseClick(page.driveRows()[1], Qt::LeftButton);
    EXPECT_EQ(model->selectedDriveIndex(), 1);
    check("a row selected", {true, true, true, true, false, "2 drives"});
    EXPECT_TRUE(page.driveRows()[1]->property("selected").toBool());

    // Index 7 with two rows: the buttons go by whether an index is set, not by its range, so they
    // stay enabled, while no row is drawn as selected.
    model->setSelectedDriveIndex(7);
    check("selection past the end", {true, true, true, true, false, "2 drives"});
    EXPECT_FALSE(page.driveRows()[0]->property("selected").toBool());
    EXPECT_FALSE(page.driveRows()[1]->property("selected").toBool());

    // Skip file types: the text stays when the box is off.
    QTest::mouseClick(fileToolsChild<DSCheck>(&page, "skipFileTypes"), Qt::LeftButton);
    QTest::keyClicks(fileToolsChild<DSInput>(&page, "skipFileTypesText"), ".tmp");
    // The second click switches the box off again: the field is disabled, but the text remains
    // both in the field and in the settings, ready for when the box is ticked again.
    QTest::mouseClick(fileToolsChild<DSCheck>(&page, "skipFileTypes"), Qt::LeftButton);
    EXPECT_FALSE(fileToolsChild<DSInput>(&page, "skipFileTypesText")->isEnabled());
    EXPECT_EQ(fileToolsChild<DSInput>(&page, "skipFileTypesText")->text(), ".tmp");
    EXPECT_EQ(model->settings().skipFileTypeValue, ".tmp");

    // Emptying the log folder's text unsets it.
    auto* logDirectory = fileToolsChild<DSBrowseEditable>(&page, "logDirectory");
    QTest::keyClicks(logDirectory->input(), "/l");
    EXPECT_EQ(model->settings().logDirectory, "/l");
    logDirectory->input()->clear();
    // The test sends the empty edit itself, so the check does not depend on clear() telling the
    // page about the change.
    Q_EMIT logDirectory->edited(QString());
    // The setting has to hold no value at all, which is not the same as holding an empty string.
    EXPECT_FALSE(model->settings().logDirectory);
}

// Follows one comparison through the page: drop, choose a reference, run, read the result, clear.
TEST_F(FileToolsPagesTest, DroppedFoldersAreComparedFromTheButtons) {
    dir.write("CARD_01/A001/C001.mov", "aaaa");
    // CARD_02 gets no C002.mov, so with CARD_01 as the reference there is exactly one difference
    // to find.
    dir.write("CARD_01/A001/C002.mov", "bb");
    dir.write("CARD_02/A001/C001.mov", "aaaa");
    const fs::path first = dir / "CARD_01";
    const fs::path second = dir / "CARD_02";
    auto model = comparator();
    FileComparatorView page(*model);
    page.resize(1280, 1100);
    page.show();

    // A file stands for its folder; a folder already listed is not added again.
    ASSERT_TRUE(fileToolsDrop(page.drivesPane(), {first, second / "A001" / "C001.mov"}));
    ASSERT_TRUE(fileToolsDrop(page.drivesPane(), {first}));
    EXPECT_EQ(model->settings().drivePaths,
              (std::vector<std::string>{first.string(), (second / "A001").string()}));
    EXPECT_EQ(fileToolsMessages(model->log(), *scheduler).back(), "Already added: " + first.string());
    // The dropped file put CARD_02/A001 in the list. It is replaced by the card's root, because
    // items are compared by their path below the listed folder: A001/C001.mov on one side would
    // not match C001.mov on the other.
    QTest::mouseClick(page.driveRows()[1], Qt::LeftButton);
    fileToolsChild<DSButton>(&page, "removeDrive")->click();
    ASSERT_TRUE(fileToolsDrop(page.drivesPane(), {second}));
    // A drop without URLs must be refused.
    EXPECT_FALSE(fileToolsDrop(page.drivesPane(), {}));

    QTest::mouseClick(page.driveRows()[0], Qt::LeftButton);
    fileToolsChild<DSButton>(&page, "setReference")->click();
    EXPECT_EQ(fileToolsChild<DSElidedLabel>(&page, "referenceText")->fullText(), qs("Reference: " + first.string()));
    EXPECT_TRUE(page.driveRows()[0]->property("reference").toBool());
    fileToolsSave(&page, "file_compare_idle.png", *scheduler);

    {
        // The gate is closed before the click. Closed afterwards, the scan might already have
        // passed it and the run could end before the page is looked at.
        std::lock_guard lock(gateMutex);
        holdScans = true;
    }
    fileToolsChild<DSButton>(&page, "compareFiles")->click();
    ASSERT_TRUE(model->isRunning());
    auto* run = fileToolsChild<DSButton>(&page, "compareFiles");
    EXPECT_EQ(run->text(), "Comparing\u2026");
    EXPECT_FALSE(run->isEnabled());
    EXPECT_TRUE(fileToolsChild<DSButton>(&page, "cancel")->isVisibleTo(&page));
    // The line under the bar is hidden during the run; the pill reports progress in its place.
    EXPECT_FALSE(fileToolsChild<QLabel>(&page, "statusText")->isVisibleTo(&page));
    EXPECT_EQ(fileToolsChild<DSStatePill>(&page, "statePill")->state(), DSStatePill::State::warn);
    // Nothing else depends on the run.
    EXPECT_TRUE(fileToolsChild<DSButton>(&page, "clearDrives")->isEnabled());
    EXPECT_TRUE(fileToolsChild<DSCheck>(&page, "Compare size")->isEnabled());
    // qWaitFor keeps the event loop turning between polls, and the mutex is held only for each
    // look at the flag. Once this succeeds the worker is at the gate, so the page can be examined
    // for as long as needed.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard lock(gateMutex);
        return scanHeld;
    }));
    // The run names the drive, then scans it: the name is on its way to the
    // page, and the scan is held until the name has arrived.
    auto* pill = fileToolsChild<DSStatePill>(&page, "statePill");
    ASSERT_NE(pill, nullptr);
    const QString scanning = "Deep scanning 1/2: CARD_01\u2026";
    EXPECT_TRUE(QTest::qWaitFor([&] { return pill->text() == scanning; })) << pill->text().toStdString();
    fileToolsSave(&page, "file_compare_running.png", *scheduler);
    releaseScans();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isRunning(); }, 20000));

    // The pill says how the run ended; the line under the bar, what next.
    EXPECT_EQ(fileToolsChild<DSStatePill>(&page, "statePill")->text(), "Done");
    EXPECT_EQ(fileToolsChild<DSStatePill>(&page, "statePill")->state(), DSStatePill::State::ok);
    // The default settings tick size only among the optional checks, and the reference is set, so
    // size moves to the checked side beside items.
    EXPECT_EQ(fileToolsChild<QLabel>(&page, "statusText")->text(),
              "Done \u2014 checked: items, size. Not checked: modification date, creation date, rsync dry run.");
    EXPECT_EQ(fileToolsChild<QProgressBar>(&page, "progressBar")->value(), 1000);
    const auto messages = fileToolsMessages(model->log(), *scheduler);
    // The header names the compared drive and its number of differences; the difference itself
    // follows as the last line of the log.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Discrepancies for: " + second.string() + " (1)"),
              messages.end());
    EXPECT_EQ(messages.back(), "  - Missing item (exists on ref): A001/C002.mov");
    fileToolsSave(&page, "file_compare_done.png", *scheduler);

    fileToolsChild<DSButton>(&page, "clearStatus")->click();
    // Clearing empties the log before writing its own message, so that message is the only one
    // left.
    EXPECT_EQ(fileToolsMessages(model->log(), *scheduler), std::vector<std::string>{"Status cleared."});
    EXPECT_EQ(fileToolsChild<QProgressBar>(&page, "progressBar")->value(), 0);
    EXPECT_EQ(fileToolsChild<DSStatePill>(&page, "statePill")->text(), "Idle");
    EXPECT_EQ(fileToolsChild<DSStatePill>(&page, "statePill")->state(), DSStatePill::State::idle);
    EXPECT_EQ(fileToolsChild<QLabel>(&page, "statusText")->text(),
              "Compare Files checks against the reference: items, size. Not checked: modification date, "
              "creation date, rsync dry run.");
    fileToolsChild<DSButton>(&page, "clearDrives")->click();
    EXPECT_EQ(fileToolsChild<QLabel>(&page, "statusText")->text(),
              "Add the drives to compare: Add All Drives, the + button or a drop on the list.");
}

// What the line under the bar says a run checks is what the run checks, and
// the output holds every difference those checks find and no other: with
// and without a reference, each check on and off, two drives of which the
// second holds one file of another size, one of another modification time,
// one of another creation time, and one item of each only.
TEST_F(FileToolsPagesTest, TheStatusLineNamesOnlyTheChecksARunMakes) {
    using Attributes = FileComparatorEngine::FileAttributes;
    // The numbers in an entry are size, modification time and creation time. Each shared file
    // other than same.bin differs in one of them: f2.bin by 9 in size, dated.bin by 0.5 in
    // modification time, born.bin by 10 in creation time. So a difference in the output points to
    // one single check.
    const std::map<std::string, std::map<std::string, Attributes>> drives = {
        {"CARD_01",
         {{"same.bin", {{}, 10, 100, 50}},
          {"f2.bin", {{}, 200000, 100, 50}},
          {"dated.bin", {{}, 10, 100, 50}},
          {"born.bin", {{}, 10, 100, 50}},
          {"onlyA.bin", {{}, 1, 100, 50}}}},
        {"CARD_02",
         {{"same.bin", {{}, 10, 100, 50}},
          {"f2.bin", {{}, 200009, 100, 50}},
          {"dated.bin", {{}, 10, 100.5, 50}},
          {"born.bin", {{}, 10, 100, 60}},
          {"onlyB.bin", {{}, 1, 100, 50}}}},
    };
    // These folders stay empty. Only their names matter, as the scan below looks up its entries by
    // the last part of the path.
    const fs::path first = dir.makeDir("CARD_01");
    const fs::path second = dir.makeDir("CARD_02");
    // Stands in for the program when its version is asked for. The dry run itself never reaches
    // this script, as `rsyncDryRun` is replaced below.
    const fs::path rsync = dir.write("bin/rsync",
                                     "#!/bin/sh\n"
                                     "if [ \"$1\" = --version ]; then echo 'rsync  version 3.2.7  protocol "
                                     "version 31'; fi\n");
    // A file written by the test is not executable by itself, and a script has to be before it can
    // be run.
    fs::permissions(rsync, fs::perms(0755));
    FileComparatorViewModel::Services services;
    services.mountedVolumes = [] { return std::vector<fs::path>{}; };
    services.rsyncCandidates = [rsync] { return std::vector<fs::path>{rsync}; };
    services.logScheduler = scheduler;
    // The scan records what its options ask for, as the real one does.
    services.scanDrive = [&drives](const fs::path& root, const FileComparatorEngine::ScanOptions& options,
                                   const FileComparatorEngine::ErrorLog&, std::stop_token) {
        FileComparatorEngine::Scan scan;
        // An attribute the options do not ask for is left empty. A check that ran without
        // requesting its attribute would then find no difference, and the test would notice. at()
        // throws for a folder name that is not in the table.
        for (const auto& [name, attributes] : drives.at(root.filename().string()))
            scan[name] = {FileComparatorEngine::EntryType::file,
                          options.readSize ? attributes.size : std::nullopt,
                          options.readModDate ? attributes.modDate : std::nullopt,
                          options.readCreationDate ? attributes.creationDate : std::nullopt};
        return scan;
    };
    services.rsyncDryRun = [](const std::string& reference, const std::string& target, const fs::path& program) {
        // The dry run's text has no leading "  - ", which matters for the count of listed
        // differences further down.
        return FileComparatorEngine::RsyncDryRun{reference, target, program.string() + " -avn", "deleting onlyB.bin",
                                                 "", 0};
    };
    // Declared after the table and before the page, so it goes away after the page that refers to
    // it and before the data its scans read.
    FileComparatorViewModel model(*store, dialogs, services);
    FileComparatorView page(model);
    page.resize(1280, 1100);
    page.show();
    auto* status = fileToolsChild<QLabel>(&page, "statusText");

    // Ties the name shown to the user to its settings field. The order counts twice: it gives the
    // bit of `ticks` that switches a check, and the order in which the status line must list the
    // names.
    const std::vector<std::pair<const char*, bool FileComparatorSettings::*>> checks = {
        {"size", &FileComparatorSettings::compareSize},
        {"modification date", &FileComparatorSettings::compareDate},
        {"creation date", &FileComparatorSettings::compareCreation},
        {"rsync dry run", &FileComparatorSettings::compareRsync},
    };
    // The line a check leaves in the output when it runs, keyed by the names used above. The size
    // text takes CARD_01 as the reference.
    const std::map<std::string, std::string> differences = {
        {"size", "  - Size mismatch: f2.bin (Ref: 200000, CARD_02: 200009)"},
        {"modification date", "  - Mod date mismatch: dated.bin"},
        {"creation date", "  - Creation date mismatch: born.bin"},
        {"rsync dry run", "deleting onlyB.bin"},
    };
    // The names a status line gives as checked and as not checked.
    const auto namesIn = [](const QString& line, const QString& after, const QString& before) {
        QStringList names;
        const auto from = line.indexOf(after);
        if (from < 0) return names;
        QString part = line.mid(from + after.size());
        part = part.left(part.indexOf(before)).trimmed();
        for (const QString& name : part.split(QStringLiteral(", "), Qt::SkipEmptyParts)) names << name;
        return names;
    };

    for (const bool withReference : {false, true}) {
        // The four low bits stand for the four checks, so 0 to 15 covers all combinations, once
        // without and once with a reference.
        for (unsigned ticks = 0; ticks < 16; ++ticks) {
            auto settings = FileComparatorSettings::defaults();
            settings.drivePaths = {first.string(), second.string()};
            if (withReference) settings.referenceDrive = first.string();
            QStringList ticked;
            for (std::size_t i = 0; i < checks.size(); ++i) {
                // The shift binds tighter than the &, so this reads bit i. For ticks = 5, binary
                // 0101, bits 0 and 2 are set: size and creation date are ticked, the other two are
                // not.
                settings.*checks[i].second = (ticks >> i & 1) != 0;
                if (settings.*checks[i].second) ticked << checks[i].first;
            }
            SCOPED_TRACE((withReference ? "reference, ticked: " : "no reference, ticked: ") +
                         ticked.join(", ").toStdString());
            // Clears the result of the previous round first, so that the line read below describes
            // the coming run and the log holds only that run's messages.
            model.clearStatus();
            model.setSettings(settings);

            // Items are compared in all cases. A ticked check counts as made only when there is a
            // reference to hold it against; otherwise it belongs to those not made, even though
            // its box is ticked.
            QStringList made{"items"};
            QStringList notMade;
            for (const auto& [name, field] : checks)
                (withReference && settings.*field ? made : notMade) << name;
            const QString before = status->text();
            // The sentence is worded differently without a reference: the names then stand between
            // "checks " and " only.".
            EXPECT_EQ(withReference ? namesIn(before, "the reference: ", ".") : namesIn(before, "checks ", " only."),
                      made)
                << before.toStdString();
            EXPECT_EQ(namesIn(before, "Not checked: ", "."), notMade) << before.toStdString();
            EXPECT_FALSE(before.contains("differs")) << before.toStdString();

            fileToolsChild<DSButton>(&page, "compareFiles")->click();
            // Of the 16 combinations without a reference, the 8 with rsync ticked end here with a
            // warning and an unchanged status line. The other 8, and all 16 with a reference, go
            // on to a real run.
            if (!withReference && settings.compareRsync) {
                // Dry runs need a reference: the run does not start.
                ASSERT_FALSE(model.isRunning());
                ASSERT_FALSE(dialogs.warnings.empty());
                EXPECT_EQ(dialogs.warnings.back().first, "rsync Requires Reference");
                EXPECT_EQ(status->text(), before);
                continue;
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isRunning(); }, 20000));
            const QString done = status->text();
            EXPECT_TRUE(done.startsWith("Done")) << done.toStdString();
            // The list of names ends at the full stop, or without a reference at the bracket of
            // "(no reference set)".
            EXPECT_EQ(namesIn(done, "checked: ", withReference ? "." : " ("), made) << done.toStdString();
            EXPECT_EQ(namesIn(done, "Not checked: ", "."), notMade) << done.toStdString();
            EXPECT_FALSE(done.contains("differs")) << done.toStdString();

            // Every difference of the checks made is in the output, and
            // nothing of the checks not made.
            const auto messages = fileToolsMessages(model.log(), *scheduler);
            const auto holds = [&](const std::string& text) {
                return std::find(messages.begin(), messages.end(), text) != messages.end();
            };
            // Comparing the two booleans tests both directions: the line must be there if the
            // check was made and must be absent if it was not.
            for (const auto& [name, difference] : differences)
                EXPECT_EQ(holds(difference), made.contains(QString::fromStdString(name))) << difference;
            // With a reference an item is either missing or extra, which gives two lines. Without
            // one, each of the two lone files is reported twice, as unique on its own drive and as
            // missing on the other, which gives four.
            const std::vector<std::string> presence =
                withReference ? std::vector<std::string>{"  - Missing item (exists on ref): onlyA.bin",
                                                         "  - Extra item (not on reference): onlyB.bin"}
                              : std::vector<std::string>{"  - Unique item (not on other listed drives): onlyA.bin",
                                                         "  - Missing item (exists on other drives): onlyB.bin",
                                                         "  - Unique item (not on other listed drives): onlyB.bin",
                                                         "  - Missing item (exists on other drives): onlyA.bin"};
            for (const auto& message : presence) EXPECT_TRUE(holds(message)) << message;
            // Counting the lines with the "  - " prefix catches differences nobody expected, which
            // the lookups above would not see.
            std::size_t listed = 0;
            for (const auto& message : messages) listed += message.starts_with("  - ");
            // The checks made, less "items", add one line each, but the dry run's text lacks the
            // prefix and is taken off again. With a reference and all four ticked: 2 + (5 - 1) - 1
            // = 5. Without a reference: 4 + 0 - 0 = 4.
            EXPECT_EQ(listed, presence.size() + (made.size() - 1) - made.contains("rsync dry run"));
            // The log says what was checked, too.
            const std::string checkedLine =
                "Checked: " + made.join(", ").toStdString() + (withReference ? "." : " (no reference set).") +
                (notMade.isEmpty() ? std::string() : " Not checked: " + notMade.join(", ").toStdString() + ".");
            EXPECT_TRUE(holds(checkedLine)) << checkedLine;
        }
    }

    // The run once told that sizes had been compared: no reference, sizes ticked.
    auto settings = FileComparatorSettings::defaults();
    settings.drivePaths = {first.string(), second.string()};
    model.clearStatus();
    model.setSettings(settings);
    EXPECT_EQ(status->text(),
              "No reference set: Compare Files checks items only. Not checked: size, modification date, creation "
              "date, rsync dry run. Set a reference to compare the others.");
    fileToolsChild<DSButton>(&page, "compareFiles")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isRunning(); }, 20000));
    EXPECT_EQ(status->text(),
              "Done \u2014 checked: items (no reference set). Not checked: size, modification date, creation date, "
              "rsync dry run.");
    fileToolsSave(&page, "file_compare_no_reference.png", *scheduler);

    // A single drive is compared with nothing, and the page says so.
    settings.drivePaths = {first.string()};
    model.clearStatus();
    model.setSettings(settings);
    EXPECT_TRUE(status->text().contains("compares nothing")) << status->text().toStdString();
    // The button works with one drive too: the run starts, ends by itself and reports in the
    // status line and the log that there was nothing to compare.
    fileToolsChild<DSButton>(&page, "compareFiles")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isRunning(); }, 20000));
    EXPECT_TRUE(status->text().contains("nothing was compared")) << status->text().toStdString();
    const auto messages = fileToolsMessages(model.log(), *scheduler);
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Nothing compared: a single drive has nothing to be compared with."),
              messages.end());
}

// Takes the listing page from its default rows through a drop, the choice of the active row, a
// held run and the clearing of the list.
TEST_F(FileToolsPagesTest, ATreeListingRunsFromItsPage) {
    dir.write("Day 03/A001/C001.mov", "12345");
    TreeGeneratorViewModel::Services services;
    services.mountedVolumes = [] { return std::vector<fs::path>{}; };
    services.logScheduler = scheduler;
    // The same kind of gate as the fixture's, local to this test and closed from the start. These
    // three are declared before the model because the lambda refers to them: locals are destroyed
    // in reverse order, so the model goes first.
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = true;
    services.generate = [&](const fs::path& root, const fs::path& output, const TreeGeneratorEngine::Options& options,
                            std::stop_token stop) {
        // Waits on the worker's side until the test opens the gate, then makes the real listing
        // with unchanged arguments.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !hold; });
        return TreeGeneratorEngine::generate(root, output, options, stop);
    };
    TreeGeneratorViewModel model(*store, dialogs, services);
    TreeGeneratorView page(model);
    page.resize(1280, 1100);
    page.show();

    // The default settings give four rows, all of them removable.
    ASSERT_EQ(page.directoryRows().size(), 4u);
    for (auto* row : page.directoryRows()) EXPECT_TRUE(row->findChild<QToolButton*>(QStringLiteral("remove")));
    // Rows count from 0 in code and from 1 in the text, so row 2 is "Directory 3".
    EXPECT_EQ(page.directoryRows()[2]->findChild<DSRadio*>()->toolTip(), "Set Directory 3 as the active directory");
    fileToolsSave(&page, "tree_generator_idle.png", *scheduler);

    // A drop fills the row without making it active; the radio does.
    auto* path = page.directoryRows()[1]->findChild<DSBrowseEditable*>();
    ASSERT_TRUE(fileToolsDrop(path, {dir / "Day 03"}));
    EXPECT_EQ(model.settings().directories[1], (dir / "Day 03").string());
    EXPECT_EQ(model.settings().activeDirIndex, 0);
    // The rows stay as they are, so that the radio keeps the focus.
    const std::vector<QWidget*> rowsBefore = page.directoryRows();
    // A QPointer turns null if its widget is destroyed, so the assertion after the click would
    // catch a rebuilt row without touching a dead object.
    QPointer<DSRadio> radio = page.directoryRows()[1]->findChild<DSRadio*>();
    QTest::mouseClick(radio, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(model.settings().activeDirIndex, 1);
    ASSERT_TRUE(radio);
    EXPECT_TRUE(radio->isOn());
    EXPECT_FALSE(page.directoryRows()[0]->findChild<DSRadio*>()->isOn());
    EXPECT_EQ(page.directoryRows(), rowsBefore);

    fileToolsChild<DSButton>(&page, "generate")->click();
    ASSERT_TRUE(model.isWorking());
    EXPECT_EQ(fileToolsChild<DSButton>(&page, "generate")->text(), "Generating\u2026");
    EXPECT_FALSE(fileToolsChild<DSButton>(&page, "generate")->isEnabled());
    EXPECT_TRUE(fileToolsChild<DSButton>(&page, "cancel")->isVisibleTo(&page));
    // What would start other work or change single rows is locked during the run. Saving the log
    // and clearing the whole list remain possible, as the two checks after these show.
    EXPECT_FALSE(fileToolsChild<DSButton>(&page, "listDirectory")->isEnabled());
    EXPECT_FALSE(fileToolsChild<DSButton>(&page, "autoDetect")->isEnabled());
    EXPECT_FALSE(fileToolsChild<DSButton>(&page, "addDirectory")->isEnabled());
    EXPECT_FALSE(page.directoryRows()[0]->findChild<QToolButton*>(QStringLiteral("remove"))->isEnabled());
    EXPECT_TRUE(fileToolsChild<DSButton>(&page, "saveLog")->isEnabled());
    EXPECT_TRUE(fileToolsChild<DSButton>(&page, "clearDirectories")->isEnabled());
    fileToolsSave(&page, "tree_generator_running.png", *scheduler);
    {
        // Changed under the mutex and announced afterwards, so the waiting worker cannot miss it.
        std::lock_guard lock(mutex);
        hold = false;
    }
    changed.notify_all();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isWorking(); }, 20000));
    EXPECT_FALSE(fileToolsChild<DSButton>(&page, "cancel")->isVisibleTo(&page));
    EXPECT_TRUE(fileToolsChild<DSButton>(&page, "generate")->isEnabled());
    // The listing is written into the listed folder itself. Its name takes the folder's name with
    // the space turned into an underscore, "Day 03" to "Day_03"; the part after that prefix is
    // left open here.
    const auto names = test::namesIn(dir / "Day 03");
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [](const std::string& name) { return name.starts_with("INDEX_OF_Day_03_"); }));
    EXPECT_TRUE(fileToolsMessages(model.log(), *scheduler).back().starts_with("Root size: "));

    fileToolsChild<DSButton>(&page, "clearStatus")->click();
    EXPECT_EQ(fileToolsMessages(model.log(), *scheduler), std::vector<std::string>{"Status cleared"});
    fileToolsChild<DSButton>(&page, "clearDirectories")->click();
    // Handles what the click may have queued before the rows are read.
    QApplication::processEvents();
    // Clearing leaves one row instead of none, and that last row has no remove button, so the list
    // cannot be emptied from the page.
    ASSERT_EQ(page.directoryRows().size(), 1u);
    EXPECT_FALSE(page.directoryRows()[0]->findChild<QToolButton*>(QStringLiteral("remove")));
}

} // namespace
} // namespace reelkit
