#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sync/SyncJobState.h"

namespace reelkit {

/// One destination of a slot as control surfaces see it: which drive, and
/// how its latest run stands.
struct SyncDestinationStatus {
    /// 1 to 3.
    int slot = 1;
    /// Counted from 1, as the page numbers it.
    int destination = 1;
    /// As stored.
    std::string path;
    /// The job state's name: "idle", "copying", "completed",
    /// "completedWithFailures", "failed", "cancelled", …
    std::string state;
    /// The reason of a failure, the damage a seal found, or what the page shows.
    std::string message;
    /// completedWithFailures: the files whose hashes did not match.
    std::optional<std::int64_t> failedHashes;

    nlohmann::ordered_json toJson() const;
    friend bool operator==(const SyncDestinationStatus&, const SyncDestinationStatus&) = default;
};

/// The sync module in one object for control surfaces: one state word for
/// all three slots, overall progress, the file being copied, counts, the
/// names of slot 1's source and first destination, and the last failure.
struct SyncState {
    /// The state words, in this order. paused and verifying are never
    /// produced. copiedNotVerified: every run destination is copied, and
    /// some copy was not compared with the card.
    enum class Phase { idle, ready, syncing, paused, verifying, copiedNotVerified, complete, error };

    Phase state = Phase::idle;
    /// 0 to 1.
    double progress = 0;
    std::optional<std::string> sourceName;
    std::optional<std::string> destinationName;
    std::optional<std::string> currentFile;
    std::optional<std::int64_t> filesCompleted;
    std::optional<std::int64_t> filesTotal;
    std::optional<std::int64_t> bytesCompleted;
    std::optional<std::int64_t> bytesTotal;
    std::optional<std::string> lastError;
    /// What the runs could not do besides their copies (a global log that
    /// could not be written), which changes no outcome but must be said.
    std::vector<std::string> warnings;
    /// Every destination row of the three slots, in slot and row order.
    std::vector<SyncDestinationStatus> destinations;

    /// `state` and `progress` always; every other key only when present
    /// ("destinations" when there is at least one).
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const SyncState&, const SyncState&) = default;
};

std::string_view toString(SyncState::Phase phase) noexcept;

/// What the counts of a list of destination states come to.
struct SyncStatusProjection {
    /// Absent when no copy reports a percentage.
    std::optional<double> progress;
    std::optional<std::string> currentFile;
    std::optional<std::int64_t> filesCompleted;
    std::optional<std::int64_t> filesTotal;
    std::optional<std::int64_t> bytesCompleted;
    std::optional<std::int64_t> bytesTotal;

    /// Counts of the most recent copy or seal progress, else the sums over
    /// the completed destinations; progress is the mean over the states
    /// that are not idle, each by the bytes of its whole run when it tells
    /// them. Pure; any thread.
    static SyncStatusProjection of(const std::vector<SyncJobState>& states);

    friend bool operator==(const SyncStatusProjection&, const SyncStatusProjection&) = default;
};

/// The name of a job state's case ("completedWithFailures").
std::string_view stateName(const SyncJobState& state) noexcept;

/// The sync part of GET /status, with its envelope. A seal that found
/// damage is an error as much as a failed copy: the drive must not be
/// trusted, and a control surface must say so.
struct SyncStatusResponse {
    /// What the status is computed from, read from the sync module at one moment.
    struct Inputs {
        /// Slots 1, 2 and 3; one state per destination.
        std::array<std::vector<SyncJobState>, 3> slotStates;
        std::array<bool, 3> busy{};
        /// Slot 1's source and destinations as stored.
        std::string sync1Source;
        std::vector<std::string> sync1Destinations;
        /// The destination paths of slots 1, 2 and 3 as stored.
        std::array<std::vector<std::string>, 3> destinationPaths;
        /// The warnings of the slots' latest runs, slot by slot.
        std::vector<std::string> warnings;
    };

    bool ok = true;
    std::string app = "Reelkit";
    std::string server = "running";
    std::string version = "1.0";
    std::string timestamp;
    std::string page = "sync";
    SyncState sync;

    /// The status of a wired sync module.
    static SyncStatusResponse compute(const Inputs& inputs, std::string timestamp);
    /// Without an application model: not ok, idle, no progress, zero counts.
    static SyncStatusResponse unwired(std::string timestamp);

    nlohmann::ordered_json toJson() const;
};

} // namespace reelkit
