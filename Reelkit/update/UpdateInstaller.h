#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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
        /// The install folder holds something its build did not ship, which
        /// replacing the folder would take with it. Nothing was changed.
        holdsOtherFiles,
    };

    static UpdateInstallError destinationOccupied(const std::string& path);
    static UpdateInstallError couldNotPlaceNew(std::string_view detail);
    static UpdateInstallError couldNotMoveAside(std::string_view detail);
    static UpdateInstallError couldNotMoveIn(std::string_view detail, bool restored, const std::string& backupPath);
    static UpdateInstallError installedBundleRejected(std::string_view detail, bool restored,
                                                      const std::string& backupPath);
    static UpdateInstallError rejectedCopyStuck(std::string_view detail, const std::string& rejectedPath,
                                                const std::string& currentPath);
    /// `detail` as ShippedFiles::unshipped words it.
    static UpdateInstallError holdsOtherFiles(const std::string& folder, const std::string& detail);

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

/// The file system cannot exchange two names in one step (FAT, exFAT and
/// most FUSE file systems): the installer then replaces one file at a time.
class UpdateExchangeUnsupported : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Puts a validated build where the running one is, undoing its own steps
/// when one fails, so that a program lies at the install path at every
/// moment, whatever ends the process.
///
/// Where the file system can, the new build and the installed one swap
/// names in one step. Elsewhere the install folder stays where it is: the
/// previous build's files are copied aside, then each file of the new build
/// is renamed over the one it replaces, the program last, which is the
/// moment the new build takes over. Notes in the staging folder name the
/// install path and the files of both builds first, so that
/// recoverInterrupted(), run by the next start of the program at the
/// install path, puts the previous build back when the install was cut
/// short before the program was replaced, and finishes it after.
namespace UpdateInstaller {

/// The installer's file operations; replaceable for tests. Each may be
/// called from any thread.
struct FileOps {
    /// Renames; never replaces an item at the destination.
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> move;
    /// Swaps the names of two existing items in one step; throws
    /// UpdateExchangeUnsupported where the file system cannot. Empty: never
    /// tried.
    std::function<void(const std::filesystem::path& a, const std::filesystem::path& b)> exchange;
    /// Renames the file or link `from` over the one at `to` in one step
    /// (what ran from the replaced file keeps running), making the folders
    /// `to` lies in; flushed to disk.
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> replace;
    /// Copies the file `from` with its mode (a link as a link) to the new
    /// `to`, making the folders it lies in; flushed to disk.
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> copy;
    /// Writes `text` as the note file `note`, replacing an earlier one,
    /// flushed to disk. Empty: no notes.
    std::function<void(const std::filesystem::path& note, const std::string& text)> writeNote;
    std::function<void(const std::filesystem::path&)> remove;
    std::function<bool(const std::filesystem::path&)> exists;
    /// Throws when the install folder there must not stay installed.
    std::function<void(const std::filesystem::path&)> verifyInstalled;
    /// What the install folder holds besides the files its build shipped,
    /// read before anything moves; nothing when it holds only those. Empty:
    /// not asked.
    std::function<std::optional<std::string>(const std::filesystem::path& folder)> unshipped;

    /// renameat2(RENAME_NOREPLACE), renameat2(RENAME_EXCHANGE) and rename(2),
    /// copies and notes flushed to disk, a removal that never follows
    /// links, the validator (no signature step on this platform) for
    /// `expecting`, and the install folder's list of shipped files, every
    /// file's digest compared.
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
/// The note naming the install path (one line, the path).
inline constexpr std::string_view targetNoteName = "install-target";
/// The note of an install file by file: the staged build's folder, the
/// program and the files of both builds; written once the previous build's
/// copy is whole.
inline constexpr std::string_view planNoteName = "install-files";
/// The note of an install whose new build failed its check once in place:
/// what is there goes back, whatever has been replaced.
inline constexpr std::string_view rollbackNoteName = "install-rollback";
/// The mark of a staging folder that holds a backup the user was told of.
inline constexpr std::string_view keptNoteName = "backup-kept";

/// Keeps the process from ending while an install is under way: exit()
/// (which the toolkit calls when its display goes away, so that nothing
/// else gets to wait) waits, before it destroys any static made until the
/// hold was taken, until every hold has been released; once the process is
/// ending no hold is given, so that no install begins. The installer holds
/// one while it changes anything.
class InstallHold {
public:
    InstallHold();
    ~InstallHold();
    InstallHold(const InstallHold&) = delete;
    InstallHold& operator=(const InstallHold&) = delete;
    /// False once the process has begun to end.
    bool held() const noexcept { return m_held; }

private:
    bool m_held = false;
};

/// The new build takes the old one's name: both swap names in one step, or,
/// where the file system cannot, the new build's files replace the old
/// one's one at a time. @throws UpdateInstallError
Outcome swapInPlace(const StagedUpdate& staged, const FileOps& ops);
/// The new build gets a new name beside the old one. @throws UpdateInstallError
Outcome installBeside(const StagedUpdate& staged, const FileOps& ops);
/// swapInPlace() when the target's two paths are equal, else installBeside().
Outcome install(const StagedUpdate& staged, const FileOps& ops);

/// What recoverInterrupted() did, one sentence each.
struct Recovery {
    /// "Put the previous build back at PATH after an interrupted update." and the like.
    std::vector<std::string> restored;
    /// Staging folders that still hold a build no install path has: kept.
    std::vector<std::string> kept;
};

/// Run at start, before any update of this run: puts right what an install
/// or a download cut short left beside `installFolder`. An install file by
/// file is finished when its program had been replaced, and its previous
/// build put back otherwise (or when the new build had failed its check).
/// Where a note names an install path that is empty (an install of an
/// earlier version, ended between its two moves), the previous build is
/// moved back, or, without one, the new build is moved in. Then every
/// staging folder is removed (an interrupted download or unpacking leaves
/// tens of megabytes) except one that holds a backup a failed install told
/// the user of, or a previous build with no note. Only a holder folder of
/// this user's that no one else may write in (beyond what the drive lets
/// anyone) is touched, and a note may name only a place beside it.
Recovery recoverInterrupted(const std::filesystem::path& installFolder);

} // namespace UpdateInstaller

} // namespace reelkit
