/*
 * Finds the volume and file system behind a path, measures free room and the size of folder trees,
 * and ejects volumes. The type queries step back to the nearest existing ancestor, resolve links
 * and look the result up in the mount table, and the type name found there is sorted into a coarse
 * class. Where the kernel names only a FUSE driver, the drive's format is sought in udev's record
 * and then in the boot sector. Ejecting checks the path, then the mount found for it, and only
 * then starts the unmount programs through a runner the caller can replace.
 */
#include "sync/SyncVolumes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <limits>

#include <fmt/format.h>

#include "platform/ChildProcess.h"
#include "platform/FileDescriptor.h"
#include "platform/FileIOSizes.h"
#include "platform/MountTable.h"
#include "platform/VolumePaths.h"

namespace reelkit::SyncEngine {
namespace {

// Does not follow a final link, so a dangling link counts as existing. Any lstat failure, a
// forbidden parent folder included, counts as absent.
bool existsNoFollow(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::int64_t> product(std::uint64_t count, std::uint64_t size) {
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Tested before multiplying, since the product itself could wrap. With a size of 4096 the
    // largest count that passes is 2251799813685247; one more gives nothing. A zero size skips the
    // division and yields 0.
    if (size != 0 && count > limit / size) return std::nullopt;
    return static_cast<std::int64_t>(count * size);
}

/// The mount holding `path`, looked up by its real path (links resolved).
std::optional<MountEntry> mountOf(const std::filesystem::path& path, const MountTable& mounts) {
    std::error_code error;
    // Without resolving links, a link to another drive would be credited to the disk that holds
    // the link. When the path cannot be resolved, its cleaned text is looked up instead.
    const auto real = std::filesystem::canonical(path, error);
    return mounts.mountContaining(error ? standardized(path) : real);
}

std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Takes over directoryFd: the stream closes it at the end, or it is closed here when no stream can
// be made. Callers must not close it again. Counts are added to total, which the whole recursion
// shares.
void measureDirectory(int directoryFd, TreeMeasurement& total) {
    DIR* directory = ::fdopendir(directoryFd);
    if (!directory) {
        ::close(directoryFd);
        return;
    }
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        struct stat info {};
        // Links are reported as links here, so they match neither branch below. An entry that
        // vanished since the listing is skipped.
        if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            // The name is copied because the next readdir may overwrite the entry.
            folders.emplace_back(name);
        } else if (S_ISREG(info.st_mode)) {
            ++total.files;
            total.bytes += allocatedBytes(info);
        }
    }
    // Sub-folders after the listing, so that only one listing per level is open.
    for (const auto& name : folders) {
        // Opened relative to this folder's descriptor, so the stream stays open through the
        // recursion and a tree ten levels deep holds ten of them. A folder swapped for a link
        // since the listing fails to open and is left out.
        const int child = ::openat(::dirfd(directory), name.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) measureDirectory(child, total);
    }
    ::closedir(directory);
}

} // namespace

std::string_view label(DestinationFilesystem filesystem) noexcept {
    switch (filesystem) {
    case DestinationFilesystem::localFast: return "local";
    case DestinationFilesystem::network: return "network";
    case DestinationFilesystem::xsanLike: return "Xsan/StorNext";
    case DestinationFilesystem::unknown: return "unknown";
    }
    return "unknown";
}

// Works on the text alone and leaves a relative path relative, so callers that need an absolute
// one test for it afterwards.
std::filesystem::path standardized(const std::filesystem::path& path) {
    auto clean = path.lexically_normal();
    // Normalizing keeps a trailing slash: "/media/card/" has an empty file name, and its parent is
    // "/media/card". The root has no relative part and stays "/".
    if (clean.has_relative_path() && !clean.has_filename()) clean = clean.parent_path();
    return clean;
}

std::optional<std::filesystem::path> findMountPoint(const std::filesystem::path& path,
                                                    const VolumePaths& roots) {
    const auto clean = standardized(path);
    if (!clean.is_absolute() || !existsNoFollow(clean)) return std::nullopt;
    return roots.volumeFolder(clean);
}

std::optional<std::filesystem::path> findMountPoint(const std::filesystem::path& path) {
    return findMountPoint(path, VolumePaths::current());
}

// Drops one component per round: for "/media/card/new/a" where only "/media/card" exists, the
// third test succeeds.
std::optional<std::filesystem::path> nearestExisting(const std::filesystem::path& path) {
    auto current = standardized(path);
    for (;;) {
        if (existsNoFollow(current)) return current;
        const auto parent = current.parent_path();
        // The parent of "/" is "/" itself, and a single relative name has an empty parent; without
        // both tests the loop could go on for ever.
        if (parent == current || parent.empty()) return std::nullopt;
        current = parent;
    }
}

