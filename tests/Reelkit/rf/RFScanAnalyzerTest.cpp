/*
 * Checks how spectrum samples and Wi-Fi networks become signal shapes, and how a channel is then
 * rated against a scan. Samples are sorted by frequency, bins above a threshold are joined into
 * runs, and each run is classified by its width and matched to an overlapping network. assess()
 * looks at a window around one channel and reports its level, load, strongest shape and network.
 * Most cases sit exactly on a limit or just beyond it, so changing a comparison from inclusive to
 * exclusive makes a test fail. Small hand-built grids keep the expected values easy to work out.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rf/RFScanAnalyzer.h"

namespace reelkit {
namespace {

using namespace RFScanAnalyzer;

/// A flat spectrum at `floor` on a regular grid, with some bins raised.
std::vector<SpectrumSample> grid(double start, double step, int count, double floor,
                                 std::vector<std::pair<int, double>> raised = {}) {
    std::vector<SpectrumSample> samples;
    for (int i = 0; i < count; ++i) samples.push_back({start + step * i, floor});
    // Raised entries are bin indexes, not frequencies, and must be below count because the access
    // is unchecked.
    for (auto [index, level] : raised) samples[index].powerDBm = level;
    return samples;
}

// With no usable step the width falls back to 0.5 MHz: for no samples, for a single one, and for
// two at the same frequency. In the last case the steps are 1, 2, 3 and 4, so the result is 3 and
// not the mean 2.5.
TEST(RFScanAnalyzerTest, MedianBinWidth) {
    EXPECT_EQ(medianBinWidth({}), 0.5);
    EXPECT_EQ(medianBinWidth({{2400, -90}}), 0.5);
    EXPECT_EQ(medianBinWidth({{2400, -90}, {2400, -80}}), 0.5);  // no positive step
    // Even count of steps: the upper middle value.
    EXPECT_EQ(medianBinWidth({{0, 0}, {1, 0}, {3, 0}, {6, 0}, {10, 0}}), 3);
}

TEST(RFScanAnalyzerTest, ThresholdFollowsTheNoiseFloorAboveTheDetectionFloor) {
    struct Case {
        double noise;
        double level;
        bool shape;
    };
    // At a noise of -70 the threshold is 6 dB higher, at -64. The same margin over -100 would give
    // -94, so the fixed floor of -85 applies there instead. The peak must then clear the threshold
    // by another 2 dB.
    for (const Case& c : {
             Case{-100, -83.0, true},   // threshold −85, peak needs −83
             Case{-100, -83.1, false},
             Case{-70, -62.0, true},    // threshold −64
             Case{-70, -62.1, false},   // threshold + 1.9 dB
         }) {
        // The noise floor is passed separately from the samples, which stay at -100 around the
        // raised bin 5, at 2400 + 5 × 0.5 = 2402.5 MHz.
        auto shapes = analyzeSpectrumShapes(grid(2400, 0.5, 11, -100, {{5, c.level}}), c.noise, {});
        EXPECT_EQ(shapes.size(), c.shape ? 1u : 0u) << c.noise << " " << c.level;
        if (c.shape) {
            // A shape's width includes its last bin, so a single bin is 0.5 MHz wide rather than
            // zero.
            EXPECT_EQ(shapes[0].bandwidthMHz, 0.5);
            EXPECT_EQ(shapes[0].centerMHz, 2402.5);
            EXPECT_EQ(shapes[0].classification, RFSignalClassification::narrowband);
        }
    }
    EXPECT_TRUE(analyzeSpectrumShapes({}, -100, {}).empty());
}

TEST(RFScanAnalyzerTest, GapsSplitRunsBeyondTheLargerOfTwoAndAHalfBinsOrOneAndAQuarterMHz) {
    struct Case {
        double gap;
        std::size_t runs;
    };
    // With a median bin of 0.5 MHz, two and a half bins also make 1.25 MHz, so both limits
    // coincide. A gap of exactly that size still joins the bins; 1.5 splits them.
    for (const Case& c : {Case{1.0, 1u}, Case{1.25, 1u}, Case{1.5, 2u}}) {
        // 0.5 MHz spacing elsewhere, then two elevated bins `gap` apart with nothing between.
        std::vector<SpectrumSample> samples = grid(2400, 0.5, 10, -100);
        samples.push_back({2404.5 + 0.5, -60});
        samples.push_back({2405.0 + c.gap, -60});
        // The quiet tail keeps the median step at 0.5 MHz in spite of the wide gap.
        for (int i = 1; i <= 10; ++i) samples.push_back({2406.0 + c.gap + 0.5 * i, -100});
        EXPECT_EQ(analyzeSpectrumShapes(samples, -100, {}).size(), c.runs) << c.gap;
    }
}

TEST(RFScanAnalyzerTest, ClassificationLimitsAreInclusive) {
    struct Case {
        int bins;  // elevated bins at 0.5 MHz: bandwidth = bins × 0.5
        RFSignalClassification expected;
    };
    // 30 bins are 15 MHz, the least that counts as Wi-Fi, and 16 bins are 8 MHz, the most that
    // counts as narrowband. At 8.5 MHz the shape fits neither.
    for (const Case& c : {Case{30, RFSignalClassification::wifi}, Case{16, RFSignalClassification::narrowband},
                          Case{17, RFSignalClassification::unknown}}) {
        std::vector<std::pair<int, double>> raised;
        // Starting at bin 5 leaves quiet bins on both sides: even 30 raised bins end at index 34
        // of 60.
        for (int i = 0; i < c.bins; ++i) raised.push_back({5 + i, -60});
        auto shapes = analyzeSpectrumShapes(grid(2400, 0.5, 60, -100, raised), -100, {});
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(shapes[0].bandwidthMHz, c.bins * 0.5);
        EXPECT_EQ(shapes[0].classification, c.expected) << c.bins;
    }
}

TEST(RFScanAnalyzerTest, ShapesComeStrongestFirstWithEqualPeaksInFrequencyOrder) {
    // Given out of order: the analyzer sorts by frequency first.
    auto samples = grid(2400, 0.5, 40, -100, {{30, -60}, {10, -60}, {20, -40}});
    std::reverse(samples.begin(), samples.end());
    auto shapes = analyzeSpectrumShapes(samples, -100, {});
    // Bin 20 at 2410 MHz leads with -40 dBm. Bins 10 and 30 tie at -60, so 2405 comes before 2415.
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0].centerMHz, 2410);
    EXPECT_EQ(shapes[1].centerMHz, 2405);
    EXPECT_EQ(shapes[2].centerMHz, 2415);
}

TEST(RFScanAnalyzerTest, ShapeAttributionTakesTheFirstOverlappingNetwork) {
    auto samples = grid(2400, 0.5, 60, -100, {{20, -50}});  // 2410 MHz
    // Each network reaches 11 MHz to either side of its centre. "Far" begins at 2451 and misses
    // the shape, while "Edge" just touches it. "Near" is both closer and stronger, yet list order
    // decides.
    std::vector<WiFiNetwork> networks = {{"Far", 11, 2462, -40}, {"Edge", 1, 2421, -70}, {"Near", 1, 2412, -60}};
    auto shapes = analyzeSpectrumShapes(samples, -100, networks);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].attributedWiFiSSID, "Edge");  // 2421 − 11 ≤ 2410
}

TEST(RFScanAnalyzerTest, WiFiOnlyScanWithoutNetworks) {
    // Without networks the synthetic spectrum is flat at -100 dBm but still has its full grid of
    // 161 bins.
    auto result = wifiOnlyResult({{}, {WiFiScanStatus::Kind::noNetworks, {}}});
    EXPECT_EQ(result.samples.size(), 161u);
    EXPECT_EQ(result.samples.front().frequencyMHz, 2400.0);
    EXPECT_EQ(result.samples.back().frequencyMHz, 2480.0);
    for (const auto& s : result.samples) EXPECT_EQ(s.powerDBm, -100);
    EXPECT_EQ(result.noiseFloorDBm, -100);
    EXPECT_TRUE(result.signalShapes.empty());
    EXPECT_EQ(result.source, RFScanSource::wifiOnly);
    EXPECT_FALSE(result.isMock);
    EXPECT_FALSE(result.coverage);
    EXPECT_EQ(result.wifiStatus.kind, WiFiScanStatus::Kind::noNetworks);
}

TEST(RFScanAnalyzerTest, WiFiOnlyScanWithOneNetworkAndItsAssessment) {
    const WiFiNetwork network{"Studio", 6, 2437, -50};
    auto result = wifiOnlyResult({{network}, {WiFiScanStatus::Kind::networksFound, {}}});
    int raised = 0;
    for (const auto& s : result.samples) {
        bool covered = s.frequencyMHz >= 2426.0 && s.frequencyMHz <= 2448.0;
        EXPECT_EQ(s.powerDBm, covered ? -50 : -100) << s.frequencyMHz;
        raised += covered;
    }
    // 2426 to 2448 MHz is 22 MHz, so 22 / 0.5 + 1 = 45 bins. The shape's width adds one bin to the
    // span and comes to 22.5.
    EXPECT_EQ(raised, 45);
    // The floor is the lower quartile, so the 45 raised bins out of 161 do not lift it.
    EXPECT_EQ(result.noiseFloorDBm, -100);
    ASSERT_EQ(result.signalShapes.size(), 1u);
    const RFSignalShape& shape = result.signalShapes[0];
    EXPECT_EQ(shape.startMHz, 2426.0);
    EXPECT_EQ(shape.endMHz, 2448.0);
    EXPECT_NEAR(shape.centerMHz, 2437.0, 1e-9);
    EXPECT_EQ(shape.bandwidthMHz, 22.5);
    EXPECT_EQ(shape.classification, RFSignalClassification::wifi);
    EXPECT_EQ(shape.peakDBm, -50);
    EXPECT_EQ(shape.attributedWiFiSSID, "Studio");
    // The identifier is built from classification, centre and width, so a shape that moves or
    // widens gets a different one.
    EXPECT_EQ(shape.id(), "wifi-2437.0-22.5");

    FreqCheckEngine::ActiveChannel preston{FreqCheckData::Manufacturer::preston, "x", 2437, 0};
    auto assessment = assess(preston, result);
    ASSERT_TRUE(assessment);
    EXPECT_EQ(assessment->load, RFChannelLoad::heavy);
    EXPECT_EQ(assessment->powerDBm, -50);
    EXPECT_EQ(assessment->deltaFromNoiseDB, 50);
    EXPECT_EQ(assessment->shape, shape);
    EXPECT_EQ(assessment->wifiNetwork, network);
    // Without a scan there is nothing to rate, and the result is empty rather than quiet.
    EXPECT_FALSE(assess(preston, std::nullopt));
}

TEST(RFScanAnalyzerTest, LoadThresholds) {
    using Maker = FreqCheckData::Manufacturer;
    struct Case {
        double level;
        double noise;
        RFChannelLoad load;
    };
    // Either of two rules is enough. Heavy starts at -65 dBm or 20 dB above the noise, moderate at
    // -78 dBm or 9 dB above. So -65.1 over -84 is 18.9 dB and only moderate, while -78 over -80 is
    // moderate by level alone.
    for (const Case& c : {
             Case{-65, -100, RFChannelLoad::heavy},
             Case{-80, -100, RFChannelLoad::heavy},     // 20 dB above noise
             Case{-65.1, -84, RFChannelLoad::moderate},
             Case{-78, -80, RFChannelLoad::moderate},
             Case{-85, -94, RFChannelLoad::moderate},   // 9 dB above noise
             Case{-85, -93.9, RFChannelLoad::quiet},
         }) {
        RFScanResult scan;
        scan.noiseFloorDBm = c.noise;
        scan.samples = {{2410, c.level}};
        auto assessment = assess({Maker::arri, "0", 2410, 0}, scan);
        EXPECT_EQ(assessment->load, c.load) << c.level << " " << c.noise;
    }
}

TEST(RFScanAnalyzerTest, EmptyWindowReadsAsTheNoiseFloor) {
    for (double noise : {-90.0, -78.0}) {
        RFScanResult scan;
        scan.noiseFloorDBm = noise;
        // The only sample lies 110 MHz from the channel, so its strong -20 dBm must not be taken
        // for the channel's level.
        scan.samples = {{2300, -20}};
        auto assessment = assess({FreqCheckData::Manufacturer::arri, "0", 2410, 0}, scan);
        EXPECT_EQ(assessment->powerDBm, noise);
        EXPECT_EQ(assessment->deltaFromNoiseDB, 0);
        // The difference from the noise is zero in both rounds, but a floor of -78 already meets
        // the absolute limit for moderate.
        EXPECT_EQ(assessment->load, noise >= -78 ? RFChannelLoad::moderate : RFChannelLoad::quiet);
    }
}

TEST(RFScanAnalyzerTest, AssessmentWindowsAndOverlaps) {
    using Maker = FreqCheckData::Manufacturer;
    RFScanResult scan;
    scan.wifiNetworks = {{"Net", 6, 2437, -60}};
    RFSignalShape weak{2410, 2411, 2410.5, 1.5, -70, RFSignalClassification::narrowband, std::nullopt};
    RFSignalShape strong = weak;
    strong.peakDBm = -60;
    RFSignalShape equal = strong;
    // Only the start frequency differs, so the tie check below can tell which of the two equally
    // strong shapes was picked.
    equal.startMHz = 2409;
    scan.signalShapes = {weak, strong, equal};
    // A network 13 MHz away overlaps a 2.5 MHz window (11 + 2.5 ≥ 13), not a 1.0 MHz one.
    EXPECT_TRUE(assess({Maker::cmotion, "x", 2450, 0}, scan)->wifiNetwork);
    EXPECT_FALSE(assess({Maker::preston, "x", 2450, 0}, scan)->wifiNetwork);
    // The strongest overlapping shape, the earlier one on a tie.
    EXPECT_EQ(assess({Maker::arri, "x", 2412, 0}, scan)->shape, strong);
    // Preston's ±1 MHz window misses a shape ending 2 MHz below it.
    EXPECT_FALSE(assess({Maker::preston, "x", 2413, 0}, scan)->shape);
}

TEST(RFScanAnalyzerTest, MakeResultSortsAndRecordsItsSource) {
    auto result = makeResult({{2401, -90}, {2400, -91}}, WiFiScanOutcome::notScanned(), false);
    EXPECT_EQ(result.samples.front().frequencyMHz, 2400);
    EXPECT_EQ(result.source, RFScanSource::liveHackRF);
    EXPECT_EQ(result.wifiStatus.kind, WiFiScanStatus::Kind::notScanned);
    // A quarter of two samples rounds down to index 0, so the lower value is the floor.
    EXPECT_EQ(result.noiseFloorDBm, -91);
}

} // namespace
} // namespace reelkit
