#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <functional>

#include "MultiPingViewsFixture.h"
#include "multi_ping/views/MultiPingBlinkClock.h"
#include "multi_ping/views/MultiPingDeviceTableView.h"
#include "multi_ping/views/MultiPingFloatingGeometry.h"
#include "multi_ping/views/MultiPingFloatingMonitorWindow.h"
#include "multi_ping/views/MultiPingTileGridView.h"

namespace reelkit {
namespace {

using test::MultiPingViewsFleet;

TEST(MultiPingFloatingGeometryTest, TableContentFollowsRowsAndColumns) {
    MultiPingSettings settings;
    EXPECT_EQ(MultiPingFloatingGeometry::tableContentSize(settings, 10), QSizeF(984, 438));
    EXPECT_EQ(MultiPingFloatingGeometry::tableContentSize(settings, 0), QSizeF(984, 188));
    settings.compactModeEnabled = true;
    settings.showMACColumn = true;
    EXPECT_EQ(MultiPingFloatingGeometry::tableContentSize(settings, 10), QSizeF(1156, 348));
}

TEST(MultiPingFloatingGeometryTest, TableFrameKeepsItsTopAndStaysOnScreen) {
    const QRect screen(0, 0, 1920, 1000);
    const QMargins frame(1, 30, 1, 1);
    struct Case {
        const char* what;
        QRect current;
        QSizeF content;
        std::optional<QRect> visible;
        QRect expected;
    };
    const Case cases[] = {
        {"fits: top edge stays", {100, 200, 500, 300}, {984, 438}, screen, {100, 200, 986 + 0, 438 + 20 + 31}},
        // Too tall: limited to the screen less 40, a scroll bar wider, moved up.
        {"too tall", {100, 200, 500, 300}, {984, 5000}, screen, {100, 1000 - 991, 984 + 15 + 2, 960 + 31}},
        {"too wide", {1500, 10, 500, 300}, {3000, 188}, screen, {1920 - 1882, 10, 1880 + 2, 208 + 31}},
        {"off the bottom", {100, 900, 500, 300}, {984, 188}, screen, {100, 1000 - 239, 986, 239}},
        {"no screen", {-50, -50, 10, 10}, {984, 5000}, std::nullopt, {-50, -50, 986, 5020 + 31}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MultiPingFloatingGeometry::tableFrame(c.current, frame, c.content, 20, c.visible, 15),
                  c.expected);
    }
}

TEST(MultiPingFloatingGeometryTest, TilesAndKeepOnScreen) {
    const QRect screen(0, 25, 1000, 700);
    EXPECT_EQ(MultiPingFloatingGeometry::tilesFrame({10, 40, 200, 100}, {320, 150}, screen),
              QRect(10, 40, 320, 150));
    EXPECT_EQ(MultiPingFloatingGeometry::tilesFrame({10, 40, 2000, 900}, {320, 150}, screen),
              QRect(0, 25, 1000, 700));
    EXPECT_EQ(MultiPingFloatingGeometry::tilesFrame({50, 60, 400, 300}, {320, 150}, screen),
              QRect(50, 60, 400, 300));
    struct Case {
        QRect frame;
        QRect expected;
    };
    const Case cases[] = {
        {{100, 600, 200, 200}, {100, 525, 200, 200}},  // below: up to the bottom
        {{100, 0, 200, 200}, {100, 25, 200, 200}},     // above: down to the top
        {{900, 100, 200, 200}, {800, 100, 200, 200}},  // right: back in
        {{-30, 100, 200, 200}, {0, 100, 200, 200}},    // left: back in
        {{100, 100, 200, 900}, {100, 25, 200, 900}},   // taller: top at the top
        {{100, 100, 1500, 200}, {0, 100, 1500, 200}},  // wider: left at the left
    };
    for (const auto& c : cases)
        EXPECT_EQ(MultiPingFloatingGeometry::keepOnScreen(c.frame, screen), c.expected) << c.frame.x();
}

/// A view model that opens real floating windows.
struct MultiPingFloatingHarness {
    MultiPingViewsFleet fleet;
    std::unique_ptr<MultiPingViewModel> model;
    MultiPingFloatingMonitorWindow* window = nullptr;

