#include "mhl/MHLDirectoryHash.h"
#include "mhl/MHLHistoryDiscovery.h"
#include "mhl/MHLMultiHasher.h"

#include "platform/FileWalker.h"
#include "support/FailingFileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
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

/// The folder hashes worked out plainly from what they are: every digest a
/// text, every list of them sorted as texts and decoded. The walk must give
/// the same bits, however it gets there.
struct PlainFolderHashes {
    std::vector<MHLHashFormat> formats;
    std::vector<std::string> ignore;
    const FileHashLookup& lookup;
    /// Scope-relative paths whose hashing, listing or properties fail.
    std::set<std::string> unreadable;
    DirectoryTable table;

    static std::string hashOf(std::vector<std::string> texts, MHLHashFormat format) {
        std::sort(texts.begin(), texts.end());
        std::vector<std::uint8_t> bytes;
        for (const auto& text : texts) {
            const auto decoded = digestBytes(text, format);
            bytes.insert(bytes.end(), decoded.begin(), decoded.end());
        }
        return MHLMultiHasher::digest(bytes, format);
    }
    static std::string element(const std::string& name, const std::string& hash, MHLHashFormat format) {
        std::vector<std::uint8_t> bytes(name.begin(), name.end());
        const auto decoded = digestBytes(hash, format);
        bytes.insert(bytes.end(), decoded.begin(), decoded.end());
        return MHLMultiHasher::digest(bytes, format);
    }

    /// Absent when something at or below the folder cannot be read.
    std::optional<HashesByFormat> folder(const std::filesystem::path& at, const std::string& relative) {
        if (unreadable.count(relative)) return std::nullopt;
        std::map<MHLHashFormat, std::vector<std::string>> content, structure;
        bool complete = true;
        for (const auto& entry : std::filesystem::directory_iterator(at)) {
            const auto name = entry.path().filename().string();
            const auto child = relative.empty() ? name : relative + "/" + name;
            if (name == "ascmhl" || MHLHistoryDiscovery::matchesIgnore(child, ignore)) continue;
            const auto status = entry.symlink_status();
            if (unreadable.count(child) && !std::filesystem::is_symlink(status)) {
                complete = false;
                continue;
            }
            if (std::filesystem::is_directory(status)) {
                const auto hashes = folder(entry.path(), child);
                if (!hashes) {
                    complete = false;
                    continue;
                }
                for (const auto format : formats) {
                    content[format].push_back(hashes->at(format).content);
                    structure[format].push_back(element(name, hashes->at(format).structure, format));
                }
            } else if (std::filesystem::is_regular_file(status)) {
                MHLHashValues values;
                if (const auto known = lookup.find(child); known != lookup.end()) values = known->second;
                for (const auto format : formats)
                    if (!values.count(format))
                        values[format] = MHLMultiHasher::hashFile(entry.path(), std::vector{format}).at(format);
                for (const auto format : formats) {
                    content[format].push_back(values.at(format));
                    structure[format].push_back(element(name, values.at(format), format));
                }
            }
        }
        if (!complete) return std::nullopt;
        HashesByFormat hashes;
        for (const auto format : formats)
            hashes[format] = {hashOf(content[format], format), hashOf(structure[format], format)};
        if (!relative.empty()) table[relative] = hashes;
        return hashes;
    }
};

/// Names that sort apart as bytes and as folder paths ("a" holds "a/…",
/// which sorts after "a.x" and "a-b"), that are not ASCII, or longer than
/// a short string; empty folders; a folder of many files, some alike.
void buildUnusualTree(const test::TempDir& dir) {
    for (const char* name : {"a.x", "a-b", "A", "#1", "~x", ".hidden", "a,b", "\xc3\xbc.mov",
                             "a long clip name that runs well past any short string.mov"})
        dir.write(name, std::string("bytes of ") + name);
    for (const char* name : {"a/a", "a/a.x", "a/ a", "a/deep/er/est/clip.mov", "a b/x", "a b/y",
                             "\xc3\xa9t\xc3\xa9/clip.mov"})
        dir.write(name, std::string("bytes of ") + name);
    dir.makeDir("empty");
    dir.makeDir("a/deep/empty");
    for (int i = 0; i < 300; ++i)
        dir.write("many/F" + std::to_string(i * 7919 % 1000) + ".bin", i % 5 ? std::to_string(i) : "same");
    dir.write("many/scratch.tmp", "ignored");
    dir.write("ascmhl/0001_x.mhl", "<hashlist/>");
    std::filesystem::create_symlink("A", dir / "link");
}

/// The digests of every file of `dir`, some in texts that are not their
/// canonical form: upper case, cut short, too long, not hexadecimal, a c4
/// id too large for 64 bytes. Those decode as they are, or to nothing.
std::map<std::string, MHLHashValues> knownDigests(const test::TempDir& dir, const std::vector<MHLHashFormat>& formats,
                                                  bool unusualTexts) {
    std::map<std::string, MHLHashValues> known;
    for (auto entry = std::filesystem::recursive_directory_iterator(dir.path());
         entry != std::filesystem::recursive_directory_iterator(); ++entry) {
        if (!std::filesystem::is_regular_file(entry->symlink_status())) continue;
        const auto relative = std::filesystem::relative(entry->path(), dir.path()).string();
        known[relative] = MHLMultiHasher::hashFile(entry->path(), formats);
    }
    if (!unusualTexts) return known;
    int n = 0;
    for (const auto* path : {"many/F0.bin", "many/F919.bin", "many/F838.bin", "many/F757.bin", "a/a", "a.x"})
        for (auto& [format, text] : known.at(path)) {
            switch (n++ % 5) {
            case 0: std::transform(text.begin(), text.end(), text.begin(), ::toupper); break;
            case 1: text.resize(text.size() / 2); break;
            case 2: text += "0"; break;
            case 3: text.replace(0, 2, "zz"); break;
            case 4: text = format == F::c4 ? "c4" + std::string(88, 'z') : text.substr(1); break;
            }
        }
    // A file only some formats are known for is hashed in the others.
    known.at("a b/x").erase(formats.front());
    return known;
}

