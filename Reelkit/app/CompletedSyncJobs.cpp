/*
 * Turns the sync settings and the slots' job states into the list of finished imports offered to
 * the label module. One helper handles a slot, pairing destinations with states by index and
 * giving nothing when none completed, and the public function keeps the slots in order.
 */
#include "app/CompletedSyncJobs.h"

#include "sync/SyncJobState.h"
#include "sync/SyncPathText.h"
#include "sync/SyncSettings.h"

namespace reelkit {
namespace {

std::optional<TagsmithSyncImportJob> jobOf(int slot, const std::string& source,
                                           const std::vector<std::string>& destinations,
                                           const std::vector<SyncJobState>* states) {
    TagsmithSyncImportJob job;
    job.slot = slot;
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        const std::string_view path = detail::trimmedPathText(destinations[i]);
        // With three destinations and two states, index 2 is skipped, and a null list skips them
        // all.
        if (path.empty() || !states || i >= states->size()) continue;
        if (!(*states)[i].is<SyncJobState::Completed>()) continue;
        job.destinations.push_back({std::string(path), detail::lastPathComponent(path)});
    }
    if (job.destinations.empty()) return std::nullopt;
    const std::string_view trimmedSource = detail::trimmedPathText(source);
    // A blank source does not drop the job; its name just stays unset.
    if (!trimmedSource.empty()) job.sourceName = detail::lastPathComponent(trimmedSource);
    return job;
}

} // namespace

std::vector<TagsmithSyncImportJob> completedSyncJobs(
    const SyncSettings& settings, const std::vector<std::vector<SyncJobState>>& slotStates) {
    // Slots are indexed from 0 here but numbered from 1 in the jobs. Null means no states were
    // given.
    const auto statesOf = [&](std::size_t slot) {
        return slot < slotStates.size() ? &slotStates[slot] : nullptr;
    };
    std::vector<TagsmithSyncImportJob> jobs;
    if (auto job = jobOf(1, settings.sync1Source, settings.sync1Destinations, statesOf(0)))
        jobs.push_back(std::move(*job));
    if (auto job = jobOf(2, settings.sync2Source, settings.sync2Destinations, statesOf(1)))
        jobs.push_back(std::move(*job));
    return jobs;
}

} // namespace reelkit
