#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>
#include <thread>

#include <QCoreApplication>
#include <QSignalSpy>

#include "FreqCheckFixture.h"
#include "core/AfterFirstFrame.h"
#include "core/LogBuffer.h"
#include "core/SettingsStore.h"
#include "platform/UserDefaults.h"
#include "rf/FreqCheckViewModel.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using Manufacturer = FreqCheckData::Manufacturer;
using test::kKey;

class FreqCheckViewModelTest : public test::FreqCheckFixture {};

TEST_F(FreqCheckViewModelTest, StartUp) {
    auto& model = make();
    EXPECT_EQ(model.profile(), FreqProfile::lens24);
    EXPECT_EQ(model.waterfall().gridStartMHz, 2400);
    EXPECT_EQ(model.waterfall().gridStopMHz, 2480);
    EXPECT_EQ(model.waterfall().binWidthMHz, 0.5);
    EXPECT_EQ(model.waterfall().capacity, 120);
    EXPECT_EQ(model.hackrfStatusText(), "HackRF: checking for a connected device\u2026");
    scheduler->advance(LogBuffer::flushInterval);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].first, LogSeverity::info);
    EXPECT_TRUE(lines()[0].second.starts_with("FreqCheck loaded."));
    EXPECT_EQ(defaults.writes[kKey], 0);  // nothing written back until something changes
    EXPECT_TRUE(store->isRegistered(ModuleID::freqCheck));
    settle();
    EXPECT_EQ(model.hackrfStatusText(), "HackRF/H4M+ detected (serial 0000000000000000a06063c8234e925f).");
}

TEST_F(FreqCheckViewModelTest, WhileTheWindowComesUpNoReceiverIsLookedForAndNoScanRuns) {
    auto settings = FreqCheckSettings::defaults();
    settings.scan.useMock = true;
    settings.scan.autoScan = true;
    storeSettings(settings);
    AfterFirstFrame::hold();
    const std::shared_ptr<void> open(nullptr, [](void*) { AfterFirstFrame::release(); });
    auto& model = make();
    settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.hackrfStatusText(), "HackRF: checking for a connected device\u2026");
    EXPECT_TRUE(model.isAutoScanRunning());
    EXPECT_TRUE(logged(LogSeverity::info, "Auto-scan started \u2014 every 10 sec."));
    EXPECT_EQ(countLines("Mock scan in progress\u2026"), 0);

    AfterFirstFrame::release();
    QCoreApplication::processEvents();
    settle();
    EXPECT_EQ(model.hackrfStatusText(), "HackRF/H4M+ detected (serial 0000000000000000a06063c8234e925f).");
    EXPECT_EQ(countLines("Mock scan in progress\u2026"), 1);
}

TEST_F(FreqCheckViewModelTest, ClosingWhileTheReceiverIsLookedForWaitsForTheLookup) {
    std::atomic<bool> looking = false;
    std::atomic<bool> ended = false;
    std::binary_semaphore release(0);
    ownWorkers = true;
    detectOverride = [&] {
        looking = true;
        release.acquire();
        auto status = engine.detect();
        ended = true;
        return status;
    };
    make();
    while (!looking.load()) QCoreApplication::processEvents();
    // Let go a moment after the model's end has begun: a model that let the
    // lookup run on would be gone, with the receiver it uses, before it ends.
    std::jthread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.release();
    });
    vm.reset();
    EXPECT_TRUE(ended.load()) << "the receiver lookup was still running after its model had gone";
}

TEST_F(FreqCheckViewModelTest, StoredRecordsShapeTheWaterfall) {
    auto settings = FreqCheckSettings::defaults();
    settings.analyzer.profileRaw = "video_6";
    // The "Depth" stepper's least; a record below it is not read at all.
    settings.analyzer.waterfallHistoryDepth = 20;
    storeSettings(settings);
    auto& model = make();
    EXPECT_EQ(model.waterfall().gridStartMHz, 5925);
    EXPECT_EQ(model.waterfall().gridStopMHz, 6000);
    EXPECT_EQ(model.waterfall().capacity, 20);
}

