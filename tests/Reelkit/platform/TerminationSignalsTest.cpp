#include "platform/TerminationSignals.h"

#include <csignal>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace reelkit {
namespace {

TEST(TerminationSignalsTest, ASignalArrivesOnTheEventLoopAndTheOldHandlerComesBack) {
    std::vector<int> received;
    {
        TerminationSignals signals_({SIGTERM, SIGINT});
        ASSERT_TRUE(signals_.isActive());
        QObject::connect(&signals_, &TerminationSignals::received, [&](int signal) { received.push_back(signal); });
        ASSERT_EQ(std::raise(SIGTERM), 0);
        ASSERT_EQ(std::raise(SIGINT), 0);
        QDeadlineTimer deadline(5000);
        while (received.size() < 2 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}));
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

} // namespace
} // namespace reelkit
