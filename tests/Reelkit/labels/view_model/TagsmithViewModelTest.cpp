#include <gtest/gtest.h>

#include <QSignalSpy>

#include "TagsmithViewModelFixture.h"
#include "platform/JsonRecord.h"

namespace reelkit::test {
namespace {

using Fixture = TagsmithViewModelFixture;
const std::string key(TagsmithViewModel::settingsKey);

// --- Start-up and setup --------------------------------------------------------

TEST_F(Fixture, StartsWithDefaultsAndTheLiveProjectWithoutWriting) {
    auto& vm = model();
    const auto& set = vm.settings().set;
    EXPECT_TRUE(set.drives.empty());
    EXPECT_EQ(vm.settings().tapeSize, TagsmithTapeSize::tze24mm);
    EXPECT_TRUE(set.printBoxLabels);
    EXPECT_FALSE(set.printWarningLabel);
    EXPECT_EQ(set.driveLabelCopies, 1);
    EXPECT_EQ(set.boxLabelCopies, 1);
    EXPECT_EQ(set.project, ProjectRef::make(project));
    EXPECT_EQ(set.project.name.find("1234"), 0u);
    EXPECT_FALSE(defaults.contains(key));
    EXPECT_TRUE(vm.renderedLabels().empty());
    EXPECT_TRUE(store().isRegistered(ModuleID::tagsmith));
    EXPECT_EQ(logLines().back(),
              std::pair(LogSeverity::info,
                        std::string("Tagsmith authoring ready. Create a set, add drives, then "
                                    "render previews or export PDF/PNG.")));

    vm.setPrintWarningLabel(true);
    ASSERT_TRUE(defaults.contains(key));
    EXPECT_TRUE(decodeRecord<TagsmithSettings>(*defaults.data(key))->set.printWarningLabel);
}

TEST_F(Fixture, StoredSettingsComeBackWithTheCurrentProject) {
    model().addDrive(Copy::clone);
    model().updateTapeSize(TagsmithTapeSize::dk62mm);
    project.client = "Daybreak";
    rebuild();
    auto& vm = model();
    EXPECT_EQ(vm.settings().set.drives.size(), 1u);
    EXPECT_EQ(vm.settings().tapeSize, TagsmithTapeSize::dk62mm);
    EXPECT_EQ(vm.settings().set.project, ProjectRef::make(project));
    EXPECT_EQ(vm.renderedLabels().size(), 2u); // the drive and its box label
}

TEST_F(Fixture, UnreadableStoredSettingsAreKeptAsideAndReported) {
    defaults.setData(key, "{\"set\": {\"drives\": 12}}");
    auto& vm = model();
    EXPECT_TRUE(vm.settings().set.drives.empty());
    EXPECT_EQ(*defaults.data(key + ".unreadable"), "{\"set\": {\"drives\": 12}}");
    EXPECT_EQ(logLines().front().first, LogSeverity::warning);
    EXPECT_NE(logLines().front().second.find("could not be read"), std::string::npos);
    vm.addDrive(Copy::master);
    // The edit replaces the record but never the kept copy.
    EXPECT_EQ(*defaults.data(key + ".unreadable"), "{\"set\": {\"drives\": 12}}");
}

TEST_F(Fixture, SetupOperationsStoreWhatTheyAreGiven) {
    struct Case {
        const char* name;
        std::function<void(TagsmithViewModel&)> edit;
        std::function<bool(const TagsmithSet&)> check;
    };
    const std::vector<Case> cases = {
        {"copies 0 gives 1", [](auto& vm) { vm.setDriveLabelCopies(0); },
         [](const auto& s) { return s.driveLabelCopies == 1; }},
        {"copies 25 gives 10", [](auto& vm) { vm.setBoxLabelCopies(25); },
         [](const auto& s) { return s.boxLabelCopies == 10; }},
        {"logo scale without logo", [](auto& vm) { vm.setLogoScale(5); },
         [](const auto& s) { return !s.logo; }},
        {"blank box name", [](auto& vm) { vm.updateBoxName("   \n"); },
         [](const auto& s) { return !s.boxName; }},
        {"box name kept as typed", [](auto& vm) { vm.updateBoxName(" Box A "); },
         [](const auto& s) { return s.boxName == std::optional<std::string>(" Box A "); }},
        {"term trimmed", [](auto& vm) { vm.updateRoleLabel(Copy::clone, "  BACKUP "); },
         [](const auto& s) { return s.roleLabels.at("clone") == "BACKUP"; }},
        {"blank term removes",
         [](auto& vm) {
             vm.updateRoleLabel(Copy::clone, "BACKUP");
             vm.updateRoleLabel(Copy::clone, "   ");
         },
         [](const auto& s) { return s.roleLabels.empty(); }},
        {"red element", [](auto& vm) { vm.setRedElement(TagsmithElement::driveName, true); },
         [](const auto& s) { return s.redElements.count(TagsmithElement::driveName) == 1; }},
        {"text font unchanged", [](auto& vm) { vm.setTextFont(std::string("No Such Font")); },
         [](const auto& s) { return s.fonts.text == std::optional<std::string>("No Such Font"); }},
    };
    for (const auto& c : cases) {
        rebuild();
        defaults.remove(key);
        c.edit(model());
        EXPECT_TRUE(c.check(model().settings().set)) << c.name;
        // Stored as shown; an edit that changes nothing writes nothing.
        if (const auto stored = defaults.data(key)) {
            EXPECT_TRUE(c.check(decodeRecord<TagsmithSettings>(*stored)->set)) << c.name;
        }
    }
    EXPECT_EQ(model().roleLabelOverride(Copy::clone), "");
    EXPECT_TRUE(model().samsungFormatLimitApplies());
    model().updateTapeSize(TagsmithTapeSize::dk29mm);
    EXPECT_FALSE(model().samsungFormatLimitApplies());
}

TEST_F(Fixture, LogoScaleIsClampedOnAnExistingLogo) {
    const auto png = dir.path() / "logo.png";
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::black);
    ASSERT_TRUE(image.save(QString::fromStdString(png.string())));
    dialogs.answers = {png};
    model().chooseLogo();
    ASSERT_TRUE(model().settings().set.logo);
    EXPECT_TRUE(logged(LogSeverity::success, "Logo set from logo.png."));
    EXPECT_EQ(dialogs.requests.back().title, "Choose Label Logo");
    model().setLogoScale(5);
    EXPECT_EQ(model().settings().set.logo->scale, 2.0);
    model().setLogoScale(0.1);
    EXPECT_EQ(model().settings().set.logo->scale, 0.25);
    const int writes = defaults.writeCount();
    model().setLogoScale(0.2);
    EXPECT_EQ(defaults.writeCount(), writes);

