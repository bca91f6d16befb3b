#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reelkit::AppInfo {

/// The application's identity, used where another copy or the updater must
/// recognise it.
std::string bundleIdentifier();
/// The maker's web site (the help menu's last entry).
std::string websiteURL();
/// The maker's support page (linked from the About panel).
std::string supportURL();
/// The marketing version set by the build ("3.0.0" when the build set none).
std::string version();
/// The build set by the build ("1" when the build set none).
std::string build();
/// build() as a number; see parseBuildNumber().
std::int64_t buildNumber();

/// `text` trimmed of blanks and tabs (not line breaks), read as a decimal
/// integer with an optional sign; 0 when that is empty, not such a number or
/// out of range.
std::int64_t parseBuildNumber(std::string_view text) noexcept;

/// `text` when it is not empty, else `fallback`: how version() and build()
/// treat a build that left them out.
std::string orFallback(std::string_view text, std::string_view fallback);

} // namespace reelkit::AppInfo