TEST_F(FreqCheckViewModelTest, UnreadableStoredSettingsAreKeptAndReported) {
    defaults.inner.setData(kKey, R"({"proximity_threshold": "four"})");
    auto& model = make();
    EXPECT_EQ(model.settings(), FreqCheckSettings::defaults());
    model.addUnit(Manufacturer::arri);
    EXPECT_EQ(defaults.data(std::string(kKey) + ".unreadable"), R"({"proximity_threshold": "four"})");
    settle();
    EXPECT_NE(lineStartingWith("The stored FreqCheck settings could not be read"), "");
    EXPECT_NE(lineStartingWith("The stored FreqCheck settings").find("Reelkit.module.freq_check.unreadable"),
              std::string::npos);
}

TEST_F(FreqCheckViewModelTest, EveryAssignmentWritesOnceAndProfilesResetTheRuntime) {
    auto& model = make();
    settle();
    model.setProfile(FreqProfile::lens24);
    EXPECT_EQ(defaults.writes[kKey], 0);
    model.setProfile(FreqProfile::video5);
    EXPECT_EQ(defaults.writes[kKey], 1);
    EXPECT_EQ(model.waterfall().gridStartMHz, 5150);
    EXPECT_EQ(model.waterfall().gridStopMHz, 5850);
    model.setProfile(FreqProfile::video6);
    settle();
    EXPECT_TRUE(logged(LogSeverity::info, "Profile: 5 GHz Video \u2014 5 GHz wireless-video interference analyzer."));
    EXPECT_TRUE(logged(LogSeverity::warning, "PARTIAL COVERAGE \u2014 H4M+/HackRF receiver limit: 6.000 GHz. "
                                             "6000\u20136425 MHz is not measured."));

    // The custom range resets the runtime only while the profile is custom.
    model.setProfile(FreqProfile::video5);
    model.editSettings([](auto& s) { s.scan.useMock = true; });
    model.scanNow();
    settle();
    ASSERT_TRUE(model.scanResult());
    model.editSettings([](auto& s) { s.analyzer.customStartMHz = 2410; });
    EXPECT_TRUE(model.scanResult());
    EXPECT_EQ(model.waterfall().rows.size(), 1u);
    model.setProfile(FreqProfile::custom);
    model.scanNow();
    settle();
    ASSERT_TRUE(model.scanResult());
    model.editSettings([](auto& s) { s.analyzer.customStartMHz = 2420; });
    EXPECT_FALSE(model.scanResult());
    EXPECT_TRUE(model.waterfall().rows.empty());
    EXPECT_EQ(model.waterfall().gridStartMHz, 2420);
}

TEST_F(FreqCheckViewModelTest, DerivedValues) {
    auto& model = make();
    EXPECT_EQ(model.displayMode(), FreqCheckViewModel::SpectrumDisplayMode::trace);
    model.setProfile(FreqProfile::camera900);
    EXPECT_EQ(model.displayMode(), FreqCheckViewModel::SpectrumDisplayMode::split);
    model.editSettings([](auto& s) { s.analyzer.displayModeByProfile["camera_900"] = "sideways"; });
    EXPECT_EQ(model.displayMode(), FreqCheckViewModel::SpectrumDisplayMode::split);
    model.editSettings([](auto& s) {
        s.analyzer.waterfallAutoLevel = false;
        s.analyzer.waterfallFloorDB = -100;
        s.analyzer.waterfallCeilingDB = -98;
    });
    EXPECT_EQ(model.waterfallLevels(), std::make_pair(-100.0, -95.0));
    model.setProfile(FreqProfile::video5);
    EXPECT_EQ(model.candidateWidthMHz(), 20);
    EXPECT_EQ(model.candidates().size(), 69u);  // 20 MHz windows, 10 MHz apart, over 5150–5850
    model.setProfile(FreqProfile::lens24);
    EXPECT_TRUE(model.candidates().empty());

    // Overlays hidden until chosen.
    model.setProfile(FreqProfile::video5);
    const auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& o : model.visibleProductOverlays()) out.push_back(o.id);
        return out;
    };
    auto visible = ids();
    EXPECT_EQ(std::count(visible.begin(), visible.end(), "bolt4k"), 0);
    model.setOverlayVisible("bolt4k", true);
    visible = ids();
    EXPECT_EQ(std::count(visible.begin(), visible.end(), "bolt4k"), 1);
}

