#include "platform/AtomicFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/FileOps.h"
#include "platform/LogText.h"

namespace reelkit {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const noexcept { return m_fd; }
    int release() noexcept { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

std::string quotedName(const std::filesystem::path& path) { return quotedFileName(path); }

[[noreturn]] void fail(const std::filesystem::path& path, int error, std::string_view doing) {
    throw FileError(
        path, error,
        fmt::format("Could not {} {}: {}", doing, quotedName(path), std::strerror(error)));
}

constexpr std::string_view temporarySuffix = ".tmp";
/// Says whose the file is, so that one left in a folder of the user's is
/// known for this application's and nobody else's.
constexpr std::string_view temporaryMark = "reelkit-";
constexpr std::size_t temporaryRandomDigits = 16;
/// "." before the name, "." and the mark, the random digits and ".tmp"
/// after it.
constexpr std::size_t temporaryFixedBytes =
    1 + 1 + temporaryMark.size() + temporaryRandomDigits + temporarySuffix.size();

/// The longest name the folder takes, in bytes; never more than 255, so a
/// name that fits fits on every file system (one that counts UTF-16 units
/// takes at least as many characters).
std::size_t longestName(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 && limit < 255 ? static_cast<std::size_t>(limit) : 255;
}

/// FNV-1a: the same digest of a name in every process, so that a later
/// write finds the temporaries an earlier one left.
std::uint64_t nameDigest(std::string_view name) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

/// What stands between "." and the random digits in the temporary names of
/// `name`: the name itself, or, where that would make a name longer than
/// the folder takes, its beginning (cut between characters) and a digest
/// of the whole, so that temporaries of two long names that begin alike
/// are still told apart.
std::string temporaryStem(std::string_view name, std::size_t longest) {
    if (name.size() + temporaryFixedBytes <= longest) return std::string(name);
    const std::size_t digestBytes = 1 + 16; // "~" and 16 hex digits
    std::size_t keep = longest > temporaryFixedBytes + digestBytes ? longest - temporaryFixedBytes - digestBytes : 0;
    keep = std::min(keep, name.size());
    // Not inside a character: a UTF-8 continuation byte is 10xxxxxx.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return fmt::format("{}~{:016x}", name.substr(0, keep), nameDigest(name));
}

std::string temporaryName(std::string_view stem) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return fmt::format(".{}.{}{:016x}{}", stem, temporaryMark, random(), temporarySuffix);
}

/// Which names count as temporaries of these writes.
enum class TemporaryNames {
    /// ".<stem>.reelkit-<16 hex digits>.tmp" alone, as temporaryName()
    /// names them: in a folder of the user's, nothing else is ours.
    marked,
    /// Those and ".<stem>.<16 hex digits>.tmp", as earlier versions named
    /// them, where the folder or the stem says they are ours.
    markedOrEarlier,
};

/// Whether `entry` is named as `names` says; when `stem` is given, of that
/// stem.
bool isTemporary(std::string_view entry, TemporaryNames names, std::optional<std::string_view> stem = std::nullopt) {
    if (entry.size() < 2 + temporaryRandomDigits + temporarySuffix.size() || entry.front() != '.' ||
        !entry.ends_with(temporarySuffix))
        return false;
    const std::size_t digitsAt = entry.size() - temporarySuffix.size() - temporaryRandomDigits;
    for (const char c : entry.substr(digitsAt, temporaryRandomDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    std::string_view before = entry.substr(1, digitsAt - 1);
    if (before.ends_with(temporaryMark) && before.substr(0, before.size() - temporaryMark.size()).ends_with('.'))
        before.remove_suffix(temporaryMark.size() + 1);
    else if (names == TemporaryNames::markedOrEarlier && before.ends_with('.'))
        before.remove_suffix(1);
    else
        return false;
    if (before.empty()) return false;
    return !stem || before == *stem;
}

/// How old a temporary file must be before it counts as left behind: a
/// writer locks its file a moment after making it, and within that moment
/// the lock alone would not tell a write that is just starting.
constexpr std::chrono::seconds staleAfter{60};

/// Removes the temporary files that earlier writes in `folder` left behind
/// when they were cut short: those of the temporary stem `stem` only, or of
/// every name when `stem` is empty. A writer holds a lock on its temporary
/// file until it is renamed, so a file whose lock can be taken, and that
/// was last written some time ago, belongs to no running write.
void removeStaleTemporaries(const std::filesystem::path& folder, std::string_view stem, TemporaryNames names) {
    Descriptor dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() < 0) return;
    const int listFd = ::dup(dirFd.get());
    if (listFd < 0) return;
    DIR* listing = ::fdopendir(listFd);
    if (!listing) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing)) {
        if (isTemporary(entry->d_name, names, stem.empty() ? std::nullopt : std::optional(stem)))
            stale.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const auto& entry : stale) {
        Descriptor file(
            ::openat(dirFd.get(), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file.get() < 0) continue;
        struct stat info {};
        if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        const auto written = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        if (std::chrono::system_clock::now() - written < staleAfter) continue;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
        ::unlinkat(dirFd.get(), entry.c_str(), 0);
    }
}

/// The file that writing to `path` must replace: `path` itself, or the end
/// of the chain of symbolic links that starts there.
std::filesystem::path followLinks(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::error_code error;
        const auto target = std::filesystem::read_symlink(current, error);
        if (error) fail(path, error.value(), "write");
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    fail(path, ELOOP, "write");
}

/// Gives the new file the replaced one's owner and group, as far as this
/// process may: only root may give a file away, but a member of the old
/// file's group may still hand the new one to that group, so a file that a
/// team shares through its group stays shared. What cannot be kept stays
/// the writer's; the save itself goes on.
void keepOwnership(int fd, const struct stat& previous) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return;
    if (now.st_uid == previous.st_uid && now.st_gid == previous.st_gid) return;
    if (::fchown(fd, previous.st_uid, previous.st_gid) == 0) return;
    if (errno != EPERM) return;
    if (now.st_gid != previous.st_gid) ::fchown(fd, static_cast<uid_t>(-1), previous.st_gid);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

/// The bytes of a regular file, refused beyond `maxBytes`; `kind`, when
/// given, names what the file was meant to be in the refusal.
std::string readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                            std::string_view kind) {
    // Without waiting: a FIFO or a device given a file's name must not hang
    // the caller; only a regular file is read at all.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) fail(path, errno, "read");
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) fail(path, errno, "read");
    if (S_ISDIR(info.st_mode)) fail(path, EISDIR, "read");
    if (!S_ISREG(info.st_mode))
        throw FileError(
            path, EINVAL,
            fmt::format("Could not read {}: it is not a regular file", quotedName(path)),
            "it is not a regular file");
    const auto tooLarge = [&](std::uint64_t size) {
        if (kind.empty()) fail(path, EFBIG, "read");
        throw FileError(path, EFBIG,
                        fmt::format("{} is {}; {} can be at most {}.", quotedName(path),
                                    decimalByteSize(size), kind, decimalByteSize(maxBytes)),
                        fmt::format("it is {}; {} can be at most {}", decimalByteSize(size), kind,
                                    decimalByteSize(maxBytes)));
    };
    if (info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) > maxBytes)
        tooLarge(static_cast<std::uint64_t>(info.st_size));
    std::string content;
    if (info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(path, errno, "read");
        }
        if (got == 0) break;
        // A file that grows while it is read is held to the same limit.
        if (content.size() + static_cast<std::size_t>(got) > maxBytes)
            tooLarge(content.size() + static_cast<std::size_t>(got));
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

} // namespace