// For a folder not yet made, the answer is the type of the file system it would be created on.
std::optional<std::string> filesystemTypeName(const std::filesystem::path& path, const MountTable& mounts) {
    const auto existing = nearestExisting(path);
    if (!existing) return std::nullopt;
    const auto mount = mountOf(*existing, mounts);
    if (!mount) return std::nullopt;
    return mount->fsType;
}

namespace {

/// The first sector of a device or image, when it ends as a boot sector does.
std::optional<std::array<unsigned char, 512>> bootSector(const std::filesystem::path& device) {
    // A mount's source may be a bare word such as "tmpfs", which would otherwise be opened
    // relative to the working directory.
    if (device.empty() || !device.is_absolute()) return std::nullopt;
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The kind of file is checked only afterwards, on
    // the open descriptor.
    const FileDescriptor fd(::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !(S_ISBLK(info.st_mode) || S_ISREG(info.st_mode))) return std::nullopt;
    std::array<unsigned char, 512> sector{};
    // A short read counts as no sector, so callers can rely on all 512 bytes being filled.
    if (::pread(fd.get(), sector.data(), sector.size(), 0) != static_cast<ssize_t>(sector.size())) return std::nullopt;
    if (sector[510] != 0x55 || sector[511] != 0xAA) return std::nullopt;
    return sector;
}

// Checks no bounds: offset plus the length of text must stay within 512.
bool holds(const std::array<unsigned char, 512>& sector, std::size_t offset, std::string_view text) {
    return std::memcmp(sector.data() + offset, text.data(), text.size()) == 0;
}

// Reads at most eight bytes, the last one first, so that the first ends up lowest: the bytes 34 12
// give 0x1234.
std::uint64_t littleEndian(const std::array<unsigned char, 512>& sector, std::size_t offset, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes; i-- > 0;) value = (value << 8) | sector[offset + i];
    return value;
}

} // namespace

std::optional<std::string> bootSectorFormat(const std::filesystem::path& device) {
    const auto sector = bootSector(device);
    if (!sector) return std::nullopt;
    if (holds(*sector, 3, "EXFAT   ")) return "exfat";
    if (holds(*sector, 3, "NTFS    ")) return "ntfs";
    // The FAT labels sit at 82 for FAT32 and at 54 for the others. All give "vfat", a name that
    // classify knows as local. The trailing spaces are part of the eight-byte labels and must
    // match too.
    if (holds(*sector, 82, "FAT32   ") || holds(*sector, 54, "FAT12   ") || holds(*sector, 54, "FAT16   ") ||
        holds(*sector, 54, "FAT     "))
        return "vfat";
    return std::nullopt;
}

// Tests the same labels as bootSectorFormat, because the place and width of the serial depend on
// the format.
std::optional<std::string> bootSectorSerial(const std::filesystem::path& device) {
    const auto sector = bootSector(device);
    if (!sector) return std::nullopt;
    const auto fatSerial = [&](std::size_t offset) {
        // The stored bytes 34 12 CD AB read as 0xABCD1234; the upper half is printed first, giving
        // "ABCD-1234". Zero padding keeps each half at four digits.
        const auto serial = littleEndian(*sector, offset, 4);
        return fmt::format("{:04X}-{:04X}", serial >> 16, serial & 0xFFFF);
    };
    if (holds(*sector, 3, "EXFAT   ")) return fatSerial(0x64);
    if (holds(*sector, 3, "NTFS    ")) return fmt::format("{:016X}", littleEndian(*sector, 0x48, 8));
    if (holds(*sector, 82, "FAT32   ")) return fatSerial(0x43);
    if (holds(*sector, 54, "FAT12   ") || holds(*sector, 54, "FAT16   ") || holds(*sector, 54, "FAT     "))
        return fatSerial(0x27);
    return std::nullopt;
}

std::optional<MountEntry> mountHolding(const std::filesystem::path& path, const MountTable& mounts) {
    return mountOf(path, mounts);
}

