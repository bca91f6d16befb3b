#pragma once
// Ours beside a peer tool in one run: a warm-up of each, then rounds that
// alternate ours and the peer, so that load drifting over the run falls on
// both alike. Prints every round, the medians and the ratio ours / peer.
// Pinning is the caller's: run the bench under `taskset -c 4,5`; children
// inherit it.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace reelkit::bench {

struct RoundFigures {
    double oursMedian = 0;
    double peerMedian = 0;
    double ratio() const { return peerMedian > 0 ? oursMedian / peerMedian : 0; }
};

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// Each function runs once and returns its time in seconds (negative: it
/// failed, and the run is abandoned).
inline RoundFigures alternate(const std::string& ours, const std::function<double()>& runOurs,
                              const std::string& peer, const std::function<double()>& runPeer,
                              int rounds = 5) {
    RoundFigures figures;
    if (runOurs() < 0 || runPeer() < 0) return figures; // warm-up: caches, first-launch files
    std::vector<double> oursTimes, peerTimes;
    for (int round = 0; round < rounds; ++round) {
        // Who goes first alternates too: the second of a pair may find the
        // caches a little warmer.
        double first = 0, second = 0;
        if (round % 2 == 0) {
            first = runOurs();
            second = runPeer();
            oursTimes.push_back(first);
            peerTimes.push_back(second);
        } else {
            first = runPeer();
            second = runOurs();
            peerTimes.push_back(first);
            oursTimes.push_back(second);
        }
        if (first < 0 || second < 0) return figures;
        fmt::print("round {}: {} {:.1f} ms, {} {:.1f} ms\n", round + 1, ours,
                   oursTimes.back() * 1e3, peer, peerTimes.back() * 1e3);
        std::fflush(stdout);
    }
    figures.oursMedian = median(oursTimes);
    figures.peerMedian = median(peerTimes);
    fmt::print("median of {} rounds: {} {:.1f} ms, {} {:.1f} ms, ratio {:.2f}\n", rounds, ours,
               figures.oursMedian * 1e3, peer, figures.peerMedian * 1e3, figures.ratio());
    return figures;
}

} // namespace reelkit::bench
