#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sync/RsyncRunner.h"
#include "sync/SyncVolumes.h"

namespace reelkit {

struct SyncSettings;

namespace SyncEngine {

/// A path given to the copy command is not one it can pass safely.
class SyncCommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One copy program to run: argv without a shell.
struct Command {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    /// One line naming the copy mode, for the logs.
    std::string modeNote;
    /// The copy itself compares content by checksum.
    bool verifies = false;
    /// The plain cp copy, which prints no rsync progress or statistics.
    bool isNativeCP = false;
    /// Variables set for the program on top of ours: a fixed locale, so
    /// that its numbers and messages read the same for every user.
    std::vector<std::pair<std::string, std::string>> environment;

    friend bool operator==(const Command&, const Command&) = default;
};

/// Whether copies may run at a raised priority: the effective user is root.
/// Decided once per process.
bool canElevatePriority();

/// The command that copies `source` into `destination`: rsync with
/// arguments by flavour, version, mode and tier, or "/bin/cp -R" when the
/// settings ask for it or no rsync is given; wrapped in "nice -n -10" when
/// running as root. `sourcePathArgument`, when not empty, is the source as
/// the caller wants it passed: a trailing "/" copies the folder's contents
/// into the destination, none copies the folder itself into it.
/// Reads the destination's file-system type for the mode note.
/// @throws SyncCommandError when the source or destination is not absolute.
Command buildCommand(const std::filesystem::path& source, const std::filesystem::path& destination,
                     const SyncSettings& settings, const std::optional<RsyncRunner>& rsync,
                     std::string_view sourcePathArgument = {});

/// Leaves the regular files at `paths` (relative to the folder the copy
/// lands in) out of an rsync command: rsync neither reads nor replaces
/// them, whatever stands under their names in the destination. Each is
/// matched by its whole name, wildcard characters in it taken as they are.
/// `sourcePathArgument` is the source as the command was built with it.
void leaveOut(Command& command, std::string_view sourcePathArgument, const std::vector<std::string>& paths);

/// buildCommand() with the file-system class and the priority given.
Command buildCommand(const std::filesystem::path& source, const std::filesystem::path& destination,
                     const SyncSettings& settings, const std::optional<RsyncRunner>& rsync,
                     std::string_view sourcePathArgument, DestinationFilesystem filesystem,
                     bool elevatePriority);

} // namespace SyncEngine
} // namespace reelkit
