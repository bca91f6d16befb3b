#include "sync/InlineHashingCopier.h"

#include "platform/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <set>
#include <string>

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
    EXPECT_EQ(result.skipped, (std::vector<std::string>{"clips", "link.mov"}));

    for (const auto& [relative, digests] : result.hashes) {
        EXPECT_EQ(digests.at(MHLHashFormat::xxh64), xxhsum(src / relative)) << relative;
        EXPECT_TRUE(same(src / relative, dir / "out" / "dst" / relative)) << relative;
    }
    EXPECT_EQ(result.hashes.at("a.mov").at(MHLHashFormat::xxh64), "ef46db3751d8e999");
    EXPECT_EQ(fs::last_write_time(dir / "out/dst/CLIP/A001.mov"), fs::last_write_time(src / "CLIP/A001.mov"));
    EXPECT_FALSE(fs::exists(dir / "out/dst/link.mov"));
    EXPECT_TRUE(fs::is_directory(dir / "out/dst/CLIP/empty"));

    // Again onto the copy: every file replaced, no folder counted.
    const auto again = copyTree(src, dir / "out" / "dst");
    EXPECT_EQ(again.directoriesCreated, 0);
    EXPECT_EQ(again.hashes, result.hashes);
    EXPECT_EQ(names(dir / "out/dst"), (std::set<std::string>{".hidden", "A.mov", "CLIP", "a.mov", "b.mov"}));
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

} // namespace
} // namespace reelkit
