#include "housekeeping/HousekeepingViewModel.h"

#include "Reelkit/watch/WatchTestDoubles.h"
#include "TrashFixtures.h"
#include "core/SettingsStore.h"
#include "platform/UserDefaults.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace reelkit {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Engine = WatchFolderEngine;
using DirectoryStatus = LaunchPathProbe::DirectoryStatus;
using Strings = std::vector<std::string>;

class HousekeepingModelTest : public ::testing::Test {
protected:
    struct Probe {
        std::string path;
        std::function<void(DirectoryStatus)> answer;
    };

    test::TempDir dir;
    fs::path watched = dir.makeDir("watched");
    MemoryUserDefaults defaults;
    std::unique_ptr<SettingsStore> store = std::make_unique<SettingsStore>(
        defaults, SettingsStore::Locations{dir / "support", dir / "home"},
        [] { return std::chrono::system_clock::time_point{}; });
    std::shared_ptr<test::ManualScheduler> logScheduler = std::make_shared<test::ManualScheduler>();
    std::shared_ptr<test::ManualWatchScheduler> watchScheduler =
        std::make_shared<test::ManualWatchScheduler>();
    std::shared_ptr<test::FakeWatcher::State> watchers = std::make_shared<test::FakeWatcher::State>();
    std::shared_ptr<test::FakeTrash> trash = std::make_shared<test::FakeTrash>(dir / "bin");
    std::vector<Probe> probes;
    test::FakeDialogService dialogs;
    std::chrono::system_clock::time_point base = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};
    std::unique_ptr<HousekeepingViewModel> model;
    std::size_t seenLines = 0;

    void TearDown() override { model.reset(); }

    void build() {
        HousekeepingSetup setup;
        setup.folderProbe = [this](const std::string& path, std::function<void(DirectoryStatus)> answer) {
            probes.push_back({path, std::move(answer)});
        };
        setup.scheduler = watchScheduler;
        setup.logScheduler = logScheduler;
        setup.dataFolder = dir / "data";
        setup.watcherFactory = test::FakeWatcher::factory(watchers);
        setup.clock = [this] { return base + watchScheduler->now(); };
        setup.trash = trash;
        model = std::make_unique<HousekeepingViewModel>(*store, dialogs, setup);
        watchScheduler->settle();
        seenLines = 0;
    }

    void storeWatch(const std::function<void(WatchFolderSettings&)>& change) {
        HousekeepingSettings settings;
        settings.drxWatch.folderPath = watched.string();
        change(settings.drxWatch);
        SettingsStore::write(settings, defaults, "Reelkit.module.housekeeping");
    }

    HousekeepingSettings stored() const {
        return SettingsStore::read<HousekeepingSettings>(defaults, "Reelkit.module.housekeeping")
            .value_or(HousekeepingSettings::defaults());
    }

    static Strings lines(LogBuffer& log, std::size_t from = 0) {
        Strings out;
        for (std::size_t i = from; i < log.lines().size(); ++i)
            out.push_back(std::string(toString(log.lines()[i].severity)) + "|" +
                          log.lines()[i].message.toStdString());
        return out;
    }

    /// The DRX log lines committed since the previous call.
    Strings drxLines() {
        logScheduler->runPosted();
        logScheduler->advance(50ms);
        auto fresh = lines(model->drxLog(), seenLines);
        seenLines = model->drxLog().lines().size();
        return fresh;
    }

    void pass(std::chrono::seconds time) {
        for (auto left = time; left > 0s; left -= 1s) {
            watchScheduler->advance(1s);
            watchScheduler->settle();
        }
    }

    void arrive(const std::vector<fs::path>& files) {
        std::vector<std::string> texts;
        for (const auto& file : files) texts.push_back(file.string());
        watchers->made.back().onChange(texts);
        watchScheduler->settle();
        pass(6s);
    }

    void startOnWatchedFolder() {
        model->setWatchFolder(watched);
        model->setWatchInterval(1);
        model->startWatching();
        ASSERT_EQ(model->drxWatchEngine().status(), Engine::Status::watching());
    }
};

