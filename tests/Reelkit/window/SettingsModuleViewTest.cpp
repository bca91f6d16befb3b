#include <QSignalSpy>
#include <QTest>

#include "AppFixture.h"
#include "core/LogBuffer.h"
#include "app/SettingsViewModel.h"
#include "design/DSBrowseEditable.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSInput.h"
#include "design/DSSection.h"
#include "design/DSText.h"
#include "design/LogView.h"
#include "window/SettingsModuleView.h"

namespace reelkit {
namespace {

class SettingsModuleViewTest : public test::AppFixture {
protected:
    std::unique_ptr<SettingsModuleView> page;

    void SetUp() override {
        page = std::make_unique<SettingsModuleView>(app->settings(), *app);
        page->resize(1000, 1200);
        page->show();
        // QTest clicks a widget at its centre, so the layout has to be settled before a test
        // clicks anything.
        layoutNow();
    }

    // Returns a reference into the store, not a snapshot. A test that needs the values from before
    // an action has to copy them.
    const MasterConfig& master() { return app->settingsStore().master(); }
};

TEST_F(SettingsModuleViewTest, EachCheckChangesOnlyItsMemberAndIsStoredAtOnce) {
    struct Case {
        // Pairs the page's getter for a check with the config member it should flip, as member
        // pointers, so one loop body serves all five.
        DSCheck* (SettingsModuleView::*check)() const;
        bool MasterConfig::*member;
    };
    for (const Case& c : {Case{&SettingsModuleView::autoLoadDefaultsCheck, &MasterConfig::autoLoadDefaults},
                          Case{&SettingsModuleView::autoLoadWorkingCheck, &MasterConfig::autoLoadWorking},
                          Case{&SettingsModuleView::autoSaveCheck, &MasterConfig::autoSaveEnabled},
                          Case{&SettingsModuleView::skipCameraRollsCheck, &MasterConfig::skipCameraRolls},
                          Case{&SettingsModuleView::skipStartupVolumeCheck,
                               &MasterConfig::skipStartupVolume}}) {
        // Copied before the click, since the comparison below needs the old values.
        const MasterConfig before = master();
        const int storedBefore = defaults.writeCount();
        DSCheck* check = (page.get()->*c.check)();
        EXPECT_EQ(check->isOn(), before.*c.member);
        QTest::mouseClick(check, Qt::LeftButton);
        MasterConfig expected = before;
        expected.*c.member = !(before.*c.member);
        // Comparing the whole config, not just the flipped member, is what catches a check that
        // also changes a neighbour's setting.
        EXPECT_EQ(master(), expected) << check->text().toStdString();
        EXPECT_EQ(defaults.writeCount(), storedBefore + 1);
        EXPECT_EQ(check->isOn(), expected.*c.member);
    }
}

TEST_F(SettingsModuleViewTest, TypingAPathSetsItWithoutAFileChooser) {
    const int storedBefore = defaults.writeCount();
    QTest::keyClicks(page->configFileRow()->input(), "/w.json");
    EXPECT_EQ(master().workingConfigPath, "/w.json");
    // One stored write per keystroke, and no panel opened.
    EXPECT_EQ(defaults.writeCount(), storedBefore + 7);
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(page->configFileRow()->input()->placeholderText(), "None selected");
}

TEST_F(SettingsModuleViewTest, OnlyTheExcludedDirectoryHasAClearControl) {
    EXPECT_EQ(page->defaultsFileRow()->clearButton(), nullptr);
    EXPECT_EQ(page->configFileRow()->clearButton(), nullptr);
    ASSERT_NE(page->excludedDirectoryRow()->clearButton(), nullptr);
    for (auto* row : {page->defaultsFileRow(), page->configFileRow(), page->excludedDirectoryRow()}) {
        EXPECT_EQ(row->dropTarget(), nullptr);
        EXPECT_EQ(row->browseButton()->text(), "Browse");
    }
}

TEST_F(SettingsModuleViewTest, BrowseAndClearGoThroughTheViewModel) {
    test::TempDir folder;
    // Answers are used in order: the file for the defaults row's Browse, then the folder for the
    // excluded directory's.
    dialogs.answers = {folder / "defaults.json", folder.path()};
    QTest::mouseClick(page->defaultsFileRow()->browseButton(), Qt::LeftButton);
    EXPECT_EQ(master().defaultSettingsPath, (folder / "defaults.json").string());
    EXPECT_EQ(page->defaultsFileRow()->text().toStdString(), master().defaultSettingsPath);

    QTest::mouseClick(page->excludedDirectoryRow()->browseButton(), Qt::LeftButton);
    EXPECT_EQ(master().autoRefExcludedDir, folder.path().string());
    // Stops the test here if a dialog is absent, since the next line indexes the second request.
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[1].title, "Select Directory to Exclude from Auto Reference");

