#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "support/ExfatDrive.h"
#include "support/TempDir.h"
#include "UpdateFixtures.h"
#include "core/AppInfo.h"
#include "update/ShippedFiles.h"
#include "update/UpdateInstallPolicy.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateTools.h"

using namespace reelkit;
using namespace reelkit::test;
namespace fs = std::filesystem;

namespace {

// A probe over a made-up file system: the paths in `existing` exist.
struct PolicyWorld {
    std::set<fs::path> existing;
    bool readOnly = false;
    bool writable = true;
    std::optional<std::int64_t> available;
    std::optional<std::string> volume = "Work";
    std::optional<std::string> unshipped;

    UpdateInstallPolicy::Probe probe() const {
        UpdateInstallPolicy::Probe probe;
        probe.volumeIsReadOnly = [this](const fs::path&) { return readOnly; };
        probe.isWritableDirectory = [this](const fs::path&) { return writable; };
        probe.availableBytes = [this](const fs::path&) { return available; };
        probe.itemExists = [this](const fs::path& path) { return existing.count(path) > 0; };
        probe.volumeName = [this](const fs::path&) { return volume; };
        probe.unshipped = [this](const fs::path&) { return unshipped; };
        return probe;
    }
};

std::string policyOutcome(const UpdateInstallPolicy::Result& result) {
    if (const auto* target = std::get_if<UpdateInstallPolicy::Target>(&result)) {
        return "install " + target->installURL.string();
    }
    return std::get<UpdateInstallPolicy::Refusal>(result).message();
}

TEST(UpdateInstallPolicyTest, RefusalsAndInstallNames) {
    const UpdateSite::ScopedOverride site(testUpdateSite);
    const struct {
        const char* name;
        fs::path bundle;
        std::int64_t newBuild;
        std::int64_t zipBytes;
        PolicyWorld world;
        std::string expected;
    } cases[] = {
        {"same name", "/opt/Reelkit", 420, 0, {{"/opt/Reelkit/app-info.json"}}, "install /opt/Reelkit"},
        {"trailing slash and dots", "/opt/x/../Reelkit/", 420, 0, {{"/opt/Reelkit/app-info.json"}},
         "install /opt/Reelkit"},
        {"build in the name", "/opt/Reelkit_b412.app", 420, 0, {{"/opt/Reelkit_b412.app/app-info.json"}},
         "install /opt/Reelkit_b420.app"},
        {"build in the name, same build", "/opt/Reelkit_b412.app", 412, 0,
         {{"/opt/Reelkit_b412.app/app-info.json", "/opt/Reelkit_b412.app"}}, "install /opt/Reelkit_b412.app"},
        {"occupied", "/opt/Reelkit_b412.app", 420, 0,
         {{"/opt/Reelkit_b412.app/app-info.json", "/opt/Reelkit_b420.app"}},
         "Something already exists at /opt/Reelkit_b420.app. Move or rename it, then check again."},
        {"no build number", "/opt/Reelkit_b12x.app", 420, 0, {{"/opt/Reelkit_b12x.app/app-info.json"}},
         "install /opt/Reelkit_b12x.app"},
        {"package under /usr", "/usr", 420, 0, {},
         "Can't update in place: Reelkit isn't running from an install folder of its own. A system package "
         "updates through the package manager."},
        {"CMake build tree", "/src/build/ci/Reelkit", 420, 0, {{"/src/build/ci/CMakeCache.txt"}},
         "Can't update a development build. This copy is running from a build folder; install the published "
         "build to update in place."},
        {"named build folder", "/src/build/release/Reelkit", 420, 0, {{"/src/build/release/Reelkit/app-info.json"}},
         "Can't update a development build. This copy is running from a build folder; install the published "
         "build to update in place."},
        {"another program's files in the folder, read-only too", "/media/CARD/Reelkit", 420, 0,
         {{"/media/CARD/Reelkit/app-info.json"}, true, true, std::nullopt, "Work",
          "also holds share, which Reelkit didn't install"},
         "Can't update in place: /media/CARD/Reelkit also holds share, which Reelkit didn't install. An update "
         "replaces that folder as a whole; install Reelkit into a folder of its own, or download the build from "
         "updates.example.org."},
        {"read-only", "/media/CARD/Reelkit", 420, 0, {{"/media/CARD/Reelkit/app-info.json"}, true},
         "Can't update here. Reelkit is running from a read-only disk (Work). Copy it to a folder of your own first."},
        {"read-only, unnamed volume", "/media/CARD/Reelkit", 420, 0,
         {{"/media/CARD/Reelkit/app-info.json"}, true, true, std::nullopt, std::nullopt},
         "Can't update here. Reelkit is running from a read-only disk (/media/CARD). Copy it to a folder of your "
         "own first."},
        {"not writable", "/opt/Reelkit", 420, 0, {{"/opt/Reelkit/app-info.json"}, false, false},
         "Can't write to /opt. Replacing the app there needs permission you don't have \u2014 an administrator "
         "can move Reelkit to a folder you can write to, or download the build from updates.example.org."},
        {"short of space", "/opt/Reelkit", 420, 100'000'000,
         {{"/opt/Reelkit/app-info.json"}, false, true, 400'000'000},
         "Not enough free space on Work to unpack the update (needs about 500 MB)."},
        {"exactly enough space", "/opt/Reelkit", 420, 100'000'000,
         {{"/opt/Reelkit/app-info.json"}, false, true, 500'000'000}, "install /opt/Reelkit"},
        {"unknown size", "/opt/Reelkit", 420, 0, {{"/opt/Reelkit/app-info.json"}, false, true, 0},
         "install /opt/Reelkit"},
        {"size beyond range saturates", "/opt/Reelkit", 420, std::numeric_limits<std::int64_t>::max() / 2,
         {{"/opt/Reelkit/app-info.json"}, false, true, std::numeric_limits<std::int64_t>::max() - 1},
         "Not enough free space on Work to unpack the update (needs about 9223372036.85 GB)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(policyOutcome(UpdateInstallPolicy::evaluate(c.bundle, c.newBuild, c.zipBytes, c.world.probe())),
                  c.expected);
    }
}

TEST(UpdateInstallPolicyTest, NamesAndPaths) {
    EXPECT_EQ(UpdateInstallPolicy::buildNumber("Reelkit_b412.app"), 412);
    for (const auto* name : {"Reelkit_b.app", "Reelkit_b12x.app", "reelkit_b12.app", "Reelkit_b12.APP"}) {
        EXPECT_FALSE(UpdateInstallPolicy::buildNumber(name)) << name;
    }
    EXPECT_TRUE(UpdateInstallPolicy::isDevelopmentPath("/x/Build/Products/Debug/"));
    EXPECT_FALSE(UpdateInstallPolicy::isDevelopmentPath("/x/build/products/Debug/"));
    const auto live = UpdateInstallPolicy::Probe::live();
    TempDir dir;
    EXPECT_FALSE(live.volumeIsReadOnly(dir.path()));
    EXPECT_TRUE(live.isWritableDirectory(dir.path()));
    EXPECT_FALSE(live.isWritableDirectory(dir.write("file", "x")));
    EXPECT_GT(live.availableBytes(dir.path()).value_or(0), 0);
    EXPECT_TRUE(live.volumeName(dir.path()));
    // The test program itself runs from the CMake build tree.
    const auto self = UpdateInstallPolicy::runningInstallFolder();
    const auto result = UpdateInstallPolicy::evaluate(self, 2, 0, UpdateInstallPolicy::Probe::live());
    const auto* refusal = std::get_if<UpdateInstallPolicy::Refusal>(&result);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, UpdateInstallPolicy::Refusal::Kind::developmentBuild);
}

