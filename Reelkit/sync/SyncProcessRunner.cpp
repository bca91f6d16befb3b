#include "sync/SyncProcessRunner.h"

#include "platform/ChildProcess.h"
#include "sync/SyncCommand.h"
#include "sync/SyncThreadBody.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

namespace reelkit {
namespace {

using Clock = std::chrono::steady_clock;

// One read from a copy program's pipe: a pipe's default capacity, so that
// one read usually empties it.
constexpr std::size_t pipeReadBytes = 65536;
// Reads from one pipe before the other pipe and a cancel get their turn, so
// that a chatty stream cannot starve them.
constexpr int readsPerTurn = 16;
// The longest single wait of the watching thread: poll(2) takes its limit
// in milliseconds as an int, and on waking the thread works out its next
// step afresh anyway.
constexpr std::chrono::milliseconds longestWait{60000};
// How often the program's end is looked for when the system gives no
// descriptor that signals it.
constexpr std::chrono::milliseconds endCheckPeriod{10};
// How often a cancel is looked for when no eventfd could be made to signal
// it at once.
constexpr std::chrono::milliseconds cancelCheckPeriod{50};

bool isValidUtf8(std::string_view text) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t minimum;
        std::uint32_t value;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, value = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > size) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            value = (value << 6) | (bytes[i + k] & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------

std::optional<std::string> SyncLineStream::next() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_lines.empty() || m_finished; });
    if (m_lines.empty()) return std::nullopt;
    auto line = std::move(m_lines.front());
    m_lines.pop_front();
    return line;
}

std::optional<std::string> SyncLineStream::nextBefore(Clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_until(lock, deadline, [&] { return !m_lines.empty() || m_finished; }))
        return std::nullopt;
    if (m_lines.empty()) return std::nullopt;
    auto line = std::move(m_lines.front());
    m_lines.pop_front();
    return line;
}

bool SyncLineStream::atEnd() const {
    std::lock_guard lock(m_mutex);
    return m_finished && m_lines.empty();
}

void SyncLineStream::push(std::string line) {
    {
        std::lock_guard lock(m_mutex);
        if (m_finished) return;
        m_lines.push_back(std::move(line));
    }
    m_changed.notify_all();
}

void SyncLineStream::finish() {
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_changed.notify_all();
}

// ---------------------------------------------------------------------------

void SyncLineFramer::endLine(bool deliverEmpty) {
    if ((deliverEmpty || !m_buffer.empty()) && isValidUtf8(m_buffer)) m_deliver(m_buffer);
    m_buffer.clear();
}

void SyncLineFramer::feed(std::string_view bytes) {
    for (const char byte : bytes) {
        if (m_skipNextLF) {
            m_skipNextLF = false;
            if (byte == '\n') continue;
        }
        if (byte == '\n') {
            endLine(true);
        } else if (byte == '\r') {
            endLine(false);
            m_skipNextLF = true;
        } else {
            m_buffer.push_back(byte);
        }
    }
}

void SyncLineFramer::finish() { endLine(false); }

// ---------------------------------------------------------------------------

/// What the runner and the thread watching its program share.
struct SyncProcessRunner::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancel = false;
    std::chrono::milliseconds grace{0};
    Clock::time_point cancelAt;
    bool ended = false;
    /// Wakes the watching thread when a cancel arrives.
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    ~Shared() {
        if (wake >= 0) ::close(wake);
    }
};

