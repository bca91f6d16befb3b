#include "multi_ping/engine/MultiPingEngine.h"

#include "multi_ping/engine/MultiPingBudget.h"
#include "multi_ping/engine/MultiPingHostValidator.h"
#include "platform/ChildProcess.h"
#include "platform/UTF8Text.h"
#include "platform/UnicodeText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <stdexcept>
#include <system_error>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace reelkit {

namespace {

bool tokenLess(const Uuid& a, const Uuid& b) { return a.bytes() < b.bytes(); }

MultiPingResult failure(std::string host, MultiPingResultKind kind, std::string message) {
    MultiPingResult result;
    result.host = std::move(host);
    result.kind = kind;
    result.errorMessage = std::move(message);
    return result;
}

MultiPingResult cancelledResult(std::string host) {
    return failure(std::move(host), MultiPingResultKind::cancelled, "Cancelled");
}

// Reads what is there now; false once the pipe reached its end.
bool drain(int fd, std::string& into) {
    if (fd < 0) return false;
    char buffer[4096];
    while (true) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

} // namespace

struct MultiPingEngine::Running {
    ChildProcess child;
    std::string host;       // trimmed
    Done done;
    std::stop_token stop;
    std::shared_ptr<std::stop_callback<std::function<void()>>> onStop;
    std::string out;
    std::string err;
};

MultiPingEngine::MultiPingEngine(std::filesystem::path program, std::int64_t maxChildren)
    : m_program(std::move(program)),
      m_maxChildren(maxChildren > 0 ? maxChildren : MultiPingPingBudget::safeCap()),
      m_active(tokenLess) {
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll < 0 || m_wake < 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot set up the ping engine");
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = nullptr;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
    m_thread = std::thread([this] { loop(); });
}

MultiPingEngine::~MultiPingEngine() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    wake();
    m_thread.join();
    ::close(m_wake);
    ::close(m_epoll);
}

void MultiPingEngine::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wake, &one, sizeof one);
}

MultiPingEngine::Token MultiPingEngine::start(Probe probe, Done done, std::stop_token callerStop) {
    // Tokens only need to be told apart by this engine: a random half made
    // once and a count, since the caller starts hundreds a second from the
    // thread that draws the window.
    std::call_once(m_tokenPrefixOnce, [this] { m_tokenPrefix = Uuid::random().bytes(); });
    Uuid::Bytes bytes = m_tokenPrefix;
    const auto serial = m_nextToken.fetch_add(1, std::memory_order_relaxed);
    for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
    const Uuid token(bytes);
    if (callerStop.stop_requested()) {
        done(cancelledResult(probe.host));
        return token;
    }
    const auto trimmed = std::string(UnicodeText::trimmed(probe.host));
    if (auto message = MultiPingHostValidator::validationMessage(trimmed)) {
        done(failure(trimmed, MultiPingResultKind::commandError, *message));
        return token;
    }
    Pending pending{token, std::move(probe), std::move(done), callerStop, nullptr};
    if (callerStop.stop_possible()) {
        pending.onStop = std::make_shared<std::stop_callback<std::function<void()>>>(
            callerStop, std::function<void()>([this, token] { cancel(token); }));
    }
    bool wasEmpty = false;
    {
        std::lock_guard lock(m_mutex);
        wasEmpty = m_queue.empty();
        m_queue.push_back(std::move(pending));
    }
    // A queue that already held probes has a wake on its way or waits for
    // a slot, and the engine looks at it again whenever a child ends.
    if (wasEmpty) wake();
    return token;
}

MultiPingResult MultiPingEngine::ping(Probe probe, std::stop_token callerStop) {
    auto promise = std::make_shared<std::promise<MultiPingResult>>();
    auto future = promise->get_future();
    start(std::move(probe), [promise](MultiPingResult result) { promise->set_value(std::move(result)); },
          callerStop);
    return future.get();
}

void MultiPingEngine::cancel(const Token& token) {
    {
        std::lock_guard lock(m_mutex);
        m_cancels.push_back(token);
    }
    wake();
}

void MultiPingEngine::cancelAll() {
    {
        std::lock_guard lock(m_mutex);
        m_cancelAll = true;
    }
    wake();
}

std::int64_t MultiPingEngine::runningChildren() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

