#include "update/UpdateInstaller.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "platform/FileWalker.h"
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

[[noreturn]] void installerThrowErrno(int error) { throw std::runtime_error(std::strerror(error)); }

// A folder flushed so that what was renamed or made in it stays after a
// power cut; a file system that cannot flush a folder is not an error.
void installerSyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Every hold of the process, and whether it has begun to end. Never
// destroyed: exit() reads it after the statics have begun to go.
struct InstallHolds {
    std::mutex mutex;
    std::condition_variable released;
    int count = 0;
    bool ending = false;
};

InstallHolds& installHolds() {
    static InstallHolds* holds = new InstallHolds;
    return *holds;
}

void installWaitAtExit() {
    auto& holds = installHolds();
    std::unique_lock lock(holds.mutex);
    holds.ending = true;
    holds.released.wait(lock, [&] { return holds.count == 0; });
}

} // namespace

InstallHold::InstallHold() {
    // exit() runs what was registered last first: registered with each
    // hold, the wait comes before any static made until then is destroyed.
    // The installer takes its hold once it has read all it reads, so that
    // what it does under the hold makes no static of its own.
    std::atexit(installWaitAtExit);
    auto& holds = installHolds();
    const std::lock_guard lock(holds.mutex);
    if (holds.ending) return;
    ++holds.count;
    m_held = true;
}

InstallHold::~InstallHold() {
    if (!m_held) return;
    auto& holds = installHolds();
    {
        const std::lock_guard lock(holds.mutex);
        --holds.count;
    }
    holds.released.notify_all();
}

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
        installerThrowErrno(error);
    };
    ops.replace = [](const std::filesystem::path& from, const std::filesystem::path& to) {
        std::error_code error;
        std::filesystem::create_directories(to.parent_path(), error);
        if (error) throw std::runtime_error(error.message());
        struct stat item {};
        if (::lstat(from.c_str(), &item) != 0) installerThrowErrno(errno);
        // Only files and links are replaced so: a folder is nothing a build
        // list names.
        if (!S_ISREG(item.st_mode) && !S_ISLNK(item.st_mode)) installerThrowErrno(EINVAL);
        if (::rename(from.c_str(), to.c_str()) != 0) installerThrowErrno(errno);
        installerSyncFolder(to.parent_path());
    };
    ops.copy = [](const std::filesystem::path& from, const std::filesystem::path& to) {
        std::error_code error;
        std::filesystem::create_directories(to.parent_path(), error);
        if (error) throw std::runtime_error(error.message());
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(from, error))) {
            const auto target = std::filesystem::read_symlink(from, error);
            if (!error) std::filesystem::create_symlink(target, to, error);
            if (error) throw std::runtime_error(error.message());
            return;
        }
        const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) installerThrowErrno(errno);
        struct stat item {};
        if (::fstat(in, &item) != 0 || !S_ISREG(item.st_mode)) {
            const int why = S_ISREG(item.st_mode) ? errno : EINVAL;
            ::close(in);
            installerThrowErrno(why);
        }
        const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, item.st_mode & 07777);
        if (out < 0) {
            const int why = errno;
            ::close(in);
            installerThrowErrno(why);
        }
        std::vector<char> buffer(1 << 20);
        int failure = 0;
        while (failure == 0) {
            const auto got = ::read(in, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) failure = errno;
            if (got <= 0) break;
            for (ssize_t done = 0; done < got && failure == 0;) {
                const auto put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
                if (put < 0 && errno == EINTR) continue;
                if (put < 0) failure = errno;
                else done += put;
            }
        }
        if (failure == 0 && ::fchmod(out, item.st_mode & 07777) != 0) failure = errno;
        if (failure == 0 && ::fsync(out) != 0) failure = errno;
        ::close(in);
        if (::close(out) != 0 && failure == 0) failure = errno;
        if (failure != 0) {
            ::unlink(to.c_str());
            installerThrowErrno(failure);
        }
    };
    ops.writeNote = [](const std::filesystem::path& note, const std::string& text) {
        try {
            const std::string_view piece(text);
            writePiecesAtomically(note, std::span<const std::string_view>(&piece, 1), LinkHandling::replaceLink);
        } catch (const FileError& error) {
            throw std::runtime_error(error.reason());
        }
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
    if (ops.writeNote) installerTry([&] { ops.writeNote(staged.stagingDir / keptNoteName, ""); });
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

// ---- One file at a time

// What an install file by file works on, as its note keeps it.
struct FilePlan {
    /// The staged build's folder in the staging folder.
    std::string staged;
    /// The new build's program: replaced last, it is when the new build
    /// takes over.
    std::string program;
    std::vector<std::string> fresh;
    std::vector<std::string> previous;
};

std::string planText(const FilePlan& plan) {
    std::string text = "staged " + plan.staged + "\nprogram " + plan.program + "\n";
    for (const auto& path : plan.fresh)
        text += "new " + path + "\n";
    for (const auto& path : plan.previous)
        text += "old " + path + "\n";
    return text;
}

// The plan a staging folder's note holds; nothing without a whole one. Each
// path must stay inside the folders it names.
std::optional<FilePlan> readPlan(const std::filesystem::path& staging) {
    std::string text;
    try {
        text = readWholeFile(staging / planNoteName, 4 * 1024 * 1024);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    FilePlan plan;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) return std::nullopt;
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        const auto space = line.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        const auto key = line.substr(0, space);
        const std::string value(line.substr(space + 1));
        if (!ShippedFiles::isPlainPath(value)) return std::nullopt;
        if (key == "staged" && value.find('/') == std::string::npos) plan.staged = value;
        else if (key == "program") plan.program = value;
        else if (key == "new") plan.fresh.push_back(value);
        else if (key == "old") plan.previous.push_back(value);
        else return std::nullopt;
    }
    if (plan.staged.empty() || plan.program.empty() ||
        std::find(plan.fresh.begin(), plan.fresh.end(), plan.program) == plan.fresh.end())
        return std::nullopt;
    return plan;
}

