#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "disk_speed/engine/DiskSpeedEngine.h"
#include "disk_speed/engine/DiskSpeedModel.h"
#include "platform/MountTable.h"
#include "platform/VolumePaths.h"

namespace reelkit {

/// Facts about a volume root that decide whether it is listed at all. An
/// optional flag is true, false or unknown.
struct SpotlightVolumeTraits {
    bool exists = false;
    std::optional<bool> isLocal;
    std::optional<bool> isInternal;
    std::optional<bool> isRemovable;
    std::optional<bool> isEjectable;
    std::optional<bool> isRootFileSystem;
    std::optional<bool> isBrowsable;
    bool isDiskImage = false;
    bool isTimeMachineBackup = false;

    friend bool operator==(const SpotlightVolumeTraits&, const SpotlightVolumeTraits&) = default;
};

/// One mounted volume the page lists.
struct DiskSpeedMountedVolume {
    std::string name;
    /// The volume root, in standard form; the record's identity.
    std::string path;
    std::optional<std::int64_t> capacityBytes;
    DiskSpeedFileSystemKind fileSystem = DiskSpeedFileSystemKind::unknown;
    std::string fileSystemLabel;
    /// Why it cannot be a target; nothing when it can.
    std::optional<std::string> ineligibleReason;
    DiskSpeedVolumeInfo volumeInfo;

    friend bool operator==(const DiskSpeedMountedVolume&, const DiskSpeedMountedVolume&) = default;
};

/// Where the scan learns about mounts and devices; tests give fixtures.
struct DiskSpeedVolumeScanSystem {
    std::function<MountTable()> mounts;
    VolumePaths roots{std::vector<std::filesystem::path>{}};
    /// The sysfs tree ("/sys"): block devices under dev/block/<major>:<minor>.
    std::filesystem::path sysfs = "/sys";
    std::function<bool(const std::filesystem::path&)> exists;
    /// Total bytes of the volume at a root (statvfs); nothing when unknown.
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> capacityBytes;
    /// The file system's label, when the system reports one.
    std::function<std::optional<std::string>(const MountEntry&)> volumeLabel;
    /// Free space for the volume facts (statvfs).
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> availableBytes;

    static DiskSpeedVolumeScanSystem real();
};

/// Which mounted volumes can be tested, and which auto-add should take.
namespace DiskSpeedMountedVolumes {

enum class Visibility { hidden, eligible, ineligible };
struct Classification {
    Visibility visibility = Visibility::hidden;
    std::string reason;
    friend bool operator==(const Classification&, const Classification&) = default;
};

/// The eligible kinds as the page names them.
inline constexpr const char* eligibleKindsText = "ext4 / XFS / Btrfs / HFS+ / APFS";

/// Listed only when external, local, browsable, not the root file system
/// and not a disk image; eligible for ext4, XFS, Btrfs, HFS+ and APFS that
/// are not a Time Machine backup.
Classification classify(const SpotlightVolumeTraits& traits, DiskSpeedFileSystemKind fileSystem,
                        const std::string& fileSystemLabel);

/// The facts of the mount at `root`: local by type, internal unless its
/// block device is removable or on USB, a disk image for loop devices,
/// browsable when it is a volume folder under the mount roots.
SpotlightVolumeTraits traits(const std::filesystem::path& root,
                             const DiskSpeedVolumeScanSystem& system);

/// The listed volumes, sorted by name without regard to case. Blocks on the
/// file system; never on the main thread.
std::vector<DiskSpeedMountedVolume>
scan(const DiskSpeedVolumeScanSystem& system = DiskSpeedVolumeScanSystem::real());

/// True when `path` is the volume's path or lies below it (both in standard form).
bool belongs(const std::string& path, const std::string& volumePath);

/// The eligible volumes that no dismissed path and no target path belongs to.
std::vector<DiskSpeedMountedVolume>
volumesToAutoAdd(const std::vector<DiskSpeedMountedVolume>& mounted,
                 const std::vector<std::string>& targetPaths,
                 const std::set<std::string>& dismissedPaths);

} // namespace DiskSpeedMountedVolumes

} // namespace reelkit
