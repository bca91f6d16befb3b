#pragma once

#include <filesystem>
#include <optional>

namespace reelkit::AppPaths {

/// The user's application-data folder (the XDG data home, ~/.local/share by
/// default); nothing when the platform reports none.
std::optional<std::filesystem::path> applicationSupport();

/// Reelkit's own data folder inside applicationSupport(): ledgers, presets
/// and other files the application keeps for itself.
std::optional<std::filesystem::path> reelkitData();

/// The frame-line tool's autosave file: autosave.json in the folder
/// TarsilFrameLineTool inside applicationSupport(). The tool writes it and the planner reads it,
/// so both must ask here. The folder is created on every call (a failure is
/// left to the write that follows). Nothing when there is no data folder:
/// a fallback in the shared temporary folder would let another user plant a
/// state, so autosave is off instead.
std::optional<std::filesystem::path> frameLineAutosaveFile();

/// The user's home folder.
std::filesystem::path home();

/// The user's desktop folder (the XDG desktop folder, ~/Desktop by default).
std::filesystem::path desktop();

} // namespace reelkit::AppPaths
