#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include "MultiPingViewsFixture.h"
#include "multi_ping/views/MultiPingControls.h"
#include "multi_ping/views/MultiPingView.h"

namespace reelkit {
namespace {

/// Whether the real ping answers on loopback here; empty when it does.
std::string livePageWhyNoPing() {
    if (!std::filesystem::exists(MultiPingEngine::defaultProgram)) return "no ping program";
    QProcess ping;
    ping.start(QString::fromUtf8(MultiPingEngine::defaultProgram.data()), {"-n", "-c", "1", "-W", "1", "127.0.0.1"});
    if (!ping.waitForFinished(5000) || ping.exitCode() != 0) return "ping to 127.0.0.1 fails here";
    return {};
}

/// The page over the real engine: children, event loop and clock.
struct LivePageHarness {
    test::TempDir dir;
    test::CountingDefaults<QSettingsUserDefaults> defaults{(dir / "settings.ini").string()};
    SettingsStore store{defaults, SettingsStore::Locations{dir / "support", dir / "home"}};
    test::FakeDialogService dialogs;
    MultiPingViewModel model{store, MultiPingPresetStore(dir / "presets"), dialogs,
                             MultiPingViewModel::Dependencies{.readARPTable = [] {
                                 return std::map<std::string, std::string>{};
                             }}};
    MultiPingView page{model};
};

TEST(MultiPingLivePage, BulkRangeOnLoopbackComesUpAndItsReportLoadsBack) {
    if (const auto why = livePageWhyNoPing(); !why.empty()) GTEST_SKIP() << why;
    LivePageHarness h;
    h.page.resize(1080, 1400);
    h.page.show();
    test::multiPingViewsProcessEvents();
    using Field = MultiPingView::DraftField;
    h.page.bulkToggle()->click();
    test::multiPingViewsProcessEvents();
    QTest::keyClicks(h.page.field(Field::name), "CAM");
    QTest::keyClicks(h.page.field(Field::host), "127.0.0.1");
    QTest::keyClicks(h.page.field(Field::endHost), "127.0.0.3");
    h.page.button("Add")->click();
    ASSERT_EQ(h.model.devices().size(), 3u);

    h.page.button("Start")->click();
    std::int64_t cycleWhenUp = -1;
    const bool up = QTest::qWaitFor(
        [&] {
            if (h.model.upCount() == 3) cycleWhenUp = h.model.cycleNumber();
            return cycleWhenUp >= 0;
        },
        15000);
    ASSERT_TRUE(up);
    EXPECT_LE(cycleWhenUp, 2);
    h.page.button("Stop")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h.model.isMonitoring(); }, 5000));

    const auto report = h.dir / "status.txt";
    h.dialogs.answers.push_back(report);
    h.page.button("Export")->click();
    ASSERT_TRUE(std::filesystem::exists(report));
    const auto before = h.model.devices();
    h.model.clearDevices();
    h.dialogs.answers.push_back(report);
    h.page.button("Load List")->click();
    ASSERT_EQ(h.model.devices().size(), 3u);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(h.model.devices()[i].name, before[i].name);
        EXPECT_EQ(h.model.devices()[i].host, before[i].host);
    }
}

} // namespace
} // namespace reelkit
