/*
 * Drives the HackRF engine against a fake driver and a virtual clock, checking what each scan or
 * detection returns and what it did to the device. Tests arrange faults in the driver's fields
 * first, call the engine next, and then compare the outcome's note and the driver's counters of
 * opens, closes, stops and library starts. Device balance is the recurring rule: a receiver that
 * was opened must be closed again, whichever step failed. Timeouts are measured on the virtual
 * clock, while the tests that involve a second thread run in real time. The last test uses the
 * real library and accepts a machine without a receiver.
 */
#include <gtest/gtest.h>

#include <thread>

#include "FakeHackRFDriver.h"
#include "rf/HackRFDriver.h"
#include "rf/HackRFEngine.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using test::FakeHackRFDriver;
using test::VirtualSweepClock;
using Kind = HackRFEngine::Status::Kind;

// Member order matters: the clock takes the driver, and the engine takes both. Destruction runs in
// reverse, so the engine is gone before the objects it was given.
struct Rig {
    FakeHackRFDriver driver;
    VirtualSweepClock clock{driver};
    HackRFEngine engine{driver, clock};
};

// The false argument picks the hardware path instead of mock data. A default stop token has no
// stop source behind it, so such a scan cannot be cancelled.
HackRFEngine::ScanOutcome lensScan(Rig& rig, HackRFEngine::ScanGains gains = {}, std::stop_token stop = {}) {
    return rig.engine.scan(false, gains, stop);
}

TEST(HackRFEngineTest, LensScanSucceedsAndBalancesTheDevice) {
    Rig rig;
    const auto outcome = lensScan(rig);
    ASSERT_TRUE(outcome.result) << outcome.note;
    // The serial is four 32-bit words, each printed as eight hex digits, so the leading zeros are
    // part of the expected text.
    EXPECT_EQ(outcome.note, "HackRF live sweep complete (000000000000000fa06063c8234e925f, firmware 2024.02.1): " +
                                std::to_string(outcome.result->samples.size()) + " bins.");
    // The grid runs from 2400 to 2480 MHz in 0.5 MHz steps with both ends included: 80 / 0.5 + 1 =
    // 161.
    EXPECT_EQ(outcome.result->samples.size(), 161u);
    EXPECT_EQ(outcome.result->source, RFScanSource::liveHackRF);
    EXPECT_FALSE(outcome.result->coverage);
    // Tunings lie 5 MHz apart from 2402.5 to 2477.5 MHz, which makes 75 / 5 + 1 = 16.
    EXPECT_EQ(rig.driver.tunedHz.size(), 16u);
    EXPECT_EQ(rig.driver.tunedHz.front(), 2'402'500'000u);
    EXPECT_EQ(rig.driver.opens, 1);
    EXPECT_EQ(rig.driver.closes, 1);
    EXPECT_EQ(rig.driver.stops, 1);
    EXPECT_FALSE(rig.engine.receiverStuck());
}

TEST(HackRFEngineTest, SerialWordsKeepLeadingZerosAndMissingReadsAreLeftOut) {
    Rig rig;
    // Only the first word changes. Printed without padding it would shorten the serial to abcd and
    // shift the remaining digits.
    rig.driver.serialWords[0] = 0x0000abcd;
    // With the version read failing, the firmware part disappears from the note, so the closing
    // bracket follows the serial directly. The scan itself still succeeds.
    rig.driver.versionResult = -1;
    const auto outcome = lensScan(rig);
    EXPECT_TRUE(outcome.note.starts_with("HackRF live sweep complete (0000abcd0000000fa06063c8234e925f): ")) << outcome.note;
    rig.driver.serialResult = -1;
    EXPECT_TRUE(lensScan(rig).note.starts_with("HackRF live sweep complete (unknown serial): "));
}

TEST(HackRFEngineTest, StitchedSweepCarriesCoverageAndReportsSegments) {
    Rig rig;
    const auto plan = FreqSweepPlanner::plan(902, 928, SDRCapabilities::hackRF(), 1.0);
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    const auto outcome = rig.engine.scanStitched(plan, SDRCapabilities::hackRF(), {}, {},
                                                 [&](auto i, auto n) { progress.emplace_back(i, n); });
    ASSERT_TRUE(outcome.result) << outcome.note;
    EXPECT_EQ(outcome.note, "Stitched sweep complete (000000000000000fa06063c8234e925f): 2 segments, 902\u2013928 MHz, " +
                                std::to_string(outcome.result->samples.size()) + " bins.");
    ASSERT_TRUE(outcome.result->coverage);
    EXPECT_EQ(outcome.result->coverage->segmentCount, 2);
    EXPECT_GT(outcome.result->coverage->sweepDurationSec, 0);
    // The callback receives a zero-based segment index and the total. Two segments therefore
    // report 0 of 2 and 1 of 2, and there is no final 2 of 2.
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 2}, {1, 2}}));
}