TEST_F(FreqCheckViewModelTest, UnitsAndConflicts) {
    auto& model = make();
    model.addUnit(Manufacturer::arri);
    model.removeUnit(Manufacturer::arri, 0);  // the only unit stays
    model.removeUnit(Manufacturer::arri, 5);
    EXPECT_EQ(model.settings().state.at("arri").size(), 1u);
    model.setChannel(Manufacturer::arri, 0, "1");
    model.addUnit(Manufacturer::preston);
    model.setChannel(Manufacturer::preston, 0, "6/36");
    EXPECT_EQ(model.status(), FreqCheckViewModel::OverallStatus::warning);
    EXPECT_EQ(model.nearConflictCount(), 1);
    model.clearAll();
    EXPECT_EQ(model.status(), FreqCheckViewModel::OverallStatus::noChannels);
    EXPECT_TRUE(model.settings().state.at("cmotion").empty());
    settle();
    EXPECT_TRUE(logged(LogSeverity::info, "Cleared all channels."));
}

TEST_F(FreqCheckViewModelTest, LensScans) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string label;
        std::string notePrefix;
        LogSeverity summarySeverity;
    };
    const Case cases[] = {
        {"mock", [] {}, "MOCK", "Mock data \u2014 no hardware queried.", LogSeverity::success},
        {"live with Wi-Fi", [] {}, "LIVE", "HackRF live sweep complete (", LogSeverity::success},
        {"no device", [this] { driver.deviceCount = 0; }, "WI-FI ONLY",
         "No HackRF connected; using Wi-Fi-only occupancy from this computer. ", LogSeverity::success},
        {"no device, no Wi-Fi", [this] {
             driver.deviceCount = 0;
             wifi.installed.clear();
         },
         "WI-FI ONLY", "No HackRF connected; using Wi-Fi-only occupancy from this computer. Wi-Fi scan failed: ",
         LogSeverity::warning},
        {"error", [this] { forcedStatus = HackRFEngine::Status::error("hackrf_init failed: HACKRF_ERROR_OTHER (-1000)"); },
         "WI-FI ONLY",
         "HackRF unavailable (hackrf_init failed: HACKRF_ERROR_OTHER (-1000)); using Wi-Fi-only", LogSeverity::success},
        {"not initialised", [this] { forcedStatus = HackRFEngine::Status{}; }, "WI-FI ONLY",
         "HackRF is not initialized; using Wi-Fi-only occupancy from this computer. ", LogSeverity::success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vm.reset();
        SetUp();
        driver.deviceCount = 1;
        driver.initResult = 0;
        forcedStatus.reset();
        c.arrange();
        auto& model = make();
        settle();
        model.editSettings([&](auto& s) { s.scan.useMock = std::string(c.name) == "mock"; });
        model.scanNow();
        settle();
        ASSERT_TRUE(model.scanResult());
        EXPECT_FALSE(model.isScanning());
        EXPECT_TRUE(model.lastScanNote().starts_with(c.notePrefix)) << model.lastScanNote();
        const std::string summary = lineStartingWith("Scan " + c.label + ": ");
        EXPECT_TRUE(summary.starts_with("Scan " + c.label + ": ")) << summary;
        EXPECT_TRUE(logged(c.summarySeverity, summary));
        EXPECT_TRUE(logged(LogSeverity::debug, model.lastScanNote()));
        // A scan that measured nothing leaves no waterfall row and names no
        // noise floor.
        const bool measured = std::string(c.name) != "no device, no Wi-Fi";
        EXPECT_EQ(model.waterfall().rows.size(), measured ? 1u : 0u);
        EXPECT_EQ(summary.find("noise floor") != std::string::npos, measured) << summary;
        if (!measured) {
            EXPECT_EQ(summary, "Scan WI-FI ONLY: nothing measured \u2014 Wi-Fi scan failed: nmcli and iw are "
                               "not installed");
        }
        if (std::string(c.name) == "live with Wi-Fi") {
            EXPECT_EQ(model.scanResult()->wifiNetworks.size(), 1u);
            EXPECT_NE(summary.find("1 Wi-Fi network(s)."), std::string::npos);
        }
    }
}

