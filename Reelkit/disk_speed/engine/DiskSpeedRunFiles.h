#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/MountTable.h"

namespace reelkit {

/// The project log holds bytes that are not UTF-8 text; it was left as it is.
class DiskSpeedProjectLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The files a finished run leaves: drive reports, the project log and the
/// CSV speed log. No Qt; the view model decides when each is written.
namespace DiskSpeedRunFiles {

inline constexpr const char* projectLogTitle = "DiskSpeed Project Log";
inline constexpr const char* suggestedProjectLogName = "DiskSpeed Project Log.txt";
inline constexpr const char* csvLogFolder = "Reelkit/DiskSpeed Logs";

/// The root of the volume holding a directory and the volume's name.
struct VolumeRoot {
    std::filesystem::path url;
    std::string name;
};

/// The mount that holds `directory` (links resolved), named after its last
/// path component ("/" for the root file system); nothing when no mount
/// holds it.
std::optional<VolumeRoot> volumeRoot(const std::filesystem::path& directory,
                                     const MountTable& mounts);

/// "DiskSpeed Test - " + the volume name with "/" and ":" made "-" + ".txt".
std::string driveReportFileName(std::string_view volumeName);

/// The project log after appending `block` to `existing`: a title for an
/// empty log, every earlier block kept, anything after the last footer
/// dropped, one footer at the end.
std::string projectLogText(std::string_view existing, std::string_view block);

/// Appends `block` to the project log at `path` (a missing file counts as
/// empty) and rewrites it atomically.
/// @throws FileError when it cannot be read or written;
///         DiskSpeedProjectLogError when it is not UTF-8 (nothing written).
void appendProjectSession(std::string_view block, const std::filesystem::path& path);

/// "DiskSpeed_CSV_Speed_Log_<yyyy-MM-dd_HH-mm-ss>.csv".
std::string csvFileName(std::string_view fileTimestamp);

/// Writes `text` under the first free name of `name`, "name (2).ext",
/// "name (3).ext", … in `folder` (created when missing); an existing file
/// is never replaced. Returns the path written.
/// @throws FileError, std::filesystem::filesystem_error
std::filesystem::path writeUniqueFile(std::string_view text, const std::filesystem::path& folder,
                                      const std::string& name);

} // namespace DiskSpeedRunFiles

} // namespace reelkit