std::optional<std::string> deviceFilesystemType(const std::filesystem::path& path, const MountTable& mounts,
                                                const std::filesystem::path& udevData) {
    const auto existing = nearestExisting(path);
    if (!existing) return std::nullopt;
    const auto mount = mountOf(*existing, mounts);
    if (!mount) return std::nullopt;
    // A FUSE driver of a local device names itself, not the drive's format.
    if (mount->fsType != "fuseblk") return mount->fsType;
    // The record is named by device number, such as "b8:17". If it cannot be opened, the loop
    // below ends at once and the boot sector is tried.
    std::ifstream record(udevData / fmt::format("b{}:{}", mount->deviceMajor, mount->deviceMinor));
    // The key is 13 characters long, so "E:ID_FS_TYPE=exfat" yields "exfat", while a line with an
    // empty value is passed over.
    for (std::string line; std::getline(record, line);)
        if (line.starts_with("E:ID_FS_TYPE=") && line.size() > 13) return line.substr(13);
    // Without udev's record, the device's own boot sector, where it can be read.
    if (const auto format = bootSectorFormat(mount->source)) return *format;
    // Neither source named a format, so the answer stays "fuseblk".
    return mount->fsType;
}

// Classes the kernel's own type name, not the drive's format, so a "fuseblk" mount counts as local
// without its device being read.
DestinationFilesystem detectFilesystem(const std::filesystem::path& path, const MountTable& mounts) {
    const auto type = filesystemTypeName(path, mounts);
    return type ? classify(*type) : DestinationFilesystem::unknown;
}

DestinationFilesystem detectFilesystem(const std::filesystem::path& path) {
    return detectFilesystem(path, MountTable::current());
}

