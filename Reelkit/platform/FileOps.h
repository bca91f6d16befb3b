#pragma once

#include <filesystem>
#include <system_error>

namespace reelkit {

/// Renames `from` to `to` only when nothing exists at `to`; an existing
/// entry there is never replaced (the call then fails with EEXIST).
/// Returns the error, empty on success.
std::error_code renameNoReplace(const std::filesystem::path& from,
                                const std::filesystem::path& to) noexcept;

} // namespace reelkit
