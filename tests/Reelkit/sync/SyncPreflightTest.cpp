#include "sync/SyncPreflight.h"

#include "support/TempDir.h"
#include "sync/SyncCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace reelkit::SyncEngine {
namespace {

namespace fs = std::filesystem;
using Kind = PreflightFailure::Kind;

/// The real file system with one step failing and chosen volume facts.
class FaultySystem : public PreflightFileSystem {
public:
    enum class Step { none, createFile, removeFile, createDirectory, removeDirectory };
    Step failing = Step::none;
    std::optional<std::int64_t> available;
    int fileRemovals = 0;
    int folderRemovals = 0;

    std::optional<std::string> createFile(const fs::path& path) override {
        return failing == Step::createFile ? std::optional<std::string>("Permission denied")
                                           : PreflightFileSystem::createFile(path);
    }
    std::optional<std::string> removeFile(const fs::path& path) override {
        if (failing == Step::removeFile && ++fileRemovals == 1) return "Operation not permitted";
        return PreflightFileSystem::removeFile(path);
    }
    std::optional<std::string> createDirectory(const fs::path& path) override {
        return failing == Step::createDirectory ? std::optional<std::string>("Read-only file system")
                                                : PreflightFileSystem::createDirectory(path);
    }
    std::optional<std::string> removeDirectory(const fs::path& path) override {
        if (failing == Step::removeDirectory && ++folderRemovals == 1) return "Device or resource busy";
        return PreflightFileSystem::removeDirectory(path);
    }
    VolumeInfo volumeInfo(const fs::path&) const override {
        VolumeInfo info;
        info.name = "CARD_A";
        info.availableBytes = available;
        info.totalBytes = 1'000'000'000;
        return info;
    }
};

std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(SyncPreflightTest, EachProbeStepFailsWithItsMessages) {
    const struct {
        FaultySystem::Step step;
        Kind kind;
        const char* shortMessage;
        const char* probePrefix;
        const char* reason;
    } cases[] = {
        {FaultySystem::Step::createFile, Kind::cannotCreateFile, "Cannot create files at destination",
         ".reelkit-preflight-", "Permission denied"},
        {FaultySystem::Step::removeFile, Kind::cannotDeleteFile, "Cannot delete files at destination",
         ".reelkit-preflight-", "Operation not permitted"},
        {FaultySystem::Step::createDirectory, Kind::cannotCreateDirectory, "Cannot create directories at destination",
         ".reelkit-preflight-dir-", "Read-only file system"},
        {FaultySystem::Step::removeDirectory, Kind::cannotDeleteDirectory, "Cannot delete directories at destination",
         ".reelkit-preflight-dir-", "Device or resource busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortMessage);
        test::TempDir dir;
        FaultySystem system;
        system.failing = c.step;
        const auto result = preflight(dir.path(), 1, {}, system);
        const auto* failure = std::get_if<PreflightFailure>(&result);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, c.kind);
        EXPECT_EQ(failure->at.parent_path(), dir.path());
        EXPECT_EQ(failure->at.filename().string().rfind(c.probePrefix, 0), 0u);
        EXPECT_EQ(failure->shortMessage(), c.shortMessage);
        const std::string verb = c.step == FaultySystem::Step::createFile || c.step == FaultySystem::Step::createDirectory
                                     ? "create"
                                     : "delete";
        const std::string noun = c.kind == Kind::cannotCreateFile || c.kind == Kind::cannotDeleteFile ? "file" : "directory";
        EXPECT_EQ(failure->fullMessage(),
                  "Cannot " + verb + " " + noun + " at " + failure->at.string() + " \u2014 " + c.reason);
        // The second removal went through: nothing is left behind.
        EXPECT_TRUE(entries(dir.path()).empty());
    }
}

TEST(SyncPreflightTest, ProbesTheNearestExistingFolderAndLeavesNothing) {
    test::TempDir dir;
    dir.write("keep.txt", "x");
    const auto result = preflight(dir / "two" / "levels", std::nullopt);
    ASSERT_TRUE(std::holds_alternative<VolumeInfo>(result));
    EXPECT_TRUE(std::get<VolumeInfo>(result).availableBytes.has_value());
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"keep.txt"});
    EXPECT_FALSE(fs::exists(dir / "two"));

    const auto none = preflight("relative/path/only", std::nullopt);
    ASSERT_TRUE(std::holds_alternative<PreflightFailure>(none));
    EXPECT_EQ(std::get<PreflightFailure>(none).shortMessage(), "Destination does not exist");
    EXPECT_EQ(std::get<PreflightFailure>(none).fullMessage(),
              "Destination does not exist and no ancestor is reachable: relative/path/only");
}

