/*
 * Tests the device table from its item model up to mouse and keyboard use. A fleet supplies
 * devices and fake probe answers; the model turns results into row changes and the view into
 * repaints, row heights and settings. Results are delivered in batches, so tests pump the harness
 * or process Qt events before looking, and wait with a time limit where a sort is redone later.
 * The first fixture looks up cells by device name and column, since sorting and optional columns
 * shift positions, and a second one builds on it with helpers for clicks, drags and editors.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <limits>

#include "MultiPingViewsFixture.h"
#include "multi_ping/views/MultiPingBlinkClock.h"
#include "multi_ping/views/MultiPingColumnHeader.h"
#include "multi_ping/views/MultiPingDeviceTableModel.h"
#include "multi_ping/views/MultiPingDeviceTableView.h"
#include "multi_ping/views/MultiPingTableMetrics.h"
#include "multi_ping/views/MultiPingTheme.h"

namespace reelkit {
namespace {

using test::MultiPingViewsFleet;

// The fleet is a member, so it is destroyed after the models and views that a test body creates on
// it; these refer to the fleet's model while they live.
class MultiPingDeviceTableTest : public ::testing::Test {
protected:
    void SetUp() override { DS::applyTheme(*qApp); }

    MultiPingViewsFleet fleet;

    // Searches the columns now shown, as the optional MAC column shifts those after it. A hidden
    // column gives -1, which callers here do not check, so they must ask only for columns in view.
    int columnOf(MultiPingDeviceTableModel& model, MultiPingColumn column) {
        for (int c = 0; c < model.columnCount(); ++c)
            if (model.columnSpec(c).column == column) return c;
        return -1;
    }
    // Goes from name to id to row at the time of the call, so the result is right whatever the
    // current sort order is.
    QString cell(MultiPingDeviceTableModel& model, const std::string& name, MultiPingColumn column) {
        const int row = model.rowOf(fleet.named(name).id);
        return model.index(row, columnOf(model, column)).data().toString();
    }
};

// The tester watches the model's signals and aborts the test program on a broken rule, such as
// rows changing without notice. It is attached before the fleet is filled, so insertions, a
// re-sort, an added column and a result all pass under it. Six default columns and MAC make seven.
TEST_F(MultiPingDeviceTableTest, ModelPassesTheTesterThroughResultsSortsAndColumnChanges) {
    MultiPingDeviceTableModel model(fleet.model());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    fleet.populate();
    fleet.harness.setting([](MultiPingSettings& s) { s.sortMode = MultiPingSortMode::latency; });
    fleet.harness.setting([](MultiPingSettings& s) { s.showMACColumn = true; });
    fleet.model().startMonitoring();
    fleet.answer({{"10.0.0.1", test::reply(400)}});
    test::multiPingViewsProcessEvents();
    EXPECT_EQ(model.rowCount(), 6);
    EXPECT_EQ(model.columnCount(), 7);
}

// Sorted by name, a new latency cannot move a row, so one result should cost one dataChanged over
// one full row. A layout change or a reset would make views redo far more work.
TEST_F(MultiPingDeviceTableTest, OneResultChangesOneRowWithoutResetOrLayoutWhileSortedByName) {
    fleet.harness.add("Cam A", "10.0.0.1");
    fleet.harness.add("Cam B", "10.0.0.2");
    fleet.harness.add("Cam C", "10.0.0.3");
    fleet.harness.setting([](MultiPingSettings& s) { s.sortMode = MultiPingSortMode::name; });
    MultiPingDeviceTableModel model(fleet.model());
    fleet.model().startMonitoring();
    // The spies are created once the devices are in the model and monitoring has started, so
    // adding rows is not counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    fleet.harness.pump();

    // The waiting probes are taken out before one is answered, since answering may queue new ones
    // in the same list. A moved-from vector has no promised content, hence the clear.
    auto pending = std::move(fleet.harness.probes->pending);
    fleet.harness.probes->pending.clear();
    auto result = test::reply(5);
    result.host = pending[1].probe.host;
    // Only the second probe is answered, and the reply must carry that probe's host. The row check
    // below confirms that it belongs to Cam B.
    pending[1].done(result);
    fleet.harness.pump();
    test::multiPingViewsProcessEvents();

    ASSERT_EQ(changed.count(), 1);
    const auto first = changed[0][0].value<QModelIndex>();
    const auto last = changed[0][1].value<QModelIndex>();
    EXPECT_EQ(first.row(), last.row());
    EXPECT_EQ(first.row(), model.rowOf(fleet.named("Cam B").id));
    EXPECT_EQ(first.column(), 0);
    EXPECT_EQ(last.column(), model.columnCount() - 1);
    EXPECT_EQ(layout.count(), 0);
    EXPECT_EQ(reset.count(), 0);
}

// Four results that would each move a row must lead to one re-sort, not four.
TEST_F(MultiPingDeviceTableTest, ALiveSortIsRedoneOnceForABatchOfResults) {
    for (int i = 1; i <= 4; ++i)
        fleet.harness.add("Cam " + std::to_string(i), "10.0.0." + std::to_string(i));
    fleet.harness.setting([](MultiPingSettings& s) { s.sortMode = MultiPingSortMode::latency; });
    MultiPingDeviceTableModel model(fleet.model());
    fleet.model().startMonitoring();
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    // The last digit of the host sets the latency: Cam 1 gets 50 - 10 = 40 ms and Cam 4 gets 10
    // ms. This reverses the order in which the devices were added, so the sort has real work to
    // do.
    fleet.answerOneByOne([](const std::string& host) { return 50.0 - 10 * (host.back() - '0'); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return layout.count() > 0; }, 5000));
    // The wait ends at the first layout change. Events are processed once more so that a second
    // one already queued would be seen by the count.
    test::multiPingViewsProcessEvents();
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(model.deviceAt(0)->name, "Cam 4");
    EXPECT_EQ(model.deviceAt(3)->name, "Cam 1");
}

TEST_F(MultiPingDeviceTableTest, ABurstOfResultsEndsInTheFullSortWithIndexesFollowingTheirDevices) {
    // Rows are moved piecemeal, and only indexes on moved rows are
    // rewritten: after cycles of shuffled latencies the rows must equal a
    // full sort and every kept index must still name its device.
    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        // A fleet of its own for each direction, so that the second pass does not start from the
        // latencies and order left by the first.
        MultiPingViewsFleet burst;
        for (int i = 1; i <= 30; ++i)
            burst.harness.add("Cam " + std::to_string(i), "10.0.0." + std::to_string(i));
        burst.harness.setting([&](MultiPingSettings& s) {
            s.sortMode = MultiPingSortMode::latency;
            s.sortAscending = ascending;
        });
        MultiPingDeviceTableModel model(burst.model());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Persistent indexes are the ones Qt expects a model to update when rows move. They are
        // taken before any result, at both ends and in the middle, each paired with the id it must
        // still lead to afterwards.
        std::vector<std::pair<QPersistentModelIndex, Uuid>> kept;
        for (const int row : {0, 7, 18, 29})
            kept.emplace_back(model.index(row, 1), model.deviceAt(row)->id);
        // The model's rows are compared with a sort made from scratch by the fleet's model, so an
        // error in moving rows cannot hide in the expected order.
        const auto inFullOrder = [&] {
            const auto sorted = burst.model().sortedDevices();
            for (int row = 0; row < model.rowCount(); ++row)
                if (model.deviceAt(row)->id != sorted[row].id) return false;
            return true;
        };
        burst.model().startMonitoring();
        for (int cycle = 0; cycle < 4; ++cycle) {
            // Starting to monitor sets off the first cycle; the later ones need the scheduler to
            // move on.
            if (cycle > 0) burst.harness.scheduler->advance(std::chrono::milliseconds(1000));
            burst.answerOneByOne([cycle](const std::string& host) {
                const int n = std::stoi(host.substr(host.rfind('.') + 1));
                // Since 37 and 97 share no factor, the 30 devices get different latencies within a
                // cycle and no ties arise. The cycle term reorders them: hosts 1 and 2 get 38 and
                // 75 ms in the first cycle, then 91 and 31 in the next.
                return 1.0 + (n * 37 + cycle * 53) % 97;
            });
        }
        ASSERT_TRUE(QTest::qWaitFor(inFullOrder, 5000));
        // Looking up a row by id must be the exact inverse of looking up a device by row, or
        // results would land on the wrong rows after a move.
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(model.rowOf(model.deviceAt(row)->id), row);
        for (const auto& [index, id] : kept) {
            ASSERT_TRUE(index.isValid());
            EXPECT_EQ(model.deviceAt(index.row())->id, id);
            EXPECT_EQ(index.column(), 1);
        }
    }
}

// A row that keeps both its place and its data should not be painted again. The test records the
// painted area of the viewport, makes two neighbouring rows swap, and checks that the two rows
// below were left alone.
TEST_F(MultiPingDeviceTableTest, AReSortRepaintsTheRowsThatMovedAndNotTheOthers) {
    for (int i = 1; i <= 4; ++i)
        fleet.harness.add("Cam " + std::to_string(i), "10.0.0." + std::to_string(i));
    fleet.harness.setting([](MultiPingSettings& s) { s.sortMode = MultiPingSortMode::latency; });
    MultiPingDeviceTableView table(fleet.model(), true);
    table.resize(1000, 400);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    auto* model = table.tableModel();
    auto* viewport = table.grid()->viewport();
    // Worked out at each call in viewport coordinates, the same ones in which painting is
    // recorded.
    const auto rowArea = [&](int row) {
        return QRect(0, table.grid()->rowViewportPosition(row), viewport->width(),
                     table.grid()->rowHeight(row));
    };
    const auto named = [&](std::initializer_list<const char*> names) {
        int row = 0;
        for (const auto* name : names)
            if (model->deviceAt(row++)->name != name) return false;
        return true;
    };
    test::MultiPingPaintRecorder recorder(viewport);
    fleet.model().startMonitoring();
    // The latencies are 10, 20, 30 and 40 ms, so the first sort keeps the order in which the
    // devices were added.
    fleet.answerOneByOne([](const std::string& host) { return 10.0 * (host.back() - '0'); });
    // Every row had a result, so every row is painted once the batch is out.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QRegion all;
            // Joins the four rows into one region. Comparing its overlap with the painted region
            // demands that the rows are covered completely, in one paint or in several.
            for (int row = 0; row < 4; ++row) all += rowArea(row);
            return named({"Cam 1", "Cam 2", "Cam 3", "Cam 4"}) &&
                   (recorder.painted & all) == all;
        },
        5000));
    test::multiPingViewsProcessEvents();

    // Cam 1 moves below Cam 2; Cam 3 and Cam 4 keep their rows.
    recorder.painted = QRegion();
    // At 25 ms Cam 1 falls between Cam 2 at 20 and Cam 3 at 30, so exactly the first two rows
    // trade places.
    fleet.answerOnlyInNextCycle("10.0.0.1", test::reply(25));
    ASSERT_TRUE(QTest::qWaitFor([&] { return named({"Cam 2", "Cam 1", "Cam 3", "Cam 4"}); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return recorder.painted.contains(rowArea(0)) && recorder.painted.contains(rowArea(1)); },
        5000));
    // Gives any further queued paint a chance to happen before the two checks that nothing was
    // painted.
    test::multiPingViewsProcessEvents();
    EXPECT_FALSE(recorder.painted.intersects(rowArea(2)));
    EXPECT_FALSE(recorder.painted.intersects(rowArea(3)));
}

// Latency has one decimal and loss is a whole percentage. Two dashes stand for a value that is not
// there: Cam B has lost all its pings, so it has 100% loss but no latency, while Switch has no
// results and shows dashes for loss too.
TEST_F(MultiPingDeviceTableTest, CellTextsOfEveryState) {
    fleet.populate();
    fleet.harness.setting([](MultiPingSettings& s) { s.showMACColumn = true; });
    MultiPingDeviceTableModel model(fleet.model());
    using C = MultiPingColumn;
    struct Case {
        const char* device;
        C column;
        const char* text;
    };
    const Case cases[] = {
        {"Cam A", C::latency, "12.3 ms"},  {"Cam A", C::packetLoss, "33%"},
        {"Cam A", C::status, "UP"},        {"Cam B", C::status, "MISS"},
        {"Cam B", C::latency, "--"},       {"Cam B", C::packetLoss, "100%"},
        {"Cam C", C::status, "ERROR"},     {"Cam D", C::status, "DOWN"},
        {"Switch", C::status, "WAITING"},  {"Switch", C::packetLoss, "--"},
        {"Switch", C::lastSeen, "--"},     {"Switch", C::mac, "--"},
        {"Cam E", C::latency, "250.0 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + std::to_string(static_cast<int>(c.column)));
        EXPECT_EQ(cell(model, c.device, c.column), QString::fromUtf8(c.text));
    }
    // Blinking is asked for both by row and as a list, and the two must agree: Cam E at 250.0 ms
    // blinks and is the only one that does.
    EXPECT_TRUE(model.blinksAt(model.rowOf(fleet.named("Cam E").id)));
    EXPECT_FALSE(model.blinksAt(model.rowOf(fleet.named("Cam A").id)));
    EXPECT_EQ(model.blinkingRows().size(), 1u);
}

// Qt shows a tooltip that looks like HTML as rich text, so names and errors must be escaped.
// Reading the tooltip as HTML and back as plain text has to return what was typed; unescaped, the
// bold tags and the image tag would vanish from the result.
TEST_F(MultiPingDeviceTableTest, HoverTextsShowMarkupAsTyped) {
    auto device = MultiPingDevice::fresh(Uuid::random(), "<b>Cam</b> <img src=x>", "10.0.0.1");
    QTextDocument document;
    document.setHtml(MultiPingDeviceTableModel::rowToolTip(device));
    EXPECT_EQ(document.toPlainText(), "<b>Cam</b> <img src=x> 10.0.0.1");
    // With an error present, the tooltip shows the message in place of name and host, and its line
    // break must survive, although HTML treats a plain newline as a space.
    device.lastErrorMessage = "ping: <i>bad</i>\nsecond line";
    document.setHtml(MultiPingDeviceTableModel::rowToolTip(device));
    EXPECT_EQ(document.toPlainText(), QString::fromUtf8("ping: <i>bad</i>\nsecond line"));
}

// Text is broken into lines no wider than the column. At 12 characters, "Teradek Bolt" fits
// exactly, while "6 XT receiver" would need 13 and is split after XT. "Workstation" has 11 letters
// and cannot fit in 8, so it alone is cut inside.
TEST_F(MultiPingDeviceTableTest, CellLinesBreakAfterWordsAndLabelsAndInsideOnlyAWordWiderThanTheColumn) {
    const QFont font = MultiPingTheme{true}.tableRowFont(false);
    // The cases give widths in characters, which only means something if all characters are
    // equally wide. With a proportional font the test stops here.
    ASSERT_TRUE(QFontInfo(font).fixedPitch());
    const QFontMetrics metrics(font);
    const auto chars = [&](int count) { return metrics.horizontalAdvance(QString(count, QLatin1Char('x'))); };
    const int any = std::numeric_limits<int>::max();
    struct Case {
        const char* text;
        int width; // characters
        int lines;
        QStringList shown;
    };
    // When the number of lines is limited, the last one takes all the remaining text and is
    // elided. The expected text is made with the same font metrics, since the place of the cut
    // depends on them.
    const Case cases[] = {
        {"Cam A", 10, any, {"Cam A"}},
        {"Steadicam Teradek Bolt 6 XT receiver", 12, any, {"Steadicam", "Teradek Bolt", "6 XT", "receiver"}},
        // A hyphen or dot ends a line; a label that alone fills one puts
        // the dot after it on the next.
        {"dit-cart-grade-01.set.harbourlights.example", 13, any,
         {"dit-cart-", "grade-01.set.", "harbourlights", ".example"}},
        {"cam_a_recorder_01", 10, any, {"cam_a_", "recorder_", "01"}},
        {"DIT Cart Grading Workstation", 8, any, {"DIT Cart", "Grading", "Workstat", "ion"}},
        {"A-Camera VENICE 2 (Main Unit)", 20, 1, {metrics.elidedText("A-Camera VENICE 2 (Main Unit)", Qt::ElideRight, chars(20))}},
        {"A-Camera VENICE 2 (Main Unit, Stage 4 North)", 20, 2,
         {"A-Camera VENICE 2", metrics.elidedText("(Main Unit, Stage 4 North)", Qt::ElideRight, chars(20))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QStringList shown =
            MultiPingDeviceTableView::cellLines(QString::fromUtf8(c.text), metrics, chars(c.width), c.lines);
        EXPECT_EQ(shown, c.shown) << shown.join(QLatin1Char('|')).toStdString();
        // Checks the widths apart from the exact texts: a line that is too wide would be clipped
        // when drawn.
        for (const QString& line : shown) EXPECT_LE(metrics.horizontalAdvance(line), chars(c.width)) << line.toStdString();
    }
}

// Adds helpers that work on a shown table the way a user would. They compute positions from the
// current layout, so they must be called after pending events have been processed.
class MultiPingDeviceTableViewTest : public MultiPingDeviceTableTest {
protected:
    void show(MultiPingDeviceTableView& view) {
        view.resize(1200, 500);
        view.show();
        view.activateWindow();
        // Editors need keyboard focus, which only an active window gives. A failed check here
        // leaves this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        test::multiPingViewsProcessEvents();
    }
    // With no third argument the point is 12 pixels into the column, on its title. Otherwise it
    // counts back from the trailing edge: for 2, in a section 276 wide starting at 0, x is 273,
    // which is on the drag handle.
    QPoint headerPoint(MultiPingDeviceTableView& view, MultiPingColumn column, int fromRight = -1) {
        const int section = columnOf(*view.tableModel(), column);
        auto* header = view.header();
        const int left = header->sectionViewportPosition(section);
        const int width = header->sectionSize(section);
        const int x = fromRight < 0 ? left + 12 : left + width - 1 - fromRight;
        return {x, header->height() / 2};
    }
    // The event is delivered at once and states which buttons are down. A move must say that the
    // left button is still held, or it would look like a hover.
    void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    /// Presses on `column`'s handle, moves through the offsets, releases.
    void drag(MultiPingDeviceTableView& view, MultiPingColumn column, std::vector<int> offsets) {
        auto* target = view.header()->viewport();
        const auto start = headerPoint(view, column, 2);
        sendMouse(target, QEvent::MouseButtonPress, start, Qt::LeftButton);
        // Each offset is measured from where the button went down, not from the previous move, so
        // offsets of 10, 30 and 5 end at 5 and not at 45.
        for (const int dx : offsets)
            sendMouse(target, QEvent::MouseMove, start + QPoint(dx, 0), Qt::LeftButton);
        // Releases where the last move ended, with no button held any more. It reads the last
        // offset, so the list must not be empty.
        sendMouse(target, QEvent::MouseButtonRelease, start + QPoint(offsets.back(), 0),
                  Qt::NoButton);
    }
    QRect cellRect(MultiPingDeviceTableView& view, const std::string& name, MultiPingColumn column) {
        auto* model = view.tableModel();
        return view.grid()->visualRect(
            model->index(model->rowOf(fleet.named(name).id), columnOf(*model, column)));
    }
    // Returns the line edit that has the focus after a double click on the cell, or null if the
    // focus is elsewhere. Callers check for null before typing. The cell must be in view, since
    // the clicks go to its centre.
    QLineEdit* openEditor(MultiPingDeviceTableView& view, const std::string& name,
                          MultiPingColumn column) {
        const auto at = cellRect(view, name, column).center();
        QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view.grid()->viewport(), Qt::LeftButton, {}, at);
        test::multiPingViewsProcessEvents();
        return qobject_cast<QLineEdit*>(QApplication::focusWidget());
    }
    // Counts log lines equal to the text, which lets a test tell one commit from two.
    int logCount(const std::string& text) {
        const auto texts = fleet.harness.logTexts();
        return static_cast<int>(std::count(texts.begin(), texts.end(), text));
    }
};

// The sort starts on name, descending. Clicking another title selects it in ascending order,
// whatever the direction was before, and clicking the same title again flips it.
TEST_F(MultiPingDeviceTableViewTest, HeaderClicksSortAndFlipButMACIsInert) {
    fleet.populate();
    fleet.harness.setting([](MultiPingSettings& s) {
        s.showMACColumn = true;
        s.sortMode = MultiPingSortMode::name;
        s.sortAscending = false;
    });
    MultiPingDeviceTableView view(fleet.model(), true);
    show(view);
    auto* header = view.header()->viewport();
    QTest::mouseClick(header, Qt::LeftButton, {}, headerPoint(view, MultiPingColumn::host));
    EXPECT_EQ(fleet.model().settings().sortMode, MultiPingSortMode::host);
    EXPECT_TRUE(fleet.model().settings().sortAscending);
    QTest::mouseClick(header, Qt::LeftButton, {}, headerPoint(view, MultiPingColumn::host));
    EXPECT_FALSE(fleet.model().settings().sortAscending);
    QTest::mouseClick(header, Qt::LeftButton, {}, headerPoint(view, MultiPingColumn::latency));
    EXPECT_EQ(fleet.model().settings().sortMode, MultiPingSortMode::latency);
    EXPECT_TRUE(fleet.model().settings().sortAscending);
    test::multiPingViewsProcessEvents();
    EXPECT_EQ(view.tableModel()->deviceAt(0)->name, "Cam A"); // 12.3 ms, the lowest

    // The whole settings are compared, so the click on MAC may change neither the sort nor
    // anything else.
    const auto before = fleet.model().settings();
    QTest::mouseClick(header, Qt::LeftButton, {}, headerPoint(view, MultiPingColumn::mac));
    EXPECT_EQ(fleet.model().settings(), before);
    EXPECT_EQ(view.header()->toolTipAt(headerPoint(view, MultiPingColumn::mac).x()),
              "Hardware address from the ARP table; refreshed each cycle while shown");
    EXPECT_EQ(view.header()->toolTipAt(headerPoint(view, MultiPingColumn::packetLoss).x()),
              QString::fromUtf8("Sort by packet loss \u2014 click again to reverse"));
    EXPECT_EQ(view.header()->toolTipAt(headerPoint(view, MultiPingColumn::name, 1).x()),
              "Drag to resize NAME");
    // The MAC column has no handle: its trailing edge still shows its help.
    EXPECT_EQ(view.header()->toolTipAt(headerPoint(view, MultiPingColumn::mac, 1).x()),
              "Hardware address from the ARP table; refreshed each cycle while shown");
}

// A drag is computed from the width at its start: from 200, offsets of 10, 30, 5 and -10 end at
// 190, where adding them up would give 235. Overshooting stops at the range, so 260 - 500 gives
// 120.
TEST_F(MultiPingDeviceTableViewTest, DraggingAHandleWritesClampedWidthsFromTheStartWidth) {
    MultiPingDeviceTableView view(fleet.model(), true);
    show(view);
    // Wide enough for the widest case, which a narrower table would shrink to fit.
    view.resize(1400, 500);
    test::multiPingViewsProcessEvents();
    struct Case {
        MultiPingColumn column;
        double start;
        std::vector<int> offsets;
        double expected;
    };
    const Case cases[] = {
        {MultiPingColumn::name, 260, {-100, -500}, 120},
        {MultiPingColumn::name, 260, {400}, 520},
        {MultiPingColumn::name, 200, {10, 30, 5, -10}, 190},
        {MultiPingColumn::host, 150, {-300}, 110},
        {MultiPingColumn::host, 150, {300}, 360},
        {MultiPingColumn::status, 92, {-50}, 82},
        {MultiPingColumn::status, 92, {200}, 220},
    };
    for (const auto& c : cases) {
        // Puts the other columns back to their usual widths so that cases do not affect one
        // another. With the name at 520 the table needs 1230, which is why 1200 would not do.
        // Sorting by latency makes a drag mistaken for a title click show up.
        fleet.harness.setting([&](MultiPingSettings& s) {
            s.nameColumnWidth = c.column == MultiPingColumn::name ? c.start : 260;
            s.hostColumnWidth = c.column == MultiPingColumn::host ? c.start : 150;
            s.statusColumnWidth = c.column == MultiPingColumn::status ? c.start : 92;
            s.sortMode = MultiPingSortMode::latency;
        });
        test::multiPingViewsProcessEvents();
        drag(view, c.column, c.offsets);
        const auto& s = fleet.model().settings();
        const double width = c.column == MultiPingColumn::name   ? s.nameColumnWidth
                             : c.column == MultiPingColumn::host ? s.hostColumnWidth
                                                                 : s.statusColumnWidth;
        EXPECT_EQ(width, c.expected) << static_cast<int>(c.column) << " from " << c.start;
        // A drag never sorts.
        EXPECT_EQ(s.sortMode, MultiPingSortMode::latency);
        const int section = columnOf(*view.tableModel(), c.column);
        // What the header shows is the stored width plus 8 of padding on either side.
        EXPECT_EQ(view.header()->sectionSize(section), static_cast<int>(c.expected) + 16);
    }
}

// The columns want 970. Below that they are shrunk for display only; the stored widths must not
// change, or widening the window could not bring them back.
TEST_F(MultiPingDeviceTableViewTest, ANarrowTableShowsEveryColumnAndAWideOneTheChosenWidths) {
    fleet.populate();
    MultiPingDeviceTableView view(fleet.model(), false);
    show(view);
    const auto columnsEnd = [&] {
        auto* header = view.header();
        return header->sectionViewportPosition(header->count() - 1) + header->sectionSize(header->count() - 1);
    };
    for (const int width : {900, 700, 560}) {
        SCOPED_TRACE(width);
        view.resize(width, view.height());
        test::multiPingViewsProcessEvents();
        // The end of the last column is compared with the viewport, and the scroll bar must have
        // no range, so nothing is left off to the side.
        EXPECT_LE(columnsEnd(), view.grid()->viewport()->width());
        EXPECT_EQ(view.grid()->horizontalScrollBar()->maximum(), 0);
    }
    // The chosen widths stay as they were, and come back with the room.
    EXPECT_EQ(fleet.model().settings().nameColumnWidth, 260);
    view.resize(1200, view.height());
    test::multiPingViewsProcessEvents();
    EXPECT_EQ(view.header()->sectionSize(columnOf(*view.tableModel(), MultiPingColumn::name)), 260 + 16);
    // The viewport is now wider than the columns, and they stop at 970 instead of stretching to
    // fill it.
    EXPECT_EQ(columnsEnd(), 970);
}

// When the table is too narrow, the width on screen differs from the stored one. If 200 were shown
// for a stored 260, a drag by -10 should store 190; starting from the stored width would give 250
// and the column would not follow the pointer.
TEST_F(MultiPingDeviceTableViewTest, DraggingAShrunkColumnStartsFromTheWidthShown) {
    MultiPingDeviceTableView view(fleet.model(), true);
    show(view);
    view.resize(760, view.height());
    test::multiPingViewsProcessEvents();
    const int section = columnOf(*view.tableModel(), MultiPingColumn::name);
    const int shown = view.header()->sectionSize(section) - 16;
    // Without a shrunk column the rest would prove nothing, so the test stops if the name still
    // has its full width.
    ASSERT_LT(shown, 260);
    drag(view, MultiPingColumn::name, {-10});
    EXPECT_EQ(fleet.model().settings().nameColumnWidth, std::max(shown - 10, 120));
}

// An edit can end through a key or through losing the focus, and a key also makes the editor lose
// the focus. Each edit must be sent at most once, and not at all after Escape.
TEST_F(MultiPingDeviceTableViewTest, EditsCommitOnceOnReturnOrFocusLossAndNeverOnEscape) {
    fleet.harness.add("Cam A", "10.0.0.1");
    fleet.harness.add("Cam B", "10.0.0.2");
    MultiPingDeviceTableView view(fleet.model(), true);
    show(view);

    // An empty name is refused with a warning each time it is sent, so
    // the number of warnings is the number of commits.
    const std::string refused = "Edit skipped: name is required.";
    auto* editor = openEditor(view, "Cam A", MultiPingColumn::name);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Cam A");
    editor->clear();
    QTest::keyClick(editor, Qt::Key_Return);
    test::multiPingViewsProcessEvents();
    // Moves the focus after Return has already ended the edit. If the loss of focus committed as
    // well, the count below would be 2.
    view.grid()->setFocus();
    test::multiPingViewsProcessEvents();
    EXPECT_EQ(logCount(refused), 1);
    EXPECT_FALSE(view.editingDeviceID());

    editor = openEditor(view, "Cam A", MultiPingColumn::name);
    ASSERT_NE(editor, nullptr);
    editor->clear();
    QTest::keyClick(editor, Qt::Key_Escape);
    test::multiPingViewsProcessEvents();
    view.grid()->setFocus();
    test::multiPingViewsProcessEvents();
    // Still the one warning from the first edit: neither Escape nor the change of focus after it
    // sent the empty name.
    EXPECT_EQ(logCount(refused), 1);
    EXPECT_EQ(fleet.named("Cam A").name, "Cam A");

    // Return sends the unchanged name with the new host.
    editor = openEditor(view, "Cam B", MultiPingColumn::host);
    ASSERT_NE(editor, nullptr);
    editor->setText("10.0.0.20");
    QTest::keyClick(editor, Qt::Key_Return);
    test::multiPingViewsProcessEvents();
    EXPECT_EQ(fleet.named("Cam B").host, "10.0.0.20");

    // Leaving the field commits as Return does.
    editor = openEditor(view, "Cam B", MultiPingColumn::name);
    ASSERT_NE(editor, nullptr);
    editor->setText("Cam Bee");
    // No key is pressed here, so the focus change is the only thing that can commit the new name.
    view.grid()->setFocus();
    test::multiPingViewsProcessEvents();
    EXPECT_EQ(fleet.named("Cam Bee").host, "10.0.0.20");
    EXPECT_FALSE(view.editingDeviceID());
}

TEST_F(MultiPingDeviceTableViewTest, ClickingARowSelectsIt) {
    fleet.harness.add("Cam A", "10.0.0.1");
    fleet.harness.add("Cam B", "10.0.0.2");
    MultiPingDeviceTableView view(fleet.model(), true);
    show(view);
    const auto point = cellRect(view, "Cam B", MultiPingColumn::latency).center();
    QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {}, point);
    EXPECT_EQ(fleet.model().selectedDeviceID(), fleet.named("Cam B").id);
    // A second click on the same row keeps it selected; it does not toggle the selection off.
    QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {}, point);
    EXPECT_EQ(fleet.model().selectedDeviceID(), fleet.named("Cam B").id);
}

// This kind of table sets its own height and leaves scrolling to the page. Empty, it holds a
// header of 34 and an area of 140 for the text; with devices, that area gives way to the rows, 39
// each or 30 when compact. An empty height of 176 would become 176 - 140 + 78 = 114 with two
// devices.
TEST_F(MultiPingDeviceTableViewTest, PageTableIsAsTallAsItsRows) {
    MultiPingDeviceTableView view(fleet.model(), false);
    view.resize(1200, 10);
    show(view);
    const int empty = view.height();
    EXPECT_GE(empty, 34 + 140);
    fleet.harness.add("Cam A", "10.0.0.1");
    fleet.harness.add("Cam B", "10.0.0.2");
    test::multiPingViewsProcessEvents();
    EXPECT_EQ(view.height(), empty - 140 + 2 * 39);
    fleet.harness.setting([](MultiPingSettings& s) { s.compactModeEnabled = true; });
    test::multiPingViewsProcessEvents();
    EXPECT_EQ(view.height(), empty - 140 + 2 * 30);
    EXPECT_EQ(view.grid()->verticalScrollBar()->isVisible(), false);
}

// Rows follow the wrapped text through resizing, renaming, re-sorting and compact mode. The
// expected heights are recomputed from the widths shown, so the test does not depend on one
// particular font.
TEST_F(MultiPingDeviceTableViewTest, ALongNameOrHostTakesTheLinesItNeedsAndItsRowGrowsToThem) {
    fleet.harness.add("Cam A", "10.0.0.1");
    fleet.harness.add("Steadicam Teradek Bolt 6 XT receiver on the long arm", "10.0.0.2");
    fleet.harness.add("Cam C", "dit-cart-grade-01.set.harbourlights.example");
    fleet.harness.setting([](MultiPingSettings& s) { s.sortMode = MultiPingSortMode::name; });
    MultiPingDeviceTableView view(fleet.model(), false);
    show(view);
    auto* model = view.tableModel();
    const auto& settings = fleet.model().settings();
    const QFontMetrics metrics(MultiPingTheme::of(settings).tableRowFont(settings.compactModeEnabled));
    // Wraps the text again at the section's width less the padding on both sides, with no limit on
    // lines. This gives the number of lines the row has to make room for.
    const auto linesOf = [&](int row, MultiPingColumn column) {
        const int section = columnOf(*model, column);
        const int width = view.header()->sectionSize(section) - 2 * static_cast<int>(view.header()->cellPadding());
        return MultiPingDeviceTableView::cellLines(model->index(row, section).data().toString(), metrics,
                                                   width, std::numeric_limits<int>::max());
    };
    // Every row as tall as its longer cell's lines, none cut; the table as
    // tall as its rows.
    const auto expectRowsFit = [&] {
        int rows = 0;
        for (int row = 0; row < model->rowCount(); ++row) {
            const auto lines = std::max(linesOf(row, MultiPingColumn::name).size(),
                                        linesOf(row, MultiPingColumn::host).size());
            // An ellipsis would mean that text was cut although the row could have grown.
            for (const auto column : {MultiPingColumn::name, MultiPingColumn::host})
                for (const QString& line : linesOf(row, column)) EXPECT_FALSE(line.contains(QChar(0x2026))) << line.toStdString();
            // The longer of the two cells decides. With a line spacing of 16, two lines need 35
            // and the row stays at 39, while three need 51 and make it grow.
            EXPECT_EQ(view.grid()->rowHeight(row),
                      std::max(39, static_cast<int>(lines) * metrics.lineSpacing() + 3))
                << row;
            rows += view.grid()->rowHeight(row);
        }
        // The table is the header of 34, the rows and 2 more. A row height that changed without
        // the table's height being updated would show here.
        EXPECT_EQ(view.height(), 34 + rows + 2);
    };
    const auto heightOf = [&](const std::string& name) {
        return view.grid()->rowHeight(model->rowOf(fleet.named(name).id));
    };
    for (const int width : {560, 760, 1200}) {
        SCOPED_TRACE(width);
        view.resize(width, view.height());
        test::multiPingViewsProcessEvents();
        expectRowsFit();
        EXPECT_EQ(heightOf("Cam A"), 39);
    }
    view.resize(560, view.height());
    test::multiPingViewsProcessEvents();
    EXPECT_GT(heightOf("Steadicam Teradek Bolt 6 XT receiver on the long arm"), 2 * 39);
    EXPECT_GT(heightOf("Cam C"), 39);
    // A renamed device's row takes the new name's lines, and it moves with
    // its device when the new name sorts it elsewhere.
    fleet.model().updateDevice(fleet.named("Cam A").id, "Zoom camera on the far crane, stage 4 north",
                               "10.0.0.1");
    test::multiPingViewsProcessEvents();
    ASSERT_EQ(model->rowOf(fleet.named("Zoom camera on the far crane, stage 4 north").id), 2);
    EXPECT_GT(heightOf("Zoom camera on the far crane, stage 4 north"), 39);
    expectRowsFit();
    // The opposite direction: a shorter name must give the extra height back.
    fleet.model().updateDevice(fleet.named("Steadicam Teradek Bolt 6 XT receiver on the long arm").id,
                               "Steadicam", "10.0.0.2");
    test::multiPingViewsProcessEvents();
    EXPECT_EQ(heightOf("Steadicam"), 39);
    expectRowsFit();
    // Compact rows grow too.
    fleet.harness.setting([](MultiPingSettings& s) { s.compactModeEnabled = true; });
    test::multiPingViewsProcessEvents();
    const QFontMetrics compact(MultiPingTheme::of(settings).tableRowFont(true));
    EXPECT_GE(heightOf("Cam C"), 2 * compact.lineSpacing() + 3);
}

TEST_F(MultiPingDeviceTableViewTest, AnEmptyTableSaysSoWhereItCanBeRead) {
    // The text is centred on the columns; in a table narrower than them it
    // stays in the part that is in view, whole, wherever it is scrolled.
    MultiPingDeviceTableView view(fleet.model(), false);
    show(view);
    auto* grid = static_cast<MultiPingDeviceGrid*>(view.grid());
    const double content = MultiPingTableMetrics::tableContentWidth(fleet.model().settings());

    const auto& settings = fleet.model().settings();
    const int text =
        QFontMetrics(MultiPingTheme::of(settings).tableRowFont(settings.compactModeEnabled))
            .horizontalAdvance(QStringLiteral("NO DEVICES LOADED"));
    // One width is larger than the 970 the columns take and one is smaller. Both ends of the
    // scroll range are tried; where there is nothing to scroll, the two are the same.
    for (const int width : {1200, 520}) {
        view.resize(width, view.height());
        test::multiPingViewsProcessEvents();
        for (const int scrolled : {0, grid->horizontalScrollBar()->maximum()}) {
            SCOPED_TRACE(testing::Message() << width << " wide, scrolled " << scrolled);
            grid->horizontalScrollBar()->setValue(scrolled);
            const QRectF area = grid->emptyTextArea();
            EXPECT_GE(area.left(), 0);
            EXPECT_LE(area.right(), grid->viewport()->width());
            // The text gets the full width of the columns or of the viewport, whichever is
            // smaller, with one pixel allowed for rounding. The next check ensures that the words
            // themselves fit.
            EXPECT_GE(area.width(), std::min<double>(content, grid->viewport()->width()) - 1);
            EXPECT_GE(area.width(), text);
        }
    }
}

// The clock should run only while a visible alert needs it. It is idle without alerts, starts when
// a result of 300 ms crosses a limit of 100 with blinking on, and stops as soon as blinking is
// turned off, with no new result needed.
TEST_F(MultiPingDeviceTableViewTest, BlinkTicksRepaintOnlyWhileSomethingBlinks) {
    auto now = std::chrono::system_clock::now();
    // Time is supplied by the test and stands still, so whether the clock runs depends on the
    // table's state and not on the moment of the run.
    MultiPingBlinkClock clock([&] { return now; });
    fleet.harness.add("Cam A", "10.0.0.1");
    MultiPingDeviceTableView view(fleet.model(), true, nullptr, &clock);
    EXPECT_FALSE(clock.isRunning());
    // The colour text is not a readable colour, which must not keep the alert from blinking.
    fleet.harness.setting([](MultiPingSettings& s) { s.latencyAlert1 = {true, 100, "zz", true}; });
    fleet.model().startMonitoring();
    fleet.answer({{"10.0.0.1", test::reply(300)}});
    EXPECT_TRUE(clock.isRunning());
    fleet.harness.setting([](MultiPingSettings& s) { s.latencyAlert1.blink = false; });
    EXPECT_FALSE(clock.isRunning());
}

// Saves the filled table in four combinations of look and row size, and an empty one. Cam C, the
// device in error, is selected, so the pictures show a failing row under selection. The test
// checks only that the files are written.
TEST_F(MultiPingDeviceTableViewTest, ScreenshotsInBothLooks) {
    fleet.populate();
    fleet.model().setSelectedDeviceID(fleet.named("Cam C").id);
    for (const bool terminal : {true, false}) {
        for (const bool compact : {false, true}) {
            fleet.harness.setting([&](MultiPingSettings& s) {
                s.terminalStyleEnabled = terminal;
                s.compactModeEnabled = compact;
                s.showMACColumn = true;
            });
            // A new view for each combination, created after the settings have changed. The height
            // of 100 is only a start, as this kind of table grows to fit its rows.
            MultiPingDeviceTableView view(fleet.model(), false);
            view.resize(1280, 100);
            EXPECT_TRUE(test::multiPingViewsSave(
                view, QStringLiteral("multiping-table-%1%2.png")
                          .arg(terminal ? "terminal" : "normal", compact ? "-compact" : "")));
        }
    }
    MultiPingViewsFleet empty;
    MultiPingDeviceTableView view(empty.model(), false);
    view.resize(1000, 100);
    EXPECT_TRUE(test::multiPingViewsSave(view, "multiping-table-empty.png"));
}

} // namespace
} // namespace reelkit
