#include "platform/ChildProcess.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace reelkit {
namespace {

using Clock = std::chrono::steady_clock;

void closeFd(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

/// Keeps our descriptors clear of 0, 1 and 2, so that wiring the child's
/// standard streams can never overwrite one of them (a daemon may run with
/// those closed).
int aboveStandardStreams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

/// The descriptors a start needs; closed unless handed over.
struct StartPipes {
    int devNull = -1;
    int outRead = -1, outWrite = -1;
    int errRead = -1, errWrite = -1;

    ~StartPipes() {
        for (int* fd : {&devNull, &outRead, &outWrite, &errRead, &errWrite}) closeFd(*fd);
    }
    void closeChildEnds() noexcept {
        closeFd(devNull);
        closeFd(outWrite);
        closeFd(errWrite);
    }
};

[[noreturn]] void fail(const ChildSpec& spec, int error) {
    throw ChildProcessError(error, fmt::format("Cannot start {}: {}", spec.executable.string(),
                                               std::strerror(error)));
}

bool makePipe(int& readEnd, int& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd = aboveStandardStreams(fds[0]);
    writeEnd = aboveStandardStreams(fds[1]);
    if (readEnd < 0 || writeEnd < 0) return false;
    // Only our end reads without blocking; the child's end stays blocking.
    return ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK) == 0;
}

StartPipes openPipes(const ChildSpec& spec) {
    if (!spec.executable.is_absolute()) fail(spec, ENOENT);
    StartPipes pipes;
    pipes.devNull = aboveStandardStreams(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (pipes.devNull < 0 || !makePipe(pipes.outRead, pipes.outWrite) ||
        (!spec.mergeStandardError && !makePipe(pipes.errRead, pipes.errWrite)))
        fail(spec, errno);
    return pipes;
}

/// argv and envp as the exec calls want them; built before any fork.
struct ExecVectors {
    std::string program;
    std::vector<std::string> environmentStorage;
    std::vector<char*> argv;
    std::vector<char*> envp;

    explicit ExecVectors(const ChildSpec& spec) : program(spec.executable.string()) {
        argv.push_back(program.data());
        for (const auto& argument : spec.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (spec.environment) {
            environmentStorage = *spec.environment;
            for (auto& entry : environmentStorage) envp.push_back(entry.data());
            envp.push_back(nullptr);
        }
    }
    char** environment() { return envp.empty() ? environ : envp.data(); }
};

int openPidfd(pid_t pid) noexcept {
    // Through syscall(): glibc 2.36 declares the wrappers without C linkage.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return -1; // kernels before 5.3: the pid itself stays safe until we reap it
    return fd;
}

ProcessExit exitFromStatus(int status) {
    if (WIFSIGNALED(status)) return {ProcessExit::Kind::signalled, WTERMSIG(status)};
    return {ProcessExit::Kind::exited, WEXITSTATUS(status)};
}

/// Reads what is there without blocking; false at the end of the stream.
bool drain(int fd, std::string& into, std::size_t limit, bool& dropped) {
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count > 0) {
            const auto room = limit > into.size() ? limit - into.size() : 0;
            const auto keep = std::min<std::size_t>(room, static_cast<std::size_t>(count));
            into.append(buffer.data(), keep);
            if (keep < static_cast<std::size_t>(count)) dropped = true;
            continue;
        }
        if (count == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

/// What the child needs, all prepared by the parent: the child shares our
/// memory and may not allocate or take a lock another thread could hold.
struct CloneStart {
    const char* program = nullptr;
    char** argv = nullptr;
    char** envp = nullptr;
    int devNull = -1;
    int outWrite = -1;
    int errTarget = -1;
    bool endWithParent = false;
    /// The niceness a background child takes; set from the parent, which
    /// can read its own (a child sharing our memory must not touch errno).
    int backgroundNiceness = 0;
    bool background = false;
    pid_t parent = -1;
    /// Why the start failed, written by the child before it ends; the
    /// parent reads it once the clone call returns.
    volatile int error = 0;
};

constexpr std::size_t cloneStackSize = 64 * 1024;

/// The niceness of the calling thread, which a child it starts inherits.
int callingThreadNiceness() {
    errno = 0;
    const int niceness = ::getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? niceness : 0;
}

/// A system call made straight to the kernel, as the child must: the C
/// library's wrappers are what sanitizers intercept, and an interceptor
/// run here would book the child's calls against the parent's thread,
/// whose memory and stack it shares (ThreadSanitizer then reports races
/// that are none and hides real ones). Returns the kernel's answer; a
/// failure is -errno.
__attribute__((always_inline)) inline long rawCall(long number, long a = 0, long b = 0, long c = 0,
                                                    long d = 0) {
#if defined(__x86_64__)
    long result;
    register long r10 asm("r10") = d;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
                 : "rcx", "r11", "memory");
    return result;
#elif defined(__aarch64__)
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
    return x0;
#else
#error "the child's raw system calls are written for x86-64 and AArch64"
#endif
}

/// What the kernel's rt_sigaction takes (not the C library's sigaction).
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

[[noreturn]] __attribute__((always_inline)) inline void rawExit(int code) {
    for (;;) rawCall(SYS_exit_group, code);
}

/// Moves `from` onto `to` as dup2 does, also when they are the same
/// descriptor (then only its close-on-exec flag is cleared).
__attribute__((always_inline)) inline long rawDup2(int from, int to) {
    if (from == to) return rawCall(SYS_fcntl, from, F_SETFD, 0);
    return rawCall(SYS_dup3, from, to, 0);
}

/// The child's side of the start, on the stack area the parent lends it.
/// Only raw system calls: the memory is the parent's, other threads of the
/// parent go on running, no fork handler has run, and errno is the
/// parent's thread's. Kept free of sanitizer instrumentation, which
/// assumes it runs on the thread's own stack.
__attribute__((no_sanitize("address", "undefined", "thread"))) int cloneChildMain(void* raw) {
    auto* start = static_cast<CloneStart*>(raw);
    rawCall(SYS_setpgid, 0, 0);
    if (start->endWithParent) {
        rawCall(SYS_prctl, PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have gone before the request took hold.
        if (rawCall(SYS_getppid) != start->parent) rawExit(127);
    }
    if (start->background) rawCall(SYS_setpriority, PRIO_PROCESS, 0, start->backgroundNiceness);
    KernelSigaction defaults{};
    defaults.handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        rawCall(SYS_rt_sigaction, signal, reinterpret_cast<long>(&defaults), 0, sizeof defaults.mask);
    const unsigned long none = 0;
    rawCall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, sizeof none);
    // Plain code only: a call to any instrumented function (a template
    // helper the compiler did not inline) would update the sanitizer's
    // record of the parent's thread from here.
    long moved = rawDup2(start->devNull, STDIN_FILENO);
    if (moved >= 0) moved = rawDup2(start->outWrite, STDOUT_FILENO);
    if (moved >= 0) moved = rawDup2(start->errTarget, STDERR_FILENO);
    if (moved < 0) {
        start->error = static_cast<int>(-moved);
        rawExit(127);
    }
    // Everything else closes at exec.
    if (rawCall(SYS_close_range, 3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        rlimit limit{};
        const long highest = rawCall(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, reinterpret_cast<long>(&limit)) == 0 &&
                                     limit.rlim_cur != RLIM_INFINITY
                                 ? static_cast<long>(limit.rlim_cur)
                                 : 65536;
        for (long fd = 3; fd < highest; ++fd) rawCall(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
    }
    const long result = rawCall(SYS_execve, reinterpret_cast<long>(start->program),
                                reinterpret_cast<long>(start->argv), reinterpret_cast<long>(start->envp));
    start->error = static_cast<int>(-result);
    rawExit(127);
}

using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);

/// The C library's clone. ThreadSanitizer puts a wrapper of its own in
/// front of it that takes every clone for a fork: it resets its records in
/// the child, and a child that shares our memory resets the parent's, after
/// which it sees races that are none and misses real ones. The child here
/// is only ever our vfork-like start, which the wrapper has no business in.
CloneFunction cloneFunction() {
#if defined(__SANITIZE_THREAD__)
    static const CloneFunction function = [] {
        void* library = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
        void* found = library ? ::dlsym(library, "clone") : nullptr;
        return found ? reinterpret_cast<CloneFunction>(found) : &::clone;
    }();
    return function;
#else
    return &::clone;
#endif
}

} // namespace

std::vector<std::string> ChildSpec::environmentWith(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                          [&](const auto& o) { return o.first == name; });
        if (!replaced) result.emplace_back(text);
    }
    for (const auto& [name, value] : overrides) result.push_back(name + "=" + value);
    return result;
}

ChildProcess ChildProcess::start(const ChildSpec& spec) {
    // posix_spawn can ask for neither the parent-death signal nor a lower
    // priority; set from the parent after the start, the priority would
    // come too late for a child that is quick.
    if (spec.endWithParent || spec.background) return startChildWithClone(spec);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    StartPipes pipes = openPipes(spec);
    ExecVectors vectors(spec);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_adddup2(&actions, pipes.devNull, STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, pipes.outWrite, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(
        &actions, spec.mergeStandardError ? pipes.outWrite : pipes.errWrite, STDERR_FILENO);
    // Descriptors opened elsewhere without O_CLOEXEC must not leak either.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    // Ignored signals survive exec; the child starts with every default.
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes,
                               POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, vectors.program.c_str(), &actions, &attributes,
                                    vectors.argv.data(), vectors.environment());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) fail(spec, error);

