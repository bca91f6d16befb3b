// The check, measuring and label pages as they look on a working day: long
// logs with long paths, a stopped disk speed run, a lens-control plan with a
// scan, a label set of several drives. Each is shown at every window size,
// saved as PNGs (pages/<platform>/<module>-<tag>-<w>x<h>.png) and checked for
// sideways scrolling and controls cut short or out of view.
#include <QScrollBar>
#include <QTest>
#include <fmt/format.h>
#include <map>
#include <string>

#include "PageFit.h"
#include "calculators/ExposureDeltaViewModel.h"
#include "calculators/FlickerFreeViewModel.h"
#include "core/LogBuffer.h"
#include "design/LogView.h"
#include "disk_speed/page/DiskSpeedComponents.h"
#include "disk_speed/page/DiskSpeedView.h"
#include "disk_speed/page/DiskSpeedViewModel.h"
#include "labels/view_model/TagsmithViewModel.h"
#include "lens_data/LensDataViewModel.h"
#include "mhl/MHLSealEngine.h"
#include "mhl_verify/MHLVerifyViewModel.h"
#include "render_check/RenderCheckViewModel.h"
#include "rf/FreqCheckViewModel.h"

namespace reelkit {
namespace {

using namespace test;
namespace fs = std::filesystem;

/// A shoot's folder as a DIT names it: project, day, camera, card.
const std::string toolShowFolder =
    "Harbour Lights 2026-058 Second Unit/Shooting Day 03 (Wednesday 04 March)";

// Each test fills its view model directly, waits for background work to end, and only then hands
// the page to `expectFitsAtEverySize`, so that what is measured has settled. The optional callback
// there adds the checks that page needs.
class ToolPagesScreenshotTest : public PageScreenshotFixture {
protected:
    /// Commits what the page's log holds, as the log's timer would.
    void flushLogs() {
        // The order matters. Qt events go first, as handling one may post work to the scheduler;
        // posted work goes next, as it may add log lines. Only then does the clock move on by one
        // flush interval, and the layout comes last so that it sees the committed rows.
        QCoreApplication::processEvents();
        scheduler->runPosted();
        scheduler->advance(LogBuffer::flushInterval);
        layoutNow();
    }

