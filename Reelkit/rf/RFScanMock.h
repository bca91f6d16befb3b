#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "rf/RFScanModel.h"

namespace reelkit {

/// The named mock scenarios, in picker order.
enum class FreqMockScenario {
    autoScenario,  ///< raw value "auto": resolved per profile by the caller
    quiet24,
    lensConflict24,
    congested900,
    bursty900,
    quiet5,
    congested5,
    hoppingVideo,
    partial6,
    seamSpanner,
};

std::span<const FreqMockScenario> allFreqMockScenarios();
std::string_view toString(FreqMockScenario scenario);
std::optional<FreqMockScenario> freqMockScenarioFromString(std::string_view raw);
std::string_view label(FreqMockScenario scenario);

/// SplitMix64: the reproducible random source of the mock spectra.
/// All arithmetic wraps modulo 2^64.
class SeededGenerator {
public:
    explicit SeededGenerator(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next();
    /// Uniform in [0, upperBound), Lemire's nearly divisionless method; upperBound > 0.
    std::uint64_t next(std::uint64_t upperBound);
    /// Uniform in the closed range [low, high].
    double uniform(double low, double high);

    /// Forward Fisher–Yates.
    template <class T>
    void shuffle(std::vector<T>& values) {
        std::size_t remaining = values.size();
        for (std::size_t i = 0; remaining > 1; ++i, --remaining) {
            auto d = static_cast<std::size_t>(next(remaining));
            std::swap(values[i], values[i + d]);
        }
    }

private:
    std::uint64_t m_state;
};

namespace RFScanMock {

/// FNV-1a 64 of the bytes; seeds the scenarios from their raw values.
std::uint64_t fnv1a64(std::string_view bytes);

/// The generator seed of a scenario at a sweep number.
std::uint64_t scenarioSeed(FreqMockScenario scenario, std::int64_t sweepIndex);

/// A 2.4 GHz-style picture fully determined by the seed (0 acts as 0xdeadbeefcafe).
RFScanResult generate(std::uint64_t seed, double startMHz, double stopMHz, double binWidthMHz);

/// A scenario's picture, identical for the same span, bins and sweep number;
/// `autoScenario` draws a fresh seed. The coverage is passed through.
RFScanResult generate(FreqMockScenario scenario, double startMHz, double stopMHz, double binWidthMHz,
                      std::int64_t sweepIndex, const std::optional<SweepCoverage>& coverage);

/// A mock network's RSSI from the strength that raised its channel: A − 95 dBm,
/// truncated toward zero.
std::int64_t networkRSSI(double strength);

/// The lower-quartile level; −100 dBm for no samples.
double noiseFloor(const std::vector<SpectrumSample>& samples);

} // namespace RFScanMock

} // namespace reelkit