    dialogs.answers = {dir.write("not-an-image.png", "text")};
    model().chooseLogo();
    EXPECT_EQ(logLines().back().first, LogSeverity::error);
    EXPECT_EQ(model().settings().set.logo->scale, 0.25);
}

TEST_F(Fixture, ApplyRendersAgainAndKeepsTheLiveProject) {
    auto other = TagsmithSettings::defaults(ProjectSettings::defaults());
    other.tapeSize = TagsmithTapeSize::dk62mm;
    Drive drive;
    drive.id = Uuid::random();
    drive.name = "A001";
    drive.order = 1;
    other.set.drives = {drive};
    model().addDrive(Copy::master);
    ASSERT_EQ(model().renderedLabels().front().media, MediaProfiles::tze24mm());

    const auto result =
        store().importUniversalSettings("{\"tagsmith\": " + other.toJson().dump() + "}");
    EXPECT_EQ(result.applied, std::vector<ModuleID>{ModuleID::tagsmith});
    EXPECT_EQ(model().settings().tapeSize, TagsmithTapeSize::dk62mm);
    EXPECT_EQ(model().settings().set.project, ProjectRef::make(project));
    // The preview follows the applied set and its medium.
    ASSERT_FALSE(model().renderedLabels().empty());
    for (const auto& label : model().renderedLabels())
        EXPECT_EQ(label.media, MediaProfiles::dk62mm());
    EXPECT_TRUE(logged(LogSeverity::success, "Settings applied successfully."));
    EXPECT_FALSE(model().applyData("not json"));
}

// --- Preview ---------------------------------------------------------------------

TEST_F(Fixture, FocusFallsBackAndStepsWithoutWrapping) {
    auto& vm = model();
    vm.setPrintBoxLabels(false);
    addNamed("A001");
    addNamed("A002");
    addNamed("A003");
    ASSERT_EQ(stems().size(), 3u);
    EXPECT_EQ(vm.focusedLabel(std::nullopt)->id(), stems()[0]);
    vm.setFocusedLabelID(std::string("gone"));
    vm.stepFocusedLabel(1);
    EXPECT_EQ(vm.focusedLabelID(), stems()[1]);
    vm.stepFocusedLabel(5);
    EXPECT_EQ(vm.focusedLabelID(), stems()[2]);
    vm.stepFocusedLabel(1);
    EXPECT_EQ(vm.focusedLabelID(), stems()[2]);
    vm.stepFocusedGroup(-10);
    EXPECT_EQ(vm.focusedLabelID(), stems()[0]);
}

TEST_F(Fixture, CopiesFormOneGroupSelectedAsAWhole) {
    auto& vm = model();
    vm.setPrintBoxLabels(false);
    addNamed("A001");
    addNamed("A002");
    vm.setDriveLabelCopies(2);
    const auto groups = vm.labelGroups();
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups[0].copies.size(), 2u);
    vm.setGroupSelected(groups[0], false);
    EXPECT_EQ(vm.deselectedLabelIDs().size(), 2u);
    EXPECT_FALSE(vm.isGroupSelected(groups[0]));
    EXPECT_EQ(vm.selectedLabels().size(), 2u);
    EXPECT_FALSE(vm.allLabelsSelected());