DestinationFilesystem classify(std::string_view type) noexcept {
    // Shared SAN file systems (StorNext's client calls itself cvfs here too).
    static constexpr std::array<std::string_view, 2> san{"acfs", "cvfs"};
    static constexpr std::array<std::string_view, 11> network{
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "afpfs", "9p", "ceph", "davfs", "fuse", "afs"};
    // Local disks; fuseblk is a FUSE driver on a local block device (ntfs-3g, exfat-fuse).
    static constexpr std::array<std::string_view, 17> local{
        "apfs", "hfs", "hfsplus", "exfat", "vfat", "msdos", "ntfs", "ntfs3", "fuseblk", "ufs",
        "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "zfs"};
    const auto in = [type](const auto& names) {
        for (const auto name : names)
            if (name == type) return true;
        return false;
    };
    if (in(san)) return DestinationFilesystem::xsanLike;
    // The dot matters: "fuse.sshfs" is taken as network, while "fuseblk" does not match and is
    // found among the local names. For a type shorter than five characters substr returns it
    // whole.
    if (in(network) || type.substr(0, 5) == "fuse.") return DestinationFilesystem::network;
    if (in(local)) return DestinationFilesystem::localFast;
    return DestinationFilesystem::unknown;
}

VolumeInfo volumeInfo(const std::filesystem::path& path, const MountTable& mounts) {
    VolumeInfo info;
    info.filesystem = detectFilesystem(path, mounts);
    struct statvfs stats {};
    // Unlike the type lookup, statvfs needs the path itself to exist, so a folder not yet made can
    // get a file-system class but no name or capacities.
    if (::statvfs(standardized(path).c_str(), &stats) != 0) return info;
    // Block counts are in units of f_frsize; f_bsize stands in when that is zero. 1000 blocks of
    // 4096 make 4096000 bytes.
    const std::uint64_t unit = stats.f_frsize ? stats.f_frsize : stats.f_bsize;
    // A drive that reports no blocks at all (some FUSE drivers) tells
    // nothing of its room; it is not full.
    if (stats.f_blocks > 0) {
        // f_bavail leaves out blocks reserved for the superuser, so available room can be less
        // than what is free. A product too large for the field leaves it absent.
        info.availableBytes = product(stats.f_bavail, unit);
        info.totalBytes = product(stats.f_blocks, unit);
    }
    // A drive without inodes of its own reports none in all.
    if (stats.f_files > 0)
        info.availableEntries = static_cast<std::int64_t>(::geteuid() == 0 ? stats.f_ffree : stats.f_favail);
    // The name is the last component of the mount point, "card" for "/media/card"; "/" has none,
    // so the name stays absent.
    if (const auto mount = mountOf(path, mounts); mount && mount->mountPoint.has_filename())
        info.name = mount->mountPoint.filename().string();
    return info;
}

VolumeInfo volumeInfo(const std::filesystem::path& path) { return volumeInfo(path, MountTable::current()); }

TreeMeasurement measureTree(const std::filesystem::path& root) {
    TreeMeasurement total;
    // A link given as the root is followed, unlike links met below it. The descriptor passes to
    // measureDirectory, which closes it.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) measureDirectory(fd, total);
    return total;
}

bool SystemVolumeCommandRunner::isAvailable(const std::filesystem::path& program) const {
    struct stat info {};
    // Folders can pass the X_OK test too, hence the check for a regular file. stat follows links,
    // so a link to a program counts as available.
    return ::stat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(program.c_str(), X_OK) == 0;
}

std::optional<VolumeCommandOutput> SystemVolumeCommandRunner::run(const std::vector<std::string>& argv) {
    // An empty list has no program to name, and front() on it would be undefined.
    if (argv.empty()) return std::nullopt;
    ChildSpec spec{argv.front(), {argv.begin() + 1, argv.end()}};
    // A fixed locale keeps the programs' messages, which ejectVolume quotes, independent of the
    // user's language.
    spec.environment = ChildSpec::environmentWith({{"LC_ALL", "C.UTF-8"}});
    try {
        auto result = runChild(spec);
        // An ending other than a normal exit becomes 128 plus its value, as shells report signals:
        // 9 gives 137. It can therefore not pass for the 0 that means success.
        const int exit = result.exit.kind == ProcessExit::Kind::exited ? result.exit.value : 128 + result.exit.value;
        return VolumeCommandOutput{exit, std::move(result.standardOutput), std::move(result.standardError)};
    } catch (const ChildProcessError&) {
        return std::nullopt;
    }
}

// Decisions use the cleaned path and the mount entry, while refusals quote the path as the caller
// gave it. A first unmount that starts but fails leads on to plain umount; one that cannot be
// started ends the eject.
EjectResult ejectVolume(const std::filesystem::path& mountPoint, VolumeCommandRunner& runner,
                        const VolumePaths& roots, const MountTable& mounts) {
    using Kind = EjectResult::Kind;
    const auto path = mountPoint.string();
    const auto clean = standardized(mountPoint);
    if (!clean.is_absolute() || !roots.volumeFolder(clean))
        return {Kind::notEjectable, fmt::format("Mount point '{}' is not under {}.", path, roots.describe())};
    // The volume is what is mounted at or below the volume folder; a plain
    // folder under a root lives on some other disk, which is never ejected.
    const auto mount = mountOf(clean, mounts);
    // The mount point is tested as well as the path: for a plain folder "/media/old" on the system
    // disk the mount found is "/", which lies under no root.
    if (!mount || !roots.volumeFolder(mount->mountPoint))
        return {Kind::notEjectable, fmt::format("Mount point '{}' is not a mounted volume.", path)};

    const std::filesystem::path udisksctl = "/usr/bin/udisksctl";
    const bool blockDevice = mount->source.rfind("/dev/", 0) == 0;
    // Holds why the udisksctl way gave no result, for the last message below; it is replaced by
    // the program's own error if the unmount runs and fails.
    std::string ejectError = blockDevice ? "udisksctl not available" : "not a block device";
    if (blockDevice && runner.isAvailable(udisksctl)) {
        const auto unmounted = runner.run({udisksctl.string(), "unmount", "--block-device", mount->source,
                                           "--no-user-interaction"});
        if (!unmounted) return {Kind::failed, "udisksctl not available."};
        if (unmounted->exit == 0) {
            // Runs only after a successful unmount, so that power is not cut from a mounted drive.
            // A failure here, or a program that does not start, lowers the result to unmounted but
            // is no error.
            const auto off = runner.run({udisksctl.string(), "power-off", "--block-device", mount->source,
                                         "--no-user-interaction"});
            // Unmounted is what stands when the drive stays powered.
            return {off && off->exit == 0 ? Kind::ejected : Kind::unmounted, ""};
        }
        ejectError = trimmed(unmounted->standardError);
    }

    std::filesystem::path umount = "/usr/bin/umount";
    if (!runner.isAvailable(umount)) umount = "/bin/umount";
    // Availability is tested again because the second location may be missing too; that case and a
    // failed start give the same result. umount gets the mount point rather than the device, so
    // network mounts work here as well.
    const auto plain = runner.isAvailable(umount)
                           ? runner.run({umount.string(), mount->mountPoint.string()})
                           : std::nullopt;
    if (!plain) return {Kind::failed, "eject failed; unmount unavailable."};
    if (plain->exit == 0) return {Kind::unmounted, ""};
    // Standard output is used only when nothing came on standard error, so the message gives a
    // reason wherever the program printed one.
    const auto reason = trimmed(plain->standardError.empty() ? plain->standardOutput : plain->standardError);
    return {Kind::failed, fmt::format("eject failed ({}); unmount failed ({})", ejectError, reason)};
}

EjectResult ejectVolume(const std::filesystem::path& mountPoint) {
    SystemVolumeCommandRunner runner;
    return ejectVolume(mountPoint, runner, VolumePaths::current(), MountTable::current());
}

} // namespace reelkit::SyncEngine
