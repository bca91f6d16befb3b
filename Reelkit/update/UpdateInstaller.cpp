#include "update/UpdateInstaller.h"

#include <fmt/format.h>

#include "platform/FileOps.h"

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
    ops.remove = [](const std::filesystem::path& path) { std::filesystem::remove_all(path); };
    ops.exists = [](const std::filesystem::path& path) {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(path, error));
    };
    ops.verifyInstalled = [expecting](const std::filesystem::path& path) {
        UpdateBundleValidator::validate(path, expecting);
    };
    return ops;
}

Outcome swapInPlace(const StagedUpdate& staged, const FileOps& ops) {
    const auto& place = staged.target.installURL;
    const auto aside = staged.stagingDir / previousName;
    const auto rejected = staged.stagingDir / rejectedName;

    try {
        ops.move(place, aside);
    } catch (const std::exception& error) {
        throw UpdateInstallError::couldNotMoveAside(installerDetail(error));
    }
    try {
        ops.move(staged.appURL, place);
    } catch (const std::exception& error) {
        const bool restored = installerTry([&] { ops.move(aside, place); });
        throw UpdateInstallError::couldNotMoveIn(installerDetail(error), restored, aside.string());
    }
    try {
        ops.verifyInstalled(place);
    } catch (const std::exception& error) {
        const bool restored = installerTry([&] { ops.move(place, rejected); }) &&
                              installerTry([&] { ops.move(aside, place); });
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

} // namespace UpdateInstaller

} // namespace reelkit
