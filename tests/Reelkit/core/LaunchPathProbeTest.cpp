/*
 * Checks that asking whether a path is a directory gives an answer within a time limit, even when
 * the file system does not reply. The question can be replaced by a function, and BlockedQuestion
 * supplies one that hangs until the test releases it, so the time-out is reached without a real
 * stuck drive. A test that uses it must release it and wait for it before leaving.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "core/LaunchPathProbe.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using LaunchPathProbe::DirectoryStatus;

/// A question that blocks until the test lets it go, and says when it ended.
struct BlockedQuestion {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::atomic<int> calls{0};

    // The returned function refers to this object, so the object has to outlive the call. It can
    // run to its end only once, since a promise accepts a single value.
    LaunchPathProbe::FileExists answer(LaunchPathProbe::Existence existence) {
        return [this, existence](const std::string&) {
            ++calls;
            released.wait();
            finished.set_value();
            return existence;
        };
    }
    // Without this wait the test could return while the probe still uses the question on its
    // stack.
    void letGoAndWait() {
        release.set_value();
        done.wait();
    }
};

TEST(LaunchPathProbeTest, AnswersFromTheFileSystem) {
    test::TempDir dir;
    const auto file = dir.write("clip.mov", "x");
    struct Case {
        std::string path;
        DirectoryStatus status;
    };
    // Only a directory counts as found: an existing plain file is reported as missing, just like a
    // path that is not there.
    const Case cases[] = {
        {dir.path().string(), DirectoryStatus::directory},
        {file.string(), DirectoryStatus::missing},
        {(dir / "gone").string(), DirectoryStatus::missing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaunchPathProbe::directoryStatus(c.path, 10s), c.status) << c.path;
}

TEST(LaunchPathProbeTest, BlockedProbeIsUnresponsiveAndItsLateAnswerIsDropped) {
    BlockedQuestion question;
    const auto status =
        LaunchPathProbe::directoryStatus("/media/sleeping", 20ms, question.answer({true, true}));
    EXPECT_EQ(status, DirectoryStatus::unresponsive);
    question.letGoAndWait();
    EXPECT_EQ(question.calls.load(), 1);
}

TEST(LaunchPathProbeTest, AsyncCompletionRunsOnceWithTheTimeOut) {
    BlockedQuestion question;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<DirectoryStatus> answers;
    LaunchPathProbe::directoryStatusAsync(
        "/media/sleeping", 20ms,
        [&](DirectoryStatus status) {
            std::lock_guard lock(mutex);
            answers.push_back(status);
            changed.notify_all();
        },
        question.answer({true, true}));
    {
        std::unique_lock lock(mutex);
        // The predicate also covers a completion that ran before this wait began.
        changed.wait(lock, [&] { return !answers.empty(); });
    }
    question.letGoAndWait();
    std::lock_guard lock(mutex);
    EXPECT_EQ(answers, std::vector<DirectoryStatus>{DirectoryStatus::unresponsive});
}

TEST(LaunchPathProbeTest, RunReturnsTheWorksValueOrNothingWhenItThrows) {
    EXPECT_EQ(LaunchPathProbe::run(10s, [] { return 42; }), 42);
    // The exception does not reach the caller; it becomes an empty result.
    EXPECT_EQ(LaunchPathProbe::run(10s, []() -> int { throw std::runtime_error("boom"); }),
              std::nullopt);
}

} // namespace
} // namespace reelkit