    // A copy still selected keeps the group selected.
    vm.setAllLabelsSelected(true);
    vm.setGroupSelected(groups[0], false);
    vm.setGroupSelected({{groups[0].copies[1]}}, true);
    EXPECT_TRUE(vm.isGroupSelected(groups[0]));
    vm.setAllLabelsSelected(false);
    EXPECT_TRUE(vm.selectedLabels().empty());
}

TEST_F(Fixture, ARenderErrorEmptiesThePreviewUntilTheNextGoodRender) {
    auto& vm = model();
    const Uuid id = addNamed("A001");
    ASSERT_FALSE(vm.renderedLabels().empty());
    // A name far wider than any bitmap may be.
    vm.updateDriveName(id, std::string(6000, 'W'));
    EXPECT_TRUE(vm.renderedLabels().empty());
    ASSERT_TRUE(vm.exportSummary());
    EXPECT_FALSE(vm.exportSummary()->empty());
    EXPECT_EQ(vm.settings().set.drives.front().name.size(), 6000u);
    vm.updateDriveName(id, "A001");
    EXPECT_FALSE(vm.renderedLabels().empty());
    EXPECT_FALSE(vm.exportSummary());
}

// --- Drives ----------------------------------------------------------------------

TEST_F(Fixture, NewDrivesContinueTheirRolesOrder) {
    auto& vm = model();
    vm.updateRoleLabel(Copy::clone, "backup");
    vm.addDrive(Copy::clone);
    vm.addDrive(Copy::clone);
    // Orders 1 and 4: the next one is 5.
    auto settings = vm.settings();
    settings.set.drives[1].order = 4;
    ASSERT_TRUE(vm.applyData(settings.toJson().dump()));
    vm.addDrive(Copy::clone);
    const auto& added = vm.settings().set.drives.back();
    EXPECT_EQ(added.order, 5);
    EXPECT_EQ(added.name, "BACKUP_05");
    EXPECT_EQ(vm.settings().set.drives.front().name, "BACKUP_01");
    EXPECT_EQ(added.audio, vm.settings().set.project.defaultAudio);
}

