#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_tools/file_comparator/FileComparatorEngine.h"
#include "platform/ChildProcess.h"
#include "support/TempDir.h"

using namespace reelkit;
using Engine = FileComparatorEngine;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

const fs::path kRsync = "/usr/bin/rsync";

// Every path with its content: what a dry run must leave as it was.
std::string treeState(const fs::path& root) {
    std::string state;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths)
        state += path.string() + "=" + (fs::is_regular_file(path) ? test::readText(path) : "<dir>") + "\n";
    return state;
}

} // namespace

TEST(FileComparatorDryRun, ListsDeletionsAndChangesNothing) {
    if (!fs::exists(kRsync)) GTEST_SKIP() << "no rsync";
    TempDir dir;
    dir.write("REF 01/keep.mov", "same");
    dir.write("REF 01/new.mov", "to copy");
    dir.write("Day 03/keep.mov", "same");
    dir.write("Day 03/extra.mov", "only here");
    const std::string before = treeState(dir.path());

    auto run = Engine::rsyncDryRun((dir / "REF 01").string(), (dir / "Day 03").string() + "/", kRsync);
    EXPECT_EQ(treeState(dir.path()), before);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.stdoutText.find("deleting extra.mov"), std::string::npos) << run.stdoutText;
    EXPECT_NE(run.stdoutText.find("new.mov"), std::string::npos);
    EXPECT_EQ(run.command, "/usr/bin/rsync -avn --delete " + (dir / "REF 01").string() + "/ " +
                               (dir / "Day 03").string() + "/");
    EXPECT_EQ(run.target, (dir / "Day 03").string() + "/");
}

TEST(FileComparatorDryRun, FailuresAreDataButAStartFailureThrows) {
    if (!fs::exists(kRsync)) GTEST_SKIP() << "no rsync";
    TempDir dir;
    dir.makeDir("target");
    auto run = Engine::rsyncDryRun((dir / "absent").string(), (dir / "target").string(), kRsync);
    EXPECT_EQ(run.exitCode, 23);
    EXPECT_FALSE(run.stderrText.empty());

    EXPECT_THROW(Engine::rsyncDryRun(dir.path().string(), (dir / "target").string(), dir / "no-rsync"),
                 ChildProcessError);
}

TEST(FileComparatorDryRun, RefusesPathsRsyncWouldNotReadAsLocalFolders) {
    TempDir dir;
    for (const std::string bad : {"", "relative/dir", "host:dir", "-e sh -c 'touch x'", "~/drive"}) {
        EXPECT_THROW(Engine::rsyncDryRun(dir.path().string(), bad, kRsync), RsyncPathError) << bad;
        EXPECT_THROW(Engine::rsyncDryRun(bad, dir.path().string(), kRsync), RsyncPathError) << bad;
    }
}

TEST(FileComparatorAutoReference, PicksAListedFirstCopyBeforeAFoundVolume) {
    AutoReferenceScanner::Filters filters;
    auto result = Engine::autoReference({"/Volumes/CARD_02", "/Volumes/CARD_01"}, filters,
                                        {"/Volumes/CARD_1", "/Volumes/CARD_02"});
    EXPECT_EQ(result.addedVolumes, (std::vector<fs::path>{"/Volumes/CARD_1"}));
    EXPECT_EQ(result.reference, fs::path("/Volumes/CARD_01"));

    result = Engine::autoReference({"/Volumes/Backup"}, filters, {});
    EXPECT_TRUE(result.addedVolumes.empty());
    EXPECT_TRUE(result.skippedNotes.empty());
    EXPECT_FALSE(result.reference);
}
