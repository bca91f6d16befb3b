#include "update/UpdateTools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <deque>
#include <system_error>

#include <fmt/format.h>

#include "platform/AtomicFile.h"
#include "platform/ChildProcess.h"
#include "platform/Uuid.h"
#include "update/UpdateBundleValidator.h"

namespace reelkit {

UpdateToolsError UpdateToolsError::launchFailed(std::string_view tool, std::string_view detail) {
    return {Kind::launchFailed, fmt::format("{} couldn't be launched: {}", tool, detail)};
}

UpdateToolsError UpdateToolsError::nonZeroExit(std::string_view tool, int status, std::string_view output) {
    if (output.empty()) return {Kind::nonZeroExit, fmt::format("{} exited with status {}", tool, status)};
    return {Kind::nonZeroExit, fmt::format("{} exited with status {} \u2014 {}", tool, status, output)};
}

UpdateToolsError UpdateToolsError::diskFull(const std::string& folder) {
    return {Kind::diskFull, fmt::format("The disk ran out of space while the update was unpacked in {}. Free some "
                                        "space and try again.",
                                        folder)};
}

namespace UpdateTools {

namespace {

// unzip's exit status for a write that failed for want of space.
constexpr int unzipDiskFull = 50;

// unzip asks on its input when it meets a question (a full disk: "Continue?
// (y/n/^C)"); its input is empty, so it stops, and the question is no part
// of a message for people.
std::string toolsWithoutQuestions(std::string_view output) {
    std::string kept;
    std::size_t start = 0;
    while (start < output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        const auto line = output.substr(start, end - start);
        if (line.find("(y/n") == std::string_view::npos && line.find("[y]es") == std::string_view::npos) {
            kept.append(line);
            kept.push_back('\n');
        }
        start = end + 1;
    }
    return kept;
}

// The folder a failure names: the one that holds the install, not the
// staging folder inside it.
std::string toolsUnpackPlace(const std::filesystem::path& into) {
    const auto parent = into.parent_path();
    return (parent.filename() == stagingParentName ? parent.parent_path() : parent).string();
}

std::string toolsTrim(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

// Invalid UTF-8 becomes U+FFFD, so that a message never carries broken text.
std::string toolsValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        bool good = length != 0 && i + length <= bytes.size() && !(lead == 0xC0 || lead == 0xC1 || lead > 0xF4);
        for (std::size_t k = 1; good && k < length; ++k) {
            good = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        }
        if (good) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

[[noreturn]] void toolsThrowErrno(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

std::string toolsShown(const std::filesystem::path& root, const std::filesystem::path& entry) {
    return fmt::format("\"{}\"", entry.lexically_relative(root).string());
}

// Every name must stay inside the destination. Backslashes count as
// separators too: some archivers treat them so.
void checkEntryNames(const std::string& listing) {
    std::size_t start = 0;
    while (start <= listing.size()) {
        auto end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        const std::string_view name(listing.data() + start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        if (name.front() == '/' || name.front() == '\\') {
            throw UpdateBundleError::unsafeArchive(fmt::format("\"{}\" has an absolute name", name));
        }
        std::size_t pieceStart = 0;
        while (pieceStart <= name.size()) {
            auto pieceEnd = name.find_first_of("/\\", pieceStart);
            if (pieceEnd == std::string_view::npos) pieceEnd = name.size();
            if (name.substr(pieceStart, pieceEnd - pieceStart) == "..") {
                throw UpdateBundleError::unsafeArchive(fmt::format("\"{}\" leads out of its folder", name));
            }
            pieceStart = pieceEnd + 1;
        }
    }
}

std::vector<std::string> toolsComponents(const std::filesystem::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path) {
        const auto text = part.string();
        if (!text.empty() && text != "/") parts.push_back(text);
    }
    return parts;
}

// Whether the link at `link`, followed as the system would follow it, stays
// inside `root`. Its target is read, never followed (a target that does not
// exist yet is judged by its text all the same), and links met on the way
// are read the same way.
bool toolsLinkStaysInside(const std::filesystem::path& root, const std::filesystem::path& link) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(link, error);
    if (error || target.is_absolute()) return false;
    auto at = toolsComponents(link.parent_path().lexically_relative(root));
    const auto first = toolsComponents(target);
    std::deque<std::string> pending(first.begin(), first.end());
    int hops = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            if (at.empty()) return false;
            at.pop_back();
            continue;
        }
        std::filesystem::path here = root;
        for (const auto& component : at)
            here /= component;
        here /= part;
        struct stat status {};
        if (::lstat(here.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            if (++hops > 40) return false;
            const auto next = std::filesystem::read_symlink(here, error);
            if (error || next.is_absolute()) return false;
            const auto parts = toolsComponents(next);
            pending.insert(pending.begin(), parts.begin(), parts.end());
            continue;
        }
        at.push_back(part);
    }
    return true;
}

struct UnpackedTotals {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
};

void checkUnpackedTree(const std::filesystem::path& root, const struct stat& rootStatus,
                       const std::filesystem::path& folder, const UnpackLimits& limits, UnpackedTotals& totals) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) throw UpdateBundleError::unsafeArchive(fmt::format("{} couldn't be checked", toolsShown(root, folder)));
    for (std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        const auto& path = it->path();
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            throw UpdateBundleError::unsafeArchive(fmt::format("{} couldn't be checked", toolsShown(root, path)));
        }
        if (++totals.entries > limits.maxEntries)
            throw UpdateBundleError::unsafeArchive(
                fmt::format("it holds more than {} entries", limits.maxEntries));
        if (S_ISLNK(status.st_mode)) {
            if (!toolsLinkStaysInside(root, path)) {
                throw UpdateBundleError::unsafeArchive(
                    fmt::format("{} links outside the archive", toolsShown(root, path)));
            }
            continue;
        }
        if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) {
            throw UpdateBundleError::unsafeArchive(
                fmt::format("{} is a device, pipe or socket", toolsShown(root, path)));
        }
        if (status.st_mode & (S_ISUID | S_ISGID)) {
            throw UpdateBundleError::unsafeArchive(
                fmt::format("{} has the setuid or setgid bit", toolsShown(root, path)));
        }
        if (S_ISREG(status.st_mode)) {
            totals.bytes += static_cast<std::uint64_t>(status.st_size);
            if (totals.bytes > limits.maxBytes)
                throw UpdateBundleError::unsafeArchive(
                    fmt::format("it unpacks to more than {}", decimalByteSize(limits.maxBytes)));
        }
        // What the archive asks to be writable by others is not: no other
        // user may change the application that is about to be installed.
        // The mode is read back: a drive that keeps none answers the change
        // and keeps nothing, and then nothing there is more open than the
        // unpacking folder itself.
        if (status.st_mode & (S_IWGRP | S_IWOTH)) {
            const bool kept = ::chmod(path.c_str(), status.st_mode & 07777 & ~(S_IWGRP | S_IWOTH)) == 0 &&
                              ::lstat(path.c_str(), &status) == 0 && writableByNoOneMore(status, rootStatus);
            if (!kept) {
                throw UpdateBundleError::unsafeArchive(fmt::format(
                    "{} couldn't be made writable by its owner only", toolsShown(root, path)));
            }
        }
        if (S_ISDIR(status.st_mode)) checkUnpackedTree(root, rootStatus, path, limits, totals);
    }
    if (error) throw UpdateBundleError::unsafeArchive(fmt::format("{} couldn't be checked", toolsShown(root, folder)));
}

