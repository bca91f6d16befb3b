#pragma once

#include "multi_ping/engine/MultiPingEngine.h"
#include "platform/Uuid.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace reelkit {

/// Runs probes: one ping child per probe, started, watched and reaped by
/// one engine thread (epoll), never by the caller. Failures come back as
/// results, never as exceptions.
class MultiPingProber {
public:
    struct Probe {
        std::string host;
        double timeoutSeconds = 1.0;
        std::int64_t pingCount = 1;
        bool numericOutput = false;
    };
    using Token = Uuid;
    using Done = std::function<void(MultiPingResult)>;

    /// `maxChildren` bounds the children alive at once; further probes wait
    /// for a slot.
    explicit MultiPingProber(std::filesystem::path program = std::filesystem::path(MultiPingEngine::defaultProgram),
                             std::int64_t maxChildren = 0);
    ~MultiPingProber();
    MultiPingProber(const MultiPingProber&) = delete;
    MultiPingProber& operator=(const MultiPingProber&) = delete;

    /// Starts a probe; `done` gets its result once, on the engine thread
    /// (or at once on this thread when it ends before a child is started).
    /// A stop requested through `callerStop` ends the child and makes the
    /// result "Cancelled".
    Token start(Probe probe, Done done, std::stop_token callerStop = {});
    /// `start`, waiting for the result.
    MultiPingResult ping(Probe probe, std::stop_token callerStop = {});

    /// Sends SIGTERM to the token's child if it still runs; its probe then
    /// reports what ping printed. Unknown tokens are ignored.
    void cancel(const Token& token);
    /// `cancel` for every probe started so far.
    void cancelAll();

    /// Children alive right now (for tests and the benchmark).
    std::int64_t runningChildren() const;

private:
    struct Running;
    struct Pending {
        Token token;
        Probe probe;
        Done done;
        std::stop_token stop;
        std::shared_ptr<std::stop_callback<std::function<void()>>> onStop;
    };

    void loop();
    void wake();
    void launch(Pending pending);
    void finish(std::map<Token, std::unique_ptr<Running>, bool (*)(const Token&, const Token&)>::iterator it);

    std::filesystem::path m_program;
    std::int64_t m_maxChildren;
    int m_epoll = -1;
    int m_wake = -1;

    mutable std::mutex m_mutex;
    std::deque<Pending> m_queue;          // waiting for a slot
    std::deque<Token> m_cancels;
    bool m_cancelAll = false;
    bool m_stopping = false;
    std::int64_t m_running = 0;

    // Engine thread only.
    std::map<Token, std::unique_ptr<Running>, bool (*)(const Token&, const Token&)> m_active;
    std::thread m_thread;
};

} // namespace reelkit
