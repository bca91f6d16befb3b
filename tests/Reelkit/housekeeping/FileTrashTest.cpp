#include "platform/FileTrash.h"

#include "support/TempDir.h"
#include "TrashFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace reelkit {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

struct HomeTrash : ::testing::Test {
    TempDir dir;
    fs::path dataHome = dir.makeDir("home/.local/share");
    FreedesktopTrash trash{dataHome / "Trash"};
};

TEST_F(HomeTrash, MovesItemsWithARestoreRecordAndNeverReusesAName) {
    const auto first = dir.write("card/A001 #1.drx", "one");
    const auto second = dir.write("other/A001 #1.drx", "two");
    const auto link = dir / "card/link.drx";
    fs::create_symlink(dir / "card/missing", link);

    EXPECT_EQ(trash.moveToTrash(first), "");
    EXPECT_EQ(trash.moveToTrash(second), "");
    EXPECT_EQ(trash.moveToTrash(link), "");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

    const auto files = dataHome / "Trash/files";
    EXPECT_EQ(test::readText(files / "A001 #1.drx"), "one");
    EXPECT_EQ(test::readText(files / "A001 #1.2.drx"), "two");
    EXPECT_TRUE(fs::is_symlink(files / "link.drx"));
    const auto record = test::readText(dataHome / "Trash/info/A001 #1.drx.trashinfo");
    EXPECT_EQ(record.rfind("[Trash Info]\nPath=", 0), 0u);
    EXPECT_NE(record.find("/card/A001%20%231.drx\n"), std::string::npos);
    EXPECT_NE(record.find("\nDeletionDate="), std::string::npos);

    if (!test::haveTrashList()) GTEST_SKIP() << "trash-cli is not installed";
    EXPECT_EQ(test::trashListed(dataHome, dir.path()),
              (std::set<std::string>{first.string(), second.string(), link.string()}));
}

TEST_F(HomeTrash, AnOrphanInTheTrashKeepsItsNameAndItsContent) {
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
    const auto inside = dir.write("card/.Trash-0/files/old.drx", "x");
    EXPECT_NE(trash.moveToTrash(inside), "");
    EXPECT_TRUE(fs::exists(inside));
    EXPECT_TRUE(!fs::exists(dataHome / "Trash/info") ||
                test::namesIn(dataHome / "Trash/info").empty());
}

TEST_F(HomeTrash, RecognisesTrashFolders) {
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
    EXPECT_TRUE(trash.isTrashFolder(dir / "alias"));
    EXPECT_FALSE(trash.isTrashFolder(dataHome));
    EXPECT_TRUE(trash.isInsideTrash(dataHome / "Trash/files/x"));
    EXPECT_TRUE(trash.isInsideTrash(dir / "vol/.Trash-1000/files"));
    EXPECT_FALSE(trash.isInsideTrash(dir / "vol/Trash/files"));
}

TEST(FreedesktopTrashLocation, FollowsXDGDataHomeElseHome) {
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string keepData = savedData ? savedData : "", keepHome = savedHome ? savedHome : "";
    ::setenv("HOME", "/h", 1);
    ::setenv("XDG_DATA_HOME", "/d", 1);
    EXPECT_EQ(FreedesktopTrash::homeTrashFromEnvironment(), fs::path("/d/Trash"));
    ::setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(FreedesktopTrash::homeTrashFromEnvironment(), fs::path("/h/.local/share/Trash"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(FreedesktopTrash::homeTrashFromEnvironment(), fs::path("/h/.local/share/Trash"));
    if (savedData) ::setenv("XDG_DATA_HOME", keepData.c_str(), 1);
    if (savedHome) ::setenv("HOME", keepHome.c_str(), 1);
    else ::unsetenv("HOME");
}

} // namespace
} // namespace reelkit