    /// Every log panel of `module`'s page shows its newest line without
    /// scrolling sideways: long lines wrap.
    static void expectLogsWrap(MainWindow& window, ModuleID module) {
        for (const LogView* log : window.content()->page(module)->findChildren<LogView*>()) {
            // A hidden log has no settled geometry to measure, and an empty one has no last row:
            // the index below would ask for row -1. A skipped log checks nothing, so tests that
            // count on a full log assert its line count beforehand.
            if (!log->isVisible() || log->model()->rowCount() == 0) continue;
            EXPECT_EQ(log->horizontalScrollBar()->maximum(), 0);
            // The scroll bar speaks for all rows together; the newest row is also measured by
            // itself. `visualRect` is in viewport coordinates and `right()` is left + width - 1,
            // so a row filling a viewport of 600 pixels ends at 599.
            const QModelIndex last = log->model()->index(log->model()->rowCount() - 1, 0);
            EXPECT_LE(log->visualRect(last).right(), log->viewport()->width());
        }
    }
};

// After the edits below, 12 originals face 14 transcodes: clip 6 lacks its transcode, clips 3 and
// 8 lack their originals, and clip 9 has one transcode too many. The report thus has several kinds
// of finding to show.
TEST_F(ToolPagesScreenshotTest, RenderCheckWithAReportOfLongPaths) {
    const fs::path originals = dir.makeDir(toolShowFolder + "/A_CAM/OCF/A003R2EC_CAMERA_ORIGINALS");
    const fs::path transcodes = dir.makeDir(toolShowFolder + "/A_CAM/DAILIES/A003R2EC_AVID_DNXHD36");
    for (int clip = 1; clip <= 14; ++clip) {
        const std::string name = fmt::format("A003C{:03}_260304_R2EC", clip);
        dir.write(originals / (name + ".mxf"), "original");
        // Clip 6 was never rendered, clip 9 rendered twice under odd names.
        if (clip != 6) dir.write(transcodes / (name + "_DNxHD36.mxf"), "transcode");
    }
    // Removed only after the loop has written their transcodes, which leaves those two without a
    // source.
    for (int clip : {3, 8}) fs::remove(originals / fmt::format("A003C{:03}_260304_R2EC.mxf", clip));
    dir.write(transcodes / "A003C009_260304_R2EC_DNxHD36_render_attempt_2_from_resolve.mxf", "x");

    RenderCheckViewModel& check = app->renderCheck();
    // This is a copy, so the edits count only once `setSlot` hands it back, and that must come
    // before the run. With the suffix taken off, `A003C001_260304_R2EC_DNxHD36` is the original's
    // name; the second render of clip 9 does not end in the suffix.
    RenderCheckSettings::Slot slot = check.slot(1);
    slot.originalsPath = originals.string();
    slot.transcodePath = transcodes.string();
    slot.transcodeSuffix = "_DNxHD36";
    check.setSlot(1, slot);
    check.runCheck(1);
    // The wait keeps Qt's event loop turning while the check runs, and gives up after 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !check.isChecking(1); }, 30000));
    flushLogs();
    ASSERT_GT(check.log().lines().size(), 10u);

    expectFitsAtEverySize(ModuleID::renderCheck, QStringLiteral("report"), [&](MainWindow& window) {
        flushLogs();
        expectLogsWrap(window, ModuleID::renderCheck);
    });
}

TEST_F(ToolPagesScreenshotTest, LensDataWithAConvertedBatch) {
    const std::string xml =
        "<fiz><data><time>01:00:00:00</time><lens><focus>1F4</focus></lens></data>"
        "<data><time>01:00:00:01</time><lens><focus>3E8</focus></lens></data></fiz>";
    std::vector<fs::path> files;
    // All nine files hold the same small XML, as only their long names matter here. The take is
    // padded to two digits, from `Take_01` to `Take_09`.
    for (int take = 1; take <= 9; ++take)
        files.push_back(dir.write(
            toolShowFolder + fmt::format("/LENS_DATA/Preston_FIZ_A_CAM_Scene_42B_Take_{:02}_2026-03-04.xml", take),
            xml));
    // The answer must be queued before the import, which has no other source for its files.
    dialogs.multiAnswers.push_back(files);
    LensDataViewModel& lens = app->lensData();
    lens.importFiles();
    // No folder is queued for this first batch; the one for the second is pushed after it, so the
    // two cannot be mixed up.
    lens.exportBatch(lens.importedFiles());
    // A second batch into a folder chosen by the panel.
    dialogs.answers.push_back(dir.makeDir(toolShowFolder + "/LENS_DATA/Converted for the VFX vendor (metric)"));
    lens.exportBatch(lens.importedFiles());
    flushLogs();
    ASSERT_GT(lens.log().lines().size(), 9u);

    expectFitsAtEverySize(ModuleID::lensData, QStringLiteral("batch"), [&](MainWindow& window) {
        expectLogsWrap(window, ModuleID::lensData);
    });
}

// Of the 12 sealed clips, 10 stay as they were, one changes and one goes missing; a thirteenth
// appears that the seal does not know.
TEST_F(ToolPagesScreenshotTest, MHLVerifyWithChangedAndMissingFiles) {
    const fs::path card = dir.makeDir(toolShowFolder + "/A_CAM/A003R2EC_CARD_01_OFFLOAD_MASTER");
    for (int clip = 1; clip <= 12; ++clip)
        dir.write(card / fmt::format("CLIPS/A003C{:03}_260304_R2EC/A003C{:03}_260304_R2EC.mxf", clip, clip),
                  fmt::format("clip {}", clip));
    // The seal records the card as it is now, so the edits below must follow it; sealed
    // afterwards, they would count as the card's proper state. Host name, version and time zone
    // are fixed so that they do not vary with the machine; the time is the current one.
    MHLSealEngine::seal(card, MHLHashFormat::xxh64,
                        MHLSealEngine::Environment::make(std::chrono::system_clock::now(),
                                                         MHLSealEngine::TimeZone::fixed(0),
                                                         "dit-cart-02.local", "1.0 (1)"));
    // Same path, other bytes: `clip 4` is 6 characters long, its replacement 20, so the size
    // differs as well as the hash.
    dir.write(card / "CLIPS/A003C004_260304_R2EC/A003C004_260304_R2EC.mxf", "changed on the drive");
    fs::remove(card / "CLIPS/A003C007_260304_R2EC/A003C007_260304_R2EC.mxf");
    dir.write(card / "CLIPS/A003C013_260304_R2EC/A003C013_260304_R2EC_added_after_the_seal.mxf", "new");

    MHLVerifyViewModel& verify = app->mhlVerify();
    verify.setRoot(card);
    verify.startVerification();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !verify.isRunning(); }, 30000));
    flushLogs();
    ASSERT_TRUE(verify.report());

    expectFitsAtEverySize(ModuleID::mhlVerify, QStringLiteral("changed"), [&](MainWindow& window) {
        flushLogs();
        expectLogsWrap(window, ModuleID::mhlVerify);
    });
}