    MultiPingFloatingHarness() {
        auto& h = fleet.harness;
        MultiPingViewModel::Dependencies d;
        d.prober = std::make_unique<test::FakeProber>(h.probes);
        d.readARPTable = [] { return std::map<std::string, std::string>{}; };
        d.launch = [](std::function<void()>) {};
        d.scheduler = h.scheduler;
        d.makeFloatingMonitor = [this](MultiPingViewModel& vm) {
            auto made = std::make_unique<MultiPingFloatingMonitorWindow>(vm, &fleet.harness.defaults);
            window = made.get();
            return made;
        };
        h.model.reset();
        model = std::make_unique<MultiPingViewModel>(
            *h.store, MultiPingPresetStore(h.dir / "presets"), h.dialogs, std::move(d));
    }
    void setting(const std::function<void(MultiPingSettings&)>& change) {
        auto s = model->settings();
        change(s);
        model->setSettings(s);
    }
};

class MultiPingFloatingWindowTest : public ::testing::Test {
protected:
    void SetUp() override { DS::applyTheme(*qApp); }
};

TEST_F(MultiPingFloatingWindowTest, ControlsWriteSettingsAndTheWindowFollows) {
    MultiPingFloatingHarness h;
    h.model->openFloatingMonitor();
    ASSERT_NE(h.window, nullptr);
    auto* window = h.window;
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(h.model->isFloatingMonitorOpen());
    EXPECT_EQ(window->windowTitle(), "MultiPing Monitor");
    // Fitted to the empty table: 188 high below the strip (within the
    // screen, 800 wide offscreen).
    const auto screen = window->screen()->availableGeometry();
    EXPECT_EQ(window->height(),
              std::min(188 + window->strip()->sizeHint().height(), screen.height() - 40));
    EXPECT_EQ(window->width(), std::min(984, screen.width() - 40));
    EXPECT_FALSE(window->darkBox()->isEnabled());

    QTest::mouseClick(window->tilesButton(), Qt::LeftButton);
    EXPECT_EQ(h.model->settings().floatingMonitorLayout, MultiPingMonitorLayout::tiles);
    EXPECT_TRUE(window->darkBox()->isEnabled());
    EXPECT_EQ(window->findChild<QStackedWidget*>()->currentWidget(), window->tileView());

    QTest::mouseClick(window->darkBox(), Qt::LeftButton);
    EXPECT_TRUE(h.model->settings().floatingMonitorTileDarkMode);
    QTest::mouseClick(window->tableButton(), Qt::LeftButton);
    EXPECT_EQ(h.model->settings().floatingMonitorLayout, MultiPingMonitorLayout::table);
    // Disabled in the table layout, but it keeps its state.
    EXPECT_FALSE(window->darkBox()->isEnabled());
    EXPECT_TRUE(window->darkBox()->isChecked());

    QTest::mouseClick(window->keepOnTopBox(), Qt::LeftButton);
    EXPECT_TRUE(h.model->settings().floatingMonitorKeepOnTop);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->isVisible());
    h.setting([](MultiPingSettings& s) { s.floatingMonitorKeepOnTop = false; });
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window->keepOnTopBox()->isChecked());

    EXPECT_GE(window->minimumFrameSize().width(), 320);
    EXPECT_GE(window->minimumFrameSize().width(), window->strip()->sizeHint().width() + 90);
    EXPECT_EQ(window->minimumWidth(), window->minimumFrameSize().width());
    EXPECT_EQ(window->minimumHeight(), 150);
}

TEST_F(MultiPingFloatingWindowTest, TheChosenLayoutSegmentSitsOnTheCheckFillInEitherLook) {
    using Color = MultiPingTheme::ColorRole;
    // A colour as drawn, with a translucent outline tinting the face it lies on.
    const auto drawn = [](const QColor& face, const QColor& outline = Qt::transparent) {
        QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
        pixel.fill(Qt::transparent);
        QPainter painter(&pixel);
        painter.fillRect(0, 0, 1, 1, face);
        painter.fillRect(0, 0, 1, 1, outline);
        painter.end();
        return pixel.pixelColor(0, 0).rgba();
    };
    MultiPingFloatingHarness h;
    h.model->openFloatingMonitor();
    ASSERT_NE(h.window, nullptr);
    for (const bool terminal : {true, false}) {
        h.setting([&](MultiPingSettings& s) { s.terminalStyleEnabled = terminal; });
        const MultiPingTheme look{terminal};
        for (QToolButton* chosen : {h.window->tilesButton(), h.window->tableButton()}) {
            QTest::mouseClick(chosen, Qt::LeftButton);
            for (QToolButton* segment : {h.window->tableButton(), h.window->tilesButton()}) {
                SCOPED_TRACE((terminal ? "terminal " : "normal ") + segment->text().toStdString() +
                             (segment == chosen ? " chosen" : ""));
                const QImage image = segment->grab().toImage();
                const QColor face = look.color(segment == chosen ? Color::checkFill : Color::buttonFace);
                EXPECT_EQ(image.pixelColor(3, 3).rgba(), drawn(face));
                EXPECT_EQ(image.pixelColor(image.width() / 2, 0).rgba(), drawn(face, look.color(Color::outline)));
            }
        }
    }
}

