#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "sync/SyncVolumes.h"

namespace reelkit::SyncEngine {

struct Command;

/// Why a destination cannot take a copy.
struct PreflightFailure {
    enum class Kind {
        destinationDoesNotExist,
        cannotCreateFile,
        cannotDeleteFile,
        cannotCreateDirectory,
        cannotDeleteDirectory,
        insufficientSpace,
        /// The drive is out of inodes (files and folders it can still
        /// make), whatever its free space.
        insufficientEntries,
    };
    Kind kind = Kind::destinationDoesNotExist;
    /// The destination (does not exist, space), or the probe file or folder.
    std::filesystem::path at;
    /// The system's description of the error of a probe step.
    std::string reason;
    /// insufficientSpace: bytes still to copy and bytes free;
    /// insufficientEntries: files and folders still to make and those the
    /// drive can still make.
    std::int64_t needed = 0;
    std::int64_t available = 0;
    /// insufficientEntries: of `needed`, those the run makes of its own
    /// (its ASC MHL history, its log, the file it is writing).
    std::int64_t runsOwn = 0;
    std::optional<std::string> volume;

    /// The destination's state line: "Not enough free space at destination".
    std::string shortMessage() const;
    /// The log line, with the path and the reason or the figures.
    std::string fullMessage() const;

    friend bool operator==(const PreflightFailure&, const PreflightFailure&) = default;
};

/// The volume facts of the folder probed, or the failure.
using PreflightResult = std::variant<VolumeInfo, PreflightFailure>;

/// The file-system steps of a preflight. Tests substitute faults.
class PreflightFileSystem {
public:
    virtual ~PreflightFileSystem() = default;
    /// Anything at `path`, a link included.
    virtual bool exists(const std::filesystem::path& path) const;
    /// Each returns the system's description of the error, nothing on success.
    virtual std::optional<std::string> createFile(const std::filesystem::path& path);
    virtual std::optional<std::string> removeFile(const std::filesystem::path& path);
    virtual std::optional<std::string> createDirectory(const std::filesystem::path& path);
    virtual std::optional<std::string> removeDirectory(const std::filesystem::path& path);
    virtual VolumeInfo volumeInfo(const std::filesystem::path& path) const;
    /// Space already taken at `destination` by copies of files of
    /// `sourceFolder` (same relative path, same length): what a copy of the
    /// folder's contents into `destination` will not write again.
    virtual std::int64_t bytesAlreadyCopied(const std::filesystem::path& sourceFolder,
                                            const std::filesystem::path& destination) const;
};

/// Proves that `destination` (or, when it does not exist yet, its nearest
/// existing ancestor) takes a new file and folder, and that its volume has
/// room for `requiredBytes` less what is already copied there. The
/// contents of `sourceFolder` are what will land in `destination`; without
/// it nothing at the destination counts as copied. Leaves nothing behind
/// but never touches anything but its own two probes. With `probeAt`, the
/// probes go there (or to its nearest existing ancestor) in place of
/// `destination`: a folder beside it on the same drive, which the probes
/// then leave as it was. Never throws.
PreflightResult preflight(const std::filesystem::path& destination, std::optional<std::int64_t> requiredBytes,
                          const std::optional<std::filesystem::path>& sourceFolder = {},
                          const std::optional<std::filesystem::path>& probeAt = {});
PreflightResult preflight(const std::filesystem::path& destination, std::optional<std::int64_t> requiredBytes,
                          const std::optional<std::filesystem::path>& sourceFolder, PreflightFileSystem& fileSystem,
                          const std::optional<std::filesystem::path>& probeAt = {});

/// Creates the missing folders above the folder `command` copies into,
/// where its program would not: rsync with "--mkpath" creates them all,
/// rsync without it and cp only the last one. Nothing when all is in place.
std::optional<PreflightFailure> createMissingParents(const Command& command);

/// Refuses a copy that must make `needed` more files, folders and links
/// at `destination` than the drive's `available` inodes; nothing when it
/// fits or the drive keeps no count (FAT, exFAT, btrfs). `runsOwn` more are
/// the run's own, beside the card's.
std::optional<PreflightFailure> checkEntries(const std::filesystem::path& destination, std::int64_t needed,
                                             const VolumeInfo& volume, std::int64_t runsOwn = 0);
std::optional<PreflightFailure> createMissingParents(const Command& command, PreflightFileSystem& fileSystem);

/// A byte count for preflight messages: decimal units KB, MB and GB only,
/// "Zero KB" for nothing, a negative count as nothing.
std::string preflightByteText(std::int64_t bytes);
/// A byte count in decimal units from bytes to TB: "Zero KB", "1 byte",
/// "512 bytes", "12 KB", "1.5 MB", "1.23 GB", "2.5 TB".
std::string fileStyleByteText(std::int64_t bytes);

} // namespace reelkit::SyncEngine
