/*
 * Keeps the fixed texts of the commands in one constant table and answers the lookups from it.
 * Going from a command to its text uses the enum's numeric value as the row index, while going
 * from a wire name to a command searches the rows. The returned views point at string literals, so
 * they stay valid for the whole run and nothing is allocated.
 */
#include "core/AppCommand.h"

namespace reelkit {
namespace {

constexpr std::string_view notInSyncEngine =
    "Pause and resume are not implemented in the sync engine yet.";
constexpr std::string_view needsConfirmation =
    "Requires an in-app confirmation flow that is not implemented for HTTP yet.";

struct CommandText {
    AppCommand command;
    std::string_view name;
    std::string_view displayName;
    std::string_view label;
    bool available;
    bool requiresConfirmation;
    std::string_view unavailableReason; // empty when available
};

// Rows must stand in the enum's declaration order, because textOf() indexes by value: cancelSync
// has value 5 and is the sixth row. With two rows swapped, each command would show the other's
// texts.
constexpr std::array<CommandText, 11> commandTexts{{
    {AppCommand::syncSelectedJob, "syncSelectedJob", "Sync 1", "Sync 1", true, false, {}},
    {AppCommand::syncSelectedJob2, "syncSelectedJob2", "Sync 2", "Sync 2", true, false, {}},
    {AppCommand::syncSelectedJob3, "syncSelectedJob3", "Sync 3", "Sync 3", true, false, {}},
    {AppCommand::pauseSync, "pauseSync", "Pause Sync", "Pause current sync", false, false,
     notInSyncEngine},
    {AppCommand::resumeSync, "resumeSync", "Resume Sync", "Resume paused sync", false, false,
     notInSyncEngine},
    {AppCommand::cancelSync, "cancelSync", "Cancel Sync", "Cancel sync (confirmation required)",
     false, true, needsConfirmation},
    {AppCommand::verifySelectedSync, "verifySelectedSync", "Verify Selected Sync",
     "Verify selected sync", false, false, "Verify pass is not implemented yet."},
    {AppCommand::openSourceFolder,
     "openSourceFolder",
     "Open Source Folder",
     "Reveal source folder in the file manager",
     true,
     false,
     {}},
    {AppCommand::openDestinationFolder,
     "openDestinationFolder",
     "Open Destination Folder",
     "Reveal destination folder in the file manager",
     true,
     false,
     {}},
    {AppCommand::exportReport, "exportReport", "Export Report", "Export sync report", false, false,
     "Report export is not implemented yet."},
    {AppCommand::ejectCompletedDrives, "ejectCompletedDrives", "Eject Completed Drives",
     "Eject completed drives (confirmation required)", false, true, needsConfirmation},
}};

// There is no range check, so the value must be one of the enumerators.
const CommandText& textOf(AppCommand command) noexcept {
    return commandTexts[static_cast<std::size_t>(command)];
}

} // namespace

std::string_view toString(AppCommand command) noexcept {
    return textOf(command).name;
}

std::optional<AppCommand> appCommandFromString(std::string_view name) noexcept {
    // Whole names are compared, so "syncSelectedJob" does not stop at "syncSelectedJob2", and an
    // empty name finds nothing.
    for (const auto& text : commandTexts)
        if (text.name == name) return text.command;
    return std::nullopt;
}

std::string_view displayName(AppCommand command) noexcept {
    return textOf(command).displayName;
}

AppCommandCatalogText catalogText(AppCommand command) noexcept {
    const auto& text = textOf(command);
    AppCommandCatalogText result{text.label, text.available, text.requiresConfirmation, {}};
    // Assigned only here because even an empty view would make the optional count as present.
    if (!text.available) result.unavailableReason = text.unavailableReason;
    return result;
}

} // namespace reelkit
