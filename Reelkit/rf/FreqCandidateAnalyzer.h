#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rf/FreqSweepPlanner.h"

namespace reelkit {

/// Ranks windows of a range by how quiet the waterfall history says they
/// are. Stateless; any thread.
namespace FreqCandidateAnalyzer {

/// Ordered by sort key only: clear, caution and busy rank alike (0), then
/// stale (1), partial (2) and unmeasured (3).
enum class Status { clear, caution, busy, stale, partial, unmeasured };
std::string_view toString(Status status);
int sortKey(Status status);

struct Candidate {
    double startMHz = 0;
    double endMHz = 0;
    double averageDB = 0;     ///< mean of every measured sample
    double peakDB = 0;
    double occupancy = 0;     ///< share of samples at or above the occupancy level
    std::int64_t recentBurstCount = 0;  ///< runs of occupied rows among the newest 30 measured
    std::int64_t longestBurstRows = 0;
    double ageSeconds = 0;    ///< since the newest row with a measurement here
    double completeness = 0;  ///< share of the window's bins ever measured
    double quietnessScore = 0;  ///< 0…100, higher is quieter
    Status status = Status::unmeasured;
    std::int64_t rank = 0;    ///< 1 for the best of a list

    bool operator==(const Candidate&) const = default;
    /// "%.3f-%.3f" of start and end ("902.000-904.000").
    std::string id() const;
};

/// Windows of `widthMHz` slid across start…stop (by `stepMHz`, or by the
/// larger of half the width and the history's bin), scored against the
/// level noiseFloorDB + occupancyThresholdDB and ranked best first.
/// Windows reaching above `measurableStopMHz` are unmeasured.
std::vector<Candidate> candidates(double startMHz, double stopMHz, double widthMHz,
                                  const FreqWaterfallHistory& history, double noiseFloorDB,
                                  double occupancyThresholdDB, double measurableStopMHz,
                                  std::chrono::system_clock::time_point now,
                                  std::optional<double> stepMHz = std::nullopt);

} // namespace FreqCandidateAnalyzer

} // namespace reelkit
