/*
 * Checks a target directory before a speed test, makes and removes the test folders inside it, and
 * reads facts about its volume. Volume facts come through a probe, so the same logic runs on the
 * real system or on fixtures. Preflight uses them to refuse a target by throwing, or to let it
 * pass with a caution. Folder work first reduces paths to a plain textual form, then uses lstat so
 * that a link is not mistaken for a real folder.
 */
#include "disk_speed/engine/DiskSpeedEngine.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace reelkit {

namespace fs = std::filesystem;

DiskSpeedEngineError DiskSpeedEngineError::directoryMissing(std::string path) {
    // The sentence is built before the path is moved into the error; afterwards the string could
    // be empty.
    const std::string text = "Directory does not exist: " + path;
    return {Kind::directoryMissing, std::move(path), text};
}

DiskSpeedEngineError DiskSpeedEngineError::directoryNotWritable(std::string path) {
    const std::string text = "Directory is not writable: " + path;
    return {Kind::directoryNotWritable, std::move(path), text};
}

DiskSpeedEngineError DiskSpeedEngineError::notEnoughFreeSpace(std::string path, std::int64_t required,
                                                              std::int64_t available) {
    const std::string text = "Not enough free space for " + path + ". Required " +
                             DiskSpeedFormat::decimalBytes(required) + ", available " +
                             DiskSpeedFormat::decimalBytes(available) + ".";
    // The constructor takes no byte counts, so they are set here; operator== compares them as
    // well.
    DiskSpeedEngineError e(Kind::notEnoughFreeSpace, std::move(path), text);
    e.m_required = required;
    e.m_available = available;
    return e;
}

DiskSpeedEngineError DiskSpeedEngineError::fat32SingleFileTooLarge(std::string path) {
    return {Kind::fat32SingleFileTooLarge, std::move(path),
            "FAT32 volumes cannot store a single test file larger than 4 GB. Choose a smaller file size or use "
            "Image Sequence mode."};
}

DiskSpeedEngineError DiskSpeedEngineError::fat32FrameTooLarge(std::string path) {
    return {Kind::fat32FrameTooLarge, std::move(path),
            "FAT32 volumes cannot store a single frame file larger than 4 GB. Choose a smaller frame size."};
}

DiskSpeedEngineError DiskSpeedEngineError::unsafeCleanupPath(std::string path) {
    const std::string text = "Refusing to remove unexpected DiskSpeed cleanup path: " + path;
    return {Kind::unsafeCleanupPath, std::move(path), text};
}

const DiskSpeedVolumeProbe& DiskSpeedVolumeProbe::real() {
    static const DiskSpeedVolumeProbe probe{
        [] { return MountTable::current(); },
        [](const fs::path& path) -> std::optional<std::int64_t> {
            struct statvfs info {};
            if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
            // f_bavail counts blocks of f_frsize bytes, so 250,000,000 blocks of 4096 are
            // 1,024,000,000,000 bytes. Both are widened before the multiplication.
            return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
        },
    };
    return probe;
}

