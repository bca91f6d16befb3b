#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// A tool could not be started or ended with a failure. `what()` is the
/// sentence shown to the user.
class UpdateToolsError : public std::runtime_error {
public:
    enum class Kind { launchFailed, nonZeroExit, diskFull };

    static UpdateToolsError launchFailed(std::string_view tool, std::string_view detail);
    static UpdateToolsError nonZeroExit(std::string_view tool, int status, std::string_view output);
    /// Unpacking ran out of space in `folder`.
    static UpdateToolsError diskFull(const std::string& folder);

    Kind kind() const noexcept { return m_kind; }

private:
    UpdateToolsError(Kind kind, const std::string& sentence) : std::runtime_error(sentence), m_kind(kind) {}
    Kind m_kind;
};

/// The updater's contacts with the file system and the system's tools.
namespace UpdateTools {

struct CommandResult {
    int status = 0;
    /// Standard output followed by standard error, trimmed at both ends.
    std::string output;
};

/// Name of the folder beside an install folder that holds staging folders.
inline constexpr std::string_view stagingParentName = ".Reelkit-update-staging";
inline constexpr std::string_view unzipTool = "/usr/bin/unzip";

/// Runs `executable` with `arguments` (no shell) to its end.
/// A non-zero exit is not an error here. @throws UpdateToolsError launchFailed.
CommandResult run(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

/// The last `lines` non-blank lines of `text`, each trimmed of blanks,
/// joined by one space.
std::string tail(std::string_view text, int lines);

/// Whether `entry` (as lstat read it) lets no one but its owner write
/// where `container`, the folder it lies in, does not already: on a drive
/// that keeps no modes (exFAT, FAT) every entry reads alike, however it was
/// set, and none can be kept more private than the drive itself; whoever
/// may write there may replace the install itself.
bool writableByNoOneMore(const struct stat& entry, const struct stat& container);

/// Creates `folder` (its parent must exist) readable by its owner only, or
/// accepts an existing one that is a real folder of ours, tightening its
/// mode to 0700. The mode is read back after it is set: where the drive
/// keeps none (exFAT answers the change and keeps nothing), the folder is
/// accepted when no one may write in it who may not write in its parent
/// (writableByNoOneMore). A link, another owner's folder or anything else
/// is refused: another user could otherwise swap what lies inside.
/// @throws std::filesystem::filesystem_error
void makePrivateFolder(const std::filesystem::path& folder);

/// Creates a new file for writing, 0600; fails when anything (a link
/// included) already lies at `path`. Returns the open descriptor.
/// @throws std::filesystem::filesystem_error
int createExclusiveFile(const std::filesystem::path& path);

/// A new private staging folder on the install location's volume:
/// "<parent>/.Reelkit-update-staging/Reelkit-update-<UUID>".
/// @throws std::filesystem::filesystem_error
std::filesystem::path stagingDirectory(const std::filesystem::path& installLocation);

/// How much an archive may unpack to.
struct UnpackLimits {
    /// An install folder compresses to a third of its size or so; an
    /// archive that unpacks to far more is a decompression bomb.
    static constexpr std::uint64_t maxExpansion = 20;
    /// Below this nothing is refused for its size (a tiny archive).
    static constexpr std::uint64_t minimumBytes = 64ull * 1024 * 1024;

    /// Files, folders and links together.
    std::uint64_t maxEntries = 65'536;
    /// The bytes of all files together.
    std::uint64_t maxBytes = minimumBytes;

    /// The limits for an archive of `archiveBytes` (the download was held
    /// to the size its signed manifest states).
    static UnpackLimits forArchive(std::uint64_t archiveBytes);
};

/// Unpacks `zip` into the empty private folder `into` with unzip. Entry
/// names that are absolute or hold "..", and an archive whose declared
/// totals pass `limits`, are refused before anything is unpacked;
/// afterwards the tree is walked without following links, and a link whose
/// target leads outside `into` (read, never followed, so also a link to
/// nothing), a device, pipe or socket, a setuid or setgid file, or more
/// entries or bytes than `limits` allow is refused. Write permission for
/// group and others is taken away from what stays. On a refusal `into` is
/// removed. unzip runs without a terminal to ask (its input is empty), and a
/// full disk is reported as such rather than with unzip's question.
/// @throws UpdateBundleError unsafeArchive, UpdateToolsError, std::filesystem::filesystem_error
void extractArchive(const std::filesystem::path& zip, const std::filesystem::path& into,
                    const UnpackLimits& limits);
/// With the limits for the archive's own size.
void extractArchive(const std::filesystem::path& zip, const std::filesystem::path& into);

} // namespace UpdateTools

} // namespace reelkit
