#include "MultiPingViewModelSupport.h"
#include "multi_ping/engine/MultiPingBudget.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <fstream>

using namespace reelkit;
using namespace reelkit::test;

namespace {

using Strings = std::vector<std::string>;

std::size_t countOf(const Strings& texts, const std::string& text) {
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

TEST(MultiPingMonitoring, StartTwiceStopAndRestartLeaveOneLoop) {
    MultiPingHarness h;
    h.model->startMonitoring();
    EXPECT_EQ(h.model->statusMessage(), "Start skipped: no devices loaded.");
    EXPECT_FALSE(h.model->isMonitoring());

    ASSERT_TRUE(h.add("CAM 1", "10.0.0.1"));
    ASSERT_TRUE(h.add("CAM 2", "10.0.0.2"));
    h.model->startMonitoring();
    h.model->startMonitoring();
    h.pump();
    EXPECT_EQ(h.probes->pending.size(), 2u);
    EXPECT_EQ(h.model->statusMessage(), "Refresh cycle 1 running...");
    h.answerAll(reply());
    EXPECT_EQ(h.model->statusMessage(), "Refresh cycle 1 complete.");
    h.logTexts();                                  // the log's own flush is a timed job too
    EXPECT_EQ(h.scheduler->timedJobsWaiting(), 1); // the wait before cycle 2

    h.model->stopMonitoring(); // during the wait: ends at once
    h.pump();
    EXPECT_FALSE(h.model->isMonitoring());
    EXPECT_EQ(h.model->statusMessage(), "Monitoring stopped.");
    h.logTexts();
    EXPECT_EQ(h.scheduler->timedJobsWaiting(), 0);

    h.model->startMonitoring();
    h.pump();
    EXPECT_EQ(h.model->cycleNumber(), 1);
    ASSERT_EQ(h.probes->pending.size(), 2u);
    h.model->stopMonitoring(); // probes in flight: they are cancelled
    h.model->startMonitoring();
    h.pump();
    EXPECT_TRUE(h.model->isMonitoring());
    EXPECT_EQ(h.probes->pending.size(), 2u); // only the new loop's cycle
    h.answerAll(reply());
    EXPECT_EQ(h.model->statusMessage(), "Refresh cycle 1 complete.");
    h.logTexts();
    EXPECT_EQ(h.scheduler->timedJobsWaiting(), 1);

    const auto log = h.logTexts();
    EXPECT_EQ(countOf(log, "===== MultiPing Monitoring Started ====="), 3u);
    EXPECT_EQ(countOf(log, "===== MultiPing Monitoring Stopped ====="), 1u);
    EXPECT_EQ(countOf(log, "Stop requested. Cancelling active ping checks."), 2u);
    EXPECT_EQ(countOf(log, "Monitoring 2 hosts every 1 second."), 3u);
}

TEST(MultiPingMonitoring, MissedRepliesReachTheThresholdAndAReplyClearsThem) {
    auto settings = MultiPingSettings::defaults();
    settings.offlineThreshold = 3;
    settings.refreshIntervalSeconds = 0.25;
    MultiPingHarness h(settings);
    ASSERT_TRUE(h.add("CAM 1", "10.0.0.1"));
    const auto id = h.model->devices().front().id;
    h.model->startMonitoring();
    h.pump();
    std::vector<MultiPingStatus> seen;
    for (int cycle = 0; cycle < 4; ++cycle) {
        h.answerAll(cycle < 3 ? noReply() : reply(2.5));
        seen.push_back(h.model->device(id)->status);
        if (cycle == 1) { EXPECT_EQ(h.model->device(id)->consecutiveFailures, 2); }
        EXPECT_EQ(h.scheduler->lastDelay(), std::chrono::milliseconds(250));
        h.scheduler->advance(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(seen,
              (std::vector<MultiPingStatus>{MultiPingStatus::waiting, MultiPingStatus::waiting,
                                            MultiPingStatus::down, MultiPingStatus::up}));
    const auto& device = *h.model->device(id);
    EXPECT_EQ(device.consecutiveFailures, 0);
    EXPECT_EQ(device.latencyMs, 2.5);
    EXPECT_EQ(device.lastSeenDate, h.clock);
    EXPECT_FALSE(device.lastErrorMessage);
    EXPECT_EQ(h.model->cycleNumber(), 5);
}

TEST(MultiPingMonitoring, ACommandErrorIsAnErrorAtOnceWithOneLogLine) {
    MultiPingHarness h;
    ASSERT_TRUE(h.add("CAM 9", "nosuch.invalid"));
    h.model->startMonitoring();
    h.pump();
    h.answerAll(commandError("ping: nosuch.invalid: Name or service not known"));
    const auto& device = h.model->devices().front();
    EXPECT_EQ(device.status, MultiPingStatus::error);
    EXPECT_EQ(device.consecutiveFailures, 1);
    EXPECT_EQ(countOf(h.logTexts(), "CAM 9: ping: nosuch.invalid: Name or service not known"), 1u);
}

TEST(MultiPingMonitoring, ResultsAfterAListChangeAreDroppedAndTheCycleStillCompletes) {
    auto settings = MultiPingSettings::defaults();
    settings.maxConcurrentPings = 8;
    MultiPingHarness h(settings);
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(h.add("CAM " + std::to_string(i), "10.0.0." + std::to_string(i)));
    h.model->startMonitoring();
    h.pump();
    ASSERT_EQ(h.probes->pending.size(), 8u);
    // The first answer arrives, then the list changes, then the rest.
    auto first = std::move(h.probes->pending.front());
    h.probes->pending.erase(h.probes->pending.begin());
    auto r = reply();
    first.done(r);
    h.pump();
    EXPECT_EQ(h.probes->pending.size(), 8u); // its slot went to the 9th host
    h.model->setSelectedDeviceID(h.model->devices().back().id);
    h.model->deleteSelectedDevice();
    h.answerAll(reply());
    EXPECT_EQ(h.model->statusMessage(), "Refresh cycle 1 complete.");
    EXPECT_EQ(h.probes->started, 9);
    const auto up =
        std::count_if(h.model->devices().begin(), h.model->devices().end(),
                      [](const MultiPingDevice& d) { return d.status == MultiPingStatus::up; });
    EXPECT_EQ(up, 1);
}

TEST(MultiPingMonitoring, StartExplainsTheLimitAndTheRounds) {
    auto settings = MultiPingSettings::defaults();
    settings.maxConcurrentPings = 8;
    MultiPingHarness h(settings);
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(h.add("CAM " + std::to_string(i), "10.0.0." + std::to_string(i)));
    h.model->startMonitoring();
    EXPECT_TRUE(h.logged(
        "10 hosts are pinged 8 at a time. A cycle in which hosts don't answer can take up to 2 "
        "\u00d7 1 second before the next refresh; hosts that answer add almost nothing."));
    h.model->stopMonitoring();

    MultiPingHarness limited;
    limited.pingBudget = MultiPingPingBudget::safeCapFor(256);
    limited.make();
    ASSERT_TRUE(limited.add("CAM 1", "10.0.0.1"));
    EXPECT_EQ(limited.model->concurrencyLimit(limited.model->settings()), 32);
    limited.model->startMonitoring();
    const auto log = limited.logTexts();
    EXPECT_EQ(
        countOf(log,
                "Max pings in flight limited to 32 (setting 256) by the app's open-file limit."),
        1u);
    EXPECT_EQ(std::count_if(
                  log.begin(), log.end(),
                  [](const std::string& t) { return t.find("at a time") != std::string::npos; }),
              0);
}

TEST(MultiPingMonitoring, AResultChangesOnlyItsDevicesRow) {
    MultiPingHarness h;
    ASSERT_TRUE(h.add("CAM 1", "10.0.0.1"));
    ASSERT_TRUE(h.add("CAM 2", "10.0.0.2"));
    h.model->startMonitoring();
    h.pump();
    QSignalSpy rows(h.model.get(), &MultiPingViewModel::deviceChanged);
    QSignalSpy list(h.model.get(), &MultiPingViewModel::devicesChanged);
    auto pending = std::move(h.probes->pending.front());
    h.probes->pending.erase(h.probes->pending.begin());
    pending.done(reply());
    h.pump();
    ASSERT_EQ(rows.count(), 1);
    EXPECT_EQ(rows.at(0).at(0).value<Uuid>(), h.model->devices().front().id);
    EXPECT_EQ(list.count(), 0);
}

TEST(MultiPingSettingsChanges, AnEqualRecordWritesNothing) {
    MultiPingHarness h;
    const auto before = h.defaults.writes[MultiPingHarness::key];
    QSignalSpy changed(h.model.get(), &MultiPingViewModel::settingsChanged);
    h.model->setSettings(h.model->settings());
    EXPECT_EQ(h.defaults.writes[MultiPingHarness::key], before);
    EXPECT_EQ(changed.count(), 0);
    h.setting([](MultiPingSettings& s) { s.compactModeEnabled = true; });
    EXPECT_EQ(h.defaults.writes[MultiPingHarness::key], before + 1);
    EXPECT_EQ(changed.count(), 1);

    // A new view model reads what was stored.
    h.make();
    EXPECT_TRUE(h.model->settings().compactModeEnabled);
}

TEST(MultiPingMacRefresh, RequestsDuringASlowReadMakeExactlyOneMore) {
    MultiPingHarness h;
    h.arpTable = {{"10.0.0.1", "02:00:00:00:00:01"}, {"10.0.0.10", "02:00:00:00:00:10"}};
    h.setting([](MultiPingSettings& s) { s.showMACColumn = true; });
    EXPECT_TRUE(h.backgroundJobs.empty()); // no IPv4 host yet
    ASSERT_TRUE(h.add("CAM 1", "10.0.0.1"));
    ASSERT_EQ(h.backgroundJobs.size(), 1u);
    ASSERT_TRUE(h.add("CAM 2", " 10.0.0.010 "));
    ASSERT_TRUE(h.add("CAM 3", "cam3.local"));
    ASSERT_TRUE(h.add("CAM 4", "10.0.0.4"));
    EXPECT_EQ(h.backgroundJobs.size(), 1u);
    h.runBackground();
    EXPECT_EQ(h.backgroundJobs.size(), 1u); // the one more
    h.runBackground();
    EXPECT_TRUE(h.backgroundJobs.empty());
    EXPECT_EQ(h.arpReads, 2);
    // Keyed as pinged: 10.0.0.010 is 10.0.0.10.
    EXPECT_EQ(h.model->devices()[0].macAddress, "02:00:00:00:00:01");
    EXPECT_EQ(h.model->devices()[1].macAddress, "02:00:00:00:00:10");
    EXPECT_FALSE(h.model->devices()[2].macAddress);

    // Failures warn once in the model's life.
    h.arpFails = true;
    h.model->scheduleMACRefresh();
    h.runBackground();
    h.model->scheduleMACRefresh();
    h.runBackground();
    EXPECT_EQ(countOf(h.logTexts(),
                      "ARP table unavailable (no neighbour table); the MAC column stays blank."),
              1u);
    EXPECT_EQ(h.model->devices()[0].macAddress, "02:00:00:00:00:01");
}

TEST(MultiPingMacRefresh, ClosingDuringATableReadWaitsForTheRead) {
    MultiPingHarness h;
    // The read holds on until the model's end has begun (it stops its
    // probes first), then reads what the model gave it.
    std::atomic<bool> reading = false;
    std::atomic<bool> ended = false;
    h.ownThreads = true;
    h.readTable = [&] {
        reading = true;
        while (h.probes->cancelAllCalls.load() == 0) std::this_thread::yield();
        // A slow table takes a moment more.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::map<std::string, std::string> table = h.arpTable;
        ended = true;
        return table;
    };
    h.make();
    h.setting([](MultiPingSettings& s) { s.showMACColumn = true; });
    ASSERT_TRUE(h.add("CAM 1", "10.0.0.1"));
    while (!reading.load()) std::this_thread::yield();
    h.model.reset();
    EXPECT_TRUE(ended.load()) << "the table read was still running after its model had gone";
}

TEST(MultiPingMacRefresh, MacColumnOffNeverReads) {
    MultiPingHarness h;
    ASSERT_TRUE(h.add("CAM 1", "10.0.0.1"));
    h.model->startMonitoring();
    h.pump();
    h.answerAll(reply());
    h.scheduler->advance(std::chrono::seconds(1));
    h.answerAll(reply());
    EXPECT_TRUE(h.backgroundJobs.empty());
    EXPECT_EQ(h.arpReads, 0);
    h.setting([](MultiPingSettings& s) { s.showMACColumn = true; }); // switching on reads once
    EXPECT_EQ(h.backgroundJobs.size(), 1u);
}

TEST(MultiPingFrame, NetworkScanWaitsForMonitoringToStop) {
    MultiPingHarness h;
    ASSERT_TRUE(h.add("CAM 1", "10.0.0.1"));
    h.model->startMonitoring();
    h.model->showNetworkScan();
    EXPECT_FALSE(h.model->isNetworkScanPresented());
    EXPECT_EQ(h.model->statusMessage(),
              "Scan Network is unavailable while monitoring runs. Stop monitoring first.");
    h.model->stopMonitoring();
    h.model->showNetworkScan();
    EXPECT_TRUE(h.model->isNetworkScanPresented());
    h.model->rememberScanInterface("eth1");
    EXPECT_EQ(h.model->settings().scanPreferredInterface, "eth1");
}

TEST(MultiPingFrame, ImportedSettingsWithACustomListRestoreIt) {
    MultiPingHarness h;
    auto settings = MultiPingSettings::defaults();
    settings.lastDeviceListSource = MultiPingDeviceListSource::custom;
    settings.customDeviceList = {{Uuid::random(), "CAM A", "10.0.0.5"}};
    const auto result =
        h.store->importUniversalSettings("{\"multi_ping\": " + settings.toJson().dump() + "}");
    EXPECT_EQ(result.applied, std::vector<ModuleID>{ModuleID::multiPing});
    ASSERT_EQ(h.model->devices().size(), 1u);
    EXPECT_EQ(h.model->devices().front().id, settings.customDeviceList.front().id);
    EXPECT_TRUE(h.logged("Settings applied successfully."));
}

} // namespace

namespace {

/// The processes this one started that still exist.
std::vector<std::string> childProcesses() {
    std::vector<std::string> out;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream children(task.path() / "children");
        for (std::string pid; children >> pid;)
            out.push_back(pid);
    }
    return out;
}

TEST(MultiPingRealPing, LoopbackHostsComeUpAndStopLeavesNoChild) {
    if (!std::filesystem::exists(MultiPingEngine::defaultProgram))
        GTEST_SKIP() << "iputils-ping is not installed";
    MultiPingHarness h; // for its settings store and folders
    MultiPingViewModel model(*h.store, MultiPingPresetStore(h.dir / "presets"), h.dialogs);
    for (int i = 1; i <= 3; ++i) {
        model.setDraftName("lo " + std::to_string(i));
        model.setDraftHost("127.0.0." + std::to_string(i));
        ASSERT_TRUE(model.addDevice());
    }
    model.startMonitoring();
    const bool allUp =
        QTest::qWaitFor([&] { return model.cycleNumber() <= 2 && model.upCount() == 3; }, 10000);
    EXPECT_TRUE(allUp) << model.statusMessage();
    EXPECT_LE(model.cycleNumber(), 2);
    model.stopMonitoring();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return model.statusMessage() == "Monitoring stopped."; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([] { return childProcesses().empty(); }, 5000));
}

} // namespace

namespace {

struct FakeWindow final : MultiPingFloatingMonitor {
    std::vector<std::string>* calls;
    explicit FakeWindow(std::vector<std::string>* record)
        : calls(record) {}
    void present() override { calls->push_back("present"); }
    void fitToContent(bool animated) override {
        calls->push_back(animated ? "fit animated" : "fit");
    }
    void setKeepOnTop(bool on) override { calls->push_back(on ? "top on" : "top off"); }
    void setTileDarkMode(bool) override { calls->push_back("dark"); }
    void setLayout(MultiPingMonitorLayout layout) override {
        calls->push_back(layout == MultiPingMonitorLayout::table ? "layout table" : "layout tiles");
    }
};

TEST(MultiPingFrame, FloatingMonitorFollowsTheSettingsAndItsOwnWindow) {
    MultiPingHarness h;
    std::vector<std::string> calls;
    std::vector<const MultiPingFloatingMonitor*> made;
    MultiPingViewModel model(
        *h.store, MultiPingPresetStore(h.dir / "presets"), h.dialogs,
        MultiPingViewModel::Dependencies{.prober = std::make_unique<FakeProber>(h.probes),
                                         .scheduler = h.scheduler,
                                         .makeFloatingMonitor = [&](MultiPingViewModel&) {
                                             auto window = std::make_unique<FakeWindow>(&calls);
                                             made.push_back(window.get());
                                             return window;
                                         }});
    const auto opened = [&] {
        h.scheduler->advance(LogBuffer::flushInterval);
        return std::count_if(
            model.log().lines().begin(), model.log().lines().end(),
            [](const LogLine& l) { return l.message == "Floating MultiPing monitor opened."; });
    };
    model.openFloatingMonitor();
    model.openFloatingMonitor();
    EXPECT_TRUE(model.isFloatingMonitorOpen());
    EXPECT_EQ(opened(), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"present", "present"}));

