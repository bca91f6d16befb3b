/*
 * Exercises the disk speed engine's preflight, volume detection and test folder handling; no speed
 * is measured. Mount table and free space come from a probe of two functions, so a local temporary
 * folder can pose as a FAT32 card or a network share of any size, while the folders, files and
 * links are real. Preflight has three outcomes: nothing to say, a caution as text, or a thrown
 * error. The folder tests hold the engine to one rule: it may clear or delete only a real
 * directory of the expected name, never a file or what a link points to.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "disk_speed/engine/DiskSpeedEngine.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A probe that puts `root` on a mount of `fsType` with `free` bytes free.
DiskSpeedVolumeProbe probeFor(const fs::path& root, const std::string& fsType, std::optional<std::int64_t> free) {
    // The folder lies under both mounts, so the lookup has to prefer the longer mount point to
    // find `fsType`. The path goes in unescaped, and as spaces separate the fields, `root` must
    // not contain one.
    const std::string mountinfo = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                  "40 1 8:17 / " + root.string() + " rw,nosuid - " + fsType + " /dev/sdb1 rw\n";
    // Both functions capture by value, so the probe stays valid after this call. The second gives
    // the same answer for whatever path it is asked about, and nullopt stands for free space that
    // cannot be found out.
    return DiskSpeedVolumeProbe{[mountinfo] { return MountTable::parse(mountinfo); },
                                [free](const fs::path&) { return free; }};
}

// Turns the outcome of a preflight into one comparable value, with -1 for no error. A returned
// caution is dropped, so it counts as no error as well.
DiskSpeedEngineError::Kind preflightKind(const fs::path& dir, const DiskSpeedSettings& s,
                                         const DiskSpeedVolumeProbe& probe) {
    try {
        DiskSpeedEngine::preflight(dir, s, probe);
    } catch (const DiskSpeedEngineError& e) {
        return e.kind();
    }
    return DiskSpeedEngineError::Kind(-1);
}

TEST(DiskSpeedPreflight, Fat32FileSizeLimit) {
    TempDir dir;
    // 2^50 bytes is far more than any case needs, so free space never decides the result.
    const auto probe = probeFor(dir.path(), "vfat", std::int64_t(1) << 50);
    const auto ok = DiskSpeedEngineError::Kind(-1);
    using E = DiskSpeedEngineError::Kind;
    // The custom values are 0 where a preset is used. The image sequence rows keep the 64 GB file
    // size and two of them still pass, so that setting does not count in this mode. The frame
    // limit lies between 3900 and 3901 MB, somewhat below FAT32's own 4 GiB.
    struct Case {
        DiskSpeedTestMode mode;
        DiskSpeedSizePreset size;
        std::int64_t customGB;
        DiskSpeedFrameSizePreset frame;
        std::int64_t customMB;
        E expected;
    } cases[] = {
        {DiskSpeedTestMode::singleLargeFile, DiskSpeedSizePreset::gb4, 0, DiskSpeedFrameSizePreset::mb24, 0,
         E::fat32SingleFileTooLarge},
        {DiskSpeedTestMode::singleLargeFile, DiskSpeedSizePreset::gb1, 0, DiskSpeedFrameSizePreset::mb24, 0, ok},
        {DiskSpeedTestMode::singleLargeFile, DiskSpeedSizePreset::custom, 3, DiskSpeedFrameSizePreset::mb24, 0, ok},
        {DiskSpeedTestMode::imageSequence, DiskSpeedSizePreset::gb64, 0, DiskSpeedFrameSizePreset::custom, 3900, ok},
        {DiskSpeedTestMode::imageSequence, DiskSpeedSizePreset::gb64, 0, DiskSpeedFrameSizePreset::custom, 3901,
         E::fat32FrameTooLarge},
        {DiskSpeedTestMode::imageSequence, DiskSpeedSizePreset::gb64, 0, DiskSpeedFrameSizePreset::mb192, 0, ok},
    };
    for (const auto& c : cases) {
        DiskSpeedSettings s;
        s.testMode = c.mode;
        s.largeFileSizePreset = c.size;
        s.customLargeFileGB = c.customGB;
        s.frameSizePreset = c.frame;
        s.customFrameSizeMB = c.customMB;
        // With 100 frames of 3900 MB the sequence comes to 390 GB and still passes: the limit
        // applies to each file, not to the total.
        s.frameCountPreset = DiskSpeedFrameCountPreset::frames100;
        EXPECT_EQ(preflightKind(dir.path(), s, probe), c.expected) << int(c.mode) << " " << c.customMB;
    }
    // The same 4 GB file is fine on an exFAT card.
    DiskSpeedSettings big;
    big.largeFileSizePreset = DiskSpeedSizePreset::gb4;
    EXPECT_EQ(preflightKind(dir.path(), big, probeFor(dir.path(), "exfat", std::int64_t(1) << 50)), ok);
    // A missing folder on the card has no volume facts: it is missing, not too small.
    EXPECT_EQ(preflightKind(dir / "gone", big, probe), E::directoryMissing);
    // A file in place of the folder.
    EXPECT_EQ(preflightKind(dir.write("file", "x"), DiskSpeedSettings{}, probeFor(dir.path(), "ext4", 1LL << 50)),
              E::directoryMissing);
}

TEST(DiskSpeedPreflight, FreeSpaceEdge) {
    TempDir dir;
    DiskSpeedSettings s;  // 16 GB single file
    // 928,000,000 bytes more than the 16 GB file, so the engine asks for room beyond the file
    // itself.
    const std::int64_t needed = 16'928'000'000;
    // Exactly enough is enough, and nullopt means there is no caution either.
    EXPECT_EQ(DiskSpeedEngine::preflight(dir.path(), s, probeFor(dir.path(), "ext4", needed)), std::nullopt);
    try {
        DiskSpeedEngine::preflight(dir.path(), s, probeFor(dir.path(), "ext4", needed - 1));
        FAIL();
    } catch (const DiskSpeedEngineError& e) {
        EXPECT_EQ(e, DiskSpeedEngineError::notEnoughFreeSpace(dir.path().string(), needed, needed - 1));
        // 16.928 GB rounds to 17 on both sides, so the text hides the missing byte. The exact
        // figures are compared through the error above.
        EXPECT_EQ(std::string(e.what()),
                  "Not enough free space for " + dir.path().string() + ". Required 17 GB, available 17 GB.");
    }
    // Unknown free space does not stop the test; it only brings a caution.
    EXPECT_EQ(DiskSpeedEngine::preflight(dir.path(), s, probeFor(dir.path(), "ext4", std::nullopt)),
              std::string(DiskSpeedEngine::unknownFreeSpaceCaution));
    // The real statvfs answers for a real folder.
    EXPECT_TRUE(DiskSpeedEngine::availableCapacityBytes(dir.path()).has_value());
}

TEST(DiskSpeedVolume, DetectsKindsFromMountinfo) {
    TempDir dir;
    // The warning and the local flag are separate facts: ntfs3 is local and still warned about,
    // while the network types are warned about and not local.
    struct Case {
        const char* fsType;
        DiskSpeedFileSystemKind kind;
        bool warning;
        std::optional<bool> local;
    } cases[] = {
        {"vfat", DiskSpeedFileSystemKind::fat32, false, true},
        {"exfat", DiskSpeedFileSystemKind::exfat, false, true},
        {"ext4", DiskSpeedFileSystemKind::ext4, false, true},
        {"btrfs", DiskSpeedFileSystemKind::btrfs, false, true},
        {"ntfs3", DiskSpeedFileSystemKind::other, true, true},
        {"nfs4", DiskSpeedFileSystemKind::network, true, false},
        {"cifs", DiskSpeedFileSystemKind::network, true, false},
    };
    for (const auto& c : cases) {
        // The trailing "." must not reach the result, as the volume name expected below is the
        // folder's own.
        const auto info = DiskSpeedEngine::detectVolume(dir / ".", probeFor(dir.path(), c.fsType, 0));
        EXPECT_EQ(info.fileSystemKind, c.kind) << c.fsType;
        EXPECT_EQ(info.volumeWarning.has_value(), c.warning) << c.fsType;
        EXPECT_EQ(info.isLocalVolume, c.local) << c.fsType;
        EXPECT_EQ(info.isAPFS, false);
        EXPECT_EQ(info.volumeName, dir.path().filename().string());
        // The raw type is kept next to the kind, so "nfs4" can still be told from "cifs" when both
        // are network.
        EXPECT_EQ(info.volumeFileSystemName, c.fsType);
    }
    // The parent folder is on the vfat mount, but a folder that does not exist must not inherit
    // its kind.
    const auto missing = DiskSpeedEngine::detectVolume(dir / "gone", probeFor(dir.path(), "vfat", 0));
    EXPECT_EQ(missing.fileSystemKind, DiskSpeedFileSystemKind::unknown);
    EXPECT_EQ(missing.volumeName, "Unknown Volume");
    EXPECT_FALSE(missing.isAPFS);
    EXPECT_EQ(missing.volumeWarning, std::string(DiskSpeedEngine::volumeCaution));
}

TEST(DiskSpeedTestFolder, PrepareAndCleanup) {
    TempDir dir;
    // The flag decides whether old contents are cleared. The "keep" file shows it: it survives the
    // call with false and is gone after the next one with true.
    const auto folder = DiskSpeedEngine::prepareTestFolder(dir.path(), true);
    EXPECT_EQ(folder, dir / "Reelkit_DiskSpeed_Test");
    dir.write("Reelkit_DiskSpeed_Test/keep", "x");
    // "sub" is never created, so the path has to be simplified as text; looked up on disk it would
    // fail.
    EXPECT_EQ(DiskSpeedEngine::prepareTestFolder(dir / "sub/..", false), folder);
    EXPECT_TRUE(fs::exists(folder / "keep"));
    const auto sequence = DiskSpeedEngine::prepareImageSequenceFolder(folder);
    EXPECT_EQ(sequence, folder / "DiskSpeed_ImageSequence");
    EXPECT_TRUE(fs::is_directory(sequence));
    DiskSpeedEngine::prepareTestFolder(dir.path(), true);
    EXPECT_FALSE(fs::exists(folder / "keep"));
    DiskSpeedEngine::cleanupTestFolder(dir.path());
    EXPECT_FALSE(fs::exists(folder));
    DiskSpeedEngine::cleanupTestFolder(dir.path());  // nothing there: fine
}

TEST(DiskSpeedTestFolder, CleanupRefusesFilesAndLinks) {
    TempDir dir;
    const auto target = dir.makeDir("target");
    // A plain file takes the name of the test folder, so the name alone must not be enough for a
    // deletion.
    dir.write("target/Reelkit_DiskSpeed_Test", "not a folder");
    try {
        DiskSpeedEngine::cleanupTestFolder(target);
        FAIL();
    } catch (const DiskSpeedEngineError& e) {
        EXPECT_EQ(e, DiskSpeedEngineError::unsafeCleanupPath((target / "Reelkit_DiskSpeed_Test").string()));
    }
    EXPECT_EQ(test::readText(target / "Reelkit_DiskSpeed_Test"), "not a folder");

    // A link named like the test folder, pointing at someone's footage.
    const auto other = dir.makeDir("footage");
    dir.write("footage/A001.mov", "precious");
    const auto linked = dir.makeDir("linked");
    fs::create_directory_symlink(other, linked / "Reelkit_DiskSpeed_Test");
    EXPECT_THROW(DiskSpeedEngine::cleanupTestFolder(linked), DiskSpeedEngineError);
    EXPECT_THROW(DiskSpeedEngine::prepareTestFolder(linked, true), DiskSpeedEngineError);
    // Preparing without clearing deletes nothing, yet it is refused too: test files would be
    // written through the link into the footage folder.
    EXPECT_THROW(DiskSpeedEngine::prepareTestFolder(linked, false), DiskSpeedEngineError);
    EXPECT_EQ(test::readText(other / "A001.mov"), "precious");
    // is_symlink looks at the link and not its target, so this shows that the link itself was left
    // in place.
    EXPECT_TRUE(fs::is_symlink(linked / "Reelkit_DiskSpeed_Test"));

    // A link inside the real test folder goes, what it points to stays.
    const auto folder = DiskSpeedEngine::prepareTestFolder(target / "..", false);
    fs::create_directory_symlink(other, folder / "inner");
    DiskSpeedEngine::cleanupTestFolder(dir.path());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(test::readText(other / "A001.mov"), "precious");
}

} // namespace
} // namespace reelkit