TEST_F(HousekeepingModelTest, StartsEachLogAndImportsOnlyReadableSettings) {
    build();
    logScheduler->advance(50ms);
    EXPECT_EQ(lines(model->drxLog()), (Strings{"info|Trash DRX Tool Started.",
                                               "info|Ready to remove those pesky .drx files."}));
    EXPECT_EQ(lines(model->cdlLog()), (Strings{"info|Trash CDL Tool Started.",
                                               "info|Ready to remove those pesky .cdl files."}));
    EXPECT_EQ(lines(model->proxyLog()).size(), 4u);
    EXPECT_TRUE(store->isRegistered(ModuleID::housekeeping));
    drxLines();

    EXPECT_FALSE(model->applyData(R"({"use_custom_suffix": "yes"})"));
    EXPECT_FALSE(model->applyData("not json"));
    EXPECT_TRUE(drxLines().empty());

    EXPECT_TRUE(model->applyData(*model->snapshotData()));
    EXPECT_FALSE(defaults.contains("Reelkit.module.housekeeping"));
    EXPECT_EQ(drxLines(), Strings{"success|Settings applied successfully."});

    EXPECT_TRUE(model->applyData(R"({"custom_suffix": "_p", "drx_directory": "/d"})"));
    EXPECT_EQ(stored().customSuffix, "_p");
    EXPECT_EQ(model->settings().drxDirectory, "/d");
}

TEST_F(HousekeepingModelTest, TrashesNewDRXFilesAndIgnoresOthers) {
    build();
    startOnWatchedFolder();
    EXPECT_TRUE(stored().drxWatch.enabled);
    drxLines();

    const auto drx = dir.write("watched/A001.drx", "grade");
    const auto text = dir.write("watched/notes.txt", "x");
    arrive({drx, text});

    EXPECT_EQ(trash->moved, std::vector<fs::path>{drx});
    EXPECT_TRUE(fs::exists(text));
    EXPECT_EQ(drxLines(), Strings{"info|Watch: trashed " + drx.string()});
    EXPECT_EQ(model->drxWatchEngine().processedThisSession(), 1);
    EXPECT_FALSE(test::namesIn(dir / "data/Housekeeping").empty());
}

TEST_F(HousekeepingModelTest, FilesInATrashCanBelowTheWatchedFolderAreNeverHandedOver) {
    // A home trash that is not hidden (XDG_DATA_HOME may name any folder).
    trash = std::make_shared<test::FakeTrash>(watched / "Trash");
    dir.write("watched/Trash/files/old.drx", "");
    dir.write("watched/day1/new.drx", "");
    build();
    auto settings = model->settings();
    settings.drxWatch.processExistingOnStart = true;
    model->setSettings(settings);
    model->setWatchIncludeSubfolders(true);
    startOnWatchedFolder();
    EXPECT_EQ(model->drxWatchEngine().pendingCount(), 1u);
}

TEST_F(HousekeepingModelTest, AFailedFileDoesNotStopTheRestOfTheBatch) {
    build();
    startOnWatchedFolder();
    drxLines();
    const auto a = dir.write("watched/a.drx", "1");
    const auto b = dir.write("watched/b.drx", "2");
    const auto c = dir.write("watched/c.drx", "3");
    trash->failures["b.drx"] = "Device or resource busy";
    arrive({a, b, c});

    EXPECT_EQ(trash->moved, (std::vector<fs::path>{a, c}));
    EXPECT_TRUE(fs::exists(b));
    EXPECT_EQ(drxLines(), (Strings{"info|Watch: trashed " + a.string(),
                                   "info|Watch: error moving b.drx: Device or resource busy",
                                   "info|Watch: trashed " + c.string()}));
    Strings kinds;
    for (const auto& entry : model->drxWatchEngine().log())
        if (entry.kind == Engine::LogEntry::Kind::exported) kinds.push_back("exported");
        else if (entry.kind == Engine::LogEntry::Kind::failed) kinds.push_back("failed");
    EXPECT_EQ(kinds, (Strings{"exported", "failed", "exported"}));
}

