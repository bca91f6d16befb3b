#include "platform/FileOps.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace reelkit {

std::error_code renameNoReplace(const std::filesystem::path& from,
                                const std::filesystem::path& to) noexcept {
    return renameNoReplaceAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

std::error_code renameNoReplaceAt(int fromDirectory, const char* from, int toDirectory, const char* to) noexcept {
    if (::syscall(SYS_renameat2, fromDirectory, from, toDirectory, to, RENAME_NOREPLACE) == 0) return {};
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) return {error, std::generic_category()};
    struct stat item {};
    if (::fstatat(fromDirectory, from, &item, AT_SYMLINK_NOFOLLOW) != 0) return {errno, std::generic_category()};
    if (!S_ISDIR(item.st_mode)) {
        // A second name for the file never replaces one that is there.
        if (::linkat(fromDirectory, from, toDirectory, to, 0) == 0) {
            // The new name holds the file now; a stale old name would only
            // show it twice, never lose it.
            ::unlinkat(fromDirectory, from, 0);
            return {};
        }
        const int linkError = errno;
        // Drives without links (FAT, exFAT) say so in several ways.
        if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOSYS && linkError != EMLINK)
            return {linkError, std::generic_category()};
    }
    struct stat there {};
    if (::fstatat(toDirectory, to, &there, AT_SYMLINK_NOFOLLOW) == 0) return {EEXIST, std::generic_category()};
    if (errno != ENOENT) return {errno, std::generic_category()};
    if (::renameat(fromDirectory, from, toDirectory, to) != 0) return {errno, std::generic_category()};
    return {};
}

namespace {

/// Leaves room for the terminating NUL and a margin below PATH_MAX.
constexpr std::size_t pieceLimit = PATH_MAX - 64;

/// Opens the folder that holds the last component of `path` (which is
/// longer than one call accepts) through pieces of at most `pieceLimit`
/// bytes, and gives the last component's name in `last`. Returns the
/// folder's descriptor or -1 with errno set.
int openParentInPieces(const std::string& path, std::string& last) noexcept {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == path.size()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    last = path.substr(slash + 1);
    if (last.size() > NAME_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    int folder = AT_FDCWD;
    std::size_t at = 0;
    while (at < parent.size()) {
        std::size_t end = parent.size();
        if (end - at > pieceLimit) {
            // Cut at the last "/" that keeps the piece within the limit.
            end = parent.rfind('/', at + pieceLimit);
            if (end == std::string::npos || end <= at) {
                if (folder != AT_FDCWD) ::close(folder);
                errno = ENAMETOOLONG;
                return -1;
            }
            if (end == 0) end = 1; // the root itself
        }
        const std::string piece = parent.substr(at, end - at);
        const int next = ::openat(folder, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        if (folder != AT_FDCWD) ::close(folder);
        if (next < 0) {
            errno = error;
            return -1;
        }
        folder = next;
        at = end;
        while (at < parent.size() && parent[at] == '/')
            ++at;
    }
    if (folder == AT_FDCWD) folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder;
}

} // namespace

int openAnyLength(const std::filesystem::path& path, int flags, mode_t mode) noexcept {
    const int fd = ::open(path.c_str(), flags, mode);
    if (fd >= 0 || errno != ENAMETOOLONG) return fd;
    try {
        std::string last;
        const int folder = openParentInPieces(path.native(), last);
        if (folder < 0) return -1;
        const int opened = ::openat(folder, last.c_str(), flags, mode);
        const int error = errno;
        ::close(folder);
        errno = error;
        return opened;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

int statAnyLength(const std::filesystem::path& path, struct stat& out, bool followLinks) noexcept {
    const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::fstatat(AT_FDCWD, path.c_str(), &out, flags) == 0) return 0;
    if (errno != ENAMETOOLONG) return -1;
    try {
        std::string last;
        const int folder = openParentInPieces(path.native(), last);
        if (folder < 0) return -1;
        const int result = ::fstatat(folder, last.c_str(), &out, flags);
        const int error = errno;
        ::close(folder);
        errno = error;
        return result;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

std::filesystem::path dataHomeFromEnvironment() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome && std::filesystem::path(dataHome).is_absolute()) return dataHome;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / ".local" / "share";
}

namespace {

std::string notAFolderKind(mode_t mode) {
    if (S_ISREG(mode)) return "a file";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a folder";
}

} // namespace

bool driveKeepsNoLocks(int error) noexcept { return error == ENOLCK || error == EOPNOTSUPP; }

std::string FolderProblem::text(const std::function<std::string(const std::filesystem::path&)>& named) const {
    const std::string where = named ? named(at) : at.string();
    switch (kind) {
    case Kind::unwritable:
        break;
    case Kind::cannotMake:
        return where + " is not there and cannot be made: " + reason;
    case Kind::notAFolder:
        return where + " is " + reason + ", not a folder";
    case Kind::unreachable:
        return where + " cannot be looked into: " + reason;
    }
    return reason;
}

std::optional<FolderProblem> folderWriteProblem(const std::filesystem::path& folder) {
    std::filesystem::path at = folder.empty() ? std::filesystem::path(".") : folder;
    // The outermost part that is not there: the first a save would make.
    std::filesystem::path missing;
    for (;;) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return FolderProblem{FolderProblem::Kind::notAFolder, at, notAFolderKind(info.st_mode)};
            // Making a file, or the next folder down, takes both.
            if (::faccessat(AT_FDCWD, at.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return std::nullopt;
            const int error = errno;
            if (error != EROFS && error != EACCES && error != EPERM) return std::nullopt;
            if (missing.empty()) return FolderProblem{FolderProblem::Kind::unwritable, at, std::strerror(error)};
            return FolderProblem{FolderProblem::Kind::cannotMake, missing, std::strerror(error)};
        }
        const int error = errno;
        // A part on the way that is no folder is found by looking further up.
        if (error != ENOENT && error != ENOTDIR)
            return FolderProblem{FolderProblem::Kind::unreachable, at, std::strerror(error)};
        auto parent = at.parent_path();
        if (parent.empty() && at.is_relative() && at != ".") parent = ".";
        if (parent.empty() || parent == at) return std::nullopt;
        if (error == ENOENT) missing = at;
        at = parent;
    }
}

} // namespace reelkit
