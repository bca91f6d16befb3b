#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace reelkit {

/// Which processes hold files open for writing, read from /proc: every
/// descriptor of every process this one may inspect (its own user's, or
/// all of them as root) that leads to a regular file, with the access mode
/// its fdinfo records. A writer's close is what says a file is done; a
/// file that looks still may only have a writer that pauses.
///
/// Processes this one may not inspect are passed over, so "no writer"
/// means none that can be seen from here; callers keep their other signs.
namespace OpenWriters {

struct Writer {
    int pid = 0;
    /// The program's name as the kernel keeps it (/proc/PID/comm).
    std::string program;
    /// "ffmpeg, PID 1234"
    std::string describe() const;
    friend bool operator==(const Writer&, const Writer&) = default;
};

/// A file by its device and inode, whatever path leads to it.
struct FileKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend auto operator<=>(const FileKey&, const FileKey&) = default;
};

/// One file held open for writing.
struct OpenFile {
    /// The path the writer opened, under the real path of the folder asked
    /// about (its links resolved).
    std::filesystem::path path;
    FileKey file;
    /// The first writer found.
    Writer writer;
    friend bool operator==(const OpenFile&, const OpenFile&) = default;
};

/// The files at or below `folder` that are held open for writing, in path
/// order. Only descriptors whose path lies there are looked at further, so
/// a process's files on a drive that no longer answers are never touched.
std::vector<OpenFile> under(const std::filesystem::path& folder,
                            const std::filesystem::path& proc = "/proc");

} // namespace OpenWriters
} // namespace reelkit