TEST(HackRFEngineTest, FailuresBecomeNotesAndAlwaysCloseTheDevice) {
    struct Case {
        const char* name;
        std::function<void(FakeHackRFDriver&)> arrange;
        std::string note;
        // Serves as the expected number of opens as well as closes. The fake does not count an
        // open that failed or gave no handle, so those cases expect 0 for both.
        int closes;
        // A stop is expected only once receiving has started: failures in configuration or in the
        // start call expect 0, while a stop that itself fails still counts as 1 and must be
        // followed by the close.
        int stops;
    };
    const Case cases[] = {
        {"stalled stream", [](auto& d) { d.stallAtHz = 2'437'500'000u; },
         "HackRF error: timed out waiting for RX samples at 2437.5 MHz", 1, 1},
        {"failed tuning", [](auto& d) { d.failTuneAtHz = 2'402'500'000u; },
         "HackRF error: hackrf_set_freq(2402.5 MHz) failed: HACKRF_ERROR_OTHER (-1000)", 1, 1},
        {"open without handle", [](auto& d) { d.openGivesNull = true; },
         "HackRF error: hackrf_open returned no device", 0, 0},
        {"open fails", [](auto& d) { d.openResult = -1000; },
         "HackRF error: hackrf_open failed: HACKRF_ERROR_OTHER (-1000)", 0, 0},
        {"configuration fails", [](auto& d) { d.results["setVGAGain"] = -1000; },
         "HackRF error: hackrf_set_vga_gain failed: HACKRF_ERROR_OTHER (-1000)", 1, 0},
        {"start fails", [](auto& d) { d.results["startRx"] = -1000; },
         "HackRF error: hackrf_start_rx failed: HACKRF_ERROR_OTHER (-1000)", 1, 0},
        {"stop fails", [](auto& d) { d.stopResult = -1000; },
         "HackRF error: hackrf_stop_rx failed: HACKRF_ERROR_OTHER (-1000)", 1, 1},
        {"library start fails", [](auto& d) { d.initResult = -1000; },
         "HackRF error: hackrf_init failed: HACKRF_ERROR_OTHER (-1000)", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps the injected fault and the counters from carrying over
        // into the next one.
        Rig rig;
        c.arrange(rig.driver);
        const auto outcome = lensScan(rig);
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.note, c.note);
        EXPECT_EQ(rig.driver.opens, c.closes);  // every open is closed
        EXPECT_EQ(rig.driver.closes, c.closes);
        EXPECT_EQ(rig.driver.stops, c.stops);
    }
}

TEST(HackRFEngineTest, StalledStreamTimesOutAfterOnePointFiveVirtualSeconds) {
    Rig rig;
    rig.driver.stallAtHz = 2'437'500'000u;
    const auto started = rig.clock.now();
    lensScan(rig);
    // 7 tunings of 2 pumps each, then 1.5 s of 5 ms waits at the stalled one.
    EXPECT_GE(rig.clock.now() - started, 1500ms);
    // The stalled tuning is the eighth, since (2437.5 - 2402.5) / 5 = 7 come before it. The upper
    // limit leaves those seven less than 100 ms of virtual time on top of the 1.5 s timeout.
    EXPECT_LT(rig.clock.now() - started, 1600ms);
}

TEST(HackRFEngineTest, GainsAndFramesAreLimited) {
    // LNA gain moves in steps of 8 from 0 to 40 and goes to the nearest step, halves upwards: 35 /
    // 8 = 4.375 gives 32, 36 / 8 = 4.5 gives 40, and 4 gives 8. Values outside the range are
    // clamped.
    const std::pair<std::int64_t, std::uint32_t> lna[] = {{35, 32}, {36, 40}, {100, 40}, {-5, 0}, {3, 0}, {4, 8}};
    for (auto [requested, applied] : lna) EXPECT_EQ(HackRFEngine::appliedLNAGain(requested), applied) << requested;
    // VGA gain has steps of 2 and also rounds halves upwards, so 3 becomes 4. The limit of 62
    // holds after rounding too: 63 would round to 64 but comes out as 62.
    const std::pair<std::int64_t, std::uint32_t> vga[] = {{63, 62}, {3, 4}, {0, 0}, {1, 2}, {61, 62}, {-5, 0}};
    for (auto [requested, applied] : vga) EXPECT_EQ(HackRFEngine::appliedVGAGain(requested), applied) << requested;
    EXPECT_EQ(HackRFEngine::appliedFrames(0), 1);
    EXPECT_EQ(HackRFEngine::appliedFrames(-3), 1);
    EXPECT_EQ(HackRFEngine::appliedFrames(25), 20);

    Rig rig;
    // The gains are LNA, VGA and frames, in that order. The driver must see the rounded values,
    // not the requested ones.
    lensScan(rig, {35, 3, 25});
    EXPECT_EQ(rig.driver.lnaGain, 32u);
    EXPECT_EQ(rig.driver.vgaGain, 4u);
}

TEST(HackRFEngineTest, CancelStopsTheSweep) {
    Rig rig;
    std::stop_source stop;
    // The hook runs inside the engine's own waits, so the stop request arrives in the middle of a
    // sweep without a second thread. Asking at the third tuning means a fourth must not happen.
    rig.clock.onSleep = [&] {
        if (rig.driver.tunedHz.size() == 3) stop.request_stop();
    };
    const auto outcome = lensScan(rig, {}, stop.get_token());
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.note, "HackRF scan cancelled.");
    EXPECT_EQ(rig.driver.tunedHz.size(), 3u);
    // Cancelling takes the same way out as a finished sweep: the receiver is stopped once and
    // closed once.
    EXPECT_EQ(rig.driver.stops, 1);
    EXPECT_EQ(rig.driver.closes, 1);
}

TEST(HackRFEngineTest, StuckStopEndsWithinTheBoundAndRefusesSweepsUntilItReturns) {
    Rig rig;
    // The driver's stop call now hangs until releaseStop(), so the engine has to give up waiting
    // for it and return an error.
    rig.driver.blockStop = true;
    const auto before = rig.clock.now();
    auto outcome = lensScan(rig);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.note, "HackRF error: receiver stopped responding (unplugged?)");
    // Virtual time again: up to 2 s for the sweep, plus the engine's own limit for waiting on the
    // teardown.
    EXPECT_LE(rig.clock.now() - before, 2s + HackRFEngine::teardownBound);
    EXPECT_TRUE(rig.engine.receiverStuck());

    const int opens = rig.driver.opens;
    outcome = lensScan(rig);
    EXPECT_EQ(outcome.note, "HackRF error: receiver stopped responding (unplugged?)");
    EXPECT_EQ(rig.driver.opens, opens);  // refused without touching the receiver

    rig.driver.releaseStop();
    // The hung stop finishes on another thread after its release, so this polls in real time, for
    // 2000 waits of 1 ms at the least, and leaves early once the engine has recovered.
    for (int i = 0; i < 2000 && rig.engine.receiverStuck(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(rig.engine.receiverStuck());
    EXPECT_EQ(rig.driver.closes, rig.driver.opens.load());  // closed once the stop came back
    EXPECT_TRUE(lensScan(rig).result);
}

TEST(HackRFEngineTest, MockAndEmptyPlansTouchNoLibrary) {
    Rig rig;
    // Starting the library would now fail, so a mock scan that still succeeds cannot have depended
    // on it. The call count at the end checks the same for the empty plan.
    rig.driver.initResult = -1000;
    const auto mock = rig.engine.scan(true, {}, {});
    ASSERT_TRUE(mock.result);
    EXPECT_TRUE(mock.result->isMock);
    EXPECT_EQ(mock.note, "Mock data \u2014 no hardware queried.");
    const auto outside = FreqSweepPlanner::plan(7000, 7100, SDRCapabilities::hackRF(), 1.0);
    const auto none = rig.engine.scanStitched(outside, SDRCapabilities::hackRF(), {}, {});
    EXPECT_FALSE(none.result);
    EXPECT_EQ(none.note, "Requested range is entirely outside the receiver's capability.");
    EXPECT_EQ(rig.driver.libraryCalls(), 0);
}

TEST(HackRFEngineTest, DetectReadsTheListAndOpensWhenItCan) {
    {
        Rig rig;
        const auto status = rig.engine.detect();
        ASSERT_EQ(status.kind, Kind::found);
        // This serial comes from the device list. It differs in its sixteenth digit from the one
        // the scans read off the opened device, so mixing up the two sources would show here.
        EXPECT_EQ(status.device.serialNumber, "0000000000000000a06063c8234e925f");
        EXPECT_EQ(status.device.usbBoardID, 0x6089u);
        // The board ID needs an opened device, unlike the USB board ID and the serial, which the
        // list supplies.
        EXPECT_EQ(status.device.boardID, 2);
        EXPECT_FALSE(status.device.versionString);
        EXPECT_EQ(rig.driver.opens, rig.driver.closes.load());
        EXPECT_EQ(rig.driver.listFrees, 1);
    }
    {
        Rig rig;
        // With both arrays missing the device still counts as found; only the fields they would
        // have filled stay empty.
        rig.driver.serialArrayIsNull = true;
        rig.driver.boardIDArrayIsNull = true;
        const auto status = rig.engine.detect();
        ASSERT_EQ(status.kind, Kind::found);
        EXPECT_FALSE(status.device.serialNumber);
        EXPECT_FALSE(status.device.usbBoardID);
    }
    {
        Rig rig;
        // Here the array exists but its entry is null, which must also read as no serial.
        rig.driver.serialNumbers = {nullptr};
        EXPECT_FALSE(rig.engine.detect().device.serialNumber);
    }
    {
        Rig rig;
        rig.driver.deviceCount = 0;
        EXPECT_EQ(rig.engine.detect().kind, Kind::noDeviceFound);
        // An empty list was still handed out by the library and has to be freed like a full one.
        EXPECT_EQ(rig.driver.listFrees, 1);
        rig.driver.listIsNull = true;
        EXPECT_EQ(rig.engine.detect().kind, Kind::noDeviceFound);
    }
    {
        Rig rig;  // listed, but busy elsewhere
        rig.driver.openResult = -1000;
        const auto status = rig.engine.detect();
        ASSERT_EQ(status.kind, Kind::found);
        EXPECT_FALSE(status.device.boardID);
        EXPECT_EQ(rig.driver.closes, 0);
    }
    {
        Rig rig;
        // The open succeeded and only the read failed, so the close is still owed.
        rig.driver.boardIDResult = -1;
        const auto status = rig.engine.detect();
        EXPECT_FALSE(status.device.boardID);
        EXPECT_EQ(rig.driver.closes, 1);
    }
}

TEST(HackRFEngineTest, LibraryStartsOnceAndAgainAfterShutdown) {
    Rig rig;
    // Both threads may find the library not yet started, and only one of them may start it.
    std::thread a([&] { rig.engine.detect(); });
    std::thread b([&] { rig.engine.detect(); });
    a.join();
    b.join();
    EXPECT_EQ(rig.driver.inits, 1);
    rig.engine.shutdown();
    EXPECT_EQ(rig.driver.exits, 1);
    // Shutdown puts the engine back to its unstarted state, so the next call has to start the
    // library again.
    rig.engine.detect();
    EXPECT_EQ(rig.driver.inits, 2);

    Rig failing;
    failing.driver.initResult = -1000;
    // Without an error name from the library, the message falls back to "unknown" and keeps the
    // numeric code.
    failing.driver.errorNameIsNull = true;
    const auto status = failing.engine.detect();
    EXPECT_EQ(status, HackRFEngine::Status::error("hackrf_init failed: unknown (-1000)"));
    failing.engine.detect();
    EXPECT_EQ(failing.driver.inits, 2);  // a failed start is retried
}

TEST(HackRFEngineTest, RealLibraryWithoutAReceiverReportsNothingFound) {
    const auto status = HackRFEngine::system().detect();
    if (status.kind == Kind::found) GTEST_SKIP() << "a HackRF is attached to this machine";
    // An error passes as well, because the library may be unable to start on the machine that runs
    // this.
    EXPECT_TRUE(status.kind == Kind::noDeviceFound || status.kind == Kind::error);
}

} // namespace
} // namespace reelkit
