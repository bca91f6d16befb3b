#pragma once

#include <optional>
#include <string>
#include <vector>

namespace reelkit {

/// One finished sync slot as the drive-label module imports it: the slot
/// (1-based), the source's folder name and the destinations that completed.
struct TagsmithSyncImportJob {
    struct Destination {
        std::string path;
        /// The destination's last path component.
        std::string volumeName;
        friend bool operator==(const Destination&, const Destination&) = default;
    };

    int slot = 0;
    /// Absent when the slot's source is blank.
    std::optional<std::string> sourceName;
    std::vector<Destination> destinations;

    friend bool operator==(const TagsmithSyncImportJob&, const TagsmithSyncImportJob&) = default;
};

} // namespace reelkit
