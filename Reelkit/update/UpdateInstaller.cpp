#include "update/UpdateInstaller.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "update/ShippedFiles.h"
#include "update/UpdateTools.h"

namespace reelkit {

UpdateInstallError UpdateInstallError::destinationOccupied(const std::string& path) {
    return {Kind::destinationOccupied, fmt::format("Something already exists at {}. Nothing was changed.", path),
            true, {}};
}
UpdateInstallError UpdateInstallError::couldNotPlaceNew(std::string_view detail) {
    return {Kind::couldNotPlaceNew,
            fmt::format("Couldn't put the new app in place ({}). Nothing was changed.", detail), true, {}};
}
UpdateInstallError UpdateInstallError::couldNotMoveAside(std::string_view detail) {
    return {Kind::couldNotMoveAside,
            fmt::format("Couldn't move the current app aside ({}). Nothing was changed.", detail), true, {}};
}
UpdateInstallError UpdateInstallError::couldNotMoveIn(std::string_view detail, bool restored,
                                                      const std::string& backupPath) {
    const auto sentence =
        restored ? fmt::format("Couldn't put the new app in place ({}). The previous version was restored; "
                               "nothing changed.",
                               detail)
                 : fmt::format("Couldn't put the new app in place ({}), and the previous version couldn't be "
                               "moved back. It is at {} \u2014 move it back by hand.",
                               detail, backupPath);
    return {Kind::couldNotMoveIn, sentence, restored, backupPath};
}
UpdateInstallError UpdateInstallError::installedBundleRejected(std::string_view detail, bool restored,
                                                               const std::string& backupPath) {
    const auto sentence =
        restored ? fmt::format("The installed app failed verification and was rolled back. {}", detail)
                 : fmt::format("The installed app failed verification ({}), and the previous version couldn't "
                               "be restored. It is at {} \u2014 move it back by hand.",
                               detail, backupPath);
    return {Kind::installedBundleRejected, sentence, restored, backupPath};
}
UpdateInstallError UpdateInstallError::rejectedCopyStuck(std::string_view detail, const std::string& rejectedPath,
                                                         const std::string& currentPath) {
    return {Kind::rejectedCopyStuck,
            fmt::format("The installed app failed verification ({}) and couldn't be moved away: the rejected "
                        "copy is still at {} \u2014 remove it by hand. The previous version was not touched "
                        "and is at {}.",
                        detail, rejectedPath, currentPath),
            true, currentPath};
}

UpdateInstallError UpdateInstallError::holdsOtherFiles(const std::string& folder, const std::string& detail) {
    UpdateInstallPolicy::Refusal refusal{UpdateInstallPolicy::Refusal::Kind::holdsOtherFiles, folder, 0, detail};
    return {Kind::holdsOtherFiles, refusal.message() + " Nothing was changed.", true, {}};
}

namespace UpdateInstaller {

namespace {

bool installerTry(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (...) {
        return false;
    }
}

std::string installerDetail(const std::exception& error) { return error.what(); }

} // namespace

FileOps FileOps::live(const UpdateBundleValidator::Expectation& expecting) {
    FileOps ops;
    ops.move = [](const std::filesystem::path& from, const std::filesystem::path& to) {
        if (const auto error = renameNoReplace(from, to)) {
            // The system's reason alone: it goes into a sentence for people.
            throw std::runtime_error(error.message());
        }
    };
    ops.exchange = [](const std::filesystem::path& a, const std::filesystem::path& b) {
        if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return;
        const int error = errno;
        if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP)
            throw UpdateExchangeUnsupported(std::strerror(error));
        throw std::runtime_error(std::strerror(error));
    };
    ops.noteTarget = [](const std::filesystem::path& stagingDir, const std::filesystem::path& place) {
        const auto note = stagingDir / targetNoteName;
        std::error_code ignored;
        std::filesystem::remove(note, ignored);
        const int fd = UpdateTools::createExclusiveFile(note);
        const std::string text = place.string() + "\n";
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const int writeError = errno;
        const bool synced = written && ::fsync(fd) == 0;
        ::close(fd);
        if (!written || !synced) throw std::runtime_error(std::strerror(written ? errno : writeError));
    };
    ops.noteKept = [](const std::filesystem::path& stagingDir) {
        const int fd = UpdateTools::createExclusiveFile(stagingDir / keptNoteName);
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        if (!synced) throw std::runtime_error(std::strerror(errno));
    };
    ops.remove = [](const std::filesystem::path& path) { std::filesystem::remove_all(path); };
    ops.exists = [](const std::filesystem::path& path) {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(path, error));
    };
    ops.verifyInstalled = [expecting](const std::filesystem::path& path) {
        UpdateBundleValidator::validate(path, expecting);
    };
    ops.unshipped = [](const std::filesystem::path& folder) {
        return ShippedFiles::unshipped(folder, ShippedFiles::Check::digests);
    };
    return ops;
}

