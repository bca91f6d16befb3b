#include <gtest/gtest.h>

#include <QSignalSpy>

#include "control/HTTPControlStatus.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;

class HTTPControlStatusTest : public ::testing::Test {
protected:
    std::chrono::system_clock::time_point now{std::chrono::sys_days{std::chrono::year{2026} / 3 / 1}};
    HTTPControlStatus status{[this] { return now; }};
};

TEST_F(HTTPControlStatusTest, StartsStoppedOnTheDefaultAddress) {
    EXPECT_FALSE(status.isEnabled());
    EXPECT_FALSE(status.isRunning());
    EXPECT_EQ(status.baseURLString(), "http://127.0.0.1:32132");
    EXPECT_EQ(status.requestCount(), 0);
    EXPECT_FALSE(status.lastError());
    EXPECT_FALSE(status.lastRequestAt());
    EXPECT_FALSE(status.lastLocalTestSummary());
}

TEST_F(HTTPControlStatusTest, StartClearsAFailureAndStopKeepsItCleared) {
    status.setLastError(QStringLiteral("Port in use"));
    status.didStart(QStringLiteral("127.0.0.1"), 40000);
    EXPECT_TRUE(status.isRunning());
    EXPECT_FALSE(status.lastError());
    EXPECT_EQ(status.baseURLString(), "http://127.0.0.1:40000");
    status.setRunning(false);
    EXPECT_FALSE(status.lastError());
}

TEST_F(HTTPControlStatusTest, RequestsAreCountedAndTheLatestIsDescribed) {
    QSignalSpy counted(&status, &HTTPControlStatus::requestCountChanged);
    status.didReceiveRequest(QStringLiteral("LocalHTTP GET Button Sync 1"), QStringLiteral("syncSelectedJob"));
    now += 5s;
    status.didReceiveRequest(QStringLiteral("LocalHTTP GET Button Sync 1"), QStringLiteral("syncSelectedJob"));
    EXPECT_EQ(status.requestCount(), 2);
    EXPECT_EQ(counted.count(), 2);
    EXPECT_EQ(status.lastRequestAt(), now);

    status.didReceiveRequest(QStringLiteral("LocalHTTP"), std::nullopt);
    EXPECT_EQ(status.lastRequestSource(), QStringLiteral("LocalHTTP"));
    EXPECT_EQ(status.lastCommand(), QStringLiteral("syncSelectedJob"));
    EXPECT_EQ(status.requestCount(), 3);
}

TEST_F(HTTPControlStatusTest, OnlyChangedFieldsNotify) {
    QSignalSpy address(&status, &HTTPControlStatus::bindAddressChanged);
    QSignalSpy url(&status, &HTTPControlStatus::baseURLStringChanged);
    QSignalSpy error(&status, &HTTPControlStatus::lastErrorChanged);
    QSignalSpy health(&status, &HTTPControlStatus::lastHealthCheckAtChanged);
    QSignalSpy summary(&status, &HTTPControlStatus::lastLocalTestSummaryChanged);

    status.setBindAddress(QStringLiteral("127.0.0.1"));
    status.setLastError(std::nullopt);
    EXPECT_EQ(address.count(), 0);
    EXPECT_EQ(url.count(), 0);
    EXPECT_EQ(error.count(), 0);

    status.setBindAddress(QStringLiteral("::1"));
    EXPECT_EQ(address.count(), 1);
    EXPECT_EQ(url.count(), 1);
    status.setPort(32132);
    EXPECT_EQ(url.count(), 1);

    status.setLastHealthCheckAt(now);
    status.setLastHealthCheckAt(now);
    EXPECT_EQ(health.count(), 1);

    const HTTPControlStatus::LocalTestSummary passed{true, QStringLiteral("OK"), now};
    status.setLastLocalTestSummary(passed);
    status.setLastLocalTestSummary(passed);
    status.setLastLocalTestSummary(HTTPControlStatus::LocalTestSummary{false, QStringLiteral("OK"), now});
    EXPECT_EQ(summary.count(), 2);
}

} // namespace
} // namespace reelkit