    pipes.closeChildEnds();
    ChildProcess child(pid, openPidfd(pid), pipes.outRead, pipes.errRead);
    pipes.outRead = pipes.errRead = -1;
    return child;
#else
    return startChildWithClone(spec);
#endif
}

ChildProcess startChildWithClone(const ChildSpec& spec) {
    StartPipes pipes = openPipes(spec);
    ExecVectors vectors(spec);
    CloneStart start;
    start.program = vectors.program.c_str();
    start.argv = vectors.argv.data();
    start.envp = vectors.environment();
    start.devNull = pipes.devNull;
    start.outWrite = pipes.outWrite;
    start.errTarget = spec.mergeStandardError ? pipes.outWrite : pipes.errWrite;
    start.endWithParent = spec.endWithParent;
    start.background = spec.background;
    if (spec.background) start.backgroundNiceness = backgroundNicenessFor(callingThreadNiceness());
    start.parent = ::getpid();

    // The child runs on this stack area while this thread waits: with
    // CLONE_VFORK we resume only once it has called exec or ended.
    alignas(64) std::byte stack[cloneStackSize];
    // No handler of ours may run in the child while it shares our memory;
    // it unblocks once every disposition is back to the default.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    const pid_t pid = cloneFunction()(cloneChildMain, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) fail(spec, cloneError);
    if (start.error != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        fail(spec, start.error);
    }
    pipes.closeChildEnds();
    ChildProcess child(pid, openPidfd(pid), pipes.outRead, pipes.errRead);
    pipes.outRead = pipes.errRead = -1;
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_pidfd(std::exchange(other.m_pidfd, -1)),
      m_stdout(std::exchange(other.m_stdout, -1)),
      m_stderr(std::exchange(other.m_stderr, -1)),
      m_exit(std::exchange(other.m_exit, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        m_pid = std::exchange(other.m_pid, -1);
        m_pidfd = std::exchange(other.m_pidfd, -1);
        m_stdout = std::exchange(other.m_stdout, -1);
        m_stderr = std::exchange(other.m_stderr, -1);
        m_exit = std::exchange(other.m_exit, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() noexcept {
    closeStandardOutput();
    closeStandardError();
    if (m_pid > 0 && !m_exit) {
        sendSignalToGroup(SIGKILL);
        sendSignal(SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    closeFd(m_pidfd);
    m_pid = -1;
}

void ChildProcess::closeStandardOutput() noexcept { closeFd(m_stdout); }
void ChildProcess::closeStandardError() noexcept { closeFd(m_stderr); }

bool ChildProcess::sendSignal(int signal) noexcept {
    if (m_pid <= 0 || m_exit) return false;
    if (m_pidfd >= 0) return ::syscall(SYS_pidfd_send_signal, m_pidfd, signal, nullptr, 0) == 0;
    return ::kill(m_pid, signal) == 0;
}

bool ChildProcess::sendSignalToGroup(int signal) noexcept {
    if (m_pid <= 0 || m_exit) return false;
    return ::killpg(m_pid, signal) == 0;
}

bool ChildProcess::hasEnded() const noexcept {
    if (m_exit || m_pid <= 0) return true;
    siginfo_t info{};
    int result;
    do {
        result = ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (result < 0 && errno == EINTR);
    return result < 0 || info.si_pid == m_pid;
}

std::optional<ProcessExit> ChildProcess::tryWait() {
    if (m_exit || m_pid <= 0) return m_exit;
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(m_pid, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == m_pid) {
        m_exit = exitFromStatus(status);
        closeFd(m_pidfd);
    } else if (reaped < 0) {
        // Reaped by someone else (ECHILD): its status is lost.
        m_exit = ProcessExit{ProcessExit::Kind::exited, -1};
        closeFd(m_pidfd);
    }
    return m_exit;
}

std::optional<ProcessExit> ChildProcess::waitFor(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (auto exit = tryWait()) return exit;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        if (m_pidfd >= 0) {
            pollfd entry{m_pidfd, POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60000)) + 1);
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
}

ProcessExit ChildProcess::wait() {
    if (m_exit || m_pid <= 0) return m_exit.value_or(ProcessExit{ProcessExit::Kind::exited, -1});
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(m_pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    m_exit = reaped == m_pid ? exitFromStatus(status) : ProcessExit{ProcessExit::Kind::exited, -1};
    closeFd(m_pidfd);
    return *m_exit;
}

ChildRunResult runChild(const ChildSpec& spec, const ChildRunLimits& limits) {
    ChildProcess child = ChildProcess::start(spec);
    ChildRunResult result;
    bool dropped = false;
    const auto started = Clock::now();
    std::optional<Clock::time_point> terminatedAt;
    std::optional<Clock::time_point> exitedAt;
    bool killed = false;

    auto readFrom = [&](int fd, std::string& into, bool standardOutput) {
        if (!drain(fd, into, limits.maxCapturedBytes, dropped)) {
            standardOutput ? child.closeStandardOutput() : child.closeStandardError();
        }
    };

    for (;;) {
        if (!exitedAt && child.tryWait()) exitedAt = Clock::now();
        const bool pipesOpen = child.standardOutput() >= 0 || child.standardError() >= 0;
        if (exitedAt && !pipesOpen) break;

        const auto now = Clock::now();
        if (!exitedAt && limits.timeout && !terminatedAt && now - started >= *limits.timeout) {
            result.timedOut = true;
            terminatedAt = now;
            child.sendSignal(SIGTERM);
        }
        if (!exitedAt && terminatedAt && !killed && now - *terminatedAt >= limits.killGrace) {
            killed = true;
            child.sendSignalToGroup(SIGKILL);
            child.sendSignal(SIGKILL);
        }
        if (exitedAt && now - *exitedAt >= limits.drainLimit) {
            result.outputComplete = false;
            break;
        }

        // The next moment something is due.
        std::optional<Clock::time_point> due;
        if (exitedAt) {
            due = *exitedAt + limits.drainLimit;
        } else if (terminatedAt && !killed) {
            due = *terminatedAt + limits.killGrace;
        } else if (limits.timeout && !terminatedAt) {
            due = started + *limits.timeout;
        }
        int waitMs = -1;
        if (due) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
            waitMs = static_cast<int>(std::clamp<std::int64_t>(left, 0, 60000));
        }
        if (!exitedAt && child.pollDescriptor() < 0 && (waitMs < 0 || waitMs > 10)) waitMs = 10;

        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        if (child.standardOutput() >= 0) fds[count++] = {child.standardOutput(), POLLIN, 0};
        if (child.standardError() >= 0) fds[count++] = {child.standardError(), POLLIN, 0};
        if (!exitedAt && child.pollDescriptor() >= 0) fds[count++] = {child.pollDescriptor(), POLLIN, 0};
        if (::poll(fds.data(), count, waitMs) < 0 && errno != EINTR) break;
        for (nfds_t i = 0; i < count; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (fds[i].fd == child.standardOutput()) readFrom(fds[i].fd, result.standardOutput, true);
            else if (fds[i].fd == child.standardError()) readFrom(fds[i].fd, result.standardError, false);
        }
    }
    result.exit = child.wait();
    if (dropped) result.outputComplete = false;
    return result;
}

} // namespace reelkit
