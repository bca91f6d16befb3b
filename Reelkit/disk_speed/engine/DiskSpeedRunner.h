#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/LogSeverity.h"
#include "disk_speed/engine/DiskSpeedEngine.h"
#include "disk_speed/engine/DiskSpeedModel.h"
#include "disk_speed/engine/DiskSpeedSettings.h"
#include "disk_speed/engine/RawDiskIO.h"

namespace reelkit {

/// The raw passes the runner makes; tests give fakes.
struct DiskSpeedPasses {
    using Pass = std::function<RawDiskIO::Result(const std::string& path, std::int64_t size,
                                                 const RawDiskIO::Options& options,
                                                 const RawDiskIO::ProgressFn& progress, std::stop_token stop)>;
    Pass write;
    Pass read;
    /// Makes the transfer buffer a turn's passes share, for chunks of the
    /// given size; absent: each pass makes its own.
    std::function<std::unique_ptr<RawDiskIO::Buffer>(std::int64_t chunkSizeBytes)> makeBuffer;

    static const DiskSpeedPasses& real();
};

/// The running outcome of one half of an image-sequence cycle.
struct DiskSpeedIOSummary {
    double peakMBs = 0;
    bool noCacheAttempted = false;
    bool noCacheApplied = true;
    bool fullFSyncAttempted = false;
    bool fullFSyncSucceeded = true;
    std::vector<std::string> warnings;

    void merge(const RawDiskIO::Result& result);
};

/// Tests one target directory in write/read cycles until stopped or failed.
namespace DiskSpeedRunner {

using UpdateFn = std::function<void(const Uuid& target, const DiskSpeedTargetUpdate& update)>;
using LogFn = std::function<void(const std::string& message, LogSeverity severity)>;

inline constexpr const char* largeFileName = "DiskSpeed_Test_LargeFile.rkspeed";

/// One turn of a target in a run where targets take turns. A target's
/// cycle numbers, elapsed time and figures carry on from its earlier turns.
struct Turn {
    /// Cycles this turn runs before it hands over; nothing runs until stopped.
    std::optional<std::int64_t> cycleLimit;
    /// Cycles completed in the target's earlier turns.
    std::int64_t cyclesBefore = 0;
    /// Seconds the target spent in its earlier turns.
    double elapsedBefore = 0;
    /// Cautions and the test-folder line are logged on the first turn only.
    bool firstTurn = true;
};

enum class TurnEnd { limitReached, stopped, failed };

struct TurnOutcome {
    TurnEnd end = TurnEnd::stopped;
    /// All cycles of the target so far, earlier turns included.
    std::int64_t cycles = 0;
    /// All seconds of the target so far, earlier turns included.
    double elapsed = 0;
};

/// Blocks the calling thread until `stop` is requested, the run fails or
/// the turn's cycle limit is reached, then cleans up (a turn that reached
/// its limit leaves its target `cycling`, quietly removing its test files
/// unless they are to be kept). Never throws: outcomes go out as updates
/// and log lines, which may come from a second (ticker) thread too.
TurnOutcome run(const DiskSpeedTargetSnapshot& target, const DiskSpeedSettings& settings, const UpdateFn& update,
                const LogFn& log, std::stop_token stop, const DiskSpeedPasses& passes = DiskSpeedPasses::real(),
                const DiskSpeedVolumeProbe& probe = DiskSpeedVolumeProbe::real(), const Turn& turn = {});

/// The chunk size of the passes over a file or frame of `bytes`.
std::int64_t chunkSizeFor(std::int64_t bytes);
/// "DiskSpeed_Test_000001.rkframe" for frame 1.
std::string frameFileName(std::int64_t frame);
/// The result line of one pass under `label`.
std::string resultLine(const RawDiskIO::Result& result, const std::string& label);

} // namespace DiskSpeedRunner

} // namespace reelkit