TEST_F(MultiPingFloatingWindowTest, ClosingReleasesItAndTheNextOpeningTakesTheSavedFrame) {
    MultiPingFloatingHarness h;
    h.setting([](MultiPingSettings& s) { s.floatingMonitorLayout = MultiPingMonitorLayout::tiles; });
    h.model->openFloatingMonitor();
    ASSERT_NE(h.window, nullptr);
    h.window->setGeometry(120, 140, 700, 400);
    test::multiPingViewsProcessEvents();
    const QPointer<QWidget> first = h.window;
    h.window->close();
    EXPECT_FALSE(h.model->isFloatingMonitorOpen());
    test::multiPingViewsProcessEvents();
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(h.fleet.harness.defaults.data(MultiPingFloatingMonitorWindow::frameKey));

    h.model->openFloatingMonitor();
    ASSERT_NE(h.window, nullptr);
    // In the tiles layout the window keeps the user's size.
    EXPECT_EQ(h.window->size(), QSize(700, 400));
}

// Esc and Ctrl+W close the monitor, as the desktop's own windows close.
TEST_F(MultiPingFloatingWindowTest, EscAndCtrlWCloseIt) {
    MultiPingFloatingHarness h;
    for (const QKeySequence keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        h.model->openFloatingMonitor();
        ASSERT_NE(h.window, nullptr);
        h.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(h.window));
        QTest::keySequence(h.window, keys);
        test::multiPingViewsProcessEvents();
        EXPECT_FALSE(h.model->isFloatingMonitorOpen());
    }
}

TEST_F(MultiPingFloatingWindowTest, TableFitFollowsTheDeviceCount) {
    MultiPingFloatingHarness h;
    h.model->openFloatingMonitor();
    auto* window = h.window;
    const int strip = window->strip()->sizeHint().height();
    for (int i = 1; i <= 10; ++i) {
        h.model->setDraftName("Cam " + std::to_string(i));
        h.model->setDraftHost("10.0.0." + std::to_string(i));
        h.model->addDevice();
    }
    // Each add refits with animation; the last one settles where a direct
    // fit puts it.
    window->fitToContent(false);
    EXPECT_EQ(window->height(), std::min(438 + strip, window->screen()->availableGeometry().height() - 40));
}

class MultiPingTileWallTest : public ::testing::Test {
protected:
    void SetUp() override { DS::applyTheme(*qApp); }
    MultiPingViewsFleet fleet;
};

TEST_F(MultiPingTileWallTest, TilesAreAccessibleClickableAndEscapedInHoverText) {
    fleet.populate();
    MultiPingTileGridView wall(fleet.model());
    wall.resize(1000, 520);
    wall.show();
    test::multiPingViewsProcessEvents();
    auto* canvas = wall.canvas();
    ASSERT_EQ(canvas->tileCount(), 6);
    EXPECT_EQ(canvas->fit().columns, 2);

    auto* accessible = QAccessible::queryAccessibleInterface(canvas);
    ASSERT_NE(accessible, nullptr);
    ASSERT_EQ(accessible->childCount(), 6);
    QStringList labels;
    for (int i = 0; i < 6; ++i)
        labels << accessible->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(labels.contains("Cam B, 10.0.0.2, MISS"));
    EXPECT_TRUE(labels.contains("Cam D, 10.0.0.4, DOWN"));

    const int camC = static_cast<int>(labels.indexOf("Cam C, 10.0.0.3, ERROR"));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->tileRect(camC).center().toPoint());
    EXPECT_EQ(fleet.model().selectedDeviceID(), fleet.named("Cam C").id);
    EXPECT_TRUE(accessible->child(camC)->state().selected);

    auto device = fleet.named("Cam A");
    device.name = "<b>Cam</b>";
    device.lastErrorMessage = "ping: <img src=x>";
    QTextDocument document;
    document.setHtml(MultiPingTileCanvas::toolTip(device, true));
    EXPECT_EQ(document.toPlainText(), "<b>Cam</b>  10.0.0.1  UP  12.3 ms\nping: <img src=x>");
}

