#pragma once

#include "multi_ping/model/MultiPingDevice.h"
#include "platform/Uuid.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// One reachability probe per call, through the system's ping (iputils):
/// one child per probe, started, watched and reaped by one engine thread
/// (epoll), never by the caller. Failures come back as results, never as
/// exceptions.
class MultiPingEngine {
public:
    static constexpr std::string_view defaultProgram = "/usr/bin/ping";

    struct Command {
        std::filesystem::path executable;
        std::vector<std::string> arguments;
        friend bool operator==(const Command&, const Command&) = default;
    };

    /// The argument vector for one probe; the host is always the last
    /// argument. The wait is whole milliseconds rounded up (at least 1),
    /// written in seconds, the unit of iputils' -W. A host that reads as
    /// a dotted quad is handed over in its plain decimal form, since ping
    /// itself would read "010" as octal.
    static Command buildCommand(std::string_view host, double timeoutSeconds, std::int64_t pingCount,
                                bool numericOutput,
                                const std::filesystem::path& program = std::filesystem::path(defaultProgram));

    /// Classifies what ping printed; `exitCode` is its exit status.
    static MultiPingResult parseOutput(std::string_view host, std::int32_t exitCode,
                                       std::string_view standardOutput, std::string_view standardError);
    /// The first line that explains a failure ("ping:", "timeout",
    /// "unreachable"), error output first.
    static std::optional<std::string> firstUsefulErrorLine(std::string_view standardOutput,
                                                           std::string_view standardError);
    /// Whether the output says ping could not probe the host at all.
    static bool isCommandError(std::string_view rawOutput);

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
    explicit MultiPingEngine(std::filesystem::path program = std::filesystem::path(defaultProgram),
                             std::int64_t maxChildren = 0);
    ~MultiPingEngine();
    MultiPingEngine(const MultiPingEngine&) = delete;
    MultiPingEngine& operator=(const MultiPingEngine&) = delete;

    /// Starts a probe; `done` gets its result once, on the engine thread
    /// (or at once on this thread for a caller already stopped or a host
    /// that is refused).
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
    // Drawn at the first probe: the random source's first use costs
    // milliseconds that the application's start would otherwise wait for.
    std::once_flag m_tokenPrefixOnce;
    Uuid::Bytes m_tokenPrefix{};
    std::atomic<std::uint64_t> m_nextToken{0};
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
