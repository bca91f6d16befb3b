#include "platform/FileTrash.h"

#include "platform/FileOps.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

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
/// folder (not a link). Returns errno, 0 on success. Folders it made are
/// added to `made`, when given.
int ensurePrivateFolder(const fs::path& folder, std::vector<fs::path>* made = nullptr) {
    if (::mkdir(folder.c_str(), 0700) == 0) {
        if (made) made->push_back(folder);
    } else if (errno != EEXIST) {
        return errno;
    }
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

/// The longest name inside the Trash: its info file adds ".trashinfo" and
/// must still be a valid name. The item's full name is kept in the info.
constexpr std::size_t longestTrashName = NAME_MAX - std::string_view(".trashinfo").size();

/// `text` cut to at most `bytes`, never inside a UTF-8 sequence.
std::string cutAt(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

/// The trash name for the `attempt`-th try: the item's own name, then with a
/// number before its extension; the part before the extension is shortened
/// where the whole would be too long for the Trash.
std::string candidateName(const fs::path& item, int attempt) {
    const auto name = item.filename().string();
    std::string stem = item.stem().string();
    std::string extension = item.extension().string();
    if (stem.empty() || extension.size() > longestTrashName / 2) {
        stem = name;
        extension.clear();
    }
    const std::string number = attempt == 1 ? std::string() : fmt::format(".{}", attempt);
    if (attempt == 1 && name.size() <= longestTrashName) return name;
    if (stem.size() + number.size() + extension.size() <= longestTrashName)
        return stem + number + extension;
    return cutAt(stem, longestTrashName - number.size() - extension.size()) + number + extension;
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

fs::path FreedesktopTrash::homeTrashFromEnvironment() { return dataHomeFromEnvironment() / "Trash"; }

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

    // Folders this call made are taken away again when the item could not
    // be moved: a failed attempt leaves no empty Trash behind.
    std::vector<fs::path> made;
    const auto fail = [&made](std::string message) {
        for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
        return message;
    };

    // Choose the trash on the item's own file system.
    fs::path trash;
    fs::path infoBase;  // Path= is relative to this; empty for absolute paths
    dev_t homeDevice = 0;
    if (deviceOfNearest(m_homeTrash, homeDevice) && homeDevice == itemStat.st_dev) {
        fs::create_directories(m_homeTrash.parent_path(), ec);
        if (const int error = ensurePrivateFolder(m_homeTrash, &made)) return fail(systemMessage(error));
        trash = m_homeTrash;
    } else {
        const fs::path top = mountTop(item.parent_path(), itemStat.st_dev);
        const fs::path shared = top / ".Trash";
        struct stat sharedStat {};
        int error = ENOENT;
        if (::lstat(shared.c_str(), &sharedStat) == 0 && S_ISDIR(sharedStat.st_mode) &&
            (sharedStat.st_mode & S_ISVTX) != 0) {
            trash = shared / std::to_string(m_uid);
            error = ensurePrivateFolder(trash, &made);
        }
        if (error != 0) {
            trash = top / fmt::format(".Trash-{}", m_uid);
            error = ensurePrivateFolder(trash, &made);
            struct stat own {};
            if (error == 0 && (::lstat(trash.c_str(), &own) != 0 || own.st_uid != m_uid))
                error = EACCES;
        }
        if (error != 0)
            return fail(fmt::format("No Trash could be used on the item's volume ({}).",
                                    systemMessage(error)));
        infoBase = top;
    }
    const fs::path files = trash / "files";
    const fs::path info = trash / "info";
    for (const auto& folder : {files, info})
        if (const int error = ensurePrivateFolder(folder, &made)) return fail(systemMessage(error));
    struct stat filesStat {};
    if (::stat(files.c_str(), &filesStat) != 0) return fail(systemMessage(errno));
    if (filesStat.st_dev != itemStat.st_dev)
        return fail("The Trash is on another volume; the item was left in place.");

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
            return fail(systemMessage(errno));
        }
        const auto written = ::write(fd, record.data(), record.size());
        const int writeError = errno;
        if (::close(fd) != 0 || written != static_cast<ssize_t>(record.size())) {
            ::unlink(infoPath.c_str());
            return fail(systemMessage(written < 0 ? writeError : EIO));
        }
        const auto moved = renameNoReplace(item, files / name);
        if (!moved) return {};
        ::unlink(infoPath.c_str());
        if (moved.value() == EEXIST) continue;  // an orphan in files/ holds the name
        if (moved.value() == EXDEV)
            return fail("The Trash is on another volume; the item was left in place.");
        return fail(moved.message());
    }
    return fail("No free name was found in the Trash.");
}

} // namespace reelkit