TEST_F(Fixture, RemovingAndMovingRenumberTheRole) {
    auto& vm = model();
    volumes->volumes = {volumeNamed("A002")};
    vm.refreshMountedVolumes(false);
    const Uuid a = addNamed("A001");
    const Uuid b = addNamed("A002");
    const Uuid c = addNamed("A003");
    ASSERT_TRUE(vm.mountInfo(b));
    vm.removeDrive(b);
    EXPECT_FALSE(vm.mountInfo(b));
    EXPECT_EQ(vm.drive(a)->order, 1);
    EXPECT_EQ(vm.drive(c)->order, 2);

    EXPECT_FALSE(vm.canMove(a, -1));
    EXPECT_TRUE(vm.canMove(a, 1));
    EXPECT_FALSE(vm.canMove(c, 1));
    EXPECT_FALSE(vm.canMove(Uuid::random(), 0));
    vm.moveDrive(a, 1);
    EXPECT_EQ(vm.drive(a)->order, 2);
    EXPECT_EQ(vm.drive(c)->order, 1);
    vm.moveDrive(a, 1); // already last: unchanged
    EXPECT_EQ(vm.drive(a)->order, 2);
}

TEST_F(Fixture, AssigningARole) {
    auto& vm = model();
    const Uuid master = addNamed("A001");
    const Uuid clone = addNamed("B001", Copy::clone);
    const int writes = defaults.writeCount();
    vm.updateDriveCopy(clone, Copy::clone);
    EXPECT_EQ(defaults.writeCount(), writes);

    vm.updateDriveCopy(master, Copy::clone);
    EXPECT_EQ(vm.drive(master)->copy, Copy::clone);
    EXPECT_EQ(vm.drive(master)->order, 2);
    EXPECT_EQ(vm.drive(clone)->order, 1);

    // An unassigned drive with the same role still goes to the end.
    auto settings = vm.settings();
    settings.set.drives[1].copyUnassigned = true;
    ASSERT_TRUE(vm.applyData(settings.toJson().dump()));
    vm.updateDriveCopy(clone, Copy::clone);
    EXPECT_FALSE(vm.drive(clone)->copyUnassigned);
    EXPECT_EQ(vm.drive(clone)->order, 2);
    EXPECT_EQ(vm.drive(master)->order, 1);
}

TEST_F(Fixture, VolumesLinkByNormalisedNamesAndUnplugKeepsTheName) {
    volumes->volumes = {volumeNamed("shuttle 02", "/media/u/shuttle 02")};
    auto& vm = model();
    const Uuid id = addNamed("Shuttle-02", Copy::shuttle);
    ASSERT_TRUE(vm.mountInfo(id));
    EXPECT_EQ(vm.drive(id)->volumeName, std::optional<std::string>("shuttle 02"));

    QSignalSpy rendered(&vm, &TagsmithViewModel::renderedLabelsChanged);
    volumes->volumes.clear();
    vm.pollMountedVolumes();
    EXPECT_FALSE(vm.mountInfo(id));
    EXPECT_EQ(vm.drive(id)->volumeName, std::optional<std::string>("shuttle 02"));
    EXPECT_EQ(rendered.count(), 0);
    EXPECT_TRUE(logMessages().back().starts_with("Tagsmith authoring ready"));

    // A volume name of blanks is filled in too.
    auto settings = vm.settings();
    settings.set.drives[0].volumeName = "  ";
    settings.set.drives[0].name = "MASTER_01";
    volumes->volumes = {volumeNamed("Master-01")};
    ASSERT_TRUE(vm.applyData(settings.toJson().dump()));
    EXPECT_EQ(vm.drive(id)->volumeName, std::optional<std::string>("Master-01"));
    vm.refreshMountedVolumes(true);
    EXPECT_TRUE(logged(LogSeverity::info, "Found 1 mounted volume(s)."));
}

TEST_F(Fixture, AVolumeAddedAsADriveKeepsItsMount) {
    auto& vm = model();
    const auto volume = volumeNamed("RAID", "/media/u/RAID", 4'000'000'000'000);
    vm.addDrive(volume, Copy::vfx);
    const auto& drive = vm.settings().set.drives.back();
    EXPECT_EQ(drive.name, "RAID");
    EXPECT_EQ(drive.volumeName, std::optional<std::string>("RAID"));
    EXPECT_EQ(drive.copy, Copy::vfx);
    EXPECT_EQ(vm.mountInfo(drive.id), volume);
}

