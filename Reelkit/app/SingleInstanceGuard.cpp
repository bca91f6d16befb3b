#include "app/SingleInstanceGuard.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <fmt/format.h>

#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "platform/FileLockHolder.h"
#include "platform/FileOps.h"
#include "platform/LogText.h"
#include "platform/QSettingsUserDefaults.h"

namespace reelkit {
namespace {

constexpr std::string_view activateRequest = "activate\n";
constexpr std::string_view activateReply = "ok\n";
/// The longest line either side reads; both messages are far shorter.
constexpr std::size_t maxLine = 64;

using Clock = std::chrono::steady_clock;

std::string linkTarget(const std::string& link) {
    std::string buffer(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0) return {};
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

/// Signals through a pidfd, so a pid that was reused after the check is
/// never hit. Returns false when the process is gone or cannot be signalled.
bool signalProcess(int pidfd, int signal) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

bool processExists(int pidfd) { return signalProcess(pidfd, 0); }

/// The process at the other end of a local socket, from the kernel rather
/// than from anything the peer says.
std::optional<ucred> peer(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials;
}

/// The socket address of the server name, or nothing when the name does not
/// fit one: a name cut short would be another file.
std::optional<sockaddr_un> socketAddress(const QString& serverName) {
    const QByteArray name = QFile::encodeName(serverName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || name.contains('\0') ||
        static_cast<std::size_t>(name.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    return address;
}

int openSocket() {
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

/// Waits until `fd` is ready for `events` (or has failed, which the next
/// call on it reports); false when `deadline` passes first.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd watched{fd, events, 0};
        const int ready =
            ::poll(&watched, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool connectWithin(int fd, const sockaddr_un& address, Clock::time_point deadline) {
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return true;
        if (errno == EISCONN) return true;
        if (errno == EAGAIN) {
            // The listener's queue is full: it may yet take this one.
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (errno != EINPROGRESS && errno != EINTR && errno != EALREADY) return false;
        if (!waitFor(fd, POLLOUT, deadline)) return false;
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
}

bool sendWithin(int fd, std::string_view text, Clock::time_point deadline) {
    while (!text.empty()) {
        const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            text.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

/// One line, newline included, read before `deadline`; nothing when the
/// other end closes first, or says more than a line may hold.
std::optional<std::string> lineWithin(int fd, Clock::time_point deadline) {
    std::string received;
    char chunk[maxLine];
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, maxLine - received.size(), 0);
        if (got > 0) {
            received.append(chunk, static_cast<std::size_t>(got));
            const auto end = received.find('\n');
            if (end != std::string::npos) return received.substr(0, end + 1);
            if (received.size() >= maxLine) return std::nullopt;
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLIN, deadline)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
}

/// A copy connected to this one: it has `patience` to ask, is never waited
/// on, and is let go once it has asked or its time is up.
class AskingPeer : public QObject {
public:
    AskingPeer(int fd, std::chrono::milliseconds patience, std::function<void()> activate,
               QObject* parent)
        : QObject(parent)
        , m_fd(fd)
        , m_notifier(fd, QSocketNotifier::Read)
        , m_activate(std::move(activate)) {
        connect(&m_notifier, &QSocketNotifier::activated, this, &AskingPeer::read);
        QTimer::singleShot(patience, this, &AskingPeer::finish);
    }

private:
    void read() {
        char chunk[maxLine];
        for (;;) {
            const ssize_t got = ::recv(m_fd.get(), chunk, maxLine - m_received.size(), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (got <= 0) break;
            m_received.append(chunk, static_cast<std::size_t>(got));
            const auto end = m_received.find('\n');
            if (end != std::string::npos) {
                if (std::string_view(m_received).substr(0, end + 1) == activateRequest) {
                    ::send(m_fd.get(), activateReply.data(), activateReply.size(), MSG_NOSIGNAL);
                    // Done with this peer before telling anyone: whatever
                    // runs on the signal (an event loop of its own, say) may
                    // see this peer deleted.
                    const auto activate = m_activate;
                    finish();
                    activate();
                    return;
                }
                break;
            }
            if (m_received.size() >= maxLine) break;
        }
        finish();
    }

    /// Called from the notifier's own event, so the peer goes later; the
    /// other end learns at once that nothing more comes.
    void finish() {
        m_notifier.setEnabled(false);
        ::shutdown(m_fd.get(), SHUT_RDWR);
        deleteLater();
    }

    // Closed after the notifier on it has gone.
    FileDescriptor m_fd;
    QSocketNotifier m_notifier;
    std::function<void()> m_activate;
    std::string m_received;
};

std::string shown(const std::filesystem::path& path) { return escapeLogControlCharacters(path.string()); }

/// What trying to lock a file came to.
struct LockAttempt {
    enum class State { held, heldByAnother, impossible };
    State state = State::impossible;
    /// Open on the lock file when held or held by another; -1 otherwise.
    int fd = -1;
    bool writable = false;
    /// There was no lock file, and none could be made.
    bool missing = false;
    /// Why no lock can be held, for State::impossible.
    std::string why;
    /// The system's error number behind `why`; 0 when `why` is no system error.
    int error = 0;
};


std::string notALockFile(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder, not a file";
    if (S_ISFIFO(mode)) return "it is a named pipe, not a file";
    if (S_ISSOCK(mode)) return "it is a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
    return "it is not a regular file";
}

/// Locks the file at `path`, made when missing, through a descriptor for
/// writing or, where this user may only read the file (another account
/// left it), for reading: the system's lock does not need write access.
/// Never follows a link at the name, and never waits: something planted
/// there (a named pipe) must not hold up the start.
LockAttempt lockFile(const std::filesystem::path& path, const SingleInstanceGuard::Options& options) {
    const auto& openFile = options.openFile;
    const auto open = [&](int flags, mode_t mode) {
        constexpr int always = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
        return openFile ? openFile(path.c_str(), flags | always, mode) : ::open(path.c_str(), flags | always, mode);
    };
    LockAttempt attempt;
    attempt.fd = open(O_RDWR | O_CREAT, 0644);
    attempt.writable = attempt.fd >= 0;
    // The folder is not there, nor could it be made (no home, a file where
    // a folder should be).
    if (attempt.fd < 0 && (errno == ENOENT || errno == ENOTDIR)) attempt.missing = true;
    if (attempt.fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        const int refused = errno;
        attempt.fd = open(O_RDONLY, 0);
        // No file to read either: why it could not be made is the reason,
        // not that it is not there.
        if (attempt.fd < 0 && errno == ENOENT) {
            attempt.missing = true;
            errno = refused;
        }
    }
    if (attempt.fd < 0) {
        attempt.error = errno;
        attempt.why = errno == ELOOP    ? std::string("it is a symbolic link, and Reelkit does not follow a link there")
                      : errno == EISDIR ? notALockFile(S_IFDIR)
                                        : std::string(std::strerror(errno));
        return attempt;
    }
    struct stat info {};
    if (::fstat(attempt.fd, &info) != 0)
        attempt.why = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        attempt.why = notALockFile(info.st_mode);
    if (!attempt.why.empty()) {
        ::close(std::exchange(attempt.fd, -1));
        return attempt;
    }
    const int locked = options.lockOpenFile ? options.lockOpenFile(path.c_str(), attempt.fd, LOCK_EX | LOCK_NB)
                                            : ::flock(attempt.fd, LOCK_EX | LOCK_NB);
    if (locked == 0) {
        attempt.state = LockAttempt::State::held;
        return attempt;
    }
    if (errno == EWOULDBLOCK) {
        attempt.state = LockAttempt::State::heldByAnother;
        return attempt;
    }
    // No locks on this file system, or none through a descriptor for
    // reading (NFS).
    attempt.error = errno;
    attempt.why = std::strerror(errno);
    ::close(std::exchange(attempt.fd, -1));
    return attempt;
}

/// Notes in a lock this copy holds who holds it, for the message another
/// copy shows; a lock file this user may not write keeps what it held.
void noteHolder(const LockAttempt& lock) {
    if (!lock.writable) return;
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string holder = fmt::format("{}\n{}\n", ::getpid(), host);
    // Written over the last holder's note and cut to its length only where
    // that one was longer: emptying the file first frees its block, a wait
    // for the file system's journal at every start. A note that could not
    // be written whole is emptied, so that it never names the last holder.
    const ssize_t written = ::pwrite(lock.fd, holder.data(), holder.size(), 0);
    struct stat info {};
    if (written != static_cast<ssize_t>(holder.size())) {
        [[maybe_unused]] const int emptied = ::ftruncate(lock.fd, 0);
    } else if (::fstat(lock.fd, &info) != 0 || info.st_size > written) {
        [[maybe_unused]] const int cut = ::ftruncate(lock.fd, written);
    }
}

/// Who holds the lock on the file open at `fd`: its pid and host as the
/// holder noted them, the pid from the kernel's list where that has one.
struct Holder {
    std::string pid;
    std::string host;
};

Holder holderOf(int fd) {
    Holder holder;
    char buffer[300] = {};
    const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (got > 0) {
        const std::string_view text(buffer, static_cast<std::size_t>(got));
        const auto firstEnd = text.find('\n');
        holder.pid = std::string(text.substr(0, firstEnd));
        if (firstEnd != std::string_view::npos) {
            const auto rest = text.substr(firstEnd + 1);
            holder.host = std::string(rest.substr(0, rest.find('\n')));
        }
    }
    // Only digits and a host name's letters reach a message.
    const auto clean = [](std::string text) {
        std::erase_if(text, [](char c) {
            return !(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_');
        });
        return text;
    };
    holder.pid = clean(holder.pid);
    holder.host = clean(holder.host);
    if (const auto local = flockHolder(fd)) {
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        holder.pid = std::to_string(*local);
        holder.host = clean(host);
    }
    return holder;
}

} // namespace

SingleInstanceGuard::Options SingleInstanceGuard::defaultOptions() {
    // Qt hands out XDG_RUNTIME_DIR only when it is the user's own 0700
    // folder, and otherwise makes such a folder of its own. A bare socket
    // name would land in the shared temporary folder, where another account
    // could plant it.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                 QStringLiteral("/Reelkit");
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString user = QString::number(::getuid());
    Options options;
    // The socket's name is a QString to Qt; the lock sits in the same folder
    // under the same bytes, so that the two are always found together.
    options.lockPath = std::filesystem::path(
        QFile::encodeName(folder + QStringLiteral("/reelkit-") + user + QStringLiteral(".lock")).toStdString());
    options.serverName = folder + QStringLiteral("/reelkit-instance-") + user;
    options.settingsFile = QSettingsUserDefaults::defaultPath();
    return options;
}

std::filesystem::path SingleInstanceGuard::settingsLockPath(const std::filesystem::path& settingsFile) {
    auto lock = settingsFile;
    lock += ".instance.lock";
    return lock;
}

bool SingleInstanceGuard::dialogsCanBeShown(const QString& platformName) {
    return platformName != QLatin1String("offscreen") && platformName != QLatin1String("minimal") &&
           platformName != QLatin1String("minimalegl") && !platformName.isEmpty();
}

SingleInstanceGuard::SingleInstanceGuard(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (m_listener >= 0) {
        m_listenerNotifier.reset();
        ::close(m_listener);
        // A copy started since may have put its own socket at the name.
        const QByteArray name = QFile::encodeName(m_options.serverName);
        struct stat info {};
        if (::lstat(name.constData(), &info) == 0 && info.st_dev == m_socketDevice &&
            info.st_ino == m_socketInode)
            ::unlink(name.constData());
    }
    if (m_runtimeLock >= 0) ::close(m_runtimeLock);
    if (m_settingsLock >= 0) ::close(m_settingsLock);
}

bool SingleInstanceGuard::isOurProcess(pid_t pid) {
    if (pid <= 0) return false;
    struct stat info {};
    if (::stat(fmt::format("/proc/{}", pid).c_str(), &info) != 0) return false;
    if (info.st_uid != ::getuid()) return false;
    const std::string ours = linkTarget("/proc/self/exe");
    return !ours.empty() && linkTarget(fmt::format("/proc/{}/exe", pid)) == ours;
}

std::optional<pid_t> SingleInstanceGuard::otherCopyAnswers() {
    const auto address = socketAddress(m_options.serverName);
    if (!address) return std::nullopt;
    const FileDescriptor socket(openSocket());
    if (socket.get() < 0) return std::nullopt;
    const auto within = [this] { return Clock::now() + m_options.answerTimeout; };
    if (!connectWithin(socket.get(), *address, within())) return std::nullopt;
    // Only a copy run by this same account may say it is running, and only
    // such a copy is told anything.
    const auto credentials = peer(socket.get());
    if (!credentials || credentials->uid != m_options.trustedUid) return std::nullopt;
    if (!sendWithin(socket.get(), activateRequest, within())) return std::nullopt;
    if (lineWithin(socket.get(), within()) != activateReply) return std::nullopt;
    return credentials->pid;
}

bool SingleInstanceGuard::endStuckCopy(pid_t pid) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return true; // already gone
    // Checked after the pidfd is held: from here on the pid cannot be reused
    // under us.
    if (!isOurProcess(pid)) {
        ::close(pidfd);
        return false;
    }
    signalProcess(pidfd, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + m_options.terminateGrace;
    while (processExists(pidfd) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (processExists(pidfd)) {
        signalProcess(pidfd, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ::close(pidfd);
    return true;
}

std::optional<int> SingleInstanceGuard::run(std::ostream& err) {
    if (const auto status = guardRuntimeFolder(err)) return status;
    return holdSettingsLock(err);
}

std::optional<int> SingleInstanceGuard::refuse(std::ostream& err, const std::string& sentence,
                                               const QString& header) {
    err << sentence << "\n";
    if (m_options.tell) m_options.tell(header, QString::fromStdString(sentence));
    return 1;
}

std::optional<int> SingleInstanceGuard::holdSettingsLock(std::ostream& err) {
    if (m_options.settingsFile.empty()) return std::nullopt;
    const auto lockPath = settingsLockPath(m_options.settingsFile);
    std::error_code ignored;
    std::filesystem::create_directories(lockPath.parent_path(), ignored);
    const auto lock = lockFile(lockPath, m_options);
    const std::string file = shown(m_options.settingsFile);
    if (lock.state == LockAttempt::State::held) {
        noteHolder(lock);
        m_settingsLock = lock.fd;
        return std::nullopt;
    }
    // A folder nothing can be written to: the settings store reads the file
    // and saves nothing, and says so across the window, so no copy on it
    // can erase another's changes.
    if (lock.state == LockAttempt::State::impossible && lock.missing &&
        QSettingsUserDefaults::unwritableFolder(m_options.settingsFile))
        return std::nullopt;
    // A drive that keeps no locks (a network home without its lock
    // service): nothing is wrong with the file, and a window with a word of
    // warning serves better than none. A second copy on this computer
    // still meets this one at the runtime folder's lock, which is local.
    if (lock.state == LockAttempt::State::impossible && driveKeepsNoLocks(lock.error)) {
        m_settingsLockNote = fmt::format(
            "The drive that holds Reelkit's settings file, {}, cannot lock files ({}), so a second copy of "
            "Reelkit started elsewhere on these settings (another computer or login that shares this home) "
            "cannot be kept out, and the two would each erase the other's changes. A second copy on this "
            "computer is still kept out.",
            file, lock.why);
        err << *m_settingsLockNote << "\n";
        return std::nullopt;
    }
    if (lock.state == LockAttempt::State::impossible)
        return refuse(err,
                      fmt::format("Reelkit cannot start: the lock beside its settings file, {}, cannot be "
                                  "held ({}). Without it a second copy could open on the same settings and "
                                  "erase this one's changes. Remove or mend that file and open Reelkit again.",
                                  shown(lockPath), lock.why),
                      QStringLiteral("Reelkit cannot lock its settings"));
    const Holder holder = holderOf(lock.fd);
    ::close(lock.fd);
    const std::string who = holder.pid.empty() ? std::string("another copy")
                            : holder.host.empty() ? fmt::format("PID {}", holder.pid)
                                                  : fmt::format("PID {} on {}", holder.pid, holder.host);
    err << "Reelkit is already running with the settings file " << file << " (" << who
        << "); quit that copy before opening Reelkit here.\n";
    if (m_options.tell) {
        const QString header = QStringLiteral("Reelkit is already running with these settings");
        const QString message =
            QStringLiteral("Another copy of Reelkit (%1) is using the settings file %2. Two "
                           "copies on one settings file would each erase the other's changes, "
                           "so this copy does not open.\n\nQuit the other copy first.")
                .arg(QString::fromStdString(who), QString::fromStdString(file));
        m_options.tell(header, message);
    }
    return 1;
}

std::optional<int> SingleInstanceGuard::guardRuntimeFolder(std::ostream& err) {
    const auto takeLock = [this]() -> std::optional<LockAttempt> {
        auto lock = lockFile(m_options.lockPath, m_options);
        if (lock.state != LockAttempt::State::held) return lock;
        noteHolder(lock);
        m_runtimeLock = lock.fd;
        return std::nullopt;
    };
    const auto cannotLock = [&](const LockAttempt& lock) {
        return refuse(err,
                      fmt::format("Reelkit cannot start: its instance lock {} cannot be held ({}). Remove or "
                                  "mend that file and open Reelkit again.",
                                  shown(m_options.lockPath), lock.why),
                      QStringLiteral("Reelkit cannot start"));
    };
    auto lock = takeLock();
    if (!lock) return std::nullopt;
    if (lock->state == LockAttempt::State::impossible) return cannotLock(*lock);

    const Holder holder = holderOf(lock->fd);
    ::close(lock->fd);
    if (const auto answered = otherCopyAnswers()) {
        err << "Reelkit is already running (PID " << *answered
            << "); activating it instead of starting a duplicate.\n";
        return 0;
    }
    pid_t pid = 0;
    if (!holder.pid.empty()) std::from_chars(holder.pid.data(), holder.pid.data() + holder.pid.size(), pid);
    if (!isOurProcess(pid)) {
        // The lock is held, and not by a copy of this program of this user
        // that could be asked or ended: nothing is signalled, and no second
        // copy opens beside whatever holds it.
        return refuse(err,
                      fmt::format("Reelkit cannot start: its instance lock {} is held by {}, which is not a "
                                  "copy of Reelkit that answers. Quit it and open Reelkit again.",
                                  shown(m_options.lockPath),
                                  pid > 0 ? fmt::format("process {}", pid) : std::string("another process")),
                      QStringLiteral("Reelkit cannot start"));
    }

    const QString header = QStringLiteral("Reelkit is already open but not responding");
    const QString message =
        QStringLiteral("Another copy of Reelkit (process %1) started but never finished opening. "
                       "It may be stuck waiting on a disconnected drive or an unanswered "
                       "permission prompt.\n\nQuit it and open Reelkit again?")
            .arg(pid);
    const auto answer =
        m_options.askToReplace ? m_options.askToReplace(header, message) : ReplaceAnswer::couldNotAsk;
    if (answer == ReplaceAnswer::couldNotAsk) {
        // Nobody can be asked (no display to show the question on): say what
        // would have been asked, and take the answer that ends nothing.
        err << header.toStdString() << "\n" << message.toStdString() << "\n";
        err << "Reelkit: could not show the replace prompt (status 1); leaving PID " << pid
            << " running.\n";
        return 0;
    }
    if (answer == ReplaceAnswer::cancel) return 0;

    if (!endStuckCopy(pid)) {
        err << "Reelkit: PID " << pid << " is no longer a copy of Reelkit; nothing was ended.\n";
        return 1;
    }
    if (m_options.relaunchAfter && m_options.relaunchAfter(::getpid())) {
        err << "Replaced unresponsive Reelkit (PID " << pid << "); relaunching.\n";
        return 0;
    }
    // The fresh copy could not be started: this one opens instead, so the
    // user is never left without a running copy.
    err << "Replaced unresponsive Reelkit (PID " << pid
        << "); relaunching failed, continuing in this process.\n";
    lock = takeLock();
    if (!lock) return std::nullopt;
    if (lock->state == LockAttempt::State::heldByAnother) ::close(lock->fd);
    err << "Reelkit: could not take over the instance lock " << shown(m_options.lockPath) << ".\n";
    return 1;
}

bool SingleInstanceGuard::startAnswering() {
    if (m_listener >= 0) return true;
    const auto address = socketAddress(m_options.serverName);
    if (!address) return false;
    FileDescriptor listener(openSocket());
    if (listener.get() < 0) return false;
    // Owner only from the moment the file appears (Linux gives it the mode
    // of the socket), and once more by name where a system does not.
    ::fchmod(listener.get(), S_IRUSR | S_IWUSR);
    ::unlink(address->sun_path); // a socket left by a crashed copy
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return false;
    struct stat info {};
    if (::chmod(address->sun_path, S_IRUSR | S_IWUSR) != 0 ||
        ::lstat(address->sun_path, &info) != 0 || ::listen(listener.get(), SOMAXCONN) != 0) {
        ::unlink(address->sun_path);
        return false;
    }
    m_socketDevice = info.st_dev;
    m_socketInode = info.st_ino;
    m_listener = listener.release();
    m_listenerNotifier = std::make_unique<QSocketNotifier>(m_listener, QSocketNotifier::Read);
    connect(m_listenerNotifier.get(), &QSocketNotifier::activated, this,
            &SingleInstanceGuard::acceptPeers);
    return true;
}

void SingleInstanceGuard::acceptPeers() {
    for (;;) {
        FileDescriptor socket(::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (socket.get() < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The waiting peer stays queued and the notice would come
                // back at once, without end: try again in a while.
                m_listenerNotifier->setEnabled(false);
                QTimer::singleShot(std::chrono::seconds(1), this, [this] {
                    if (m_listenerNotifier) m_listenerNotifier->setEnabled(true);
                });
            }
            return; // none left, or none to be had until the next notice
        }
        const auto credentials = peer(socket.get());
        if (!credentials || credentials->uid != m_options.trustedUid) continue;
        const auto activate = [this] { Q_EMIT activationRequested(); };
        // Owned as a child: it goes with the guard at the latest.
        new AskingPeer(socket.release(), m_options.answerTimeout, activate, this);
    }
}

} // namespace reelkit