namespace {

// The install folder goes as a whole (moved aside, or swapped out and
// removed): what it holds besides its own build's files must stop it.
void refuseOtherFiles(const std::filesystem::path& folder, const FileOps& ops) {
    if (!ops.unshipped) return;
    if (const auto detail = ops.unshipped(folder)) throw UpdateInstallError::holdsOtherFiles(folder.string(), *detail);
}

// The previous build stays where the failure's text says it is: a later
// start must not clear it away with the staging folder.
void keepBackup(const StagedUpdate& staged, const FileOps& ops) {
    if (ops.noteKept) installerTry([&] { ops.noteKept(staged.stagingDir); });
}

// After the two builds swapped names: the previous build lies where the new
// one was staged. A rejected build swaps back the same way.
Outcome finishExchanged(const StagedUpdate& staged, const FileOps& ops) {
    const auto& place = staged.target.installURL;
    const auto& previous = staged.appURL;
    try {
        ops.verifyInstalled(place);
    } catch (const std::exception& error) {
        const bool restored = installerTry([&] { ops.exchange(place, previous); });
        if (restored) installerTry([&] { ops.move(previous, staged.stagingDir / rejectedName); });
        if (!restored) keepBackup(staged, ops);
        throw UpdateInstallError::installedBundleRejected(installerDetail(error), restored, previous.string());
    }
    Outcome outcome{place, false, false};
    outcome.removedPrevious = installerTry([&] { ops.remove(previous); });
    if (outcome.removedPrevious) outcome.cleanedStaging = installerTry([&] { ops.remove(staged.stagingDir); });
    return outcome;
}

} // namespace

Outcome swapInPlace(const StagedUpdate& staged, const FileOps& ops) {
    const auto& place = staged.target.installURL;
    const auto aside = staged.stagingDir / previousName;
    const auto rejected = staged.stagingDir / rejectedName;

    refuseOtherFiles(staged.target.currentURL, ops);
    // Before anything moves: a start after an interrupted install learns
    // from it where the builds belong.
    if (ops.noteTarget) {
        try {
            ops.noteTarget(staged.stagingDir, place);
        } catch (const std::exception& error) {
            throw UpdateInstallError::couldNotPlaceNew(installerDetail(error));
        }
    }
    if (ops.exchange) {
        bool exchanged = false;
        try {
            ops.exchange(staged.appURL, place);
            exchanged = true;
        } catch (const UpdateExchangeUnsupported&) {
            // One name at a time, below.
        } catch (const std::exception& error) {
            throw UpdateInstallError::couldNotPlaceNew(installerDetail(error));
        }
        if (exchanged) return finishExchanged(staged, ops);
    }

    try {
        ops.move(place, aside);
    } catch (const std::exception& error) {
        throw UpdateInstallError::couldNotMoveAside(installerDetail(error));
    }
    try {
        ops.move(staged.appURL, place);
    } catch (const std::exception& error) {
        const bool restored = installerTry([&] { ops.move(aside, place); });
        if (!restored) keepBackup(staged, ops);
        throw UpdateInstallError::couldNotMoveIn(installerDetail(error), restored, aside.string());
    }
    try {
        ops.verifyInstalled(place);
    } catch (const std::exception& error) {
        const bool restored = installerTry([&] { ops.move(place, rejected); }) &&
                              installerTry([&] { ops.move(aside, place); });
        if (!restored) keepBackup(staged, ops);
        throw UpdateInstallError::installedBundleRejected(installerDetail(error), restored, aside.string());
    }
    Outcome outcome{place, false, false};
    outcome.removedPrevious = installerTry([&] { ops.remove(aside); });
    // The staging folder still holds the previous build when that removal failed.
    if (outcome.removedPrevious) outcome.cleanedStaging = installerTry([&] { ops.remove(staged.stagingDir); });
    return outcome;
}

