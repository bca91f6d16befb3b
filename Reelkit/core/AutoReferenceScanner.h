#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace reelkit {

class MountTable;
class VolumePaths;
struct MasterConfig;

/// Finds the external data volumes that may be added as drives, and the
/// reference drive among drive paths. Synchronous; touches the file system
/// only to resolve links.
namespace AutoReferenceScanner {

struct Filters {
    bool skipCameraRolls = false;
    bool skipStartupVolume = false;
    /// A folder whose volumes are never offered; may be empty.
    std::string excludedDirectory;

    static Filters from(const MasterConfig& config);
};

struct ScanResult {
    /// The kept volumes, in input order.
    std::vector<std::filesystem::path> volumes;
    /// One line per volume skipped for a reason the user should see.
    std::vector<std::string> skipNotes;
};

/// Resolves symbolic links in a path; a path that cannot be resolved stays as it is.
using ResolveFn = std::function<std::filesystem::path(const std::filesystem::path&)>;
std::filesystem::path resolveLinks(const std::filesystem::path& path);

/// The volumes mounted directly under the mount roots, by name (plain,
/// case-sensitive order). Read from the mount table, so a hung volume is
/// never touched and an empty left-over folder is not a volume.
std::vector<std::filesystem::path> mountedVolumes(const VolumePaths& roots,
                                                  const MountTable& mounts);
/// The same for this system's roots and live mount table.
std::vector<std::filesystem::path> mountedVolumes();

/// Drops camera rolls (when asked), the startup volume (when `startupReal`
/// is given), volumes in the excluded folder, hidden volumes that do not
/// look like data drives, and volumes already listed in `existingPaths`.
/// Callers pass as `startupReal` the link-resolved path of "/" when
/// skipStartupVolume is on, and nothing otherwise.
ScanResult filterExternalVolumes(const std::vector<std::filesystem::path>& volumes,
                                 const std::vector<std::string>& existingPaths,
                                 const Filters& filters,
                                 const std::optional<std::filesystem::path>& startupReal,
                                 const ResolveFn& resolve = resolveLinks);

/// The first path whose last component ends in copy number one ("_1",
/// "_01", "_001A"), or nothing.
std::optional<std::filesystem::path> pickReference(const std::vector<std::string>& paths);

} // namespace AutoReferenceScanner
} // namespace reelkit
