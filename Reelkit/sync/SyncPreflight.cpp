#include "sync/SyncPreflight.h"

#include "sync/SyncCommand.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <random>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/FileIOSizes.h"
#include "platform/TextFormat.h"

namespace reelkit::SyncEngine {
namespace {

std::string errorText(int error) { return std::system_category().message(error); }

/// New for every call, and unlike any other process's.
std::string probeIdentifier() {
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t salt = [] {
        std::random_device random;
        return (static_cast<std::uint64_t>(random()) << 32) ^ random();
    }();
    return fmt::format("{:x}-{:016x}-{}", ::getpid(), salt, counter.fetch_add(1));
}

/// Walks a source folder and its counterpart at the destination together;
/// links are never followed on either side.
void addCopied(int sourceFd, int destinationFd, std::int64_t& total) {
    DIR* directory = ::fdopendir(sourceFd);
    if (!directory) {
        ::close(sourceFd);
        ::close(destinationFd);
        return;
    }
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        struct stat source {}, copy {};
        if (::fstatat(::dirfd(directory), entry->d_name, &source, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(source.st_mode)) {
            folders.emplace_back(name);
        } else if (S_ISREG(source.st_mode) &&
                   ::fstatat(destinationFd, entry->d_name, &copy, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISREG(copy.st_mode) && copy.st_size == source.st_size) {
            // A file of another length is written anew beside the old one
            // before it replaces it, so only an equal one saves space.
            total += allocatedBytes(copy);
        }
    }
    for (const auto& name : folders) {
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int sourceChild = ::openat(::dirfd(directory), name.c_str(), flags);
        if (sourceChild < 0) continue;
        const int destinationChild = ::openat(destinationFd, name.c_str(), flags);
        if (destinationChild < 0) {
            ::close(sourceChild);
            continue;
        }
        addCopied(sourceChild, destinationChild, total);
    }
    ::closedir(directory);
    ::close(destinationFd);
}

std::string trimmedFraction(std::string text) {
    if (text.find('.') == std::string::npos) return text;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

std::string grouped(std::string digits) {
    const auto point = std::min(digits.find('.'), digits.size());
    for (auto at = point; at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

} // namespace

bool PreflightFileSystem::exists(const std::filesystem::path& path) const {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::string> PreflightFileSystem::createFile(const std::filesystem::path& path) {
    // Exclusive: a probe never replaces anything.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errorText(errno);
    if (::close(fd) != 0) return errorText(errno);
    return std::nullopt;
}

std::optional<std::string> PreflightFileSystem::removeFile(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return errorText(errno);
    return std::nullopt;
}

std::optional<std::string> PreflightFileSystem::createDirectory(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0777) != 0) return errorText(errno);
    return std::nullopt;
}

std::optional<std::string> PreflightFileSystem::removeDirectory(const std::filesystem::path& path) {
    if (::rmdir(path.c_str()) != 0) return errorText(errno);
    return std::nullopt;
}

VolumeInfo PreflightFileSystem::volumeInfo(const std::filesystem::path& path) const {
    return SyncEngine::volumeInfo(path);
}

std::int64_t PreflightFileSystem::bytesAlreadyCopied(const std::filesystem::path& sourceFolder,
                                                     const std::filesystem::path& destination) const {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const int sourceFd = ::open(sourceFolder.c_str(), flags);
    if (sourceFd < 0) return 0;
    const int destinationFd = ::open(destination.c_str(), flags);
    if (destinationFd < 0) {
        ::close(sourceFd);
        return 0;
    }
    std::int64_t total = 0;
    addCopied(sourceFd, destinationFd, total);
    return total;
}

std::string fileStyleByteText(std::int64_t bytes) {
    if (bytes <= 0) return "Zero KB";
    if (bytes < 1000) return fmt::format("{} byte{}", bytes, bytes == 1 ? "" : "s");
    if (bytes < 999'995'000'000) return preflightByteText(bytes);
    return grouped(trimmedFraction(fixedDecimal(static_cast<double>(bytes) / 1e12, 2))) + " TB";
}

std::string preflightByteText(std::int64_t bytes) {
    if (bytes <= 0) return "Zero KB";
    const double value = static_cast<double>(bytes);
    if (bytes < 999500) return fmt::format("{} KB", std::max<std::int64_t>(1, std::llround(value / 1e3)));
    if (bytes < 999950000) return trimmedFraction(fixedDecimal(value / 1e6, 1)) + " MB";
    return grouped(trimmedFraction(fixedDecimal(value / 1e9, 2))) + " GB";
}

std::string PreflightFailure::shortMessage() const {
    switch (kind) {
    case Kind::destinationDoesNotExist: return "Destination does not exist";
    case Kind::cannotCreateFile: return "Cannot create files at destination";
    case Kind::cannotDeleteFile: return "Cannot delete files at destination";
    case Kind::cannotCreateDirectory: return "Cannot create directories at destination";
    case Kind::cannotDeleteDirectory: return "Cannot delete directories at destination";
    case Kind::insufficientSpace: return "Not enough free space at destination";
    case Kind::insufficientEntries: return "Not enough free inodes at destination";
    }
    return {};
}

std::string PreflightFailure::fullMessage() const {
    const auto path = at.string();
    switch (kind) {
    case Kind::destinationDoesNotExist:
        return "Destination does not exist and no ancestor is reachable: " + path;
    case Kind::cannotCreateFile: return "Cannot create file at " + path + " \u2014 " + reason;
    case Kind::cannotDeleteFile: return "Cannot delete file at " + path + " \u2014 " + reason;
    case Kind::cannotCreateDirectory: return "Cannot create directory at " + path + " \u2014 " + reason;
    case Kind::cannotDeleteDirectory: return "Cannot delete directory at " + path + " \u2014 " + reason;
    case Kind::insufficientSpace:
        return "Not enough free space at " + path + (volume ? " (" + *volume + ")" : std::string()) +
               " \u2014 the copy needs about " + preflightByteText(needed) + " of room, and " +
               preflightByteText(available) +
               " is available. Free space or choose another destination before running.";
    case Kind::insufficientEntries:
        return fmt::format("Not enough free inodes at {}{} \u2014 the card needs {} more files and folders there{}, "
                           "and the drive can make only {} more, whatever its free space. Nothing was written; "
                           "remove files there or choose another destination before running.",
                           path, volume ? " (" + *volume + ")" : std::string(), needed - runsOwn,
                           runsOwn > 0 ? fmt::format(" and the run {} of its own (its ASC MHL history, its log, "
                                                     "the file it is writing)",
                                                     runsOwn)
                                       : std::string(),
                           available);
    }
    return {};
}

std::optional<PreflightFailure> checkEntries(const std::filesystem::path& destination, std::int64_t needed,
                                             const VolumeInfo& volume, std::int64_t runsOwn) {
    needed += runsOwn;
    if (!volume.availableEntries || needed <= *volume.availableEntries) return std::nullopt;
    PreflightFailure failure;
    failure.kind = PreflightFailure::Kind::insufficientEntries;
    failure.at = destination;
    failure.needed = needed;
    failure.runsOwn = runsOwn;
    failure.available = *volume.availableEntries;
    failure.volume = volume.name;
    return failure;
}

PreflightResult preflight(const std::filesystem::path& destination, std::optional<std::int64_t> requiredBytes,
                          const std::optional<std::filesystem::path>& sourceFolder,
                          const std::optional<std::filesystem::path>& probeAt) {
    PreflightFileSystem system;
    return preflight(destination, requiredBytes, sourceFolder, system, probeAt);
}

PreflightResult preflight(const std::filesystem::path& destination, std::optional<std::int64_t> requiredBytes,
                          const std::optional<std::filesystem::path>& sourceFolder, PreflightFileSystem& fs,
                          const std::optional<std::filesystem::path>& probeAt) {
    using Kind = PreflightFailure::Kind;
    const auto clean = standardized(destination);
    auto probeFolder = probeAt ? standardized(*probeAt) : clean;
    while (!fs.exists(probeFolder)) {
        const auto parent = probeFolder.parent_path();
        if (parent == probeFolder || parent.empty()) return PreflightFailure{Kind::destinationDoesNotExist, destination};
        probeFolder = parent;
    }

    const auto id = probeIdentifier();
    const auto probeFile = probeFolder / (".reelkit-preflight-" + id);
    const auto probeDirectory = probeFolder / (".reelkit-preflight-dir-" + id);
    if (auto error = fs.createFile(probeFile)) return PreflightFailure{Kind::cannotCreateFile, probeFile, *error};
    if (auto error = fs.removeFile(probeFile)) {
        fs.removeFile(probeFile);
        return PreflightFailure{Kind::cannotDeleteFile, probeFile, *error};
    }
    if (auto error = fs.createDirectory(probeDirectory))
        return PreflightFailure{Kind::cannotCreateDirectory, probeDirectory, *error};
    if (auto error = fs.removeDirectory(probeDirectory)) {
        fs.removeDirectory(probeDirectory);
        return PreflightFailure{Kind::cannotDeleteDirectory, probeDirectory, *error};
    }

    auto info = fs.volumeInfo(probeFolder);
    if (!requiredBytes || *requiredBytes <= 0 || !info.availableBytes) return info;
    // Only copies of the source's own files count as already there: other
    // files at the destination take space and stay.
    const std::int64_t existing =
        sourceFolder && fs.exists(clean) ? fs.bytesAlreadyCopied(standardized(*sourceFolder), clean) : 0;
    const std::int64_t needed = *requiredBytes - existing;
    if (*info.availableBytes >= needed) return info;
    PreflightFailure failure{Kind::insufficientSpace, destination};
    failure.needed = needed;
    failure.available = *info.availableBytes;
    failure.volume = info.name;
    return failure;
}

std::optional<PreflightFailure> createMissingParents(const Command& command) {
    PreflightFileSystem system;
    return createMissingParents(command, system);
}

std::optional<PreflightFailure> createMissingParents(const Command& command, PreflightFileSystem& fs) {
    const auto& arguments = command.arguments;
    const auto separator = std::find(arguments.begin(), arguments.end(), "--");
    if (separator == arguments.end() || separator + 1 == arguments.end()) return std::nullopt;
    if (std::find(arguments.begin(), separator, "--mkpath") != separator) return std::nullopt;
    const auto target = standardized(arguments.back());
    if (!target.is_absolute()) return std::nullopt;
    std::vector<std::filesystem::path> missing;
    for (auto folder = target.parent_path(); !fs.exists(folder); folder = folder.parent_path()) {
        if (folder == folder.parent_path()) break;
        missing.push_back(folder);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (auto error = fs.createDirectory(*it))
            return PreflightFailure{PreflightFailure::Kind::cannotCreateDirectory, *it, *error};
    }
    return std::nullopt;
}

} // namespace reelkit::SyncEngine
