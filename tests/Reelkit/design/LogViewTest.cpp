/*
 * Lines appended to a LogBuffer reach the views only when the test advances a hand-driven
 * scheduler by one flush interval, so each commit happens at a known moment. The tests compare the
 * list model's rows with the buffer's own lines through appending, trimming and clearing, then
 * check what the view does with them: wrapping, scroll position and copying. Widget geometry is
 * read after layoutNow(), once pending layout has been applied.
 */
#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "DesignTest.h"
#include "core/LogBuffer.h"
#include "design/DSTokens.h"
#include "design/LogView.h"
#include "support/ManualScheduler.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;

class LogViewTest : public test::DesignTest {
protected:
    // Declared before the buffer because members are initialised in declaration order and the
    // buffer's initialiser reads this pointer.
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    LogBuffer buffer{scheduler};

    void commit(int count, const QString& prefix = "line",
                LogSeverity severity = LogSeverity::info) {
        // Numbering restarts at 0 on each call, so commit(3, "short") appends short0 to short2.
        for (int i = 0; i < count; ++i)
            buffer.append(severity, prefix + QString::number(i));
        // Nothing is committed until time moves; one interval turns all the lines above into a
        // single batch.
        scheduler->advance(LogBuffer::flushInterval);
    }

    static QStringList texts(const QAbstractItemModel& model) {
        QStringList result;
        for (int row = 0; row < model.rowCount(); ++row)
            result.push_back(model.index(row, 0).data().toString());
        return result;
    }

    // Expected texts come from the buffer itself, so comparisons hold whatever time each line
    // carries.
    QStringList bufferTexts() const {
        QStringList result;
        for (const auto& line : buffer.lines())
            result.push_back(line.displayText());
        return result;
    }
};

TEST_F(LogViewTest, ModelFollowsCommitsTrimsAndClears) {
    buffer.setMaxRetainedLines(10);
    LogListModel model(buffer, {});
    // In Fatal mode the tester aborts the run as soon as the model's signals and row counts
    // contradict each other, for instance during a trim.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    struct Step {
        const char* name;
        int lines;
        int expectedRows;
    };
    // Row counts build up across the steps under the limit of 10: 6 rows, then 6 + 7 = 13 cut to
    // 10, then a batch of 25 of which 10 remain, then 10 again after one more line.
    const Step steps[] = {
        {"within the limit", 6, 6},
        {"trims from the top", 7, 10},
        {"batch larger than the limit", 25, 10},
        {"one more", 1, 10},
    };
    for (const auto& step : steps) {
        commit(step.lines, QString::fromLatin1(step.name) + " ");
        EXPECT_EQ(model.rowCount(), step.expectedRows) << step.name;
        EXPECT_EQ(texts(model), bufferTexts()) << step.name;
    }
    EXPECT_EQ(inserted.count(), 4) << "one insertion per commit";
    EXPECT_EQ(reset.count(), 0) << "commits never reset";

    buffer.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(reset.count(), 1);
    // A commit after the reset shows that the model still follows the buffer once it has been
    // cleared.
    commit(3);
    EXPECT_EQ(texts(model), bufferTexts());
}

TEST_F(LogViewTest, ModelStartsWithLinesAlreadyCommitted) {
    // Committed before the model exists, so the model has to pick these lines up when constructed
    // instead of from a signal.
    commit(4);
    LogListModel model(buffer, {});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 4);
    commit(2);
    EXPECT_EQ(texts(model), bufferTexts());
}

TEST_F(LogViewTest, RowsReadAsTimeAndMessageInTheSeverityColour) {
    DSLogPanel panel(buffer);
    buffer.append(LogSeverity::warning, "Disk nearly full");
    buffer.append(LogSeverity::error, "<b>not bold</b>");
    scheduler->advance(LogBuffer::flushInterval);
    const auto* model = panel.logModel();
    const QString first = model->index(0, 0).data().toString();
    EXPECT_TRUE(first.startsWith('[')) << first.toStdString();
    EXPECT_TRUE(first.endsWith("] Disk nearly full")) << first.toStdString();
    // Comparing lengths pins the prefix to eleven characters, brackets and trailing space
    // included, without depending on the clock.
    EXPECT_EQ(first.size(), QString("[00:00:00] Disk nearly full").size());
    EXPECT_EQ(model->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), DS::Color::accent());
    EXPECT_EQ(model->index(1, 0).data(Qt::ForegroundRole).value<QColor>(), DS::Color::err());
    EXPECT_TRUE(model->index(1, 0).data().toString().endsWith("<b>not bold</b>"));

    // The accent colour for warnings belongs to the panel; a plain LogView on the same buffer must
    // not use it.
    LogView plain(buffer);
    EXPECT_NE(plain.logModel()->colorOf(LogSeverity::warning), DS::Color::accent());
}