// File operations over a recorded world: each path holds a label ("old",
// "new"), and listed moves, exchanges (by their number, from 1) or
// removals fail.
struct InstallWorld {
    std::map<fs::path, std::string> items;
    std::set<std::pair<fs::path, fs::path>> failingMoves;
    std::set<int> failingExchanges;
    std::set<fs::path> failingRemovals;
    bool rejectInstalled = false;
    int exchanges = 0;

    UpdateInstaller::FileOps ops() {
        UpdateInstaller::FileOps ops;
        ops.move = [this](const fs::path& from, const fs::path& to) {
            if (failingMoves.count({from, to}) || !items.count(from) || items.count(to)) {
                throw std::runtime_error("Permission denied");
            }
            items[to] = items[from];
            items.erase(from);
        };
        ops.exchange = [this](const fs::path& a, const fs::path& b) {
            if (failingExchanges.count(++exchanges) || !items.count(a) || !items.count(b))
                throw std::runtime_error("Permission denied");
            std::swap(items[a], items[b]);
        };
        ops.remove = [this](const fs::path& path) {
            if (failingRemovals.count(path)) throw std::runtime_error("Device busy");
            std::erase_if(items, [&](const auto& item) { return item.first == path || item.first.parent_path() == path; });
        };
        ops.exists = [this](const fs::path& path) { return items.count(path) > 0; };
        ops.verifyInstalled = [this](const fs::path&) {
            if (rejectInstalled) throw std::runtime_error("The downloaded app has no executable.");
        };
        return ops;
    }
};

const fs::path kInstallStaging = "/opt/.Reelkit-update-staging/S";

StagedUpdate installStaged(const fs::path& current, const fs::path& install) {
    return {UpdateManifest{420}, kInstallStaging / "Reelkit", kInstallStaging, {current, install}};
}

std::string installOutcome(InstallWorld& world, const StagedUpdate& staged) {
    try {
        const auto outcome = UpdateInstaller::install(staged, world.ops());
        return "ok " + outcome.installURL.string() + (outcome.removedPrevious ? " removedPrevious" : "") +
               (outcome.cleanedStaging ? " cleanedStaging" : "");
    } catch (const UpdateInstallError& error) {
        return error.what();
    }
}