void MultiPingEngine::launch(Pending pending) {
    const auto host = std::string(UnicodeText::trimmed(pending.probe.host));
    if (pending.stop.stop_requested()) {
        pending.done(cancelledResult(host));
        return;
    }
    // Checked here, on the engine's thread, for each probe: the program can
    // be removed or replaced while monitoring runs.
    std::error_code error;
    const auto status = std::filesystem::status(m_program, error);
    if (error || !std::filesystem::is_regular_file(status) || ::access(m_program.c_str(), X_OK) != 0) {
        pending.done(failure(host, MultiPingResultKind::commandError,
                             fmt::format("{} is not executable.", m_program.string())));
        return;
    }
    const auto command = MultiPingEngine::buildCommand(host, pending.probe.timeoutSeconds,
                                                       pending.probe.pingCount, pending.probe.numericOutput,
                                                       m_program);
    ChildSpec spec;
    spec.executable = command.executable;
    spec.arguments = command.arguments;
    // Untranslated messages and point decimals, whatever the user's locale.
    spec.environment = ChildSpec::environmentWith({{"LC_ALL", "C"}});
    spec.endWithParent = true;
    // Hundreds of pings a second must leave the CPU to the window showing
    // their results. The receive time ping reports is the kernel's stamp,
    // not the moment ping gets the CPU back.
    spec.background = true;
    std::optional<ChildProcess> child;
    try {
        child.emplace(ChildProcess::start(spec));
    } catch (const ChildProcessError& error) {
        pending.done(failure(host, MultiPingResultKind::commandError,
                             fmt::format("Failed to launch {}: {}", m_program.string(),
                                         std::strerror(error.errorNumber()))));
        return;
    }
    auto running = std::make_unique<Running>(Running{std::move(*child), host, std::move(pending.done),
                                                     pending.stop, std::move(pending.onStop), {}, {}});
    auto* raw = running.get();
    for (int fd : {raw->child.standardOutput(), raw->child.standardError(), raw->child.pollDescriptor()}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = raw;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
    }
    m_active.emplace(pending.token, std::move(running));
    std::lock_guard lock(m_mutex);
    ++m_running;
}

void MultiPingEngine::finish(decltype(m_active)::iterator it) {
    auto running = std::move(it->second);
    m_active.erase(it);
    auto& child = running->child;
    for (int fd : {child.standardOutput(), child.standardError(), child.pollDescriptor()}) {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    }
    drain(child.standardOutput(), running->out);
    drain(child.standardError(), running->err);
    const auto exit = child.wait();
    {
        std::lock_guard lock(m_mutex);
        --m_running;
    }
    running->onStop.reset();
    if (running->stop.stop_requested()) {
        running->done(cancelledResult(running->host));
    } else {
        // One stray byte must not blank the whole output (and with it the
        // loss line): invalid sequences become U+FFFD.
        running->done(MultiPingEngine::parseOutput(running->host, exit.value, validUTF8(running->out),
                                                   validUTF8(running->err)));
    }
}

void MultiPingEngine::loop() {
    epoll_event events[64];
    while (true) {
        std::deque<Pending> startable;
        std::deque<Token> cancels;
        bool all = false;
        bool stopping = false;
        {
            std::lock_guard lock(m_mutex);
            stopping = m_stopping;
            cancels.swap(m_cancels);
            all = std::exchange(m_cancelAll, false);
            while (!stopping && !m_queue.empty()
                   && static_cast<std::int64_t>(m_active.size() + startable.size()) < m_maxChildren) {
                startable.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
        }
        if (stopping) break;
        for (const auto& token : cancels) {
            if (auto it = m_active.find(token); it != m_active.end()) it->second->child.sendSignal(SIGTERM);
        }
        if (all) {
            for (auto& [token, running] : m_active) running->child.sendSignal(SIGTERM);
        }
        for (auto& pending : startable) launch(std::move(pending));
        // A probe refused at launch frees its slot at once; probes still
        // queued then go ahead without waiting for a child to end, since
        // the starts that queued them sent no wake.
        bool slotsLeft = false;
        {
            std::lock_guard lock(m_mutex);
            slotsLeft = !m_queue.empty() && static_cast<std::int64_t>(m_active.size()) < m_maxChildren;
        }

        const int count = ::epoll_wait(m_epoll, events, 64, slotsLeft ? 0 : -1);
        for (int i = 0; i < count; ++i) {
            auto* raw = static_cast<Running*>(events[i].data.ptr);
            if (raw == nullptr) {
                std::uint64_t value = 0;
                [[maybe_unused]] auto n = ::read(m_wake, &value, sizeof value);
                continue;
            }
            auto it = std::find_if(m_active.begin(), m_active.end(),
                                   [raw](const auto& entry) { return entry.second.get() == raw; });
            if (it == m_active.end()) continue;   // finished earlier in this batch
            if (!drain(raw->child.standardOutput(), raw->out)) {
                ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, raw->child.standardOutput(), nullptr);
                raw->child.closeStandardOutput();
            }
            if (!drain(raw->child.standardError(), raw->err)) {
                ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, raw->child.standardError(), nullptr);
                raw->child.closeStandardError();
            }
            if (raw->child.hasEnded()) finish(it);
        }
    }
    // Shutting down: children still running are ended by their handles;
    // everyone waiting hears "Cancelled".
    std::deque<Pending> queued;
    {
        std::lock_guard lock(m_mutex);
        queued.swap(m_queue);
    }
    for (auto& pending : queued) pending.done(cancelledResult(pending.probe.host));
    for (auto& [token, running] : m_active) {
        running->child.sendSignal(SIGTERM);
        running->onStop.reset();
        running->done(cancelledResult(running->host));
    }
    m_active.clear();
    std::lock_guard lock(m_mutex);
    m_running = 0;
}

} // namespace reelkit
