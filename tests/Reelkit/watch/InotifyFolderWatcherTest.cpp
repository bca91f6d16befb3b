#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <unistd.h>

#include "support/TempDir.h"
#include "watch/InotifyFolderWatcher.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

/// Collects what the watcher reports and lets the test wait for a path,
/// with a deadline, instead of sleeping.
class Reports {
public:
    FolderWatcher::Callbacks callbacks() {
        return {[this](std::vector<std::string> paths) {
                    std::lock_guard lock(m_mutex);
                    ++m_batches;
                    m_paths.insert(paths.begin(), paths.end());
                    m_changed.notify_all();
                },
                {},
                [this] {
                    std::lock_guard lock(m_mutex);
                    ++m_rootLost;
                    m_changed.notify_all();
                },
                [this](std::string path, bool writing) {
                    std::lock_guard lock(m_mutex);
                    m_writing.push_back((writing ? "open " : "closed ") +
                                        std::filesystem::path(path).filename().string());
                    m_changed.notify_all();
                }};
    }

    bool waitForWriting(std::size_t count, std::chrono::seconds deadline = 10s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, deadline, [&] { return m_writing.size() >= count; });
    }
    std::vector<std::string> writing() {
        std::lock_guard lock(m_mutex);
        return m_writing;
    }
    bool waitForRootLost(std::chrono::seconds deadline = 10s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, deadline, [&] { return m_rootLost > 0; });
    }
    int rootLost() {
        std::lock_guard lock(m_mutex);
        return m_rootLost;
    }

    bool waitFor(const std::filesystem::path& path, std::chrono::seconds deadline = 10s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, deadline, [&] { return m_paths.contains(path.string()); });
    }

    bool seen(const std::filesystem::path& path) {
        std::lock_guard lock(m_mutex);
        return m_paths.contains(path.string());
    }

    int batches() {
        std::lock_guard lock(m_mutex);
        return m_batches;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<std::string> m_paths;
    int m_batches = 0;
    int m_rootLost = 0;
    std::vector<std::string> m_writing;
};

TEST(InotifyFolderWatcherTest, ReportsNewRenamedSlowAndNestedFiles) {
    TempDir dir;
    const auto root = dir.makeDir("watched");
    dir.write("watched/before.jpg", "old");
    dir.makeDir("watched/existing");
    dir.write("outside.jpg", "x");

    Reports reports;
    InotifyFolderWatcher watcher(root, reports.callbacks());
    ASSERT_TRUE(watcher.start());
    EXPECT_TRUE(watcher.start());

    // A new file, and a burst of them in one batch.
    dir.write("watched/A001.jpg", "one");
    dir.write("watched/A002.jpg", "two");
    ASSERT_TRUE(reports.waitFor(root / "A001.jpg"));
    ASSERT_TRUE(reports.waitFor(root / "A002.jpg"));

    // Renamed in from outside the watched tree.
    std::filesystem::rename(dir / "outside.jpg", root / "moved.jpg");
    ASSERT_TRUE(reports.waitFor(root / "moved.jpg"));

    // Written slowly: each closed write is reported again.
    {
        const auto slow = root / "slow.tif";
        const int fd = ::open(slow.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "part", 4), 4);
        ASSERT_TRUE(reports.waitFor(slow));
        ASSERT_EQ(::write(fd, "rest", 4), 4);
        ::close(fd);
    }

    // A folder that existed at start, and one made now with files in it.
    dir.write("watched/existing/deep.jpg", "d");
    ASSERT_TRUE(reports.waitFor(root / "existing" / "deep.jpg"));
    dir.write("watched/day2/B001/B001.jpg", "b");
    ASSERT_TRUE(reports.waitFor(root / "day2"));
    dir.write("watched/day2/B001/B002.jpg", "c");
    ASSERT_TRUE(reports.waitFor(root / "day2" / "B001" / "B002.jpg"));

    EXPECT_FALSE(reports.seen(root / "before.jpg"));

    watcher.stop();
    watcher.stop();
    const int batches = reports.batches();
    dir.write("watched/after.jpg", "late");
    // Nothing can arrive any more: the event thread has ended.
    EXPECT_EQ(reports.batches(), batches);
    EXPECT_FALSE(reports.seen(root / "after.jpg"));
}

TEST(InotifyFolderWatcherTest, SaysWhileAFileIsHeldForWriting) {
    TempDir dir;
    const auto root = dir.makeDir("watched");
    Reports reports;
    InotifyFolderWatcher watcher(root, reports.callbacks());
    ASSERT_TRUE(watcher.start());

    const auto still = root / "A001.tif";
    const int fd = ::open(still.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Many writes, one word; a pause says nothing.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(::write(fd, "part", 4), 4);
    ASSERT_TRUE(reports.waitForWriting(1));
    ::close(fd);
    ASSERT_TRUE(reports.waitForWriting(2));
    EXPECT_EQ(reports.writing(), (std::vector<std::string>{"open A001.tif", "closed A001.tif"}));

    // Opened and closed without a write: nothing was being written.
    ::close(::open(still.c_str(), O_WRONLY | O_CLOEXEC));
    dir.write("watched/marker.jpg", "m");
    ASSERT_TRUE(reports.waitForWriting(4)); // the marker's own write and close
    EXPECT_EQ(reports.writing()[2], "open marker.jpg");
}

TEST(InotifyFolderWatcherTest, SaysOnceWhenTheWatchedFolderGoes) {
    const struct {
        const char* how;
        void (*lose)(const std::filesystem::path& root, const std::filesystem::path& aside);
    } cases[] = {
        {"deleted", [](const auto& root, const auto&) { std::filesystem::remove_all(root); }},
        {"moved away", [](const auto& root, const auto& aside) { std::filesystem::rename(root, aside); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TempDir dir;
        const auto root = dir.makeDir("watched");
        dir.write("watched/sub/A001.jpg", "a");
        Reports reports;
        InotifyFolderWatcher watcher(root, reports.callbacks());
        ASSERT_TRUE(watcher.start());
        c.lose(root, dir / "aside");
        ASSERT_TRUE(reports.waitForRootLost());
        // A folder moved away is heard no more under its old name.
        if (std::filesystem::exists(dir / "aside")) dir.write("aside/sub/late.jpg", "l");
        dir.write("watched/new.jpg", "n");
        watcher.stop();
        EXPECT_EQ(reports.rootLost(), 1);
        EXPECT_FALSE(reports.seen(root / "sub" / "late.jpg"));
        EXPECT_FALSE(reports.seen(root / "new.jpg"));
    }
}

TEST(InotifyFolderWatcherTest, AMissingFolderCannotBeWatched) {
    TempDir dir;
    Reports reports;
    InotifyFolderWatcher watcher(dir / "gone", reports.callbacks());
    EXPECT_FALSE(watcher.start());
}

} // namespace
} // namespace reelkit
