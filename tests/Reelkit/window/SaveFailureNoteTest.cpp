// The note that stays on screen while saves fail: the settings on a full
// disk and the frame-line autosave through a writer that fails, shown the
// same way and gone once a save succeeds again. Saved as PNGs in the build
// folder (save-failure-note-<w>x<h>.png) for a person to look at.
#include <QApplication>
#include <QDir>
#include <QLabel>

#include <cerrno>
#include <sys/stat.h>

#include "AppFixture.h"
#include "TarsilApp/CadrioHost.h"
#include "platform/AtomicFile.h"
#include "platform/QSettingsUserDefaults.h"
#include "support/FullDiskDefaults.h"
#include "window/ContentView.h"
#include "window/MainWindow.h"
#include "window/SaveFailureNote.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;

class SaveFailureNoteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { DS::applyTheme(*qApp); }

    test::TempDir dir;
    test::FullDiskDefaults disk;
    test::FakeDialogService dialogs;
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    bool autosaveFails = false;
    std::unique_ptr<AppModel> app;

    void SetUp() override {
        disk.full = false;
        ProjectCalendar calendar;
        calendar.today = [] { return std::chrono::year{2026} / 3 / 1; };
        app = std::make_unique<AppModel>(
            disk, SettingsStore::Locations{dir / "support", dir / "home"}, dialogs,
            AppModel::Options{
                .calendar = calendar,
                .logScheduler = scheduler,
                .frameLineAutosaveWrite =
                    [this](const std::filesystem::path& path, std::string_view bytes) {
                        if (autosaveFails)
                            throw FileError(path, ENOSPC,
                                            "Could not write \u201cautosave.json\u201d: No space "
                                            "left on device");
                        writeFileAtomically(dir / "autosave.json", bytes);
                    }});
    }
    void TearDown() override { app.reset(); }

    void changeSettings(const std::string& path) {
        auto master = app->settingsStore().master();
        master.workingConfigPath = path;
        app->settingsStore().setMaster(master);
        QApplication::processEvents();
    }

    void editFrameLines(const std::string& name) {
        auto& model = app->cadrio().model();
        auto state = model.state();
        state.fileName = name;
        model.setState(state);
        scheduler->advance(2s);
        model.waitForAutosaveWrites();
        QApplication::processEvents();
    }
};

TEST_F(SaveFailureNoteTest, StaysWhileSavesFailAndGoesOnceTheyAreSavedAgain) {
    ContentView content(*app);
    content.resize(1100, 760);
    content.show();
    SaveFailureNote& note = *content.saveFailureNote();
    EXPECT_TRUE(note.isHidden());

    const QString settingsFailure = QStringLiteral(
        "Couldn't save settings: Could not write \u201cReelkit.ini\u201d: No space left on device");
    const QString autosaveFailure = QStringLiteral(
        "Couldn't autosave the frame-line set-up: Could not write \u201cautosave.json\u201d: No "
        "space left on device");

    // The alert comes once; the note stays for every later edit.
    disk.full = true;
    for (const char* path : {"/a", "/b", "/c"}) {
        changeSettings(path);
        EXPECT_EQ(note.failureText(), settingsFailure) << path;
    }
    EXPECT_EQ(dialogs.warnings.size(), 1u);

    // The autosave's failure is shown the same way, beside the settings'.
    autosaveFails = true;
    for (const char* name : {"first", "second"}) {
        editFrameLines(name);
        EXPECT_EQ(note.failureText(), settingsFailure + QLatin1Char('\n') + autosaveFailure);
    }
    EXPECT_FALSE(note.findChildren<QLabel*>().isEmpty());

    const QString folder = QStringLiteral(REELKIT_TEST_OUTPUT_DIR);
    QDir().mkpath(folder);
    for (const QSize size : {QSize(1280, 850), QSize(800, 621)}) {
        content.resize(size);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        // Every wrapped line fits at the width the note has.
        EXPECT_GE(note.height(), note.heightForWidth(note.width())) << size.width();
        content.grab().save(folder + QStringLiteral("/save-failure-note-%1x%2.png")
                                         .arg(size.width())
                                         .arg(size.height()));
    }

    disk.full = false;
    changeSettings("/saved");
    EXPECT_EQ(note.failureText(), autosaveFailure);
    autosaveFails = false;
    editFrameLines("saved");
    EXPECT_TRUE(note.isHidden());
    EXPECT_EQ(note.failureText(), QString());
}