TEST_F(ToolPagesScreenshotTest, DiskSpeedAfterAStoppedRun) {
    DiskSpeedViewModel& speed = app->diskSpeed();
    DiskSpeedSettings settings = speed.settings();
    // Small frames, so that a few cycles pass quickly.
    settings.testMode = DiskSpeedTestMode::imageSequence;
    // Eight frames of 1 MB make a sequence of only 8 MB.
    settings.frameCountPreset = DiskSpeedFrameCountPreset::custom;
    settings.customFrameCount = 8;
    settings.frameSizePreset = DiskSpeedFrameSizePreset::custom;
    settings.customFrameSizeMB = 1;
    speed.setSettings(settings);
    speed.addDirectory(dir.makeDir("media/SHUTTLE_RAID_08TB_DAY03/DiskSpeed bench of the shuttle RAID"));
    speed.addDirectory(dir.makeDir("media/A_CAM_MASTER_SSD_4TB/DiskSpeed"));
    // Both folders must have been taken on: with no targets at all, the wait below would be
    // satisfied at once.
    ASSERT_EQ(speed.targetStates().size(), 2u);
    speed.startTesting();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The slowest target decides: counts of 3 and 1 keep waiting, 2 and 2 are enough.
            for (const auto& target : speed.targetStates())
                if (target.cycleCount < 2) return false;
            return true;
        },
        60000));
    // The run may still be winding down when this returns, so the statuses are read only after
    // `isRunning()` has turned false.
    speed.stopTesting();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !speed.isRunning(); }, 30000));
    flushLogs();
    for (const auto& target : speed.targetStates()) {
        EXPECT_EQ(target.status, DiskSpeedStatus::stopped);
        // A stopped target must still name an operation. The same is asked of the page's labels
        // below, hidden ones included.
        EXPECT_NE(DiskSpeedPageText::operation(target), QStringLiteral("None"));
    }

    expectFitsAtEverySize(ModuleID::diskSpeed, QStringLiteral("stopped"), [&](MainWindow& window) {
        expectLogsWrap(window, ModuleID::diskSpeed);
        for (const QLabel* label : window.content()->page(ModuleID::diskSpeed)->findChildren<QLabel*>())
            EXPECT_NE(label->text(), QStringLiteral("None"));
    });
}

