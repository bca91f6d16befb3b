#include "sync/SyncSlotRun.h"

#include <algorithm>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "platform/LogText.h"
#include "sync/SyncPreflight.h"
#include "sync/SyncTimeline.h"
#include "sync/SyncVolumes.h"

namespace reelkit::SyncSlotRun {

SyncWatchRunConclusion distillRunConclusion(const std::vector<SyncJobState>& outcomes) {
    std::optional<std::string> reason;
    std::set<std::string> conflicts;
    for (const auto& outcome : outcomes) {
        if (outcome.is<SyncJobState::Cancelled>()) return SyncWatchRunConclusion::cancelled();
        if (const auto* completed = outcome.get<SyncJobState::Completed>())
            conflicts.insert(completed->conflicts.begin(), completed->conflicts.end());
        if (reason) continue;
        if (const auto* hashes = outcome.get<SyncJobState::CompletedWithFailures>()) {
            reason = hashFailureReason(hashes->failedHashes, hashes->manifest);
        } else if (const auto* failed = outcome.get<SyncJobState::Failed>()) {
            reason = failed->reason;
        }
    }
    if (reason) return SyncWatchRunConclusion::failed(*reason);
    auto success = SyncWatchRunConclusion::success();
    success.conflicts.assign(conflicts.begin(), conflicts.end());
    return success;
}

std::string hashFailureReason(std::int64_t failedHashes, const std::string& manifest) {
    return fmt::format("{} ASC MHL hash failure{} recorded in {}", failedHashes, failedHashes == 1 ? "" : "s",
                       manifest);
}

bool shouldAutoEject(int slot, bool autoEjectSourceSync1, bool cancelled,
                     const std::vector<SyncJobState>& outcomes) {
    if (slot != 1 || !autoEjectSourceSync1 || cancelled) return false;
    return std::all_of(outcomes.begin(), outcomes.end(), [](const SyncJobState& outcome) {
        // A card file some destination left out is not backed up there.
        const auto* completed = outcome.get<SyncJobState::Completed>();
        return (completed && completed->conflicts.empty()) || outcome.is<SyncJobState::Idle>();
    });
}

std::string sourceMeasurementLine(int slot, std::int64_t files, std::int64_t bytes) {
    return fmt::format("Sync {}: source holds {} file{}, {}.", slot, files, files == 1 ? "" : "s",
                       SyncEngine::preflightByteText(bytes));
}

std::string buttonPressedLine(int slot, std::chrono::system_clock::time_point at, std::size_t destinations) {
    return fmt::format("Sync {}: button pressed at {}. Spinning up {} destination(s).", slot,
                       SyncDebugRecord::timeText(at), destinations);
}

std::string skippedDisabledLine(int slot, std::size_t index, const std::string& path) {
    return fmt::format("Sync {}: Destination {} skipped (disabled): {}", slot, index + 1,
                       escapeLogControlCharacters(path));
}

EjectLine ejectLine(const SyncEngine::EjectResult& result, const std::filesystem::path& mountPoint) {
    using Kind = SyncEngine::EjectResult::Kind;
    const auto mount = escapeLogControlCharacters(mountPoint.string());
    switch (result.kind) {
    case Kind::notEjectable: return {"warning", "Auto Eject: " + result.message};
    case Kind::failed: return {"error", "Auto Eject failed: " + result.message};
    case Kind::ejected: return {"success", "Auto Eject: " + mount + " successfully ejected."};
    case Kind::unmounted:
        return {"success", "Auto Eject: " + mount + " unmounted \u2014 you may remove the card."};
    }
    return {"error", "Auto Eject failed: " + result.message};
}

} // namespace reelkit::SyncSlotRun
