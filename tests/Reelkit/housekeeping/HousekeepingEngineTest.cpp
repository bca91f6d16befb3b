#include "housekeeping/HousekeepingEngine.h"

#include "support/TempDir.h"
#include "TrashFixtures.h"

#include <gtest/gtest.h>

#include <map>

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
         {{"/s/R001.cdl", at(1)}, {"/s/R0011.cdl", at(2)}, {"/s/R00112.cdl", at(3)}},
         {{"R001", paths({"/s/R001.cdl"}), paths({"/s/R0011.cdl", "/s/R00112.cdl"}), {}}}},
        {"separators break the relation",
         {{"/s/Shot_001.cdl", at(1)}, {"/s/Shot_001_2.cdl", at(2)}, {"/s/Shot_0012.cdl", at(3)}},
         {{"Shot_001", paths({"/s/Shot_001.cdl"}), paths({"/s/Shot_0012.cdl"}), {}},
          {"Shot_001_2", paths({"/s/Shot_001_2.cdl"}), {}, {}}}},
        {"folders never mix and come in name order",
         {{"/s/b/X001.cdl", at(1)}, {"/s/B2/X0011.cdl", at(2)}, {"/s/a/X0011.cdl", at(3)}},
         {{"X0011", paths({"/s/a/X0011.cdl"}), {}, {}},
          {"X001", paths({"/s/b/X001.cdl"}), {}, {}},
          {"X0011", paths({"/s/B2/X0011.cdl"}), {}, {}}}},
        {"two bases of one name are ambiguous",
         {{"/s/A001.cdl", at(1)}, {"/s/A001.CDL", at(1)}, {"/s/A0011.cdl", at(2)}},
         {{"A001", paths({"/s/A001.CDL"}), {},
           "Warning: shot \"A001\" is ambiguous (multiple files share a stem) " + dash +
               " keeping all of: A001.CDL"},
          {"A001", paths({"/s/A001.cdl"}), {},
           "Warning: shot \"A001\" is ambiguous (multiple files share a stem) " + dash +
               " keeping all of: A001.cdl"},
          {"A0011", paths({"/s/A0011.cdl"}), {}, {}}}},
        {"a base without time goes by structure",
         {{"/s/C001.cdl", never()}, {"/s/C0011.cdl", at(1)}},
         {{"C001", paths({"/s/C001.cdl"}), paths({"/s/C0011.cdl"}),
           "Note: shot \"C001\": could not read timestamps to cross-check; proceeding by "
           "structure."}}},
        {"equal or unknown version times do not count as older",
         {{"/s/D001.cdl", at(5)}, {"/s/D0011.cdl", at(5)}, {"/s/D0012.cdl", never()}},
         {{"D001", paths({"/s/D001.cdl"}), paths({"/s/D0011.cdl", "/s/D0012.cdl"}), {}}}},
        {"digits of other scripts are not versions",
         {{"/s/E001.cdl", at(1)}, {"/s/E001\u0661.cdl", at(2)}},
         {{"E001", paths({"/s/E001.cdl"}), {}, {}}, {"E001\u0661", paths({"/s/E001\u0661.cdl"}), {}, {}}}},
        {"case is ignored in the order, full folding included",
         {{"/s/STRASSE.cdl", at(1)}, {"/s/stra\u00dfe1.cdl", at(2)}, {"/s/b.cdl", at(3)}},
         {{"b", paths({"/s/b.cdl"}), {}, {}},
          {"STRASSE", paths({"/s/STRASSE.cdl"}), {}, {}},
          {"stra\u00dfe1", paths({"/s/stra\u00dfe1.cdl"}), {}, {}}}},
        {"nothing in, nothing out", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(planCDLGroups(c.files), c.plans) << c.name;
}

// Which names are versions of which: digits count as a version number only
// after a clip number of three or more digits, so numbered series that simply
// go on are never thrown away as versions.
TEST(CDLPlanning, WhichNamesAreVersions) {
    struct Case {
        const char* stem;
        const char* versionOf;  // nullptr: a shot of its own, kept
    };
    const Case cases[] = {
        {"scene1", nullptr},   {"scene2", nullptr},   {"scene3", nullptr},  {"scene4", nullptr},
        {"scene5", nullptr},   {"scene6", nullptr},   {"scene7", nullptr},  {"scene8", nullptr},
        {"scene9", nullptr},   {"scene10", nullptr},  {"scene11", nullptr}, {"scene12", nullptr},
        {"B002C01", nullptr},  {"B002C010", nullptr}, {"B002C011", nullptr}, {"B002C012", nullptr},
        {"A001C003", nullptr}, {"A001C0031", "A001C003"}, {"A001C0032", "A001C003"},
        {"A001C003_2304151", nullptr}, {"Shot", nullptr}, {"Shot1", nullptr},
        {"Day100", nullptr},   {"Day1000", "Day100"},
    };
    std::vector<CDLFile> files;
    for (const auto& c : cases) files.push_back({fs::path("/s") / (std::string(c.stem) + ".cdl"), at(1)});
    std::map<std::string, std::string> baseOf;
    for (const auto& plan : planCDLGroups(files)) {
        ASSERT_FALSE(plan.warning) << *plan.warning;
        for (const auto& file : plan.trash) baseOf[file.stem().string()] = plan.stem;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        const auto found = baseOf.find(c.stem);
        if (c.versionOf) {
            ASSERT_NE(found, baseOf.end());
            EXPECT_EQ(found->second, c.versionOf);
        } else {
            EXPECT_EQ(found, baseOf.end());
        }
    }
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
                             "Shot \"A001\": keeping A001.cdl",
                             "  trashing A0011.cdl (version 1 of A001.cdl: digits added after its clip number 001)",
                             "  trashing A0012.cdl (version 2 of A001.cdl: digits added after its clip number 001)",
                             "Error moving A0012.cdl: Operation not permitted",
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