TEST_F(FreqCheckViewModelTest, TwoQuickScansStartOne) {
    auto& model = make();
    settle();
    model.editSettings([](auto& s) { s.scan.useMock = true; });
    deferWorkers = true;
    model.scanNow();
    model.scanNow();
    EXPECT_TRUE(model.isScanning());
    runDeferred();
    settle();
    EXPECT_EQ(countLines("Mock scan in progress\u2026"), 1);
}

TEST_F(FreqCheckViewModelTest, AnalyzerSweeps) {
    auto& model = make();
    settle();
    model.setProfile(FreqProfile::video6);
    model.editSettings([](auto& s) { s.scan.useMock = true; });
    model.scanNow();
    settle();
    EXPECT_TRUE(logged(LogSeverity::info, "Mock 6 GHz Video sweep (Partial 6 GHz coverage)\u2026"));
    EXPECT_EQ(model.lastScanNote(), "Mock data (Partial 6 GHz coverage) \u2014 no hardware queried.");
    EXPECT_NE(lineStartingWith("Scan MOCK: "), "");
    EXPECT_NE(lineStartingWith("Scan MOCK: ").find(" \u2014 truncated at receiver limit."), std::string::npos);

    // Consecutive mock sweeps number themselves.
    model.setProfile(FreqProfile::custom);
    model.editSettings([](auto& s) { s.analyzer.customStartMHz = 2400; s.analyzer.customStopMHz = 2440; });
    const auto plan = model.sweepPlan();
    for (std::int64_t index : {1, 2}) {
        model.scanNow();
        settle();
        ASSERT_TRUE(model.scanResult());
        const auto expected = RFScanMock::generate(FreqMockScenario::seamSpanner, plan.measuredStartMHz,
                                                   plan.measuredStopMHz, 0.5, index, plan.coverage(0.15 * 3));
        EXPECT_EQ(model.scanResult()->samples, expected.samples) << index;
    }

    // Live with a receiver, then without.
    model.editSettings([](auto& s) { s.scan.useMock = false; });
    model.scanNow();
    settle();
    ASSERT_TRUE(model.scanResult());
    EXPECT_EQ(model.scanResult()->source, RFScanSource::liveHackRF);
    EXPECT_TRUE(model.lastScanNote().starts_with("Stitched sweep complete ("));
    driver.deviceCount = 0;
    model.setProfile(FreqProfile::video5);
    model.scanNow();
    settle();
    EXPECT_TRUE(logged(LogSeverity::warning,
                       "No HackRF detected. Live 5 GHz Video data requires the PortaPack H4M+ in HackRF/USB mode over a "
                       "data-capable USB-C cable \u2014 or enable Use Mock Data to explore without hardware."));
}

TEST_F(FreqCheckViewModelTest, RangeOutsideTheReceiverIsReportedAtOnce) {
    auto& model = make();
    settle();
    model.setProfile(FreqProfile::custom);
    model.editSettings([](auto& s) { s.analyzer.customStartMHz = 6500; s.analyzer.customStopMHz = 6600; });
    model.scanNow();
    EXPECT_FALSE(model.isScanning());
    EXPECT_EQ(model.lastScanNote(), "Requested range is outside the receiver's 1\u20136000 MHz capability.");
    settle();
    EXPECT_TRUE(logged(LogSeverity::error, model.lastScanNote()));
}

TEST_F(FreqCheckViewModelTest, StopCancelsTheRunningSweepAndProgressNamesSegments) {
    auto& model = make();
    settle();
    model.setProfile(FreqProfile::camera900);
    deferWorkers = true;
    model.scanNow();
    model.stopScan();
    runDeferred();
    settle();
    EXPECT_EQ(model.lastScanNote(), "HackRF scan cancelled.");
    EXPECT_FALSE(model.isScanning());

    std::vector<std::string> progress;
    QObject::connect(&model, &FreqCheckViewModel::changed, [&] {
        if (!model.scanProgressText().empty()) progress.push_back(model.scanProgressText());
    });
    model.scanNow();
    runDeferred();
    settle();
    EXPECT_EQ(progress, (std::vector<std::string>{"segment 1 of 2", "segment 2 of 2"}));
    EXPECT_TRUE(model.scanProgressText().empty());
}

