/*
 * Feeds synthetic IQ bytes through the FFT power processor and checks where their power ends up on
 * the frequency grid. The processor adds linear power and hit counts to an accumulator, and
 * samples() turns the two into dBm values per grid bin. Because an accumulator keeps adding across
 * calls, tests create a new one wherever earlier input would disturb the result. Expected hit
 * counts are worked out by hand, and one test recomputes the whole transform naively in double
 * precision. Error paths are checked by code and by text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "rf/HackRFError.h"
#include "rf/HackRFSpectrum.h"

namespace reelkit {
namespace {

/// `frames` frames of a complex tone `offsetMHz` from the tuning, as signed
/// IQ bytes at amplitude `amplitude` (of 127).
std::vector<std::int8_t> tone(const SweepConfig& config, double offsetMHz, double amplitude, std::int64_t frames) {
    const auto samples = static_cast<std::size_t>(frames * config.fftSize);
    std::vector<std::int8_t> bytes(2 * samples);
    // Phase advance per sample in radians. An offset of 1 MHz at 10 Msps gives 2π × 0.1, or ten
    // samples per turn; a negative offset turns the other way.
    const double step = 2 * std::numbers::pi * offsetMHz * 1e6 / config.sampleRateHz;
    for (std::size_t n = 0; n < samples; ++n) {
        bytes[2 * n] = static_cast<std::int8_t>(std::lround(amplitude * std::cos(step * static_cast<double>(n))));
        bytes[2 * n + 1] = static_cast<std::int8_t>(std::lround(amplitude * std::sin(step * static_cast<double>(n))));
    }
    return bytes;
}

// Rounding absorbs floating-point error in the division: (2402.5 - 2400) / 0.5 gives 5. The
// frequency must not lie below the start, since a negative index would wrap to a huge one.
std::size_t gridIndex(const SpectrumAccumulator& acc, double mhz) {
    return static_cast<std::size_t>(std::lround((mhz - acc.startMHz) / acc.binWidthMHz));
}

TEST(HackRFSpectrumTest, Configurations) {
    const auto& legacy = SweepConfig::legacy24();
    ASSERT_EQ(legacy.centersMHz.size(), 16u);
    EXPECT_EQ(legacy.centersMHz.front(), 2402.5);
    EXPECT_EQ(legacy.centersMHz.back(), 2477.5);
    EXPECT_EQ(legacy.sampleRateHz, 10e6);
    EXPECT_EQ(legacy.basebandFilterHz, 7'000'000u);

    const auto plan = FreqSweepPlanner::plan(902, 928, SDRCapabilities::hackRF(), 1.0);
    const auto stitched = SweepConfig::stitched(plan, SDRCapabilities::hackRF());
    // With 16 MHz usable, 910 covers 902 to 918 and 925 covers 917 to 933. The segments overlap by
    // 1 MHz, and the second runs past the requested stop.
    EXPECT_EQ(stitched.centersMHz, (std::vector<double>{910, 925}));
    EXPECT_EQ(stitched.startMHz, 902);
    EXPECT_EQ(stitched.stopMHz, 928);
    EXPECT_EQ(stitched.usableBandwidthMHz, 16);
    EXPECT_EQ(stitched.sampleRateHz, 20e6);

    // Both ends of the range own a bin, hence one more than the 160 steps.
    EXPECT_EQ(SpectrumAccumulator(2400, 2480, 0.5).powerSums.size(), 161u);
}

TEST(HackRFSpectrumTest, TonesLandInTheirBinsAndTheCentreGapStaysEmpty) {
    const auto& config = SweepConfig::legacy24();
    FFTPowerProcessor processor(config);
    // All three offsets stay within the 2.5 MHz either side of the tuning that is kept, and away
    // from the gap in the middle.
    for (double offset : {-2.0, 1.0, 2.25}) {
        SCOPED_TRACE(offset);
        SpectrumAccumulator acc(config.startMHz, config.stopMHz, config.outputBinWidthMHz);
        processor.accumulate(tone(config, offset, 100, 2), 2402.5, acc);
        const auto samples = acc.samples();
        const auto loudest = std::max_element(samples.begin(), samples.end(), [](auto& a, auto& b) {
            return a.powerDBm < b.powerDBm;
        });
        // The expected value is the nearest 0.5 MHz grid point. For 2.25 the tone sits at 2404.75,
        // exactly between two points, and 2404.75 × 2 = 4809.5 rounds up to 4810, which is 2405.0.
        EXPECT_DOUBLE_EQ(loudest->frequencyMHz, std::round((2402.5 + offset) * 2) / 2);
    }

    // Per frame the centre's grid bin gets 205 transform bins less the 21
    // within 0.025 MHz of the tuning; its neighbour all 205.
    SpectrumAccumulator acc(config.startMHz, config.stopMHz, config.outputBinWidthMHz);
    processor.accumulate(tone(config, 0, 100, 1), 2402.5, acc);
    EXPECT_EQ(acc.hitCounts[gridIndex(acc, 2402.5)], 184);
    EXPECT_EQ(acc.hitCounts[gridIndex(acc, 2403.0)], 205);
    // A tone at the tuning itself only leaks into the centre bin.
    const double centre = 10 * std::log10(acc.powerSums[gridIndex(acc, 2402.5)] / 184);
    const double beside = 10 * std::log10(acc.powerSums[gridIndex(acc, 2403.0)] / 205);
    EXPECT_LT(centre, -60);
    EXPECT_LT(beside, -60);
}

TEST(HackRFSpectrumTest, EdgeBinsOfTheGrid) {
    const auto& config = SweepConfig::legacy24();
    FFTPowerProcessor processor(config);
    SpectrumAccumulator acc(config.startMHz, config.stopMHz, config.outputBinWidthMHz);
    // Only hit counts are checked here, so the tone merely supplies one full frame. Bin 10 is the
    // upper edge of this tuning and the lower edge of the next, and it collects half a bin's width
    // from each.
    processor.accumulate(tone(config, 0.5, 50, 1), 2402.5, acc);
    // 2400.0 takes 2400.0 up to (not including) 2400.25 only: 103 transform bins.
    EXPECT_EQ(acc.hitCounts[0], 103);
    EXPECT_EQ(acc.hitCounts[10], 103);  // 2405.0 from the 2402.5 tuning ...
    processor.accumulate(tone(config, 0.5, 50, 1), 2407.5, acc);
    EXPECT_EQ(acc.hitCounts[10], 103 + 103);  // ... and from 2407.5
}

TEST(HackRFSpectrumTest, MatchesANaiveDoublePrecisionTransform) {
    // A copy, because legacy24() hands out a reference and the size is changed below.
    SweepConfig config = SweepConfig::legacy24();
    config.fftSize = 256;  // the naive transform is quadratic
    const double centre = 2442.5;
    std::vector<std::int8_t> bytes = tone(config, 1.3, 60, 2);
    // Some deterministic noise so every bin has something to compare.
    std::uint32_t state = 12345;
    for (auto& b : bytes) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
        // platform.
        state = state * 1664525u + 1013904223u;
        // The top three bits give 0 to 7, and subtracting 4 makes that -4 to 3. The clamp keeps
        // the sum within a signed byte before the cast.
        b = static_cast<std::int8_t>(std::clamp(b + static_cast<int>(state >> 29) - 4, -128, 127));
    }
    FFTPowerProcessor processor(config);
    SpectrumAccumulator acc(config.startMHz, config.stopMHz, config.outputBinWidthMHz);
    processor.accumulate(bytes, centre, acc);

    const std::size_t n = 256;
    std::vector<double> window(n);
    double sumSquares = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A Hann window with n - 1 in the divisor, so that both end points are zero. Dividing by n
        // would give a slightly different window and normalization.
        window[i] = 0.5 - 0.5 * std::cos(static_cast<double>(i) * 2 * std::numbers::pi / (n - 1));
        sumSquares += window[i] * window[i];
    }
    // Dividing by n times the sum of squared weights removes the effect of transform length and
    // window from the power.
    const double normalization = static_cast<double>(n) * sumSquares;
    std::vector<double> sums(acc.powerSums.size(), 0.0);
    std::vector<int> hits(acc.powerSums.size(), 0);
    for (std::size_t frame = 0; frame < 2; ++frame) {
        for (std::size_t k = 0; k < n; ++k) {
            std::complex<double> x = 0;
            for (std::size_t t = 0; t < n; ++t) {
                const std::size_t at = 2 * (frame * n + t);
                const std::complex<double> sample(bytes[at] / 128.0, bytes[at + 1] / 128.0);
                x += sample * window[t] * std::polar(1.0, -2 * std::numbers::pi * double(k * t) / double(n));
            }
            // Moves zero frequency to the middle: k = 0 lands at j = 128 with offset 0, and k =
            // 128 lands at j = 0 with offset -5 MHz.
            const std::size_t j = (k + n / 2) % n;  // position in centred order
            const double offset = (double(j) / double(n) - 0.5) * 10.0;
            // Repeats the processor's selection rules. Transform bins are 10 / 256 ≈ 0.039 MHz
            // apart at this size, so the gap removes just the bin at the tuning.
            if (std::abs(offset) > 2.5 || std::abs(offset) < 0.025) continue;
            const double freq = centre + offset;
            const auto index = static_cast<std::size_t>(std::lround((freq - 2400) / 0.5));
            sums[index] += std::norm(x) / normalization * 1e-3;  // −30 dB calibration
            hits[index] += 1;
        }
    }
    std::size_t compared = 0;
    for (std::size_t i = 0; i < sums.size(); ++i) {
        // Counts must agree first, since a mean over a different set of transform bins could not
        // be compared.
        ASSERT_EQ(acc.hitCounts[i], hits[i]) << i;
        if (hits[i] == 0) continue;
        const double expected = 10 * std::log10(sums[i] / hits[i]);
        const double actual = 10 * std::log10(acc.powerSums[i] / static_cast<double>(acc.hitCounts[i]));
        EXPECT_NEAR(actual, expected, 0.01) << "grid bin " << i;
        ++compared;
    }
    // Guards against passing with nothing compared. The kept band from 2440 to 2445 MHz touches
    // eleven grid bins.
    EXPECT_GT(compared, 5u);
}

TEST(HackRFSpectrumTest, ShortInputAndSilentBins) {
    FFTPowerProcessor processor(SweepConfig::legacy24());
    SpectrumAccumulator acc(2400, 2480, 0.5);
    try {
        // 100 bytes are only 50 samples, less than one frame. The error has to name the tuning,
        // and the failed call must leave the accumulator empty, because a single sample is
        // expected from it further down.
        processor.accumulate(std::vector<std::int8_t>(100), 2410.0, acc);
        FAIL() << "expected a HackRFError";
    } catch (const HackRFError& error) {
        EXPECT_EQ(error.code(), -4);
        EXPECT_STREQ(error.what(), "not enough IQ samples for FFT at 2410.0 MHz");
    }
    acc.hitCounts[3] = 1;  // contributions whose power was nil
    const auto samples = acc.samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].frequencyMHz, 2401.5);
    // Zero power has no logarithm, so a bin with hits but no power reads -200 dBm. Bins without
    // hits are left out of the samples altogether.
    EXPECT_DOUBLE_EQ(samples[0].powerDBm, -200);

    SweepConfig broken = SweepConfig::legacy24();
    // Construction goes through even with a size of zero. The missing plan is reported by the
    // first accumulate() call, with its own code rather than the one for short input.
    broken.fftSize = 0;
    FFTPowerProcessor unplanned(broken);
    try {
        unplanned.accumulate(std::vector<std::int8_t>(100), 2410.0, acc);
        FAIL() << "expected a HackRFError";
    } catch (const HackRFError& error) {
        EXPECT_EQ(error.code(), -3);
        EXPECT_STREQ(error.what(), "failed to create FFTW DFT plan");
    }
}

} // namespace
} // namespace reelkit
