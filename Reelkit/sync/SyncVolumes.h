#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MountTable.h"

namespace reelkit {

class VolumePaths;

namespace SyncEngine {

/// What kind of file system a destination is on; only the mode note uses it.
enum class DestinationFilesystem { localFast, network, xsanLike, unknown };

/// "local", "network", "Xsan/StorNext", "unknown".
std::string_view label(DestinationFilesystem filesystem) noexcept;

struct VolumeInfo {
    /// The volume's name: the folder it is mounted on (absent for "/").
    std::optional<std::string> name;
    std::optional<std::int64_t> availableBytes;
    std::optional<std::int64_t> totalBytes;
    DestinationFilesystem filesystem = DestinationFilesystem::unknown;
    /// Files, folders and links the drive can still make (its free
    /// inodes); absent where it keeps no count (FAT, exFAT, btrfs).
    std::optional<std::int64_t> availableEntries;

    friend bool operator==(const VolumeInfo&, const VolumeInfo&) = default;
};

struct TreeMeasurement {
    /// Space the regular files occupy on disk (allocated size; the length
    /// where the system reports no allocation).
    std::int64_t bytes = 0;
    std::int64_t files = 0;

    friend bool operator==(const TreeMeasurement&, const TreeMeasurement&) = default;
};

/// `path` absolute with "." and ".." resolved and no trailing "/" (links
/// are not resolved).
std::filesystem::path standardized(const std::filesystem::path& path);

/// The volume folder holding `path` (a direct child of a mount root), by
/// path alone; nothing when nothing exists at `path`, for a root itself
/// and for paths outside the roots.
std::optional<std::filesystem::path> findMountPoint(const std::filesystem::path& path,
                                                    const VolumePaths& roots);
std::optional<std::filesystem::path> findMountPoint(const std::filesystem::path& path);

/// `path` or its nearest ancestor that exists.
std::optional<std::filesystem::path> nearestExisting(const std::filesystem::path& path);

/// The kernel's name of the file system holding `path` (or its nearest
/// existing ancestor): "ext4", "exfat", "fuse.sshfs", ...
std::optional<std::string> filesystemTypeName(const std::filesystem::path& path, const MountTable& mounts);

/// The format of the drive holding `path` (or its nearest existing
/// ancestor): the kernel's type name, but for a FUSE driver of a local
/// device ("fuseblk": exFAT or NTFS through FUSE) the format udev found on
/// the device ("exfat"), or else its boot sector names, where either is known.
/// The format a device's boot sector names ("exfat", "vfat", "ntfs"):
/// nothing when it cannot be read (a user outside the disk group) or names
/// none of them.
std::optional<std::string> bootSectorFormat(const std::filesystem::path& device);
/// The serial a FAT, exFAT or NTFS boot sector holds, written as udev
/// writes it ("ABCD-1234"; sixteen digits for NTFS); nothing when the
/// device or image cannot be read or holds none of them.
std::optional<std::string> bootSectorSerial(const std::filesystem::path& device);
/// The mount holding `path`, looked up by its real path (links resolved).
std::optional<MountEntry> mountHolding(const std::filesystem::path& path, const MountTable& mounts);

std::optional<std::string> deviceFilesystemType(const std::filesystem::path& path, const MountTable& mounts,
                                                const std::filesystem::path& udevData = "/run/udev/data");

/// The class of the file system holding `path` or its nearest existing
/// ancestor; unknown when it cannot be read.
DestinationFilesystem detectFilesystem(const std::filesystem::path& path, const MountTable& mounts);
DestinationFilesystem detectFilesystem(const std::filesystem::path& path);

/// The class of a kernel file-system type name; exact and case-sensitive.
DestinationFilesystem classify(std::string_view filesystemType) noexcept;

/// Name and capacities of the volume holding `path` (all absent when
/// `path` cannot be read) and the class of its file system.
VolumeInfo volumeInfo(const std::filesystem::path& path, const MountTable& mounts);
VolumeInfo volumeInfo(const std::filesystem::path& path);

/// Counts the regular files below `root` and the space they take. Links
/// are neither followed nor counted; entries that cannot be read are
/// skipped and the walk goes on. Zero when `root` cannot be listed.
TreeMeasurement measureTree(const std::filesystem::path& root);

/// The end of an eject.
struct EjectResult {
    enum class Kind { notEjectable, failed, ejected, unmounted };
    Kind kind = Kind::failed;
    /// The log message of notEjectable and failed; empty otherwise.
    std::string message;

    friend bool operator==(const EjectResult&, const EjectResult&) = default;
};

/// What a volume program printed and how it ended.
struct VolumeCommandOutput {
    int exit = 0;
    std::string standardOutput;
    std::string standardError;
};

/// Runs the programs an eject needs. Tests substitute a recorder.
class VolumeCommandRunner {
public:
    virtual ~VolumeCommandRunner() = default;
    /// Whether an executable program is at `program`.
    virtual bool isAvailable(const std::filesystem::path& program) const = 0;
    /// Runs argv (argv[0] the program's path, no shell) to its end;
    /// nothing when it cannot be started.
    virtual std::optional<VolumeCommandOutput> run(const std::vector<std::string>& argv) = 0;
};

/// The system's programs.
class SystemVolumeCommandRunner final : public VolumeCommandRunner {
public:
    bool isAvailable(const std::filesystem::path& program) const override;
    std::optional<VolumeCommandOutput> run(const std::vector<std::string>& argv) override;
};

/// Ejects the volume mounted at or above `mountPoint` (which must lie
/// under a mount root): "udisksctl unmount" then "udisksctl power-off" of
/// its device where udisksctl is present; when that is missing or the
/// unmount fails, a plain "umount" of the mount point. Never lazy, never
/// forced. Never throws.
EjectResult ejectVolume(const std::filesystem::path& mountPoint, VolumeCommandRunner& runner,
                        const VolumePaths& roots, const MountTable& mounts);
EjectResult ejectVolume(const std::filesystem::path& mountPoint);

} // namespace SyncEngine
} // namespace reelkit