// The files and links below `folder`, relative, sorted. A build is files,
// links and folders: anything else stops the install before it begins.
std::vector<std::string> buildFiles(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    std::optional<std::string> refusal;
    FileWalkOptions options;
    options.sortByName = true;
    FileWalker::Callbacks callbacks;
    callbacks.onEntry = [&](const FileWalkEntry& entry) {
        if (entry.isDirectory()) return WalkAction::proceed;
        if (!entry.isRegularFile() && !entry.isSymlink()) {
            refusal = entry.relativePath + (entry.status ? " is a device, a pipe or a socket" : " couldn't be read");
            return WalkAction::stop;
        }
        files.push_back(entry.relativePath);
        return WalkAction::proceed;
    };
    callbacks.onListError = [&](const FileWalkEntry& entry, std::error_code error) {
        refusal = (entry.relativePath.empty() ? folder.string() : entry.relativePath) + ": " + error.message();
        return WalkAction::stop;
    };
    FileWalker(options).walk(folder, callbacks);
    if (refusal) throw std::runtime_error(*refusal);
    return files;
}

// Removes the folders below `place` that are empty and hold none of
// `keep`: folders a build no longer has go with it. Only empty folders are
// ever removed.
void pruneFolders(const std::filesystem::path& place, const std::vector<std::string>& keep) {
    std::set<std::string> needed;
    for (const auto& path : keep) {
        for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            needed.insert(path.substr(0, slash));
    }
    FileWalker::Callbacks callbacks;
    callbacks.onEntry = [](const FileWalkEntry& entry) {
        return entry.isDirectory() ? WalkAction::proceed : WalkAction::skipDescendants;
    };
    callbacks.onDirectoryDone = [&](const FileWalkEntry& entry) {
        if (entry.depth > 0 && !needed.count(entry.relativePath)) ::rmdir(entry.path.c_str());
    };
    FileWalker().walk(place, callbacks);
}

