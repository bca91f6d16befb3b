#include "sync/InlineHashingCopier.h"

#include "mhl/MHLMultiHasher.h"
#include "platform/FileWalker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <random>
#include <utility>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace reelkit::InlineHashingCopier {
namespace {

namespace fs = std::filesystem;

std::string errorText(int error) { return std::system_category().message(error); }

class Fd {
public:
    explicit Fd(int fd = -1) noexcept : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }
    void reset() noexcept {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    /// Closes and reports the close's error (0 when none).
    int close() noexcept {
        const int fd = std::exchange(m_fd, -1);
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd;
};

/// A name for a file being written, never one a user would choose.
std::string temporaryName() {
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t salt = [] {
        std::random_device random;
        return (static_cast<std::uint64_t>(random()) << 32) ^ random();
    }();
    return fmt::format(".reelkit-{:x}-{:x}-{:x}.partial", ::getpid(), salt, counter.fetch_add(1));
}

/// Removes the temporary file of a copy that did not finish.
class PartialFile {
public:
    PartialFile(int directoryFd, std::string name) : m_directory(directoryFd), m_name(std::move(name)) {}
    ~PartialFile() {
        if (m_armed) ::unlinkat(m_directory, m_name.c_str(), 0);
    }
    void release() noexcept { m_armed = false; }
    const std::string& name() const noexcept { return m_name; }

private:
    int m_directory;
    std::string m_name;
    bool m_armed = true;
};

using ModificationDate = std::optional<std::pair<std::int64_t, std::int64_t>>;

/// The folder `name` in `parentFd`, created when missing; a link or a file
/// there is refused, never followed or removed.
Fd openOrCreateFolder(int parentFd, const std::string& name, const fs::path& shownPath, Result& result) {
    struct stat info {};
    if (::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISDIR(info.st_mode))
            throw CopyError::destinationUnwritable(shownPath, "a file already exists at this path");
    } else if (errno != ENOENT) {
        throw CopyError::destinationUnwritable(shownPath, errorText(errno));
    } else if (::mkdirat(parentFd, name.c_str(), 0777) == 0) {
        ++result.directoriesCreated;
    } else if (errno != EEXIST) {
        throw CopyError::destinationUnwritable(shownPath, errorText(errno));
    }
    Fd folder(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        throw CopyError::destinationUnwritable(
            shownPath, errno == ENOTDIR || errno == ELOOP ? "a file already exists at this path" : errorText(errno));
    }
    return folder;
}

void setModificationDate(int fd, const ModificationDate& date) {
    if (!date) return;
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(date->first), static_cast<long>(date->second)}};
    ::futimens(fd, times); // a copy is good without its date
}

MHLHashValues copyFileInto(const fs::path& from, int directoryFd, const std::string& name, const fs::path& to,
                           const ModificationDate& date, const std::set<MHLHashFormat>& formats,
                           std::int64_t chunkSize, const IsCancelled& isCancelled, std::int64_t& bytesCopied) {
    const std::vector<MHLHashFormat> list(formats.begin(), formats.end());
    MHLMultiHasher hasher(list);

    Fd source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source) throw CopyError::sourceUnreadable(from, "could not open for reading");
    ::posix_fadvise(source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    struct stat existing {};
    if (::fstatat(directoryFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(existing.st_mode))
        throw CopyError::destinationUnwritable(to, errorText(EISDIR));

    PartialFile partial(directoryFd, temporaryName());
    Fd target(::openat(directoryFd, partial.name().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0666));
    if (!target) {
        partial.release();
        throw CopyError::destinationUnwritable(to, "could not create the file");
    }

    const auto chunk = static_cast<std::size_t>(std::clamp<std::int64_t>(chunkSize, 1, std::int64_t{1} << 30));
    std::unique_ptr<char[]> buffer(new char[chunk]);
    off_t written = 0;
    for (;;) {
        if (isCancelled && isCancelled()) throw CopyError::cancelled();
        ssize_t got;
        do {
            got = ::read(source.get(), buffer.get(), chunk);
        } while (got < 0 && errno == EINTR);
        if (got < 0) throw CopyError::sourceUnreadable(from, errorText(errno));
        if (got == 0) break;
        hasher.update(buffer.get(), static_cast<std::size_t>(got));
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(target.get(), buffer.get() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                throw CopyError::destinationUnwritable(to, errorText(errno));
            }
            done += put;
        }
        // Start writing this chunk to the disk now, so that the flush at the
        // end of the file has little left to wait for.
        ::sync_file_range(target.get(), written, got, SYNC_FILE_RANGE_WRITE);
        written += got;
        bytesCopied += got;
    }
    // On the disk before it takes the final name.
    if (::fdatasync(target.get()) != 0) throw CopyError::destinationUnwritable(to, errorText(errno));
    setModificationDate(target.get(), date);
    if (const int error = target.close(); error != 0) throw CopyError::destinationUnwritable(to, errorText(error));
    if (::renameat(directoryFd, partial.name().c_str(), directoryFd, name.c_str()) != 0)
        throw CopyError::destinationUnwritable(to, errorText(errno));
    partial.release();
    return hasher.finalizeValues();
}