// unzip's own totals of the central directory ("3 files, 1100000000 bytes
// uncompressed, ..."), checked before anything is unpacked. The walk after
// unpacking checks what really came out.
void checkDeclaredTotals(const std::string& summary, const UnpackLimits& limits) {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    if (std::sscanf(summary.c_str(), "%" SCNu64 " file%*[s], %" SCNu64 " bytes uncompressed",
                    &entries, &bytes) != 2 &&
        std::sscanf(summary.c_str(), "%" SCNu64 " file, %" SCNu64 " bytes uncompressed", &entries,
                    &bytes) != 2)
        return;
    if (entries > limits.maxEntries)
        throw UpdateBundleError::unsafeArchive(
            fmt::format("it holds more than {} entries", limits.maxEntries));
    if (bytes > limits.maxBytes)
        throw UpdateBundleError::unsafeArchive(
            fmt::format("it unpacks to more than {}", decimalByteSize(limits.maxBytes)));
}

} // namespace

CommandResult run(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
    ChildSpec spec;
    spec.executable = executable;
    spec.arguments = arguments;
    ChildRunResult result;
    try {
        result = runChild(spec);
    } catch (const ChildProcessError& error) {
        throw UpdateToolsError::launchFailed(executable.filename().string(), error.what());
    }
    CommandResult out;
    out.status = result.exit.kind == ProcessExit::Kind::exited ? result.exit.value : 128 + result.exit.value;
    out.output = toolsTrim(toolsValidUtf8(result.standardOutput) + toolsValidUtf8(result.standardError),
                           " \t\r\n\v\f");
    return out;
}

std::string tail(std::string_view text, int lines) {
    std::vector<std::string> pieces;
    std::size_t i = 0;
    std::string current;
    auto flush = [&] {
        auto trimmed = toolsTrim(current, " \t");
        if (!trimmed.empty()) pieces.push_back(std::move(trimmed));
        current.clear();
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t breakLength = 0;
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') breakLength = 1;
        else if (text.substr(i, 2) == "\xC2\x85") breakLength = 2;
        else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") breakLength = 3;
        if (breakLength) {
            flush();
            i += breakLength;
        } else {
            current.push_back(text[i]);
            ++i;
        }
    }
    flush();
    const std::size_t keep = lines <= 0 ? 0 : std::min<std::size_t>(pieces.size(), static_cast<std::size_t>(lines));
    std::string joined;
    for (std::size_t k = pieces.size() - keep; k < pieces.size(); ++k) {
        if (!joined.empty()) joined.push_back(' ');
        joined += pieces[k];
    }
    return joined;
}