TEST_F(MultiPingTileWallTest, APartialRepaintDrawsEveryTileItsRegionTouches) {
    // Results dirty scattered tiles; a repaint of just those must draw each
    // of them exactly as a full paint does, and nothing outside them.
    fleet.populate();
    MultiPingTileGridView wall(fleet.model());
    wall.resize(1000, 520);
    wall.show();
    test::multiPingViewsProcessEvents();
    auto* canvas = wall.canvas();
    ASSERT_EQ(canvas->tileCount(), 6);

    QImage full(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    full.fill(Qt::magenta);
    canvas->render(&full);
    const QRect first = canvas->tileRect(0).toAlignedRect();
    const QRect last = canvas->tileRect(5).toAlignedRect();
    QImage partial(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    partial.fill(Qt::magenta);
    canvas->render(&partial, QPoint(), QRegion(first) + QRegion(last));

    for (const QRect& tile : {first, last}) EXPECT_EQ(partial.copy(tile), full.copy(tile));
    const QPoint between = canvas->tileRect(2).center().toPoint();
    EXPECT_EQ(partial.pixelColor(between), QColor(Qt::magenta));
    EXPECT_NE(full.pixelColor(between), QColor(Qt::magenta));
}

TEST_F(MultiPingTileWallTest, AReSortRepaintsTheTilesThatMovedAndNotTheOthers) {
    for (int i = 1; i <= 4; ++i)
        fleet.harness.add("Cam " + std::to_string(i), "10.0.0." + std::to_string(i));
    fleet.harness.setting([](MultiPingSettings& s) { s.sortMode = MultiPingSortMode::latency; });
    MultiPingTileGridView wall(fleet.model());
    wall.resize(1000, 520);
    wall.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wall));
    auto* canvas = wall.canvas();
    const auto tile = [&](int index) { return canvas->tileRect(index).toAlignedRect(); };
    const auto named = [&](std::initializer_list<const char*> names) {
        int index = 0;
        for (const auto* name : names)
            if (canvas->deviceAt(index++)->name != name) return false;
        return true;
    };
    test::MultiPingPaintRecorder recorder(canvas);
    fleet.model().startMonitoring();
    fleet.answerOneByOne([](const std::string& host) { return 10.0 * (host.back() - '0'); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QRegion all;
            for (int i = 0; i < 4; ++i) all += tile(i);
            return named({"Cam 1", "Cam 2", "Cam 3", "Cam 4"}) && (recorder.painted & all) == all;
        },
        5000));
    test::multiPingViewsProcessEvents();

    // Cam 1 moves behind Cam 2; Cam 3 and Cam 4 keep their tiles.
    recorder.painted = QRegion();
    fleet.answerOnlyInNextCycle("10.0.0.1", test::reply(25));
    ASSERT_TRUE(QTest::qWaitFor([&] { return named({"Cam 2", "Cam 1", "Cam 3", "Cam 4"}); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return recorder.painted.contains(tile(0)) && recorder.painted.contains(tile(1)); },
        5000));
    test::multiPingViewsProcessEvents();
    EXPECT_FALSE(recorder.painted.intersects(tile(2)));
    EXPECT_FALSE(recorder.painted.intersects(tile(3)));
}