TEST_F(HousekeepingModelTest, StartStopAndFolderChangesFollowTheEngine) {
    build();
    model->startWatching();  // no folder: nothing happens
    EXPECT_EQ(model->drxWatchEngine().status(), Engine::Status::idle());
    EXPECT_EQ(model->watchFolderDisplay(), "No folder selected");

    model->setWatchFolder(dir / "gone");
    model->startWatching();
    EXPECT_EQ(model->drxWatchEngine().status().kind, Engine::Status::Kind::error);
    EXPECT_FALSE(model->settings().drxWatch.enabled);

    startOnWatchedFolder();
    model->setWatchIncludeSubfolders(true);
    EXPECT_TRUE(model->drxWatchEngine().config()->includeSubfolders);
    model->chooseWatchFolder();  // cancelled
    EXPECT_TRUE(model->watchToggle());
    dialogs.answers.push_back(dir.makeDir("other"));
    model->chooseWatchFolder();
    EXPECT_EQ(dialogs.requests.back().title, "Choose Watch Folder");
    EXPECT_EQ(model->drxWatchEngine().status(), Engine::Status::idle());
    EXPECT_FALSE(stored().drxWatch.enabled);
    EXPECT_EQ(stored().drxWatch.folderPath, (dir / "other").string());
    EXPECT_FALSE(model->isReadyToResumeWatch());
}

TEST_F(HousekeepingModelTest, ResumesAtLaunchOnlyWhenTheFolderAnswers) {
    const struct {
        DirectoryStatus answer;
        Engine::Status::Kind engine;
        Strings lines;
    } cases[] = {
        {DirectoryStatus::directory, Engine::Status::Kind::watching, {}},
        {DirectoryStatus::missing, Engine::Status::Kind::idle,
         {"warning|DRX watch folder not found at launch, so the watch was not resumed: " +
          watched.string()}},
        {DirectoryStatus::unresponsive, Engine::Status::Kind::idle,
         {"warning|DRX watch folder did not respond at launch, so the watch was not resumed. Turn "
          "it on again once the drive is reachable: " +
          watched.string()}},
    };
    for (const auto& c : cases) {
        storeWatch([](WatchFolderSettings& w) { w.enabled = w.resumeOnLaunch = true; });
        probes.clear();
        build();
        drxLines();
        ASSERT_EQ(probes.size(), 1u);
        EXPECT_EQ(probes[0].path, watched.string());
        probes[0].answer(c.answer);
        watchScheduler->settle();
        EXPECT_EQ(model->drxWatchEngine().status().kind, c.engine);
        EXPECT_EQ(drxLines(), c.lines);
        EXPECT_TRUE(stored().drxWatch.enabled);
        EXPECT_EQ(model->isReadyToResumeWatch(), c.engine != Engine::Status::Kind::watching);
        model.reset();
    }

    storeWatch([](WatchFolderSettings& w) { w.enabled = true; });
    probes.clear();
    build();
    EXPECT_TRUE(probes.empty());
}

TEST_F(HousekeepingModelTest, TheUserWinsOverALateLaunchProbe) {
    storeWatch([](WatchFolderSettings& w) { w.enabled = w.resumeOnLaunch = true; });
    build();
    ASSERT_EQ(probes.size(), 1u);
    model->setWatchToggle(true);
    const auto generation = model->drxWatchEngine().startGeneration();
    probes[0].answer(DirectoryStatus::directory);
    watchScheduler->settle();
    EXPECT_EQ(model->drxWatchEngine().startGeneration(), generation);
    EXPECT_TRUE(model->watchToggle());

    model->setWatchToggle(false);
    EXPECT_FALSE(stored().drxWatch.enabled);
}

// MARK: the three tools

