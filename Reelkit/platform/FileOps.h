#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace reelkit {

/// Renames `from` to `to` only when nothing exists at `to`; an existing
/// entry there is never replaced (the call then fails with EEXIST).
/// The same as renameNoReplaceAt() on the current folder.
/// Returns the error, empty on success.
std::error_code renameNoReplace(const std::filesystem::path& from,
                                const std::filesystem::path& to) noexcept;

/// renameat(2) that never replaces: `to` in the folder `toDirectory` is
/// given `from` only when nothing is found under that name. Where the file
/// system lacks the kernel's no-replace flag (FAT, exFAT, FUSE, some
/// network file systems), a file is linked under the new name and its old
/// name removed, which cannot replace either; where it has no links
/// either, the name is looked up first (a small window remains between the
/// look-up and the rename). Returns the error, EEXIST when something is
/// there; empty on success.
std::error_code renameNoReplaceAt(int fromDirectory, const char* from, int toDirectory, const char* to) noexcept;

/// open(2) for paths of any length. A path longer than the system accepts
/// in one call (PATH_MAX, 4096 bytes on Linux) is opened through the open
/// folders along it, a few components at a time, with the same meaning:
/// links on the way are followed, `flags` apply to the last component.
/// Returns the descriptor, or -1 with errno set.
int openAnyLength(const std::filesystem::path& path, int flags, mode_t mode = 0) noexcept;

/// fstatat(2) for paths of any length, as above; `followLinks` decides for
/// the last component. Returns 0, or -1 with errno set.
int statAnyLength(const std::filesystem::path& path, struct stat& out, bool followLinks) noexcept;

/// The user's data folder as the environment names it, without Qt: the XDG
/// data home when XDG_DATA_HOME is absolute, else ".local/share" in HOME
/// ("/" without one), for engines that keep files of their own there.
std::filesystem::path dataHomeFromEnvironment();

/// Whether `error`, from flock(2), says that the drive keeps no locks at
/// all (a network home without its lock service) rather than anything
/// about the file.
bool driveKeepsNoLocks(int error) noexcept;

/// Why files cannot be made in a folder, as the system answers for this
/// process, without making anything.
struct FolderProblem {
    enum class Kind {
        /// The folder is there and may not be written (`reason`: "Read-only
        /// file system", "Permission denied").
        unwritable,
        /// `at`, the outermost part of the folder's path that is not there,
        /// cannot be made in the folder above it, for `reason`.
        cannotMake,
        /// `at`, the folder itself or one on its way, is no folder
        /// (`reason`: "a file", "a named pipe", …).
        notAFolder,
        /// `at` cannot be looked into, for `reason`.
        unreachable,
    };
    Kind kind = Kind::unwritable;
    std::filesystem::path at;
    std::string reason;

    /// The problem as a clause: `reason` alone for an unwritable folder,
    /// else what is wrong at `at` ("/srv/home is not there and cannot be
    /// made: Permission denied"), `at` written as `named` gives it.
    std::string text(const std::function<std::string(const std::filesystem::path&)>& named = {}) const;
};

/// What keeps this process from making files in `folder`, whether it is
/// there or would be made first (with its missing parents); nothing when it
/// is there and may be written, or every missing part of it could be made.
std::optional<FolderProblem> folderWriteProblem(const std::filesystem::path& folder);

} // namespace reelkit
