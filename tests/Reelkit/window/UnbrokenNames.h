// Every page filled with what users type or pick at its longest: names of
// 40 characters with no space to break at (a production's codes for shows,
// cameras, drives and jobs), a camera's letter left blank, and deep paths
// with no space in them, alike but for their drive. The cases are shared by
// the page checks at every window size and on scaled screens.
#pragma once

#include <QTest>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PageFit.h"
#include "TarsilApp/CadrioHost.h"
#include "TarsilApp/ProjectViewModel.h"
#include "core/MasterConfig.h"
#include "core/SettingsStore.h"
#include "disk_speed/page/DiskSpeedViewModel.h"
#include "file_tools/file_comparator/FileComparatorViewModel.h"
#include "file_tools/tree_generator/TreeGeneratorViewModel.h"
#include "housekeeping/HousekeepingViewModel.h"
#include "labels/view_model/TagsmithViewModel.h"
#include "lens_data/LensDataViewModel.h"
#include "mhl_verify/MHLVerifyViewModel.h"
#include "multi_ping/view_model/MultiPingViewModel.h"
#include "planner/CardwiseViewModel.h"
#include "render_check/RenderCheckViewModel.h"
#include "rf/FreqCheckViewModel.h"
#include "stills/FrameExtractViewModel.h"
#include "sync/SyncViewModel.h"

namespace reelkit::test {

/// 40 characters and not one space.
inline const std::string unbrokenCode = "EP105_NIGHT_EXT_HARBOUR_2ND_UNIT_PICKUPS";

/// A name of 40 characters without a space, told from its fellows by `tag`
/// at its start.
inline std::string unbrokenName(const std::string& tag) {
    // The cut falls at the end, so the tag survives: `JOB` gives
    // `JOB_EP105_NIGHT_EXT_HARBOUR_2ND_UNIT_PIC`, 44 characters cut to 40. Tags must therefore be
    // short and differ from one another; one of 40 characters or more would leave nothing of the
    // code.
    return (tag + "_" + unbrokenCode).substr(0, unbrokenCode.size());
}

// Supplies the cases as a table; a test walks through it, calls `fill`, lays out and then measures
// that page. The fills capture `this`, so a case must not outlive the fixture that made it.
class UnbrokenNamesFixture : public PageScreenshotFixture {
protected:
    struct Case {
        // The page that `fill` prepares and that is to be shown afterwards.
        ModuleID module;
        // Becomes part of the screenshot's name and of the failure trace, so it should suit a file
        // name. Only the pointer is kept, which string literals allow.
        const char* tag;
        /// Types the names and picks the folders into the page's model.
        std::function<void()> fill;
    };

    /// A real folder whose path runs on without a space: drive, show, day
    /// and roll, named as a production names them.
    std::string unbrokenFolder(const std::string& drive) {
        // Only the folder under `media` varies, so `SHUTTLE_01` and `SHUTTLE_02` give paths that
        // differ by one character in the middle and match at both ends. That is the hard case for
        // shortening: an ellipsis over the middle would make them read alike. The same drive gives
        // the same path again, and some cases rely on asking twice.
        return dir.makeDir(std::filesystem::path("media") / unbrokenName(drive) / unbrokenCode /
                           "DAY_03_OF_24_20260304_UNIT_A_MAIN_UNIT" / "ORIGINAL_CAMERA_NEGATIVE_ONLINE")
            .string();
    }