namespace {

/// Reads what the pipe holds now; false at its end (or on an error).
bool readAvailable(int fd, SyncLineFramer& framer) {
    std::array<char, pipeReadBytes> buffer;
    for (int round = 0; round < readsPerTurn; ++round) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count > 0) {
            framer.feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
            continue;
        }
        if (count == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

void signalAll(ChildProcess& child, int signal) {
    child.sendSignalToGroup(signal);
    child.sendSignal(signal);
}

/// Follows one program to its end on its own thread: reads both pipes into
/// their line streams as bytes arrive, carries out a cancel's escalation,
/// and reaps the program only after the last signal to its group.
SyncProcessRunner::Outcome watchChild(ChildProcess& child, SyncProcessRunner::Shared& shared,
                                      SyncLineStream& lines, SyncLineStream& errorLines,
                                      std::chrono::milliseconds drainLimit, const std::string& program) {
    SyncLineFramer outFramer([&](std::string line) { lines.push(std::move(line)); });
    SyncLineFramer errFramer([&](std::string line) { errorLines.push(std::move(line)); });

    enum class Stage { running, interrupted, terminated, killed } stage = Stage::running;
    Clock::time_point nextStep{};
    std::chrono::milliseconds grace{0};
    bool cancelled = false;
    std::optional<Clock::time_point> endedAt;

    for (;;) {
        {
            std::lock_guard lock(shared.mutex);
            if (shared.cancel && stage == Stage::running) {
                cancelled = true;
                grace = shared.grace;
                nextStep = shared.cancelAt + grace;
                stage = Stage::interrupted;
                if (!endedAt) signalAll(child, SIGINT);
            }
        }
        auto now = Clock::now();
        if (!endedAt && child.hasEnded()) {
            endedAt = now;
            // Whatever the program left in its group goes with it.
            if (cancelled) child.sendSignalToGroup(SIGKILL);
        }
        if (!endedAt && stage == Stage::interrupted && now >= nextStep) {
            signalAll(child, SIGTERM);
            stage = Stage::terminated;
            nextStep += grace;
        }
        if (!endedAt && stage == Stage::terminated && now >= nextStep) {
            signalAll(child, SIGKILL);
            stage = Stage::killed;
        }

        const bool pipesOpen = child.standardOutput() >= 0 || child.standardError() >= 0;
        if (endedAt && !pipesOpen) break;
        if (endedAt && now - *endedAt >= drainLimit) {
            // A helper holds the pipes open: take what is there and end it.
            child.sendSignalToGroup(SIGKILL);
            if (child.standardOutput() >= 0) readAvailable(child.standardOutput(), outFramer);
            if (child.standardError() >= 0) readAvailable(child.standardError(), errFramer);
            break;
        }

        std::optional<Clock::time_point> due;
        if (endedAt) {
            due = *endedAt + drainLimit;
        } else if (stage == Stage::interrupted || stage == Stage::terminated) {
            due = nextStep;
        }
        int waitMs = -1;
        if (due) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
            waitMs = static_cast<int>(std::clamp<std::int64_t>(left, 0, longestWait.count()));
        }
        const auto atMost = [&waitMs](std::chrono::milliseconds period) {
            const auto limit = static_cast<int>(period.count());
            if (waitMs < 0 || waitMs > limit) waitMs = limit;
        };
        if (!endedAt && child.pollDescriptor() < 0) atMost(endCheckPeriod);
        if (shared.wake < 0 && stage == Stage::running) atMost(cancelCheckPeriod);

        std::array<pollfd, 4> fds{};
        nfds_t count = 0;
        if (child.standardOutput() >= 0) fds[count++] = {child.standardOutput(), POLLIN, 0};
        if (child.standardError() >= 0) fds[count++] = {child.standardError(), POLLIN, 0};
        if (!endedAt && child.pollDescriptor() >= 0) fds[count++] = {child.pollDescriptor(), POLLIN, 0};
        if (shared.wake >= 0 && stage == Stage::running) fds[count++] = {shared.wake, POLLIN, 0};
        if (::poll(fds.data(), count, waitMs) < 0 && errno != EINTR) {
            // Cannot wait for the pipes: end the program rather than spin.
            signalAll(child, SIGKILL);
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (fds[i].fd == child.standardOutput()) {
                if (!readAvailable(fds[i].fd, outFramer)) child.closeStandardOutput();
            } else if (fds[i].fd == child.standardError()) {
                if (!readAvailable(fds[i].fd, errFramer)) child.closeStandardError();
            } else if (fds[i].fd == shared.wake) {
                std::uint64_t value = 0;
                (void)!::read(shared.wake, &value, sizeof value);
            }
        }
    }
    outFramer.finish();
    errFramer.finish();
    lines.finish();
    errorLines.finish();
    child.closeStandardOutput();
    child.closeStandardError();

    const ProcessExit exit = child.wait();
    {
        std::lock_guard lock(shared.mutex);
        cancelled = shared.cancel;
    }
    if (cancelled) return SyncProcessRunner::Outcome::cancelled();
    if (exit.succeeded()) return SyncProcessRunner::Outcome::completed();
    // A program ended by a signal did not finish its copy, whatever the
    // signal: it is a failure, reported with the signal's number.
    if (exit.kind == ProcessExit::Kind::signalled)
        return SyncProcessRunner::Outcome::endedBySignal(exit.value, program);
    return SyncProcessRunner::Outcome::exited(exit.value, program);
}

} // namespace

std::string SyncProcessRunner::signalText(int signal) {
    const char* name = ::sigabbrev_np(signal);
    return name ? fmt::format("ended by signal {} (SIG{})", signal, name) : fmt::format("ended by signal {}", signal);
}

