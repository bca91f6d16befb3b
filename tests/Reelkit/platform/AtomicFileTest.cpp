#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

    // A text kept in pieces lands as one file, in order, empty pieces and all.
    const std::string_view pieces[] = {"<head>", "", std::string_view("a\0b", 3), "", "</head>"};
    writePiecesAtomically(path, pieces);
    EXPECT_EQ(readText(path), std::string("<head>a\0b</head>", 16));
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

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(AtomicFileTest, AReplacedFileKeepsItsPermissionsAndANewOneIsNotPrivateByAccident) {
    TempDir dir;
    const auto secret = dir.write("token.json", "old");
    ::chmod(secret.c_str(), 0600);
    writeFileAtomically(secret, "new");
    EXPECT_EQ(readText(secret), "new");
    EXPECT_EQ(modeOf(secret), 0600u);

    const auto shared = dir.write("shared.txt", "old");
    ::chmod(shared.c_str(), 0664);
    writeFileAtomically(shared, "new");
    EXPECT_EQ(modeOf(shared), 0664u);

    const mode_t mask = ::umask(022);
    writeFileAtomically(dir / "fresh.txt", "x");
    ::umask(mask);
    EXPECT_EQ(modeOf(dir / "fresh.txt"), 0644u);
}

TEST(AtomicFileTest, AReplacedFileInASharedFolderKeepsItsOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
    TempDir dir;
    const auto shared = dir.write("universal.json", "theirs");
    constexpr uid_t otherUser = 4321;
    constexpr gid_t otherGroup = 5432;
    ASSERT_EQ(::chown(shared.c_str(), otherUser, otherGroup), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0664), 0);

    writeFileAtomically(shared, "ours");
    struct stat info {};
    ASSERT_EQ(::stat(shared.c_str(), &info), 0);
    EXPECT_EQ(readText(shared), "ours");
    EXPECT_EQ(info.st_uid, otherUser);
    EXPECT_EQ(info.st_gid, otherGroup);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
}

TEST(AtomicFileTest, ASaveSaysWhenOtherHardLinksKeepThePreviousContent) {
    TempDir dir;
    const auto file = dir.write("universal.json", "old");
    EXPECT_EQ(writeFileAtomically(file, "first").otherHardLinks, 0u);
    EXPECT_EQ(hardLinkNote(file, {}), "");

    const auto alias = dir / "alias.json";
    std::filesystem::create_hard_link(file, alias);
    auto result = writeFileAtomically(file, "second");
    EXPECT_EQ(result.otherHardLinks, 1u);
    EXPECT_EQ(readText(file), "second");
    EXPECT_EQ(readText(alias), "first");
    EXPECT_EQ(hardLinkNote(file, result),
              "\u201cuniversal.json\u201d had 1 other hard link; it keeps the previous content.");

    std::filesystem::create_hard_link(file, dir / "one.json");
    std::filesystem::create_hard_link(file, dir / "two.json");
    result = writeFileAtomically(file, "third");
    EXPECT_EQ(hardLinkNote(file, result),
              "\u201cuniversal.json\u201d had 2 other hard links; they keep the previous "
              "content.");
}

TEST(AtomicFileTest, WritesThroughALinkToItsTarget) {
    TempDir dir;
    const auto target = dir.write("real/settings.json", "old");
    const auto link = dir / "settings.json";
    std::filesystem::create_symlink("real/settings.json", link);
    writeFileAtomically(link, "new");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readText(target), "new");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"real", "settings.json"}));

    // A link to a file not yet there makes the file where the link leads.
    const auto dangling = dir / "later.json";
    std::filesystem::create_symlink("real/later.json", dangling);
    writeFileAtomically(dangling, "made");
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(readText(dir / "real" / "later.json"), "made");
}

TEST(AtomicFileTest, TemporariesOfWritesCutShortAreRemovedAtTheNextWrite) {
    TempDir dir;
    const auto path = dir.write("ledger.json", "old");
    // Left by a write that was killed; one of another file's; one that a
    // running write still holds; a name that only looks alike.
    const auto stale = dir.write(".ledger.json.0123456789abcdef.tmp", "half");
    dir.write(".other.json.0123456789abcdef.tmp", "other");
    const auto busy = dir.write(".ledger.json.fedcba9876543210.tmp", "busy");
    dir.write(".ledger.json.notarandomnumber.tmp", "keep");
    const int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    writeFileAtomically(path, "new");
    ::close(held);
    EXPECT_EQ(readText(path), "new");
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{".ledger.json.fedcba9876543210.tmp",
                                        ".ledger.json.notarandomnumber.tmp",
                                        ".other.json.0123456789abcdef.tmp", "ledger.json"}));
}

TEST(AtomicFileTest, UserFilesAreSizedBeforeTheyAreReadAndOnlyRegularFilesAreRead) {
    TempDir dir;
    const auto small = dir.write("list.csv", "name,host\n");
    EXPECT_EQ(readUserFile(small, {1000, "a device list"}), "name,host\n");

    // A sparse file: its size is known without a byte written.
    const auto huge = dir / "huge.csv";
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 2'147'483'648), 0);
        ::close(fd);
    }
    try {
        readUserFile(huge, {4'000'000, "a device list"});
        FAIL() << "expected a refusal";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), EFBIG);
        EXPECT_STREQ(error.what(),
                     "\u201chuge.csv\u201d is 2.1 GB; a device list can be at most 4 MB.");
        // The cause alone, for messages that name the file themselves.
        EXPECT_EQ(error.reason(), "it is 2.1 GB; a device list can be at most 4 MB");
    }

    // A FIFO would block a plain open for ever.
    const auto fifo = dir / "pipe.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& path : {fifo, std::filesystem::path("/dev/zero")}) {
        try {
            readUserFile(path, {4'000'000, "a device list"});
            FAIL() << "expected a refusal of " << path;
        } catch (const FileError& error) {
            EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos)
                << error.what();
            EXPECT_EQ(error.reason(), "it is not a regular file");
        }
    }
    EXPECT_THROW(readWholeFile(fifo), FileError);
    try {
        readUserFile(dir / "missing.csv", {4'000'000, "a device list"});
        FAIL() << "expected a failure";
    } catch (const FileError& error) {
        EXPECT_EQ(error.reason(), "No such file or directory");
    }
}

TEST(AtomicFileTest, ByteSizesInMessagesAreDecimal) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 bytes"},      {1, "1 byte"},     {999, "999 bytes"},
        {1000, "1 KB"},      {1500, "1.5 KB"},  {4'000'000, "4 MB"},
        {1'048'576, "1 MB"}, {999'999, "1 MB"}, {2'147'483'648, "2.1 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(decimalByteSize(bytes), text) << bytes;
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
