#include <gtest/gtest.h>

#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using test::readText;
using test::TempDir;

using test::namesIn;

TEST(AtomicFileTest, WritesNewFileAndReplacesOldOneWithoutLeavingTemporaries) {
    TempDir dir;
    const auto path = dir / "ledger.json";
    writeFileAtomically(path, "first");
    EXPECT_EQ(readText(path), "first");
    writeFileAtomically(path, std::string("sec\0ond", 7));
    EXPECT_EQ(readText(path), std::string("sec\0ond", 7));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"ledger.json"});
}

TEST(AtomicFileTest, FailureNamesTheFileAndKeepsNothing) {
    TempDir dir;
    const auto path = dir / "missing-folder" / "report.txt";
    try {
        writeFileAtomically(path, "x");
        FAIL() << "expected a FileError";
    } catch (const FileError& error) {
        EXPECT_NE(std::string(error.what()).find("report.txt"), std::string::npos);
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(AtomicFileTest, ReadWholeFileReadsBytesAndRefusesFolders) {
    TempDir dir;
    const auto path = dir.write("a.bin", std::string(200000, 'z'));
    EXPECT_EQ(readWholeFile(path).size(), 200000u);
    EXPECT_THROW(readWholeFile(dir.path()), FileError);
    EXPECT_THROW(readWholeFile(dir / "absent"), FileError);
}

TEST(FileOpsTest, RenameNoReplaceNeverOverwrites) {
    TempDir dir;
    const auto from = dir.write("from.txt", "new");
    const auto to = dir.write("to.txt", "old");
    EXPECT_EQ(renameNoReplace(from, to), std::errc::file_exists);
    EXPECT_EQ(readText(to), "old");
    EXPECT_EQ(readText(from), "new");

    const auto free = dir / "free.txt";
    EXPECT_FALSE(renameNoReplace(from, free));
    EXPECT_EQ(readText(free), "new");
    EXPECT_FALSE(std::filesystem::exists(from));
}

} // namespace
} // namespace reelkit
