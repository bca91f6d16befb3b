#include "sync/SyncFolderIdentity.h"

#include <array>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <fmt/format.h>
#include <xxhash.h>

#include "platform/MountTable.h"
#include "sync/SyncVolumes.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;

/// File systems whose id the kernel derives from the file system's own
/// UUID, so that it names the drive and not the device it is on today (an
/// overlay gives that of the drive it writes to).
bool fsidFromUuid(std::string_view type) noexcept {
    static constexpr std::array<std::string_view, 6> types{"ext2", "ext3", "ext4", "xfs", "btrfs", "overlay"};
    for (const auto each : types)
        if (type == each) return true;
    return false;
}

/// The block device a mount reads: the mount table's own device for a
/// kernel driver, the device named as its source for a FUSE driver of one.
std::optional<dev_t> blockDevice(const MountEntry& mount) {
    struct stat info {};
    if (!mount.source.empty() && mount.source.front() == '/' && ::stat(mount.source.c_str(), &info) == 0 &&
        S_ISBLK(info.st_mode))
        return info.st_rdev;
    if (mount.deviceMajor != 0) return makedev(mount.deviceMajor, mount.deviceMinor);
    return std::nullopt;
}

std::optional<std::string> udevUuid(dev_t device, const fs::path& udevData) {
    std::ifstream record(udevData / fmt::format("b{}:{}", major(device), minor(device)));
    for (std::string line; std::getline(record, line);)
        if (line.starts_with("E:ID_FS_UUID=") && line.size() > 13) return line.substr(13);
    return std::nullopt;
}

std::optional<std::string> volumeOf(const fs::path& real, const MountEntry& mount, const fs::path& udevData) {
    if (const auto device = blockDevice(mount))
        if (const auto uuid = udevUuid(*device, udevData)) return "uuid:" + *uuid;
    // Without udev's record, the serial the drive was formatted with.
    if (const auto serial = SyncEngine::bootSectorSerial(mount.source)) return "uuid:" + *serial;
    // A file system in memory lasts until it is unmounted, at the latest
    // until this boot ends: its device, in this boot, with the folder's
    // number and birth, names one folder only.
    if (mount.fsType == "tmpfs" || mount.fsType == "ramfs") {
        std::ifstream boot("/proc/sys/kernel/random/boot_id");
        std::string id;
        struct stat info {};
        if (std::getline(boot, id) && !id.empty() && ::stat(real.c_str(), &info) == 0)
            return fmt::format("memory:{}:{}:{}", id, major(info.st_dev), minor(info.st_dev));
        return std::nullopt;
    }
    if (fsidFromUuid(mount.fsType)) {
        struct statfs info {};
        if (::statfs(real.c_str(), &info) == 0) {
            unsigned words[2];
            static_assert(sizeof words == sizeof info.f_fsid);
            std::memcpy(words, &info.f_fsid, sizeof words);
            if (words[0] != 0 || words[1] != 0) return fmt::format("fsid:{:08x}{:08x}", words[0], words[1]);
        }
    }
    return std::nullopt;
}

std::optional<std::string> folderOf(const fs::path& real, const MountEntry& mount) {
    if (keepsInodeNumbers(mount.fsType)) {
        struct statx info {};
        if (::statx(AT_FDCWD, real.c_str(), 0, STATX_INO | STATX_BTIME, &info) != 0) return std::nullopt;
        if (!(info.stx_mask & STATX_BTIME)) return fmt::format("inode:{}", info.stx_ino);
        // The birth time tells a folder from a later one given the same
        // number once the first was deleted.
        return fmt::format("inode:{}@{}.{:09}", info.stx_ino, info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
    }
    // Its path within the file system, whatever folder that is mounted on.
    auto within = fs::path(mount.root.empty() ? "/" : mount.root);
    const auto relative = real.lexically_relative(mount.mountPoint);
    if (!relative.empty() && relative != ".") within /= relative;
    const auto text = within.lexically_normal().generic_string();
    const auto hash = XXH3_128bits(text.data(), text.size());
    return fmt::format("path:{:016x}{:016x}", hash.high64, hash.low64);
}

} // namespace

bool keepsInodeNumbers(std::string_view type) noexcept {
    static constexpr std::array<std::string_view, 14> types{"ext2",     "ext3",  "ext4",   "xfs",   "btrfs", "ramfs",
                                                            "zfs",      "f2fs",  "jfs",    "nilfs2", "bcachefs",
                                                            "reiserfs", "ntfs3", "tmpfs"};
    for (const auto each : types)
        if (type == each) return true;
    return false;
}

std::string SyncFolderIdentity::volumeShown() const {
    if (volume.starts_with("memory:")) return "in memory";
    const auto colon = volume.find(':');
    return colon == std::string::npos ? volume : volume.substr(colon + 1);
}

std::optional<SyncFolderIdentity> SyncFolderIdentity::of(const fs::path& path) {
    return of(path, MountTable::current());
}

std::optional<SyncFolderIdentity> SyncFolderIdentity::of(const fs::path& path, const MountTable& mounts,
                                                         const fs::path& udevData) {
    std::error_code error;
    const auto real = fs::canonical(path, error);
    if (error || !fs::is_directory(real, error)) return std::nullopt;
    const auto mount = SyncEngine::mountHolding(real, mounts);
    if (!mount) return std::nullopt;
    auto volume = volumeOf(real, *mount, udevData);
    auto folder = folderOf(real, *mount);
    if (!volume || !folder) return std::nullopt;
    return SyncFolderIdentity{std::move(*volume), std::move(*folder)};
}

} // namespace reelkit
