#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

namespace reelkit {

/// What an entry of a tree is, as read without following it (unless the
/// walk follows links; then a link reads as what it points at).
enum class FileKind { directory, regular, symlink, other };

/// The properties of one entry.
struct FileStatus {
    FileKind kind = FileKind::other;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;    ///< seconds since 1970, UTC
    std::int64_t modifiedNanoseconds = 0;
    /// The inode's change time: moves with every write and every change of
    /// its properties, times included, and cannot be set back.
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

/// The properties in a stat record (of the entry itself or of what a link
/// points at, as the record was read).
FileStatus fileStatusOf(const struct stat& record);

/// One name of a folder's listing, with its kind when the listing itself
/// tells it (without following it).
struct ListedName {
    std::string name;
    std::optional<FileKind> kind;
};

/// The file-system calls a walk makes. Tests substitute failures through it
/// (a folder that cannot be listed, an entry whose properties cannot be
/// read), which permissions cannot give when the tests run as root.
class FileSystemAccess {
public:
    virtual ~FileSystemAccess() = default;
    /// The names in `directory` (without "." and ".."), in the order the
    /// system gives them. A link at `directory` itself is listed only when
    /// `followLinks` is set.
    virtual std::error_code listDirectory(const std::filesystem::path& directory, bool followLinks,
                                          std::vector<std::string>& names) const = 0;
    /// The names as listDirectory gives them, each with its kind where the
    /// listing tells it. This one tells none.
    virtual std::error_code listDirectoryKinds(const std::filesystem::path& directory,
                                               bool followLinks,
                                               std::vector<ListedName>& entries) const;
    /// The properties of `path`; of the link itself unless `followLinks`.
    virtual std::error_code status(const std::filesystem::path& path, bool followLinks,
                                   FileStatus& out) const = 0;
    /// Whether the regular file at `path` opens for reading and gives its
    /// first byte (an empty file gives none, which is no error). A link is
    /// not followed.
    virtual std::error_code probeRead(const std::filesystem::path& path) const;
};

/// The operating system's file system.
const FileSystemAccess& systemFileSystem();

/// One entry met by a walk.
struct FileWalkEntry {
    std::filesystem::path path;   ///< root / relativePath
    std::string relativePath;     ///< components joined with "/"; "" for the root
    std::string name;             ///< last component ("" for the root)
    int depth = 0;                ///< 0 for the root, 1 for its children
    /// Absent when the properties could not be read; `error` says why.
    std::optional<FileStatus> status;
    std::error_code error;
    /// Set when a followed link led to a folder already being walked: the
    /// walk reports it but does not enter it again.
    bool cycle = false;
    bool isDirectory() const { return status && status->kind == FileKind::directory; }
    bool isRegularFile() const { return status && status->kind == FileKind::regular; }
    bool isSymlink() const { return status && status->kind == FileKind::symlink; }
};

enum class WalkAction {
    proceed,          ///< go on; enter the entry when it is a folder
    skipDescendants,  ///< go on, but do not enter this folder
    stop,             ///< end the walk now
};

struct FileWalkOptions {
    /// Follow symbolic links to folders and files. Cycles are cut: a folder
    /// already on the way down (same device and inode) is not entered again.
    bool followLinks = false;
    /// Visit the entries of each folder in ascending byte order of their
    /// names; otherwise in the order the system lists them.
    bool sortByName = false;
    /// Where the listing tells an entry's kind, its status carries only
    /// that (size, times and identity zero) and its properties are not
    /// read: for walks that need nothing more, which then cost no call per
    /// entry. Not with followLinks.
    bool kindsOnly = false;
    /// Give every entry its path. Without it, an entry that is not a folder
    /// and whose kind the listing told (kindsOnly) comes with an empty one,
    /// root / relativePath naming it: a walk that seldom opens a file then
    /// builds no path per file.
    bool filePaths = true;
};

/// How a walk ended.
enum class WalkOutcome { completed, stopped, cancelled };

/// Walks a folder tree depth-first. Problems with single entries (a folder
/// that cannot be listed, an entry whose properties cannot be read) are
/// reported to the callbacks and the walk goes on with the rest, unlike
/// std::filesystem::recursive_directory_iterator, which ends at the first.
/// Exceptions thrown by a callback end the walk and pass through.
class FileWalker {
public:
    struct Callbacks {
        /// Every entry below the root, a folder before its content. Its
        /// answer decides whether a folder is entered. Required.
        std::function<WalkAction(const FileWalkEntry&)> onEntry;
        /// A folder that was entered (the root included, depth 0) after all
        /// of its content. Optional.
        std::function<void(const FileWalkEntry&)> onDirectoryDone;
        /// A folder (the root included) that could not be listed. Its
        /// onDirectoryDone still follows, as for an empty folder. Optional;
        /// without it such folders count as empty.
        std::function<WalkAction(const FileWalkEntry&, std::error_code)> onListError;
    };

    explicit FileWalker(FileWalkOptions options = {},
                        const FileSystemAccess& fileSystem = systemFileSystem());

    /// Walks below `root` (a link there is followed). The stop token is asked
    /// before each entry.
    WalkOutcome walk(const std::filesystem::path& root, const Callbacks& callbacks,
                     std::stop_token stop = {}) const;

private:
    FileWalkOptions m_options;
    const FileSystemAccess& m_fs;
};

} // namespace reelkit