bool writableByNoOneMore(const struct stat& entry, const struct stat& container) {
    constexpr mode_t othersWrite = S_IWGRP | S_IWOTH;
    const mode_t granted = entry.st_mode & othersWrite;
    if (granted == 0) return true;
    // A sticky folder keeps others from replacing what is ours in it; a
    // folder of ours that others may write in would not.
    if (container.st_mode & S_ISVTX) return false;
    return (granted & ~(container.st_mode & othersWrite)) == 0;
}

void makePrivateFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        toolsThrowErrno("couldn't create the folder", folder, errno);
    }
    // O_NOFOLLOW: a planted link in place of the folder is refused, not followed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) toolsThrowErrno("not a private folder", folder, errno == ELOOP ? ENOTDIR : errno);
    struct stat status {};
    const bool statted = ::fstat(fd, &status) == 0;
    const bool ours = statted && status.st_uid == ::geteuid();
    bool set = ours && ((status.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
    // The mode the drive kept, which is not always the one it was given.
    set = set && ::fstat(fd, &status) == 0;
    ::close(fd);
    if (!ours) toolsThrowErrno("the folder belongs to another user", folder, EPERM);
    struct stat parent {};
    const bool privateEnough =
        set && ((status.st_mode & 077) == 0 ||
                (::lstat(folder.lexically_normal().parent_path().c_str(), &parent) == 0 &&
                 writableByNoOneMore(status, parent)));
    if (!privateEnough) toolsThrowErrno("couldn't make the folder private", folder, EPERM);
}

int createExclusiveFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) toolsThrowErrno("couldn't create the file", path, errno);
    return fd;
}

std::filesystem::path stagingDirectory(const std::filesystem::path& installLocation) {
    const auto parent = installLocation.lexically_normal().parent_path();
    const auto holder = parent / stagingParentName;
    makePrivateFolder(holder);
    const auto staging = holder / ("Reelkit-update-" + Uuid::random().toString());
    if (::mkdir(staging.c_str(), 0700) != 0) toolsThrowErrno("couldn't create the folder", staging, errno);
    return staging;
}

UnpackLimits UnpackLimits::forArchive(std::uint64_t archiveBytes) {
    UnpackLimits limits;
    limits.maxBytes = std::max<std::uint64_t>(archiveBytes * maxExpansion, minimumBytes);
    return limits;
}

void extractArchive(const std::filesystem::path& zip, const std::filesystem::path& into) {
    std::error_code sizeError;
    const auto archiveBytes = std::filesystem::file_size(zip, sizeError);
    extractArchive(zip, into, UnpackLimits::forArchive(sizeError ? 0 : archiveBytes));
}

void extractArchive(const std::filesystem::path& zip, const std::filesystem::path& into,
                    const UnpackLimits& limits) {
    makePrivateFolder(into);
    const auto tool = std::filesystem::path(unzipTool);
    const auto refuse = [&](const UpdateBundleError& error) {
        std::error_code ignored;
        std::filesystem::remove_all(into, ignored);
        throw error;
    };
    try {
        // -Z1: one raw entry name per line, nothing else.
        const auto listing = run(tool, {"-Z1", zip.string()});
        if (listing.status != 0) throw UpdateToolsError::nonZeroExit("unzip", listing.status, tail(listing.output, 2));
        checkEntryNames(listing.output);
        // -Zt: the totals line alone.
        const auto totals = run(tool, {"-Zt", zip.string()});
        if (totals.status == 0) checkDeclaredTotals(totals.output, limits);
    } catch (const UpdateBundleError& error) {
        refuse(error);
    }

    // -n: an entry whose name repeats never overwrites, and never asks.
    // -K keeps setuid and setgid bits as the archive states them, so that an
    // archive asking for them is refused below rather than quietly changed;
    // the folder is private meanwhile.
    const auto unpacked = run(tool, {"-q", "-n", "-K", zip.string(), "-d", into.string()});
    if (unpacked.status == unzipDiskFull) throw UpdateToolsError::diskFull(toolsUnpackPlace(into));
    if (unpacked.status != 0)
        throw UpdateToolsError::nonZeroExit("unzip", unpacked.status, tail(toolsWithoutQuestions(unpacked.output), 2));
    try {
        std::error_code error;
        const auto root = std::filesystem::canonical(into, error);
        if (error) throw UpdateBundleError::unsafeArchive("the unpacked folder couldn't be checked");
        struct stat rootStatus {};
        if (::lstat(root.c_str(), &rootStatus) != 0)
            throw UpdateBundleError::unsafeArchive("the unpacked folder couldn't be checked");
        UnpackedTotals totals;
        checkUnpackedTree(root, rootStatus, root, limits, totals);
    } catch (const UpdateBundleError& error) {
        refuse(error);
    }
}

} // namespace UpdateTools

} // namespace reelkit