TEST_F(FreqCheckViewModelTest, ReceiverStatus) {
    deferWorkers = true;
    auto& model = make();
    scheduler->advance(4999ms);
    EXPECT_EQ(model.hackrfStatusText(), "HackRF: checking for a connected device\u2026");
    scheduler->advance(1ms);
    EXPECT_EQ(model.hackrfStatusText(),
              "HackRF: detection is taking unusually long \u2014 check or unplug the USB device.");
    driver.boardID = 5;
    driver.serialNumbers = {nullptr};
    runDeferred();
    settle();
    EXPECT_EQ(model.hackrfStatusText(), "HackRF Pro detected (serial unknown serial) \u2014 extended range to 7.1 GHz.");
    EXPECT_EQ(model.capabilities(), SDRCapabilities::hackRFPro());
    EXPECT_TRUE(logged(LogSeverity::info, "Receiver: HackRF Pro \u2014 0.1\u20137100 MHz."));

    // A Pro busy elsewhere answers without a board id: it stays a Pro and
    // keeps its waterfall rows.
    deferWorkers = false;
    model.setProfile(FreqProfile::video6);
    EXPECT_EQ(model.waterfall().gridStopMHz, 6425);
    model.editSettings([](auto& s) { s.scan.useMock = true; });
    model.scanNow();
    driver.openResult = -1000;
    settle();
    ASSERT_EQ(model.waterfall().rows.size(), 1u);
    EXPECT_EQ(model.capabilities(), SDRCapabilities::hackRFPro());
    EXPECT_TRUE(model.hackrfStatusText().starts_with("HackRF Pro detected"));

    driver.deviceCount = 0;
    model.scanNow();
    settle();
    EXPECT_EQ(model.hackrfStatusText(), "HackRF: no device connected \u2014 put the PortaPack H4M+ in HackRF/USB mode "
                                        "over a data-capable USB-C cable, or enable Use Mock Data.");
}

TEST_F(FreqCheckViewModelTest, AutoScan) {
    auto& model = make();
    settle();
    model.editSettings([](auto& s) {
        s.scan.useMock = true;
        s.scan.autoScanIntervalSec = 1;
    });
    model.editSettings([](auto& s) { s.scan.autoScan = true; });
    EXPECT_EQ(scheduler->lastDelay(), 2000ms);
    settle();
    EXPECT_TRUE(logged(LogSeverity::info, "Auto-scan started \u2014 every 1 sec."));
    EXPECT_EQ(countLines("Mock scan in progress\u2026"), 1);
    scheduler->advance(1950ms);  // the second pass falls due 2 s after the first
    settle();
    EXPECT_EQ(countLines("Mock scan in progress\u2026"), 2);

    // Off in the middle of a scan: stops at once, the scan still finishes.
    deferWorkers = true;
    scheduler->advance(2000ms);
    EXPECT_TRUE(model.isScanning());
    model.editSettings([](auto& s) { s.scan.autoScan = false; });
    settle();
    EXPECT_TRUE(logged(LogSeverity::info, "Auto-scan stopped."));
    runDeferred();
    settle();
    EXPECT_EQ(countLines("Mock scan in progress\u2026"), 3);
    EXPECT_FALSE(model.isScanning());
    scheduler->advance(10000ms);
    settle();
    EXPECT_EQ(countLines("Mock scan in progress\u2026"), 3);

    // Long intervals are capped so that no timer overflows.
    deferWorkers = false;
    model.editSettings([](auto& s) { s.scan.autoScanIntervalSec = std::int64_t{1} << 62; });
    model.editSettings([](auto& s) { s.scan.autoScan = true; });
    EXPECT_EQ(scheduler->lastDelay(), std::chrono::milliseconds(FreqCheckViewModel::maxAutoScanWaitSec * 1000));
}

TEST_F(FreqCheckViewModelTest, PausedWaterfallKeepsItsRows) {
    auto& model = make();
    settle();
    model.editSettings([](auto& s) { s.scan.useMock = true; });
    model.scanNow();
    settle();
    model.setWaterfallPaused(true);
    const auto first = *model.scanResult();
    model.scanNow();
    settle();
    EXPECT_EQ(model.waterfall().rows.size(), 1u);
    EXPECT_NE(model.scanResult()->samples, first.samples);
    model.clearWaterfall();
    EXPECT_TRUE(model.waterfall().rows.empty());
    model.clearScan();
    EXPECT_FALSE(model.scanResult());
}