TEST(MHLDirectoryHashTest, WalkGivesThePlainHashesOfUnusualTrees) {
    test::TempDir dir;
    buildUnusualTree(dir);
    const std::vector<std::string> ignoreTmp = {"*.tmp"};
    struct Case {
        std::vector<MHLHashFormat> formats;
        bool lookup, unusualTexts;
    };
    const Case cases[] = {
        {{F::xxh64}, false, false},
        {{F::xxh64}, true, false},
        {{F::xxh64, F::xxh32}, true, true},
        {{F::md5, F::sha1}, true, true},
        {{F::c4, F::xxh3}, true, true},
        {{F::xxh128, F::md5, F::sha1, F::c4, F::xxh64, F::xxh3, F::xxh32}, false, false},
        {{F::xxh128, F::md5, F::sha1, F::c4, F::xxh64, F::xxh3, F::xxh32}, true, true},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto format : c.formats) label += std::string(toString(format)) + " ";
        SCOPED_TRACE(label + (c.lookup ? "known" : "unknown") + (c.unusualTexts ? ", unusual texts" : ""));
        const auto known = c.lookup ? knownDigests(dir, c.formats, c.unusualTexts)
                                    : std::map<std::string, MHLHashValues>{};
        FileHashLookup lookup;
        for (const auto& [path, values] : known) lookup.emplace(path, values);

        PlainFolderHashes plain{c.formats, ignoreTmp, lookup, {}, {}};
        const auto expected = plain.folder(dir.path(), "");
        ASSERT_TRUE(expected);

        DirectoryTable directories;
        EXPECT_EQ(hashDirectory(dir.path(), "", dir.path(), c.formats, ignoreTmp, lookup, directories), *expected);
        EXPECT_EQ(directories, plain.table);

        // A folder on its own, under its scope-relative path.
        DirectoryTable below;
        EXPECT_EQ(hashDirectory(dir / "a", "a", dir.path(), c.formats, ignoreTmp, lookup, below),
                  plain.table.at("a"));
        for (const auto& [path, hashes] : below) EXPECT_EQ(hashes, plain.table.at(path)) << path;
        EXPECT_EQ(below.size(), 5u);  // a, a/deep, a/deep/er, a/deep/er/est, a/deep/empty

        const auto tolerant = hashScopeTolerant(dir.path(), c.formats, ignoreTmp, lookup, {}, {});
        ASSERT_TRUE(tolerant.root);
        EXPECT_EQ(*tolerant.root, *expected);
        EXPECT_EQ(tolerant.directories, plain.table);
    }
}

TEST(MHLDirectoryHashTest, TolerantWalkLeavesOutExactlyTheFoldersAboveWhatCannotBeRead) {
    test::TempDir dir;
    buildUnusualTree(dir);
    const std::vector<MHLHashFormat> formats = {F::xxh64, F::md5};
    const auto known = knownDigests(dir, formats, true);
    FileHashLookup lookup;
    for (const auto& [path, values] : known)
        if (path.rfind("many/F5", 0) != 0) lookup.emplace(path, values);  // those are read

    FailingFileSystem fs;
    fs.unlistable.insert(dir / "a/deep/er");
    fs.unstatable.insert(dir / "a b/y");
    TolerantWalk walk;
    walk.fileSystem = &fs;
    walk.knownUnreadable = {"\xc3\xa9t\xc3\xa9/clip.mov"};
    walk.hashFile = [&](const std::filesystem::path& path, std::span<const MHLHashFormat> wanted,
                        const std::function<void(std::size_t)>& handler) {
        if (path == dir / "many/F514.bin") throw MHLMultiHasher::HasherError::unreadable(path, "I/O error");
        return MHLMultiHasher::hashFile(path, wanted, MHLMultiHasher::chunkSize, handler);
    };
    const auto result = hashScopeTolerant(dir.path(), formats, {"*.tmp"}, lookup, {}, walk);

    PlainFolderHashes plain{formats, {"*.tmp"}, lookup,
                            {"a/deep/er", "a b/y", "\xc3\xa9t\xc3\xa9/clip.mov", "many/F514.bin"}, {}};
    EXPECT_FALSE(plain.folder(dir.path(), ""));
    EXPECT_FALSE(result.root);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.directories, plain.table);
    std::set<std::string> kept;
    for (const auto& [path, hashes] : result.directories) kept.insert(path);
    EXPECT_EQ(kept, (std::set<std::string>{"a/deep/empty", "empty"}));
    EXPECT_EQ(result.unreadableFiles.size(), 1u);
    EXPECT_TRUE(result.unreadableFiles.count("many/F514.bin"));
}

TEST(MHLDirectoryHashTest, ACancelIsHeededBetweenTheFilesBeingRead) {
    test::TempDir dir;
    buildUnusualTree(dir);
    std::stop_source stop;
    int reads = 0;
    TolerantWalk walk;
    walk.hashFile = [&](const std::filesystem::path& path, std::span<const MHLHashFormat> wanted,
                        const std::function<void(std::size_t)>& handler) {
        if (++reads == 2) stop.request_stop();
        return MHLMultiHasher::hashFile(path, wanted, MHLMultiHasher::chunkSize, handler);
    };
    const auto result = hashScopeTolerant(dir / "many", {F::xxh64}, {}, {}, stop.get_token(), walk);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.root);
    EXPECT_EQ(reads, 2);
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