// Where the builds swap names in one step; the file system without it is
// met on real folders below.
TEST(UpdateInstallerTest, WhatIsWhereAfterEachOutcome) {
    const fs::path place = "/opt/Reelkit";
    const fs::path beside = "/opt/Reelkit_b420.app";
    const fs::path current412 = "/opt/Reelkit_b412.app";
    const auto rejected = kInstallStaging / "rejected.app";
    const auto app = kInstallStaging / "Reelkit";
    using Items = std::map<fs::path, std::string>;

    const struct {
        const char* name;
        bool besideInstall;
        std::set<std::pair<fs::path, fs::path>> failingMoves;
        std::set<int> failingExchanges;
        std::set<fs::path> failingRemovals;
        bool reject;
        Items before;
        std::string text;
        Items after;
    } cases[] = {
        {"swap, the exchange fails", false, {}, {1}, {}, false, {},
         "Couldn't put the new app in place (Permission denied). Nothing was changed.",
         {{place, "old"}, {app, "new"}, {kInstallStaging, "staging"}}},
        {"swap, rejected and swapped back", false, {}, {}, {}, true, {},
         "The installed app failed verification and was rolled back. The downloaded app has no executable.",
         {{place, "old"}, {rejected, "new"}, {kInstallStaging, "staging"}}},
        {"swap, rejected, swapping back fails", false, {}, {2}, {}, true, {},
         "The installed app failed verification (The downloaded app has no executable.), and the previous version "
         "couldn't be restored. It is at /opt/.Reelkit-update-staging/S/Reelkit \u2014 move it back by hand.",
         {{place, "new"}, {app, "old"}, {kInstallStaging, "staging"}}},
        {"swap, success", false, {}, {}, {}, false, {}, "ok /opt/Reelkit removedPrevious cleanedStaging",
         {{place, "new"}}},
        {"swap, previous not removed", false, {}, {}, {app}, false, {}, "ok /opt/Reelkit",
         {{place, "new"}, {app, "old"}, {kInstallStaging, "staging"}}},
        {"beside, occupied", true, {}, {}, {}, false, {{beside, "other"}},
         "Something already exists at /opt/Reelkit_b420.app. Nothing was changed.",
         {{current412, "old"}, {app, "new"}, {kInstallStaging, "staging"}, {beside, "other"}}},
        {"beside, not placed", true, {{app, beside}}, {}, {}, false, {},
         "Couldn't put the new app in place (Permission denied). Nothing was changed.",
         {{current412, "old"}, {app, "new"}, {kInstallStaging, "staging"}}},
        {"beside, rejected", true, {}, {}, {}, true, {},
         "The installed app failed verification and was rolled back. The downloaded app has no executable.",
         {{current412, "old"}, {rejected, "new"}, {kInstallStaging, "staging"}}},
        {"beside, rejected copy cannot move", true, {{beside, rejected}}, {}, {}, true, {},
         "The installed app failed verification (The downloaded app has no executable.) and couldn't be moved "
         "away: the rejected copy is still at /opt/Reelkit_b420.app \u2014 remove it by hand. The previous version "
         "was not touched and is at /opt/Reelkit_b412.app.",
         {{current412, "old"}, {beside, "new"}, {kInstallStaging, "staging"}}},
        {"beside, success", true, {}, {}, {}, false, {}, "ok /opt/Reelkit_b420.app removedPrevious cleanedStaging",
         {{beside, "new"}}},
        {"beside, old not removed", true, {}, {}, {current412}, false, {}, "ok /opt/Reelkit_b420.app cleanedStaging",
         {{beside, "new"}, {current412, "old"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallWorld world;
        const auto current = c.besideInstall ? current412 : place;
        world.items = {{current, "old"}, {app, "new"}, {kInstallStaging, "staging"}};
        world.items.insert(c.before.begin(), c.before.end());
        world.failingMoves = c.failingMoves;
        world.failingExchanges = c.failingExchanges;
        world.failingRemovals = c.failingRemovals;
        world.rejectInstalled = c.reject;
        EXPECT_EQ(installOutcome(world, installStaged(current, c.besideInstall ? beside : place)), c.text);
        // The staging folder's label stands for the folder; its children
        // are listed on their own.
        EXPECT_EQ(world.items, c.after);
    }
}

TEST(UpdateInstallerTest, RealSwapAndBesideInstall) {
    const UpdateBundleValidator::Expectation expecting{"app.reelkit.Reelkit", 420, {1, 0, 0}};
    {
        TempDir dir;
        const auto current = writeInstallFolder(dir, "Reelkit", installInfo("app.reelkit.Reelkit", "412"));
        const auto staging = dir.makeDir(".Reelkit-update-staging/S");
        const auto app = writeInstallFolder(dir, ".Reelkit-update-staging/S/Reelkit",
                                            installInfo("app.reelkit.Reelkit", "420"));
        const auto outcome = UpdateInstaller::install({UpdateManifest{420}, app, staging, {current, current}},
                                                      UpdateInstaller::FileOps::live(expecting));
        EXPECT_EQ(outcome, (UpdateInstaller::Outcome{current, true, true}));
        EXPECT_NE(readText(current / "app-info.json").find("\"420\""), std::string::npos);
        EXPECT_FALSE(fs::exists(staging));
    }
    {
        TempDir dir;
        const auto current = writeInstallFolder(dir, "Reelkit_b412.app", installInfo("app.reelkit.Reelkit", "412"));
        const auto staging = dir.makeDir(".Reelkit-update-staging/S");
        const auto app = writeInstallFolder(dir, ".Reelkit-update-staging/S/Reelkit",
                                            installInfo("app.reelkit.Reelkit", "420"));
        const auto place = dir / "Reelkit_b420.app";
        const auto outcome = UpdateInstaller::install({UpdateManifest{420}, app, staging, {current, place}},
                                                      UpdateInstaller::FileOps::live(expecting));
        EXPECT_EQ(outcome, (UpdateInstaller::Outcome{place, true, true}));
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{".Reelkit-update-staging", "Reelkit_b420.app"}));
    }
    {
        // A move never replaces what lies at its destination.
        TempDir dir;
        dir.write("a/x", "a");
        dir.write("b/x", "b");
        const auto ops = UpdateInstaller::FileOps::live(expecting);
        try {
            ops.move(dir / "a", dir / "b");
            ADD_FAILURE() << "moved";
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), "File exists");
        }
        EXPECT_EQ(readText(dir / "b/x"), "b");
    }
    {
        // A build that fails verification once in place goes back out.
        TempDir dir;
        const auto current = writeInstallFolder(dir, "Reelkit", installInfo("app.reelkit.Reelkit", "412"));
        const auto staging = dir.makeDir(".Reelkit-update-staging/S");
        const auto app = writeInstallFolder(dir, ".Reelkit-update-staging/S/Reelkit",
                                            installInfo("app.reelkit.Reelkit", "419"));
        EXPECT_THROW(UpdateInstaller::install({UpdateManifest{420}, app, staging, {current, current}},
                                              UpdateInstaller::FileOps::live(expecting)),
                     UpdateInstallError);
        EXPECT_NE(readText(current / "app-info.json").find("\"412\""), std::string::npos);
        EXPECT_TRUE(fs::exists(staging / "rejected.app/app-info.json"));
    }
}

// Every file a folder holds, relative, with its content: what an update
// must leave of other programs' files, and which build an install folder
// holds, are compared whole.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto name = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink()) files[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) files[name] = readText(entry.path());
    }
    return files;
}

