#include "platform/FileTrash.h"

#include "platform/FileOps.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

namespace reelkit {
namespace fs = std::filesystem;

namespace {

std::string systemMessage(int error) {
    return std::error_code(error, std::generic_category()).message();
}

/// Path bytes escaped as a URI path: unreserved characters and "/" stay.
std::string percentEncoded(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (const unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                           c == '~' || c == '/';
        if (plain)
            out.push_back(static_cast<char>(c));
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

/// Creates `folder` with mode 0700 unless it is there; it must then be a real
/// folder (not a link). Returns errno, 0 on success.
int ensurePrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return 0;
}

/// The device of `path` or, when it does not exist yet, of its nearest
/// existing parent.
bool deviceOfNearest(fs::path path, dev_t& device) {
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            device = st.st_dev;
            return true;
        }
        if (!path.has_parent_path() || path.parent_path() == path) return false;
        path = path.parent_path();
    }
}

/// The top folder of the mount holding `folder` (on `device`).
fs::path mountTop(fs::path folder, dev_t device) {
    while (folder.has_parent_path() && folder.parent_path() != folder) {
        struct stat st {};
        if (::stat(folder.parent_path().c_str(), &st) != 0 || st.st_dev != device) break;
        folder = folder.parent_path();
    }
    return folder;
}

/// The trash name for the `attempt`-th try: the item's own name, then with a
/// number before its extension.
std::string candidateName(const fs::path& item, int attempt) {
    if (attempt == 1) return item.filename().string();
    const auto stem = item.stem().string();
    const auto extension = item.extension().string();
    if (stem.empty()) return fmt::format("{}.{}", item.filename().string(), attempt);
    return fmt::format("{}.{}{}", stem, attempt, extension);
}

constexpr int maxNameAttempts = 100000;

} // namespace

bool isVolumeTrashName(std::string_view name) noexcept {
    if (name == ".Trash") return true;
    constexpr std::string_view prefix = ".Trash-";
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
    for (const char c : name.substr(prefix.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

bool FileTrash::isInsideTrash(const fs::path& path) const {
    std::error_code ec;
    fs::path at = fs::absolute(path, ec).lexically_normal();
    if (ec) at = path;
    while (!at.empty()) {
        if (at.has_filename() && isTrashFolder(at)) return true;
        if (!at.has_parent_path() || at.parent_path() == at) break;
        at = at.parent_path();
    }
    return false;
}

fs::path FreedesktopTrash::homeTrashFromEnvironment() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome && fs::path(dataHome).is_absolute())
        return fs::path(dataHome) / "Trash";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".local" / "share" / "Trash";
}

FreedesktopTrash::FreedesktopTrash(fs::path homeTrash, uid_t uid)
    : m_homeTrash(std::move(homeTrash)), m_uid(uid) {}

bool FreedesktopTrash::isTrashFolder(const fs::path& folder) const {
    if (isVolumeTrashName(folder.filename().string())) return true;
    std::error_code ec;
    return fs::equivalent(folder, m_homeTrash, ec) && !ec;
}

std::string FreedesktopTrash::moveToTrash(const fs::path& given) {
    std::error_code ec;
    const fs::path item = fs::absolute(given, ec).lexically_normal();
    if (ec) return ec.message();
    struct stat itemStat {};
    if (::lstat(item.c_str(), &itemStat) != 0) return systemMessage(errno);
    if (isInsideTrash(item.parent_path())) return "The item is already in a Trash.";

    // Choose the trash on the item's own file system.
    fs::path trash;
    fs::path infoBase;  // Path= is relative to this; empty for absolute paths
    dev_t homeDevice = 0;
    if (deviceOfNearest(m_homeTrash, homeDevice) && homeDevice == itemStat.st_dev) {
        fs::create_directories(m_homeTrash.parent_path(), ec);
        if (const int error = ensurePrivateFolder(m_homeTrash)) return systemMessage(error);
        trash = m_homeTrash;
    } else {
        const fs::path top = mountTop(item.parent_path(), itemStat.st_dev);
        const fs::path shared = top / ".Trash";
        struct stat sharedStat {};
        int error = ENOENT;
        if (::lstat(shared.c_str(), &sharedStat) == 0 && S_ISDIR(sharedStat.st_mode) &&
            (sharedStat.st_mode & S_ISVTX) != 0) {
            trash = shared / std::to_string(m_uid);
            error = ensurePrivateFolder(trash);
        }
        if (error != 0) {
            trash = top / fmt::format(".Trash-{}", m_uid);
            error = ensurePrivateFolder(trash);
            struct stat own {};
            if (error == 0 && (::lstat(trash.c_str(), &own) != 0 || own.st_uid != m_uid))
                error = EACCES;
        }
        if (error != 0)
            return fmt::format("No Trash could be used on the item's volume ({}).",
                               systemMessage(error));
        infoBase = top;
    }
    const fs::path files = trash / "files";
    const fs::path info = trash / "info";
    for (const auto& folder : {files, info})
        if (const int error = ensurePrivateFolder(folder)) return systemMessage(error);
    struct stat filesStat {};
    if (::stat(files.c_str(), &filesStat) != 0) return systemMessage(errno);
    if (filesStat.st_dev != itemStat.st_dev)
        return "The Trash is on another volume; the item was left in place.";

    const std::string recordedPath =
        infoBase.empty() ? item.string() : item.lexically_relative(infoBase).string();
    const std::string record = fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n",
                                           percentEncoded(recordedPath), deletionDate());
    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        const std::string name = candidateName(item, attempt);
        const fs::path infoPath = info / (name + ".trashinfo");
        // The info file is claimed first and exclusively: it reserves the name.
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return systemMessage(errno);
        }
        const auto written = ::write(fd, record.data(), record.size());
        const int writeError = errno;
        if (::close(fd) != 0 || written != static_cast<ssize_t>(record.size())) {
            ::unlink(infoPath.c_str());
            return systemMessage(written < 0 ? writeError : EIO);
        }
        const auto moved = renameNoReplace(item, files / name);
        if (!moved) return {};
        ::unlink(infoPath.c_str());
        if (moved.value() == EEXIST) continue;  // an orphan in files/ holds the name
        if (moved.value() == EXDEV)
            return "The Trash is on another volume; the item was left in place.";
        return moved.message();
    }
    return "No free name was found in the Trash.";
}

} // namespace reelkit
