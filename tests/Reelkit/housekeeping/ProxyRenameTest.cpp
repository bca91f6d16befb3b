#include "housekeeping/HousekeepingEngine.h"

#include "platform/FileOps.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace reelkit {
namespace {
namespace fs = std::filesystem;
using namespace HousekeepingEngine;
using test::TempDir;

struct ProxyCase {
    const char* name;
    std::vector<const char*> files;  // in a fresh folder; a trailing "/" makes a folder
    bool custom;
    const char* suffix;
    std::vector<std::string> after;  // names in the folder afterwards, sorted
    std::vector<std::string> lines;
};

TEST(ProxyRenaming, RenamesOnlyWhatCarriesTheSuffix) {
    const std::string noneDefault = "No files matching the pattern *_XXX.mov or *_XXX.mxf were found.";
    const ProxyCase cases[] = {
        {"three digits go, the extension is lower-cased",
         {"Shot_001.MOV"}, false, "", {"Shot.mov"},
         {"Renaming: Shot_001.MOV -> Shot.mov", "Total proxy files fixed: 1"}},
        {"near misses stay",
         {"Shot_0001.mov", "Shot_12.mov", "Shot-001.mov", "Shot_001.mp4", "Shot_\u0661\u0662\u0663.mov",
          "x_001.mov/"},
         false, "",
         {"Shot-001.mov", "Shot_0001.mov", "Shot_001.mp4", "Shot_12.mov", "Shot_\u0661\u0662\u0663.mov",
          "x_001.mov"},
         {"Total proxy files fixed: 0", noneDefault}},
        {"only the last group goes",
         {"A_001_002.mxf"}, false, "", {"A_001.mxf"},
         {"Renaming: A_001_002.mxf -> A_001.mxf", "Total proxy files fixed: 1"}},
        {"an empty name is refused",
         {"_001.mov"}, false, "", {"_001.mov"},
         {"Skipping _001.mov: removing the suffix would leave an empty filename.",
          "Total proxy files fixed: 0", noneDefault}},
        {"an existing destination is backed up, numbered when needed",
         {"Shot_001.mov", "Shot.mov", "Shot.mov.backup"}, false, "",
         {"Shot.mov", "Shot.mov.backup", "Shot.mov.backup1"},
         {"Renaming: Shot_001.mov -> Shot.mov",
          "Warning: destination exists. Backing up: Shot.mov -> Shot.mov.backup1",
          "Total proxy files fixed: 1"}},
        {"custom suffix at the very end only, case-sensitive",
         {"Clip_proxy.mov", "Clip_proxy_v2.mov", "Clip_PROXY.mov"}, true, "_proxy",
         {"Clip.mov", "Clip_PROXY.mov", "Clip_proxy_v2.mov"},
         {"Renaming: Clip_proxy.mov -> Clip.mov", "Total proxy files fixed: 1"}},
        {"custom suffix found nowhere",
         {"Clip_PROXY.mov"}, true, "_proxy", {"Clip_PROXY.mov"},
         {"Total proxy files fixed: 0", "No files found containing the custom suffix '_proxy'."}},
        {"custom suffix that is the whole stem",
         {"_proxy.mov"}, true, "_proxy", {"_proxy.mov"},
         {"Skipping _proxy.mov: removing the suffix would leave an empty filename.",
          "Total proxy files fixed: 0", "No files found containing the custom suffix '_proxy'."}},
        {"subfolders are never entered",
         {"sub/Shot_001.mov"}, false, "", {"sub"}, {"Total proxy files fixed: 0", noneDefault}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const std::string file : c.files) {
            if (file.back() == '/')
                dir.makeDir(file);
            else
                dir.write(file, file);
        }
        std::vector<std::string> lines;
        fixRedProxies(dir.path(), c.custom, c.suffix,
                      [&](const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(test::namesIn(dir.path()), c.after) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST(ProxyRenaming, TwoNumberedTakesOfOneShotKeepBoth) {
    TempDir dir;
    dir.write("Shot_001.mov", "1");
    dir.write("Shot_002.mov", "2");
    std::vector<std::string> lines;
    const auto result = fixRedProxies(dir.path(), false, "",
                                      [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(result.fixed, 2);
    EXPECT_EQ(test::namesIn(dir.path()), (std::vector<std::string>{"Shot.mov", "Shot.mov.backup"}));
    const auto second = test::readText(dir / "Shot.mov");
    EXPECT_NE(second, test::readText(dir / "Shot.mov.backup"));
    EXPECT_EQ(lines.size(), 4u);
}

TEST(ProxyRenaming, ADanglingLinkAtTheDestinationIsBackedUpNotReplaced) {
    TempDir dir;
    dir.write("Shot_001.mov", "proxy");
    fs::create_symlink(dir / "nowhere", dir / "Shot.mov");
    std::vector<std::string> lines;
    const auto result = fixRedProxies(dir.path(), false, "",
                                      [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(result.fixed, 1);
    EXPECT_TRUE(fs::is_symlink(dir / "Shot.mov.backup"));
    EXPECT_EQ(test::readText(dir / "Shot.mov"), "proxy");
}

TEST(ProxyRenaming, AFileThatAppearsAtTheDestinationIsKept) {
    TempDir dir;
    dir.write("Shot_001.mov", "proxy");
    auto calls = ProxyFileCalls::system();
    const auto rename = calls.renameNoReplace;
    calls.renameNoReplace = [&](const fs::path& from, const fs::path& to) {
        // Another program writes the name just before the move.
        if (to.filename() == "Shot.mov") dir.write("Shot.mov", "arrived");
        return rename(from, to);
    };
    std::vector<std::string> lines;
    const auto result = fixRedProxies(dir.path(), false, "",
                                      [&](const std::string& line) { lines.push_back(line); }, calls);
    EXPECT_EQ(result.fixed, 0);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(test::readText(dir / "Shot.mov"), "arrived");
    EXPECT_EQ(test::readText(dir / "Shot_001.mov"), "proxy");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Renaming: Shot_001.mov -> Shot.mov",
                         "Error renaming Shot_001.mov: " +
                             std::make_error_code(std::errc::file_exists).message(),
                         "Total proxy files fixed: 0", "Failed to fix 1 file(s)."}));
}

TEST(ProxyRenaming, ABackupNameTakenMeanwhileMovesOnToTheNextNumber) {
    TempDir dir;
    dir.write("Shot_001.mov", "proxy");
    dir.write("Shot.mov", "old");
    auto calls = ProxyFileCalls::system();
    const auto rename = calls.renameNoReplace;
    calls.renameNoReplace = [&](const fs::path& from, const fs::path& to) {
        if (to.filename() == "Shot.mov.backup" && !fs::exists(to)) dir.write("Shot.mov.backup", "raced");
        return rename(from, to);
    };
    std::vector<std::string> lines;
    const auto result = fixRedProxies(dir.path(), false, "",
                                      [&](const std::string& line) { lines.push_back(line); }, calls);
    EXPECT_EQ(result.fixed, 1);
    EXPECT_EQ(test::readText(dir / "Shot.mov.backup"), "raced");
    EXPECT_EQ(test::readText(dir / "Shot.mov.backup1"), "old");
    EXPECT_EQ(test::readText(dir / "Shot.mov"), "proxy");
    EXPECT_EQ(lines[1], "Warning: destination exists. Backing up: Shot.mov -> Shot.mov.backup");
    EXPECT_EQ(lines[2], "Warning: destination exists. Backing up: Shot.mov -> Shot.mov.backup1");
}

TEST(ProxyRenaming, AFolderThatCannotBeListedGivesOneLine) {
    TempDir dir;
    std::vector<std::string> lines;
    fixRedProxies(dir / "gone", false, "", [&](const std::string& line) { lines.push_back(line); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Error: ", 0), 0u);
}

} // namespace
} // namespace reelkit