// --- Import ----------------------------------------------------------------------

TEST_F(Fixture, ImportedDestinationsResolveToTheirVolumes) {
    volumes->volumes = {volumeNamed("RAID", "/Volumes/RAID"),
                        volumeNamed("Job", "/Volumes/RAID/Job"),
                        volumeNamed("SHUTTLE", "/Volumes/SHUTTLE")};
    auto& vm = model();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/Volumes/RAID/Job/Day01", "Job"},        {"/Volumes/RAID", "RAID"},
        {"/Volumes/SHUTTLE2/Day01", "SHUTTLE2"},   {"/Users/me/Offload", "Offload"},
        {"/media/u/SHUTTLE 2/Day 3", "SHUTTLE 2"}, {"/srv/x/Card", "Card"},
    };
    TagsmithSyncImportJob job;
    job.slot = 1;
    for (const auto& [path, name] : cases)
        job.destinations.push_back({path, std::filesystem::path(path).filename().string()});
    const auto before = stems();
    vm.importCompletedSyncJob(job);
    const auto& drives = vm.settings().set.drives;
    ASSERT_EQ(drives.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(drives[i].name, cases[i].second) << cases[i].first;
        EXPECT_EQ(drives[i].volumeName, std::optional(cases[i].second)) << cases[i].first;
        EXPECT_TRUE(drives[i].copyUnassigned);
        EXPECT_EQ(drives[i].order, static_cast<std::int64_t>(i + 1));
    }
    EXPECT_EQ(vm.mountInfo(drives[0].id)->path, std::optional<std::string>("/Volumes/RAID/Job"));
    EXPECT_FALSE(vm.mountInfo(drives[3].id));
    // Unassigned drives stay out of the preview.
    EXPECT_EQ(stems(), before);

    const auto lines = logLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              std::pair(LogSeverity::info,
                        std::string("Imported 6 drive(s) from Sync 1. Assign a copy role to each "
                                    "before printing.")));
    EXPECT_EQ(lines.back().first, LogSeverity::warning);

    vm.updateDriveCopy(drives[0].id, Copy::master);
    EXPECT_FALSE(vm.renderedDriveLabels(drives[0].id).empty());

    const auto count = logLines().size();
    vm.importCompletedSyncJob({2, std::nullopt, {}});
    EXPECT_EQ(logLines().size(), count);
}

TEST_F(Fixture, ProjectBindingRefreshesOnlyOnAChange) {
    auto& vm = model();
    const auto count = logLines().size();
    vm.refreshProjectBinding();
    EXPECT_EQ(logLines().size(), count);
    EXPECT_FALSE(defaults.contains(key));
    project.job = "9999";
    vm.refreshProjectBinding();
    EXPECT_EQ(vm.settings().set.project, ProjectRef::make(project));
    EXPECT_TRUE(logged(LogSeverity::success, "Project data refreshed from the Project module."));
}

TEST_F(Fixture, FallbackNamesUseVolumesAndTheMountRoots) {
    const VolumePaths roots({"/media/u", "/mnt"});
    EXPECT_EQ(TagsmithViewModel::fallbackDriveName("/Volumes/X", "X", roots), "X");
    EXPECT_EQ(TagsmithViewModel::fallbackDriveName("/Volumes/SHUTTLE 2/Day 3", "Day 3", roots),
              "SHUTTLE 2");
    EXPECT_EQ(TagsmithViewModel::fallbackDriveName("/mnt/RAID/a/b", "b", roots), "RAID");
    EXPECT_EQ(TagsmithViewModel::fallbackDriveName("/home/me/Offload", "Offload", roots),
              "Offload");
    EXPECT_EQ(TagsmithViewModel::fallbackDriveName("/media/u", "u", roots), "u");
}

} // namespace
} // namespace reelkit::test
