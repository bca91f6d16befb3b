#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

class VolumePaths;

/// Derives, from a slot's first destination, the same folder on every
/// other connected drive. Pure functions on path texts; the file system is
/// not looked at. Paths are trimmed of blanks and line breaks and, where
/// analysed, standardised ("." and ".." resolved, no trailing "/").
namespace SyncAutoLoad {

/// The reference's last component; nothing when empty or "/".
std::optional<std::string> targetFolder(std::string_view reference);
/// The volume folder (a mount root's direct child) holding the path.
std::optional<std::string> volumeRoot(std::string_view path, const VolumePaths& roots);
/// The reference's path below its volume folder; for a path outside the
/// roots, its last component.
std::optional<std::string> subpathBelowVolume(std::string_view reference, const VolumePaths& roots);
/// The trimmed reference first, then each other volume joined with the
/// reference's sub-path, without repeats, at most `maxCount` in all.
std::vector<std::string> fill(std::string_view reference, const std::vector<std::string>& externalVolumePaths,
                              int maxCount, const VolumePaths& roots);

} // namespace SyncAutoLoad
} // namespace reelkit
