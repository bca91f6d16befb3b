#include "housekeeping/HousekeepingEngine.h"

#include "support/TempDir.h"
#include "TrashFixtures.h"

#include <gtest/gtest.h>

namespace reelkit {
namespace {
namespace fs = std::filesystem;
using namespace HousekeepingEngine;
using test::TempDir;

struct Lines {
    std::vector<std::string> lines;
    Log log() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

// A tree holding render artefacts at every depth, things that only look like
// them, and two trash cans whose content must stay put.
struct DRXTree : ::testing::Test {
    TempDir dir;
    fs::path root = dir.makeDir("root");
    fs::path dataHome = dir.makeDir("root/home/.local/share");
    void SetUp() override {
        dir.write("root/a.drx", "");
        dir.write("root/sub/b.DRX", "");
        dir.write("root/.hidden/c.drx", "");
        dir.write("root/render.drx/d.drx", "");
        dir.write("root/clip.drx.bak", "");
        dir.write("root/clipdrx", "");
        dir.write("root/.Trash-0/files/old.drx", "");
        dir.write("root/.Trash-0/info/old.drx.trashinfo", "[Trash Info]\n");
        dir.write("root/home/.local/share/Trash/files/prev.drx", "");
    }
};

TEST_F(DRXTree, TrashesEveryDRXFileIntoTheRealTrashAndLeavesTrashCansAlone) {
    FreedesktopTrash trash(dataHome / "Trash");
    Lines out;
    const auto result = trashDRXFiles(root, trash, out.log());
    EXPECT_EQ(result.moved, 4);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(out.lines.size(), 5u);
    EXPECT_EQ(out.lines.back(), "Total .drx files moved: 4");
    const std::set<std::string> expected{(root / "a.drx").string(), (root / "sub/b.DRX").string(),
                                         (root / ".hidden/c.drx").string(),
                                         (root / "render.drx/d.drx").string()};
    std::set<std::string> logged;
    for (std::size_t i = 0; i + 1 < out.lines.size(); ++i) {
        ASSERT_EQ(out.lines[i].rfind("Trashing: ", 0), 0u) << out.lines[i];
        logged.insert(out.lines[i].substr(10));
    }
    EXPECT_EQ(logged, expected);
    for (const auto* kept : {"render.drx", "clip.drx.bak", "clipdrx", ".Trash-0/files/old.drx",
                             "home/.local/share/Trash/files/prev.drx"})
        EXPECT_TRUE(fs::exists(root / kept)) << kept;
    EXPECT_TRUE(fs::exists(root / ".Trash-0/info/old.drx.trashinfo"));

    if (!test::haveTrashList()) GTEST_SKIP() << "trash-cli is not installed";
    EXPECT_EQ(test::trashListed(dataHome, root), expected);
}

TEST_F(DRXTree, AFailedMoveIsLoggedCountedAndLeavesTheFile) {
    test::FakeTrash trash(dir / "bin");
    trash.failures["b.DRX"] = "Device or resource busy";
    Lines out;
    const auto result = trashDRXFiles(root / "sub", trash, out.log());
    EXPECT_EQ(result.moved, 0);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(out.lines, (std::vector<std::string>{
                             "Trashing: " + (root / "sub/b.DRX").string(),
                             "Error moving b.DRX: Device or resource busy",
                             "Total .drx files moved: 0", "Failed to move 1 file(s)."}));
    EXPECT_TRUE(fs::exists(root / "sub/b.DRX"));
}

TEST_F(DRXTree, StartingInsideATrashCanTrashesNothing) {
    test::FakeTrash trash(dir / "bin");
    Lines out;
    EXPECT_EQ(trashDRXFiles(root / ".Trash-0/files", trash, out.log()).moved, 0);
    EXPECT_EQ(out.lines, std::vector<std::string>{"Total .drx files moved: 0"});
    EXPECT_TRUE(fs::exists(root / ".Trash-0/files/old.drx"));
}

TEST(DRXTrashing, AFolderThatCannotBeListedGivesOneLine) {
    TempDir dir;
    test::FakeTrash trash(dir / "bin");
    Lines out;
    const auto result = trashDRXFiles(dir / "gone", trash, out.log());
    EXPECT_EQ(result.moved + result.failed, 0);
    EXPECT_EQ(out.lines,
              std::vector<std::string>{"Error: cannot enumerate directory " + (dir / "gone").string()});
}

// --- CDL planning -----------------------------------------------------------

using Clock = std::chrono::system_clock;
std::optional<Clock::time_point> at(int minutes) {
    return Clock::time_point(std::chrono::minutes(minutes));
}
std::optional<Clock::time_point> never() { return std::nullopt; }

struct PlanCase {
    const char* name;
    std::vector<CDLFile> files;
    std::vector<CDLGroupPlan> plans;
};

std::vector<fs::path> paths(std::initializer_list<const char*> names) {
    return {names.begin(), names.end()};
}

TEST(CDLPlanning, DecidesPerShotFromNamesAndTimes) {
    const std::string dash = "\u2014";
    const PlanCase cases[] = {
        {"versions are trashed, the base kept",
         {{"/s/A0012.cdl", at(607)}, {"/s/A001.cdl", at(600)}, {"/s/A0011.cdl", at(605)}},
         {{"A001", paths({"/s/A001.cdl"}), paths({"/s/A0011.cdl", "/s/A0012.cdl"}), {}}}},
        {"an older version keeps everything",
         {{"/s/A001.cdl", at(600)}, {"/s/A0011.cdl", at(540)}, {"/s/A0012.cdl", at(607)}},
         {{"A001", paths({"/s/A001.cdl", "/s/A0011.cdl", "/s/A0012.cdl"}), {},
           "Warning: shot \"A001\": A0011.cdl is older than A001.cdl " + dash +
               " possible distinct originals; keeping all of: A001.cdl, A0011.cdl, A0012.cdl"}}},
        {"the shortest candidate is the base",
         {{"/s/A.cdl", at(1)}, {"/s/A1.cdl", at(2)}, {"/s/A12.cdl", at(3)}},
         {{"A", paths({"/s/A.cdl"}), paths({"/s/A1.cdl", "/s/A12.cdl"}), {}}}},
        {"separators break the relation",
         {{"/s/Shot.cdl", at(1)}, {"/s/Shot_1.cdl", at(2)}, {"/s/Shot_12.cdl", at(3)}},
         {{"Shot", paths({"/s/Shot.cdl"}), {}, {}},
          {"Shot_1", paths({"/s/Shot_1.cdl"}), paths({"/s/Shot_12.cdl"}), {}}}},
        {"folders never mix and come in name order",
         {{"/s/b/X.cdl", at(1)}, {"/s/B2/X1.cdl", at(2)}, {"/s/a/X1.cdl", at(3)}},
         {{"X1", paths({"/s/a/X1.cdl"}), {}, {}},
          {"X", paths({"/s/b/X.cdl"}), {}, {}},
          {"X1", paths({"/s/B2/X1.cdl"}), {}, {}}}},
        {"two bases of one name are ambiguous",
         {{"/s/A.cdl", at(1)}, {"/s/A.CDL", at(1)}, {"/s/A1.cdl", at(2)}},
         {{"A", paths({"/s/A.CDL"}), {},
           "Warning: shot \"A\" is ambiguous (multiple files share a stem) " + dash +
               " keeping all of: A.CDL"},
          {"A", paths({"/s/A.cdl"}), {},
           "Warning: shot \"A\" is ambiguous (multiple files share a stem) " + dash +
               " keeping all of: A.cdl"},
          {"A1", paths({"/s/A1.cdl"}), {}, {}}}},
        {"a base without time goes by structure",
         {{"/s/C.cdl", never()}, {"/s/C1.cdl", at(1)}},
         {{"C", paths({"/s/C.cdl"}), paths({"/s/C1.cdl"}),
           "Note: shot \"C\": could not read timestamps to cross-check; proceeding by "
           "structure."}}},
        {"equal or unknown version times do not count as older",
         {{"/s/D.cdl", at(5)}, {"/s/D1.cdl", at(5)}, {"/s/D2.cdl", never()}},
         {{"D", paths({"/s/D.cdl"}), paths({"/s/D1.cdl", "/s/D2.cdl"}), {}}}},
        {"digits of other scripts are not versions",
         {{"/s/E.cdl", at(1)}, {"/s/E\u0661.cdl", at(2)}},
         {{"E", paths({"/s/E.cdl"}), {}, {}}, {"E\u0661", paths({"/s/E\u0661.cdl"}), {}, {}}}},
        {"case is ignored in the order, full folding included",
         {{"/s/STRASSE.cdl", at(1)}, {"/s/stra\u00dfe1.cdl", at(2)}, {"/s/b.cdl", at(3)}},
         {{"b", paths({"/s/b.cdl"}), {}, {}},
          {"STRASSE", paths({"/s/STRASSE.cdl"}), {}, {}},
          {"stra\u00dfe1", paths({"/s/stra\u00dfe1.cdl"}), {}, {}}}},
        {"nothing in, nothing out", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(planCDLGroups(c.files), c.plans) << c.name;
}

// --- CDL runs -----------------------------------------------------------------

TEST(CDLTrashing, KeepsOriginalsAndTrashesVersions) {
    TempDir dir;
    dir.write("shots/A001.cdl", "");
    dir.write("shots/A0011.cdl", "");
    dir.write("shots/A0012.cdl", "");
    dir.write("shots/Solo.cdl", "");
    dir.write("shots/.Trash-0/files/A0013.cdl", "");
    test::FakeTrash trash(dir / "bin");
    trash.failures["A0012.cdl"] = "Operation not permitted";
    Lines out;
    const auto result = trashCDLFiles(dir / "shots", true, trash, out.log());
    EXPECT_EQ(result.moved, 1);
    EXPECT_EQ(result.kept, 2);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(out.lines, (std::vector<std::string>{
                             "Shot \"A001\": keeping A001.cdl", "  trashing A0011.cdl",
                             "  trashing A0012.cdl", "Error moving A0012.cdl: Operation not permitted",
                             "1 file(s) had no versions \u2014 kept.",
                             "Moved 1 .cdl file(s) to Trash", "Failed to move 1 file(s)."}));
    EXPECT_EQ(test::namesIn(dir / "shots"),
              (std::vector<std::string>{".Trash-0", "A001.cdl", "A0012.cdl", "Solo.cdl"}));
}

TEST(CDLTrashing, WithoutKeepingTrashesEveryFileInFileOrder) {
    TempDir dir;
    dir.write("t/b.cdl", "");
    dir.write("t/.hidden/x.CDL", "");
    dir.write("t/A.cdl", "");
    dir.write("t/notes.cdl.txt", "");
    dir.makeDir("t/folder.cdl");
    dir.write("t/.Trash/1000/files/z.cdl", "");
    test::FakeTrash trash(dir / "bin");
    Lines out;
    const auto result = trashCDLFiles(dir / "t", false, trash, out.log());
    EXPECT_EQ(result.moved, 3);
    EXPECT_EQ(result.kept, 0);
    const auto t = dir / "t";
    EXPECT_EQ(out.lines, (std::vector<std::string>{
                             "Trashing: " + (t / ".hidden/x.CDL").string(),
                             "Trashing: " + (t / "A.cdl").string(),
                             "Trashing: " + (t / "b.cdl").string(),
                             "Moved 3 .cdl file(s) to Trash"}));
    EXPECT_TRUE(fs::exists(t / ".Trash/1000/files/z.cdl"));
    EXPECT_TRUE(fs::is_directory(t / "folder.cdl"));
}

TEST(CDLTrashing, EmptyAndUnlistableFoldersGiveOneLine) {
    TempDir dir;
    dir.makeDir("empty");
    test::FakeTrash trash(dir / "bin");
    Lines out;
    trashCDLFiles(dir / "empty", true, trash, out.log());
    trashCDLFiles(dir / "gone", false, trash, out.log());
    EXPECT_EQ(out.lines, (std::vector<std::string>{
                             "No .cdl files found.",
                             "Error: cannot enumerate directory " + (dir / "gone").string()}));
}

} // namespace
} // namespace reelkit
