#include "rf/FreqCandidateAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

namespace reelkit {
namespace FreqCandidateAnalyzer {

std::string_view toString(Status status) {
    switch (status) {
    case Status::clear: return "clear";
    case Status::caution: return "caution";
    case Status::busy: return "busy";
    case Status::stale: return "stale";
    case Status::partial: return "partial";
    case Status::unmeasured: return "unmeasured";
    }
    return "unmeasured";
}

int sortKey(Status status) {
    switch (status) {
    case Status::clear:
    case Status::caution:
    case Status::busy: return 0;
    case Status::stale: return 1;
    case Status::partial: return 2;
    case Status::unmeasured: return 3;
    }
    return 3;
}

std::string Candidate::id() const { return fmt::format("{:.3f}-{:.3f}", startMHz, endMHz); }

namespace detail {

Candidate unmeasured(double startMHz, double endMHz) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {startMHz, endMHz, nan, nan, 0, 0, 0, std::numeric_limits<double>::infinity(), 0, 0,
            Status::unmeasured, 0};
}

Candidate score(double startMHz, double endMHz, const FreqWaterfallHistory& history, double thresholdDB,
                double measurableStopMHz, std::chrono::system_clock::time_point now) {
    if (endMHz > measurableStopMHz + 0.0001) return unmeasured(startMHz, endMHz);
    const double g0 = history.gridStartMHz;
    const double w = history.binWidthMHz;
    const double firstBin = std::max(0.0, std::ceil((startMHz - g0) / w));
    const double gridBins = std::max(1.0, std::round((history.gridStopMHz - g0) / w) + 1);
    const double lastBin = std::min(gridBins - 1, std::floor((endMHz - g0) / w));
    if (lastBin < firstBin || history.rows.empty()) return unmeasured(startMHz, endMHz);
    const auto first = static_cast<std::size_t>(firstBin);
    const auto last = static_cast<std::size_t>(lastBin);

    std::set<std::size_t> measuredBins;
    std::int64_t samples = 0;
    std::int64_t occupied = 0;
    double sum = 0;
    double peak = std::numeric_limits<double>::lowest();
    std::vector<bool> rowMarks;
    std::optional<std::chrono::system_clock::time_point> newest;
    for (const auto& row : history.rows) {
        bool counted = false;
        bool rowOccupied = false;
        for (std::size_t i = first; i <= last && i < row.powers.size(); ++i) {
            const float power = row.powers[i];
            if (std::isnan(power)) continue;
            measuredBins.insert(i);
            counted = true;
            ++samples;
            sum += power;
            peak = std::max(peak, static_cast<double>(power));
            if (power >= thresholdDB) {
                ++occupied;
                rowOccupied = true;
            }
        }
        if (!counted) continue;
        rowMarks.push_back(rowOccupied);
        if (!newest || row.timestamp > *newest) newest = row.timestamp;
    }
    if (samples == 0) return unmeasured(startMHz, endMHz);

    Candidate c;
    c.startMHz = startMHz;
    c.endMHz = endMHz;
    c.completeness = static_cast<double>(measuredBins.size()) / static_cast<double>(last - first + 1);
    c.averageDB = sum / static_cast<double>(samples);
    c.peakDB = peak;
    c.occupancy = static_cast<double>(occupied) / static_cast<double>(samples);
    c.ageSeconds = std::chrono::duration<double>(now - *newest).count();

    const std::size_t from = rowMarks.size() > 30 ? rowMarks.size() - 30 : 0;
    std::int64_t run = 0;
    for (std::size_t i = from; i < rowMarks.size(); ++i) {
        if (rowMarks[i]) {
            if (run == 0) ++c.recentBurstCount;
            ++run;
            c.longestBurstRows = std::max(c.longestBurstRows, run);
        } else {
            run = 0;
        }
    }

    if (c.completeness < 0.9) c.status = Status::partial;
    else if (c.ageSeconds > 60.0) c.status = Status::stale;
    else if (c.occupancy >= 0.35 || c.peakDB >= thresholdDB + 15.0) c.status = Status::busy;
    else if (c.occupancy >= 0.08 || c.recentBurstCount >= 3) c.status = Status::caution;
    else c.status = Status::clear;

    const double q = (thresholdDB - c.averageDB) / 25.0;
    const double headroom = 30.0 * std::clamp(q, 0.0, 1.0);
    const double scoreValue = headroom + 70.0 * (1.0 - c.occupancy) - 2.0 * static_cast<double>(c.recentBurstCount);
    c.quietnessScore = std::clamp(scoreValue, 0.0, 100.0);
    return c;
}

} // namespace detail

std::vector<Candidate> candidates(double startMHz, double stopMHz, double widthMHz,
                                  const FreqWaterfallHistory& history, double noiseFloorDB,
                                  double occupancyThresholdDB, double measurableStopMHz,
                                  std::chrono::system_clock::time_point now, std::optional<double> stepMHz) {
    if (!(widthMHz > 0) || !(stopMHz > startMHz)) return {};
    const double level = noiseFloorDB + occupancyThresholdDB;
    const double step = stepMHz ? *stepMHz : std::max(widthMHz / 2, history.binWidthMHz);
    // A step that cannot move the window on would never end the walk.
    if (!(step > 0) || !std::isfinite(step)) return {};
    std::vector<Candidate> list;
    for (double lo = startMHz; lo + widthMHz <= stopMHz + 0.0001;) {
        list.push_back(detail::score(lo, lo + widthMHz, history, level, measurableStopMHz, now));
        const double next = lo + step;
        if (next == lo) break;
        lo = next;
    }
    std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
        const int ka = sortKey(a.status);
        const int kb = sortKey(b.status);
        if (ka != kb) return ka < kb;
        return a.quietnessScore > b.quietnessScore;
    });
    for (std::size_t i = 0; i < list.size(); ++i) list[i].rank = static_cast<std::int64_t>(i) + 1;
    return list;
}

} // namespace FreqCandidateAnalyzer
} // namespace reelkit
