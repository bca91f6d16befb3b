#pragma once

#include <string_view>

namespace reelkit::UpdateSite {

/// The maker's update site, named in the updater's messages.
inline constexpr std::string_view host = "reelkit.app";

} // namespace reelkit::UpdateSite
