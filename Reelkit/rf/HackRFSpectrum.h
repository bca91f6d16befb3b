#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "rf/FreqProfile.h"
#include "rf/FreqSweepPlanner.h"
#include "rf/RFScanModel.h"

namespace reelkit {

/// What one live sweep tunes to and how it turns samples into a spectrum.
struct SweepConfig {
    double startMHz = 0;   ///< lowest grid frequency and kept bin
    double stopMHz = 0;    ///< highest grid frequency and kept bin
    std::vector<double> centersMHz;  ///< tuning order
    double usableBandwidthMHz = 0;   ///< width around each centre whose bins are kept
    double sampleRateHz = 0;
    std::uint32_t basebandFilterHz = 0;
    std::int64_t fftSize = 4096;
    double outputBinWidthMHz = 0.5;
    std::int64_t discardIQSamples = 32768;  ///< thrown away after each retune
    double calibrationOffsetDB = -30.0;
    double timeoutPerStepSec = 1.5;

    bool operator==(const SweepConfig&) const = default;

    /// The lens-control scan: 2400–2480 MHz, 16 tunings 5 MHz apart from 2402.5.
    static const SweepConfig& legacy24();
    /// A stitched sweep over the plan's measured span and segment centres.
    static SweepConfig stitched(const FreqSweepPlanner::Plan& plan, const SDRCapabilities& capabilities);
};

/// Sums linear power contributions on a fixed grid; grid bin i stands for
/// startMHz + i × binWidthMHz.
struct SpectrumAccumulator {
    double startMHz = 0;
    double stopMHz = 0;
    double binWidthMHz = 0.5;
    std::vector<double> powerSums;
    std::vector<std::int64_t> hitCounts;

    SpectrumAccumulator(double startMHz, double stopMHz, double binWidthMHz);
    /// One sample per grid bin that received a contribution, ascending: the
    /// mean linear power in dB (−200 dB for a mean below 1e-20).
    std::vector<SpectrumSample> samples() const;
};

/// Windowed single-precision DFTs of 8-bit IQ frames, accumulated onto a
/// grid. One per sweep; not shared between threads.
class FFTPowerProcessor {
public:
    explicit FFTPowerProcessor(const SweepConfig& config);
    ~FFTPowerProcessor();
    FFTPowerProcessor(const FFTPowerProcessor&) = delete;
    FFTPowerProcessor& operator=(const FFTPowerProcessor&) = delete;

    /// Adds every whole frame of `bytes` (I, Q, I, Q, … as signed bytes)
    /// tuned at `centerMHz`: bins within half the usable width of the centre
    /// but at least 0.025 MHz from it and inside the configured span.
    /// @throws HackRFError −3 when no transform could be planned, −4 when
    ///         the bytes hold less than one frame.
    void accumulate(std::span<const std::int8_t> bytes, double centerMHz, SpectrumAccumulator& into);

    float normalization() const noexcept { return m_normalization; }

private:
    struct Plan;
    SweepConfig m_config;
    std::unique_ptr<Plan> m_plan;
    std::vector<float> m_window;
    float m_normalization = 0;
};

} // namespace reelkit
