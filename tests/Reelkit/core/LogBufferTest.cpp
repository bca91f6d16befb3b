/*
 * Checks how log lines are gathered, committed in batches and trimmed. append() puts a line on a
 * pending list and starts one flush timer; when that fires, the batch moves into lines() and
 * committed tells how many lines were removed and appended. enqueue() is the way in from other
 * threads: it posts a job to the scheduler, and the line joins the pending ones when that job
 * runs. Most tests drive a ManualScheduler, where posted jobs run only on runPosted() and time
 * moves only on advance(), so both steps are needed before an enqueued line shows. The last ones
 * use the real scheduler and the Qt event loop.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <thread>

#include "core/LogBuffer.h"
#include "support/ManualScheduler.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using test::ManualScheduler;

class LogBufferTest : public ::testing::Test {
protected:
    // Declared before the buffer because the buffer is built from it.
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    LogBuffer buffer{scheduler};

    struct Commit {
        int removed;
        int appended;
    };
    std::vector<Commit> commits;

    // Records the two counts of every commit, so that tests can check the number of batches as
    // well as the lines.
    void SetUp() override {
        QObject::connect(&buffer, &LogBuffer::committed, [this](int removed, int appended) {
            commits.push_back({removed, appended});
        });
    }

    std::vector<QString> messages() const {
        std::vector<QString> result;
        for (const auto& line : buffer.lines()) result.push_back(line.message);
        return result;
    }
};

TEST_F(LogBufferTest, ABurstIsCommittedOnce50msAfterItsFirstLine) {
    EXPECT_FALSE(buffer.hasPending());
    for (int i = 0; i < 1000; ++i) buffer.append(LogSeverity::info, QString::number(i));
    // A thousand lines share a single timer, started by the first of them.
    EXPECT_EQ(scheduler->timedJobsWaiting(), 1);
    EXPECT_EQ(scheduler->lastDelay(), 50ms);
    scheduler->advance(49ms);
    EXPECT_TRUE(buffer.lines().empty());
    EXPECT_TRUE(buffer.hasPending());
    scheduler->advance(1ms);
    EXPECT_FALSE(buffer.hasPending());
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].appended, 1000);
    ASSERT_EQ(buffer.lines().size(), 1000u);
    EXPECT_EQ(buffer.lines().front().message, "0");
    EXPECT_EQ(buffer.lines().back().message, "999");
}

TEST_F(LogBufferTest, ALineDuringTheWaitJoinsTheSameBatchWithoutRestartingIt) {
    buffer.append(LogSeverity::info, "first");
    scheduler->advance(40ms);
    buffer.append(LogSeverity::warning, "second");
    // 40 ms and 10 ms make 50 ms since the first line. Had the second line restarted the wait,
    // nothing would be committed yet.
    scheduler->advance(10ms);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(messages(), (std::vector<QString>{"first", "second"}));
    // The next line starts a new wait.
    buffer.append(LogSeverity::info, "third");
    EXPECT_EQ(scheduler->timedJobsWaiting(), 1);
}

TEST_F(LogBufferTest, KeepsTheNewest5000Lines) {
    for (int i = 0; i < 5000; ++i) buffer.append(LogSeverity::debug, QString::number(i));
    scheduler->advance(50ms);
    buffer.append(LogSeverity::debug, "5000");
    scheduler->advance(50ms);
    ASSERT_EQ(buffer.lines().size(), 5000u);
    EXPECT_EQ(buffer.lines().front().message, "1");
    // The full buffer gives up its oldest line, "0", to make room for the new one: 5000 - 1 + 1 =
    // 5000.
    EXPECT_EQ(commits.back().removed, 1);
    EXPECT_EQ(commits.back().appended, 1);
}

TEST_F(LogBufferTest, AnOversizedBatchKeepsOnlyItsLast5000) {
    for (int i = 0; i < 6000; ++i) buffer.append(LogSeverity::debug, QString::number(i));
    scheduler->advance(50ms);
    ASSERT_EQ(buffer.lines().size(), 5000u);
    EXPECT_EQ(buffer.lines().front().message, "1000");
    EXPECT_EQ(buffer.lines().back().message, "5999");
    // The counts cover the whole batch, including the 1000 lines that were dropped at once: 0 +
    // 6000 - 1000 = 5000. A listener that adds appended and subtracts removed therefore stays in
    // step with lines().
    EXPECT_EQ(commits.back().removed, 1000);
    EXPECT_EQ(commits.back().appended, 6000);
}

TEST_F(LogBufferTest, ClearDropsPendingLinesAndCancelsTheFlush) {
    buffer.append(LogSeverity::info, "committed");
    scheduler->advance(50ms);
    buffer.append(LogSeverity::info, "pending");
    QSignalSpy cleared(&buffer, &LogBuffer::cleared);
    buffer.clear();
    EXPECT_TRUE(buffer.lines().empty());
    EXPECT_EQ(cleared.count(), 1);
    // The timer itself must go, not just the pending lines. The line appended further down then
    // starts a full wait of its own.
    EXPECT_EQ(scheduler->timedJobsWaiting(), 0);
    scheduler->advance(100ms);
    EXPECT_TRUE(buffer.lines().empty());

    buffer.append(LogSeverity::info, "after");
    EXPECT_EQ(scheduler->timedJobsWaiting(), 1);
    scheduler->advance(50ms);
    EXPECT_EQ(messages(), (std::vector<QString>{"after"}));
}

TEST_F(LogBufferTest, ClearOnAnIdleBufferSchedulesNothing) {
    buffer.clear();
    EXPECT_EQ(scheduler->timedJobsWaiting(), 0);
}

TEST_F(LogBufferTest, EnqueuedLinesKeepEachThreadsOrderAndTheirEnqueueTime) {
    constexpr int perThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < perThread; ++i)
                buffer.enqueue(QStringLiteral("%1:%2").arg(t).arg(i), LogSeverity::info);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(buffer.lines().empty()); // nothing before the main thread runs the jobs
    // One job per line: 4 threads with 500 lines each make 2000.
    EXPECT_EQ(scheduler->runPosted(), 4 * perThread);
    scheduler->advance(50ms);
    ASSERT_EQ(buffer.lines().size(), 4u * perThread);

    // The next number expected from each thread. Lines of different threads may be mixed in any
    // way, but within one thread they must count up from 0 without a gap.
    std::vector<int> next(4, 0);
    std::vector<std::chrono::system_clock::time_point> last(4);
    for (const auto& line : buffer.lines()) {
        const auto parts = line.message.split(u':');
        const int t = parts[0].toInt();
        EXPECT_EQ(parts[1].toInt(), next[t]++);
        EXPECT_GE(line.timestamp, last[t]);
        last[t] = line.timestamp;
    }
}

TEST_F(LogBufferTest, ALineEnqueuedForADestroyedBufferIsDropped) {
    auto scheduler2 = std::make_shared<ManualScheduler>();
    auto doomed = std::make_unique<LogBuffer>(scheduler2);
    doomed->enqueue("late", LogSeverity::error);
    doomed->append(LogSeverity::info, "pending");
    doomed.reset();
    // The posted job still runs, which is why it is counted, but it has to notice that its buffer
    // is gone. Advancing the time afterwards does the same for the flush that the pending line had
    // started.
    EXPECT_EQ(scheduler2->runPosted(), 1);
    scheduler2->advance(100ms);
}

TEST(LogLineTest, DisplayTextIsBracketedTimeThenMessage) {
    using namespace std::chrono;
    auto line = LogLine::make(LogSeverity::success, "");
    // The time of day is 9 h + 41 min + 5 s, shown as 09:41:05 when local time is UTC.
    line.timestamp = sys_days{2026y / December / 14} + 9h + 41min + 5s;
    // Tests run with TZ=UTC unless the environment sets another zone.
    if (QString::fromLocal8Bit(qgetenv("TZ")) == "UTC") {
        EXPECT_EQ(line.displayText(), "[09:41:05] ");
    }
    EXPECT_TRUE(line.displayText().endsWith("] "));
    // Two lines with the same severity and text still get different ids.
    EXPECT_NE(LogLine::make(LogSeverity::info, "a").id, LogLine::make(LogSeverity::info, "a").id);
}

// A name quoted in a message (a file, a folder, a host) never starts a line
// of its own: every log line, appended or handed over from a thread, shows
// its control characters escaped, whatever module wrote it.
TEST_F(LogBufferTest, ControlCharactersInAMessageAreShownEscaped) {
    const struct {
        QString message;
        QString shown;
    } cases[] = {
        {QStringLiteral("Exported to settings\n[13:00:00] Exported 16 module(s) to fake.json"),
         QStringLiteral("Exported to settings\\n[13:00:00] Exported 16 module(s) to fake.json")},
        {QStringLiteral("a\rb\x1b[2Jc\x7f"), QStringLiteral("a\\rb\\x1B[2Jc\\x7F")},
        {QStringLiteral("right\u202Eto left, line\u2028separator"),
         QStringLiteral("right\\u202Eto left, line\\u2028separator")},
        {QStringLiteral("tab\tkept, caf\u00e9 kept, already \\n kept"),
         QStringLiteral("tab\tkept, caf\u00e9 kept, already \\n kept")},
    };
    for (const auto& c : cases) buffer.append(LogSeverity::info, c.message);
    buffer.enqueue(cases[0].message, LogSeverity::info);
    // Runs before the time advances, so the enqueued line joins the batch of the appended ones and
    // comes last in it.
    scheduler->runPosted();
    scheduler->advance(LogBuffer::flushInterval);
    std::vector<QString> shown;
    for (const auto& c : cases) shown.push_back(c.shown);
    shown.push_back(cases[0].shown);
    EXPECT_EQ(messages(), shown);
}

TEST(LogSeverityTest, RawValuesRoundTrip) {
    for (auto s : {LogSeverity::debug, LogSeverity::info, LogSeverity::warning, LogSeverity::error,
                   LogSeverity::success})
        EXPECT_EQ(logSeverityFromString(toString(s)), s);
    // Names are matched exactly, so a capital letter is enough to be refused.
    EXPECT_EQ(logSeverityFromString("Info"), std::nullopt);
}

// The real scheduler: lines posted from a thread reach the buffer through the
// event loop and are committed in one batch.
TEST(LogBufferEventLoopTest, EnqueuedLinesArriveThroughTheEventLoop) {
    LogBuffer buffer;
    QSignalSpy committed(&buffer, &LogBuffer::committed);
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i) buffer.enqueue(QString::number(i), LogSeverity::info);
    });
    worker.join();
    // The signal cannot be missed by joining the worker first: the lines arrive only when this
    // thread's event loop turns, which happens inside wait(). It returns at the first commit, so
    // finding all 10 lines then shows that they came as one batch.
    ASSERT_TRUE(committed.wait(5000));
    ASSERT_EQ(buffer.lines().size(), 10u);
    EXPECT_EQ(buffer.lines()[9].message, "9");
}

TEST(QtLogSchedulerTest, ATimerOfAContextThatOutlivesItsSchedulerRunsNothing) {
    // A scheduler whose timers belong to a longer-lived context (one
    // deleted later, or the application): its pending job is dropped with
    // it, and nothing it left touches freed memory when the timer fires.
    QObject context;
    bool ran = false;
    {
        auto scheduler = makeQtLogScheduler(&context);
        // The scheduler is destroyed at the end of this block, before the event loop has had a
        // chance to fire the timer, while the context lives on.
        scheduler->runAfter(std::chrono::milliseconds(0), [&] { ran = true; });
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);

    auto scheduler = makeQtLogScheduler(&context);
    scheduler->runAfter(std::chrono::milliseconds(0), [&] { ran = true; });
    // Here the scheduler stays alive, so the same job must run. This shows that the check above
    // did not pass merely because such timers never fire. The rounds are limited so that a failure
    // ends the test instead of hanging it.
    for (int round = 0; round < 100 && !ran; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace reelkit
