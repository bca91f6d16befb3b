// The offload, project, file-tool and settings pages as a user has them on a
// working day (long paths, several destinations and folders, a comparison
// listed, logs that run for pages) at the window sizes a user meets, saved
// as PNGs beside the empty pages and checked for what runs off the edge.
#include <QAbstractButton>
#include <QScrollBar>
#include <QTest>
#include <chrono>
#include <string>
#include <vector>

#include "PageFit.h"
#include "app/SettingsViewModel.h"
#include "core/MasterConfig.h"
#include "core/SettingsStore.h"
#include "design/DSKeyboard.h"
#include "file_tools/file_comparator/FileComparatorViewModel.h"
#include "file_tools/tree_generator/TreeGeneratorViewModel.h"
#include "housekeeping/HousekeepingView.h"
#include "housekeeping/HousekeepingViewModel.h"
#include "sync/SyncViewModel.h"

namespace reelkit {
namespace {

using namespace test;

/// A folder name of the length a show's naming scheme gives it.
const std::string dayFolder = "DAY_03_OF_24_20260304_UNIT_A_MAIN_UNIT";

class WorkdayPagesScreenshotTest : public PageScreenshotFixture {
protected:
    /// A real folder deep enough that its path is longer than any field.
    std::string longFolder(const std::string& drive) {
        return dir.makeDir(std::filesystem::path("media") / drive / showFolder / dayFolder /
                           "ORIGINAL_CAMERA_NEGATIVE_ONLINE")
            .string();
    }

    /// A log as a day leaves it: more lines than the panel shows, some
    /// naming files by their whole path.
    static void fillLog(LogBuffer& log, const std::string& folder) {
        const LogSeverity severities[] = {LogSeverity::info, LogSeverity::success,
                                          LogSeverity::warning, LogSeverity::error};
        for (int i = 1; i <= 40; ++i)
            log.append(severities[i % 4],
                       QString::fromStdString(folder) +
                           QStringLiteral("/A%1C%2_260304_R1AB.mov checked against the reference")
                               .arg(i % 3 + 1, 3, 10, QLatin1Char('0'))
                               .arg(i, 3, 10, QLatin1Char('0')));
    }

    /// Lets the log lines that workers queued reach their panels.
    void flushLogs() {
        scheduler->runPosted();
        scheduler->advance(std::chrono::seconds(1));
        scheduler->runPosted();
        layoutNow();
    }

