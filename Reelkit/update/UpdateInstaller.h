#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "update/UpdateBundleValidator.h"
#include "update/UpdateInstallPolicy.h"
#include "update/UpdateManifest.h"

namespace reelkit {

/// A validated install folder waiting in its staging folder.
struct StagedUpdate {
    UpdateManifest manifest;
    std::filesystem::path appURL;
    std::filesystem::path stagingDir;
    UpdateInstallPolicy::Target target;
    friend bool operator==(const StagedUpdate&, const StagedUpdate&) = default;
};

/// An installation step failed. `what()` is the sentence shown to the user;
/// restored() tells whether the previous build is back in its place and
/// backupPath() where it lies when it is not.
class UpdateInstallError : public std::runtime_error {
public:
    enum class Kind {
        destinationOccupied,
        couldNotPlaceNew,
        couldNotMoveAside,
        couldNotMoveIn,
        installedBundleRejected,
        /// Installed beside, failed verification, and the rejected copy
        /// could not be moved away: it still lies at the new name.
        rejectedCopyStuck,
    };

    static UpdateInstallError destinationOccupied(const std::string& path);
    static UpdateInstallError couldNotPlaceNew(std::string_view detail);
    static UpdateInstallError couldNotMoveAside(std::string_view detail);
    static UpdateInstallError couldNotMoveIn(std::string_view detail, bool restored, const std::string& backupPath);
    static UpdateInstallError installedBundleRejected(std::string_view detail, bool restored,
                                                      const std::string& backupPath);
    static UpdateInstallError rejectedCopyStuck(std::string_view detail, const std::string& rejectedPath,
                                                const std::string& currentPath);

    Kind kind() const noexcept { return m_kind; }
    bool restored() const noexcept { return m_restored; }
    const std::string& backupPath() const noexcept { return m_backupPath; }

private:
    UpdateInstallError(Kind kind, const std::string& sentence, bool restored, std::string backupPath)
        : std::runtime_error(sentence), m_kind(kind), m_restored(restored), m_backupPath(std::move(backupPath)) {}
    Kind m_kind;
    bool m_restored;
    std::string m_backupPath;
};

/// Puts a validated build where the running one is, undoing its own steps
/// when one fails.
namespace UpdateInstaller {

/// The installer's file operations; replaceable for tests. Each may be
/// called from any thread.
struct FileOps {
    /// Renames; never replaces an item at the destination.
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> move;
    std::function<void(const std::filesystem::path&)> remove;
    std::function<bool(const std::filesystem::path&)> exists;
    /// Throws when the install folder there must not stay installed.
    std::function<void(const std::filesystem::path&)> verifyInstalled;

    /// renameat2(RENAME_NOREPLACE), a removal that never follows links, and
    /// the validator (no signature step on this platform) for `expecting`.
    static FileOps live(const UpdateBundleValidator::Expectation& expecting);
};

struct Outcome {
    std::filesystem::path installURL;
    bool removedPrevious = false;
    bool cleanedStaging = false;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

/// Names inside the staging folder.
inline constexpr std::string_view previousName = "previous.app";
inline constexpr std::string_view rejectedName = "rejected.app";

/// The new build takes the old one's name. @throws UpdateInstallError
Outcome swapInPlace(const StagedUpdate& staged, const FileOps& ops);
/// The new build gets a new name beside the old one. @throws UpdateInstallError
Outcome installBeside(const StagedUpdate& staged, const FileOps& ops);
/// swapInPlace() when the target's two paths are equal, else installBeside().
Outcome install(const StagedUpdate& staged, const FileOps& ops);

} // namespace UpdateInstaller

} // namespace reelkit
