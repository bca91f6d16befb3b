#include <gtest/gtest.h>

#include <QComboBox>
#include <QScreen>
#include <QListView>
#include <QProgressBar>
#include <QTest>

#include "MultiPingViewsFixture.h"
#include "Reelkit/multi_ping/NeighbourRows.h"
#include "multi_ping/views/MultiPingControls.h"
#include "multi_ping/views/MultiPingNetworkScanView.h"

namespace reelkit {
namespace {

IPv4Address scanSheetAddress(std::string_view text) {
    return *IPv4Address::parse(text);
}

/// A scan sheet whose scan jobs wait until the test runs them.
struct ScanSheetHarness {
    test::MultiPingHarness module;
    std::vector<MultiPingLocalInterface> interfaces{
        {"eth0", "eth0", scanSheetAddress("192.168.1.23"), scanSheetAddress("255.255.255.0")}};
    std::set<std::string> answering;
    std::string arpText;
    test::SweptNeighbourRows neighbours{arpText};
    std::map<IPv4Address, std::string> names;
    std::vector<std::function<void()>> jobs;
    std::function<void()> onProbe;
    std::vector<std::vector<MultiPingDevice>> imports;
    bool importResult = true;
    std::unique_ptr<MultiPingNetworkScanView> sheet;

    ScanSheetHarness() { open(); }