TEST_F(HousekeepingModelTest, AJobChecksItsFolderThenRunsOnAWorker) {
    build();
    const auto start = [](LogBuffer& log) { return log.lines().size(); };
    logScheduler->advance(50ms);
    const auto drxBefore = start(model->drxLog());

    model->trashDrx();
    const auto file = dir.write("plain.txt", "");
    model->loadDrxDirectory((dir / "gone").string());
    model->trashDrx();
    model->loadDrxDirectory(file.string());
    model->trashDrx();  // a file passes; the engine reports on it
    EXPECT_EQ(dialogs.warnings,
              (std::vector<std::pair<std::string, std::string>>{
                  {"No directory selected", "Please load a directory first."},
                  {"Directory missing", "The selected directory no longer exists."}}));
    EXPECT_TRUE(model->isTrashingDrx());
    watchScheduler->settle();
    EXPECT_FALSE(model->isTrashingDrx());
    logScheduler->runPosted();
    logScheduler->advance(50ms);
    EXPECT_EQ(lines(model->drxLog(), drxBefore),
              (Strings{"info|Loaded directory: " + (dir / "gone").string(),
                       "info|Loaded directory: " + file.string(),
                       "info|Starting to trash .drx files\u2026",
                       "info|Error: cannot enumerate directory " + file.string()}));
    EXPECT_EQ(stored().drxDirectory, file.string());
}

TEST_F(HousekeepingModelTest, ASecondPressWhileRunningDoesNothing) {
    build();
    dir.write("cdl/A001.cdl", "");
    dir.write("cdl/A001_1.cdl", "");
    auto settings = model->settings();
    settings.keepOriginalCDL = true;
    settings.cdlDirectory = (dir / "cdl").string();
    model->setSettings(settings);
    logScheduler->advance(50ms);
    const auto before = model->cdlLog().lines().size();

    model->trashCdl();
    model->trashCdl();
    EXPECT_TRUE(model->isTrashingCdl());
    EXPECT_TRUE(dialogs.warnings.empty());
    watchScheduler->settle();
    EXPECT_FALSE(model->isTrashingCdl());
    logScheduler->runPosted();
    logScheduler->advance(50ms);
    EXPECT_EQ(lines(model->cdlLog(), before),
              (Strings{"info|Starting to trash .cdl files\u2026",
                       "info|Keep original version of CDL is ON \u2014 numbered versions only.",
                       "info|Shot \"A001\": keeping A001.cdl",
                       "info|  trashing A001_1.cdl (a version of A001.cdl: \"_1\" added to its name)",
                       "info|Moved 1 .cdl file(s) to Trash"}));
    EXPECT_EQ(trash->moved, std::vector<fs::path>{dir / "cdl/A001_1.cdl"});
}

TEST_F(HousekeepingModelTest, ProxyFolderLinesAndTheEmptySuffixAlert) {
    build();
    dir.write("proxies/Shot_v2.mov", "");
    logScheduler->advance(50ms);
    const auto before = model->proxyLog().lines().size();
    auto settings = model->settings();
    settings.useCustomSuffix = true;
    settings.customSuffix = "";
    model->setSettings(settings);
    dialogs.answers.push_back(dir / "proxies");
    model->browseProxyDirectory();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, "Select Directory for Proxy Files");
    model->fixProxies();
    EXPECT_EQ(dialogs.warnings, (std::vector<std::pair<std::string, std::string>>{
                                    {"No suffix specified",
                                     "Custom suffix is enabled but no suffix was provided."}}));
    EXPECT_FALSE(model->isFixingProxies());

    settings = model->settings();
    settings.customSuffix = "_v2";
    model->setSettings(settings);
    model->loadProxyDirectory((dir / "proxies").string());
    model->fixProxies();
    watchScheduler->settle();
    logScheduler->runPosted();
    logScheduler->advance(50ms);
    const auto folder = (dir / "proxies").string();
    EXPECT_EQ(lines(model->proxyLog(), before),
              (Strings{"info|Loaded directory: " + folder,
                       "info|Will remove custom suffix '' from .mov and .mxf files",
                       "info|Loaded directory: " + folder,
                       "info|Will remove custom suffix '_v2' from .mov and .mxf files",
                       "info|Example: Shot_v2.mov \u2192 Shot.mov",
                       "info|Starting to fix proxy filenames\u2026",
                       "info|Using custom suffix: '_v2'", "info|Renaming: Shot_v2.mov -> Shot.mov",
                       "info|Total proxy files fixed: 1"}));

    const auto logged = model->proxyLog().lines().size();
    model->clearProxyDirectory();
    EXPECT_EQ(stored().proxyDirectory, "");
    EXPECT_EQ(model->proxyLog().lines().size(), logged);
}

} // namespace
} // namespace reelkit
