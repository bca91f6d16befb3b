#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace reelkit {

/// The commands a control surface may send. The stored value of each is its
/// name on the wire ("/command/<name>", button mappings, log lines).
enum class AppCommand {
    syncSelectedJob,
    syncSelectedJob2,
    syncSelectedJob3,
    pauseSync,
    resumeSync,
    cancelSync,
    verifySelectedSync,
    openSourceFolder,
    openDestinationFolder,
    exportReport,
    ejectCompletedDrives,
};

inline constexpr std::array<AppCommand, 11> allAppCommands{
    AppCommand::syncSelectedJob,
    AppCommand::syncSelectedJob2,
    AppCommand::syncSelectedJob3,
    AppCommand::pauseSync,
    AppCommand::resumeSync,
    AppCommand::cancelSync,
    AppCommand::verifySelectedSync,
    AppCommand::openSourceFolder,
    AppCommand::openDestinationFolder,
    AppCommand::exportReport,
    AppCommand::ejectCompletedDrives,
};

/// The wire name ("syncSelectedJob", ...).
std::string_view toString(AppCommand command) noexcept;
/// The command whose wire name is exactly `name` (case-sensitive).
std::optional<AppCommand> appCommandFromString(std::string_view name) noexcept;
/// The short name shown in the button-mapping picker ("Sync 1", "Pause Sync").
std::string_view displayName(AppCommand command) noexcept;

/// What the command catalogue says of one command. These are constants: they
/// do not follow the state of the sync module.
struct AppCommandCatalogText {
    std::string_view label;
    bool available = false;
    bool requiresConfirmation = false;
    /// Present exactly when the command is not available.
    std::optional<std::string_view> unavailableReason;
};

AppCommandCatalogText catalogText(AppCommand command) noexcept;

} // namespace reelkit