    /// The page's main action, once scrolled to, lies wholly inside the
    /// page's visible part: a user who looks for it finds it whole.
    static void expectMainActionInReach(MainWindow& window, ModuleID module) {
        QWidget* page = window.content()->page(module);
        DSPageActions* actions = DSPageActions::find(page);
        ASSERT_TRUE(actions && actions->main());
        QAbstractButton* main = actions->main();
        auto* body = page->findChild<DSPageBody*>();
        ASSERT_TRUE(body);
        body->ensureWidgetVisible(main, 0, 0);
        QApplication::processEvents();
        const QRect shown(main->mapTo(body->viewport(), QPoint(0, 0)), main->size());
        EXPECT_TRUE(body->viewport()->rect().contains(shown))
            << main->text().toStdString() << " at " << shown.y() << " in a view "
            << body->viewport()->height() << " high";
        body->verticalScrollBar()->setValue(0);
    }
};

TEST_F(WorkdayPagesScreenshotTest, TheOffloadPageWithAJobUnderWay) {
    SyncViewModel& sync = app->sync();
    const std::string card = dir.makeDir("media/A003_R1AB_CARD_260304").string();
    const std::vector<std::string> destinations = {longFolder("SHUTTLE_01_RAID_40TB"),
                                                   longFolder("SHUTTLE_02_RAID_40TB"),
                                                   longFolder("LTO_STAGING_NEARLINE_96TB")};
    sync.setSource(1, card);
    sync.setDestinations(1, destinations);
    sync.setDestinationsEnabled(1, {true, true, true});
    sync.setSource(2, dir.makeDir("media/B003_R2CD_CARD_260304").string());
    sync.setDestinations(2, {destinations[0], destinations[1]});
    sync.setDestinationsEnabled(2, {true, false});

    SyncProgress copying;
    copying.currentFile = "A003C017_260304_R1AB/A003C017_260304_R1AB.mov";
    copying.bytesTransferred = 412'300'000'000;
    copying.bytesTotal = 1'024'000'000'000;
    copying.percent = 40;
    copying.speed = "1.21GB/s";
    copying.eta = "0:08:24";
    SyncProgress sealing = copying;
    sealing.percent = 81;
    sealing.bytesTransferred = 829'000'000'000;
    sync.setSlotStates(1, {SyncJobState::Copying{copying}, SyncJobState::Sealing{sealing},
                           SyncJobState::Failed{"rsync could not write to " + destinations[2] +
                                                    ": No space left on device (28)",
                                                28}});
    fillLog(sync.log(), destinations[0]);
    flushLogs();

    expectFitsAtEverySize(ModuleID::sync, QStringLiteral("job"));
}

TEST_F(WorkdayPagesScreenshotTest, TheComparisonPageWithTwoDrivesCompared) {
    const std::string reference = longFolder("SHUTTLE_01_RAID_40TB");
    const std::string copy = longFolder("SHUTTLE_02_RAID_40TB");
    for (int clip = 1; clip <= 6; ++clip) {
        const std::string name = "A003C00" + std::to_string(clip) + "_260304_R1AB.mov";
        dir.write(std::filesystem::path(reference) / name, "frames of clip " + std::to_string(clip));
        if (clip != 4) // one clip missing on the copy
            dir.write(std::filesystem::path(copy) / name,
                      clip == 5 ? "a shorter copy" : "frames of clip " + std::to_string(clip));
    }
    FileComparatorViewModel& compare = app->fileComparator();
    FileComparatorSettings settings = compare.settings();
    settings.drivePaths = {reference, copy};
    settings.referenceDrive = reference;
    settings.logDirectory = longFolder("DIT_CART_LOGS");
    compare.setSettings(settings);
    compare.setSelectedDriveIndex(1);
    compare.runComparison();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !compare.isRunning(); }, 30000));
    flushLogs();
    ASSERT_EQ(compare.status(), QStringLiteral("Done"));
    ASSERT_GT(compare.log().lines().size(), 5u) << "the comparison lists what differs";

    expectFitsAtEverySize(
        ModuleID::fileComparator, QStringLiteral("compared"), [](MainWindow& window) {
            // From a laptop's window up the run button shows without scrolling.
            QWidget* page = window.content()->page(ModuleID::fileComparator);
            auto* body = page->findChild<DSPageBody*>();
            auto* run = page->findChild<QAbstractButton*>(QStringLiteral("compareFiles"));
            ASSERT_TRUE(body && run);
            const QRect shown(run->mapTo(body->viewport(), QPoint(0, 0)), run->size());
            if (window.height() >= 760) {
                EXPECT_TRUE(body->viewport()->rect().contains(shown))
                    << "Compare Files at " << shown.y() << " in a view "
                    << body->viewport()->height() << " high";
            }
            expectMainActionInReach(window, ModuleID::fileComparator);
        });
}

TEST_F(WorkdayPagesScreenshotTest, TheTreeListingPageWithSeveralDirectoriesListed) {
    TreeGeneratorViewModel& tree = app->treeGenerator();
    const std::string card = longFolder("SHUTTLE_01_RAID_40TB");
    for (int clip = 1; clip <= 12; ++clip)
        dir.write(std::filesystem::path(card) / ("A003C0" + std::to_string(10 + clip) + "_260304_R1AB") /
                      ("A003C0" + std::to_string(10 + clip) + "_260304_R1AB.mov"),
                  "frames");
    TreeGeneratorSettings settings = tree.settings();
    settings.directories = {card, longFolder("SHUTTLE_02_RAID_40TB"), longFolder("LTO_STAGING_NEARLINE_96TB"),
                            longFolder("DIT_CART_LOGS")};
    settings.activeDirIndex = 0;
    tree.setSettings(settings);
    tree.generateTree();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tree.isWorking(); }, 30000));
    tree.listDirectory();
    fillLog(tree.log(), card);
    flushLogs();

    expectFitsAtEverySize(ModuleID::treeGenerator, QStringLiteral("listed"));
}

