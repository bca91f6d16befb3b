#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace reelkit {

class MountTable;

/// Which folder a path names, told by the folder and the drive it lies on
/// rather than by names, so that it is known again on a later day, after a
/// remount: cards of one camera share volume names ("EOS_DIGITAL",
/// "NO NAME") and folder names, and a card formatted again is another card.
///
/// The drive is told by its own identity: the serial a FAT, exFAT or NTFS
/// drive was formatted with (as udev names it, or as its boot sector holds
/// it), a file system's UUID, or the file-system id that ext4, XFS and
/// Btrfs derive from theirs. The folder within it is told by its inode and
/// birth time where the drive keeps a file's inode number for as long as it
/// exists, and by its path within the file system where it does not (FAT
/// and exFAT drivers and FUSE number files as they meet them).
struct SyncFolderIdentity {
    /// "uuid:ABCD-1234", "fsid:bfa9e528a6501040"
    std::string volume;
    /// "inode:1234@1700000000.123456789", "path:<xxh3-128 of the path>"
    std::string folder;

    /// "VOLUME FOLDER": the form the application keeps.
    std::string text() const { return volume + " " + folder; }
    /// The drive's identity as people read it: "ABCD-1234".
    std::string volumeShown() const;

    /// The identity of the folder at `path` (links on the way followed);
    /// nothing when the folder is not there or its drive has no identity
    /// of its own (a network share, a FUSE driver without a device): such a
    /// folder is never taken for one seen before. A drive in memory (tmpfs)
    /// is told by its device in this boot.
    static std::optional<SyncFolderIdentity> of(const std::filesystem::path& path);
    static std::optional<SyncFolderIdentity> of(const std::filesystem::path& path, const MountTable& mounts,
                                                const std::filesystem::path& udevData = "/run/udev/data");

    friend bool operator==(const SyncFolderIdentity&, const SyncFolderIdentity&) = default;
};

/// Whether a file system of this kernel type name keeps a file's inode
/// number for as long as the file exists, across remounts: ext2/3/4, XFS,
/// Btrfs and the like. FAT and exFAT drivers and FUSE drivers number files
/// as they meet them, and may number one file anew while it is in use.
bool keepsInodeNumbers(std::string_view filesystemType) noexcept;

} // namespace reelkit