Outcome installBeside(const StagedUpdate& staged, const FileOps& ops) {
    const auto& place = staged.target.installURL;
    const auto& current = staged.target.currentURL;

    refuseOtherFiles(current, ops);
    if (ops.exists(place)) throw UpdateInstallError::destinationOccupied(place.string());
    try {
        ops.move(staged.appURL, place);
    } catch (const std::exception& error) {
        throw UpdateInstallError::couldNotPlaceNew(installerDetail(error));
    }
    try {
        ops.verifyInstalled(place);
    } catch (const std::exception& error) {
        const bool movedAway = installerTry([&] { ops.move(place, staged.stagingDir / rejectedName); });
        if (!movedAway) {
            throw UpdateInstallError::rejectedCopyStuck(installerDetail(error), place.string(), current.string());
        }
        throw UpdateInstallError::installedBundleRejected(installerDetail(error), true, current.string());
    }
    Outcome outcome{place, false, false};
    outcome.removedPrevious = installerTry([&] { ops.remove(current); });
    outcome.cleanedStaging = installerTry([&] { ops.remove(staged.stagingDir); });
    return outcome;
}

Outcome install(const StagedUpdate& staged, const FileOps& ops) {
    const bool same = staged.target.installURL.lexically_normal() == staged.target.currentURL.lexically_normal();
    return same ? swapInPlace(staged, ops) : installBeside(staged, ops);
}

namespace {

bool recoveryExists(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool recoveryIsInstallFolder(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           ::lstat((path / UpdateBundleValidator::infoFileName).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The holder must be a real folder of this user's, private: another user
// must not be able to plant a note that moves things.
bool recoveryHolderIsOurs(const std::filesystem::path& holder) {
    struct stat status {};
    return ::lstat(holder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & 077) == 0;
}

// The install path a staging folder's note names, when it names one beside
// the holder.
std::optional<std::filesystem::path> recoveryNotedPlace(const std::filesystem::path& staging,
                                                        const std::filesystem::path& parent) {
    std::string text;
    try {
        text = readWholeFile(staging / targetNoteName, 64 * 1024);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty() || text.find('\n') != std::string::npos) return std::nullopt;
    const std::filesystem::path place = std::filesystem::path(text).lexically_normal();
    if (!place.is_absolute() || place.parent_path() != parent.lexically_normal()) return std::nullopt;
    return place;
}

// The builds a cut-short install left in a staging folder, the previous one
// first: putting back what ran before is the cautious choice.
std::vector<std::filesystem::path> recoveryBuilds(const std::filesystem::path& staging) {
    std::vector<std::filesystem::path> builds;
    if (recoveryIsInstallFolder(staging / previousName)) builds.push_back(staging / previousName);
    std::error_code error;
    for (std::filesystem::directory_iterator it(staging, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name == previousName || name == rejectedName || name.empty() || name.front() == '.') continue;
        if (recoveryIsInstallFolder(it->path())) builds.push_back(it->path());
    }
    return builds;
}

} // namespace

Recovery recoverInterrupted(const std::filesystem::path& installFolder) {
    Recovery recovery;
    auto folder = installFolder.lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    const auto parent = folder.parent_path();
    const auto holder = parent / UpdateTools::stagingParentName;
    if (parent.empty() || !recoveryExists(holder) || !recoveryHolderIsOurs(holder)) return recovery;

    std::vector<std::filesystem::path> stagings;
    std::error_code error;
    for (std::filesystem::directory_iterator it(holder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with("Reelkit-update-")) stagings.push_back(it->path());
    }
    for (const auto& staging : stagings) {
        // A backup the user was told about stays where the message said.
        if (recoveryExists(staging / keptNoteName)) {
            recovery.kept.push_back(staging.string());
            continue;
        }
        const auto place = recoveryNotedPlace(staging, parent);
        // A build moved aside with no word of where it belongs may be the
        // only copy of what ran: it stays for the user.
        if (!place && recoveryExists(staging / previousName)) {
            recovery.kept.push_back(staging.string());
            continue;
        }
        if (place && !recoveryExists(*place)) {
            for (const auto& build : recoveryBuilds(staging)) {
                if (renameNoReplace(build, *place)) continue;
                recovery.restored.push_back(
                    build.filename() == previousName
                        ? fmt::format("Put the previous build back at {} after an interrupted update.",
                                      place->string())
                        : fmt::format("Put the new build in place at {} after an interrupted update.",
                                      place->string()));
                break;
            }
            if (!recoveryExists(*place)) {
                recovery.kept.push_back(staging.string());
                continue;
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
    }
    std::error_code ignored;
    std::filesystem::remove(holder, ignored); // only when empty
    return recovery;
}

} // namespace UpdateInstaller

} // namespace reelkit
