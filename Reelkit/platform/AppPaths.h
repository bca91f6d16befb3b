#pragma once

#include <filesystem>
#include <optional>

namespace reelkit::AppPaths {

// The folders below come from the environment (HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME) with the bytes it holds: a folder whose
// name is not UTF-8 is still the user's folder, and reading it through a
// text type would turn those bytes into U+FFFD and name another folder.
// In Qt's test mode they are Qt's test folders.

/// The user's application-data folder (the XDG data home, ~/.local/share by
/// default); nothing when the platform reports none.
std::optional<std::filesystem::path> applicationSupport();

/// Reelkit's own data folder inside applicationSupport(): ledgers, presets
/// and other files the application keeps for itself.
std::optional<std::filesystem::path> reelkitData();

/// The user's settings folder (the XDG config home, ~/.config by default).
std::filesystem::path configHome();

/// The user's cache folder (the XDG cache home, ~/.cache by default).
std::filesystem::path cacheHome();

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
