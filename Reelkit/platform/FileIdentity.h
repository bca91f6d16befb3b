#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace reelkit {

struct FileStatus;

/// Which file a path names and the state it is in, read without opening
/// it: its device and inode, its size, and its modification and change
/// times. A write, a file that grows or is cut, a modification time set
/// back after a write (the change time cannot be set back) or another file
/// put in its place all move at least one of them: a file whose identity
/// is what it was holds the bytes it held then.
///
/// The one record of this for every reader that must tell whether a file
/// stayed still while, or since, it was read: the copiers, the checks of
/// a run's source, and the hashing that reads files ahead of its turn.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0; ///< since 1970, UTC
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    static FileIdentity of(const struct stat& info) noexcept;
    static FileIdentity of(const reelkit::FileStatus& status) noexcept;
    /// The entry at `path` itself (a link is not followed); nothing when
    /// there is none or it cannot be read.
    static std::optional<FileIdentity> at(const std::filesystem::path& path) noexcept;

    /// Device and inode: the same file, whatever happened to it.
    bool sameFile(const FileIdentity& other) const noexcept {
        return device == other.device && inode == other.inode;
    }
    /// Size and both times: an open file's bytes as they were.
    bool sameState(const FileIdentity& other) const noexcept {
        return size == other.size && modifiedSeconds == other.modifiedSeconds &&
               modifiedNanoseconds == other.modifiedNanoseconds && changedSeconds == other.changedSeconds &&
               changedNanoseconds == other.changedNanoseconds;
    }

    /// Whether a write after `takenAt` must move the times. A file system
    /// stamps times from a clock that advances in ticks (a few milliseconds;
    /// seconds where it keeps no fractions): a file last changed within a
    /// tick of `takenAt` can be written again with the same times, so its
    /// identity then cannot vouch for the bytes read. A change time further
    /// ahead than a tick (a camera's clock set ahead, on a card that keeps
    /// no change time of its own) is not one a write now can give.
    bool settledAt(std::chrono::system_clock::time_point takenAt) const noexcept;
    /// The moment from which an identity taken is settled, when it is not
    /// yet: never more than two ticks after `takenAt`.
    std::chrono::system_clock::time_point settlesAt() const noexcept;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// What moved between two identities of one path, the weightiest first:
/// "20000000 bytes at the start, 30000000 at the end", "it was replaced by
/// another file", "its modification time moved", "it was written to, or its
/// properties were changed". Nothing when they are the same.
std::optional<std::string> describeChange(const FileIdentity& before, const FileIdentity& after);

} // namespace reelkit