TEST_F(WorkdayPagesScreenshotTest, TheHousekeepingTabsWithFoldersChosen) {
    HousekeepingViewModel& housekeeping = app->housekeeping();
    HousekeepingSettings settings = housekeeping.settings();
    settings.drxDirectory = longFolder("GRADE_RAID_RESOLVE_RENDERS");
    settings.cdlDirectory = longFolder("GRADE_RAID_CDL_EXPORTS");
    settings.proxyDirectory = longFolder("PROXY_RAID_RED_TRANSCODES");
    settings.useCustomSuffix = true;
    settings.customSuffix = "_PROXY_LT_1080P";
    settings.drxWatch.folderPath = longFolder("GRADE_RAID_WATCH");
    housekeeping.setSettings(settings);
    fillLog(housekeeping.drxLog(), settings.drxDirectory);
    fillLog(housekeeping.cdlLog(), settings.cdlDirectory);
    fillLog(housekeeping.proxyLog(), settings.proxyDirectory);
    flushLogs();

    const struct {
        HousekeepingView::Tab tab;
        const char* tag;
    } tabs[] = {{HousekeepingView::Tab::drx, "drx"},
                {HousekeepingView::Tab::cdl, "cdl"},
                {HousekeepingView::Tab::proxies, "proxies"}};
    for (const auto& tab : tabs) {
        SCOPED_TRACE(tab.tag);
        expectFitsAtEverySize(ModuleID::housekeeping, QString::fromLatin1(tab.tag),
                              [&](MainWindow& window) {
                                  auto* page = qobject_cast<HousekeepingView*>(
                                      window.content()->page(ModuleID::housekeeping));
                                  ASSERT_TRUE(page);
                                  page->selectTab(tab.tab);
                              });
    }
}

TEST_F(WorkdayPagesScreenshotTest, TheProjectPageWithAShowFilledIn) {
    ProjectViewModel& project = app->project();
    ProjectSettings settings = project.settings();
    settings.job = "2026-058";
    settings.client = "Harbour Lights \u2014 Season Two, Block Three";
    settings.project = "Lantern Pictures International Ltd.";
    settings.selectedDates = {"2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05",
                              "2026-03-06", "2026-03-09", "2026-03-10", "2026-03-11"};
    settings.outputDirectory = longFolder("SHUTTLE_01_RAID_40TB");
    settings.enableNumbering = true;
    settings.dayOfDayFormat = true;
    settings.startOffsetEnabled = true;
    settings.dateDashes = true;
    settings.origCustom = true;
    settings.customOrig = "ARRIRAW_ALEXA35";
    settings.audioCustom = true;
    settings.customAudio = "SOUND_ROLLS_MIXER";
    settings.customTranscode = true;
    settings.customTranscodeValue = "PRORES_4444_XQ_UHD_VFX_PULLS";
    settings.customDit = true;
    settings.customDitValue = "CAMERA_REPORTS_SCANNED";
    project.setSettings(settings);
    project.setStartOffsetText(QStringLiteral("12")); // as typed: joining on day 12
    fillLog(project.log(), settings.outputDirectory);
    flushLogs();

    expectFitsAtEverySize(ModuleID::project, QStringLiteral("show"));
}

TEST_F(WorkdayPagesScreenshotTest, TheSettingsPageWithFilesChosenAndExportInReach) {
    SettingsStore& store = app->settingsStore();
    MasterConfig master = store.master();
    master.autoLoadDefaults = true;
    master.autoLoadWorking = true;
    master.defaultSettingsPath = longFolder("DIT_CART_CONFIG") + "/reelkit_technical_defaults.json";
    master.workingConfigPath = longFolder("DIT_CART_CONFIG") + "/harbour_lights_block_three.json";
    master.autoRefExcludedDir = longFolder("DIT_CART_SCRATCH");
    store.setMaster(master);
    fillLog(app->settings().log(), master.workingConfigPath);
    flushLogs();

    expectFitsAtEverySize(ModuleID::settings, QStringLiteral("configured"), [](MainWindow& window) {
        expectMainActionInReach(window, ModuleID::settings);
    });
}

} // namespace
} // namespace reelkit
