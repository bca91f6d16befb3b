/*
 * Runs detection and live sweeps on a receiver through a HackRFDriver and reports how each ended
 * as a status or a one-line note. A live scan goes through runLive(), which starts the library,
 * takes the device lock and calls sweep(); that opens and configures the device, tunes to one
 * centre after another and hands the received bytes to the FFT code. The sweep and the driver's
 * receive thread meet in HackRFRXBuffer, which locks on each access. A sweep's stop and close run
 * on detached threads through bounded(), and a shared count of those still running keeps the next
 * sweep away.
 */
#include "rf/HackRFEngine.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <random>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/UTF8Text.h"
#include "rf/HackRFDriver.h"
#include "rf/HackRFSpectrum.h"
#include "rf/RFScanAnalyzer.h"
#include "rf/RFScanMock.h"

namespace reelkit {

using namespace std::chrono_literals;

namespace detail {

class SystemSweepClock final : public SweepClock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleepFor(std::chrono::milliseconds duration, std::stop_token stop) override {
        // Nothing notifies this local condition variable: the wait ends by timeout or through the
        // stop token, and the constant false predicate sends a spurious wakeup back to waiting.
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, duration, [] { return false; });
    }
    // Polls every 5 ms because `ready` is a bare function that cannot wake anyone. It is tested
    // before the deadline, so a condition that came true during the last sleep still counts as
    // met.
    bool waitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& ready) override {
        while (!ready()) {
            if (now() >= deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
};

/// The bytes of one tuning, shared between the sweep and the driver's
/// receive thread. Appends copy into storage reserved by reset(), so the
/// receive thread never allocates.
class HackRFRXBuffer final : public HackRFSampleSink {
public:
    // Clearing keeps the capacity, so later tunings with the same limit allocate nothing. A limit
    // of zero or less makes received() drop everything.
    void reset(std::int64_t maxBytes) {
        std::lock_guard lock(m_lock);
        m_maxBytes = std::max<std::int64_t>(0, maxBytes);
        m_bytes.clear();
        m_bytes.reserve(static_cast<std::size_t>(m_maxBytes));
    }

    void received(const std::uint8_t* buffer, std::size_t count) noexcept override {
        std::lock_guard lock(m_lock);
        // Bytes beyond the limit are dropped, which keeps the insert inside the reserved storage.
        // With a limit of 100 and 90 stored, a delivery of 30 adds 10.
        const std::int64_t room = m_maxBytes - static_cast<std::int64_t>(m_bytes.size());
        if (room <= 0) return;
        const auto take = std::min(static_cast<std::size_t>(room), count);
        const auto* first = reinterpret_cast<const std::int8_t*>(buffer);
        m_bytes.insert(m_bytes.end(), first, first + take);
    }

    std::int64_t size() const {
        std::lock_guard lock(m_lock);
        return static_cast<std::int64_t>(m_bytes.size());
    }

    // Copies under the lock, so the receive thread may keep appending afterwards. With 100 bytes
    // stored, dropping 20 and asking for 50 gives bytes 20 to 69; asking past the end gives what
    // is there. Neither argument may be negative.
    std::vector<std::int8_t> snapshot(std::int64_t droppingFirstBytes, std::int64_t maxBytes) const {
        std::lock_guard lock(m_lock);
        const auto stored = static_cast<std::int64_t>(m_bytes.size());
        if (droppingFirstBytes >= stored) return {};
        const std::int64_t end = std::min(droppingFirstBytes + maxBytes, stored);
        return {m_bytes.begin() + droppingFirstBytes, m_bytes.begin() + end};
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::int8_t> m_bytes;
    std::int64_t m_maxBytes = 0;
};

// Thrown by sweep() when a stop is requested, so that unwinding runs DeviceGuard's teardown. It is
// kept apart from HackRFError because runLive() words a cancellation differently.
struct SweepCancelled {};

HackRFError notRespondingError() {
    return HackRFError("receiver stopped responding (unplugged?)", HackRFError::notResponding);
}

std::string serialText(const HackRFEngine::DeviceInfo& device) {
    return device.serialNumber.value_or("unknown serial");
}

} // namespace detail

SweepClock& systemSweepClock() {
    static detail::SystemSweepClock clock;
    return clock;
}

/// Owns an open receiver for one sweep: on every way out it stops streaming
/// (when started) and closes, each within the teardown bound. A stop or
/// close that does not return is left to finish on its own thread; the
/// device is then abandoned, never closed twice.
class HackRFEngine::DeviceGuard {
public:
    /// `sink` stays alive until any stop or close left running returns,
    /// since the library may still deliver into it until then.
    DeviceGuard(HackRFEngine& engine, HackRFDriver::Device device, std::shared_ptr<HackRFSampleSink> sink,
                bool& stuck)
        : m_engine(engine), m_device(device), m_sink(std::move(sink)), m_stuck(stuck) {}
    DeviceGuard(const DeviceGuard&) = delete;
    DeviceGuard& operator=(const DeviceGuard&) = delete;

    // Covers the ways out that skipped stop() or close(), mainly exceptions. When the stop does
    // not return, closing here would race with it, so the close is left to the callback that
    // stopBounded() passed along. Result codes are ignored, as a destructor has nobody to report
    // them to.
    ~DeviceGuard() {
        if (!m_open) return;
        if (m_streaming && !stopBounded()) return;
        closeBounded();
    }

    // Call only after startRx() has succeeded; from then on the destructor stops the stream before
    // closing.
    void streaming() { m_streaming = true; }

    /// The checked stop at the end of a sweep.
    void stop() {
        // The flag is cleared before check() can throw: a stop that returned with an error code is
        // not repeated by the destructor, which then only closes.
        const auto result = stopBounded();
        if (!result) throw detail::notRespondingError();
        m_streaming = false;
        m_engine.check(*result, "hackrf_stop_rx");
    }

    void close() {
        // Only a close that does not return in time is an error; its result code is not looked at.
        if (!closeBounded()) throw detail::notRespondingError();
    }

private:
    // A stop given up on still closes the device once it returns.
    std::optional<int> stopBounded() {
        // The lambdas capture locals instead of `this`, because they may still be running on the
        // detached thread after the guard is gone. Their copy of the sink keeps the receive buffer
        // alive as long.
        HackRFDriver& driver = m_engine.m_driver;
        auto device = m_device;
        auto result = m_engine.bounded([&driver, device, sink = m_sink] { (void)sink; return driver.stopRx(device); },
                                       [&driver, device, sink = m_sink] { (void)sink; driver.close(device); });
        if (!result) {
            // The abandoned call now owns the close, so the destructor must not try one.
            m_open = false;
            m_stuck = true;
        }
        return result;
    }

    bool closeBounded() {
        // Cleared before the attempt, so that a close which times out is not tried again by the
        // destructor.
        m_open = false;
        HackRFDriver& driver = m_engine.m_driver;
        auto device = m_device;
        if (m_engine.bounded([&driver, device, sink = m_sink] { (void)sink; return driver.close(device); })) return true;
        m_stuck = true;
        return false;
    }

    HackRFEngine& m_engine;
    HackRFDriver::Device m_device;
    std::shared_ptr<HackRFSampleSink> m_sink;
    // Refers to a local of sweep() that outlives the guard, so the value set during unwinding can
    // still be read in the catch block.
    bool& m_stuck;
    bool m_open = true;
    bool m_streaming = false;
};

HackRFEngine::HackRFEngine(HackRFDriver& driver, SweepClock& clock)
    : m_driver(driver), m_clock(clock), m_teardownsInFlight(std::make_shared<std::atomic<int>>(0)) {}

HackRFEngine::~HackRFEngine() = default;

HackRFEngine& HackRFEngine::system() {
    // Never destroyed: a probe or a stuck stop may still be running on a
    // detached thread while the process exits.
    static HackRFDriver* const driver = makeLibHackRFDriver().release();
    static HackRFEngine* const engine = new HackRFEngine(*driver, systemSweepClock());
    return *engine;
}

void HackRFEngine::check(int result, std::string_view operation) const {
    if (result == 0) return;
    // A code without a name still gives a full sentence: result -1 from "hackrf_init" reads
    // "hackrf_init failed: unknown (-1)".
    const char* name = m_driver.errorName(result);
    throw HackRFError(fmt::format("{} failed: {} ({})", operation, name != nullptr ? name : "unknown", result),
                      result);
}

void HackRFEngine::startLibrary() {
    std::lock_guard lock(m_initLock);
    if (m_initialized) return;
    check(m_driver.init(), "hackrf_init");
    // Set only after init() succeeded, so a failed start is tried again on the next call.
    m_initialized = true;
}

void HackRFEngine::shutdown() {
    std::lock_guard lock(m_initLock);
    if (!m_initialized) return;
    m_driver.exit();
    m_initialized = false;
}

bool HackRFEngine::receiverStuck() const noexcept { return m_teardownsInFlight->load() > 0; }

HackRFEngine::Status HackRFEngine::detect() {
    try {
        startLibrary();
    } catch (const HackRFError& error) {
        return Status::error(error.message());
    }
    // Waits for a running sweep to finish, including its teardown, so a probe can take as long as
    // that sweep.
    std::lock_guard device(m_deviceLock);
    const HackRFDriver::DeviceList* list = m_driver.deviceList();
    if (list == nullptr) return Status::noDeviceFound();
    if (list->deviceCount <= 0) {
        m_driver.freeDeviceList(list);
        return Status::noDeviceFound();
    }
    DeviceInfo info;
    // Both the array and its first entry may be null. The list is freed only at the end, after its
    // strings have been read.
    if (list->serialNumbers != nullptr && list->serialNumbers[0] != nullptr) {
        info.serialNumber = validUTF8(list->serialNumbers[0]);
    }
    if (list->usbBoardIDs != nullptr) info.usbBoardID = list->usbBoardIDs[0];
    HackRFDriver::Device handle = nullptr;
    // A receiver that cannot be opened or read is still reported as found, with its board id left
    // empty.
    if (m_driver.open(&handle) == 0 && handle != nullptr) {
        std::uint8_t value = 0;
        if (m_driver.boardIDRead(handle, &value) == 0) info.boardID = value;
        m_driver.close(handle);
    }
    m_driver.freeDeviceList(list);
    return Status::found(std::move(info));
}

std::uint32_t HackRFEngine::appliedLNAGain(std::int64_t requested) {
    const std::int64_t clamped = std::clamp<std::int64_t>(requested, 0, 40);
    // Rounds to the nearest multiple of 8, halves upward: 19 gives 23 / 8 * 8 = 16, and 20 gives
    // 24 / 8 * 8 = 24.
    return static_cast<std::uint32_t>((clamped + 4) / 8 * 8);
}

std::uint32_t HackRFEngine::appliedVGAGain(std::int64_t requested) {
    const std::int64_t clamped = std::clamp<std::int64_t>(requested, 0, 62);
    // Rounds odd values up to the next even one: 21 gives 22 / 2 * 2 = 22, and 20 gives 21 / 2 * 2
    // = 20.
    return static_cast<std::uint32_t>(std::min<std::int64_t>(62, (clamped + 1) / 2 * 2));
}

// At least one frame is needed, since the FFT code throws when it gets none; the upper limit
// bounds the buffer and the time spent on each tuning.
std::int64_t HackRFEngine::appliedFrames(std::int64_t requested) { return std::clamp<std::int64_t>(requested, 1, 20); }

// The waiter and the detached thread share State, and its lock settles which of two ends happens:
// the thread marks the call done, or the waiter marks it abandoned. The loser of that race acts on
// the winner's mark, so `ifAbandoned` runs exactly when the caller got nothing back.
std::optional<int> HackRFEngine::bounded(std::function<int()> call, std::function<void()> ifAbandoned) {
    struct State {
        std::mutex lock;
        bool done = false;
        bool abandoned = false;
        int result = 0;
    };
    auto state = std::make_shared<State>();
    // The thread holds its own reference to the counter and does not touch the engine.
    auto inFlight = m_teardownsInFlight;
    ++*inFlight;
    std::thread([state, inFlight, call = std::move(call), ifAbandoned = std::move(ifAbandoned)] {
        // Runs without the lock, because it may block for long and the waiter needs the lock to
        // poll.
        const int result = call();
        std::unique_lock lock(state->lock);
        state->result = result;
        if (!state->abandoned) {
            // Counted out before the waiter can see it, so the next sweep
            // never finds a finished call still in flight.
            --*inFlight;
            state->done = true;
            return;
        }
        // Released first, since the callback may itself block on USB. The count drops only after
        // the callback, so receiverStuck() stays true until the late close has returned too.
        lock.unlock();
        if (ifAbandoned) ifAbandoned();
        --*inFlight;
    }).detach();
    // The returned flag is ignored: the call may finish between the last poll and the lock below,
    // and `done` read under that lock is what decides.
    m_clock.waitUntil(m_clock.now() + teardownBound, [&state] {
        std::lock_guard lock(state->lock);
        return state->done;
    });
    std::lock_guard lock(state->lock);
    if (state->done) return state->result;
    state->abandoned = true;
    return std::nullopt;
}

HackRFEngine::ScanOutcome HackRFEngine::scan(bool useMock, const ScanGains& gains, std::stop_token stop) {
    if (useMock) {
        std::random_device random;
        // Two draws fill the upper and lower 32 bits of the seed.
        const std::uint64_t seed = (static_cast<std::uint64_t>(random()) << 32) ^ random();
        return {RFScanMock::generate(seed, 2400, 2480, 0.5), "Mock data \u2014 no hardware queried."};
    }
    return runLive(SweepConfig::legacy24(), std::nullopt, gains, std::move(stop), {}, false);
}

HackRFEngine::ScanOutcome HackRFEngine::scanStitched(const FreqSweepPlanner::Plan& plan,
                                                     const SDRCapabilities& capabilities, const ScanGains& gains,
                                                     std::stop_token stop, const SegmentProgress& progress) {
    // Answered before anything touches the library or the device.
    if (plan.segments.empty()) return {std::nullopt, "Requested range is entirely outside the receiver's capability."};
    auto outcome = runLive(SweepConfig::stitched(plan, capabilities), plan.coverage(0), gains, std::move(stop),
                           progress, true);
    return outcome;
}

HackRFEngine::ScanOutcome HackRFEngine::runLive(const SweepConfig& config,
                                                const std::optional<SweepCoverage>& coverage,
                                                const ScanGains& gains, std::stop_token stop,
                                                const SegmentProgress& progress, bool stitched) {
    try {
        // An abandoned stop or close runs without m_deviceLock, so this count is what keeps a new
        // sweep off a device still being torn down.
        if (receiverStuck()) throw detail::notRespondingError();
        startLibrary();
        // Held until the sweep has closed the device or given up on it.
        std::lock_guard device(m_deviceLock);
        DeviceInfo info;
        RFScanResult result = sweep(config, coverage, gains, std::move(stop), progress, info);
        std::string note;
        if (stitched) {
            note = fmt::format("Stitched sweep complete ({}): {} segments, {:.0f}\u2013{:.0f} MHz, {} bins.",
                               detail::serialText(info), config.centersMHz.size(), config.startMHz,
                               config.stopMHz, result.samples.size());
        } else {
            note = "HackRF live sweep complete (" + detail::serialText(info);
            if (info.versionString) note += ", firmware " + *info.versionString;
            note += fmt::format("): {} bins.", result.samples.size());
        }
        return {std::move(result), std::move(note)};
    } catch (const HackRFError& error) {
        // This handler has to precede the std::exception one, because HackRFError derives from
        // that class.
        return {std::nullopt, "HackRF error: " + error.message()};
    } catch (const detail::SweepCancelled&) {
        // SweepCancelled has no base class, so the std::exception handler below would let it
        // escape.
        return {std::nullopt, "HackRF scan cancelled."};
    } catch (const std::exception& error) {
        return {std::nullopt, std::string("HackRF scan failed: ") + error.what()};
    }
}

// The caller holds m_deviceLock and has started the library. `info` is filled along the way, and
// any failure leaves as an exception once the guard has torn the device down.
RFScanResult HackRFEngine::sweep(const SweepConfig& config, const std::optional<SweepCoverage>& coverage,
                                 const ScanGains& gains, std::stop_token stop, const SegmentProgress& progress,
                                 DeviceInfo& info) {
    // Taken before opening, so the reported duration includes opening and configuring the
    // receiver.
    const auto started = m_clock.now();
    HackRFDriver::Device device = nullptr;
    check(m_driver.open(&device), "hackrf_open");
    if (device == nullptr) throw HackRFError("hackrf_open returned no device", HackRFError::noDevice);

    // Declared outside the try block because the guard may set it from its destructor, before the
    // handler below reads it.
    bool stuck = false;
    try {
        auto recorder = std::make_shared<detail::HackRFRXBuffer>();
        DeviceGuard guard(*this, device, recorder, stuck);

        // The identity reads never fail a sweep.
        std::vector<char> version(256, 0);
        // Offering 255 of the 256 zeroed bytes leaves a terminating zero in the last one.
        if (m_driver.versionStringRead(device, version.data(), 255) == 0) {
            info.versionString = validUTF8(std::string(version.data()));
        }
        HackRFDriver::PartIDSerial serial;
        if (m_driver.boardPartIDSerialNoRead(device, &serial) == 0) {
            // Each word is padded to eight hex digits, so the text has 32 characters; a word of
            // 0x1a becomes "0000001a".
            info.serialNumber = fmt::format("{:08x}{:08x}{:08x}{:08x}", serial.serialNo[0], serial.serialNo[1],
                                            serial.serialNo[2], serial.serialNo[3]);
        }
        std::uint8_t board = 0;
        if (m_driver.boardIDRead(device, &board) == 0) info.boardID = board;

        check(m_driver.setSampleRate(device, config.sampleRateHz), "hackrf_set_sample_rate");
        // Must follow the sample rate: libhackrf picks a filter bandwidth of its own when the rate
        // is set, which would replace one set earlier.
        check(m_driver.setBasebandFilterBandwidth(device, config.basebandFilterHz),
              "hackrf_set_baseband_filter_bandwidth");
        check(m_driver.setLNAGain(device, appliedLNAGain(gains.lnaGain)), "hackrf_set_lna_gain");
        check(m_driver.setVGAGain(device, appliedVGAGain(gains.vgaGain)), "hackrf_set_vga_gain");

        // The recorder's limit is still zero here, so bytes arriving before the first reset() are
        // dropped.
        check(m_driver.startRx(device, recorder.get()), "hackrf_start_rx");
        guard.streaming();

        SpectrumAccumulator accumulator(config.startMHz, config.stopMHz, config.outputBinWidthMHz);
        FFTPowerProcessor processor(config);
        const std::int64_t frames = appliedFrames(gains.sweepCount);
        const std::int64_t needed = frames * config.fftSize;
        // Each IQ sample is two bytes. With 4 frames of 1024 samples and 1000 to discard, the
        // target is 2 * (1000 + 4096) = 10192 bytes.
        const std::int64_t target = 2 * (config.discardIQSamples + needed);
        const auto stepTimeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(config.timeoutPerStepSec));

        const auto count = static_cast<std::int64_t>(config.centersMHz.size());
        for (std::int64_t index = 0; index < count; ++index) {
            const double centre = config.centersMHz[static_cast<std::size_t>(index)];
            if (stop.stop_requested()) throw detail::SweepCancelled{};
            if (progress) progress(index, count);
            // The stream keeps running while the receiver retunes, so the first bytes after this
            // reset may belong to the previous frequency. The discarded samples at the front are
            // there to absorb them.
            recorder->reset(target);
            // Rounded because the cast truncates: a product just below a whole number of hertz
            // would lose one.
            const double hz = std::round(centre * 1'000'000.0);
            check(m_driver.setFreq(device, static_cast<std::uint64_t>(hz)),
                  fmt::format("hackrf_set_freq({:.1f} MHz)", centre));
            const auto deadline = m_clock.now() + stepTimeout;
            // The size is tested before the deadline, so a tuning that filled up during the last
            // sleep succeeds. A stop request cuts the sleep short and is noticed on the next pass
            // if bytes are still lacking.
            while (recorder->size() < target) {
                if (stop.stop_requested()) throw detail::SweepCancelled{};
                if (m_clock.now() < deadline) {
                    m_clock.sleepFor(5ms, stop);
                    continue;
                }
                throw HackRFError(fmt::format("timed out waiting for RX samples at {:.1f} MHz", centre),
                                  HackRFError::timedOut);
            }
            // Skips the discarded samples and takes exactly `frames` whole frames, two bytes per
            // sample.
            const auto bytes = recorder->snapshot(2 * config.discardIQSamples, 2 * needed);
            processor.accumulate(bytes, centre, accumulator);
        }

        guard.stop();
        auto samples = accumulator.samples();
        if (samples.empty()) throw HackRFError("live sweep produced no FFT bins", HackRFError::noFFTBins);
        RFScanResult result =
            RFScanAnalyzer::makeResult(std::move(samples), WiFiScanOutcome::notScanned(), false, RFScanSource::liveHackRF);
        if (coverage) {
            result.coverage = coverage;
            // Replaces the duration handed in with the coverage; the time the close takes is not
            // included.
            result.coverage->sweepDurationSec = std::chrono::duration<double>(m_clock.now() - started).count();
        }
        // Closed explicitly so that a close which hangs fails the sweep; left to the destructor,
        // the result would be returned as if nothing had happened.
        guard.close();
        return result;
    } catch (...) {
        // A receiver that stopped answering matters more than whatever the
        // sweep was doing when it went.
        if (stuck) throw detail::notRespondingError();
        throw;
    }
}

} // namespace reelkit
