#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sync/SyncJobState.h"

namespace reelkit {

namespace SyncEngine {
struct EjectResult;
}

/// How a slot's run ended, as watch-triggered runs read it.
struct SyncWatchRunConclusion {
    enum class Kind { success, failed, cancelled };
    Kind kind = Kind::success;
    /// failed: the first failure's reason.
    std::string reason;
    /// success: the card files (relative to the card) some destination left
    /// out, its earlier copy of each being kept; in path order.
    std::vector<std::string> conflicts;

    static SyncWatchRunConclusion success() { return {}; }
    static SyncWatchRunConclusion failed(std::string why) { return {Kind::failed, std::move(why), {}}; }
    static SyncWatchRunConclusion cancelled() { return {Kind::cancelled, {}, {}}; }

    friend bool operator==(const SyncWatchRunConclusion&, const SyncWatchRunConclusion&) = default;
};

/// The decisions and texts of a slot run's start and end. The run keeps
/// its own list of outcomes (one per destination row: the resting state it
/// started with, replaced by the final state its destination run reported)
/// and decides from that list, never from the states on screen, which the
/// user may clear while the run is still ending.
namespace SyncSlotRun {

/// Over the outcomes in row order: any cancelled row makes the run
/// cancelled; else the first hash failure or failure gives failed with its
/// reason; else success.
SyncWatchRunConclusion distillRunConclusion(const std::vector<SyncJobState>& outcomes);

/// "2 ASC MHL hash failures recorded in MANIFEST"
std::string hashFailureReason(std::int64_t failedHashes, const std::string& manifest);

/// Slot 1 with auto eject on, not cancelled, and every row completed or
/// idle (a disabled, failed, cancelled or hash-failed row keeps the card in).
bool shouldAutoEject(int slot, bool autoEjectSourceSync1, bool cancelled,
                     const std::vector<SyncJobState>& outcomes);

/// "Sync N: source holds 3 files, 1.2 MB."
std::string sourceMeasurementLine(int slot, std::int64_t files, std::int64_t bytes);

/// "Sync N: button pressed at 2025-03-01T10:15:30.123Z. Spinning up 2 destination(s)."
std::string buttonPressedLine(int slot, std::chrono::system_clock::time_point at, std::size_t destinations);

/// "Sync N: Destination I skipped (disabled): PATH", I counted from 1.
std::string skippedDisabledLine(int slot, std::size_t index, const std::string& path);

/// The log line of an eject's result, with its severity's name
/// ("warning", "error" or "success").
struct EjectLine {
    std::string severity;
    std::string text;
    friend bool operator==(const EjectLine&, const EjectLine&) = default;
};
EjectLine ejectLine(const SyncEngine::EjectResult& result, const std::filesystem::path& mountPoint);

} // namespace SyncSlotRun
} // namespace reelkit
