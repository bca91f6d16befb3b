#include "sync/InlineHashingCopier.h"

#include "mhl/MHLMultiHasher.h"
#include "platform/ChildProcess.h"
#include "platform/FileIOSizes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include <fmt/format.h>

namespace reelkit {
namespace {

namespace fs = std::filesystem;
namespace Copier = InlineHashingCopier;
using Copier::CopyError;

const std::set<MHLHashFormat> xxh64{MHLHashFormat::xxh64};
constexpr std::int64_t chunk = 4 * 1024 * 1024;

std::string xxhsum(const fs::path& file) {
    const auto run = runChild({"/usr/bin/xxhsum", {"-H1", "--", file.string()}});
    EXPECT_TRUE(run.exit.succeeded()) << run.standardError;
    return run.standardOutput.substr(0, run.standardOutput.find(' '));
}

bool same(const fs::path& a, const fs::path& b) {
    return runChild({"/usr/bin/cmp", {"-s", "--", a.string(), b.string()}}).exit.succeeded();
}

std::string pattern(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) % 251);
    return bytes;
}

std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
    return found;
}

Copier::Result copyTree(const fs::path& source, const fs::path& destination,
                        const Copier::IsCancelled& cancelled = {}, std::vector<Copier::Progress>* seen = nullptr) {
    Copier::Result result;
    Copier::createDirectory(destination, result);
    Copier::copyContents(source, destination, "", xxh64, chunk, cancelled,
                         [&](const Copier::Progress& p) {
                             if (seen) seen->push_back(p);
                         },
                         result);
    return result;
}

std::string copyErrorOf(const std::function<void()>& copy) {
    try {
        copy();
    } catch (const CopyError& error) {
        return error.what();
    }
    return "no error";
}