    void open() {
        MultiPingNetworkScanView::ScanDependencies d;
        d.discoverInterfaces = [this] { return interfaces; };
        MultiPingNetworkScanner::Dependencies scanner;
        scanner.probe = [this](IPv4Address address, std::stop_token,
                               MultiPingNetworkScanner::Deliver deliver) {
            if (onProbe) onProbe();
            neighbours.probed();
            MultiPingResult result;
            result.kind = answering.count(address.string()) ? MultiPingResultKind::reachable
                                                            : MultiPingResultKind::noReply;
            if (result.kind == MultiPingResultKind::reachable) result.latencyMs = 1.96;
            deliver(result);
        };
        scanner.readARPTable = [this] { return neighbours.read(); };
        scanner.resolveHostnames = [this](const std::vector<IPv4Address>&) { return names; };
        d.scanner = scanner;
        d.launcher = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        sheet = std::make_unique<MultiPingNetworkScanView>(
            *module.model,
            [this](std::vector<MultiPingDevice> devices) {
                imports.push_back(std::move(devices));
                return importResult;
            },
            std::move(d));
        module.model->setNetworkScanPresented(true);
        sheet->show();
        test::multiPingViewsProcessEvents();
    }
    void runJobs() {
        auto pending = std::move(jobs);
        jobs.clear();
        for (auto& job : pending)
            job();
        test::multiPingViewsProcessEvents();
    }
};

class MultiPingScanSheetTest : public ::testing::Test {
protected:
    void SetUp() override { DS::applyTheme(*qApp); }
};

TEST_F(MultiPingScanSheetTest, EnabledStatesFollowThePhase) {
    ScanSheetHarness h;
    auto& s = *h.sheet;
    // Less on a screen with less room.
    EXPECT_EQ(s.minimumSize(), QSize(980, 560).boundedTo(s.screen()->availableGeometry().size() - (s.frameGeometry().size() - s.size())));
    EXPECT_EQ(s.interfaceMenu()->currentText(), QString::fromUtf8("eth0 \u00b7 192.168.1.23/24"));
    EXPECT_EQ(h.module.model->settings().scanPreferredInterface, "eth0");
    EXPECT_EQ(s.emptyText(), "SCAN TO DISCOVER HOSTS");

    struct Expect {
        bool menu, fields, reset, scanShown, scan, cancelShown, selectAll, none, import;
    };
    const auto check = [&](const char* when, Expect e) {
        SCOPED_TRACE(when);
        EXPECT_EQ(s.interfaceMenu()->isEnabled(), e.menu);
        EXPECT_EQ(s.fromField()->isEnabled(), e.fields);
        EXPECT_EQ(s.toField()->isEnabled(), e.fields);
        EXPECT_EQ(s.resetButton()->isEnabled(), e.reset);
        EXPECT_EQ(s.scanButton()->isVisible(), e.scanShown);
        if (e.scanShown) {
            EXPECT_EQ(s.scanButton()->isEnabled(), e.scan);
        }
        EXPECT_EQ(s.cancelButton()->isVisible(), e.cancelShown);
        EXPECT_TRUE(s.closeButton()->isEnabled());
        EXPECT_EQ(s.selectAllButton()->isEnabled(), e.selectAll);
        EXPECT_EQ(s.noneButton()->isEnabled(), e.none);
        EXPECT_EQ(s.importButton()->isEnabled(), e.import);
    };
    check("idle", {true, true, true, true, true, false, false, false, false});
    EXPECT_EQ(s.importButton()->text(), "Import Selected (0)");

    h.answering = {"192.168.1.5", "192.168.1.6"};
    QTest::mouseClick(s.scanButton(), Qt::LeftButton);
    check("scanning", {false, false, false, false, false, true, false, false, false});
    EXPECT_TRUE(s.progressBar()->isVisible());
    EXPECT_EQ(s.emptyText(), QString::fromUtf8("SCANNING\u2026"));

    h.runJobs();
    check("found", {true, true, true, true, true, false, true, true, true});
    EXPECT_EQ(s.importButton()->text(), "Import Selected (2)");
    QTest::mouseClick(s.noneButton(), Qt::LeftButton);
    check("none ticked", {true, true, true, true, true, false, true, false, false});

    // An empty To leaves Scan off, and Return in From does nothing.
    s.toField()->clear();
    QTest::keyClicks(s.toField(), "x");
    s.toField()->selectAll();
    QTest::keyClick(s.toField(), Qt::Key_Backspace);
    EXPECT_FALSE(s.scanButton()->isEnabled());
    QTest::keyClick(s.fromField(), Qt::Key_Return);
    EXPECT_TRUE(h.jobs.empty());
    EXPECT_EQ(s.scan().hosts().size(), 2u);
}

TEST_F(MultiPingScanSheetTest, NoInterfaceShowsThePlaceholderAndDisablesReset) {
    ScanSheetHarness h;
    h.interfaces.clear();
    h.sheet.reset();
    h.open();
    EXPECT_FALSE(h.sheet->interfaceMenu()->isVisible());
    EXPECT_TRUE(h.sheet->interfacePlaceholder()->isVisible());
    EXPECT_EQ(h.sheet->interfacePlaceholder()->text(), "No active IPv4 interface");
    EXPECT_FALSE(h.sheet->resetButton()->isEnabled());
    EXPECT_FALSE(h.sheet->scanButton()->isEnabled());
}

TEST_F(MultiPingScanSheetTest, CancelKeepsWhatWasFoundAndCloseEndsTheScan) {
    ScanSheetHarness h;
    h.onProbe = [&] { h.sheet->cancelButton()->click(); };
    h.sheet->scanButton()->click();
    h.runJobs();
    EXPECT_EQ(h.sheet->scan().progress().phase, MultiPingScanPhase::cancelled);
    EXPECT_EQ(h.sheet->emptyText(), "NO HOSTS FOUND");

    h.onProbe = nullptr;
    h.answering = {"192.168.1.1"};
    h.sheet->scanButton()->click();
    h.sheet->closeButton()->click();
    EXPECT_FALSE(h.module.model->isNetworkScanPresented());
    EXPECT_FALSE(h.sheet->isVisible());
    h.runJobs();
    EXPECT_EQ(h.sheet->scan().progress().phase, MultiPingScanPhase::cancelled);

    // A new opening starts empty.
    h.sheet.reset();
    h.open();
    EXPECT_TRUE(h.sheet->scan().hosts().empty());
    EXPECT_EQ(h.sheet->emptyText(), "SCAN TO DISCOVER HOSTS");
}

// Esc and the window's close button each act as Close: the window goes
// and a scan under way is cancelled; Return presses no button.
TEST_F(MultiPingScanSheetTest, EscapeAndTheWindowCloseButtonActAsClose) {
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Esc" : "close button");
        ScanSheetHarness h;
        QTest::keyClick(h.sheet.get(), Qt::Key_Return);
        EXPECT_TRUE(h.sheet->isVisible());
        h.sheet->scanButton()->click();
        if (escape)
            QTest::keyClick(h.sheet.get(), Qt::Key_Escape);
        else
            EXPECT_TRUE(h.sheet->close());
        EXPECT_FALSE(h.sheet->isVisible());
        EXPECT_FALSE(h.module.model->isNetworkScanPresented());
        h.runJobs();
        EXPECT_EQ(h.sheet->scan().progress().phase, MultiPingScanPhase::cancelled);
    }
}

TEST_F(MultiPingScanSheetTest, ImportNamesHostsAndStaysOpenWhenRefused) {
    ScanSheetHarness h;
    h.answering = {"192.168.1.5", "192.168.1.6", "192.168.1.7"};
    h.names = {{scanSheetAddress("192.168.1.5"), "cam.local"},
               {scanSheetAddress("192.168.1.6"), "CAM.local"}};
    h.sheet->scanButton()->click();
    h.runJobs();
    ASSERT_EQ(h.sheet->scan().selectedHosts().size(), 3u);

    h.importResult = false;
    h.sheet->importButton()->click();
    ASSERT_EQ(h.imports.size(), 1u);
    EXPECT_TRUE(h.sheet->isVisible());
    EXPECT_EQ(h.sheet->scan().checkedAddresses().size(), 3u);

    const auto& devices = h.imports[0];
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].name, "cam.local");
    EXPECT_EQ(devices[1].name, "192.168.1.6"); // same name but for case
    EXPECT_EQ(devices[1].host, "192.168.1.6");
    EXPECT_EQ(devices[2].name, "192.168.1.7"); // no host name
    EXPECT_EQ(devices[2].status, MultiPingStatus::waiting);

    h.importResult = true;
    h.sheet->importButton()->click();
    EXPECT_FALSE(h.sheet->isVisible());
    EXPECT_FALSE(h.module.model->isNetworkScanPresented());
}

