/*
 * Moves files and links to the Trash in temporary folders and checks where they end up under the
 * freedesktop.org Trash layout. `moveToTrash` returns an empty string on success and an error text
 * otherwise, so its result is compared with "". The tests then read the Trash's `files` and `info`
 * folders directly and, where trash-cli is installed, compare its listing too. The exFAT test also
 * covers `renameNoReplace`. The last test looks up the home Trash from environment variables,
 * which it changes for the whole process and then puts back.
 */
#include "platform/FileTrash.h"

#include "platform/FileOps.h"
#include "support/ExfatDrive.h"
#include "support/TempDir.h"
#include "TrashFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <set>

#include <fmt/format.h>

namespace reelkit {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

struct HomeTrash : ::testing::Test {
    TempDir dir;
    // Members are initialised in the order they are declared: `dir` must exist before `makeDir`
    // runs, and `dataHome` before `trash` takes its path.
    fs::path dataHome = dir.makeDir("home/.local/share");
    FreedesktopTrash trash{dataHome / "Trash"};
};

TEST_F(HomeTrash, MovesItemsWithARestoreRecordAndNeverReusesAName) {
    const auto first = dir.write("card/A001 #1.drx", "one");
    const auto second = dir.write("other/A001 #1.drx", "two");
    const auto link = dir / "card/link.drx";
    // The link's target is never created. `fs::exists` follows links and would say false even with
    // the link still in place, hence `symlink_status` below.
    fs::create_symlink(dir / "card/missing", link);

    EXPECT_EQ(trash.moveToTrash(first), "");
    EXPECT_EQ(trash.moveToTrash(second), "");
    EXPECT_EQ(trash.moveToTrash(link), "");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

    const auto files = dataHome / "Trash/files";
    EXPECT_EQ(test::readText(files / "A001 #1.drx"), "one");
    // The number goes before the extension, so the second file is still a .drx file in the Trash.
    EXPECT_EQ(test::readText(files / "A001 #1.2.drx"), "two");
    EXPECT_TRUE(fs::is_symlink(files / "link.drx"));
    const auto record = test::readText(dataHome / "Trash/info/A001 #1.drx.trashinfo");
    EXPECT_EQ(record.rfind("[Trash Info]\nPath=", 0), 0u);
    // Space and `#` are percent-encoded, slashes are not. The newline in the search text shows
    // that the path ends there.
    EXPECT_NE(record.find("/card/A001%20%231.drx\n"), std::string::npos);
    EXPECT_NE(record.find("\nDeletionDate="), std::string::npos);

    // Skipping returns from the test, so it has to come after the checks that need no tool.
    if (!test::haveTrashList()) GTEST_SKIP() << "trash-cli is not installed";
    EXPECT_EQ(test::trashListed(dataHome, dir.path()),
              (std::set<std::string>{first.string(), second.string(), link.string()}));
}

TEST_F(HomeTrash, AnOrphanInTheTrashKeepsItsNameAndItsContent) {
    // This file has no record, so a name that is free in `info` can still be taken in `files`.
    dir.write("home/.local/share/Trash/files/clip.drx", "orphan");
    const auto item = dir.write("card/clip.drx", "new");
    EXPECT_EQ(trash.moveToTrash(item), "");
    EXPECT_EQ(test::readText(dataHome / "Trash/files/clip.drx"), "orphan");
    EXPECT_EQ(test::readText(dataHome / "Trash/files/clip.2.drx"), "new");
    EXPECT_FALSE(fs::exists(dataHome / "Trash/info/clip.drx.trashinfo"));
    EXPECT_TRUE(fs::exists(dataHome / "Trash/info/clip.2.drx.trashinfo"));
}

TEST_F(HomeTrash, FailuresLeaveTheItemAndNoRecord) {
    EXPECT_NE(trash.moveToTrash(dir / "card/none.drx"), "");
    // `.Trash-0` counts as a trash folder, so the file is refused although it exists.
    const auto inside = dir.write("card/.Trash-0/files/old.drx", "x");
    EXPECT_NE(trash.moveToTrash(inside), "");
    EXPECT_TRUE(fs::exists(inside));
    EXPECT_TRUE(!fs::exists(dataHome / "Trash/info") ||
                test::namesIn(dataHome / "Trash/info").empty());
}

TEST_F(HomeTrash, NamesTooLongForTheTrashAreShortenedInsideIt) {
    // 250 bytes: the info file's name would pass the 255-byte limit.
    const std::string stem(246, 'A');
    const auto first = dir.write("card/" + stem + ".drx", "one");
    const auto second = dir.write("other/" + stem + ".drx", "two");
    // Cut between whole characters: "é" is two bytes.
    std::string accented;
    while (accented.size() < 246) accented += "\u00e9";
    // 123 two-byte letters and the extension make 250 bytes; a cut at an odd offset would split a
    // letter.
    const auto third = dir.write("card/" + accented + ".drx", "three");
    for (const auto& item : {first, second, third}) EXPECT_EQ(trash.moveToTrash(item), "") << item;

    for (const auto& name : test::namesIn(dataHome / "Trash/info")) {
        EXPECT_LE(name.size(), 255u) << name;
        EXPECT_TRUE(name.ends_with(".drx.trashinfo")) << name;
    }
    std::set<std::string> contents;
    for (const auto& name : test::namesIn(dataHome / "Trash/files")) {
        // `.trashinfo` adds 10 bytes, so a stored name of at most 245 bytes keeps its record's
        // name within 255.
        EXPECT_LE(name.size(), 245u);
        contents.insert(test::readText(dataHome / "Trash/files" / name));
    }
    // The shortened names are not predicted here. Comparing contents shows that no item replaced
    // another, even though the first two start from the same name.
    EXPECT_EQ(contents, (std::set<std::string>{"one", "two", "three"}));

    // The full names come back on restore.
    if (!test::haveTrashList()) GTEST_SKIP() << "trash-cli is not installed";
    EXPECT_EQ(test::trashListed(dataHome, dir.path()),
              (std::set<std::string>{first.string(), second.string(), third.string()}));
}

TEST(DriveWithoutLinks, RenamesNeverReplaceAndTheTrashWorksOnExfat) {
    TempDir dir;
    std::string why;
    const auto drive = test::ExfatDrive::make(dir.path(), why);
    if (!drive) GTEST_SKIP() << "no exFAT drive: " << why;
    const auto& root = drive->root();
    const auto write = [](const fs::path& file, const char* text) { std::ofstream(file) << text; };
    write(root / "A001.mov", "a");
    write(root / "A002.mov", "b");
    fs::create_directories(root / "DAY1");
    fs::create_directories(root / "DAY2");

    // The cases build on each other, so their order matters: the first is refused and leaves
    // A001.mov for the second, which creates the A003.mov that the fifth tries to put over DAY2.
    const struct {
        const char* from;
        const char* to;
        int error;
    } cases[] = {
        {"A001.mov", "A002.mov", EEXIST}, {"A001.mov", "A003.mov", 0},
        {"DAY1", "DAY2", EEXIST},         {"DAY1", "DAY3", 0},
        {"A003.mov", "DAY2", EEXIST},     {"missing.mov", "A009.mov", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(renameNoReplace(root / c.from, root / c.to).value(), c.error);
    }
    EXPECT_EQ(test::readText(root / "A002.mov"), "b");
    EXPECT_EQ(test::readText(root / "A003.mov"), "a");
    EXPECT_FALSE(fs::exists(root / "A001.mov"));
    EXPECT_TRUE(fs::is_directory(root / "DAY3"));

    // The volume's own Trash, with a name near the drive's limit.
    FreedesktopTrash trash(dir / "home/.local/share/Trash", ::geteuid());
    const auto longName = root / (std::string(246, 'B') + ".drx");
    write(longName, "long");
    for (const auto& item : {root / "A003.mov", longName}) EXPECT_EQ(trash.moveToTrash(item), "") << item;
    // Items on another volume go to a folder at the top of that volume, named after the user id,
    // and not to the home path passed in.
    const auto files = root / fmt::format(".Trash-{}", ::geteuid()) / "files";
    EXPECT_EQ(test::namesIn(files).size(), 2u);
    EXPECT_FALSE(fs::exists(longName));

    // A Trash this user cannot own there: refused, and nothing is left behind.
    FreedesktopTrash other(dir / "home/.local/share/Trash", 4242);
    EXPECT_NE(other.moveToTrash(root / "A002.mov"), "");
    EXPECT_TRUE(fs::exists(root / "A002.mov"));
    EXPECT_FALSE(fs::exists(root / ".Trash-4242"));
}

TEST_F(HomeTrash, RecognisesTrashFolders) {
    // After `.Trash` comes either nothing or a hyphen and at least one digit, with nothing behind
    // the digits. Case counts.
    const struct {
        const char* name;
        bool trash;
    } cases[] = {{".Trash", true},     {".Trash-0", true},  {".Trash-1000", true},
                 {".Trash-", false},   {".Trash-1a", false}, {".Trashes", false},
                 {"Trash", false},     {".trash-0", false}};
    for (const auto& c : cases) EXPECT_EQ(isVolumeTrashName(c.name), c.trash) << c.name;

    fs::create_directories(dataHome / "Trash");
    fs::create_directory_symlink(dataHome / "Trash", dir / "alias");
    EXPECT_TRUE(trash.isTrashFolder(dataHome / "Trash"));
    // The alias leads to the same folder under another path, so comparing the path text alone
    // would miss it.
    EXPECT_TRUE(trash.isTrashFolder(dir / "alias"));
    EXPECT_FALSE(trash.isTrashFolder(dataHome));
    EXPECT_TRUE(trash.isInsideTrash(dataHome / "Trash/files/x"));
    EXPECT_TRUE(trash.isInsideTrash(dir / "vol/.Trash-1000/files"));
    EXPECT_FALSE(trash.isInsideTrash(dir / "vol/Trash/files"));
}

TEST(FreedesktopTrashLocation, FollowsXDGDataHomeElseHome) {
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const char* savedHome = std::getenv("HOME");
    // A later `setenv` may invalidate the pointers `getenv` returned, so the values are copied
    // before anything is changed.
    const std::string keepData = savedData ? savedData : "", keepHome = savedHome ? savedHome : "";
    ::setenv("HOME", "/h", 1);
    ::setenv("XDG_DATA_HOME", "/d", 1);
    EXPECT_EQ(FreedesktopTrash::homeTrashFromEnvironment(), fs::path("/d/Trash"));
    ::setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(FreedesktopTrash::homeTrashFromEnvironment(), fs::path("/h/.local/share/Trash"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(FreedesktopTrash::homeTrashFromEnvironment(), fs::path("/h/.local/share/Trash"));
    // No else is needed here: the variable was unset just above, which is the right state if it
    // had no value at the start. HOME is still set to "/h" and needs both branches.
    if (savedData) ::setenv("XDG_DATA_HOME", keepData.c_str(), 1);
    if (savedHome) ::setenv("HOME", keepHome.c_str(), 1);
    else ::unsetenv("HOME");
}

} // namespace
} // namespace reelkit