TEST_F(MultiPingTileWallTest, AWallThatKeptItsTilesDrawsAsAFreshOneAfterEachChange) {
    // Unchanged tiles are copied from images kept per device; whatever a
    // change touches must be drawn anew, and a copy must match a drawing.
    fleet.populate();
    fleet.harness.setting([](MultiPingSettings& s) { s.latencyAlert1.blink = false; });
    QSize size(1000, 520);
    MultiPingTileGridView wall(fleet.model());
    wall.resize(size);
    wall.show();
    test::multiPingViewsProcessEvents();
    const auto render = [](MultiPingTileGridView& target) {
        QImage image(target.canvas()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        target.canvas()->render(&image);
        return image;
    };
    render(wall);
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"renamed", [&] { fleet.model().updateDevice(fleet.named("Cam A").id, "Cam Z on the far crane, stage 4", "10.0.0.1"); }},
        {"selected", [&] { fleet.model().setSelectedDeviceID(fleet.named("Cam C").id); }},
        {"answered", [&] { fleet.answerOnlyInNextCycle("10.0.0.4", test::reply(7)); }},
        {"terminal look",
         [&] { fleet.harness.setting([](MultiPingSettings& s) { s.terminalStyleEnabled = true; }); }},
        {"dark tiles",
         [&] { fleet.harness.setting([](MultiPingSettings& s) { s.floatingMonitorTileDarkMode = true; }); }},
        // Narrower tiles fit and cut the names anew.
        {"narrowed", [&] { size = QSize(420, 520); wall.resize(size); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        test::multiPingViewsProcessEvents();
        MultiPingTileGridView fresh(fleet.model());
        fresh.resize(size);
        fresh.show();
        test::multiPingViewsProcessEvents();
        EXPECT_EQ(render(wall), render(fresh));
    }
}

TEST_F(MultiPingTileWallTest, ATileCopiedFromItsImageMatchesOneDrawnInPlace) {
    // A blinking tile is drawn in place; at full opacity it must look as
    // the same tile copied from its image once the blink is off.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
                     std::chrono::milliseconds(100);
    MultiPingBlinkClock clock([&] { return now; });
    ASSERT_EQ(clock.opacity(), 1.0);
    fleet.populate();
    MultiPingTileGridView wall(fleet.model(), nullptr, &clock);
    wall.resize(1003, 517); // fractional tile positions
    wall.show();
    test::multiPingViewsProcessEvents();
    const auto render = [&] {
        QImage image(wall.canvas()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        wall.canvas()->render(&image);
        return image;
    };
    const QImage drawn = render();
    fleet.harness.setting([](MultiPingSettings& s) { s.latencyAlert1.blink = false; });
    test::multiPingViewsProcessEvents();
    render();
    // Drawing through an image rounds once more: a level at most.
    const QImage copied = render();
    ASSERT_EQ(copied.size(), drawn.size());
    int largest = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb a = drawn.pixel(x, y);
            const QRgb b = copied.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    }
    EXPECT_LE(largest, 1);
}

TEST_F(MultiPingTileWallTest, ManyDevicesScrollInSmallTiles) {
    for (int i = 1; i <= 200; ++i)
        fleet.harness.add("Cam " + std::to_string(i), "10.0.1." + std::to_string(i));
    MultiPingTileGridView wall(fleet.model());
    wall.resize(600, 300);
    wall.show();
    test::multiPingViewsProcessEvents();
    EXPECT_TRUE(wall.canvas()->fit().scrolls);
    EXPECT_EQ(wall.canvas()->fit().tileHeight, 34);
    EXPECT_GT(wall.canvas()->height(), 300);
    EXPECT_EQ(wall.scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(MultiPingTileWallTest, ScreenshotsOfTheFloatingWindow) {
    fleet.populate();
    fleet.model().setSelectedDeviceID(fleet.named("Cam C").id);
    for (const bool terminal : {true, false}) {
        for (const auto layout : {MultiPingMonitorLayout::table, MultiPingMonitorLayout::tiles}) {
            for (const bool dark : {false, true}) {
                if (layout == MultiPingMonitorLayout::table && dark) continue;
                fleet.harness.setting([&](MultiPingSettings& s) {
                    s.terminalStyleEnabled = terminal;
                    s.floatingMonitorLayout = layout;
                    s.floatingMonitorTileDarkMode = dark;
                });
                MultiPingFloatingMonitorWindow window(fleet.model(), nullptr);
                window.resize(1000, 520);
                const auto name = QStringLiteral("multiping-floating-%1-%2%3.png")
                                      .arg(terminal ? "terminal" : "normal",
                                           layout == MultiPingMonitorLayout::table ? "table" : "tiles",
                                           dark ? "-dark" : "");
                EXPECT_TRUE(test::multiPingViewsSave(window, name));
            }
        }
    }
    MultiPingViewsFleet empty;
    MultiPingTileGridView wall(empty.model());
    wall.resize(500, 300);
    EXPECT_TRUE(test::multiPingViewsSave(wall, "multiping-tiles-empty.png"));
}

} // namespace
} // namespace reelkit
