/*
 * Plans how a receiver covers a requested span and keeps the history of finished scans on a fixed
 * grid. plan() cuts the request to the receiver limits and steps segment centres upward until the
 * end is covered; Plan::coverage sums that up for a scan result. The history sorts samples into
 * cells by rounding, and both append and setCapacity end in trim, which holds the row count to the
 * capacity.
 */
#include "rf/FreqSweepPlanner.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace reelkit {

namespace FreqSweepPlanner {

SweepCoverage Plan::coverage(double sweepDurationSec) const {
    return {requestedStartMHz,
            requestedStopMHz,
            measuredStartMHz,
            measuredStopMHz,
            static_cast<std::int64_t>(segments.size()),
            sweepDurationSec,
            truncatedByHardware};
}

// For 902 to 928 MHz with a usable width of 16 and an overlap of 2, the step is 14. The centres
// are 910 and 924, and the second segment reaches 932, past the end.
Plan plan(double startMHz, double stopMHz, const SDRCapabilities& capabilities, double overlapMHz) {
    const double lo = std::max(startMHz, capabilities.minFrequencyMHz);
    const double hi = std::min(capabilities.maxFrequencyMHz, stopMHz);
    // Written as a negation so that a NaN bound also ends here.
    if (!(hi > lo)) return {startMHz, stopMHz, startMHz, startMHz, {}, true};

    const double width = capabilities.usableSegmentWidthMHz;
    const double half = 0.5 * width;
    // An overlap of 12 with a width of 16 gives a step of 8, not 4, which bounds the number of
    // segments.
    const double step = std::max(half, width - overlapMHz);
    // A receiver record without a usable width would never advance; one
    // segment is all such a record can promise.
    const bool canAdvance = step > 0 && std::isfinite(step);
    std::vector<Segment> segments;
    double candidate = lo + half;
    for (;;) {
        // Keeps the last segment below the receiver limit. For 5925 to 6425 with a limit of 6000
        // and a step of 14, the sixth candidate 6003 becomes 5992.
        const double centre = std::min(capabilities.maxFrequencyMHz - half, candidate);
        // Two candidates can be clamped to the same centre; the second is not added again.
        if (segments.empty() || centre != segments.back().centerMHz) {
            segments.push_back({static_cast<std::int64_t>(segments.size()), centre, centre - half,
                                centre + half});
        }
        if (centre + half >= hi - 0.0001 || centre >= capabilities.maxFrequencyMHz - half - 0.0001) break;
        if (!canAdvance) break;
        const double next = candidate + step;
        if (next == candidate) break;  // too far out for the step to register
        candidate = next;
    }
    // The last segment may reach past the requested end, so the measured stop is cut back to hi.
    const double measuredStop = std::min(segments.back().usableEndMHz, hi);
    const bool truncated = hi < stopMHz - 0.0001 || lo > startMHz + 0.0001;
    return {startMHz, stopMHz, lo, measuredStop, std::move(segments), truncated};
}

} // namespace FreqSweepPlanner

std::int64_t FreqWaterfallHistory::cellCount() const {
    // From 2400 to 2480 with 0.5 MHz bins this is 160 steps and so 161 cells, both ends included.
    const double cells = std::round((gridStopMHz - gridStartMHz) / binWidthMHz);
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(cells)) + 1;
}

void FreqWaterfallHistory::append(const RFScanResult& result) {
    const std::int64_t n = cellCount();
    Row row{result.timestamp, std::vector<float>(static_cast<std::size_t>(n), std::numeric_limits<float>::quiet_NaN()),
            false};
    for (const SpectrumSample& sample : result.samples) {
        const double index = std::round((sample.frequencyMHz - gridStartMHz) / binWidthMHz);
        // Samples off the grid are skipped, not moved to the edge cells. The negated test also
        // catches a NaN index before the cast.
        if (!(index >= 0) || index >= static_cast<double>(n)) continue;
        float& cell = row.powers[static_cast<std::size_t>(index)];
        const auto value = static_cast<float>(sample.powerDBm);
        if (std::isnan(cell) || value > cell) cell = value;
    }
    const auto measured = std::count_if(row.powers.begin(), row.powers.end(),
                                        [](float cell) { return !std::isnan(cell); });
    // The cast rounds down, so of 161 cells 144 are enough.
    row.isComplete = measured >= static_cast<std::int64_t>(static_cast<double>(n) * 0.9);
    rows.push_back(std::move(row));
    trim();
}

void FreqWaterfallHistory::setCapacity(std::int64_t value) {
    capacity = value < 2 ? 1 : value;
    trim();
}

std::optional<std::pair<float, float>> FreqWaterfallHistory::measuredLevelRange() const {
    if (rows.empty()) return std::nullopt;
    float floor = std::numeric_limits<float>::max();
    // The lowest finite float. numeric_limits<float>::min() is the smallest positive one and would
    // hide negative dBm levels.
    float ceiling = -std::numeric_limits<float>::max();
    for (const Row& row : rows) {
        for (float cell : row.powers) {
            if (std::isnan(cell)) continue;
            floor = std::min(floor, cell);
            ceiling = std::max(ceiling, cell);
        }
    }
    // With no measured cell the start values remain, ceiling below floor, so this test covers that
    // case too.
    if (!(ceiling > floor)) return std::nullopt;
    return std::make_pair(floor, ceiling);
}

void FreqWaterfallHistory::trim() {
    if (static_cast<std::int64_t>(rows.size()) > capacity) {
        // New rows go to the back, so the surplus is taken from the front.
        rows.erase(rows.begin(), rows.begin() + (static_cast<std::int64_t>(rows.size()) - capacity));
    }
}

} // namespace reelkit
