/*
 * Exercises the settings page's model on top of a real settings store and judges it by the lines
 * it logs, the files it writes and the master configuration left in the store. A test queues
 * answers for the fake file dialogs, calls a command on the model, then moves the manual scheduler
 * on so that the log can be read. The store takes its time from a clock the fixture holds, which
 * makes the stamps predictable. The model works on the store and the store on its defaults, so
 * they have to be taken down in that order.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>

#include <cstdlib>

#include "app/SettingsViewModel.h"
#include "core/AppInfo.h"
#include "core/SettingsStore.h"
#include "platform/QSettingsUserDefaults.h"
#include "support/FakeDialogService.h"
#include "support/FullDiskDefaults.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using test::readText;

// Members are destroyed in reverse order of declaration: the model goes before the store it uses,
// and the store before the defaults and clock it reads. New members that either of them refers to
// belong above them.
class SettingsViewModelTest : public ::testing::Test {
protected:
    test::TempDir dir;
    MemoryUserDefaults defaults;
    // The store reads this through a lambda, so moving it on changes the stamps of later writes
    // without a rebuild.
    std::chrono::system_clock::time_point now = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14};
    std::unique_ptr<SettingsStore> store;
    test::FakeDialogService dialogs;
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    std::unique_ptr<SettingsViewModel> model;

    void SetUp() override { build(); }

    // Called again within a test, this acts like a relaunch: the defaults and the files in the
    // folder stay, while store and model start anew. The old model is dropped first because it
    // refers to the store that the next statement replaces.
    void build() {
        model.reset();
        store = std::make_unique<SettingsStore>(
            defaults, SettingsStore::Locations{dir / "support", dir / "home"}, [this] { return now; });
        model = std::make_unique<SettingsViewModel>(*store, dialogs, scheduler);
    }

    /// The committed log as "severity|message" lines.
    std::vector<std::string> log() {
        // Lines are committed through the scheduler, so time has to move before the log is read or
        // the latest entries would be absent.
        scheduler->advance(50ms);
        std::vector<std::string> lines;
        for (const auto& line : model->log().lines())
            lines.push_back(std::string(toString(line.severity)) + "|" + line.message.toStdString());
        return lines;
    }
    std::vector<std::string> logAfterStartup() {
        auto lines = log();
        // Drops the two lines written at every start. The log must already hold both of them,
        // since the range is erased without a check.
        lines.erase(lines.begin(), lines.begin() + 2);
        return lines;
    }

    /// A module that takes any record but one holding "bad" (or none, when
    /// it does not `accept`), and hands out the last one it took.
    void addModule(ModuleID id, std::string record, bool accept = true) {
        // The callbacks outlive this function, so the record is held by shared pointer. Export and
        // import use the same string, which is how an imported record turns up in the next export.
        auto current = std::make_shared<std::string>(std::move(record));
        store->registerModule(
            id, [current] { return std::optional<std::string>(*current); },
            [accept, current](std::string_view data) {
                // A module that does not accept keeps its old record and reports failure through
                // the return value.
                if (accept) *current = std::string(data);
                return accept;
            },
            [](std::string_view data) -> std::optional<std::string> {
                // This is the check made on a record before it is taken: no value means usable, a
                // text is the reason for refusing. It is a plain search, so "bad" counts wherever
                // it stands, as a key or inside a value.
                if (data.find("bad") == std::string_view::npos) return std::nullopt;
                return std::string("member \"bad\" is -1; it must be from 1 to 99");
            });
    }
};

TEST_F(SettingsViewModelTest, StartsWithTwoLinesAndRegistersTheMasterConfig) {
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "info|Tunewell module ready.",
                         "info|State auto-persists to the settings file \u2014 every "
                         "change is restored at next launch."}));
    // Nothing in the fixture registers this module, so its presence comes from building the model.
    EXPECT_TRUE(store->isRegistered(ModuleID::settings));
}

TEST_F(SettingsViewModelTest, TheSecondLineNamesTheFileTheStorageKeepsTheSettingsIn) {
    // The storage itself says where it writes; the text follows it rather
    // than a name of its own.
    const auto file = dir.path() / "config" / "Reelkit.ini";
    QSettingsUserDefaults onDisk(file.string());
    store = std::make_unique<SettingsStore>(
        onDisk, SettingsStore::Locations{dir / "support", dir / "home"}, [this] { return now; });
    model = std::make_unique<SettingsViewModel>(*store, dialogs, scheduler);
    EXPECT_EQ(log().at(1), "info|State auto-persists to " +
                               SettingsStore::pathForDisplay(file).toStdString() +
                               " \u2014 every change is restored at next launch.");
    EXPECT_EQ(store->fileForDisplay().toStdString(),
              SettingsStore::pathForDisplay(file).toStdString());
    // The on-disk defaults are local to this test, while the fixture's members live until after
    // it. Both users are therefore released here, the model before the store.
    model.reset();
    store.reset();
}

TEST(SettingsFileForDisplayTest, TheHomeFolderIsWrittenAsATilde) {
    // getenv gives null when the variable is unset, and a string must not be built from null. The
    // empty text used instead is caught by the assertion below.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ASSERT_FALSE(home.empty());
    const struct {
        std::string path;
        std::string shown;
    } cases[] = {
        {home + "/.config/Reelkit/Reelkit.ini", "~/.config/Reelkit/Reelkit.ini"},
        {"/etc/xdg/Reelkit/Reelkit.ini", "/etc/xdg/Reelkit/Reelkit.ini"},
        // Only the home folder itself, not a folder that starts like it.
        {home + "x/Reelkit.ini", home + "x/Reelkit.ini"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsStore::pathForDisplay(c.path).toStdString(), c.shown) << c.path;
}

// The old configuration is written after SetUp has run, so it takes a second build to find it. The
// migration is reported after the two lines of a normal start, which makes it the third.
TEST_F(SettingsViewModelTest, AHomeFolderMigrationIsTheThirdLine) {
    const std::string master = encodeRecord(MasterConfig::defaults());
    const auto homeFile = dir.write("home/Library/Reelkit/reelkit_config.json", master);
    build();
    const auto lines = log();
    ASSERT_EQ(lines.size(), 3u);
    // The path may be shown in full or shortened with a tilde, and both forms are accepted.
    EXPECT_TRUE(lines[2].starts_with("success|Migrated master config from " + homeFile.string()) ||
                lines[2].starts_with("success|Migrated master config from ~/Library/Reelkit/"))
        << lines[2];
    EXPECT_TRUE(lines[2].ends_with(").")) << lines[2];
}

TEST_F(SettingsViewModelTest, ChoosingAndClearingPathsStoresStampedCopies) {
    // One answer is used for each browse call, in this order; the empty one stands for a cancelled
    // dialog. Clearing asks nothing and so needs no answer.
    dialogs.answers = {dir / "defaults.json", dir / "work.json", dir / "Excluded", std::nullopt};
    model->browseDefaultSettings();
    model->browseWorkingConfig();
    model->browseExcludedDirectory();
    model->browseExcludedDirectory(); // cancelled: no change, no line
    model->clearExcludedDirectory();

    // The configuration keeps full paths, although the log names the two files by file name only.
    // The excluded directory is logged in full.
    EXPECT_EQ(store->master().defaultSettingsPath, (dir / "defaults.json").string());
    EXPECT_EQ(store->master().workingConfigPath, (dir / "work.json").string());
    EXPECT_EQ(store->master().autoRefExcludedDir, "");
    EXPECT_EQ(dialogs.requests[0].title, "Select Default Settings File");
    EXPECT_EQ(dialogs.requests[1].suggestedName, "reelkit_working.json");
    EXPECT_EQ(dialogs.requests[2].title, "Select Directory to Exclude from Auto Reference");
    EXPECT_EQ(logAfterStartup(),
              (std::vector<std::string>{
                  "info|Default settings file: defaults.json",
                  "info|Working configuration file: work.json",
                  "info|Auto Reference excluded directory: " + (dir / "Excluded").string(),
                  "info|Auto Reference excluded directory cleared."}));
    // Reads the record straight from the defaults, which shows that the changes were written
    // through and stamped with the fixture's clock and not just held in memory.
    EXPECT_EQ(SettingsStore::read<MasterConfig>(defaults, "Reelkit.master")->lastUpdated,
              "2026-12-14T00:00:00Z");
}

TEST_F(SettingsViewModelTest, SavingAsWorkingNeedsAPathAndReplacesTheFile) {
    // No path has been chosen yet, so nothing is written and the user is told where to set one.
    model->saveCurrentAsWorking();
    EXPECT_EQ(logAfterStartup(), (std::vector<std::string>{
                                     "warning|No working configuration file set. Choose one in "
                                     "Working Configuration first."}));

    auto master = store->master();
    master.workingConfigPath = (dir / "work.json").string();
    store->setMaster(master);
    model->saveCurrentAsWorking();
    // The five seconds tell the two saves apart: a creation stamp ending in 00:00:05 can only come
    // from the second, so the file was replaced and not left as it was.
    now += std::chrono::seconds(5);
    model->saveCurrentAsWorking();
    const auto document = nlohmann::ordered_json::parse(readText(dir / "work.json"));
    EXPECT_EQ(document["_metadata"]["description"], "Working configuration snapshot");
    EXPECT_EQ(document["_metadata"]["created"], "2026-12-14T00:00:05Z");
    EXPECT_EQ(document["settings"]["working_config_path"], (dir / "work.json").string());
    EXPECT_EQ(log().back(), "success|Saved current state as working configuration: work.json");

    // The parent folder does not exist, so the write itself fails; this is reported as an error,
    // unlike the missing path above, which is a warning.
    master.workingConfigPath = (dir / "no-such-folder" / "w.json").string();
    store->setMaster(master);
    model->saveCurrentAsWorking();
    EXPECT_TRUE(log().back().starts_with("error|Save failed: ")) << log().back();
}

TEST_F(SettingsViewModelTest, ExportCountsWhatTheFileHoldsAndNamesWhatWasLeftOut) {
    addModule(ModuleID::sync, R"({"a":1})");
    // This record is not JSON, so the export cannot include it. The other two modules are still
    // written, and the summary drops to a warning because something was left out.
    addModule(ModuleID::project, "broken");
    dialogs.answers = {dir / "universal.json"};
    model->exportUniversalSettings();
    EXPECT_EQ(dialogs.requests[0].suggestedName, "reelkit_universal.json");
    const auto document = nlohmann::ordered_json::parse(readText(dir / "universal.json"));
    EXPECT_EQ(document["_metadata"]["description"], "Exported from Reelkit " + AppInfo::version());
    // The two plain strings in braces make a JSON array, so this compares both the names and their
    // order. The module left out must not be listed.
    EXPECT_EQ(document["_metadata"]["modules"], nlohmann::ordered_json({"settings", "sync"}));
    EXPECT_EQ(logAfterStartup(),
              (std::vector<std::string>{
                  "warning|Exported 2 module(s) to universal.json",
                  "warning|  \u2022 left out Plotwell (its settings could not be read)"}));
}

// A hard link is a second name for the same file content. The export puts a new file under the
// chosen name instead of writing into the old one, so the other name goes on showing "old". The
// user has to be told, since the two names no longer share their content.
TEST_F(SettingsViewModelTest, AnExportOverAFileWithOtherHardLinksSaysTheyKeepTheOldContent) {
    dir.write("universal.json", "old");
    std::filesystem::create_hard_link(dir / "universal.json", dir / "team-copy.json");
    dialogs.answers = {dir / "universal.json"};
    model->exportUniversalSettings();
    EXPECT_EQ(readText(dir / "team-copy.json"), "old");
    const auto lines = logAfterStartup();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "warning|\u201cuniversal.json\u201d had 1 other hard link; it keeps "
                            "the previous content.");
}

// A newer version's settings, found in the master configuration at start
// and in a module's record read later, are named in this log; changing
// the configuration keeps them.
TEST_F(SettingsViewModelTest, SettingsOfANewerVersionAreNamedAndKept) {
    auto master = nlohmann::ordered_json::parse(encodeRecord(MasterConfig::defaults()));
    master["theme_of_the_future"] = "dark";
    defaults.setData("Reelkit.master", master.dump());
    // Stored before the rebuild, but read only when the module loads its record, so its warning
    // comes after the one for the master configuration.
    defaults.setData("Reelkit.module.sync", R"({"count":1,"speed_limit":5})");
    build();
    // Stands in for a module's record type that knows a single member, count. That leaves
    // speed_limit as the member it does not know.
    struct Counted {
        std::int64_t count = 0;
        nlohmann::ordered_json toJson() const { return {{"count", count}}; }
        static Counted fromJson(const nlohmann::ordered_json& json) { return {json.value("count", std::int64_t{0})}; }
    };
    ASSERT_TRUE(store->load<Counted>(ModuleID::sync));
    EXPECT_EQ(logAfterStartup(),
              (std::vector<std::string>{
                  "warning|Found in the stored master configuration: settings that this version of Reelkit does "
                  "not know, written by a newer version (theme_of_the_future). They are kept as they are.",
                  "warning|Found in the stored Twinnel settings: settings that this version of Reelkit does not "
                  "know, written by a newer version (speed_limit). They are kept as they are."}));
    // Toggles an unrelated setting to force the master configuration to be written again; the
    // unknown member has to survive that round trip and not only the first read.
    auto changed = store->master();
    changed.autoSaveEnabled = !changed.autoSaveEnabled;
    store->setMaster(changed);
    EXPECT_EQ(nlohmann::ordered_json::parse(*defaults.data("Reelkit.master"))["theme_of_the_future"], "dark");
}

// The folder is missing, so the file cannot be created. The error must be the only line, with no
// summary of exported modules beside it.
TEST_F(SettingsViewModelTest, ExportToAnUnwritablePlaceIsAnError) {
    dialogs.answers = {dir / "missing" / "u.json"};
    model->exportUniversalSettings();
    const auto lines = logAfterStartup();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("error|Export failed: ")) << lines[0];
}

// Whoever made an earlier export read-only, the new one leaves it as it
// was and says why; the same export elsewhere goes ahead.
TEST_F(SettingsViewModelTest, AnExportOverAReadOnlyFileLeavesItAndSaysWhy) {
    const auto earlier = dir.write("kept.json", "the team's copy");
    // Replaces the whole mode with read access for owner and group. The same mode is compared at
    // the end, since swapping in a new file could keep the text's name but lose its permissions.
    std::filesystem::permissions(earlier, std::filesystem::perms::owner_read | std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::replace);
    dialogs.answers = {earlier};
    model->exportUniversalSettings();
    const auto lines = logAfterStartup();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "error|Export failed: Could not write \u201ckept.json\u201d: it is read-only, so it was "
                        "left as it is");
    EXPECT_EQ(readText(earlier), "the team's copy");
    EXPECT_EQ(std::filesystem::status(earlier).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
}

TEST_F(SettingsViewModelTest, ImportReportsEachModuleAndWhetherItChanged) {
    addModule(ModuleID::sync, "{}");
    addModule(ModuleID::housekeeping, "{}");
    // The member named trash reaches the housekeeping module, so a module's key in the file can
    // differ from its name in the log. Two members find a module and one does not, giving applied
    // 2 and skipped 1. The sync record equals the one already held and is marked as no change; the
    // trash record differs from the empty one.
    dir.write("in.json", R"({"sync":{},"trash":{"days":3},"elsewhere":{}})");
    dialogs.answers = {dir / "in.json"};
    model->importUniversalSettings();
    EXPECT_EQ(logAfterStartup(),
              (std::vector<std::string>{
                  "success|Imported from in.json: applied 2, skipped 1, failed 0",
                  "info|  \u2022 applied Twinnel (no change)",
                  "info|  \u2022 applied Housekeeping",
                  "debug|  \u2022 skipped elsewhere (no module registered)"}));
}

// An import is all or nothing: records are checked before any is applied, so one unusable module
// holds back the good ones in the same file. The log names the module at fault and the reason.
TEST_F(SettingsViewModelTest, AFileThatCannotBeAppliedWholeAppliesNothingAndSaysWhy) {
    addModule(ModuleID::sync, "{}");
    addModule(ModuleID::housekeeping, "{}");
    auto incomplete = nlohmann::ordered_json::parse(encodeRecord(MasterConfig::defaults()));
    incomplete.erase("skip_camera_rolls");
    // Differs from the defaults on purpose. If these settings were applied despite the bad record
    // beside them, the comparison at the end would see it.
    auto changed = MasterConfig::defaults();
    changed.autoSaveEnabled = true;
    struct Case {
        const char* name;
        std::string document;
        std::vector<std::string> log;
    };
    // A declared foreign format is reported alone, without a list of its members. Without one,
    // each unknown member is named as skipped, but the metadata member is not treated as a module
    // and so gets no such line.
    const Case cases[] = {
        {"show.cardwise",
         R"({"format":"cardwise-project","version":1,"project":{},"entries":[]})",
         {"error|Import failed: show.cardwise is a \u201ccardwise-project\u201d file, not a "
          "settings export; nothing was applied."}},
        {"frame-lines.json", R"({"cameraID":"x","frameLines":[],"frameLeader":{}})",
         {"error|Import failed: frame-lines.json holds no module's settings, so it is not a "
          "settings export; nothing was applied.",
          "debug|  \u2022 skipped cameraID (no module registered)",
          "debug|  \u2022 skipped frameLines (no module registered)",
          "debug|  \u2022 skipped frameLeader (no module registered)"}},
        {"metadata.json", R"({"_metadata":{"version":"1.0"}})",
         {"error|Import failed: metadata.json holds no module's settings, so it is not a "
          "settings export; nothing was applied."}},
        {"half.json",
         nlohmann::ordered_json{{"settings", changed.toJson()},
                                {"sync", {{"bad", -1}}},
                                {"housekeeping", incomplete}}
             .dump(),
         {"error|Import failed: half.json holds settings that cannot be used; nothing was "
          "applied.",
          "error|  \u2022 failed Twinnel: member \"bad\" is -1; it must be from 1 to 99"}},
        {"master.json", nlohmann::ordered_json{{"settings", incomplete}}.dump(),
         {"error|Import failed: master.json holds settings that cannot be used; nothing was "
          "applied.",
          "error|  \u2022 failed Tunewell: missing member \"skip_camera_rolls\""}},
    };
    const auto before = store->master();
    for (const auto& c : cases) {
        dir.write(c.name, c.document);
        dialogs.answers = {dir / c.name};
        // The log grows over all the cases, so the lines already there are counted and cut off
        // afterwards, leaving those of the current import.
        const auto already = log().size();
        model->importUniversalSettings();
        auto lines = log();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(already));
        EXPECT_EQ(lines, c.log) << c.name;
    }
    EXPECT_EQ(store->master(), before);
}

// Applying the master configuration logs a line of its own while the import is still under way, so
// that line stands before the summary. The changed auto-save flag is why the module is not marked
// as unchanged.
TEST_F(SettingsViewModelTest, AnImportedMasterConfigIsAppliedAndLoggedFirst) {
    auto settings = MasterConfig::defaults();
    settings.autoSaveEnabled = true;
    dir.write("in.json", nlohmann::ordered_json{{"settings", settings.toJson()}}.dump());
    dialogs.answers = {dir / "in.json"};
    model->importUniversalSettings();
    EXPECT_TRUE(store->master().autoSaveEnabled);
    EXPECT_EQ(logAfterStartup(),
              (std::vector<std::string>{
                  "info|Applied imported settings.",
                  "success|Imported from in.json: applied 1, skipped 0, failed 0",
                  "info|  \u2022 applied Tunewell"}));
}

TEST_F(SettingsViewModelTest, UnreadableAndNonObjectFilesAreErrors) {
    dir.write("list.json", "[1,2,3]");
    // The first file does not exist, the second is valid JSON of the wrong kind, and the third
    // dialog is cancelled. A cancelled dialog leaves no trace, hence two lines for three calls.
    dialogs.answers = {dir / "absent.json", dir / "list.json", std::nullopt};
    model->importUniversalSettings();
    model->importUniversalSettings();
    model->importUniversalSettings(); // cancelled
    const auto lines = logAfterStartup();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("error|Import failed: ")) << lines[0];
    EXPECT_EQ(lines[1], "error|Import failed: list.json is not a JSON object of settings.");
}

TEST_F(SettingsViewModelTest, HugeAndSpecialFilesAreRefusedBeforeTheyAreRead) {
    const auto huge = dir / "huge.json";
    dir.write("huge.json", "{}");
    // Grows the file to 2 GiB without writing the data. The 2,147,483,648 bytes appear as 2.1 GB
    // in the message because the size is given in powers of ten.
    std::filesystem::resize_file(huge, 2'147'483'648);
    const auto fifo = dir / "pipe.json";
    // Opening a pipe for reading normally waits until something opens it for writing, and nothing
    // does here. The kind of file therefore has to be checked before opening it, or this test
    // would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    dialogs.answers = {huge, fifo};
    const auto before = store->master();
    model->importUniversalSettings();
    model->importUniversalSettings();
    EXPECT_EQ(logAfterStartup(),
              (std::vector<std::string>{"error|Import failed: \u201chuge.json\u201d is 2.1 GB; a "
                                        "settings file can be at most 4 MB.",
                                        "error|Import failed: Could not read "
                                        "\u201cpipe.json\u201d: it is not a regular file"}));
    EXPECT_EQ(store->master(), before);
}

using test::FullDiskDefaults;

// Follows a failure from the storage to the user: an unbroken run of failed saves is told once, in
// the log and in a dialog, and only a save that works in between makes the next failure news
// again.
TEST_F(SettingsViewModelTest, AFailedSaveIsReportedOnceNotOnEveryChange) {
    FullDiskDefaults disk;
    // The model is dropped before its store is replaced, as it must not be left referring to a
    // store that is gone.
    model.reset();
    store = std::make_unique<SettingsStore>(
        disk, SettingsStore::Locations{dir / "support", dir / "home"}, [this] { return now; });
    model = std::make_unique<SettingsViewModel>(*store, dialogs, scheduler);
    // The store's first write at start (the one-time migration flag) failed
    // already; the changes after it fail as well and are not said again.
    for (const char* path : {"/a", "/b", "/c"}) {
        auto master = store->master();
        master.workingConfigPath = path;
        store->setMaster(master);
    }
    // The failure reaches the log and the dialog through the event loop, so pending events are
    // handled before either is looked at.
    QCoreApplication::processEvents();
    const std::string message =
        "Couldn't save settings: Could not write \u201cReelkit.ini\u201d: No space left on device";
    const auto lines = logAfterStartup();
    EXPECT_EQ(lines, std::vector<std::string>{"error|" + message});
    ASSERT_EQ(dialogs.warnings.size(), 1u);
    EXPECT_EQ(dialogs.warnings[0].first, message);
    // A failed save does not roll back the change: the store goes on with the latest value in
    // memory, here the last of the three paths.
    EXPECT_EQ(store->master().workingConfigPath, "/c");

    EXPECT_EQ(store->saveFailure(), message);

    // Saved again, then full again: said anew.
    for (const bool full : {false, true}) {
        // The first pass lets a write succeed, which clears the recorded failure; the second fills
        // the disk again and must set it anew.
        disk.full = full;
        auto master = store->master();
        master.workingConfigPath = full ? "/full" : "/saved";
        store->setMaster(master);
        EXPECT_EQ(store->saveFailure().has_value(), full);
    }
    QCoreApplication::processEvents();
    // Events run only after both changes, yet each turn is reported: the recovery adds a log line
    // but no dialog, and the new failure adds both, which brings the dialogs from one to two.
    EXPECT_EQ(dialogs.warnings.size(), 2u);
    EXPECT_EQ(logAfterStartup(),
              (std::vector<std::string>{"error|" + message, "success|Settings are saved again.",
                                        "error|" + message}));
    model.reset();
    store.reset(); // before the disk it reports on
}

// The registration stays in the store after the model that made it is destroyed. Its callbacks
// must notice this and give up instead of reaching into the dead model: an export then lists the
// module as left out, and an import of a valid record lists it as failed.
TEST_F(SettingsViewModelTest, RegistrationOutlivingTheModelAnswersNothing) {
    model.reset();
    const auto exported = store->exportUniversalSettings("x");
    EXPECT_EQ(exported.leftOut, std::vector<ModuleID>{ModuleID::settings});
    const auto result = store->importUniversalSettings(
        nlohmann::ordered_json{{"settings", MasterConfig::defaults().toJson()}}.dump());
    EXPECT_EQ(result.failed, std::vector<ModuleID>{ModuleID::settings});
}

} // namespace
} // namespace reelkit
