#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// One mounted file system, as /proc/self/mountinfo describes it.
struct MountEntry {
    int mountId = 0;
    int parentId = 0;
    unsigned deviceMajor = 0;
    unsigned deviceMinor = 0;
    /// The folder of the file system that is mounted here ("/" for a whole one).
    std::string root;
    std::filesystem::path mountPoint;
    std::string mountOptions;
    /// The kernel's type name: "ext4", "vfat", "exfat", "fuse.sshfs", ...
    std::string fsType;
    /// The device or share ("/dev/sdb1", "//server/share"), as the kernel names it.
    std::string source;
    std::string superOptions;

    bool readOnly() const;
};

/// The mounts of this process's mount namespace.
class MountTable {
public:
    MountTable() = default;
    explicit MountTable(std::vector<MountEntry> entries) : m_entries(std::move(entries)) {}

    /// Parses mountinfo text; malformed lines are skipped.
    static MountTable parse(std::string_view mountinfo);
    /// Reads the live table (empty when it cannot be read).
    static MountTable current(const std::filesystem::path& mountinfo = "/proc/self/mountinfo");

    const std::vector<MountEntry>& entries() const noexcept { return m_entries; }

    /// The mount that holds `path`: the entry with the longest mount point
    /// that is `path` or one of its ancestors (the last one mounted wins
    /// when two share a mount point). Purely by path text: `path` should be
    /// absolute and normalised.
    std::optional<MountEntry> mountContaining(const std::filesystem::path& path) const;

private:
    std::vector<MountEntry> m_entries;
};

/// The kernel's signal that the mounts of this namespace changed: the open
/// mount table becomes "exceptional" (POLLPRI, with POLLERR) until it is
/// read again from its start. Only the signal; MountTable reads the table.
class MountTableChanges {
public:
    explicit MountTableChanges(const std::filesystem::path& mountinfo = "/proc/self/mountinfo");
    ~MountTableChanges();
    MountTableChanges(const MountTableChanges&) = delete;
    MountTableChanges& operator=(const MountTableChanges&) = delete;

    /// For poll() with POLLPRI; -1 when the table could not be opened.
    int fd() const noexcept { return m_fd; }
    /// Takes the signal in, so the next change signals again.
    void consume();

private:
    int m_fd = -1;
};

/// The file system's UUID as the system's device links name it
/// (`byUuid`/<uuid> leading to the block device `device`): what tells one
/// card from another that the same reader gives the same device number.
/// Nothing where the links are missing (no udev) or name no such device.
std::optional<std::string> fileSystemUuid(std::uint64_t device,
                                          const std::filesystem::path& byUuid = "/dev/disk/by-uuid");

} // namespace reelkit