    QTest::mouseClick(page->excludedDirectoryRow()->clearButton(), Qt::LeftButton);
    EXPECT_EQ(master().autoRefExcludedDir, "");
    EXPECT_EQ(page->excludedDirectoryRow()->text(), "");
}

TEST_F(SettingsModuleViewTest, AChangeMadeElsewhereIsShownWithoutBeingWrittenBack) {
    MasterConfig changed = master();
    changed.autoSaveEnabled = true;
    changed.workingConfigPath = "/shows/day3.json";
    app->settingsStore().setMaster(changed);
    // Read after setMaster, so a write made by the store itself is not held against the page.
    const int storedAfter = defaults.writeCount();
    EXPECT_TRUE(page->autoSaveCheck()->isOn());
    EXPECT_EQ(page->configFileRow()->text(), "/shows/day3.json");
    layoutNow();
    EXPECT_EQ(defaults.writeCount(), storedAfter);
}

TEST_F(SettingsModuleViewTest, ButtonsCallTheirOperations) {
    // Flushes lines still pending from startup, which would otherwise be counted with the one that
    // saving adds.
    scheduler->advance(LogBuffer::flushInterval);
    const auto linesBefore = app->settings().log().lines().size();
    // No working file is set: saving only warns in the log.
    QTest::mouseClick(page->saveCurrentButton(), Qt::LeftButton);
    scheduler->advance(LogBuffer::flushInterval);
    ASSERT_EQ(app->settings().log().lines().size(), linesBefore + 1);
    EXPECT_TRUE(app->settings().log().lines().back().message.startsWith("No working configuration file set."));

    QTest::mouseClick(page->exportButton(), Qt::LeftButton);
    QTest::mouseClick(page->importButton(), Qt::LeftButton);
    // Two requests for three clicks: export and import ask for a file, while saving without a
    // working file opens no dialog.
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(page->exportButton()->text(), "Export\u2026");
    EXPECT_EQ(page->importButton()->text(), "Import\u2026");
}

TEST_F(SettingsModuleViewTest, ClearLogEmptiesThePanelIncludingPendingLines) {
    LogBuffer& log = app->settings().log();
    scheduler->advance(LogBuffer::flushInterval);
    EXPECT_GT(page->logPanel()->model()->rowCount(), 0);
    // Left unflushed on purpose: clearing must drop this line too, or the flush after the click
    // would bring it back.
    log.append(LogSeverity::info, QStringLiteral("not yet shown"));
    QTest::mouseClick(page->clearLogButton(), Qt::LeftButton);
    EXPECT_EQ(page->logPanel()->model()->rowCount(), 0);
    scheduler->advance(LogBuffer::flushInterval);
    EXPECT_EQ(page->logPanel()->model()->rowCount(), 0);
    EXPECT_GE(page->logPanel()->height(), 140);
    EXPECT_LE(page->logPanel()->height(), 220);
}

TEST_F(SettingsModuleViewTest, TheSectionsComeInOrderAndTheTopTwoShareTheWidth) {
    QStringList labels;
    for (const auto* section : page->findChildren<DSSection*>()) labels.push_back(section->label());
    EXPECT_EQ(labels, (QStringList{"Default Settings", "Working Configuration",
                                   "Auto Reference Filters (Compare & Tree Generator)",
                                   "HTTP Control Server", "External Control Activity",
                                   "Sync Module External Buttons", "Import / Export Universal Settings",
                                   "Activity Log"}));
    const auto sections = page->findChildren<DSSection*>();
    // Index 3 is "HTTP Control Server" in the order checked above.
    EXPECT_TRUE(sections[3]->findChild<DSMutedNote*>());

    page->resize(1100, 1200);
    layoutNow();
    // Both pointers are used again after the window is narrowed, so the page has to move these
    // sections, not rebuild them.
    const QWidget* left = sections[0];
    const QWidget* right = sections[1];
    EXPECT_EQ(left->y(), right->y());
    // An odd number of pixels cannot be halved, so one section may be 1 px wider.
    EXPECT_LE(std::abs(left->width() - right->width()), 1);
    EXPECT_LT(left->mapTo(page.get(), QPoint(0, 0)).x(), right->mapTo(page.get(), QPoint(0, 0)).x());
    // The gap from the left section's right edge to the right section: one at x 20 and 500 wide
    // puts its neighbour at 538.
    EXPECT_EQ(right->mapTo(page.get(), QPoint(0, 0)).x() - (left->mapTo(page.get(), QPoint(0, 0)).x() + left->width()), 18);

    // Too narrow for both rows side by side: one under the other, with
    // every Browse button whole.
    page->resize(560, 1200);
    layoutNow();
    EXPECT_EQ(left->x(), right->x());
    EXPECT_GT(right->y(), left->y() + left->height());
    for (const auto* button : page->findChildren<DSButton*>())
        if (button->isVisibleTo(page.get())) {
            // Below its size hint a button may cut its text.
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        }
}

} // namespace
} // namespace reelkit
