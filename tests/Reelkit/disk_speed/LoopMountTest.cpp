/*
 * Runs the disk speed engine against real file systems: each test formats a 256 MB image, mounts
 * it and takes it through volume detection, preflight, a small write and read pass and the
 * cleanup. The mount object keeps a reason when it cannot mount, and the shared check turns that
 * reason into a skip, so a machine without root, the mkfs tool or the kernel driver does not fail.
 * The Btrfs test passes in a callback that inspects how the test file is stored while it still
 * exists.
 */
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk_speed/engine/DiskSpeedEngine.h"
#include "disk_speed/engine/RawDiskIO.h"
#include "platform/ChildProcess.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// An exception from runChild and an exit that did not succeed both come back as false, so callers
// have one condition to test.
bool runTool(const fs::path& tool, std::vector<std::string> arguments) {
    try {
        return runChild({tool, std::move(arguments), std::nullopt, true}, {std::chrono::seconds(60)}).exit.succeeded();
    } catch (const std::exception&) {
        return false;
    }
}

// A small real file system of `fsType`, loop-mounted for the life of the object.
class LoopVolume {
public:
    // Each refused step stores a reason and returns with mounted_ still false, so the destructor
    // has nothing to undo. The root and tool checks come first, before an image is made.
    LoopVolume(const TempDir& dir, const fs::path& mkfs, std::vector<std::string> mkfsArguments,
               const std::string& mountOptions) {
        const fs::path image = dir / "volume.img";
        mountPoint_ = dir.makeDir("mnt");
        if (::geteuid() != 0) {
            reason_ = "loop mounts need root";
            return;
        }
        if (!fs::exists(mkfs)) {
            reason_ = mkfs.string() + " is not installed";
            return;
        }
        // resize_file needs an existing file, so an empty one is created first. 256u << 20 is
        // 268,435,456 bytes, and extending the file writes no data.
        std::ofstream(image).close();
        fs::resize_file(image, 256u << 20);
        mkfsArguments.push_back(image.string());
        if (!runTool(mkfs, mkfsArguments)) {
            reason_ = "cannot make the file system";
            return;
        }
        // The "--" ends the options, so a path cannot be taken for one. The options must contain
        // "loop", because the source is a regular file and not a block device.
        if (!runTool("/usr/bin/mount", {"-o", mountOptions, "--", image.string(), mountPoint_.string()})) {
            reason_ = "this machine does not allow loop mounts";
            return;
        }
        mounted_ = true;
    }
    ~LoopVolume() {
        // Going through runTool matters here: it catches what runChild throws, and an exception
        // leaving a destructor would end the program.
        if (mounted_) runTool("/usr/bin/umount", {"--", mountPoint_.string()});
    }
    const std::string& skipReason() const { return reason_; }
    const fs::path& path() const { return mountPoint_; }

private:
    fs::path mountPoint_;
    // Stays empty when the mount succeeded; callers use that as the test for a usable volume.
    std::string reason_;
    bool mounted_ = false;
};

// A line holds the name after a tab, with or without "nodev" before it. The name must end the line
// and follow a tab, so "fat" does not match "vfat". A driver module that is not loaded yet is not
// listed and counts as absent.
bool kernelHas(const std::string& fsType) {
    std::ifstream in("/proc/filesystems");
    std::string line;
    while (std::getline(in, line))
        if (line.size() >= fsType.size() && line.compare(line.size() - fsType.size(), fsType.size(), fsType) == 0 &&
            (line.size() == fsType.size() || line[line.size() - fsType.size() - 1] == '\t'))
            return true;
    return false;
}

// Extents of `file` the file system stores compressed (or otherwise
// encoded), from FIEMAP after a sync; -1 where FIEMAP is not supported.
int loopMountEncodedExtents(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    constexpr std::size_t extentSlots = 4096;
    // The extent array follows the header directly in memory, so one block holds both. The vector
    // zeroes it, which also clears the reserved fields. Extents past the 4096 slots are not
    // returned and so not counted.
    std::vector<unsigned char> storage(sizeof(fiemap) + extentSlots * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(storage.data());
    map->fm_start = 0;
    map->fm_length = FIEMAP_MAX_OFFSET;
    // Without the sync, data still waiting in the page cache may have no final extents to look at.
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = extentSlots;
    const int rc = ::ioctl(fd, FS_IOC_FIEMAP, map);
    ::close(fd);
    if (rc != 0) return -1;
    int encoded = 0;
    for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i)
        if (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_ENCODED) ++encoded;
    return encoded;
}