TEST(SyncPreflightTest, FreeSpaceCountsOnlyCopiesOfSourceFiles) {
    test::TempDir dir;
    const std::string clip(40000, 'c');
    dir.write("src/CLIP/A001.mov", clip);
    dir.write("src/CLIP/A002.mov", clip);
    dir.write("dst/CLIP/A001.mov", clip);                      // already copied
    dir.write("dst/CLIP/A002.mov", std::string(100, 'x'));    // a different file: copied anew
    dir.write("dst/unrelated.bin", std::string(400000, 'u')); // someone else's: stays
    const auto src = dir / "src";
    const auto dst = dir / "dst";

    PreflightFileSystem real;
    const auto copied = real.bytesAlreadyCopied(src, dst);
    EXPECT_GE(copied, 40000);
    EXPECT_LT(copied, 100000);

    const std::int64_t required = 80000;
    const struct {
        std::optional<std::int64_t> required;
        std::optional<std::int64_t> available;
        std::optional<fs::path> source;
        bool passes;
    } cases[] = {
        {required, required - copied, src, true},
        {required, required - copied - 1, src, false},
        // Without the source nothing counts as copied, the unrelated file least of all.
        {required, required - copied, std::nullopt, false},
        {0, 0, src, true},
        {-5, 0, src, true},
        {std::nullopt, 0, src, true},
        {required, std::nullopt, src, true},
    };
    for (const auto& c : cases) {
        FaultySystem system;
        system.available = c.available;
        const auto result = preflight(dst, c.required, c.source, system);
        EXPECT_EQ(std::holds_alternative<VolumeInfo>(result), c.passes)
            << c.required.value_or(-1) << " " << c.available.value_or(-1);
        if (const auto* failure = std::get_if<PreflightFailure>(&result)) {
            EXPECT_EQ(failure->kind, Kind::insufficientSpace);
            EXPECT_EQ(failure->available, *c.available);
            EXPECT_EQ(failure->needed, c.source ? required - copied : required);
            EXPECT_EQ(failure->volume, "CARD_A");
        }
    }
}

TEST(SyncPreflightTest, SpaceMessages) {
    PreflightFailure failure{Kind::insufficientSpace, "/media/dit/SHUTTLE/Day 1"};
    failure.needed = 1'000'000'000;
    failure.available = 500'000'000;
    failure.volume = "SHUTTLE";
    EXPECT_EQ(failure.shortMessage(), "Not enough free space at destination");
    EXPECT_EQ(failure.fullMessage(),
              "Not enough free space at /media/dit/SHUTTLE/Day 1 (SHUTTLE) \u2014 the copy needs about 1 GB of room, "
              "and 500 MB is available. Free space or choose another destination before running.");
    failure.volume.reset();
    failure.available = -3;
    EXPECT_EQ(failure.fullMessage(),
              "Not enough free space at /media/dit/SHUTTLE/Day 1 \u2014 the copy needs about 1 GB of room, and "
              "Zero KB is available. Free space or choose another destination before running.");

    const struct {
        std::int64_t bytes;
        const char* text;
    } sizes[] = {
        {0, "Zero KB"},          {-7, "Zero KB"},       {1, "1 KB"},           {1499, "1 KB"},
        {999'499, "999 KB"},     {1'500'000, "1.5 MB"}, {2'000'000, "2 MB"},   {1'234'567'890, "1.23 GB"},
        {1'500'000'000'000, "1,500 GB"},
    };
    for (const auto& s : sizes) EXPECT_EQ(preflightByteText(s.bytes), s.text) << s.bytes;
}

TEST(SyncPreflightTest, CreatesOnlyTheParentsTheCopyProgramWouldNot) {
    test::TempDir dir;
    Command cp;
    cp.executable = "/bin/cp";
    cp.arguments = {"-R", "--", "/src/.", (dir / "a" / "b" / "dst").string()};
    EXPECT_EQ(createMissingParents(cp), std::nullopt);
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    EXPECT_FALSE(fs::exists(dir / "a" / "b" / "dst"));

    Command mkpath;
    mkpath.executable = "/usr/bin/rsync";
    mkpath.arguments = {"-rltv", "--mkpath", "--", "/src/", (dir / "c" / "d").string()};
    EXPECT_EQ(createMissingParents(mkpath), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "c"));

    dir.write("file", "x");
    Command blocked = cp;
    blocked.arguments.back() = (dir / "file" / "x" / "dst").string();
    const auto failure = createMissingParents(blocked);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, Kind::cannotCreateDirectory);
    EXPECT_EQ(failure->at, dir / "file" / "x");
}

} // namespace
} // namespace reelkit::SyncEngine
