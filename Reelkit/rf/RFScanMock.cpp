#include "rf/RFScanMock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <fmt/format.h>

#include "rf/RFScanAnalyzer.h"

namespace reelkit {

namespace {

constexpr FreqMockScenario kScenarios[] = {
    FreqMockScenario::autoScenario, FreqMockScenario::quiet24,    FreqMockScenario::lensConflict24,
    FreqMockScenario::congested900, FreqMockScenario::bursty900,  FreqMockScenario::quiet5,
    FreqMockScenario::congested5,   FreqMockScenario::hoppingVideo, FreqMockScenario::partial6,
    FreqMockScenario::seamSpanner,
};

constexpr std::uint64_t kZeroSeedReplacement = 0xdeadbeefcafeULL;

// The bounded draw needs the full 128-bit product.
__extension__ typedef unsigned __int128 Wide;

} // namespace

std::span<const FreqMockScenario> allFreqMockScenarios() { return kScenarios; }

std::string_view toString(FreqMockScenario scenario) {
    switch (scenario) {
    case FreqMockScenario::autoScenario: return "auto";
    case FreqMockScenario::quiet24: return "quiet_24";
    case FreqMockScenario::lensConflict24: return "lens_conflict_24";
    case FreqMockScenario::congested900: return "congested_900";
    case FreqMockScenario::bursty900: return "bursty_900";
    case FreqMockScenario::quiet5: return "quiet_5";
    case FreqMockScenario::congested5: return "congested_5";
    case FreqMockScenario::hoppingVideo: return "hopping_video";
    case FreqMockScenario::partial6: return "partial_6";
    case FreqMockScenario::seamSpanner: return "seam_spanner";
    }
    return "auto";
}

std::optional<FreqMockScenario> freqMockScenarioFromString(std::string_view raw) {
    for (FreqMockScenario scenario : kScenarios) {
        if (toString(scenario) == raw) return scenario;
    }
    return std::nullopt;
}

std::string_view label(FreqMockScenario scenario) {
    switch (scenario) {
    case FreqMockScenario::autoScenario: return "Auto (randomized)";
    case FreqMockScenario::quiet24: return "Quiet 2.4 GHz stage";
    case FreqMockScenario::lensConflict24: return "2.4 GHz lens conflicts";
    case FreqMockScenario::congested900: return "Congested 902\u2013928";
    case FreqMockScenario::bursty900: return "Intermittent 900 bursts";
    case FreqMockScenario::quiet5: return "Quiet 5 GHz";
    case FreqMockScenario::congested5: return "Congested 5 GHz video";
    case FreqMockScenario::hoppingVideo: return "Frequency-hopping video-like";
    case FreqMockScenario::partial6: return "Partial 6 GHz coverage";
    case FreqMockScenario::seamSpanner: return "Signal across segment seam";
    }
    return "";
}

std::uint64_t SeededGenerator::next() {
    m_state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = m_state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t SeededGenerator::next(std::uint64_t upperBound) {
    Wide m = static_cast<Wide>(next()) * upperBound;
    if (static_cast<std::uint64_t>(m) < upperBound) {
        std::uint64_t t = (0 - upperBound) % upperBound;
        while (static_cast<std::uint64_t>(m) < t) m = static_cast<Wide>(next()) * upperBound;
    }
    return static_cast<std::uint64_t>(m >> 64);
}

double SeededGenerator::uniform(double low, double high) {
    constexpr std::uint64_t kSteps = std::uint64_t{1} << 53;
    std::uint64_t k = next(kSteps + 1);
    if (k == kSteps) return high;
    return (high - low) * (static_cast<double>(k) * 0x1p-53) + low;
}

namespace RFScanMock {

namespace {

/// Raises the samples within `window` of `center` by a Gaussian of `amplitude` dB.
template <class Exponent>
void addBumpWith(std::vector<SpectrumSample>& samples, double center, double window, double amplitude,
                 Exponent exponent) {
    for (SpectrumSample& sample : samples) {
        double d = sample.frequencyMHz - center;
        if (std::abs(d) > window) continue;
        double g = std::exp(exponent(d));
        sample.powerDBm = std::max(sample.powerDBm, sample.powerDBm + amplitude * g);
    }
}

void addBump(std::vector<SpectrumSample>& samples, double center, double window, double divisor,
             double amplitude) {
    addBumpWith(samples, center, window, amplitude, [divisor](double d) { return -(d * d) / divisor; });
}

std::vector<SpectrumSample> noiseSamples(SeededGenerator& rng, double startMHz, double stopMHz,
                                         double binWidthMHz, double jitterDB) {
    std::vector<SpectrumSample> samples;
    // Accumulated, not recomputed per index, so spans match sweep to sweep bin for bin.
    for (double f = startMHz; f <= stopMHz + 0.000001; f += binWidthMHz) {
        samples.push_back({f, rng.uniform(-jitterDB, jitterDB) + -92.0});
        if (binWidthMHz <= 0) break;
    }
    return samples;
}

RFScanResult finish(std::vector<SpectrumSample> samples, std::vector<WiFiNetwork> networks,
                    const std::vector<WiFiNetwork>& shapeNetworks) {
    RFScanResult result;
    result.noiseFloorDBm = noiseFloor(samples);
    result.timestamp = std::chrono::system_clock::now();
    result.signalShapes = RFScanAnalyzer::analyzeSpectrumShapes(samples, result.noiseFloorDBm, shapeNetworks);
    result.samples = std::move(samples);
    result.wifiNetworks = std::move(networks);
    result.wifiStatus = WiFiScanOutcome::mock().status;
    result.source = RFScanSource::mock;
    result.isMock = true;
    return result;
}

std::uint64_t systemSeed() {
    std::random_device device;
    for (;;) {
        std::uint64_t seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
        if (seed != std::numeric_limits<std::uint64_t>::max()) return seed;
    }
}

} // namespace

std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::uint64_t scenarioSeed(FreqMockScenario scenario, std::int64_t sweepIndex) {
    std::uint64_t seed = fnv1a64(toString(scenario)) + static_cast<std::uint64_t>(sweepIndex) * 40503ULL;
    return seed == 0 ? kZeroSeedReplacement : seed;
}

std::int64_t networkRSSI(double strength) { return static_cast<std::int64_t>(std::trunc(strength - 95)); }

double noiseFloor(const std::vector<SpectrumSample>& samples) {
    if (samples.empty()) return -100;
    std::vector<double> levels;
    levels.reserve(samples.size());
    for (const auto& s : samples) levels.push_back(s.powerDBm);
    std::sort(levels.begin(), levels.end());
    return levels[std::min(levels.size() / 4, levels.size() - 1)];
}

RFScanResult generate(std::uint64_t seed, double startMHz, double stopMHz, double binWidthMHz) {
    SeededGenerator rng(seed == 0 ? kZeroSeedReplacement : seed);
    std::vector<SpectrumSample> samples = noiseSamples(rng, startMHz, stopMHz, binWidthMHz, 2.5);

    std::uint64_t n = rng.next(3);
    std::vector<std::pair<std::int64_t, std::int64_t>> channels = {{1, 2412}, {6, 2437}, {11, 2462}};
    rng.shuffle(channels);
    std::vector<WiFiNetwork> networks;
    for (std::size_t i = 0; i < std::min<std::size_t>(3, n + 1); ++i) {
        auto [channel, center] = channels[i];
        double strength = rng.uniform(30, 55);
        networks.push_back({fmt::format("MockNet-{}", channel), channel, center,
                            networkRSSI(strength)});
        addBump(samples, static_cast<double>(center), 11, 60.5, strength);
    }

    std::uint64_t carriers = rng.next(4);
    for (std::uint64_t i = 0; i < carriers; ++i) {
        double center = rng.uniform(startMHz, stopMHz);
        double amplitude = rng.uniform(18, 35);
        addBumpWith(samples, center, 2, amplitude, [](double d) { return -0.5 * (d * d); });
    }

    std::vector<WiFiNetwork> sorted = networks;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& l, const auto& r) { return l.rssi > r.rssi; });
    return finish(std::move(samples), std::move(sorted), networks);
}

RFScanResult generate(FreqMockScenario scenario, double startMHz, double stopMHz, double binWidthMHz,
                      std::int64_t sweepIndex, const std::optional<SweepCoverage>& coverage) {
    if (scenario == FreqMockScenario::autoScenario) {
        RFScanResult result = generate(systemSeed(), startMHz, stopMHz, binWidthMHz);
        result.coverage = coverage;
        return result;
    }
    SeededGenerator rng(scenarioSeed(scenario, sweepIndex));
    std::vector<SpectrumSample> samples = noiseSamples(rng, startMHz, stopMHz, binWidthMHz, 2.0);
    const double span = stopMHz - startMHz;
    auto at = [&](double fraction) { return startMHz + fraction * span; };
    constexpr double kNarrow04 = 0.32000000000000006;  // 2 × 0.4² in double precision
    std::vector<WiFiNetwork> networks;

    switch (scenario) {
    case FreqMockScenario::quiet24:
    case FreqMockScenario::quiet5: addBump(samples, at(0.7), 1, 0.5, 6); break;
    case FreqMockScenario::lensConflict24:
        addBump(samples, 2410, 1.2, 0.72, 34);
        addBump(samples, 2450, 1.2, 0.72, 30);
        addBump(samples, 2437, 11, 60.5, 42);
        networks.push_back({"MockNet-6", 6, 2437, -52});
        break;
    case FreqMockScenario::congested900:
        for (int i = 0; i < 10; ++i) {
            double amplitude = i < 5 ? 24 + 3 * i : 10 + 3 * i;
            addBump(samples, at(0.05 + 0.09 * i), 0.8, kNarrow04, amplitude);
        }
        break;
    case FreqMockScenario::bursty900: {
        std::int64_t k = sweepIndex % 4;
        if (k == 1) break;
        addBump(samples, at(0.25), 1, 0.5, 32);
        if (k == 2 || k == 3) addBump(samples, at(0.6), 1.5, 1.125, 26);
        if (k == 0) addBump(samples, at(0.85), 0.8, kNarrow04, 20);
        break;
    }
    case FreqMockScenario::congested5:
        addBump(samples, at(0.2), 10, 50, 35);
        addBump(samples, at(0.5), 10, 50, 30);
        addBump(samples, at(0.78), 20, 200, 38);
        networks.push_back({"MockNet-149", 149, 5745, -48});
        break;
    case FreqMockScenario::hoppingVideo: {
        constexpr double kHops[] = {0.15, 0.45, 0.7, 0.3, 0.85, 0.55};
        addBump(samples, at(kHops[sweepIndex % 6]), 8, 32, 36);
        addBump(samples, at(0.05), 1, 0.5, 14);
        break;
    }
    case FreqMockScenario::partial6:
        addBump(samples, std::min(5990.0, stopMHz - 2), 6, 18, 30);
        addBump(samples, startMHz + 10, 8, 32, 24);
        break;
    case FreqMockScenario::seamSpanner:
        addBump(samples, std::min(stopMHz - 2, std::max(startMHz + 16, startMHz + 2)), 3, 4.5, 32);
        break;
    case FreqMockScenario::autoScenario: break;
    }

    RFScanResult result = finish(std::move(samples), networks, networks);
    result.coverage = coverage;
    return result;
}

} // namespace RFScanMock

} // namespace reelkit
