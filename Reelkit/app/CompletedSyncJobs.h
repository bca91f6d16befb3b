#pragma once

#include <optional>
#include <string>
#include <vector>

#include "labels/view_model/TagsmithSyncImportJob.h"

namespace reelkit {

class SyncJobState;
struct SyncSettings;

/// The jobs of sync slots 1 and 2 (the third is never offered) that have at
/// least one completed destination, slot 1 first. A destination counts when
/// its trimmed path is not blank and the job state at its index is
/// `Completed`: a run with failures, a cancelled, failed or running one does
/// not, and neither does a destination without a state.
/// @param slotStates the job states of each slot, by destination index.
std::vector<TagsmithSyncImportJob> completedSyncJobs(
    const SyncSettings& settings, const std::vector<std::vector<SyncJobState>>& slotStates);

} // namespace reelkit