std::string FileError::reason() const {
    return m_reason.empty() ? std::string(std::strerror(m_errno)) : m_reason;
}

void syncFileToDisk(int fd, const std::filesystem::path& path) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) fail(path, errno, "write");
    }
}

AtomicWriteResult writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    return writePiecesAtomically(path, std::span<const std::string_view>(&bytes, 1));
}

AtomicWriteResult writeChosenFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    // Asked of the file the write would replace: a link's target, as the
    // write goes there. Root may write any file, so the mode's own word
    // counts as well as the system's answer.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        const bool markedReadOnly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        const bool refused = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
                             (errno == EACCES || errno == EPERM);
        if (markedReadOnly || refused)
            throw FileError(path, EACCES,
                            fmt::format("Could not write {}: it is read-only, so it was left as it is",
                                        quotedName(path)),
                            "it is read-only");
    }
    return writeFileAtomically(path, bytes);
}

void removeInterruptedWrites(const std::filesystem::path& folder) {
    removeStaleTemporaries(folder, {}, TemporaryNames::markedOrEarlier);
}

void removeOwnInterruptedWrites(const std::filesystem::path& folder) {
    removeStaleTemporaries(folder, {}, TemporaryNames::marked);
}

AtomicTemporaryFile::AtomicTemporaryFile(const std::filesystem::path& target, mode_t mode,
                                         std::filesystem::path reported)
    : m_reported(reported.empty() ? target : std::move(reported)) {
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const std::string stem = temporaryStem(target.filename().string(), longestName(folder));
    removeStaleTemporaries(folder, stem, TemporaryNames::markedOrEarlier);
    // The temporary file is named within its folder, never by a whole path:
    // a target just within the system's path limit must not fail because
    // its temporary name is longer than its own.
    m_folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0) fail(m_reported, errno, "write");
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        m_name = temporaryName(stem);
        m_path = folder / m_name;
        m_fd = ::openat(m_folder, m_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (m_fd < 0 && errno != EEXIST) fail(m_reported, errno, "write");
    }
    if (m_fd < 0) fail(m_reported, EEXIST, "write");
    // Held until the rename: a later write knows this file is in use. A
    // drive that keeps no locks still takes the file; a later write then
    // never takes it for left behind, as it cannot lock it either.
    if (::flock(m_fd, LOCK_EX) != 0 && !driveKeepsNoLocks(errno)) discard(errno);
}

AtomicTemporaryFile::~AtomicTemporaryFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_placed && m_folder >= 0 && !m_name.empty()) ::unlinkat(m_folder, m_name.c_str(), 0);
    if (m_folder >= 0) ::close(m_folder);
}

