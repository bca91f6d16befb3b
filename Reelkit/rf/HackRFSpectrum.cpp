/*
 * Turns signed 8-bit IQ bytes into an averaged power spectrum on a fixed MHz grid. A SweepConfig
 * gives the range, the centres and the rates; FFTPowerProcessor transforms the frames of one
 * tuning and adds their power to a SpectrumAccumulator, whose samples() yields the mean of each
 * bin in dB. Tunings that overlap simply add to the same bins. FFTW is loaded on first use, and a
 * failed load surfaces as an exception from accumulate(), not from the constructor. Each processor
 * reuses its own transform buffers, so one processor must not be used by two threads at once.
 */
#include "rf/HackRFSpectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "platform/SharedLibrary.h"
#include "platform/TextFormat.h"
#include "rf/HackRFError.h"

namespace reelkit {

namespace detail {

// FFTW's planner keeps global state: plans are made and destroyed by one
// thread at a time, process-wide. Executing a plan needs no lock.
std::mutex& fftwPlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

// FFTW, opened at the first sweep rather than with the program: most runs of
// the application never sweep.
struct FFTWLibrary {
    // decltype takes just the types from the FFTW header, without creating a link-time reference
    // to the library.
    decltype(&::fftwf_alloc_complex) allocComplex = nullptr;
    decltype(&::fftwf_free) free = nullptr;
    decltype(&::fftwf_plan_dft_1d) planDFT1D = nullptr;
    decltype(&::fftwf_destroy_plan) destroyPlan = nullptr;
    decltype(&::fftwf_execute) execute = nullptr;
    /// Empty when every function was found.
    std::string error;
};

const FFTWLibrary& fftwLibrary() {
    // Runs once, so a failed load is remembered for the life of the process and not tried again.
    static const FFTWLibrary loaded = [] {
        FFTWLibrary functions;
        SharedLibrary library("libfftw3f.so.3");
        library.bind(functions.allocComplex, "fftwf_alloc_complex");
        library.bind(functions.free, "fftwf_free");
        library.bind(functions.planDFT1D, "fftwf_plan_dft_1d");
        library.bind(functions.destroyPlan, "fftwf_destroy_plan");
        library.bind(functions.execute, "fftwf_execute");
        if (!library.ok()) functions.error = library.error();
        return functions;
    }();
    return loaded;
}

// A real as people read it in a message: shortest form, whole values with ".0".
std::string plainReal(double value) {
    std::string text = shortestDouble(value);
    // The letters catch exponents, "nan" and "inf", which get no suffix: 2440 becomes "2440.0",
    // while 2402.5 stays as it is.
    if (text.find_first_of(".eni") == std::string::npos) text += ".0";
    return text;
}

std::int64_t roundedBinCount(double startMHz, double stopMHz, double binWidthMHz) {
    // Both ends of the range are bins, hence the extra one: 2400 to 2480 in steps of 0.5 gives 160
    // + 1 = 161.
    const double bins = std::round((stopMHz - startMHz) / binWidthMHz) + 1;
    // Written as a negation so that NaN also gives zero bins.
    if (!(bins > 0)) return 0;
    return static_cast<std::int64_t>(bins);
}

} // namespace detail

const SweepConfig& SweepConfig::legacy24() {
    static const SweepConfig config = [] {
        SweepConfig c;
        c.startMHz = 2400.0;
        c.stopMHz = 2480.0;
        // Gives 16 centres from 2402.5 to 2477.5, whose 5 MHz slices tile 2400 to 2480 without
        // gaps. The small excess in the limit keeps rounding in the running sum from losing the
        // last one.
        for (double centre = 2402.5; centre <= 2477.5001; centre += 5.0) c.centersMHz.push_back(centre);
        c.usableBandwidthMHz = 5.0;
        c.sampleRateHz = 10'000'000;
        c.basebandFilterHz = 7'000'000;
        return c;
    }();
    return config;
}

SweepConfig SweepConfig::stitched(const FreqSweepPlanner::Plan& plan, const SDRCapabilities& capabilities) {
    SweepConfig c;
    // Takes the range the plan can measure; settings not assigned here keep the SweepConfig
    // defaults.
    c.startMHz = plan.measuredStartMHz;
    c.stopMHz = plan.measuredStopMHz;
    for (const auto& segment : plan.segments) c.centersMHz.push_back(segment.centerMHz);
    c.usableBandwidthMHz = capabilities.usableSegmentWidthMHz;
    c.sampleRateHz = 20'000'000;
    c.basebandFilterHz = 20'000'000;
    return c;
}

SpectrumAccumulator::SpectrumAccumulator(double start, double stop, double binWidth)
    : startMHz(start), stopMHz(stop), binWidthMHz(binWidth) {
    const auto bins = static_cast<std::size_t>(detail::roundedBinCount(start, stop, binWidth));
    powerSums.assign(bins, 0.0);
    hitCounts.assign(bins, 0);
}

std::vector<SpectrumSample> SpectrumAccumulator::samples() const {
    std::vector<SpectrumSample> out;
    for (std::size_t i = 0; i < hitCounts.size(); ++i) {
        // Bins that received nothing are left out, so the result may have gaps or be empty.
        if (hitCounts[i] <= 0) continue;
        // The mean is taken over linear power and converted afterwards; the floor of 1e-20 turns a
        // zero mean into -200 dB instead of minus infinity.
        const double mean = powerSums[i] / static_cast<double>(hitCounts[i]);
        out.push_back({static_cast<double>(i) * binWidthMHz + startMHz, 10.0 * std::log10(std::max(1e-20, mean))});
    }
    return out;
}

struct FFTPowerProcessor::Plan {
    const detail::FFTWLibrary& fftw = detail::fftwLibrary();
    fftwf_complex* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;