// What the program at an install path prints when started, as a user
// starts it: "build N", or why it could not run.
std::string runInstalled(const fs::path& place) {
    ChildSpec spec;
    spec.executable = place / "bin" / "reelkit";
    try {
        const auto result = runChild(spec);
        if (!result.exit.succeeded()) return "exited badly: " + result.standardOutput + result.standardError;
        auto text = result.standardOutput;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    } catch (const std::exception& error) {
        return std::string("could not run: ") + error.what();
    }
}

// An installed build 412 and a staged build 420 in a staging folder beside
// it, as the model prepares them, under `root`. Their programs do what
// Reelkit does when started. The builds share some files and differ in
// others, folders included, so that a mix of the two shows.
struct InstallScene {
    fs::path place;
    fs::path staging;
    fs::path staged;
    std::map<std::string, std::string> previousFiles;
    std::map<std::string, std::string> newFiles;

    /// `links`: the builds also link a name to a file of theirs (not on a
    /// drive without links).
    explicit InstallScene(const fs::path& root, bool links = false) {
        place = writeInstallFolderAt(root / "Reelkit", installInfo("app.reelkit.Reelkit", "412"), true,
                                     startingProgramText("app.reelkit.Reelkit", "412"),
                                     {{"lib/reelkit/libold.so", "old module"}, {"bin/resources/rates.json", "412"}});
        staging = UpdateTools::stagingDirectory(place);
        staged = writeInstallFolderAt(staging / "Reelkit", installInfo("app.reelkit.Reelkit", "420"), true,
                                      startingProgramText("app.reelkit.Reelkit", "420"),
                                      {{"lib/reelkit/libnew.so", "new module"},
                                       {"bin/resources/rates.json", "420"},
                                       {"share/reelkit/notes.txt", "new folder"}});
        if (links) {
            fs::create_symlink("libold.so", place / "lib/reelkit/libmodule.so");
            fs::create_symlink("libnew.so", staged / "lib/reelkit/libmodule.so");
            ShippedFiles::write(place);
            ShippedFiles::write(staged);
        }
        previousFiles = filesIn(place);
        newFiles = filesIn(staged);
    }
    fs::path holder() const { return place.parent_path() / UpdateTools::stagingParentName; }
    // The build whose program says `says`: its files, to be found whole.
    const std::map<std::string, std::string>& filesOf(const std::string& says) const {
        return says == "build 420" ? newFiles : previousFiles;
    }
};

// An install in place run by update_install_probe under `root`, stopped
// before file operation `stopAt` ("kill" or "exit"), on a drive that
// exchanges names or one that does not ("exchange", as the drive decides,
// or "one-at-a-time").
ProcessExit runStoppedInstall(const InstallScene& scene, const std::string& mode, const std::string& stop, int stopAt,
                              std::string& output) {
    ChildSpec spec;
    spec.executable = UPDATE_INSTALL_PROBE;
    spec.arguments = {"install", scene.place.string(), scene.staged.string(), scene.staging.string(), "420", mode,
                      stop, std::to_string(stopAt)};
    spec.mergeStandardError = true;
    // Ended by exit() with the install's thread still at work, by design:
    // what that thread holds is no leak.
    if (stop == "exit") {
        const auto asan = std::getenv("ASAN_OPTIONS");
        spec.environment = ChildSpec::environmentWith(
            {{"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0"}});
    }
    const auto run = runChild(spec);
    output = run.standardOutput;
    return run.exit;
}

// Ends an install in place by a kill before each of its file operations in
// turn, then starts the program at the install path as a user would: that
// start puts right what the install left, and the build it ran, the
// previous one or the new one, is then whole at the install path. Nothing
// stays in the staging holder.
void killAtEveryStep(const fs::path& root, const std::string& mode) {
    bool completed = false;
    for (int killAt = 1; !completed && killAt < 40; ++killAt) {
        SCOPED_TRACE(mode + ", killed before step " + std::to_string(killAt));
        InstallScene scene(root / ("kill-" + std::to_string(killAt)));
        std::string output;
        const auto exit = runStoppedInstall(scene, mode, "kill", killAt, output);
        completed = exit.succeeded();
        if (!completed) { ASSERT_EQ(exit.kind, ProcessExit::Kind::signalled) << output; }
        const auto says = runInstalled(scene.place);
        if (completed) { EXPECT_EQ(says, "build 420"); }
        ASSERT_TRUE(says == "build 412" || says == "build 420") << says;
        EXPECT_EQ(filesIn(scene.place), scene.filesOf(says));
        EXPECT_FALSE(fs::exists(scene.holder())) << namesIn(scene.holder()).size();
    }
    EXPECT_TRUE(completed);
}

// exit() at any moment of an install (the toolkit's answer to a display
// that went away) waits for the install to end: the new build is whole at
// the install path with nothing left to recover, before any start.
void exitAtEveryStep(const fs::path& root, const std::string& mode) {
    bool completed = false;
    for (int exitAt = 1; !completed && exitAt < 40; ++exitAt) {
        SCOPED_TRACE(mode + ", exit() before step " + std::to_string(exitAt));
        InstallScene scene(root / ("exit-" + std::to_string(exitAt)));
        std::string output;
        const auto exit = runStoppedInstall(scene, mode, "exit", exitAt, output);
        completed = exit.succeeded();
        if (!completed) { ASSERT_EQ(exit, (ProcessExit{ProcessExit::Kind::exited, 3})) << output; }
        EXPECT_EQ(filesIn(scene.place), scene.newFiles);
        // The install cleared its staging folder itself, before the end.
        EXPECT_TRUE(namesIn(scene.holder()).empty());
    }
    EXPECT_TRUE(completed);
}

TEST(UpdateInstallInterruptedTest, AKillAtEveryStepLeavesARunnableProgram) {
    for (const std::string mode : {"exchange", "one-at-a-time"}) {
        TempDir dir;
        killAtEveryStep(dir.path(), mode);
    }
}