// Puts every file of the previous build back from its copy, the program
// first, and removes the files only the new build has. Safe to run again
// after it was cut short. True when all of it was done.
bool putPreviousBack(const std::filesystem::path& place, const std::filesystem::path& aside, const FilePlan& plan,
                     const FileOps& ops) {
    bool done = true;
    const auto back = [&](const std::string& path) {
        if (ops.exists(aside / path)) done = installerTry([&] { ops.replace(aside / path, place / path); }) && done;
    };
    const std::set<std::string> previous(plan.previous.begin(), plan.previous.end());
    if (previous.count(plan.program)) back(plan.program);
    for (const auto& path : plan.previous) {
        if (path != plan.program) back(path);
    }
    for (const auto& path : plan.fresh) {
        if (!previous.count(path) && ops.exists(place / path))
            done = installerTry([&] { ops.remove(place / path); }) && done;
    }
    pruneFolders(place, plan.previous);
    return done;
}

// Puts in what of the new build is still staged, the program last, and
// removes the files only the previous build had. Safe to run again.
bool finishNew(const std::filesystem::path& place, const std::filesystem::path& staged, const FilePlan& plan,
               const FileOps& ops) {
    bool done = true;
    const auto in = [&](const std::string& path) {
        if (ops.exists(staged / path)) done = installerTry([&] { ops.replace(staged / path, place / path); }) && done;
    };
    for (const auto& path : plan.fresh) {
        if (path != plan.program) in(path);
    }
    in(plan.program);
    const std::set<std::string> fresh(plan.fresh.begin(), plan.fresh.end());
    for (const auto& path : plan.previous) {
        if (!fresh.count(path) && ops.exists(place / path))
            done = installerTry([&] { ops.remove(place / path); }) && done;
    }
    pruneFolders(place, plan.fresh);
    return done;
}

// What an install file by file will do, read before anything changes.
// @throws std::exception when it cannot be done so.
FilePlan planFileByFile(const StagedUpdate& staged, const FileOps& ops) {
    if (!ops.replace || !ops.copy) throw std::runtime_error("this drive can't exchange names");
    if (staged.appURL.parent_path() != staged.stagingDir)
        throw std::runtime_error("the new build is not in its staging folder");
    FilePlan plan;
    plan.staged = staged.appURL.filename().string();
    plan.program = "bin/" + UpdateBundleValidator::readInfo(staged.appURL).executable;
    plan.fresh = buildFiles(staged.appURL);
    plan.previous = buildFiles(staged.target.installURL);
    if (!ShippedFiles::isPlainPath(plan.program) ||
        std::find(plan.fresh.begin(), plan.fresh.end(), plan.program) == plan.fresh.end())
        throw UpdateBundleError::missingExecutable();
    return plan;
}

// On a drive that cannot exchange names: the install folder stays, and its
// files are replaced, each in one step, the program last.
Outcome replaceFileByFile(const StagedUpdate& staged, const FilePlan& plan, const FileOps& ops) {
    const auto& place = staged.target.installURL;
    const auto aside = staged.stagingDir / previousName;

    // The previous build's copy, whole before anything is replaced.
    try {
        for (const auto& path : plan.previous)
            ops.copy(place / path, aside / path);
        if (ops.writeNote) ops.writeNote(staged.stagingDir / planNoteName, planText(plan));
    } catch (const std::exception& error) {
        installerTry([&] { ops.remove(aside); });
        throw UpdateInstallError::couldNotMoveAside(installerDetail(error));
    }
    try {
        for (const auto& path : plan.fresh) {
            if (path != plan.program) ops.replace(staged.appURL / path, place / path);
        }
        ops.replace(staged.appURL / plan.program, place / plan.program);
    } catch (const std::exception& error) {
        const bool restored = putPreviousBack(place, aside, plan, ops);
        if (!restored) keepBackup(staged, ops);
        throw UpdateInstallError::couldNotMoveIn(installerDetail(error), restored, aside.string());
    }
    try {
        ops.verifyInstalled(place);
    } catch (const std::exception& error) {
        // From here a start after a kill puts the previous build back too.
        if (ops.writeNote) installerTry([&] { ops.writeNote(staged.stagingDir / rollbackNoteName, ""); });
        const bool restored = putPreviousBack(place, aside, plan, ops);
        if (!restored) keepBackup(staged, ops);
        throw UpdateInstallError::installedBundleRejected(installerDetail(error), restored, aside.string());
    }
    Outcome outcome{place, false, false};
    outcome.removedPrevious = finishNew(place, staged.appURL, plan, ops);
    // The staging folder still holds the previous build's copy when that failed.
    if (outcome.removedPrevious) outcome.cleanedStaging = installerTry([&] { ops.remove(staged.stagingDir); });
    return outcome;
}

} // namespace

