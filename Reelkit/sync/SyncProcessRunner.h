#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace reelkit {

namespace SyncEngine {
struct Command;
}

/// Text lines of one output stream of a copy program, handed from the
/// thread that reads the pipe to the consumer. Holds every line until it
/// is taken (the program never stalls on a slow consumer). Thread-safe.
class SyncLineStream {
public:
    using Clock = std::chrono::steady_clock;

    /// The next line, waiting for it; nothing once the stream has ended
    /// and every line was taken.
    std::optional<std::string> next();
    /// The next line, waiting until `deadline` at most; nothing when none
    /// came in time or the stream has ended (tell them apart with atEnd()).
    std::optional<std::string> nextBefore(Clock::time_point deadline);
    /// The stream has ended and every line was taken.
    bool atEnd() const;

    /// Producer side: lines after finish() are ignored.
    void push(std::string line);
    void finish();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_lines;
    bool m_finished = false;
};

/// Cuts a byte stream into text lines: a line feed, a carriage return or
/// both in that order end a line, so that each carriage-return rewrite of a
/// progress line comes out as a line of its own as soon as it is complete.
/// A carriage return ending an empty line gives nothing; a line that is not
/// valid UTF-8 is dropped. Not thread-safe: one reader feeds it.
class SyncLineFramer {
public:
    using Deliver = std::function<void(std::string)>;

    explicit SyncLineFramer(Deliver deliver) : m_deliver(std::move(deliver)) {}
    void feed(std::string_view bytes);
    /// Delivers an unfinished last line, when it is not empty.
    void finish();

private:
    void endLine(bool deliverEmpty);

    Deliver m_deliver;
    std::string m_buffer;
    bool m_skipNextLF = false;
};

/// Runs one copy program (rsync or cp) for a destination: its standard
/// output and error arrive as lines while it runs, and a cancel asks it to
/// stop with an interrupt, then a terminate after a grace period, then a
/// kill after a second grace period.
///
/// The program runs in its own process group, with nothing of ours open in
/// it but the pipes, and with the command's environment on top of ours.
/// Signals reach the program through a pidfd and its group only while the
/// program is not yet reaped, so they never hit a process that reused its
/// id. One runner serves one run; create a new runner for the next.
class SyncProcessRunner {
public:
    struct Outcome {
        enum class Kind { failed, completed, cancelled };
        Kind kind = Kind::failed;
        /// failed: the exit status, the signal number when a signal ended
        /// the program, -1 when it could not be started.
        int exitCode = 0;
        /// failed: "rsync exited with code N", "cp ended by signal 9
        /// (SIGKILL)" or "Failed to launch: REASON".
        std::string message;
        /// failed: a signal ended the program; `exitCode` is its number.
        bool signalled = false;
        /// The copier as texts name it: "rsync", or "cp" for the native copy.
        std::string program = "rsync";

        static Outcome completed() { return {Kind::completed, 0, {}}; }
        static Outcome cancelled() { return {Kind::cancelled, 0, {}}; }
        static Outcome failed(int code, std::string text) { return {Kind::failed, code, std::move(text)}; }
        /// "PROGRAM exited with code N".
        static Outcome exited(int code, std::string program = "rsync");
        static Outcome endedBySignal(int signal, std::string program = "rsync");
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    struct Result {
        Outcome outcome;
    };
    /// "ended by signal 9 (SIGKILL)"
    static std::string signalText(int signal);

    /// Both streams end once the program has ended and its output has been
    /// read, or at once when nothing was started.
    struct OutputStream {
        std::shared_ptr<SyncLineStream> lines;
        std::shared_ptr<SyncLineStream> stderrLines;
    };

    struct Run {
        OutputStream output;
        std::shared_future<Result> result;
    };

    struct Options {
        /// After the program ended, how long to wait for its pipes to close
        /// (a helper it left behind may hold them); then its group is killed.
        std::chrono::milliseconds drainLimit{2000};
    };

    SyncProcessRunner() = default;
    explicit SyncProcessRunner(Options options) : m_options(options) {}
    /// A program still running is cancelled without grace and reaped.
    ~SyncProcessRunner();
    SyncProcessRunner(const SyncProcessRunner&) = delete;
    SyncProcessRunner& operator=(const SyncProcessRunner&) = delete;

    /// Starts the command's program and returns at once. After a cancel
    /// nothing is started: both streams are empty and ended and the outcome
    /// is cancelled. A program that cannot be started gives failed with -1.
    /// Call only once per runner.
    Run run(const SyncEngine::Command& command);

    /// Asks the running program to stop: SIGINT to it and its group now,
    /// SIGTERM after `grace`, SIGKILL after a second `grace`. Returns once
    /// the program has ended or `grace` has passed; at once when nothing
    /// runs. A run ends as cancelled once this was called, whatever the
    /// program's exit. Callable from any thread.
    void cancel(std::chrono::milliseconds grace);
    /// Ends the running program at once and returns once it has ended (at
    /// once when nothing runs). Callable from any thread.
    void stopAndWait();

    /// Internal: what the runner shares with the thread following its program.
    struct Shared;

private:

    Options m_options;
    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
    std::mutex m_mutex;
    bool m_cancelRequested = false;
};

} // namespace reelkit