    explicit Plan(int n) {
        if (!fftw.error.empty()) return;
        std::lock_guard lock(detail::fftwPlannerMutex());
        in = fftw.allocComplex(static_cast<std::size_t>(n));
        out = fftw.allocComplex(static_cast<std::size_t>(n));
        // If either buffer is missing the plan stays null, which the processor takes as its sign
        // of failure.
        if (in != nullptr && out != nullptr)
            plan = fftw.planDFT1D(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    }
    ~Plan() {
        // Without the library the function pointers may be null, and the constructor allocated
        // nothing.
        if (!fftw.error.empty()) return;
        std::lock_guard lock(detail::fftwPlannerMutex());
        if (plan != nullptr) fftw.destroyPlan(plan);
        fftw.free(in);
        fftw.free(out);
    }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
};

FFTPowerProcessor::FFTPowerProcessor(const SweepConfig& config) : m_config(config) {
    const std::int64_t n = config.fftSize;
    // FFTW takes the length as an int. Sizes outside this range leave m_plan null, and
    // accumulate() then throws.
    if (n >= 2 && n <= (1 << 24)) {
        auto plan = std::make_unique<Plan>(static_cast<int>(n));
        if (plan->plan != nullptr) m_plan = std::move(plan);
    }
    if (n < 1) return;
    m_window.resize(static_cast<std::size_t>(n));
    float sumSquares = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        // A Hann window, zero at both ends: five points give 0, 0.5, 1, 0.5, 0. A single point is
        // special-cased because n - 1 would be a zero divisor.
        const double w = n > 1 ? 0.5 - 0.5 * std::cos(static_cast<double>(i) * 2.0 * std::numbers::pi /
                                                      static_cast<double>(n - 1))
                               : 0.0;
        m_window[static_cast<std::size_t>(i)] = static_cast<float>(w);
        sumSquares += m_window[static_cast<std::size_t>(i)] * m_window[static_cast<std::size_t>(i)];
    }
    const auto nf = static_cast<float>(n);
    // The squared length times the window's mean square, which makes up for the power the window
    // removes. For five points the squares sum to 1.5, giving 25 * 0.3 = 7.5.
    m_normalization = (nf * nf) * (sumSquares / nf);
}

FFTPowerProcessor::~FFTPowerProcessor() = default;

void FFTPowerProcessor::accumulate(std::span<const std::int8_t> bytes, double centerMHz, SpectrumAccumulator& into) {
    if (!m_plan) {
        if (const std::string& missing = detail::fftwLibrary().error; !missing.empty())
            throw HackRFError("FFTW could not be loaded (" + missing + ")",
                              HackRFError::transformUnavailable);
        throw HackRFError("failed to create FFTW DFT plan", HackRFError::transformUnavailable);
    }
    const auto n = static_cast<std::size_t>(m_config.fftSize);
    // Bytes that do not fill a whole frame are ignored: 5000 bytes are 2500 samples, or 2 frames
    // of 1024.
    const std::size_t frames = (bytes.size() / 2) / n;
    if (frames == 0) {
        throw HackRFError("not enough IQ samples for FFT at " + detail::plainReal(centerMHz) + " MHz",
                          HackRFError::notEnoughSamples);
    }
    const double fsMHz = m_config.sampleRateHz / 1'000'000.0;
    const double half = m_config.usableBandwidthMHz * 0.5;
    const std::size_t shift = n / 2;

    // Which grid bin each output position feeds is the same for every frame.
    struct Kept {
        std::size_t k;
        std::size_t gridIndex;
    };
    std::vector<Kept> kept;
    const auto gridBins = static_cast<double>(into.hitCounts.size());
    for (std::size_t j = 0; j < n; ++j) {
        // Positions run upward in frequency from minus half the sample rate: with n = 8 at 20 MHz,
        // j = 0 is -10, j = 4 is 0 and j = 7 is 7.5.
        const double offset = (static_cast<double>(j) / static_cast<double>(n) - 0.5) * fsMHz;
        const double freq = offset + centerMHz;
        // Drops the outer parts of the band and the 25 kHz on either side of the centre, where a
        // direct-conversion receiver shows its DC offset.
        if (!(std::abs(offset) <= half) || !(std::abs(offset) >= 0.025)) continue;
        if (!(freq >= m_config.startMHz) || !(freq <= m_config.stopMHz)) continue;
        // Goes to the nearest grid bin, so several FFT bins may share one: 2402.7 on a 0.5 grid
        // from 2400 is 5.4, bin 5.
        const double index = std::round((freq - into.startMHz) / into.binWidthMHz);
        if (!(index >= 0) || !(index < gridBins)) continue;
        // FFTW puts zero frequency first and the negative half last, so the position is rotated by
        // half: with n = 8, j = 4 reads output 0 and j = 0 reads output 4.
        kept.push_back({(j + shift) % n, static_cast<std::size_t>(index)});
    }

    // This is 1/128, which maps -128..127 to -1 up to just below 1.
    constexpr float scale = 0.0078125f;
    for (std::size_t m = 0; m < frames; ++m) {
        const std::int8_t* frame = bytes.data() + 2 * n * m;
        for (std::size_t i = 0; i < n; ++i) {
            m_plan->in[i][0] = static_cast<float>(frame[2 * i]) * scale * m_window[i];
            m_plan->in[i][1] = static_cast<float>(frame[2 * i + 1]) * scale * m_window[i];
        }
        // Overwrites the output buffer, so each frame's bins are added up before the next frame
        // runs.
        m_plan->fftw.execute(m_plan->plan);
        for (const Kept& bin : kept) {
            const float re = m_plan->out[bin.k][0];
            const float im = m_plan->out[bin.k][1];
            const float p = (re * re + im * im) / m_normalization;
            // The calibration offset is added in dB and the sum converted back to linear power,
            // since the accumulator averages power: 0.01 is -20 dB, and an offset of 10 makes it
            // 0.1.
            const double dB = 10.0 * std::log10(static_cast<double>(std::max(1e-20f, p))) + m_config.calibrationOffsetDB;
            into.powerSums[bin.gridIndex] += std::pow(10.0, dB / 10.0);
            into.hitCounts[bin.gridIndex] += 1;
        }
    }
}

} // namespace reelkit
