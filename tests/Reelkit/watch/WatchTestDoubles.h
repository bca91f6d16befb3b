#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "support/ManualScheduler.h"
#include "watch/FolderWatcher.h"
#include "watch/MountMonitor.h"
#include "watch/WatchScheduler.h"

namespace reelkit::test {

/// A WatchScheduler the test drives: time moves in advance(), posted and
/// background jobs run on the test's thread in settle().
class ManualWatchScheduler final : public WatchScheduler {
public:
    Token runAfter(std::chrono::milliseconds delay, Job job) override {
        return m_timers.runAfter(delay, std::move(job));
    }
    void cancel(Token token) override { m_timers.cancel(token); }
    void post(Job job) override { m_timers.post(std::move(job)); }
    void runInBackground(Job job) override {
        std::lock_guard lock(m_mutex);
        m_background.push_back(std::move(job));
    }

    /// Runs background and posted jobs until none is left.
    void settle() {
        while (runBackground() + m_timers.runPosted() > 0) {}
    }
    /// Runs the background jobs queued so far, and only those.
    int runBackground() {
        std::deque<Job> jobs;
        {
            std::lock_guard lock(m_mutex);
            jobs.swap(m_background);
        }
        for (auto& job : jobs) job();
        return static_cast<int>(jobs.size());
    }
    int runPosted() { return m_timers.runPosted(); }
    void advance(std::chrono::milliseconds by) { m_timers.advance(by); }
    std::chrono::milliseconds now() const { return m_timers.now(); }

private:
    ManualScheduler m_timers;
    std::mutex m_mutex;
    std::deque<Job> m_background;
};

/// What a fake watcher or monitor shares with the test: whether starts
/// succeed, and how many run.
struct FakeRunState {
    bool startSucceeds = true;
    int running = 0;
};

/// Counts itself in its state while it runs.
class FakeRunning {
public:
    explicit FakeRunning(std::shared_ptr<FakeRunState> state) : m_state(std::move(state)) {}
    ~FakeRunning() { stopRunning(); }
    FakeRunning(const FakeRunning&) = delete;
    FakeRunning& operator=(const FakeRunning&) = delete;

    bool startRunning() {
        if (!m_state->startSucceeds) return false;
        if (!m_running) ++m_state->running;
        m_running = true;
        return true;
    }
    void stopRunning() {
        if (m_running) --m_state->running;
        m_running = false;
    }

private:
    std::shared_ptr<FakeRunState> m_state;
    bool m_running = false;
};

/// A folder watcher whose events the test sends.
class FakeWatcher final : public FolderWatcher {
public:
    struct State : FakeRunState {
        std::vector<Callbacks> made;
    };

    FakeWatcher(std::shared_ptr<State> state, Callbacks callbacks)
        : m_running(std::move(state)), m_callbacks(std::move(callbacks)) {}

    bool start() override { return m_running.startRunning(); }
    void stop() override { m_running.stopRunning(); }

    static FolderWatcherFactory factory(std::shared_ptr<State> state) {
        return [state](const std::filesystem::path&, Callbacks callbacks) {
            state->made.push_back(callbacks);
            return std::make_unique<FakeWatcher>(state, std::move(callbacks));
        };
    }

private:
    FakeRunning m_running;
    Callbacks m_callbacks;
};

/// A mount monitor whose changes the test announces.
class FakeMountMonitor final : public MountMonitor {
public:
    struct State : FakeRunState {
        /// The callback of the latest monitor made.
        std::function<void()> onChange;
    };

    explicit FakeMountMonitor(std::shared_ptr<State> state) : m_running(std::move(state)) {}

    bool start() override { return m_running.startRunning(); }
    void stop() override { m_running.stopRunning(); }

    static MountMonitorFactory factory(std::shared_ptr<State> state) {
        return [state](std::function<void()> onChange) {
            state->onChange = std::move(onChange);
            return std::make_unique<FakeMountMonitor>(state);
        };
    }

private:
    FakeRunning m_running;
};

} // namespace reelkit::test