void AtomicTemporaryFile::discard(int error) {
    ::close(std::exchange(m_fd, -1));
    ::unlinkat(m_folder, m_name.c_str(), 0);
    m_placed = true; // nothing left to remove
    fail(m_reported, error, "write");
}

void AtomicTemporaryFile::write(std::string_view bytes) {
    if (!writeAll(m_fd, bytes)) discard(errno);
}

bool AtomicTemporaryFile::tryWrite(std::string_view bytes) noexcept { return writeAll(m_fd, bytes); }

void AtomicTemporaryFile::sync() {
    try {
        syncFileToDisk(m_fd, m_reported);
    } catch (const FileError& error) {
        discard(error.errorNumber());
    }
}

void AtomicTemporaryFile::replace(const std::filesystem::path& target) {
    if (::renameat(m_folder, m_name.c_str(), AT_FDCWD, target.c_str()) != 0) discard(errno);
    placed(target);
}

std::error_code AtomicTemporaryFile::placeNew(const std::filesystem::path& target) {
    const std::error_code error = renameNoReplaceAt(m_folder, m_name.c_str(), AT_FDCWD, target.c_str());
    if (!error) placed(target);
    return error;
}

void AtomicTemporaryFile::placed(const std::filesystem::path& target) {
    m_placed = true;
    // Closed (and unlocked) only now: the data reached the disk before the
    // rename, so a late close error changes nothing that is stored.
    ::close(std::exchange(m_fd, -1));
    // Make the rename itself durable; a failure here leaves a complete file.
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

AtomicWriteResult writePiecesAtomically(const std::filesystem::path& path,
                                        std::span<const std::string_view> pieces,
                                        LinkHandling links) {
    const auto target = links == LinkHandling::writeTarget ? followLinks(path) : path;
    struct stat previous {};
    const bool there = ::lstat(target.c_str(), &previous) == 0;
    if (there && links == LinkHandling::refuseLink && S_ISLNK(previous.st_mode))
        throw FileError(path, ELOOP,
                        fmt::format("Could not write {}: it is a symbolic link, left as it is", quotedName(path)),
                        "it is a symbolic link, left as it is");
    const bool replacing = there && S_ISREG(previous.st_mode);
    // A link that is replaced hands on only the permissions of the file it
    // led to, so a private file stays private; never its owner, which may
    // be anyone's.
    mode_t linkedMode = 0;
    if (!replacing && links == LinkHandling::replaceLink && S_ISLNK(previous.st_mode)) {
        struct stat linked {};
        if (::stat(target.c_str(), &linked) == 0 && S_ISREG(linked.st_mode))
            linkedMode = linked.st_mode & 0777;
    }

    // A file being replaced starts private and then takes the old file's
    // permissions, so its content is never readable by more people.
    AtomicTemporaryFile file(target, replacing || linkedMode != 0 ? 0600 : 0644, path);
    if (replacing) {
        keepOwnership(file.fd(), previous);
        // After the owner: changing it clears the set-id bits.
        if (::fchmod(file.fd(), previous.st_mode & 07777) != 0) file.discard(errno);
    } else if (linkedMode != 0) {
        if (::fchmod(file.fd(), linkedMode) != 0) file.discard(errno);
    }
    for (const auto piece : pieces) file.write(piece);
    file.sync();
    file.replace(target);

    AtomicWriteResult result;
    if (replacing && previous.st_nlink > 1)
        result.otherHardLinks = static_cast<std::uint64_t>(previous.st_nlink) - 1;
    return result;
}

std::string hardLinkNote(const std::filesystem::path& path, const AtomicWriteResult& result) {
    if (result.otherHardLinks == 0) return {};
    if (result.otherHardLinks == 1)
        return fmt::format("{} had 1 other hard link; it keeps the previous content.",
                           quotedName(path));
    return fmt::format("{} had {} other hard links; they keep the previous content.",
                       quotedName(path), result.otherHardLinks);
}

std::string withHardLinkNote(std::string report, const std::filesystem::path& path,
                             const AtomicWriteResult& result) {
    if (const auto note = hardLinkNote(path, result); !note.empty()) report += " " + note;
    return report;
}

std::string readWholeFile(const std::filesystem::path& path) {
    return readWholeFile(path, std::numeric_limits<std::uint64_t>::max());
}

std::string readWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    return readRegularFile(path, maxBytes, {});
}

std::string readUserFile(const std::filesystem::path& path, const FileSizeLimit& limit) {
    return readRegularFile(path, limit.maxBytes, limit.kind);
}

std::string quotedFileName(const std::filesystem::path& path) {
    return fmt::format("\u201c{}\u201d", escapeLogControlCharacters(path.filename().string()));
}

std::string decimalByteSize(std::uint64_t bytes) {
    if (bytes < 1000) return fmt::format("{} {}", bytes, bytes == 1 ? "byte" : "bytes");
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    std::string number = fmt::format("{:.1f}", value);
    if (number.ends_with(".0")) number.resize(number.size() - 2);
    return number + " " + units[unit];
}

} // namespace reelkit
