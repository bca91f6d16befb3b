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

/// The user's home folder.
std::filesystem::path home();

/// The user's desktop folder (the XDG desktop folder, ~/Desktop by default).
std::filesystem::path desktop();

} // namespace reelkit::AppPaths
