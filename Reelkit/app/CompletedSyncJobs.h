#pragma once

#include <optional>
#include <string>
#include <vector>

namespace reelkit {

class SyncJobState;
struct SyncSettings;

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

/// The jobs of sync slots 1 and 2 (the third is never offered) that have at
/// least one completed destination, slot 1 first. A destination counts when
/// its trimmed path is not blank and the job state at its index is
/// `Completed`: a run with failures, a cancelled, failed or running one does
/// not, and neither does a destination without a state.
/// @param slotStates the job states of each slot, by destination index.
std::vector<TagsmithSyncImportJob> completedSyncJobs(
    const SyncSettings& settings, const std::vector<std::vector<SyncJobState>>& slotStates);

} // namespace reelkit