TEST_F(MultiPingScanSheetTest, ScreenshotsInBothLooks) {
    for (const bool terminal : {true, false}) {
        ScanSheetHarness h;
        h.module.setting([&](MultiPingSettings& s) { s.terminalStyleEnabled = terminal; });
        const auto look = QString(terminal ? "terminal" : "normal");
        h.sheet->resize(980, 560);
        EXPECT_TRUE(test::multiPingViewsSave(*h.sheet, "multiping-scan-idle-" + look + ".png"));
        h.answering = {"192.168.1.1", "192.168.1.23"};
        h.arpText = "? (192.168.1.9) at 2:0:0:0:0:9 [ether] on eth0\n"
                    "? (192.168.1.1) at 2:0:0:0:0:1 [ether] on eth0\n";
        h.names = {{scanSheetAddress("192.168.1.1"), "router.lan"}};
        h.sheet->scanButton()->click();
        h.sheet->scan().receiveProgress(h.sheet->scan().scanGeneration(),
                                        {MultiPingScanPhase::sweeping, 100, 254, 1});
        EXPECT_TRUE(test::multiPingViewsSave(*h.sheet, "multiping-scan-scanning-" + look + ".png"));
        h.runJobs();
        EXPECT_TRUE(test::multiPingViewsSave(*h.sheet, "multiping-scan-results-" + look + ".png"));
    }
}

} // namespace
} // namespace reelkit
