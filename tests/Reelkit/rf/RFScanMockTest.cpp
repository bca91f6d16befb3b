/*
 * Checks that mock scans are reproducible and show the signals their scenarios promise. A seeded
 * generator feeds the pictures, and its raw draws are compared with values from a separate Python
 * script. The seed of a scenario comes from its name and the sweep number, so a repeated sweep
 * looks the same and the next one differs. The later tests look for expected carriers in the
 * finished samples, allowing for noise and grid rounding. Empty ranges and bin widths that do not
 * advance are covered too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ChildProcess.h"
#include "rf/RFScanMock.h"

namespace reelkit {
namespace {

using namespace RFScanMock;

// The reference writes 64-bit values as strings, since a JSON reader that stores numbers as
// doubles loses digits above 2^53.
std::uint64_t parseU64(const nlohmann::json& value) { return std::stoull(value.get<std::string>()); }

TEST(RFScanMockTest, GeneratorMatchesTheIndependentReference) {
    const std::filesystem::path python = "/usr/bin/python3";
    if (!std::filesystem::exists(python)) GTEST_SKIP() << "python3 is not installed";
    ChildSpec spec;
    spec.executable = python;
    spec.arguments = {RF_MOCK_REFERENCE};
    // Scenario names go to the script as arguments, so a newly added scenario is included without
    // touching this test.
    for (FreqMockScenario scenario : allFreqMockScenarios()) spec.arguments.emplace_back(toString(scenario));
    const auto run = runChild(spec);
    // This has to stop the test before parsing, because a failed run need not leave valid JSON on
    // its output.
    ASSERT_TRUE(run.exit.succeeded()) << run.standardError;
    const auto reference = nlohmann::json::parse(run.standardOutput);

    for (FreqMockScenario scenario : allFreqMockScenarios()) {
        std::string raw(toString(scenario));
        EXPECT_EQ(fnv1a64(raw), parseU64(reference["fnv"][raw])) << raw;
    }
    std::vector<std::uint64_t> bounds;
    for (const auto& b : reference["bounds"]) bounds.push_back(parseU64(b));
    // The script adds two streams of its own to the one for each scenario. Checking the count
    // keeps a short reference from passing unnoticed.
    ASSERT_EQ(reference["streams"].size(), 2 + allFreqMockScenarios().size());
    for (const auto& stream : reference["streams"]) {
        const std::uint64_t seed = parseU64(stream["seed"]);
        // One generator serves all the draws below, and each draw advances its state. The order of
        // raw, bounded, uniform and shuffle must therefore match the script; one extra or missing
        // draw would upset everything after it.
        SeededGenerator g(seed);
        for (const auto& raw : stream["raw"]) EXPECT_EQ(g.next(), parseU64(raw)) << seed;
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            EXPECT_EQ(g.next(bounds[i]), parseU64(stream["bounded"][i])) << seed << " bound " << bounds[i];
        }
        // Compared exactly, not within a tolerance, because the conversion to double must match
        // the reference to the last bit.
        EXPECT_EQ(g.uniform(-2.5, 2.5), stream["uniform"][0].get<double>()) << seed;
        EXPECT_EQ(g.uniform(30.0, 55.0), stream["uniform"][1].get<double>()) << seed;
        EXPECT_EQ(g.uniform(2400.0, 2480.0), stream["uniform"][2].get<double>()) << seed;
        std::vector<int> values = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        g.shuffle(values);
        EXPECT_EQ(values, stream["shuffle"].get<std::vector<int>>()) << seed;
    }
}

TEST(RFScanMockTest, ScenarioNamesAndSeeds) {
    ASSERT_EQ(allFreqMockScenarios().size(), 10u);
    EXPECT_EQ(allFreqMockScenarios().front(), FreqMockScenario::autoScenario);
    EXPECT_EQ(toString(FreqMockScenario::lensConflict24), "lens_conflict_24");
    EXPECT_EQ(label(FreqMockScenario::congested900), "Congested 902\u2013928");
    EXPECT_EQ(freqMockScenarioFromString("seam_spanner"), FreqMockScenario::seamSpanner);
    // Lookup is case sensitive, and an unknown name gives no scenario instead of a default.
    EXPECT_FALSE(freqMockScenarioFromString("Seam_spanner"));
    // Sweep numbers shift the name's hash by 40503 each, so sweep 2 adds 81006.
    EXPECT_EQ(scenarioSeed(FreqMockScenario::quiet24, 2), fnv1a64("quiet_24") + 2 * 40503);
}

TEST(RFScanMockTest, NoiseFloorIsTheLowerQuartile) {
    // Builds levels from -100 + count down to -99, so noiseFloor() has to sort them itself. After
    // sorting, index k holds -99 + k, and the floor is read at index count / 4: 161 / 4 gives 40,
    // hence -59.
    auto levels = [](int count) {
        std::vector<SpectrumSample> samples;
        for (int i = count; i >= 1; --i) samples.push_back({double(i), -100.0 + i});  // descending
        return samples;
    };
    EXPECT_EQ(noiseFloor({}), -100);
    EXPECT_EQ(noiseFloor(levels(1)), -99);    // index 0
    EXPECT_EQ(noiseFloor(levels(3)), -99);    // index 0
    EXPECT_EQ(noiseFloor(levels(4)), -98);    // index 1
    EXPECT_EQ(noiseFloor(levels(161)), -59);  // index 40
}

// Compares the visible picture only. Source, coverage and Wi-Fi status are left to the callers.
void expectSamePicture(const RFScanResult& a, const RFScanResult& b) {
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(a.wifiNetworks, b.wifiNetworks);
    EXPECT_EQ(a.signalShapes, b.signalShapes);
    EXPECT_EQ(a.noiseFloorDBm, b.noiseFloorDBm);
}

TEST(RFScanMockTest, SeededPicture) {
    // Seed 0 is replaced by a fixed one, so both calls must give the same picture.
    expectSamePicture(generate(0, 2400, 2480, 0.5), generate(0xdeadbeefcafe, 2400, 2480, 0.5));
    for (std::uint64_t seed : {1ull, 42ull, 0xdeadbeefcafeull, 987654321ull}) {
        auto result = generate(seed, 2400, 2480, 0.5);
        EXPECT_EQ(result.samples.size(), 161u);
        ASSERT_GE(result.wifiNetworks.size(), 1u);
        ASSERT_LE(result.wifiNetworks.size(), 3u);
        for (const auto& network : result.wifiNetworks) {
            EXPECT_EQ(network.ssid, "MockNet-" + std::to_string(network.channel));
            EXPECT_GE(network.rssi, -65);
            EXPECT_LE(network.rssi, -40);
        }
        // The comparison is strict, so networks of equal strength may stand in either order.
        EXPECT_TRUE(std::is_sorted(result.wifiNetworks.begin(), result.wifiNetworks.end(),
                                   [](const auto& l, const auto& r) { return l.rssi > r.rssi; }));
        EXPECT_EQ(result.wifiStatus.kind, WiFiScanStatus::Kind::mockData);
        EXPECT_EQ(result.source, RFScanSource::mock);
        EXPECT_TRUE(result.isMock);
        EXPECT_FALSE(result.coverage);
        for (const auto& s : result.samples) EXPECT_GE(s.powerDBm, -94.5);
    }
}

TEST(RFScanMockTest, ScenarioPicturesAreReproduciblePerSweep) {
    const SweepCoverage coverage{2400, 2480, 2400, 2480, 5, 0.75, false};
    for (FreqMockScenario scenario : allFreqMockScenarios()) {
        // The automatic scenario is left out of the repeat check; below, only its coverage and
        // sample count are verified.
        if (scenario == FreqMockScenario::autoScenario) continue;
        auto a = generate(scenario, 2400, 2480, 0.5, 3, coverage);
        auto b = generate(scenario, 2400, 2480, 0.5, 3, coverage);
        expectSamePicture(a, b);
        // Neighbouring sweeps must differ, otherwise a live view of mock data would stand still.
        EXPECT_NE(generate(scenario, 2400, 2480, 0.5, 0, coverage).samples,
                  generate(scenario, 2400, 2480, 0.5, 1, coverage).samples);
        EXPECT_EQ(a.coverage, coverage);
        EXPECT_EQ(a.source, RFScanSource::mock);
        EXPECT_TRUE(a.isMock);
        EXPECT_EQ(a.wifiStatus.kind, WiFiScanStatus::Kind::mockData);
    }
    auto autoResult = generate(FreqMockScenario::autoScenario, 2400, 2480, 0.5, 0, coverage);
    EXPECT_EQ(autoResult.coverage, coverage);
    EXPECT_EQ(autoResult.samples.size(), 161u);
}

/// Frequency of the strongest sample, and whether anything near `mhz` rises above the noise.
double strongestAt(const RFScanResult& result) {
    // The result must contain samples, as the iterator is dereferenced without a check. The first
    // of several equal maxima wins.
    return std::max_element(result.samples.begin(), result.samples.end(), [](const auto& l, const auto& r) {
               return l.powerDBm < r.powerDBm;
           })->frequencyMHz;
}

bool elevatedNear(const RFScanResult& result, double mhz) {
    for (const auto& s : result.samples) {
        // A quarter MHz is half a grid step, so some bin is in reach wherever the carrier falls.
        // One at 902 + 0.6 × 26 = 917.6 is found in the bin at 917.5.
        if (std::abs(s.frequencyMHz - mhz) <= 0.25 && s.powerDBm > -80) return true;
    }
    return false;
}

TEST(RFScanMockTest, BurstyCarriersFollowTheSweepNumber) {
    const double start = 902, span = 26;
    for (std::int64_t sweep = 0; sweep < 12; ++sweep) {
        auto result = generate(FreqMockScenario::bursty900, start, start + span, 0.5, sweep, std::nullopt);
        // The pattern repeats every four sweeps. The first carrier pauses only at k = 1, the
        // second is on at 2 and 3, and the third only at 0. That leaves k = 1 without a signal, so
        // no shape may be found there.
        std::int64_t k = sweep % 4;
        EXPECT_EQ(elevatedNear(result, start + 0.25 * span), k != 1) << sweep;
        EXPECT_EQ(elevatedNear(result, start + 0.6 * span), k == 2 || k == 3) << sweep;
        EXPECT_EQ(elevatedNear(result, start + 0.85 * span), k == 0) << sweep;
        if (k == 1) {
            EXPECT_TRUE(result.signalShapes.empty()) << sweep;
        }
    }
}

TEST(RFScanMockTest, HoppingVideoCyclesEverySixSweeps) {
    // Positions as fractions of the span, in hop order. Sweep 0 is at 5150 + 0.15 × 700 = 5255
    // MHz, and sweep 6 returns there.
    const double hops[] = {0.15, 0.45, 0.7, 0.3, 0.85, 0.55};
    for (std::int64_t sweep = 0; sweep < 12; ++sweep) {
        auto result = generate(FreqMockScenario::hoppingVideo, 5150, 5850, 0.5, sweep, std::nullopt);
        EXPECT_NEAR(strongestAt(result), 5150 + hops[sweep % 6] * 700, 1.0) << sweep;
    }
}

TEST(RFScanMockTest, FixedCentresClampToTheSpan) {
    struct Case {
        FreqMockScenario scenario;
        double start, stop, centre;
    };
    // The centre is held at least 2 MHz below the stop. A stop of 6000 leaves 5990 alone, while
    // 5980 pulls it down to 5978; likewise 2416 becomes 2408 when the span ends at 2410.
    for (const Case& c : {
             Case{FreqMockScenario::partial6, 5925, 6000, 5990},
             Case{FreqMockScenario::partial6, 5925, 5980, 5978},
             Case{FreqMockScenario::seamSpanner, 2400, 2480, 2416},
             Case{FreqMockScenario::seamSpanner, 2400, 2410, 2408},
         }) {
        auto result = generate(c.scenario, c.start, c.stop, 0.5, 0, std::nullopt);
        // Noise jitter may lift a neighbouring bin of a wide bump by a fraction of a dB.
        EXPECT_NEAR(strongestAt(result), c.centre, 1.0) << toString(c.scenario) << " " << c.stop;
    }
}

TEST(RFScanMockTest, FixedNetworksAreListedEvenWithoutSamples) {
    // The start lies above the stop, so there are no bins to draw. The noise floor falls back to
    // -100, but the scenario's fixed network is still listed.
    auto lens = generate(FreqMockScenario::lensConflict24, 2500, 2400, 0.5, 0, std::nullopt);
    EXPECT_TRUE(lens.samples.empty());
    EXPECT_EQ(lens.noiseFloorDBm, -100);
    EXPECT_TRUE(lens.signalShapes.empty());
    EXPECT_EQ(lens.wifiNetworks, (std::vector<WiFiNetwork>{{"MockNet-6", 6, 2437, -52}}));
    auto video = generate(FreqMockScenario::congested5, 5150, 5850, 0.5, 0, std::nullopt);
    EXPECT_EQ(video.wifiNetworks, (std::vector<WiFiNetwork>{{"MockNet-149", 149, 5745, -48}}));
}

// A bin width that does not advance would otherwise never reach the stop
// and grow the sample list without bound.
TEST(RFScanMockTest, NonAdvancingBinWidthGivesOneBin) {
    // Zero never moves on and a negative width moves away from the stop. Both the seeded and the
    // scenario form must end after the first bin.
    for (double width : {0.0, -0.5}) {
        EXPECT_EQ(generate(7, 2400, 2480, width).samples.size(), 1u) << width;
        EXPECT_EQ(generate(FreqMockScenario::quiet24, 2400, 2480, width, 0, std::nullopt).samples.size(), 1u);
    }
}

// Strength is -95 plus the given height, cut to an integer: 54.7 gives -40.3 and then -40.
// Rounding down would give -41 instead.
TEST(RFScanMockTest, NetworkStrengthTruncatesTowardZero) {
    EXPECT_EQ(networkRSSI(54.7), -40);  // −40.3, never −41
    EXPECT_EQ(networkRSSI(30.0), -65);
    EXPECT_EQ(networkRSSI(55.0), -40);
}

} // namespace
} // namespace reelkit
