#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "disk_speed/engine/DiskSpeedEngine.h"
#include "disk_speed/engine/RawDiskIO.h"
#include "platform/ChildProcess.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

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
    LoopVolume(const TempDir& dir, const fs::path& mkfs, std::vector<std::string> mkfsArguments) {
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
        std::ofstream(image).close();
        fs::resize_file(image, 256u << 20);
        mkfsArguments.push_back(image.string());
        if (!runTool(mkfs, mkfsArguments)) {
            reason_ = "cannot make the file system";
            return;
        }
        if (!runTool("/usr/bin/mount", {"-o", "loop", "--", image.string(), mountPoint_.string()})) {
            reason_ = "this machine does not allow loop mounts";
            return;
        }
        mounted_ = true;
    }
    ~LoopVolume() {
        if (mounted_) runTool("/usr/bin/umount", {"--", mountPoint_.string()});
    }
    const std::string& skipReason() const { return reason_; }
    const fs::path& path() const { return mountPoint_; }

private:
    fs::path mountPoint_;
    std::string reason_;
    bool mounted_ = false;
};

bool kernelHas(const std::string& fsType) {
    std::ifstream in("/proc/filesystems");
    std::string line;
    while (std::getline(in, line))
        if (line.size() >= fsType.size() && line.compare(line.size() - fsType.size(), fsType.size(), fsType) == 0 &&
            (line.size() == fsType.size() || line[line.size() - fsType.size() - 1] == '\t'))
            return true;
    return false;
}

// Preflight, a small pass and the cleanup on a real loop-mounted volume.
void checkRealVolume(const char* fsType, const char* mkfs, std::vector<std::string> arguments,
                     DiskSpeedFileSystemKind kind) {
    if (!kernelHas(fsType)) GTEST_SKIP() << "the kernel here has no " << fsType << " driver";
    TempDir dir;
    LoopVolume volume(dir, mkfs, arguments);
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
    options.chunkSizeBytes = 1'000'000;
    const auto w = RawDiskIO::writeTestFile(file, 2'500'000, options, {});
    EXPECT_EQ(w.bytesProcessed, 2'500'000);
    EXPECT_TRUE(w.fullFSyncSucceeded);
    EXPECT_EQ(RawDiskIO::readTestFile(file, 2'500'000, options, {}).bytesProcessed, 2'500'000);
    EXPECT_EQ(fs::file_size(file), 2'500'000u);
    DiskSpeedEngine::cleanupTestFolder(volume.path());
    EXPECT_FALSE(fs::exists(folder));
}

TEST(DiskSpeedLoopMount, Ext4) {
    checkRealVolume("ext4", "/usr/sbin/mkfs.ext4", {"-q", "-F"}, DiskSpeedFileSystemKind::ext4);
}

TEST(DiskSpeedLoopMount, Vfat) {
    checkRealVolume("vfat", "/usr/sbin/mkfs.vfat", {"-F", "32"}, DiskSpeedFileSystemKind::fat32);
}

} // namespace
} // namespace reelkit