TEST_F(FreqCheckViewModelTest, Presets) {
    auto& model = make();
    settle();
    model.editSettings([](auto& s) {
        s.analyzer.customLabel = "";
        s.analyzer.customMarker = FreqUserMarker{2410, 2};
    });
    model.saveCustomPreset();
    model.saveCustomPreset();
    const auto presets = model.settings().analyzer.customPresets;
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_NE(presets[0].id, presets[1].id);
    EXPECT_EQ(presets[0].label, "Custom sweep");
    EXPECT_EQ(presets[0].markerCenterMHz, 2410);
    settle();
    EXPECT_TRUE(logged(LogSeverity::success, "Saved custom preset \u201cCustom sweep\u201d."));

    model.editSettings([](auto& s) { s.analyzer.customStopMHz = 2300; });
    model.saveCustomPreset();
    EXPECT_EQ(model.settings().analyzer.customPresets.size(), 2u);

    FreqCustomPreset bare{"x", "Bare", 900, 930, 3, 915.0, std::nullopt};
    model.applyCustomPreset(bare);
    EXPECT_FALSE(model.settings().analyzer.customMarker);
    EXPECT_EQ(model.settings().analyzer.customStartMHz, 900);
    EXPECT_EQ(model.settings().analyzer.candidateWidthByProfile.at("custom"), 3);
    model.deleteCustomPreset(presets[0]);
    EXPECT_EQ(model.settings().analyzer.customPresets.size(), 1u);
    settle();
    EXPECT_TRUE(logged(LogSeverity::info, "Deleted custom preset \u201cCustom sweep\u201d."));
}

TEST_F(FreqCheckViewModelTest, ObservationsNeedALoadedChannel) {
    auto& model = make();
    settle();
    model.addUnit(Manufacturer::arri);
    model.setChannel(Manufacturer::arri, 0, "1");
    EXPECT_TRUE(model.rfObservations().empty());
    model.editSettings([](auto& s) { s.scan.useMock = true; });
    model.scanNow();
    settle();
    for (const auto& observation : model.rfObservations()) {
        EXPECT_NE(observation.assessment.load, RFChannelLoad::quiet);
    }
}

TEST_F(FreqCheckViewModelTest, InvalidCustomRangeKeepsTheGridAndRanksNothing) {
    auto& model = make();
    settle();
    model.setProfile(FreqProfile::custom);
    const auto grid = std::make_pair(model.waterfall().gridStartMHz, model.waterfall().gridStopMHz);
    for (double start : {-1e12, 1e16, -1e300}) {
        model.editSettings([&](auto& s) { s.analyzer.customStartMHz = start; });
        ASSERT_TRUE(model.customRangeValidationError());
        EXPECT_EQ(std::make_pair(model.waterfall().gridStartMHz, model.waterfall().gridStopMHz), grid);
        EXPECT_TRUE(model.candidates().empty());
    }
    // Stored that way, the grid still starts at the receiver's minimum.
    storeSettings(model.settings());
    auto& reloaded = make();
    EXPECT_GE(reloaded.waterfall().gridStartMHz, 1.0);
    EXPECT_LE(reloaded.waterfall().cellCount(), 12001);
}

TEST_F(FreqCheckViewModelTest, ApplyDataStartsAutoScan) {
    auto& model = make();
    settle();
    auto settings = model.settings();
    settings.scan.autoScan = true;
    settings.scan.useMock = true;
    EXPECT_TRUE(store->importUniversalSettings(
                         "{\"freq_check\":" + settings.toJson().dump() + "}").applied.size() == 1);
    settle();
    EXPECT_TRUE(logged(LogSeverity::success, "Settings applied successfully."));
    EXPECT_TRUE(model.isAutoScanRunning());
    EXPECT_FALSE(store->importUniversalSettings("{\"freq_check\":{\"proximity_threshold\":\"x\"}}").failed.empty());
}

} // namespace
} // namespace reelkit