    calls.clear();
    auto s = model.settings();
    s.floatingMonitorLayout = MultiPingMonitorLayout::tiles;
    model.setSettings(s);
    s.floatingMonitorLayout = MultiPingMonitorLayout::table;
    model.setSettings(s);
    EXPECT_EQ(calls, (std::vector<std::string>{"top off", "dark", "layout tiles", "top off", "dark",
                                               "layout table", "fit animated"}));

    const auto* first = made.front();
    model.floatingMonitorDidClose(first);
    EXPECT_FALSE(model.isFloatingMonitorOpen());
    model.openFloatingMonitor();
    EXPECT_EQ(opened(), 2);
    model.floatingMonitorDidClose(first); // a stale window's close changes nothing
    EXPECT_TRUE(model.isFloatingMonitorOpen());
}

TEST(MultiPingFrame, NothingReachesADestroyedModel) {
    MultiPingHarness h;
    ASSERT_TRUE(h.add("CAM 1", "10.0.0.1"));
    h.model->startMonitoring();
    h.pump();
    ASSERT_EQ(h.probes->pending.size(), 1u);
    auto late = std::move(h.probes->pending);
    h.probes->pending.clear();
    const int cancels = h.probes->cancelAllCalls;
    h.model.reset();
    EXPECT_GT(h.probes->cancelAllCalls, cancels); // its children are ended
    late.front().done(reply());                   // an answer after the end
    EXPECT_EQ(h.scheduler->runPosted(), 0);
}

TEST(MultiPingFrame, UnreadableImportedSettingsChangeNothing) {
    MultiPingHarness h;
    const auto before = h.model->settings();
    const auto result =
        h.store->importUniversalSettings(R"({"multi_ping": {"refresh_interval_seconds": "fast"}})");
    EXPECT_EQ(result.failed, std::vector<ModuleID>{ModuleID::multiPing});
    EXPECT_EQ(h.model->settings(), before);
    EXPECT_FALSE(h.logged("Settings applied successfully."));
    EXPECT_EQ(MultiPingViewModel::formatLastSeen(std::nullopt), "--");
    EXPECT_EQ(MultiPingViewModel::formatLastSeen(h.clock).size(), 8u);
}

} // namespace
