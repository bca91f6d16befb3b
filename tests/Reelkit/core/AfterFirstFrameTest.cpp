#include "core/AfterFirstFrame.h"

#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

namespace reelkit {
namespace {

class AfterFirstFrameTest : public ::testing::Test {
protected:
    // Every test leaves the gate open, as every other suite expects it.
    void TearDown() override {
        AfterFirstFrame::release();
        QCoreApplication::processEvents();
    }

    std::vector<std::string> ran;
    auto note(std::string what) {
        return [this, what = std::move(what)] { ran.push_back(what); };
    }
};

TEST_F(AfterFirstFrameTest, WithNothingHeldWorkRunsAtOnce) {
    QObject context;
    ASSERT_FALSE(AfterFirstFrame::held());
    AfterFirstFrame::run(&context, note("probe"));
    EXPECT_EQ(ran, std::vector<std::string>{"probe"});
}

TEST_F(AfterFirstFrameTest, HeldWorkWaitsForTheReleaseThenRunsInTheOrderItCame) {
    QObject context;
    AfterFirstFrame::hold();
    AfterFirstFrame::run(&context, note("rsync"));
    AfterFirstFrame::run(&context, note("volumes"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran.empty());

    AfterFirstFrame::release();
    // Posted, not run inside the release: what queued up meanwhile goes first.
    EXPECT_TRUE(ran.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<std::string>{"rsync", "volumes"}));

    // Once released the gate stays open; a second release runs nothing twice.
    AfterFirstFrame::run(&context, note("later"));
    AfterFirstFrame::release();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<std::string>{"rsync", "volumes", "later"}));
}

TEST_F(AfterFirstFrameTest, WorkOfAContextGoneBeforeTheReleaseIsDropped) {
    auto gone = std::make_unique<QObject>();
    QObject kept;
    AfterFirstFrame::hold();
    AfterFirstFrame::run(gone.get(), note("gone"));
    AfterFirstFrame::run(&kept, note("kept"));
    gone.reset();
    AfterFirstFrame::release();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, std::vector<std::string>{"kept"});
}

} // namespace
} // namespace reelkit
