/*
 * Runs the .drx and .cdl clean-up on small folder trees and checks the returned counts, the log
 * lines and the files left behind. The .cdl work is tested in two layers: `planCDLGroups` decides
 * from paths and times what to keep and what to trash, and `trashCDLFiles` is run on files on
 * disk. The planning tests need no files and pass in the times themselves. The runs collect their
 * log through `Lines` and, except for one that uses `FreedesktopTrash`, move files with
 * `FakeTrash`, whose `failures` map makes a named file fail with a given message.
 */
#include "housekeeping/HousekeepingEngine.h"

#include "platform/UnicodeText.h"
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
    // The returned function holds `this`, so the object must stay alive and in place for as long
    // as the run may log. Lines are kept in the order they arrive.
    Log log() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

// A tree holding render artefacts at every depth, things that only look like
// them, and two trash cans whose content must stay put.
struct DRXTree : ::testing::Test {
    TempDir dir;
    fs::path root = dir.makeDir("root");
    // This lies below `root`, so the walk comes across the very Trash it is filling. That folder
    // is called plain `Trash`, which is no volume trash name, so it has to be recognised by its
    // location.
    fs::path dataHome = dir.makeDir("root/home/.local/share");
    void SetUp() override {
        dir.write("root/a.drx", "");
        dir.write("root/sub/b.DRX", "");
        dir.write("root/.hidden/c.drx", "");
        // A folder whose own name ends in .drx: the folder stays, the file inside it goes.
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
    // Four "Trashing" lines and the total. The line about failed files is written only when there
    // are some.
    EXPECT_EQ(out.lines.size(), 5u);
    EXPECT_EQ(out.lines.back(), "Total .drx files moved: 4");
    const std::set<std::string> expected{(root / "a.drx").string(), (root / "sub/b.DRX").string(),
                                         (root / ".hidden/c.drx").string(),
                                         (root / "render.drx/d.drx").string()};
    std::set<std::string> logged;
    // `i + 1 < size()` leaves out the total line and also holds for an empty list, where `size() -
    // 1` would wrap around.
    for (std::size_t i = 0; i + 1 < out.lines.size(); ++i) {
        ASSERT_EQ(out.lines[i].rfind("Trashing: ", 0), 0u) << out.lines[i];
        // "Trashing: " is 10 characters long, so the rest is the full path. Collecting the paths
        // in a set leaves the order of the walk open.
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
    // The key is the bare file name, spelled as it is on disk.
    trash.failures["b.DRX"] = "Device or resource busy";
    Lines out;
    const auto result = trashDRXFiles(root / "sub", trash, out.log());
    EXPECT_EQ(result.moved, 0);
    EXPECT_EQ(result.failed, 1);
    // The "Trashing" line is logged before the move is tried, so a file that fails has that line
    // first and its error after it.
    EXPECT_EQ(out.lines, (std::vector<std::string>{
                             "Trashing: " + (root / "sub/b.DRX").string(),
                             "Error moving b.DRX: Device or resource busy",
                             "Total .drx files moved: 0", "Failed to move 1 file(s)."}));
    EXPECT_TRUE(fs::exists(root / "sub/b.DRX"));
}

TEST_F(DRXTree, StartingInsideATrashCanTrashesNothing) {
    test::FakeTrash trash(dir / "bin");
    Lines out;
    // The start folder is itself below `.Trash-0`, so looking only at folders met on the way down
    // would not be enough. The total line is still written.
    EXPECT_EQ(trashDRXFiles(root / ".Trash-0/files", trash, out.log()).moved, 0);
    EXPECT_EQ(out.lines, std::vector<std::string>{"Total .drx files moved: 0"});
    EXPECT_TRUE(fs::exists(root / ".Trash-0/files/old.drx"));
}

TEST(DRXTrashing, AFolderThatCannotBeListedGivesOneLine) {
    TempDir dir;
    test::FakeTrash trash(dir / "bin");
    Lines out;
    const auto result = trashDRXFiles(dir / "gone", trash, out.log());
    // A folder that cannot be listed ends the run with the error line alone and no total, which
    // sets it apart from a folder with nothing to move.
    EXPECT_EQ(result.moved + result.failed, 0);
    EXPECT_EQ(out.lines,
              std::vector<std::string>{"Error: cannot enumerate directory " + (dir / "gone").string()});
}

// --- CDL planning -----------------------------------------------------------

using Clock = std::chrono::system_clock;
// Minutes since the clock's epoch. The plans depend only on which of two times is earlier, so
// small numbers will do.
std::optional<Clock::time_point> at(int minutes) {
    return Clock::time_point(std::chrono::minutes(minutes));
}
// Stands for a file whose time could not be read.
std::optional<Clock::time_point> never() { return std::nullopt; }

// `plans` is compared by position and in full, so the order of the groups, the order of files
// within a group and the wording of the message all count. A plan gives the stem, the files kept,
// the files to trash and a message, which is empty when there is nothing to report.
struct PlanCase {
    const char* name;
    std::vector<CDLFile> files;
    std::vector<CDLGroupPlan> plans;
};

std::vector<fs::path> paths(std::initializer_list<const char*> names) {
    return {names.begin(), names.end()};
}

// How doubt is settled depends on its kind. A001.cdl and A001.CDL share a stem, so there is no
// single base: each gets its own plan with a warning, and A001_1 becomes a shot of its own. If the
// base has no time, its versions are still trashed by name, with a note. If only a version has no
// time, it is trashed without a message.
TEST(CDLPlanning, DecidesPerShotFromNamesAndTimes) {
    const std::string dash = "\u2014";
    // In the first case A001_1 (605) and A001_2 (607) are newer than A001 (600), so both go. With
    // A001_1 at 540 the whole group stays, even A001_2 at 607, because one older version puts all
    // of them in doubt. Versions chain: R001_1_2 loses `_2`, then `_1`, and ends at R001. A name
    // that looks like a version but has no base in its own folder is a shot of its own, as
    // /s/a/X001_1.cdl is.
    const PlanCase cases[] = {
        {"versions are trashed, the base kept",
         {{"/s/A001_2.cdl", at(607)}, {"/s/A001.cdl", at(600)}, {"/s/A001_1.cdl", at(605)}},
         {{"A001", paths({"/s/A001.cdl"}), paths({"/s/A001_1.cdl", "/s/A001_2.cdl"}), {}}}},
        {"an older version keeps everything",
         {{"/s/A001.cdl", at(600)}, {"/s/A001_1.cdl", at(540)}, {"/s/A001_2.cdl", at(607)}},
         {{"A001", paths({"/s/A001.cdl", "/s/A001_1.cdl", "/s/A001_2.cdl"}), {},
           "Warning: shot \"A001\": A001_1.cdl is older than A001.cdl " + dash +
               " possible distinct originals; keeping all of: A001.cdl, A001_1.cdl, A001_2.cdl"}}},
        {"a version of a version belongs to the original",
         {{"/s/R001.cdl", at(1)}, {"/s/R001_1.cdl", at(2)}, {"/s/R001_1_2.cdl", at(3)}},
         {{"R001", paths({"/s/R001.cdl"}), paths({"/s/R001_1.cdl", "/s/R001_1_2.cdl"}), {}}}},
        {"an older version of a version keeps the whole group",
         {{"/s/R001.cdl", at(5)}, {"/s/R001_1.cdl", at(6)}, {"/s/R001_1_2.cdl", at(4)}},
         {{"R001", paths({"/s/R001.cdl", "/s/R001_1.cdl", "/s/R001_1_2.cdl"}), {},
           "Warning: shot \"R001\": R001_1_2.cdl is older than R001.cdl " + dash +
               " possible distinct originals; keeping all of: R001.cdl, R001_1.cdl, R001_1_2.cdl"}}},
        {"digits straight after a name start another shot",
         {{"/s/Shot_001.cdl", at(1)}, {"/s/Shot_001_2.cdl", at(2)}, {"/s/Shot_0012.cdl", at(3)}},
         {{"Shot_001", paths({"/s/Shot_001.cdl"}), paths({"/s/Shot_001_2.cdl"}), {}},
          {"Shot_0012", paths({"/s/Shot_0012.cdl"}), {}, {}}}},
        {"folders never mix and come in name order",
         {{"/s/b/X001.cdl", at(1)}, {"/s/B2/X001_1.cdl", at(2)}, {"/s/a/X001_1.cdl", at(3)}},
         {{"X001_1", paths({"/s/a/X001_1.cdl"}), {}, {}},
          {"X001", paths({"/s/b/X001.cdl"}), {}, {}},
          {"X001_1", paths({"/s/B2/X001_1.cdl"}), {}, {}}}},
        {"two bases of one name are ambiguous",
         {{"/s/A001.cdl", at(1)}, {"/s/A001.CDL", at(1)}, {"/s/A001_1.cdl", at(2)}},
         {{"A001", paths({"/s/A001.CDL"}), {},
           "Warning: shot \"A001\" is ambiguous (multiple files share a stem) " + dash +
               " keeping all of: A001.CDL"},
          {"A001", paths({"/s/A001.cdl"}), {},
           "Warning: shot \"A001\" is ambiguous (multiple files share a stem) " + dash +
               " keeping all of: A001.cdl"},
          {"A001_1", paths({"/s/A001_1.cdl"}), {}, {}}}},
        {"a base without time goes by structure",
         {{"/s/C001.cdl", never()}, {"/s/C001_v2.cdl", at(1)}},
         {{"C001", paths({"/s/C001.cdl"}), paths({"/s/C001_v2.cdl"}),
           "Note: shot \"C001\": could not read timestamps to cross-check; proceeding by "
           "structure."}}},
        {"equal or unknown version times do not count as older",
         {{"/s/D001.cdl", at(5)}, {"/s/D001_1.cdl", at(5)}, {"/s/D001_2.cdl", never()}},
         {{"D001", paths({"/s/D001.cdl"}), paths({"/s/D001_1.cdl", "/s/D001_2.cdl"}), {}}}},
        {"digits of other scripts are not versions",
         {{"/s/E001.cdl", at(1)}, {"/s/E001_\u0661.cdl", at(2)}},
         {{"E001", paths({"/s/E001.cdl"}), {}, {}},
          {"E001_\u0661", paths({"/s/E001_\u0661.cdl"}), {}, {}}}},
        {"case is ignored in the order, full folding included",
         {{"/s/STRASSE.cdl", at(1)}, {"/s/stra\u00dfe_1.cdl", at(2)}, {"/s/b.cdl", at(3)}},
         {{"b", paths({"/s/b.cdl"}), {}, {}},
          {"STRASSE", paths({"/s/STRASSE.cdl"}), {}, {}},
          {"stra\u00dfe_1", paths({"/s/stra\u00dfe_1.cdl"}), {}, {}}}},
        {"nothing in, nothing out", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(planCDLGroups(c.files), c.plans) << c.name;
}

// Pairs of names in one folder, the longer one newer: only a version mark
// as grading and export tools write one makes the longer a version to
// trash. Numbered series that go on (a longer clip number, a date with a
// digit more) are other shots and are kept.
TEST(CDLPlanning, OnlyAVersionMarkMakesAVersion) {
    struct Case {
        const char* base;
        const char* other;
        bool version;
    };
    // A mark is one separator (`_`, `-`, `.` or a space), an optional `v` or `V`, and ASCII digits
    // up to the end of the name. So `__2` fails on its second separator, `_2a` and `_2_final` on
    // what follows the digits, and `A001C003v2` on having no separator. The part before the mark
    // must equal the base exactly, case included.
    const Case cases[] = {
        // Series whose next number is the old one with digits added.
        {"Day100", "Day1000", false},
        {"Day100", "Day1001", false},
        {"shot_100", "shot_1000", false},
        {"Reel100", "Reel1001", false},
        {"EP101", "EP1012", false},
        {"Clip100", "Clip10000", false},
        {"IMG_1000", "IMG_10001", false},
        {"20220822", "202208221", false},
        {"frame_0100", "frame_01000", false},
        {"A001_0822_C001", "A001_0822_C0011", false},
        {"A001C003", "A001C0031", false},
        {"scene1", "scene10", false},
        // Marks a grading or export tool adds after the clip name.
        {"A001C003", "A001C003_001", true},
        {"A001C003", "A001C003_2304151", true},
        {"A001C003", "A001C003_v2", true},
        {"A001C003", "A001C003_V10", true},
        {"A001C003", "A001C003-2", true},
        {"A001C003", "A001C003.2", true},
        {"A001C003", "A001C003 2", true},
        {"A001_0822_C001", "A001_0822_C001_1", true},
        {"20220822", "20220822_v3", true},
        {"Day100", "Day100_2", true},
        // Near marks that are not one.
        {"A001C003", "A001C003v2", false},
        {"A001C003", "A001C003_", false},
        {"A001C003", "A001C003_v", false},
        {"A001C003", "A001C003__2", false},
        {"A001C003", "A001C003_2a", false},
        {"A001C003", "A001C003_grade", false},
        {"A001C003", "A001C003_2_final", false},
        {"A001C003", "A001C003_\u0662", false},
        {"A001C003", "a001c003_2", false},
        {"A001C003", "A001C03_2", false},
    };
    for (const auto& c : cases) {
        const fs::path base = fs::path("/s") / (std::string(c.base) + ".cdl");
        const fs::path other = fs::path("/s") / (std::string(c.other) + ".cdl");
        std::vector<CDLGroupPlan> expected;
        if (c.version) {
            expected = {{c.base, {base}, {other}, {}}};
        } else {
            expected = {{c.base, {base}, {}, {}}, {c.other, {other}, {}, {}}};
            // Plans come back ordered by case-folded name and are compared by position, so the
            // expected pair has to be put in the same order.
            std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
                return UnicodeText::caseFolded(a.stem) < UnicodeText::caseFolded(b.stem);
            });
        }
        // The longer name is always the newer file here, so no age warning can interfere and the
        // name alone decides.
        EXPECT_EQ(planCDLGroups({{base, at(1)}, {other, at(2)}}), expected) << c.base << " / " << c.other;
    }
}

// Every separator with and without a "v", after bases of every shape,
// against the same numbers added without a separator: what the mark decides
// holds whatever the clip name looks like.
TEST(CDLPlanning, MarksDecideForEveryBaseShape) {
    // `a.b` has a dot of its own, so only the final `.cdl` may be cut off to get the stem. With 4
    // numbers and 12 marks the 7 bases give 336 pairs.
    const std::string bases[] = {"A001C003", "Day100", "IMG_1000", "20220822", "frame_0100", "Shot", "a.b"};
    const std::string numbers[] = {"1", "01", "001", "2304151"};
    for (const auto& base : bases)
        for (const auto& number : numbers)
            for (const std::string mark : {"_", "-", ".", " ", "_v", "_V", "-v", ".v", " v", "", "v", "V"}) {
                // The three marks without a separator must not make a version: `Shot`, `v` and
                // `01` give `Shotv01`, which is another shot.
                const bool version = !mark.empty() && mark != "v" && mark != "V";
                const std::string name = base + mark + number;
                const auto plans = planCDLGroups({{"/s/" + base + ".cdl", at(1)}, {"/s/" + name + ".cdl", at(2)}});
                // True only if both files share one plan and the longer name is the single file to
                // trash. Two plans, or one that keeps both files, count as not trashed.
                const bool trashed = plans.size() == 1 && plans.front().trash.size() == 1 &&
                                     plans.front().trash.front() == fs::path("/s/" + name + ".cdl");
                EXPECT_EQ(trashed, version) << base << " / " << name;
            }
}

// --- CDL runs -----------------------------------------------------------------

TEST(CDLTrashing, KeepsOriginalsAndTrashesVersions) {
    TempDir dir;
    // The base is written before its versions, so no version gets an earlier file time; an older
    // one would make the run keep the whole group.
    dir.write("shots/A001.cdl", "");
    dir.write("shots/A001_1.cdl", "");
    dir.write("shots/A001_v2.cdl", "");
    dir.write("shots/A0011.cdl", "");
    // Lies in a trash can and must not be seen. If it were, it would be a shot without versions in
    // its own folder and raise `kept` to 3.
    dir.write("shots/.Trash-0/files/A001_3.cdl", "");
    test::FakeTrash trash(dir / "bin");
    trash.failures["A001_v2.cdl"] = "Operation not permitted";
    Lines out;
    const auto result = trashCDLFiles(dir / "shots", true, trash, out.log());
    EXPECT_EQ(result.moved, 1);
    // A001.cdl, the base of two versions, and A0011.cdl, which has none and is the "1 file(s)" in
    // the log. A001_v2.cdl is still on disk but counts as failed, not as kept.
    EXPECT_EQ(result.kept, 2);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(out.lines, (std::vector<std::string>{
                             "Shot \"A001\": keeping A001.cdl",
                             "  trashing A001_1.cdl (a version of A001.cdl: \"_1\" added to its name)",
                             "  trashing A001_v2.cdl (a version of A001.cdl: \"_v2\" added to its name)",
                             "Error moving A001_v2.cdl: Operation not permitted",
                             "1 file(s) had no versions \u2014 kept.",
                             "Moved 1 .cdl file(s) to Trash", "Failed to move 1 file(s)."}));
    // `1` sorts before `_`, which puts A0011.cdl ahead of A001_v2.cdl.
    EXPECT_EQ(test::namesIn(dir / "shots"),
              (std::vector<std::string>{".Trash-0", "A001.cdl", "A0011.cdl", "A001_v2.cdl"}));
}

TEST(CDLTrashing, WithoutKeepingTrashesEveryFileInFileOrder) {
    TempDir dir;
    // The files are written in another order than the log lists them, so the order has to come
    // from the run and not from the moment of creation.
    dir.write("t/b.cdl", "");
    dir.write("t/.hidden/x.CDL", "");
    dir.write("t/A.cdl", "");
    dir.write("t/notes.cdl.txt", "");
    // A folder is left alone even when its name ends in .cdl.
    dir.makeDir("t/folder.cdl");
    dir.write("t/.Trash/1000/files/z.cdl", "");
    test::FakeTrash trash(dir / "bin");
    Lines out;
    const auto result = trashCDLFiles(dir / "t", false, trash, out.log());
    EXPECT_EQ(result.moved, 3);
    EXPECT_EQ(result.kept, 0);
    const auto t = dir / "t";
    // Without keeping originals there are no shots to report: the log gives full paths, and the
    // line about files without versions is missing.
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
    // Both runs write to the same list, so its two entries show that each run gave exactly one
    // line.
    trashCDLFiles(dir / "empty", true, trash, out.log());
    trashCDLFiles(dir / "gone", false, trash, out.log());
    EXPECT_EQ(out.lines, (std::vector<std::string>{
                             "No .cdl files found.",
                             "Error: cannot enumerate directory " + (dir / "gone").string()}));
}

} // namespace
} // namespace reelkit