TEST_F(LogViewTest, ViewFollowsTheNewestLineAndClearingDoesNotScroll) {
    auto* panel = show(new DSLogPanel(buffer));
    panel->setFixedHeight(160);
    layoutNow();
    EXPECT_EQ(panel->verticalScrollBar()->value(), 0);

    commit(200);
    layoutNow();
    QScrollBar* bar = panel->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // The first commit into an empty buffer fills rows 0 to 199, so 199 is the newest.
    const QRect last = panel->visualRect(panel->logModel()->index(199, 0));
    EXPECT_TRUE(panel->viewport()->rect().contains(last));

    // The user scrolls up; the next commit brings the view back down.
    bar->setValue(0);
    commit(1, "late");
    layoutNow();
    EXPECT_EQ(bar->value(), bar->maximum());

    // Created only now, so it records just the moves caused by clearing. The bar stood at its
    // maximum, and 0 is the only value it may report on the way to an empty list.
    QSignalSpy scrolled(bar, &QScrollBar::valueChanged);
    buffer.clear();
    layoutNow();
    EXPECT_EQ(panel->model()->rowCount(), 0);
    for (const auto& args : scrolled)
        EXPECT_EQ(args.at(0).toInt(), 0);
}

TEST_F(LogViewTest, ALongLineWrapsWithinTheListAndRewrapsWhenItsWidthChanges) {
    auto* panel = show(new DSLogPanel(buffer), 400);
    panel->setFixedHeight(160);
    commit(3, "short");
    layoutNow();
    // Height of a one-line row, used below as the unit for judging how far the path wraps.
    const int shortHeight = panel->visualRect(panel->logModel()->index(0, 0)).height();

    // A path without spaces arrives after short lines: it breaks anywhere.
    const QString path = "/media/dit/SHOW_01/Day 03/" + QString("A001C002_240101_R1AB/").repeated(8);
    commit(1, path);
    commit(2, "short again");
    layoutNow();
    // Rectangles are looked up afresh on each call because scrolling and resizing move the rows.
    // Rows 0 to 2 are short, 3 is the path, 4 and 5 are short again.
    const auto rowOf = [&](int row) { return panel->visualRect(panel->logModel()->index(row, 0)); };
    EXPECT_EQ(panel->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(rowOf(3).right(), panel->viewport()->width());
    const int wrappedHeight = rowOf(3).height();
    EXPECT_GE(wrappedHeight, 3 * shortHeight) << "the whole path is drawn, over several lines";
    EXPECT_EQ(rowOf(4).height(), shortHeight);
    // QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1.
    EXPECT_EQ(rowOf(4).top(), rowOf(3).bottom() + 1) << "the next line starts below the wrapped one";
    EXPECT_EQ(panel->logModel()->index(3, 0).data(Qt::ToolTipRole).toString(),
              panel->logModel()->index(3, 0).data().toString());

    // Narrower: more lines, and the newest line stays in view.
    panel->setFixedWidth(260);
    layoutNow();
    EXPECT_GT(rowOf(3).height(), wrappedHeight);
    EXPECT_LE(rowOf(3).right(), panel->viewport()->width());
    EXPECT_EQ(panel->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(panel->verticalScrollBar()->value(), panel->verticalScrollBar()->maximum());
    EXPECT_TRUE(panel->viewport()->rect().contains(rowOf(5)));
    // Wider again: back to the first wrap.
    panel->setFixedWidth(400);
    layoutNow();
    EXPECT_EQ(rowOf(3).height(), wrappedHeight);
}

TEST_F(LogViewTest, TrimmingKeepsTheViewAtTheNewestLine) {
    buffer.setMaxRetainedLines(50);
    auto* panel = show(new DSLogPanel(buffer));
    panel->setFixedHeight(160);
    // Three rounds of 40 pass the limit of 50 twice: 40 rows, then 80 cut to 50, then 90 cut to
    // 50. What remains is r1-30 to r1-39 followed by all of r2.
    for (int round = 0; round < 3; ++round)
        commit(40, QString("r%1-").arg(round));
    layoutNow();
    EXPECT_EQ(panel->model()->rowCount(), 50);
    EXPECT_EQ(panel->verticalScrollBar()->value(), panel->verticalScrollBar()->maximum());
}

TEST_F(LogViewTest, SelectedLinesCopyAsText) {
    auto* panel = show(new DSLogPanel(buffer));
    commit(5);
    auto* selection = panel->selectionModel();
    // Row 3 is selected before row 1 on purpose: the text must come out in row order, not
    // selection order.
    selection->select(panel->logModel()->index(3, 0), QItemSelectionModel::Select);
    selection->select(panel->logModel()->index(1, 0), QItemSelectionModel::Select);
    const QString expected = bufferTexts()[1] + "\n" + bufferTexts()[3];
    EXPECT_EQ(panel->selectedText(), expected);

    panel->setFocus();
    // The copy shortcut must put the same text on the clipboard as selectedText() returns.
    QTest::keySequence(panel, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
}

} // namespace
} // namespace reelkit
