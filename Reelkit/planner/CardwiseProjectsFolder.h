#pragma once

#include <filesystem>
#include <optional>

namespace reelkit {

/// Where saved shows live: "Cardwise/Projects" in Reelkit's data folder;
/// nothing when the system reports no data folder (then shows cannot be
/// saved, rather than landing in a shared temporary folder).
std::optional<std::filesystem::path> cardwiseProjectsFolder();

} // namespace reelkit