TEST(UpdateInstallInterruptedTest, AnExitAtEveryStepWaitsForTheInstall) {
    for (const std::string mode : {"exchange", "one-at-a-time"}) {
        TempDir dir;
        exitAtEveryStep(dir.path(), mode);
    }
}

// A drive that cannot exchange two names and keeps no modes, as camera
// carts and shuttle drives are.
struct UpdateInstallerOnExfat : ::testing::Test {
    TempDir dir;
    std::unique_ptr<ExfatDrive> drive;
    void SetUp() override {
        std::string why;
        drive = ExfatDrive::make(dir.path(), why);
        if (!drive) GTEST_SKIP() << "no exFAT drive: " << why;
    }
};

TEST_F(UpdateInstallerOnExfat, AKillAtEveryStepLeavesARunnableProgram) {
    // The drive refuses the exchange by itself.
    killAtEveryStep(drive->root(), "exchange");
}

TEST_F(UpdateInstallerOnExfat, AnExitAtEveryStepWaitsForTheInstall) { exitAtEveryStep(drive->root(), "exchange"); }

// The staging holder on such a drive is as private as the drive allows:
// made and accepted although the drive keeps no mode, and cleared by the
// next start.
TEST_F(UpdateInstallerOnExfat, TheStagingHolderIsMadeAndClearedAlthoughTheDriveKeepsNoModes) {
    InstallScene scene(drive->root() / "cleared");
    struct stat status {};
    ASSERT_EQ(::lstat(scene.holder().c_str(), &status), 0);
    EXPECT_NE(status.st_mode & 077, 0u) << "the drive kept a mode after all";
    EXPECT_EQ(runInstalled(scene.place), "build 412");
    EXPECT_FALSE(fs::exists(scene.holder()));
}