Outcome swapInPlace(const StagedUpdate& staged, const FileOps& ops) {
    const auto& place = staged.target.installURL;
    refuseOtherFiles(staged.target.currentURL, ops);
    // Read now, used only where the drive cannot exchange names.
    std::optional<FilePlan> plan;
    std::string unplanned;
    try {
        plan = planFileByFile(staged, ops);
    } catch (const std::exception& error) {
        unplanned = installerDetail(error);
    }

    const InstallHold hold;
    if (!hold.held()) throw UpdateInstallError::couldNotPlaceNew("Reelkit is quitting");
    // Before anything moves: a start after an interrupted install learns
    // from it where the builds belong.
    if (ops.writeNote) {
        try {
            ops.writeNote(staged.stagingDir / targetNoteName, place.string() + "\n");
        } catch (const std::exception& error) {
            throw UpdateInstallError::couldNotPlaceNew(installerDetail(error));
        }
    }
    if (ops.exchange) {
        try {
            ops.exchange(staged.appURL, place);
            return finishExchanged(staged, ops);
        } catch (const UpdateExchangeUnsupported&) {
            // One file at a time, below.
        } catch (const UpdateInstallError&) {
            throw;
        } catch (const std::exception& error) {
            throw UpdateInstallError::couldNotPlaceNew(installerDetail(error));
        }
    }
    if (!plan) throw UpdateInstallError::couldNotMoveAside(unplanned);
    return replaceFileByFile(staged, *plan, ops);
}

Outcome installBeside(const StagedUpdate& staged, const FileOps& ops) {
    const auto& place = staged.target.installURL;
    const auto& current = staged.target.currentURL;
    refuseOtherFiles(current, ops);

    const InstallHold hold;
    if (!hold.held()) throw UpdateInstallError::couldNotPlaceNew("Reelkit is quitting");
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

// The holder must be a real folder of this user's that no one else may
// write in, or plant a note that moves things; on a drive that keeps no
// modes, no more than anyone may write beside it.
bool recoveryHolderIsOurs(const std::filesystem::path& holder) {
    struct stat status {};
    struct stat parent {};
    return ::lstat(holder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           ((status.st_mode & 077) == 0 || (::lstat(holder.parent_path().c_str(), &parent) == 0 &&
                                            UpdateTools::writableByNoOneMore(status, parent)));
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

// An install file by file that was cut short: finished once its program
// had been replaced and the new build had not failed its check, put back
// otherwise. What was done, or nothing when it could not all be done.
std::optional<std::string> recoverFileByFile(const std::filesystem::path& staging, const std::filesystem::path& place,
                                             const FilePlan& plan) {
    const auto ops = FileOps::live({});
    const auto staged = staging / plan.staged;
    const bool back = recoveryExists(staging / rollbackNoteName) || recoveryExists(staged / plan.program);
    if (back) {
        if (!putPreviousBack(place, staging / previousName, plan, ops)) return std::nullopt;
        return fmt::format("Put the previous build back in {} after an interrupted update.", place.string());
    }
    if (!finishNew(place, staged, plan, ops)) return std::nullopt;
    return fmt::format("Finished putting the new build in {} after an interrupted update.", place.string());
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
        if (const auto plan = place ? readPlan(staging) : std::nullopt; plan && recoveryExists(*place)) {
            const auto done = recoverFileByFile(staging, *place, *plan);
            if (!done) {
                recovery.kept.push_back(staging.string());
                continue;
            }
            recovery.restored.push_back(*done);
        } else {
            // A build moved aside with no word of where it belongs may be
            // the only copy of what ran: it stays for the user.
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