TEST(InlineHashingCopierTest, CopiesATreeWithTheDigestsOfItsFiles) {
    test::TempDir dir;
    const auto src = dir / "src";
    dir.write("src/b.mov", pattern(10, 1));
    dir.write("src/A.mov", pattern(5 * 1024 * 1024 + 3, 2)); // more than one chunk
    dir.write("src/a.mov", "");
    dir.write("src/CLIP/A001.mov", pattern(70000, 3));
    dir.write("src/.hidden", "dot");
    dir.makeDir("src/CLIP/empty");
    fs::create_symlink("b.mov", src / "link.mov");
    fs::create_directory_symlink("CLIP", src / "clips");
    fs::last_write_time(src / "CLIP" / "A001.mov", fs::file_time_type(std::chrono::seconds(1'600'000'000)));

    std::vector<Copier::Progress> seen;
    const auto result = copyTree(src, dir / "out" / "dst", {}, &seen);

    std::vector<std::string> order;
    for (const auto& p : seen) order.push_back(p.relativePath);
    EXPECT_EQ(order, (std::vector<std::string>{".hidden", "A.mov", "CLIP/A001.mov", "a.mov", "b.mov"}));
    EXPECT_EQ(seen.back().filesDone, 5);
    EXPECT_EQ(seen.back().bytesDone, result.bytesCopied);
    EXPECT_EQ(result.filesCopied, 5);
    EXPECT_EQ(result.bytesCopied, 5 * 1024 * 1024 + 3 + 10 + 70000 + 3);
    EXPECT_EQ(result.directoriesCreated, 3); // dst (with its parent, once), CLIP, CLIP/empty
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_EQ(result.links, (std::vector<std::string>{"clips", "link.mov"}));

    for (const auto& [relative, digests] : result.hashes) {
        EXPECT_EQ(digests.at(MHLHashFormat::xxh64), xxhsum(src / relative)) << relative;
        EXPECT_TRUE(same(src / relative, dir / "out" / "dst" / relative)) << relative;
    }
    EXPECT_EQ(result.hashes.at("a.mov").at(MHLHashFormat::xxh64), "ef46db3751d8e999");
    EXPECT_EQ(fs::last_write_time(dir / "out/dst/CLIP/A001.mov"), fs::last_write_time(src / "CLIP/A001.mov"));
    // Links are copied as links, with their targets as they are.
    EXPECT_TRUE(fs::is_symlink(dir / "out/dst/link.mov"));
    EXPECT_EQ(fs::read_symlink(dir / "out/dst/link.mov"), "b.mov");
    EXPECT_EQ(fs::read_symlink(dir / "out/dst/clips"), "CLIP");
    EXPECT_TRUE(fs::is_directory(dir / "out/dst/CLIP/empty"));

    // Again onto the copy: every file and link replaced, no folder counted.
    const auto again = copyTree(src, dir / "out" / "dst");
    EXPECT_EQ(again.directoriesCreated, 0);
    EXPECT_EQ(again.hashes, result.hashes);
    EXPECT_EQ(again.links, result.links);
    EXPECT_EQ(names(dir / "out/dst"),
              (std::set<std::string>{".hidden", "A.mov", "CLIP", "a.mov", "b.mov", "clips", "link.mov"}));
}

TEST(InlineHashingCopierTest, EveryFileSizeArrivesWholeWhateverTheChunkSize) {
    // The bytes pass through a buffer of one chunk, in pieces that wrap
    // around its end and pack many small files: sizes on and beside every
    // boundary must arrive whole, with the digests of their own bytes.
    // At the chunk the offload uses, the pieces are as large as this
    // machine's cache allows; from the drive, the files are asked for ahead
    // of the reads.
    struct Case {
        std::int64_t chunk;
        std::vector<std::size_t> sizes;
        bool fromDrive = false;
    };
    const std::size_t piece = cacheSizedReadBytes();
    const auto whole = static_cast<std::size_t>(chunk);
    const Case cases[] = {
        {1, {0, 1, 2, 300}},
        {10, {0, 1, 9, 10, 11, 2, 3, 4, 5, 6, 7, 8, 101, 1000}},
        {4096, {4095, 4096, 4097, 1, 1000, 1025, 3000, 12289, 100'003}},
        {65'537, {65'536, 65'537, 65'538, 16'384, 16'385, 70'000, 300'001}},
        {chunk, {piece - 1, piece, piece + 1, 3 * piece + 5, whole - 1, whole + 1, 2 * whole + piece + 1}},
        {chunk, {piece - 1, piece + 1, whole + 1, 2 * whole + piece + 1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        SCOPED_TRACE(c.fromDrive ? "from the drive" : "from memory");
        test::TempDir dir;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const auto file = dir.write(fmt::format("src/F{:02}.bin", i), pattern(c.sizes[i], static_cast<int>(i)));
            if (!c.fromDrive) continue;
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
        Copier::Result result;
        Copier::createDirectory(dir / "dst", result);
        Copier::copyContents(dir / "src", dir / "dst", "", xxh64, c.chunk, {}, {}, result);
        ASSERT_EQ(result.filesCopied, static_cast<int>(c.sizes.size()));
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const auto name = fmt::format("F{:02}.bin", i);
            EXPECT_EQ(test::readText(dir / "dst" / name), pattern(c.sizes[i], static_cast<int>(i)))
                << name;
            const std::vector formats{MHLHashFormat::xxh64};
            EXPECT_EQ(result.hashes.at(name), MHLMultiHasher::hashFile(dir / "src" / name, formats))
                << name;
        }
    }
}

TEST(InlineHashingCopierTest, FilesFlushedInBatchesAreNamedInWalkOrder) {
    // More files than one flush takes: every file is named, once, in the
    // order of the walk, with its folder's date set after its last file.
    test::TempDir dir;
    std::vector<std::string> expected;
    for (int folder = 0; folder < 3; ++folder)
        for (int file = 0; file < 200; ++file) {
            const auto relative = fmt::format("D{}/F{:03}.bin", folder, file);
            dir.write("src/" + relative, pattern(static_cast<std::size_t>(file) * 7, file));
            expected.push_back(relative);
        }
    const auto date = fs::file_time_type(std::chrono::seconds(1'400'000'000));
    for (int folder = 0; folder < 3; ++folder)
        fs::last_write_time(dir / fmt::format("src/D{}", folder), date);
    std::vector<Copier::Progress> seen;
    const auto result = copyTree(dir / "src", dir / "dst", {}, &seen);
    std::vector<std::string> order;
    for (const auto& p : seen)
        order.push_back(p.relativePath);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(result.filesCopied, 600);
    EXPECT_EQ(test::readText(dir / "dst/D2/F199.bin"), pattern(199 * 7, 199));
    for (int folder = 0; folder < 3; ++folder)
        EXPECT_EQ(fs::last_write_time(dir / fmt::format("dst/D{}", folder)), date) << folder;
}

TEST(InlineHashingCopierTest, AFileThatCannotTakeItsNameEndsTheCopyAndLeavesNoPartialFile) {
    // A.mov is written in full; then, before it is named, a folder takes
    // its place. The copy ends with that error, and neither A.mov nor the
    // file written after it stays behind under a temporary name.
    test::TempDir dir;
    dir.write("src/A.mov", pattern(5000, 1));
    dir.write("src/B.mov", pattern(5000, 2));
    dir.makeDir("dst");
    int asked = 0;
    Copier::Result result;
    const auto error = copyErrorOf([&] {
        Copier::copyContents(
            dir / "src", dir / "dst", "", xxh64, chunk,
            [&] {
                // Before B.mov: A.mov is handed over.
                if (++asked == 3) dir.write("dst/A.mov/keep.txt", "keep");
                return false;
            },
            {}, result);
    });
    EXPECT_EQ(error.rfind("Could not write " + (dir / "dst/A.mov").string() + ": ", 0), 0U)
        << error;
    EXPECT_EQ(names(dir / "dst"), std::set<std::string>{"A.mov"});
    EXPECT_EQ(test::readText(dir / "dst/A.mov/keep.txt"), "keep");
    EXPECT_EQ(result.filesCopied, 0);
    EXPECT_TRUE(result.hashes.empty());
}

TEST(InlineHashingCopierTest, AFailedNameInAMiddleBatchNamesWhatCameBeforeAndRemovesTheRest) {
    // Batches are named while the next files are written. A name that
    // fails in the second batch: the files before it keep theirs, and the
    // files of that batch and the next one, already written, leave nothing
    // behind.
    test::TempDir dir;
    for (int file = 0; file < 600; ++file)
        dir.write(fmt::format("src/F{:03}.bin", file), pattern(100 + file, file));
    dir.makeDir("dst");
    int asked = 0;
    bool blocked = false;
    Copier::Result result;
    const auto error = copyErrorOf([&] {
        Copier::copyContents(
            dir / "src", dir / "dst", "", xxh64, chunk,
            [&] {
                // Asked once for each entry of the walk, then before each of
                // a small file's two reads: this is the walk reaching F300,
                // when F299 waits for its batch to be named.
                if (++asked == 3 * 300 + 1) {
                    std::error_code ignored;
                    blocked = fs::create_directory(dir / "dst/F299.bin", ignored);
                }
                return false;
            },
            {}, result);
    });
    if (!blocked) GTEST_SKIP() << "the batch was named before the walk reached F300";
    EXPECT_EQ(error.rfind("Could not write " + (dir / "dst/F299.bin").string() + ": ", 0), 0U)
        << error;
    std::set<std::string> expected{"F299.bin"};
    for (int file = 0; file < 299; ++file) {
        const auto name = fmt::format("F{:03}.bin", file);
        expected.insert(name);
        EXPECT_EQ(test::readText(dir / "dst" / name), pattern(100 + file, file)) << name;
    }
    EXPECT_EQ(names(dir / "dst"), expected);
    EXPECT_EQ(result.filesCopied, 299);
    EXPECT_EQ(result.hashes.size(), 299U);
}

TEST(InlineHashingCopierTest, ACancelledOrFailedRecopyKeepsTheGoodCopy) {
    test::TempDir dir;
    const auto src = dir / "src";
    dir.write("src/A001.mov", pattern(9 * 1024 * 1024, 7));
    const auto good = copyTree(src, dir / "dst");
    // The source changes; the re-copy does not finish.
    dir.write("src/A001.mov", pattern(9 * 1024 * 1024, 8));
    const auto earlier = dir.write("earlier.mov", pattern(9 * 1024 * 1024, 7));

    int asked = 0;
    try {
        copyTree(src, dir / "dst", [&] { return ++asked > 2; }); // during the file, after its first chunk
        ADD_FAILURE() << "not cancelled";
    } catch (const CopyError& error) {
        EXPECT_EQ(error.kind(), CopyError::Kind::cancelled);
        EXPECT_STREQ(error.what(), "Copy cancelled.");
    }
    EXPECT_TRUE(same(dir / "dst/A001.mov", earlier));
    EXPECT_EQ(names(dir / "dst"), std::set<std::string>{"A001.mov"});

    // A write that fails half-way (the file-size limit) leaves it too.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1024 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
        copyTree(src, dir / "dst");
        ADD_FAILURE() << "no error";
    } catch (const CopyError& error) {
        EXPECT_EQ(error.kind(), CopyError::Kind::destinationUnwritable);
        EXPECT_EQ(std::string(error.what()), "Could not write " + (dir / "dst/A001.mov").string() + ": File too large");
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    EXPECT_TRUE(same(dir / "dst/A001.mov", earlier));
    EXPECT_EQ(names(dir / "dst"), std::set<std::string>{"A001.mov"});
    EXPECT_EQ(good.filesCopied, 1);
}

TEST(InlineHashingCopierTest, AStopInsideAFolderStillCommitsOrRemovesItsWrittenFiles) {
    // The stop comes inside CLIP/ just after A.mov was handed over to be
    // flushed: the walk unwinds out of CLIP/ while A.mov still waits for
    // its flush and rename there. It must get its name or be removed, never
    // stay behind under its temporary name.
    test::TempDir dir;
    dir.write("src/CLIP/A.mov", pattern(6 * 1024 * 1024, 5));
    dir.write("src/CLIP/B.mov", "b");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto dst = dir / ("dst" + std::to_string(round));
        int asked = 0;
        // Asked before CLIP, before A.mov, before each of A.mov's three
        // reads, then before B.mov.
        EXPECT_THROW(copyTree(dir / "src", dst, [&] { return ++asked >= 6; }), CopyError);
        EXPECT_EQ(names(dst / "CLIP"), std::set<std::string>{"A.mov"});
        EXPECT_TRUE(same(dst / "CLIP/A.mov", dir / "src/CLIP/A.mov"));
    }
}

TEST(InlineHashingCopierTest, RefusesWhatStandsInTheWayAndNeverFollowsLinks) {
    test::TempDir dir;
    const auto src = dir / "src";
    dir.write("src/CLIP/A001.mov", "new");
    dir.write("src/B.mov", "new b");
    dir.write("outside/A001.mov", "not ours");
    dir.write("outside/B.mov", "not ours either");

    // A folder where a file should go: refused, nothing deleted.
    dir.write("dst1/B.mov/inside.txt", "keep");
    dir.makeDir("dst1/CLIP");
    try {
        copyTree(src, dir / "dst1");
        ADD_FAILURE() << "no error";
    } catch (const CopyError& error) {
        EXPECT_EQ(std::string(error.what()), "Could not write " + (dir / "dst1/B.mov").string() + ": Is a directory");
    }
    EXPECT_EQ(test::readText(dir / "dst1/B.mov/inside.txt"), "keep");

    // A link where a folder should go: refused, not followed.
    dir.makeDir("dst2");
    fs::create_directory_symlink(dir / "outside", dir / "dst2" / "CLIP");
    try {
        copyTree(src, dir / "dst2");
        ADD_FAILURE() << "no error";
    } catch (const CopyError& error) {
        EXPECT_EQ(error.kind(), CopyError::Kind::destinationUnwritable);
        EXPECT_EQ(error.underlying(), "a file already exists at this path");
    }
    EXPECT_EQ(test::readText(dir / "outside/A001.mov"), "not ours");

    // A link where a file should go: the link is replaced, its target untouched.
    dir.makeDir("dst3");
    fs::create_symlink(dir / "outside/B.mov", dir / "dst3" / "B.mov");
    const auto result = copyTree(src, dir / "dst3");
    EXPECT_EQ(result.filesCopied, 2);
    EXPECT_FALSE(fs::is_symlink(dir / "dst3/B.mov"));
    EXPECT_EQ(test::readText(dir / "dst3/B.mov"), "new b");
    EXPECT_EQ(test::readText(dir / "outside/B.mov"), "not ours either");

    // A file where the destination folder should be.
    Copier::Result none;
    try {
        Copier::createDirectory(dir / "outside/A001.mov", none);
        ADD_FAILURE() << "no error";
    } catch (const CopyError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Could not write " + (dir / "outside/A001.mov").string() + ": a file already exists at this path");
    }
}

TEST(InlineHashingCopierTest, EmptyAndUnreadableSources) {
    test::TempDir dir;
    dir.makeDir("src");
    const auto result = copyTree(dir / "src", dir / "dst");
    EXPECT_TRUE(result.hashes.empty());
    EXPECT_EQ(result.filesCopied, 0);
    EXPECT_EQ(result.bytesCopied, 0);

    Copier::Result missing;
    EXPECT_THROW(Copier::copyContents(dir / "nothing", dir / "dst", "", xxh64, chunk, {}, {}, missing), CopyError);

    std::int64_t bytes = 0;
    try {
        Copier::copyFile(dir / "nothing.mov", dir / "dst" / "x.mov", std::nullopt, xxh64, chunk, {}, bytes);
        ADD_FAILURE() << "no error";
    } catch (const CopyError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Could not read " + (dir / "nothing.mov").string() + ": could not open for reading");
    }
    EXPECT_EQ(names(dir / "dst"), std::set<std::string>{});
}

/// Names left in `folder` and its subfolders that the copier writes before
/// a file is complete.
std::vector<std::string> partialFiles(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".reelkit-")) found.push_back(entry.path().string());
    return found;
}

TEST(InlineHashingCopierTest, ASourceFileThatChangesWhileCopiedFailsTheCopy) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        const char* underlying;
    };
    const Case cases[] = {
        {"truncated", [](const fs::path& f) { fs::resize_file(f, 1000); },
         "the file changed while it was copied (9437184 bytes at the start, 4194304 read)"},
        {"appended",
         [](const fs::path& f) { std::ofstream(f, std::ios::app | std::ios::binary) << pattern(5 * 1024 * 1024, 3); },
         "the file changed while it was copied (9437184 bytes at the start, 14680064 read)"},
        {"rewritten in place",
         [](const fs::path& f) {
             std::fstream(f, std::ios::in | std::ios::out | std::ios::binary).put('x');
             fs::last_write_time(f, fs::last_write_time(f) + std::chrono::seconds(5));
         },
         "the file changed while it was copied (its modification time moved)"},
        {"rewritten in place, its time set back",
         [](const fs::path& f) {
             const auto time = fs::last_write_time(f);
             std::fstream(f, std::ios::in | std::ios::out | std::ios::binary).put('x');
             fs::last_write_time(f, time);
         },
         "the file changed while it was copied (it was written to, or its properties were changed)"},
        {"replaced by a file of the same size and time",
         [](const fs::path& f) {
             const auto other = f.parent_path() / "other.tmp";
             std::ofstream(other, std::ios::binary) << pattern(9 * 1024 * 1024, 8);
             fs::last_write_time(other, fs::last_write_time(f));
             fs::rename(other, f);
         },
         "the file changed while it was copied (it was replaced by another file)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir.write("src/A001.mov", pattern(9 * 1024 * 1024, 7));
        dir.write("src/B001.mov", "after");
        int asked = 0;
        // Asked before the entry, then before each chunk: the change comes
        // after the first of three chunks was read.
        const auto error = copyErrorOf([&] {
            copyTree(dir / "src", dir / "dst", [&] {
                if (++asked == 3) c.change(file);
                return false;
            });
        });
        EXPECT_EQ(error, "Could not read " + file.string() + ": " + c.underlying);
        EXPECT_FALSE(fs::exists(dir / "dst/A001.mov"));
        EXPECT_FALSE(fs::exists(dir / "dst/B001.mov"));
        EXPECT_TRUE(partialFiles(dir / "dst").empty());
    }
}

TEST(InlineHashingCopierTest, ACardThatGoesAwayFailsTheCopyInsteadOfSkippingFiles) {
    // Removed between the listing and the copy of the entry: the properties
    // cannot be read, which is never a skip.
    {
        test::TempDir dir;
        dir.write("src/A.mov", "a");
        const auto gone = dir.write("src/B.mov", "b");
        int asked = 0;
        const auto error = copyErrorOf([&] {
            copyTree(dir / "src", dir / "dst", [&] {
                if (++asked == 1) fs::remove(gone);
                return false;
            });
        });
        EXPECT_EQ(error, "Could not read " + gone.string() + ": No such file or directory");
    }
    // The card's folder renamed under the copy: what was read is the card,
    // but the source the user chose is no longer there.
    {
        test::TempDir dir;
        dir.write("src/CLIP/A.mov", "a");
        dir.write("src/CLIP/B.mov", "b");
        int asked = 0;
        Copier::Result result;
        const auto error = copyErrorOf([&] {
            Copier::createDirectory(dir / "dst", result);
            Copier::copyContents(dir / "src", dir / "dst", "", xxh64, chunk,
                                 [&] {
                                     if (++asked == 2) fs::rename(dir / "src", dir / "moved");
                                     return false;
                                 },
                                 {}, result);
        });
        EXPECT_EQ(error, "Could not read " + (dir / "src").string() +
                             ": the source folder was moved, renamed or unmounted during the copy");
        EXPECT_TRUE(partialFiles(dir / "dst").empty());
    }
}

TEST(InlineHashingCopierTest, ALinkIsCopiedAsALinkOverAFileOrLinkButNeverOverAFolder) {
    test::TempDir dir;
    dir.write("src/CLIP/A001.mov", "clip");
    dir.write("outside/target.mov", "not ours");
    fs::create_symlink("CLIP/A001.mov", dir / "src/rel.mov");
    fs::create_symlink("/nowhere/at/all", dir / "src/dangling.mov");
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'500'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "src/rel.mov").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

    // An earlier file and a link to elsewhere give way; what they pointed at
    // is untouched.
    dir.write("dst/rel.mov", "an earlier copy");
    fs::create_symlink(dir / "outside/target.mov", dir / "dst/dangling.mov");
    const auto result = copyTree(dir / "src", dir / "dst");
    EXPECT_EQ(result.links, (std::vector<std::string>{"dangling.mov", "rel.mov"}));
    EXPECT_EQ(fs::read_symlink(dir / "dst/rel.mov"), "CLIP/A001.mov");
    EXPECT_EQ(fs::read_symlink(dir / "dst/dangling.mov"), "/nowhere/at/all");
    EXPECT_EQ(test::readText(dir / "outside/target.mov"), "not ours");
    struct stat link {};
    ASSERT_EQ(::lstat((dir / "dst/rel.mov").c_str(), &link), 0);
    EXPECT_EQ(link.st_mtim.tv_sec, 1'500'000'000);
    EXPECT_TRUE(partialFiles(dir / "dst").empty());

    // A folder where the link should go stays, with what it holds.
    dir.write("dst2/rel.mov/inside.txt", "keep");
    try {
        copyTree(dir / "src", dir / "dst2");
        ADD_FAILURE() << "no error";
    } catch (const CopyError& error) {
        EXPECT_EQ(std::string(error.what()), "Could not write " + (dir / "dst2/rel.mov").string() + ": Is a directory");
    }
    EXPECT_EQ(test::readText(dir / "dst2/rel.mov/inside.txt"), "keep");
    EXPECT_TRUE(partialFiles(dir / "dst2").empty());
}

TEST(InlineHashingCopierTest, KeepsTimesAndModesAndListsEveryEntryItDoesNotCopy) {
    test::TempDir dir;
    const auto file = dir.write("src/CLIP/A001.mov", "clip");
    ::chmod(file.c_str(), 0640);
    const auto time = fs::file_time_type(std::chrono::seconds(1'500'000'000) + std::chrono::nanoseconds(123456789));
    fs::last_write_time(file, time);
    fs::last_write_time(dir / "src/CLIP", time - std::chrono::hours(1));
    ASSERT_EQ(::mkfifo((dir / "src/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mknod((dir / "src/null").c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
    fs::create_symlink("CLIP/A001.mov", dir / "src/link.mov");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto socketPath = (dir / "src/sock").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const auto result = copyTree(dir / "src", dir / "dst");
    ::close(sock);
    EXPECT_EQ(result.filesCopied, 1);
    EXPECT_EQ(result.skipped, (std::vector<std::string>{"null", "pipe", "sock"}));
    EXPECT_EQ(result.links, (std::vector<std::string>{"link.mov"}));
    EXPECT_EQ(names(dir / "dst"), (std::set<std::string>{"CLIP", "link.mov"}));
    EXPECT_EQ(fs::last_write_time(dir / "dst/CLIP/A001.mov"), time);
    EXPECT_EQ(fs::last_write_time(dir / "dst/CLIP"), time - std::chrono::hours(1));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "dst/CLIP/A001.mov").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640U);
}

TEST(InlineHashingCopierTest, NoPathLengthLeavesAFileOut) {
    test::TempDir dir;
    // Folders of 200 characters, 25 deep: the file's path passes 5000 bytes,
    // beyond what any path-based call accepts.
    const std::string folderName(200, 'd');
    dir.makeDir("src");
    int fd = ::open((dir / "src").c_str(), O_RDONLY | O_DIRECTORY);
    std::string relative;
    for (int depth = 0; depth < 25; ++depth) {
        ASSERT_EQ(::mkdirat(fd, folderName.c_str(), 0755), 0);
        const int next = ::openat(fd, folderName.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        relative += folderName + "/";
    }
    const std::string content = pattern(70'000, 5);
    const int out = ::openat(fd, "A001.mov", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(out, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(out);
    ::close(fd);
    ASSERT_GT((dir / "src" / relative / "A001.mov").string().size(), 4096U);

    const auto result = copyTree(dir / "src", dir / "dst");
    EXPECT_EQ(result.filesCopied, 1);
    EXPECT_EQ(result.bytesCopied, 70'000);
    ASSERT_EQ(result.hashes.count(relative + "A001.mov"), 1U);
    // Read back the same way it was written, one folder at a time.
    fd = ::open((dir / "dst").c_str(), O_RDONLY | O_DIRECTORY);
    for (int depth = 0; depth < 25; ++depth) {
        const int next = ::openat(fd, folderName.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0) << depth;
        fd = next;
    }
    std::string copied(content.size() + 1, '\0');
    const int in = ::openat(fd, "A001.mov", O_RDONLY);
    EXPECT_EQ(::read(in, copied.data(), copied.size()), static_cast<ssize_t>(content.size()));
    copied.resize(content.size());
    EXPECT_EQ(copied, content);
    ::close(in);
    ::close(fd);
    // rm removes trees deeper than a path can name.
    runChild({"/bin/rm", {"-rf", "--", (dir / "src").string(), (dir / "dst").string()}});
}

} // namespace
} // namespace reelkit
