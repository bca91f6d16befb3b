#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "rf/FreqProfile.h"
#include "rf/RFScanModel.h"

namespace reelkit {

/// Cuts a requested span into overlapping receiver tunings within the
/// receiver's limits. Stateless.
namespace FreqSweepPlanner {

struct Segment {
    std::int64_t index = 0;
    double centerMHz = 0;
    double usableStartMHz = 0;  ///< centre − half the usable width
    double usableEndMHz = 0;    ///< centre + half the usable width
    bool operator==(const Segment&) const = default;
};

struct Plan {
    double requestedStartMHz = 0;
    double requestedStopMHz = 0;
    double measuredStartMHz = 0;
    double measuredStopMHz = 0;
    std::vector<Segment> segments;  ///< ascending centres
    bool truncatedByHardware = false;
    bool operator==(const Plan&) const = default;

    /// The coverage summary a scan result carries, with the given duration.
    SweepCoverage coverage(double sweepDurationSec) const;
};

/// Neighbouring segments overlap by `overlapMHz`, but never by more than half
/// a segment. A span wholly outside the receiver gives no segments, a
/// measured span of zero width at the requested start, and truncation.
Plan plan(double startMHz, double stopMHz, const SDRCapabilities& capabilities, double overlapMHz);

} // namespace FreqSweepPlanner

/// Recent scans on a fixed frequency grid, one row per scan, oldest first.
/// Cell i stands for gridStartMHz + i × binWidthMHz; the grid never changes
/// while rows exist (the owner clears them when it re-grids). Main thread.
struct FreqWaterfallHistory {
    struct Row {
        std::chrono::system_clock::time_point timestamp;
        std::vector<float> powers;  ///< dBm per cell; NaN where nothing was measured
        bool isComplete = false;    ///< at least ⌊0.9 × cells⌋ cells measured
        bool operator==(const Row&) const = default;
    };

    double gridStartMHz = 0;
    double gridStopMHz = 0;
    double binWidthMHz = 0.5;  ///< always positive
    std::int64_t capacity = 1;
    std::vector<Row> rows;

    // NaN cells compare unequal, so two histories holding one are never equal.
    bool operator==(const FreqWaterfallHistory&) const = default;

    /// max(0, round((stop − start) / bin)) + 1.
    std::int64_t cellCount() const;
    /// Adds the scan as the newest row (each cell the strongest sample that
    /// rounds to it) and drops the oldest rows beyond the capacity.
    void append(const RFScanResult& result);
    /// Below 2 means 1. Drops the oldest rows beyond it.
    void setCapacity(std::int64_t value);
    /// The lowest and highest measured cell over all rows; nothing when
    /// there is none or they are all equal.
    std::optional<std::pair<float, float>> measuredLevelRange() const;

private:
    void trim();
};

} // namespace reelkit