// A settings file that could not be read at start is named for the whole
// run, with what it means; nothing is tried again, so the note does not say
// that it will be.
TEST(SaveFailureNoteUnreadableTest, AnUnreadableSettingsFileIsNamedForTheWholeRun) {
    DS::applyTheme(*qApp);
    test::TempDir dir;
    const auto file = dir / "Reelkit.ini";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    QSettingsUserDefaults defaults(file.string());
    test::FakeDialogService dialogs;
    auto scheduler = std::make_shared<test::ManualScheduler>();
    AppModel app(defaults, SettingsStore::Locations{dir / "support", dir / "home"}, dialogs,
                 AppModel::Options{.logScheduler = scheduler});
    ContentView content(app);
    content.resize(1280, 850);
    content.show();
    const SaveFailureNote& note = *content.saveFailureNote();
    const QString named = QStringLiteral("Reelkit couldn't read its settings file %1 (it is a named pipe, "
                                         "not a file), so it started with default settings")
                              .arg(SettingsStore::pathForDisplay(file));
    EXPECT_TRUE(note.failureText().startsWith(named)) << note.failureText().toStdString();
    EXPECT_FALSE(note.showsConsequence());
    // Changes stay in memory and leave the note as it is.
    auto master = app.settingsStore().master();
    master.workingConfigPath = "/changed";
    app.settingsStore().setMaster(master);
    defaults.flush();
    QApplication::processEvents();
    EXPECT_TRUE(note.failureText().startsWith(named));
    EXPECT_TRUE(dialogs.warnings.empty());
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), std::filesystem::file_type::fifo);
    content.grab().save(QStringLiteral(REELKIT_TEST_OUTPUT_DIR) + QStringLiteral("/unreadable-settings-note.png"));
}

// An account that can keep nothing (a file where its settings and data
// folders belong) and settings that no lock guards are each named for the
// whole run, one line apiece, and no change made meanwhile takes them away.
TEST(SaveFailureNoteUnreadableTest, SettingsAndDataThatCannotBeKeptOrGuardedAreNamedForTheWholeRun) {
    DS::applyTheme(*qApp);
    test::TempDir dir;
    const auto blocking = dir.write("file", "in the way");
    QSettingsUserDefaults defaults((blocking / "Reelkit" / "Reelkit.ini").string());
    test::FakeDialogService dialogs;
    const std::string unguarded = "The drive that holds Reelkit's settings file cannot lock files.";
    AppModel app(defaults, SettingsStore::Locations{blocking, dir / "home"}, dialogs,
                 AppModel::Options{.logScheduler = std::make_shared<test::ManualScheduler>(),
                                   .settingsLockNote = unguarded});
    ContentView content(app);
    content.resize(1280, 850);
    content.show();
    const SaveFailureNote& note = *content.saveFailureNote();
    const auto lines = note.failureText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << note.failureText().toStdString();
    const std::string inTheWay = " (" + blocking.string() + " is a file, not a folder)";
    EXPECT_TRUE(lines[0].startsWith(QString::fromStdString(
        "Reelkit can't make its settings folder " + SettingsStore::pathForDisplay(blocking / "Reelkit").toStdString() +
        inTheWay + ", so it started with default settings")))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1].toStdString(), unguarded);
    EXPECT_TRUE(lines[2].startsWith(QString::fromStdString(
        "Reelkit can't make its data folder " + SettingsStore::pathForDisplay(blocking / "Reelkit").toStdString() +
        inTheWay + ": ")))
        << lines[2].toStdString();
    EXPECT_FALSE(note.showsConsequence());

    auto master = app.settingsStore().master();
    master.workingConfigPath = "/changed";
    app.settingsStore().setMaster(master);
    defaults.flush();
    QApplication::processEvents();
    EXPECT_EQ(note.failureText().split(QLatin1Char('\n')), lines);
    EXPECT_TRUE(dialogs.warnings.empty());
    EXPECT_EQ(test::readText(blocking), "in the way");
    content.grab().save(QStringLiteral(REELKIT_TEST_OUTPUT_DIR) + QStringLiteral("/settings-not-kept-note.png"));
}

} // namespace
} // namespace reelkit