// The kill that a drive without the exchange could not survive before,
// between two moves of an earlier version's install, with the install path
// empty: the next start puts the previous build back.
TEST(UpdateInstallerTest, RecoveryPutsTheBuildsBackWhereANoteSaysTheyBelong) {
    struct Case {
        const char* name;
        bool previousAside;  // the old build moved aside, the install path empty
        bool previousGone;   // the old build gone, the install path empty
        bool note;           // the install path noted
        std::string says;    // the program at the install path afterwards
        bool holderLeft;
    };
    const std::vector<Case> cases{
        {"between the moves", true, false, true, "build 412", false},
        {"the previous build gone, the new one staged", false, true, true, "build 420", false},
        {"no note: nothing is moved, but an empty path keeps what could fill it", true, false, false,
         "could not run", true},
        {"nothing moved yet", false, false, true, "build 412", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        InstallScene scene(dir.path());
        if (c.note) writeFileAt(scene.staging / "install-target", scene.place.string() + "\n");
        if (c.previousAside) fs::rename(scene.place, scene.staging / "previous.app");
        if (c.previousGone) fs::remove_all(scene.place);
        UpdateInstaller::recoverInterrupted(scene.place);
        const auto says = runInstalled(scene.place);
        EXPECT_EQ(says.substr(0, c.says.size()), c.says) << says;
        EXPECT_EQ(fs::exists(scene.holder()), c.holderLeft);
    }
}

// A failure of any one file operation, on either kind of file system,
// leaves one whole build at the install path: the new one after a failure
// that comes once it is in place, the previous one otherwise. When the
// previous build cannot be put back, the failure names where it lies, and
// no later start clears it away.
TEST(UpdateInstallerTest, AFailureAtEveryStepLeavesOneWholeBuild) {
    for (const bool exchanges : {true, false}) {
        for (const bool rollbackFails : {false, true}) {
            bool completed = false;
            for (int failAt = 1; !completed && failAt < 40; ++failAt) {
                SCOPED_TRACE(std::string(exchanges ? "exchange" : "one at a time") + ", step " +
                             std::to_string(failAt) + " fails" + (rollbackFails ? ", and all after it" : ""));
                TempDir dir;
                InstallScene scene(dir.path(), true);
                auto live = UpdateInstaller::FileOps::live({"app.reelkit.Reelkit", 420, SystemVersion::running()});
                if (!exchanges)
                    live.exchange = [](const fs::path&, const fs::path&) {
                        throw UpdateExchangeUnsupported("Invalid argument");
                    };
                // The failing step, and with `rollbackFails` every move after it.
                int step = 0;
                const auto next = [&](bool moves) {
                    ++step;
                    if (step == failAt || (rollbackFails && moves && step > failAt))
                        throw std::runtime_error("Input/output error");
                };
                UpdateInstaller::FileOps ops = live;
                ops.move = [&](const fs::path& a, const fs::path& b) { next(true); live.move(a, b); };
                ops.exchange = [&](const fs::path& a, const fs::path& b) { next(true); live.exchange(a, b); };
                ops.replace = [&](const fs::path& a, const fs::path& b) { next(true); live.replace(a, b); };
                ops.copy = [&](const fs::path& a, const fs::path& b) { next(false); live.copy(a, b); };
                ops.writeNote = [&](const fs::path& a, const std::string& b) { next(false); live.writeNote(a, b); };
                ops.remove = [&](const fs::path& a) { next(false); live.remove(a); };
                ops.verifyInstalled = [&](const fs::path& a) { next(false); live.verifyInstalled(a); };
                std::string outcome;
                std::optional<std::string> backup;
                try {
                    UpdateInstaller::swapInPlace(
                        {UpdateManifest{420}, scene.staged, scene.staging, {scene.place, scene.place}}, ops);
                    outcome = "ok";
                } catch (const UpdateInstallError& error) {
                    outcome = error.what();
                    if (!rollbackFails) { EXPECT_TRUE(error.restored()) << outcome; }
                    if (!error.restored()) backup = error.backupPath();
                }
                completed = step < failAt;
                if (backup) {
                    // Told where it lies, the previous build is whole there
                    // and stays through the next start.
                    UpdateInstaller::recoverInterrupted(scene.place);
                    EXPECT_EQ(filesIn(*backup), scene.previousFiles) << outcome;
                    continue;
                }
                // As the next start leaves it.
                UpdateInstaller::recoverInterrupted(scene.place);
                EXPECT_EQ(filesIn(scene.place), outcome == "ok" ? scene.newFiles : scene.previousFiles) << outcome;
            }
            EXPECT_TRUE(completed);
        }
    }
}

// A note may move builds only to a place beside the holder, and a holder
// that others may write in is left alone.
TEST(UpdateInstallerTest, RecoveryTrustsOnlyItsOwnHolder) {
    {
        TempDir dir;
        InstallScene scene(dir.path());
        const auto elsewhere = dir / "elsewhere" / "Reelkit";
        fs::create_directories(elsewhere.parent_path());
        writeFileAt(scene.staging / "install-target", elsewhere.string() + "\n");
        UpdateInstaller::recoverInterrupted(scene.place);
        EXPECT_FALSE(fs::exists(elsewhere));
        EXPECT_FALSE(fs::exists(scene.holder()));
    }
    for (const auto added : {fs::perms::group_write, fs::perms::others_write}) {
        TempDir dir;
        InstallScene scene(dir.path());
        fs::permissions(scene.holder(), added, fs::perm_options::add);
        UpdateInstaller::recoverInterrupted(scene.place);
        EXPECT_TRUE(fs::exists(scene.staged));
    }
    {
        // Readable by others is no danger: the holder is cleared.
        TempDir dir;
        InstallScene scene(dir.path());
        fs::permissions(scene.holder(), fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
        UpdateInstaller::recoverInterrupted(scene.place);
        EXPECT_FALSE(fs::exists(scene.holder()));
    }
}

// The list is what tells a build's files from anything else in its folder.
TEST(ShippedFilesTest, WhatAFolderHoldsBesidesItsBuild) {
    const struct {
        const char* name;
        std::function<void(const TempDir&, const fs::path&)> change;
        ShippedFiles::Check check;
        std::optional<std::string> found;
    } cases[] = {
        {"as installed", [](const TempDir&, const fs::path&) {}, ShippedFiles::Check::digests, std::nullopt},
        {"a listed file is missing", [](const TempDir&, const fs::path& f) { fs::remove(f / "bin/resources/rates.json"); },
         ShippedFiles::Check::digests, std::nullopt},
        {"another program's program",
         [](const TempDir& d, const fs::path& f) { d.write(f.lexically_relative(d.path()) / "bin/othertool", "x"); },
         ShippedFiles::Check::sizes, "also holds bin/othertool, which Reelkit didn't install"},
        {"another program's folder",
         [](const TempDir& d, const fs::path& f) {
             d.write(f.lexically_relative(d.path()) / "share/othertool/data.txt", "x");
         },
         ShippedFiles::Check::sizes, "also holds share, which Reelkit didn't install"},
        {"an empty folder of someone's", [](const TempDir&, const fs::path& f) { fs::create_directories(f / "bin/x"); },
         ShippedFiles::Check::sizes, "also holds bin/x, which Reelkit didn't install"},
        {"a hidden file", [](const TempDir& d, const fs::path& f) { d.write(f.lexically_relative(d.path()) / ".x", ""); },
         ShippedFiles::Check::sizes, "also holds .x, which Reelkit didn't install"},
        {"a link in place of a listed file",
         [](const TempDir&, const fs::path& f) {
             fs::remove(f / "bin/resources/rates.json");
             fs::create_symlink("/etc/hostname", f / "bin/resources/rates.json");
         },
         ShippedFiles::Check::sizes, "also holds bin/resources/rates.json, which Reelkit didn't install"},
        {"a listed file grown", [](const TempDir&, const fs::path& f) { std::ofstream(f / "bin/resources/rates.json", std::ios::app) << "!"; },
         ShippedFiles::Check::sizes, "holds bin/resources/rates.json, which changed after Reelkit installed it"},
        {"a listed file edited in place, sizes only",
         [](const TempDir&, const fs::path& f) { std::ofstream(f / "bin/resources/rates.json") << "{\"b\": 2}"; },
         ShippedFiles::Check::sizes, std::nullopt},
        {"a listed file edited in place, digests",
         [](const TempDir&, const fs::path& f) { std::ofstream(f / "bin/resources/rates.json") << "{\"b\": 2}"; },
         ShippedFiles::Check::digests, "holds bin/resources/rates.json, which changed after Reelkit installed it"},
        {"no list", [](const TempDir&, const fs::path& f) { fs::remove(f / "app-files.json"); },
         ShippedFiles::Check::sizes, "has no list of the files Reelkit installed there (app-files.json)"},
        {"a list naming a place outside",
         [](const TempDir& d, const fs::path& f) {
             d.write(f.lexically_relative(d.path()) / "app-files.json",
                     R"({"files": [{"path": "../x", "size": 1, "sha256": "00"}]})");
         },
         ShippedFiles::Check::sizes, "has no list of the files Reelkit installed there (app-files.json)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto folder = writeInstallFolder(dir, "Apps/Reelkit", installInfo("app.reelkit.Reelkit", "412"));
        dir.write("Apps/Reelkit/bin/resources/rates.json", "{\"a\": 1}");
        ShippedFiles::write(folder);
        c.change(dir, folder);
        EXPECT_EQ(ShippedFiles::unshipped(folder, c.check), c.found);
    }
}

TEST(ShippedFilesTest, TheListNamesEveryFileWithItsDigest) {
    TempDir dir;
    const auto folder = dir.makeDir("Reelkit");
    dir.write("Reelkit/bin/reelkit", "abc");
    dir.write("Reelkit/app-info.json", "");
    ShippedFiles::write(folder);
    const auto entries = ShippedFiles::read(folder);
    ASSERT_TRUE(entries);
    EXPECT_EQ(*entries, (std::vector<ShippedFiles::Entry>{
                            {"app-info.json", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", {}},
                            {"bin/reelkit", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", {}}}));
    EXPECT_EQ(ShippedFiles::paths(folder), (std::vector<std::string>{"app-info.json", "bin/reelkit", "app-files.json"}));
    // Written again, the list does not list itself.
    ShippedFiles::write(folder);
    EXPECT_EQ(ShippedFiles::read(folder)->size(), 2u);
    // A link is listed by its target, and found changed when it leads
    // elsewhere; a pipe is nothing a build may bring.
    fs::create_symlink("reelkit", folder / "bin/link");
    ShippedFiles::write(folder);
    EXPECT_EQ(ShippedFiles::read(folder)->at(1), (ShippedFiles::Entry{"bin/link", 0, "", "reelkit"}));
    EXPECT_EQ(ShippedFiles::unshipped(folder, ShippedFiles::Check::digests), std::nullopt);
    fs::remove(folder / "bin/link");
    fs::create_symlink("../app-info.json", folder / "bin/link");
    EXPECT_EQ(ShippedFiles::unshipped(folder, ShippedFiles::Check::sizes),
              "holds bin/link, which changed after Reelkit installed it");
    ASSERT_EQ(::mkfifo((folder / "bin/pipe").c_str(), 0600), 0);
    EXPECT_THROW(ShippedFiles::write(folder), ShippedFilesError);
}

// An update into a folder that also holds another program's files, or a
// file of Reelkit's changed since it was installed, leaves every file there
// as it was, whether the builds swap names, move one at a time or the new
// one goes beside.
TEST(UpdateInstallerTest, AFolderHoldingOtherFilesIsNeverReplaced) {
    const struct {
        const char* name;
        std::function<void(const TempDir&, const fs::path&)> add;
        std::string says;
    } contents[] = {
        {"another program",
         [](const TempDir& d, const fs::path& f) {
             const auto at = f.lexically_relative(d.path());
             d.write(at / "bin/othertool", "#!/bin/sh\n");
             d.write(at / "share/othertool/data.txt", "data");
         },
         "also holds bin/othertool, which Reelkit didn't install"},
        {"a file of Reelkit's edited", [](const TempDir&, const fs::path& f) {
             std::ofstream(f / "app-info.json") << installInfo("app.reelkit.Reelkit", "412", "1.0");
         },
         "holds app-info.json, which changed after Reelkit installed it"},
    };
    for (const auto& content : contents) {
        for (const std::string mode : {"exchange", "one at a time", "beside"}) {
            SCOPED_TRACE(std::string(content.name) + ", " + mode);
            TempDir dir;
            const bool beside = mode == "beside";
            const auto current =
                writeInstallFolder(dir, beside ? "Reelkit_b412.app" : "Reelkit", installInfo("app.reelkit.Reelkit", "412"));
            content.add(dir, current);
            const auto place = beside ? dir / "Reelkit_b420.app" : current;
            const auto staging = UpdateTools::stagingDirectory(place);
            const auto staged = writeInstallFolder(dir, staging.lexically_relative(dir.path()) / "Reelkit",
                                                   installInfo("app.reelkit.Reelkit", "420"));
            auto ops = UpdateInstaller::FileOps::live({"app.reelkit.Reelkit", 420, SystemVersion::running()});
            if (mode == "one at a time")
                ops.exchange = [](const fs::path&, const fs::path&) { throw UpdateExchangeUnsupported("Invalid argument"); };
            const auto before = filesIn(current);
            try {
                UpdateInstaller::install({UpdateManifest{420}, staged, staging, {current, place}}, ops);
                ADD_FAILURE() << "installed";
            } catch (const UpdateInstallError& error) {
                EXPECT_EQ(error.kind(), UpdateInstallError::Kind::holdsOtherFiles);
                EXPECT_TRUE(error.restored());
                EXPECT_EQ(std::string(error.what()),
                          "Can't update in place: " + current.string() + " " + content.says +
                              ". An update replaces that folder as a whole; install Reelkit into a folder of its own, "
                              "or download the build from " + std::string(UpdateSite::host()) + ". Nothing was changed.");
            }
            EXPECT_EQ(filesIn(current), before);
            EXPECT_FALSE(fs::exists(dir / "Reelkit_b420.app"));
            EXPECT_TRUE(fs::exists(staged / "bin/reelkit"));
        }
    }
}

// The result of the install step run as `cmake --install` runs it, into
// `prefix` (under DESTDIR when `destdir` is given): its output.
std::string runInstallScript(const std::string& prefix, const std::vector<fs::path>& installed,
                             const std::optional<fs::path>& destdir = std::nullopt) {
    std::string manifest;
    for (const auto& file : installed)
        manifest += (manifest.empty() ? "" : ";") + file.string();
    ChildSpec spec;
    spec.executable = REELKIT_CMAKE;
    spec.arguments = {"-DREELKIT_APP_INFO_FILE=" REELKIT_APP_INFO_JSON, "-DCMAKE_INSTALL_PREFIX=" + prefix,
                      "-DCMAKE_INSTALL_MANIFEST_FILES=" + manifest, "-P", REELKIT_INSTALL_INFO_SCRIPT};
    std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
    if (destdir) environment.push_back("DESTDIR=" + destdir->string());
    spec.environment = environment;
    spec.mergeStandardError = true;
    const auto run = runChild(spec);
    EXPECT_TRUE(run.exit.succeeded()) << run.standardOutput;
    return run.standardOutput;
}

// `cmake --install` makes a prefix of Reelkit's own an install folder that
// the updater accepts, with the list of what it installed there, and leaves
// a shared prefix without the metadata file (an update would otherwise take
// the whole prefix with it); a metadata file an earlier install left in a
// folder that holds more now goes.
TEST(UpdateInstallFolderTest, TheInstallStepWritesTheMetadataOnlyIntoAFolderOfItsOwn) {
    const auto identifier = AppInfo::bundleIdentifier();
    const auto earlierInfo = readText(REELKIT_APP_INFO_JSON);
    const struct {
        const char* name;
        const char* prefix;     // under the test folder, or a shared one under DESTDIR
        bool destdir;
        // What lies in the prefix before the install, path and content
        // ("@info" stands for this build's metadata file): what an earlier
        // install left (listed by it when `earlierList`), then what came later.
        std::map<std::string, std::string> earlier;
        bool earlierList;
        std::map<std::string, std::string> later;
        bool written;
        std::set<std::string> listed;
    } cases[] = {
        {"a folder of its own", "Apps/Reelkit", false, {}, false, {}, true,
         {"app-info.json", "bin/reelkit", "bin/resources/CardwiseRates.json", "lib/reelkit/libmodule.so"}},
        {"a folder that holds more", "Apps/Reelkit", false, {}, false, {{"share/doc/other.txt", "x"}}, false, {}},
        {"a program of someone else's beside it", "Apps/Reelkit", false, {}, false, {{"bin/other", "x"}}, false, {}},
        {"another program after an earlier install", "Apps/Reelkit", false, {{"app-info.json", "@info"}}, true,
         {{"bin/othertool", "x"}, {"share/othertool/data.txt", "x"}}, false, {}},
        {"a file an earlier install left unchanged", "Apps/Reelkit", false,
         {{"app-info.json", "@info"}, {"lib/reelkit/libold.so", "old"}}, true, {}, true,
         {"app-info.json", "bin/reelkit", "bin/resources/CardwiseRates.json", "lib/reelkit/libmodule.so",
          "lib/reelkit/libold.so"}},
        {"a file an earlier install left, changed since", "Apps/Reelkit", false,
         {{"app-info.json", "@info"}, {"lib/reelkit/libold.so", "old"}}, true, {{"lib/reelkit/libold.so", "new"}},
         false, {}},
        {"another program's metadata file stays", "Apps/Other", false,
         {{"app-info.json", R"({"identifier": "org.other"})"}, {"bin/othertool", "x"}}, false, {}, false, {}},
        {"a link the install made", "Apps/Reelkit", false, {}, false, {{"@link lib/reelkit/libmodule.so.1", "libmodule.so"}},
         true,
         {"app-info.json", "bin/reelkit", "bin/resources/CardwiseRates.json", "lib/reelkit/libmodule.so",
          "lib/reelkit/libmodule.so.1"}},
        {"/usr/local, even staged empty", "/usr/local", true, {}, false, {}, false, {}},
        {"/usr", "/usr", true, {}, false, {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto prefix = c.destdir ? fs::path(dir.path().string() + c.prefix) : dir / c.prefix;
        const auto relative = prefix.lexically_relative(dir.path());
        for (const auto& [path, content] : c.earlier)
            dir.write(relative / path, content == "@info" ? earlierInfo : content);
        if (c.earlierList) ShippedFiles::write(prefix);
        std::vector<fs::path> installed;
        for (const auto& [path, content] : c.later) {
            if (!path.starts_with("@link ")) {
                dir.write(relative / path, content);
                continue;
            }
            const auto link = prefix / path.substr(6);
            fs::create_directories(link.parent_path());
            fs::create_symlink(content, link);
            installed.push_back(link);
        }
        const auto foreignBefore = filesIn(prefix);
        // What the install itself puts there.
        const auto program = dir.write(relative / "bin/reelkit", programText(identifier, AppInfo::build()));
        ::chmod(program.c_str(), 0755);
        const auto module = dir.write(relative / "lib/reelkit/libmodule.so", "module");
        const auto rates = dir.write(relative / "bin/resources/CardwiseRates.json", "{}");
        installed.insert(installed.end(), {program, module, rates});

        const auto output = runInstallScript(c.destdir ? std::string(c.prefix) : prefix.string(), installed,
                                             c.destdir ? std::optional<fs::path>(dir.path()) : std::nullopt);
        EXPECT_EQ(fs::exists(prefix / "app-info.json") && readText(prefix / "app-info.json") == earlierInfo, c.written)
            << output;
        if (!c.written) {
            EXPECT_NE(output.find("Not writing app-info.json"), std::string::npos) << output;
            EXPECT_FALSE(fs::exists(prefix / "app-files.json"));
            // Only a metadata file of Reelkit's goes; everything else stays.
            for (const auto& [path, content] : foreignBefore) {
                if (path == "app-info.json" && content == earlierInfo) {
                    EXPECT_FALSE(fs::exists(prefix / path));
                } else if (path != "app-files.json") {
                    EXPECT_EQ(readText(prefix / path), content) << path;
                }
            }
            continue;
        }
        // The folder is one the updater takes: the policy sees an install
        // folder of nothing but its own files, and the validator accepts it
        // as this build.
        std::set<std::string> listed;
        for (const auto& entry : ShippedFiles::read(prefix).value_or(std::vector<ShippedFiles::Entry>{}))
            listed.insert(entry.path);
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(ShippedFiles::unshipped(prefix, ShippedFiles::Check::digests), std::nullopt);
        const auto policy = UpdateInstallPolicy::evaluate(prefix, AppInfo::buildNumber() + 1, 0,
                                                          UpdateInstallPolicy::Probe::live());
        EXPECT_TRUE(std::holds_alternative<UpdateInstallPolicy::Target>(policy)) << policyOutcome(policy);
        EXPECT_NO_THROW(UpdateBundleValidator::validate(
            prefix, {identifier, AppInfo::buildNumber(), SystemVersion::running()}));
        const auto info = UpdateBundleValidator::readInfo(prefix);
        EXPECT_EQ(info.version, AppInfo::version());
    }
}

} // namespace
