#include "mhl/MHLDirectoryHash.h"
#include "mhl/MHLMultiHasher.h"

#include "platform/FileWalker.h"
#include "support/FailingFileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <stop_token>

namespace reelkit {
namespace {

using F = MHLHashFormat;
using namespace MHLDirectoryHash;

using test::FailingFileSystem;

/// A tree with duplicate content, a hidden file, an ignored file, an
/// "ascmhl" folder, a symbolic link and an empty subfolder.
void buildTree(const test::TempDir& dir) {
    dir.write("A.mov", "alpha");
    dir.write("B.mov", "alpha");
    dir.write(".hidden", "h");
    dir.write("Clips/c1.mov", "clip one");
    dir.makeDir("Clips/Sub");
    dir.write("scratch.tmp", "ignored");
    dir.write("ascmhl/0001_x.mhl", "<hashlist/>");
    dir.write("Clips/ascmhl/ascmhl_chain.xml", "x");
    std::filesystem::create_symlink("A.mov", dir / "link.mov");
    std::filesystem::create_directory_symlink("Clips", dir / "ClipsLink");
}

const std::vector<std::string> ignore = {"*.tmp"};

// Expected values were worked out by an independent script from the same
// tree (only A.mov, B.mov, .hidden, Clips/c1.mov and Clips/Sub count).
const std::string emptyMD5 = "d41d8cd98f00b204e9800998ecf8427e";
const std::string emptyC4 =
    "c459dsjfscH38cYeXXYogktxf4Cd9ibshE3BHUo6a58hBXmRQdZrAkZzsWcbWtDg5oQstpDuni4Hirj75GEmTc1sFT";

TEST(MHLDirectoryHashTest, ContentAndStructureHashesOfATree) {
    test::TempDir dir;
    buildTree(dir);
    DirectoryTable directories;
    const auto root = hashDirectory(dir.path(), "", dir.path(), {F::md5, F::c4}, ignore, {}, directories);

    EXPECT_EQ(root.at(F::md5), (DirectoryHashes{"8ef1d5721b29a4a47a3fba58fbc9c220",
                                                "8b2bf58d3400ad0f7895f44b89a2e263"}));
    EXPECT_EQ(root.at(F::c4).content,
              "c41jaA3JBqEVtwNdQ2GK1pv968Ai8zsQEqgao85pUWV1Sir49d6C8S9xHevgWHn79eJwYdxNh8YHLaY3ZXPaCtpuTL");
    EXPECT_EQ(root.at(F::c4).structure,
              "c45iFQJTcamBD374gE4n2vbyCYrDa3E8aF7E4JyZfXjP57YKNKhT2gx9fsyF6KuRZMaYaiqAPDJZefDvoDkGmAKcYS");

    // Every subfolder reached is stored; the root is not.
    std::set<std::string> stored;
    for (const auto& [path, hashes] : directories) stored.insert(path);
    EXPECT_EQ(stored, (std::set<std::string>{"Clips", "Clips/Sub"}));
    EXPECT_EQ(directories.at("Clips").at(F::md5), (DirectoryHashes{"c2d2f0e728ad341f73226f4591f9b441",
                                                                  "b6844795efe3a87f9af54a8fb9a9f919"}));
    EXPECT_EQ(directories.at("Clips/Sub").at(F::md5), (DirectoryHashes{emptyMD5, emptyMD5}));
    EXPECT_EQ(directories.at("Clips/Sub").at(F::c4), (DirectoryHashes{emptyC4, emptyC4}));

    // A rename changes the structure hashes up to the root, no content hash.
    std::filesystem::rename(dir / "Clips/c1.mov", dir / "Clips/c2.mov");
    DirectoryTable renamed;
    const auto after = hashDirectory(dir.path(), "", dir.path(), {F::md5}, ignore, {}, renamed);
    EXPECT_EQ(after.at(F::md5), (DirectoryHashes{"8ef1d5721b29a4a47a3fba58fbc9c220",
                                                 "48df3a8da1aedc29cd71e4fd4748c87f"}));
    EXPECT_EQ(renamed.at("Clips").at(F::md5), (DirectoryHashes{"c2d2f0e728ad341f73226f4591f9b441",
                                                               "7efd378a4bba630cbb2688e530bc012e"}));
}

TEST(MHLDirectoryHashTest, KnownDigestsAreUsedAndSubfoldersStoredUnderTheirPath) {
    test::TempDir dir;
    buildTree(dir);
    // A known digest wins over the file's bytes, so a wrong one shows.
    FileHashLookup lookup{{"Clips/c1.mov", {{F::md5, "00000000000000000000000000000000"}}}};
    DirectoryTable directories;
    const auto clips = hashDirectory(dir / "Clips", "Clips", dir.path(), {F::md5}, {}, lookup, directories);
    EXPECT_NE(clips.at(F::md5).content, "c2d2f0e728ad341f73226f4591f9b441");
    EXPECT_EQ(directories.at("Clips"), clips);
    EXPECT_TRUE(directories.count("Clips/Sub"));

    lookup["Clips/c1.mov"][F::md5] = MHLMultiHasher::hashFile(dir / "Clips/c1.mov", std::vector{F::md5}).at(F::md5);
    const auto right = hashDirectory(dir / "Clips", "Clips", dir.path(), {F::md5}, {}, lookup, directories);
    EXPECT_EQ(right.at(F::md5).content, "c2d2f0e728ad341f73226f4591f9b441");
}

TEST(MHLDirectoryHashTest, UnreadableFoldersAndEntriesAreReportedNotSkipped) {
    test::TempDir dir;
    buildTree(dir);
    DirectoryTable directories;
    FailingFileSystem fs;
    fs.unlistable.insert(dir / "Clips/Sub");
    try {
        hashDirectory(dir.path(), "", dir.path(), {F::md5}, ignore, {}, directories, {}, fs);
        FAIL() << "no error";
    } catch (const WalkError& error) {
        EXPECT_EQ(error.kind(), WalkError::Kind::unreadable);
        EXPECT_EQ(error.path(), dir / "Clips/Sub");
        EXPECT_STREQ(error.what(), "Could not read Sub: Permission denied");
    }

    FailingFileSystem statFails;
    statFails.unstatable.insert(dir / "B.mov");
    EXPECT_THROW(hashDirectory(dir.path(), "", dir.path(), {F::md5}, ignore, {}, directories, {}, statFails),
                 WalkError);

    // An ignored or "ascmhl" entry is never looked at, so it cannot fail.
    FailingFileSystem ignoredFails;
    ignoredFails.unstatable.insert(dir / "scratch.tmp");
    ignoredFails.unlistable.insert(dir / "ascmhl");
    EXPECT_NO_THROW(hashDirectory(dir.path(), "", dir.path(), {F::md5}, ignore, {}, directories, {}, ignoredFails));
}

TEST(MHLDirectoryHashTest, CancellationEndsTheWalkWithoutAResult) {
    test::TempDir dir;
    buildTree(dir);
    std::stop_source stop;
    stop.request_stop();
    DirectoryTable directories;
    try {
        hashDirectory(dir.path(), "", dir.path(), {F::md5}, ignore, {}, directories, stop.get_token());
        FAIL() << "no error";
    } catch (const WalkError& error) {
        EXPECT_EQ(error.kind(), WalkError::Kind::cancelled);
    }
    test::TempDir empty;
    EXPECT_THROW(hashDirectory(empty.path(), "", empty.path(), {F::md5}, {}, {}, directories, stop.get_token()),
                 WalkError);
}

TEST(MHLDirectoryHashTest, HashListSortsTextsAndDecodesDigests) {
    // Sorting is by text, so an upper-case digest sorts before lower case
    // but decodes to the same bytes.
    const auto lower = Context::hashOfHashList({"0a", "ff"}, F::md5);
    EXPECT_EQ(Context::hashOfHashList({"ff", "0a"}, F::md5), lower);
    EXPECT_EQ(Context::hashOfHashList({"0A", "ff"}, F::md5), lower);
    EXPECT_EQ(Context::hashOfHashList({}, F::md5), emptyMD5);
    // The same for the short digests, which are sorted as numbers when
    // they can be: "B…" sorts before "a…" as text, not as a number.
    const auto bytesOf = [](std::initializer_list<const char*> texts) {
        std::vector<std::uint8_t> bytes;
        for (const auto* text : texts) {
            const auto decoded = hexBytes(text);
            bytes.insert(bytes.end(), decoded.begin(), decoded.end());
        }
        return MHLMultiHasher::digest(bytes, F::xxh64);
    };
    EXPECT_EQ(Context::hashOfHashList({"b000000000000000", "a000000000000000"}, F::xxh64),
              bytesOf({"a000000000000000", "b000000000000000"}));
    EXPECT_EQ(Context::hashOfHashList({"a000000000000000", "B000000000000000"}, F::xxh64),
              bytesOf({"B000000000000000", "a000000000000000"}));
    EXPECT_EQ(Context::hashOfHashList({"a0", "0000000000000000"}, F::xxh64),
              bytesOf({"0000000000000000", "a0"}));

    EXPECT_EQ(hexBytes("0aFf1"), (std::vector<std::uint8_t>{0x0a, 0xff}));
    EXPECT_TRUE(hexBytes("zz").empty());
    EXPECT_EQ(c4Bytes(emptyC4).size(), 64u);
    EXPECT_EQ(MHLMultiHasher::c4ID(c4Bytes(emptyC4)), emptyC4);
    EXPECT_EQ(c4Bytes("c4" + std::string(88, '1')), std::vector<std::uint8_t>(64, 0));
    EXPECT_TRUE(c4Bytes("c40").empty());  // 0 is not a base-58 digit
    EXPECT_TRUE(c4Bytes("x4abc").empty());
}

} // namespace
} // namespace reelkit