TEST_F(ToolPagesScreenshotTest, FreqCheckWithAPlanOfUnitsAndAScan) {
    using Manufacturer = FreqCheckData::Manufacturer;
    FreqCheckViewModel& freq = app->freqCheck();
    // Starts from an empty plan, which the row numbers counted below rely on.
    freq.clearAll();
    const std::pair<Manufacturer, const char*> units[] = {
        {Manufacturer::preston, "6/36"}, {Manufacturer::preston, "12/24"},
        {Manufacturer::arri, "1"},       {Manufacturer::arri, "7"},
        {Manufacturer::arri, "12"},      {Manufacturer::cmotion, "3"}};
    // The next free row for each maker. A maker's first lookup creates a zero, so Preston gets
    // rows 0 and 1, ARRI 0 to 2 and cmotion 0; the count steps up after each use.
    std::map<Manufacturer, std::int64_t> rows;
    for (const auto& [maker, channel] : units) {
        freq.addUnit(maker);
        freq.setChannel(maker, rows[maker]++, channel);
    }
    // Must be set before the scan starts, so that the test does not depend on an analyzer being
    // connected.
    freq.editSettings([](FreqCheckSettings& s) { s.scan.useMock = true; });
    freq.scanNow();
    // The scan posts its result through the application's scheduler.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Waiting turns Qt's event loop but not this scheduler, which the test drives by hand;
            // without this call the result would never arrive. A scan that ends without a result
            // runs into the time limit.
            scheduler->runPosted();
            return !freq.isScanning() && freq.scanResult();
        },
        30000));
    flushLogs();

    expectFitsAtEverySize(ModuleID::freqCheck, QStringLiteral("plan"));
}

TEST_F(ToolPagesScreenshotTest, FlickerFreeForAnOddFrameRateAbroad) {
    FlickerFreeViewModel& flicker = app->flickerFree();
    flicker.setFps("119.88");
    flicker.selectCountry("United Arab Emirates");
    // Set after the country, so that it holds whatever the country's choice brought with it.
    flicker.setFlickerSource(FlickerSource::hz50);
    expectFitsAtEverySize(ModuleID::flickerFree, QStringLiteral("abroad"));
}

TEST_F(ToolPagesScreenshotTest, ExposureDeltaBetweenTwoCameras) {
    ExposureDeltaViewModel& exposure = app->exposureDelta();
    // The presets go first, so that the values typed below are not overwritten by them.
    exposure.setCameraPreset(ExposureCameraPreset::sonyVenice2, ExposureSide::base);
    exposure.setCameraPreset(ExposureCameraPreset::arriAlexa35, ExposureSide::desired);
    // Applied from top to bottom. The two sides lie far apart on purpose: 119.88 is five times
    // 23.976, and from T2.8 to T1.4 is two stops.
    const std::tuple<ExposureSide, ExposureSideField, const char*> fields[] = {
        {ExposureSide::base, ExposureSideField::fps, "23.976"},
        {ExposureSide::base, ExposureSideField::shutterAngle, "172.8"},
        {ExposureSide::base, ExposureSideField::ndFilter, "1.2"},
        {ExposureSide::base, ExposureSideField::tStop, "2.8"},
        {ExposureSide::desired, ExposureSideField::fps, "119.88"},
        {ExposureSide::desired, ExposureSideField::offSpeedFps, "119.88"},
        {ExposureSide::desired, ExposureSideField::shutterAngle, "45"},
        {ExposureSide::desired, ExposureSideField::tStop, "1.4"},
        {ExposureSide::desired, ExposureSideField::ei, "1600"}};
    for (const auto& [side, field, text] : fields) exposure.setField(side, field, text);
    expectFitsAtEverySize(ModuleID::exposureDelta, QStringLiteral("two-cameras"));
}

TEST_F(ToolPagesScreenshotTest, TagsmithWithALabelSetOfSeveralDrives) {
    ProjectSettings project = app->project().settings();
    project.job = "2026-058";
    project.client = "Lantern Pictures International";
    // The long dash lies outside ASCII, so the label text must come through as UTF-8.
    project.project = "Harbour Lights — Second Unit";
    app->project().setSettings(project);

    TagsmithViewModel& labels = app->tagsmith();
    for (const Copy copy : {Copy::master, Copy::clone, Copy::clone, Copy::vfx, Copy::shuttle})
        labels.addDrive(copy);
    labels.setPrintBoxLabels(true);
    labels.updateBoxName("HARBOUR LIGHTS SECOND UNIT — WEEK 2 MASTERS");
    labels.setPrintWarningLabel(true);
    labels.refreshPreview();
    // The labels are rendered in the background. Five drives call for at least five; the box and
    // warning labels may add more, hence no exact count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return labels.renderedLabels().size() >= 5; }, 10000));

    expectFitsAtEverySize(ModuleID::tagsmith, QStringLiteral("label-set"));
}

} // namespace
} // namespace reelkit