namespace DiskSpeedEngine {

fs::path standardized(const fs::path& path) {
    fs::path p = path.lexically_normal();
    // "/data/x/../y/" normalises to "/data/y/", whose filename is empty, and so becomes "/data/y".
    // The root "/" has no relative path and stays as it is.
    if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    return p;
}

namespace {

// Dot components resolved and no trailing slash; links are left alone.
fs::path standard(const fs::path& path) { return standardized(path); }

// lstat looks at the entry itself, so a link to a directory gives false, as does any failure to
// read it.
bool isRealDirectory(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the folder; a link or a file planted under its name is refused,
// so that test files are never written through it.
fs::path makeOwnFolder(const fs::path& folder) {
    fs::create_directories(folder);
    // Checked after the creation call, because that call also accepts a folder that already
    // exists, including one reached through a link.
    if (!isRealDirectory(folder)) throw DiskSpeedEngineError::unsafeCleanupPath(folder.string());
    return folder;
}

} // namespace

std::optional<std::string> preflight(const fs::path& directory, const DiskSpeedSettings& settings,
                                     const DiskSpeedVolumeProbe& probe) {
    // A missing directory finds no mount here; the overload called at the end reports it.
    if (detectVolume(directory, probe).fileSystemKind == DiskSpeedFileSystemKind::fat32) {
        const bool sequence = settings.testMode == DiskSpeedTestMode::imageSequence;
        // The limit applies to one file, not to the whole set: 100 frames of 48,000,000 bytes
        // total 4.8 GB and still pass. A file of exactly fat32LargestFile bytes passes too.
        const std::int64_t fileBytes = sequence ? settings.frameBytes() : settings.largeFileBytes();
        if (fileBytes > fat32LargestFile) {
            if (sequence) throw DiskSpeedEngineError::fat32FrameTooLarge(directory.string());
            throw DiskSpeedEngineError::fat32SingleFileTooLarge(directory.string());
        }
    }
    return preflight(directory, settings.requiredBytesPerDirectory(), probe);
}

std::optional<std::string> preflight(const fs::path& directory, std::int64_t requiredBytes,
                                     const DiskSpeedVolumeProbe& probe) {
    std::error_code ec;
    // Links are followed here, so a link to a directory is a valid target. A failed lookup counts
    // as missing.
    if (!fs::is_directory(directory, ec)) throw DiskSpeedEngineError::directoryMissing(directory.string());
    if (::access(directory.c_str(), W_OK) != 0)
        throw DiskSpeedEngineError::directoryNotWritable(directory.string());
    const auto available = availableCapacityBytes(directory, probe);
    // Unknown free space does not block the test; the caller gets a caution instead.
    if (!available) return std::string(unknownFreeSpaceCaution);
    // Adds 5 percent and 128 MB as headroom: 10,000,000,000 bytes need 10,628,000,000. The error
    // reports this larger figure as required.
    const std::int64_t needed = std::int64_t(double(requiredBytes) * 1.05) + 128'000'000;
    if (*available >= needed) return std::nullopt;
    throw DiskSpeedEngineError::notEnoughFreeSpace(directory.string(), needed, *available);
}

fs::path prepareTestFolder(const fs::path& directory, bool clearExisting) {
    // If the cleanup throws, no folder is made.
    if (clearExisting) cleanupTestFolder(directory);
    return makeOwnFolder(standard(directory) / testFolderName);
}

fs::path prepareImageSequenceFolder(const fs::path& testFolder) {
    return makeOwnFolder(standard(testFolder) / imageSequenceFolderName);
}

void cleanupTestFolder(const fs::path& directory) {
    const fs::path root = standard(directory);
    const fs::path folder = standard(root / testFolderName);
    // The folder must still be a direct child of the root after normalising; otherwise the
    // recursive removal below could reach another place.
    if (folder.filename() != testFolderName || folder.parent_path() != root)
        throw DiskSpeedEngineError::unsafeCleanupPath(folder.string());
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        // Nothing to remove counts as success; any other lstat failure throws, so an unreadable
        // entry is not taken for a missing one.
        if (errno == ENOENT) return;
        throw fs::filesystem_error("cannot inspect the test folder", folder,
                                   std::error_code(errno, std::generic_category()));
    }
    // A link (even to a folder) or a file is not ours: leave it, and what it points to.
    if (!S_ISDIR(info.st_mode)) throw DiskSpeedEngineError::unsafeCleanupPath(folder.string());
    // Links inside the folder are removed as links; remove_all does not follow them.
    fs::remove_all(folder);
}

std::optional<std::int64_t> availableCapacityBytes(const fs::path& path, const DiskSpeedVolumeProbe& probe) {
    // A probe without this function reads as unknown free space.
    return probe.availableBytes ? probe.availableBytes(path) : std::nullopt;
}

DiskSpeedVolumeInfo detectVolume(const fs::path& path, const DiskSpeedVolumeProbe& probe) {
    DiskSpeedVolumeInfo info;
    info.volumeName = "Unknown Volume";
    std::optional<MountEntry> mount;
    std::error_code ec;
    // A path that is not there has no volume facts to read.
    if (fs::exists(path, ec) && probe.mounts) {
        const fs::path absolute = standard(fs::absolute(path, ec));
        // Links are resolved so that a path leading to another volume is matched to the mount that
        // holds its data. If resolving fails, the unresolved absolute path is used.
        const fs::path resolved = fs::weakly_canonical(absolute, ec);
        mount = probe.mounts().mountContaining(ec ? absolute : resolved);
    }
    if (mount) {
        const std::string name = mount->mountPoint.filename().string();
        // A mount at "/media/CardA" is named "CardA"; the root mount has no filename and keeps
        // "Unknown Volume".
        if (!name.empty()) info.volumeName = name;
        info.volumeFileSystemName = mount->fsType;
        info.isLocalVolume = !isNetworkFileSystemName(mount->fsType);
    }
    const auto kind = classifyFileSystem(info.volumeFileSystemName, info.volumeDescription, info.isLocalVolume);
    info.fileSystemKind = kind;
    if (kind != DiskSpeedFileSystemKind::unknown) info.isAPFS = kind == DiskSpeedFileSystemKind::apfs;
    using K = DiskSpeedFileSystemKind;
    const bool known = kind == K::apfs || kind == K::hfsPlus || kind == K::exfat || kind == K::fat32 ||
                       kind == K::ext4 || kind == K::xfs || kind == K::btrfs;
    // The caution is left out only for one of these seven kinds on a volume marked as local.
    // Network, other and unknown kinds get it.
    if (!(known && info.isLocalVolume == true)) info.volumeWarning = volumeCaution;
    return info;
}

} // namespace DiskSpeedEngine

} // namespace reelkit