SyncProcessRunner::Outcome SyncProcessRunner::Outcome::exited(int code, std::string program) {
    Outcome outcome = failed(code, fmt::format("{} exited with code {}", program, code));
    outcome.program = std::move(program);
    return outcome;
}

SyncProcessRunner::Outcome SyncProcessRunner::Outcome::endedBySignal(int signal, std::string program) {
    Outcome outcome = failed(signal, program + " " + signalText(signal));
    outcome.signalled = true;
    outcome.program = std::move(program);
    return outcome;
}

SyncProcessRunner::~SyncProcessRunner() {
    if (m_worker.joinable()) {
        cancel(std::chrono::milliseconds(0));
        m_worker.join();
    }
}

SyncProcessRunner::Run SyncProcessRunner::run(const SyncEngine::Command& command) {
    std::lock_guard lock(m_mutex);
    if (m_shared) throw std::logic_error("SyncProcessRunner runs one program only");
    Run run;
    run.output.lines = std::make_shared<SyncLineStream>();
    run.output.stderrLines = std::make_shared<SyncLineStream>();
    std::promise<Result> promise;
    run.result = promise.get_future().share();

    auto endAtOnce = [&](Outcome outcome) {
        run.output.lines->finish();
        run.output.stderrLines->finish();
        promise.set_value(Result{std::move(outcome)});
        return run;
    };
    if (m_cancelRequested) return endAtOnce(Outcome::cancelled());

    ChildSpec spec;
    spec.executable = command.executable;
    spec.arguments = command.arguments;
    spec.environment = ChildSpec::environmentWith(command.environment);
    // A copy that outlives the application would go on writing to a drive
    // nobody watches; the calling thread waits for the program's end.
    spec.endWithParent = true;
    std::optional<ChildProcess> child;
    try {
        child.emplace(ChildProcess::start(spec));
    } catch (const ChildProcessError& error) {
        auto failed = Outcome::failed(-1, "Failed to launch: " + std::system_category().message(error.errorNumber()));
        failed.program = command.isNativeCP ? "cp" : "rsync";
        return endAtOnce(std::move(failed));
    }

    m_shared = std::make_shared<Shared>();
    // The copier's own name in the texts, whatever wraps it (nice).
    std::string program = command.isNativeCP ? "cp" : "rsync";
    m_worker = std::thread([shared = m_shared, child = std::move(*child), output = run.output,
                            promise = std::move(promise), drainLimit = m_options.drainLimit,
                            program = std::move(program)]() mutable {
        std::optional<Outcome> outcome;
        if (const auto failed = SyncThreadBody::failure([&] {
                outcome = watchChild(child, *shared, *output.lines, *output.stderrLines, drainLimit, program);
            })) {
            // A program this thread can no longer follow is ended, never
            // left to write on unwatched.
            SyncThreadBody::failure([&] {
                child.sendSignalToGroup(SIGKILL);
                child.closeStandardOutput();
                child.closeStandardError();
                (void)child.wait();
            });
            output.lines->finish();
            output.stderrLines->finish();
            outcome = Outcome::failed(-1, fmt::format("{} could not be followed and was stopped: {}", program, *failed));
            outcome->program = program;
        }
        {
            std::lock_guard lock(shared->mutex);
            shared->ended = true;
        }
        shared->changed.notify_all();
        promise.set_value(Result{std::move(*outcome)});
    });
    return run;
}

void SyncProcessRunner::stopAndWait() {
    cancel(std::chrono::milliseconds(0));
    std::shared_ptr<Shared> shared;
    {
        std::lock_guard lock(m_mutex);
        shared = m_shared;
    }
    if (!shared) return;
    std::unique_lock lock(shared->mutex);
    shared->changed.wait(lock, [&] { return shared->ended; });
}

void SyncProcessRunner::cancel(std::chrono::milliseconds grace) {
    std::shared_ptr<Shared> shared;
    {
        std::lock_guard lock(m_mutex);
        m_cancelRequested = true;
        shared = m_shared;
    }
    if (!shared) return;
    std::unique_lock lock(shared->mutex);
    if (!shared->cancel) {
        shared->cancel = true;
        shared->grace = std::max(grace, std::chrono::milliseconds(0));
        shared->cancelAt = Clock::now();
        const std::uint64_t one = 1;
        (void)!::write(shared->wake, &one, sizeof one);
    }
    shared->changed.wait_until(lock, shared->cancelAt + shared->grace, [&] { return shared->ended; });
}

} // namespace reelkit