// Preflight, a small pass and the cleanup on a real loop-mounted volume;
// `checkWritten` looks at the written test file before the cleanup.
void checkRealVolume(const char* fsType, const char* mkfs, std::vector<std::string> arguments,
                     DiskSpeedFileSystemKind kind, const std::string& mountOptions = "loop",
                     const std::function<void(const fs::path& file)>& checkWritten = {}) {
    if (!kernelHas(fsType)) GTEST_SKIP() << "the kernel here has no " << fsType << " driver";
    TempDir dir;
    // Declared after `dir`, so it is destroyed first: the volume is unmounted before the folder
    // holding its image and mount point is removed.
    LoopVolume volume(dir, mkfs, arguments, mountOptions);
    if (!volume.skipReason().empty()) GTEST_SKIP() << mkfs << ": " << volume.skipReason();
    const auto info = DiskSpeedEngine::detectVolume(volume.path());
    EXPECT_EQ(info.fileSystemKind, kind);
    EXPECT_EQ(info.isLocalVolume, true);
    EXPECT_FALSE(info.volumeWarning);

    DiskSpeedSettings small;
    small.testMode = DiskSpeedTestMode::imageSequence;
    small.frameCountPreset = DiskSpeedFrameCountPreset::custom;
    small.customFrameCount = 2;
    small.frameSizePreset = DiskSpeedFrameSizePreset::mb24;
    EXPECT_EQ(DiskSpeedEngine::preflight(volume.path(), small), std::nullopt);
    DiskSpeedSettings big;
    // On FAT32 this request breaks two limits, the largest file size and the free space; the
    // expected kind pins which one is reported.
    big.largeFileSizePreset = DiskSpeedSizePreset::gb4;
    try {
        DiskSpeedEngine::preflight(volume.path(), big);
        ADD_FAILURE() << "a 4 GB file passed on a 256 MB volume";
    } catch (const DiskSpeedEngineError& e) {
        EXPECT_EQ(e.kind(), kind == DiskSpeedFileSystemKind::fat32 ? DiskSpeedEngineError::Kind::fat32SingleFileTooLarge
                                                                  : DiskSpeedEngineError::Kind::notEnoughFreeSpace);
    }

    const auto folder = DiskSpeedEngine::prepareTestFolder(volume.path(), true);
    const auto file = (folder / "DiskSpeed_Test_LargeFile.rkspeed").string();
    RawDiskIO::Options options;
    // The total is no multiple of 4096: 610 blocks make 2,498,560 bytes and leave a tail of 1,440.
    options.chunkSizeBytes = 1'000'000;
    const auto w = RawDiskIO::writeTestFile(file, 2'500'000, options, {});
    EXPECT_EQ(w.bytesProcessed, 2'500'000);
    EXPECT_TRUE(w.fullFSyncSucceeded);
    EXPECT_EQ(RawDiskIO::readTestFile(file, 2'500'000, options, {}).bytesProcessed, 2'500'000);
    EXPECT_EQ(fs::file_size(file), 2'500'000u);
    // Must come before the cleanup, which removes the folder. A skip or fatal assertion inside the
    // callback returns only from the callback, so the cleanup still runs.
    if (checkWritten) checkWritten(file);
    DiskSpeedEngine::cleanupTestFolder(volume.path());
    EXPECT_FALSE(fs::exists(folder));
}

TEST(DiskSpeedLoopMount, Ext4) {
    // Here "-F" makes mkfs.ext4 accept a regular file instead of a block device.
    checkRealVolume("ext4", "/usr/sbin/mkfs.ext4", {"-q", "-F"}, DiskSpeedFileSystemKind::ext4);
}

TEST(DiskSpeedLoopMount, Vfat) {
    // Here "-F 32" sets the FAT width; left to itself the tool picks one by volume size, and the
    // expected kind is FAT32.
    checkRealVolume("vfat", "/usr/sbin/mkfs.vfat", {"-F", "32"}, DiskSpeedFileSystemKind::fat32);
}

// A compressing file system must store a pass's data as written: Btrfs
// serves O_DIRECT writes through the page cache here and compresses what it
// can, so compressible test data would show a speed camera media never gets.
TEST(DiskSpeedLoopMount, BtrfsWithCompressionStoresThePassUncompressed) {
    checkRealVolume("btrfs", "/usr/sbin/mkfs.btrfs", {"-q", "-f"}, DiskSpeedFileSystemKind::btrfs,
                    "loop,compress=zstd", [](const fs::path& file) {
                        // The control shows that this mount does compress what it can.
                        const fs::path control = file.parent_path() / "control.txt";
                        {
                            // The inner scope closes the stream, so the whole text has left its
                            // buffer before the extents are read. The lines repeat every 24, which
                            // makes about 370 KB that compress well.
                            std::ofstream out(control, std::ios::binary);
                            for (int i = 0; i < 20'000; ++i) out << "frame " << i % 24 << " of take 1\n";
                        }
                        const int controlEncoded = loopMountEncodedExtents(control);
                        if (controlEncoded < 0) GTEST_SKIP() << "FIEMAP is not supported here";
                        // Zero encoded extents in the test file prove something only if the same
                        // mount did encode the control.
                        ASSERT_GT(controlEncoded, 0) << "the mount does not compress";
                        EXPECT_EQ(loopMountEncodedExtents(file), 0);
                    });
}

} // namespace
} // namespace reelkit
