#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "rf/FreqProfile.h"
#include "rf/FreqSweepPlanner.h"
#include "rf/HackRFError.h"
#include "rf/RFScanModel.h"

namespace reelkit {

class HackRFDriver;
struct SweepConfig;

/// Time as a sweep sees it: the real one sleeps, tests move a virtual clock.
class SweepClock {
public:
    virtual ~SweepClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    /// Returns early once `stop` is requested.
    virtual void sleepFor(std::chrono::milliseconds duration, std::stop_token stop) = 0;
    /// Waits until `ready` holds (true) or `deadline` passes (false).
    /// `ready` is set by another thread.
    virtual bool waitUntil(std::chrono::steady_clock::time_point deadline,
                           const std::function<bool()>& ready) = 0;
};

SweepClock& systemSweepClock();

/// The HackRF receiver: the library's one-time start, detection, and live
/// sweeps. One engine per driver; detections and sweeps of one engine take
/// turns on the device, so a probe never fights a sweep. Any thread; every
/// call but shutdown() may block on USB.
class HackRFEngine {
public:
    struct DeviceInfo {
        std::optional<std::string> serialNumber;
        std::optional<std::uint32_t> usbBoardID;
        std::optional<std::string> versionString;
        std::optional<std::uint8_t> boardID;
        bool operator==(const DeviceInfo&) const = default;
    };

    struct Status {
        enum class Kind { found, error, notInitialized, noDeviceFound };
        Kind kind = Kind::notInitialized;
        DeviceInfo device;     ///< found
        std::string errorText; ///< error
        bool operator==(const Status&) const = default;

        static Status found(DeviceInfo info) { return {Kind::found, std::move(info), {}}; }
        static Status error(std::string text) { return {Kind::error, {}, std::move(text)}; }
        static Status noDeviceFound() { return {Kind::noDeviceFound, {}, {}}; }
    };

    /// Requested gains and frames per tuning; limited only when applied.
    struct ScanGains {
        std::int64_t lnaGain = 32;
        std::int64_t vgaGain = 20;
        std::int64_t sweepCount = 4;
    };

    /// A sweep's end: a result or nothing, and one line saying what happened.
    struct ScanOutcome {
        std::optional<RFScanResult> result;
        std::string note;
    };

    /// Called before each tuning of a sweep with its index and the count.
    using SegmentProgress = std::function<void(std::int64_t index, std::int64_t count)>;

    /// How long a stop or close of the receiver may take before the sweep
    /// gives up on it (an unplugged receiver can block the library there).
    static constexpr std::chrono::milliseconds teardownBound{3000};

    /// `driver` and `clock` must outlive the engine and any teardown it
    /// left running.
    HackRFEngine(HackRFDriver& driver, SweepClock& clock);
    ~HackRFEngine();
    HackRFEngine(const HackRFEngine&) = delete;
    HackRFEngine& operator=(const HackRFEngine&) = delete;

    /// The process's engine over libhackrf.
    static HackRFEngine& system();

    /// Throws HackRFError "<operation> failed: <name> (<result>)" for a nonzero result.
    void check(int result, std::string_view operation) const;

    /// Lists the receivers; `found` as soon as one is listed, with a board
    /// id only when it could be opened.
    Status detect();
    /// Releases the library; the next call starts it again.
    void shutdown();

    /// The 2.4 GHz lens-control scan, or a mock picture without touching
    /// the library. Never throws.
    ScanOutcome scan(bool useMock, const ScanGains& gains, std::stop_token stop);
    /// A stitched sweep over the plan's segments. Never throws.
    ScanOutcome scanStitched(const FreqSweepPlanner::Plan& plan, const SDRCapabilities& capabilities,
                             const ScanGains& gains, std::stop_token stop,
                             const SegmentProgress& progress = {});

    /// True while a stop or close of an earlier sweep has not returned;
    /// sweeps are refused until it does.
    bool receiverStuck() const noexcept;

    /// The gains the receiver is really set to.
    static std::uint32_t appliedLNAGain(std::int64_t requested);
    static std::uint32_t appliedVGAGain(std::int64_t requested);
    static std::int64_t appliedFrames(std::int64_t requested);

private:
    class DeviceGuard;
    void startLibrary();
    /// Runs `call` on a thread of its own and waits for it up to
    /// teardownBound; nothing when it has not returned by then, and then
    /// `ifAbandoned` runs on that thread once it does.
    std::optional<int> bounded(std::function<int()> call, std::function<void()> ifAbandoned = {});
    ScanOutcome runLive(const SweepConfig& config, const std::optional<SweepCoverage>& coverage,
                        const ScanGains& gains, std::stop_token stop, const SegmentProgress& progress,
                        bool stitched);
    RFScanResult sweep(const SweepConfig& config, const std::optional<SweepCoverage>& coverage,
                       const ScanGains& gains, std::stop_token stop, const SegmentProgress& progress,
                       DeviceInfo& device);

    HackRFDriver& m_driver;
    SweepClock& m_clock;
    std::mutex m_initLock;
    bool m_initialized = false;
    std::mutex m_deviceLock;
    std::shared_ptr<std::atomic<int>> m_teardownsInFlight;
};

} // namespace reelkit