    /// Every page where the user types or picks a name or a path that the
    /// page then shows.
    std::vector<Case> unbrokenNameCases() {
        // Building the table changes nothing; the work is done when a `fill` is called. The cases
        // of one test share one `app`, so what an earlier fill set is still there for the later
        // ones, and each fill must set all that its own page needs.
        return {
            {ModuleID::project, "project",
             [this] {
                 // A copy of the current settings: fields not named here keep their values, and
                 // the page learns of the changes in one step through `setSettings`.
                 ProjectSettings settings = app->project().settings();
                 settings.job = unbrokenName("JOB");
                 settings.client = unbrokenName("CLIENT");
                 settings.project = unbrokenName("PROJECT");
                 settings.outputDirectory = unbrokenFolder("SHUTTLE_01");
                 // Each custom folder name comes with its switch, here and in the pairs below, so
                 // that the name is in use and not merely stored.
                 settings.origCustom = true;
                 settings.customOrig = unbrokenName("OCF");
                 settings.audioCustom = true;
                 settings.customAudio = unbrokenName("AUDIO");
                 settings.customTranscode = true;
                 settings.customTranscodeValue = unbrokenName("TRANSCODES");
                 settings.customDit = true;
                 settings.customDitValue = unbrokenName("DIT");
                 app->project().setSettings(settings);
             }},
            {ModuleID::cadrio, "camera-labels",
             [this] {
                 tarsil::app::ProjectViewModel& model = app->cadrio().model();
                 // The model is held by reference but its state is copied, so nothing shows until
                 // `setState` hands it back.
                 tarsil::ProjectState state = model.state();
                 state.fileName = unbrokenName("FRAMING_CHART");
                 state.customCameraLabels.manufacturer = unbrokenName("MAKER");
                 state.customCameraLabels.camera = unbrokenName("CAMERA");
                 state.customCameraLabels.sensorMode = unbrokenName("SENSOR");
                 state.customCameraLabels.codec = unbrokenName("CODEC");
                 state.customCameraLabels.recordingResolution = unbrokenName("RESOLUTION");
                 model.setState(state);
             }},
            {ModuleID::lensData, "files",
             [this] {
                 const std::string xml =
                     "<fiz><data><time>01:00:00:00</time><lens><focus>1F4</focus></lens></data></fiz>";
                 std::vector<std::filesystem::path> files;
                 // Both takes lie in one folder and differ only at the start of their names, `T01`
                 // and `T02`. The extension is added after the cut, so that it stays whole: 40
                 // characters and then `.xml`.
                 for (const char* take : {"T01", "T02"})
                     files.push_back(dir.write(std::filesystem::path("media") / unbrokenName("LENS_DATA") /
                                                   unbrokenCode / (unbrokenName(take) + ".xml"),
                                               xml));
                 // Queued before the import asks for its files.
                 dialogs.multiAnswers.push_back(files);
                 app->lensData().importFiles();
             }},
            {ModuleID::tagsmith, "labels",
             [this] {
                 // Uses the same three names as the project case, so the two agree whichever runs
                 // first. Starting from the current settings also keeps the custom folder names if
                 // that case has run already.
                 ProjectSettings project = app->project().settings();
                 project.job = unbrokenName("JOB");
                 project.client = unbrokenName("CLIENT");
                 project.project = unbrokenName("PROJECT");
                 app->project().setSettings(project);
                 TagsmithViewModel& labels = app->tagsmith();
                 // The drives must exist first, as renaming goes by the id each one has been
                 // given.
                 for (const Copy copy : {Copy::master, Copy::clone, Copy::shuttle}) labels.addDrive(copy);
                 int n = 0;
                 // The counter steps up before use, so the three drives become `DRIVE_01` to
                 // `DRIVE_03`, each followed by the code.
                 for (const auto& drive : labels.settings().set.drives)
                     labels.updateDriveName(drive.id, unbrokenName("DRIVE_0" + std::to_string(++n)));
                 labels.setPrintBoxLabels(true);
                 labels.updateBoxName(unbrokenName("BOX"));
             }},
            {ModuleID::sync, "destinations",
             [this] {
                 SyncViewModel& sync = app->sync();
                 sync.setSource(1, unbrokenFolder("A003_CARD"));
                 // Three long paths at once, so that the page has to keep them apart when it
                 // shortens them.
                 sync.setDestinations(1, {unbrokenFolder("SHUTTLE_01"), unbrokenFolder("SHUTTLE_02"),
                                          unbrokenFolder("LTO_STAGING")});
                 // One flag for each destination, in the same order as the list above; the two
                 // lists must stay of equal length.
                 sync.setDestinationsEnabled(1, {true, true, true});
             }},
            {ModuleID::fileComparator, "drives",
             [this] {
                 FileComparatorViewModel& compare = app->fileComparator();
                 FileComparatorSettings settings = compare.settings();
                 settings.drivePaths = {unbrokenFolder("SHUTTLE_01"), unbrokenFolder("SHUTTLE_02"),
                                        unbrokenFolder("LTO_STAGING")};
                 // Taken from the list just filled, so that the reference is one of the compared
                 // drives, letter for letter.
                 settings.referenceDrive = settings.drivePaths.front();
                 settings.logDirectory = unbrokenFolder("DIT_CART_LOGS");
                 compare.setSettings(settings);
             }},
            {ModuleID::renderCheck, "folders",
             [this] {
                 RenderCheckViewModel& check = app->renderCheck();
                 // Slots are counted from 1. The number goes into the folder names too, so the two
                 // slots hold four different paths: `OCF_1`, `DAILIES_1`, `OCF_2` and `DAILIES_2`.
                 for (const int number : {1, 2}) {
                     RenderCheckSettings::Slot slot = check.slot(number);
                     slot.originalsPath = unbrokenFolder("OCF_" + std::to_string(number));
                     slot.transcodePath = unbrokenFolder("DAILIES_" + std::to_string(number));
                     // The tag brings its own leading underscore, as a suffix has one, and still
                     // comes out at 40 characters: `_DNXHD36_` and the first 31 of the code.
                     slot.transcodeSuffix = unbrokenName("_DNXHD36");
                     check.setSlot(number, slot);
                 }
             }},
            {ModuleID::treeGenerator, "directories",
             [this] {
                 TreeGeneratorViewModel& tree = app->treeGenerator();
                 TreeGeneratorSettings settings = tree.settings();
                 settings.directories = {unbrokenFolder("SHUTTLE_01"), unbrokenFolder("SHUTTLE_02"),
                                         unbrokenFolder("LTO_STAGING")};
                 // Points at the first of the three directories; the index must stay within the
                 // list set above.
                 settings.activeDirIndex = 0;
                 tree.setSettings(settings);
             }},
            {ModuleID::housekeeping, "folders",
             [this] {
                 HousekeepingViewModel& housekeeping = app->housekeeping();
                 HousekeepingSettings settings = housekeeping.settings();
                 settings.drxDirectory = unbrokenFolder("GRADE_RAID_DRX");
                 settings.cdlDirectory = unbrokenFolder("GRADE_RAID_CDL");
                 settings.proxyDirectory = unbrokenFolder("PROXY_RAID");
                 // The switch goes with the suffix below, so that the long one is what applies.
                 settings.useCustomSuffix = true;
                 settings.customSuffix = unbrokenName("_PROXY");
                 // Only the folder is filled in; this case does not itself switch any watching on.
                 settings.drxWatch.folderPath = unbrokenFolder("GRADE_RAID_WATCH");
                 housekeeping.setSettings(settings);
             }},
            {ModuleID::freqCheck, "sweep",
             [this] {
                 FreqCheckSettings settings = app->freqCheck().settings();
                 settings.analyzer.customLabel = unbrokenName("SWEEP");
                 app->freqCheck().setSettings(settings);
             }},
            {ModuleID::cardwise, "shows-and-cameras",
             [this] {
                 CardwiseViewModel& planner = app->cardwise();
                 addPlannerCamera();
                 addPlannerCamera();
                 // Read after both cameras were added, and copied, so that the ids stay valid
                 // while the calls below change the planner's own entries.
                 const auto entries = planner.settings().entries;
                 planner.setName(entries[0].id, unbrokenName("CAM_A"));
                 planner.setLabel(entries[0].id, "A");
                 planner.setName(entries[1].id, unbrokenName("CAM_B"));
                 // The blank letter: this camera has only its long name to be known by, while the
                 // first has both.
                 planner.setLabel(entries[1].id, "");
                 // The first show is already there and needs only a name; the second must be added
                 // before index 1 can be renamed.
                 planner.renameShow(0, unbrokenName("D01"));
                 planner.addShow();
                 planner.renameShow(1, unbrokenName("D02"));
             }},
            {ModuleID::diskSpeed, "targets",
             [this] {
                 DiskSpeedViewModel& speed = app->diskSpeed();
                 DiskSpeedSettings settings = speed.settings();
                 settings.enableProjectLog = true;
                 settings.projectLogPath = unbrokenFolder("DIT_CART_LOGS");
                 // Written back before the directories are added, so that this earlier copy cannot
                 // undo them.
                 speed.setSettings(settings);
                 speed.addDirectory(unbrokenFolder("SHUTTLE_01"));
                 speed.addDirectory(unbrokenFolder("SHUTTLE_02"));
             }},
            {ModuleID::multiPing, "devices",
             [this] {
                 MultiPingViewModel& ping = app->multiPing();
                 for (const char* name : {"CAM_A", "CAM_B"}) {
                     ping.setDraftName(unbrokenName(name));
                     // A host name as long, as a set's network names a box.
                     ping.setDraftHost(std::string(name) == "CAM_A" ? "ep105-night-ext-harbour-2nd-unit-cam-a01"
                                                                    : "ep105-night-ext-harbour-2nd-unit-cam-b01");
                     // A failed assertion leaves only this lambda, not the test that called it:
                     // the failure is recorded with the device's name, and the caller goes on to
                     // measure the page.
                     ASSERT_TRUE(ping.addDevice()) << name;
                 }
             }},
            {ModuleID::frameExtract, "output",
             [this] {
                 FrameExtractSettings settings = app->frameExtract().settings();
                 // The folder exists on disk, while the suffix is only text; both are as long as
                 // the page should ever have to show.
                 settings.outputFolder = unbrokenFolder("STILLS");
                 settings.suffix = unbrokenName("FRAME");
                 app->frameExtract().setSettings(settings);
             }},
            {ModuleID::mhlVerify, "root", [this] { app->mhlVerify().setRoot(unbrokenFolder("A003_CARD")); }},
            {ModuleID::settings, "config-files",
             [this] {
                 SettingsStore& store = app->settingsStore();
                 MasterConfig master = store.master();
                 // Both files are named inside one folder, since the same tag gives the same path,
                 // and differ only in `DEFAULTS` and `WORKING`. The folder is created but the
                 // files are not: the page is given paths to show. As with the lens files, the
                 // extension follows the cut.
                 master.defaultSettingsPath = unbrokenFolder("DIT_CART_CONFIG") + "/" + unbrokenName("DEFAULTS") + ".json";
                 master.workingConfigPath = unbrokenFolder("DIT_CART_CONFIG") + "/" + unbrokenName("WORKING") + ".json";
                 master.autoRefExcludedDir = unbrokenFolder("DIT_CART_SCRATCH");
                 // Hands back the whole copy, so that master settings not named here stay as they
                 // were.
                 store.setMaster(master);
             }},
        };
    }
};

} // namespace reelkit::test
