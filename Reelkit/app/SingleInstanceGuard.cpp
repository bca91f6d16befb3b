#include "app/SingleInstanceGuard.h"

#include <cerrno>
#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <fmt/format.h>

#include "platform/QSettingsUserDefaults.h"

namespace reelkit {
namespace {

constexpr const char* activateRequest = "activate\n";
constexpr const char* activateReply = "ok\n";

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

/// The account of the process at the other end of a local socket, from the
/// kernel rather than from anything the peer says.
std::optional<uid_t> peerUid(qintptr fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (fd < 0 ||
        ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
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
    options.lockPath = folder + QStringLiteral("/reelkit-") + user + QStringLiteral(".lock");
    options.serverName = folder + QStringLiteral("/reelkit-instance-") + user;
    options.settingsFile = QString::fromStdString(QSettingsUserDefaults::defaultPath().string());
    return options;
}

QString SingleInstanceGuard::settingsLockPath(const QString& settingsFile) {
    return settingsFile + QStringLiteral(".instance.lock");
}

bool SingleInstanceGuard::dialogsCanBeShown(const QString& platformName) {
    return platformName != QLatin1String("offscreen") && platformName != QLatin1String("minimal") &&
           platformName != QLatin1String("minimalegl") && !platformName.isEmpty();
}

SingleInstanceGuard::SingleInstanceGuard(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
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

bool SingleInstanceGuard::takeLock() {
    m_lock = std::make_unique<QLockFile>(m_options.lockPath);
    m_lock->setStaleLockTime(0); // staleness by the holder's pid only, never by age
    return m_lock->tryLock(0);
}

bool SingleInstanceGuard::otherCopyAnswers() {
    QLocalSocket socket;
    socket.connectToServer(m_options.serverName);
    if (!socket.waitForConnected(static_cast<int>(m_options.answerTimeout.count()))) return false;
    // Only a copy run by this same account may say it is running.
    if (peerUid(socket.socketDescriptor()) != m_options.trustedUid) return false;
    socket.write(activateRequest);
    if (!socket.waitForBytesWritten(static_cast<int>(m_options.answerTimeout.count()))) return false;
    QElapsedTimer timer;
    timer.start();
    while (!socket.canReadLine()) {
        const auto left = m_options.answerTimeout.count() - timer.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(static_cast<int>(left))) return false;
    }
    return socket.readLine() == activateReply;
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

std::optional<int> SingleInstanceGuard::holdSettingsLock(std::ostream& err) {
    if (m_options.settingsFile.isEmpty()) return std::nullopt;
    const std::filesystem::path lockPath = settingsLockPath(m_options.settingsFile).toStdString();
    std::error_code ignored;
    std::filesystem::create_directories(lockPath.parent_path(), ignored);
    // Without waiting: something else planted at the name must not hold up
    // the start. Where no lock can be held (a folder that cannot be
    // written, a file system without locks) the settings cannot be saved
    // either, and the copy starts as it would have.
    const int fd = ::open(lockPath.c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Who holds it, for the message another copy shows.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        const std::string holder = fmt::format("{}\n{}\n", ::getpid(), host);
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const auto written = ::pwrite(fd, holder.data(), holder.size(), 0);
        }
        m_settingsLock = fd;
        return std::nullopt;
    }
    const bool held = errno == EWOULDBLOCK;
    if (!held) {
        ::close(fd);
        return std::nullopt;
    }
    char buffer[300] = {};
    const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    ::close(fd);
    std::string pid, host;
    if (got > 0) {
        const std::string_view text(buffer, static_cast<std::size_t>(got));
        const auto firstEnd = text.find('\n');
        pid = std::string(text.substr(0, firstEnd));
        if (firstEnd != std::string_view::npos) {
            const auto rest = text.substr(firstEnd + 1);
            host = std::string(rest.substr(0, rest.find('\n')));
        }
    }
    // Only digits and a host name's letters reach the message.
    const auto clean = [](std::string text) {
        std::erase_if(text, [](char c) {
            return !(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_');
        });
        return text;
    };
    pid = clean(pid);
    host = clean(host);
    const std::string who = pid.empty() ? std::string("another copy")
                            : host.empty() ? fmt::format("PID {}", pid)
                                           : fmt::format("PID {} on {}", pid, host);
    const std::string file = m_options.settingsFile.toStdString();
    err << "Reelkit is already running with the settings file " << file << " (" << who
        << "); quit that copy before opening Reelkit here.\n";
    if (m_options.tell) {
        const QString header = QStringLiteral("Reelkit is already running with these settings");
        const QString message =
            QStringLiteral("Another copy of Reelkit (%1) is using the settings file %2. Two "
                           "copies on one settings file would each erase the other's changes, "
                           "so this copy does not open.\n\nQuit the other copy first.")
                .arg(QString::fromStdString(who), m_options.settingsFile);
        m_options.tell(header, message);
    }
    return 0;
}

std::optional<int> SingleInstanceGuard::guardRuntimeFolder(std::ostream& err) {
    if (takeLock()) return std::nullopt;

    qint64 pid = 0;
    QString host, app;
    if (!m_lock->getLockInfo(&pid, &host, &app) || pid <= 0) {
        // Unreadable lock: nobody can be asked; take it over.
        m_lock->removeStaleLockFile();
        return takeLock() ? std::nullopt : std::optional<int>(1);
    }
    if (otherCopyAnswers()) {
        err << "Reelkit is already running (PID " << pid
            << "); activating it instead of starting a duplicate.\n";
        return 0;
    }
    if (!isOurProcess(static_cast<pid_t>(pid))) {
        // The lock names a process that is not this program of this user
        // (a reused pid): the lock is stale, nobody is asked about it and
        // nothing is signalled.
        m_lock->removeStaleLockFile();
        return takeLock() ? std::nullopt : std::optional<int>(1);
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

    if (!endStuckCopy(static_cast<pid_t>(pid))) {
        // The lock names a process that is not ours (a reused pid): the lock
        // is stale, and nothing is signalled.
        m_lock->removeStaleLockFile();
        return takeLock() ? std::nullopt : std::optional<int>(1);
    }
    if (m_options.relaunchAfter && m_options.relaunchAfter(::getpid())) {
        err << "Replaced unresponsive Reelkit (PID " << pid << "); relaunching.\n";
        return 0;
    }
    // The fresh copy could not be started: this one opens instead, so the
    // user is never left without a running copy.
    err << "Replaced unresponsive Reelkit (PID " << pid
        << "); relaunching failed, continuing in this process.\n";
    m_lock->removeStaleLockFile();
    if (takeLock()) return std::nullopt;
    err << "Reelkit: could not take over the instance lock " << m_options.lockPath.toStdString()
        << ".\n";
    return 1;
}

bool SingleInstanceGuard::startAnswering() {
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_options.serverName); // a socket left by a crashed copy
    if (!m_server->listen(m_options.serverName)) return false;
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (peerUid(socket->socketDescriptor()) != m_options.trustedUid) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) return;
                if (socket->readLine(64) == activateRequest) {
                    socket->write(activateReply);
                    socket->flush();
                    Q_EMIT activationRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

} // namespace reelkit