ModificationDate dateOf(const FileStatus& status) {
    return std::make_pair(status.modifiedSeconds, status.modifiedNanoseconds);
}

} // namespace

CopyError CopyError::sourceUnreadable(const fs::path& path, const std::string& underlying) {
    return {Kind::sourceUnreadable, path, underlying, "Could not read " + path.string() + ": " + underlying};
}
CopyError CopyError::destinationUnwritable(const fs::path& path, const std::string& underlying) {
    return {Kind::destinationUnwritable, path, underlying, "Could not write " + path.string() + ": " + underlying};
}
CopyError CopyError::cancelled() { return {Kind::cancelled, {}, {}, "Copy cancelled."}; }

void createDirectory(const fs::path& folder, Result& result) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return;
        throw CopyError::destinationUnwritable(folder, "a file already exists at this path");
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw CopyError::destinationUnwritable(folder, error.message());
    ++result.directoriesCreated;
}

MHLHashValues copyFile(const fs::path& from, const fs::path& to, ModificationDate modificationDate,
                       const std::set<MHLHashFormat>& formats, std::int64_t chunkSize, const IsCancelled& isCancelled,
                       std::int64_t& bytesCopied) {
    const auto parent = to.has_parent_path() ? to.parent_path() : fs::path(".");
    Fd directory(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory) throw CopyError::destinationUnwritable(to, errorText(errno));
    auto digests = copyFileInto(from, directory.get(), to.filename().string(), to, modificationDate, formats,
                                chunkSize, isCancelled, bytesCopied);
    if (::fsync(directory.get()) != 0) throw CopyError::destinationUnwritable(to, errorText(errno));
    return digests;
}

void copyContents(const fs::path& source, const fs::path& destination, const std::string& relativePath,
                  const std::set<MHLHashFormat>& formats, std::int64_t chunkSize, const IsCancelled& isCancelled,
                  const ProgressFn& progress, Result& result) {
    // The open destination folder of each depth: entries are created
    // relative to their folder, never through a path a link could redirect.
    std::vector<Fd> folders;
    folders.emplace_back(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folders.front()) throw CopyError::destinationUnwritable(destination, errorText(errno));

    const auto fullRelative = [&](const std::string& inside) {
        return relativePath.empty() ? inside : relativePath + "/" + inside;
    };

    FileWalker walker(FileWalkOptions{.followLinks = false, .sortByName = true});
    FileWalker::Callbacks callbacks;
    callbacks.onListError = [&](const FileWalkEntry& entry, std::error_code error) -> WalkAction {
        throw CopyError::sourceUnreadable(entry.path, error.message());
    };
    callbacks.onEntry = [&](const FileWalkEntry& entry) -> WalkAction {
        if (isCancelled && isCancelled()) throw CopyError::cancelled();
        const auto relative = fullRelative(entry.relativePath);
        const int parentFd = folders.at(static_cast<std::size_t>(entry.depth - 1)).get();
        const auto target = destination / entry.relativePath;
        if (entry.isDirectory()) {
            auto folder = openOrCreateFolder(parentFd, entry.name, target, result);
            folders.resize(static_cast<std::size_t>(entry.depth) + 1);
            folders.back() = std::move(folder);
            return WalkAction::proceed;
        }
        if (entry.isRegularFile()) {
            result.hashes[relative] = copyFileInto(entry.path, parentFd, entry.name, target, dateOf(*entry.status),
                                                   formats, chunkSize, isCancelled, result.bytesCopied);
            ++result.filesCopied;
            if (progress) progress(Progress{relative, result.filesCopied, result.bytesCopied});
            return WalkAction::proceed;
        }
        result.skipped.push_back(relative);
        return WalkAction::skipDescendants;
    };
    callbacks.onDirectoryDone = [&](const FileWalkEntry& entry) {
        auto& folder = folders.at(static_cast<std::size_t>(entry.depth));
        // The renames of this folder's files reach the disk too.
        if (::fsync(folder.get()) != 0)
            throw CopyError::destinationUnwritable(destination / entry.relativePath, errorText(errno));
        if (entry.depth > 0 && entry.status) setModificationDate(folder.get(), dateOf(*entry.status));
        if (entry.depth > 0) folder.reset();
    };
    walker.walk(source, callbacks);
}

} // namespace reelkit::InlineHashingCopier
