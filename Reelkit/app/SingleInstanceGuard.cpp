#include "app/SingleInstanceGuard.h"

#include <csignal>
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
    return options;
}

bool SingleInstanceGuard::dialogsCanBeShown(const QString& platformName) {
    return platformName != QLatin1String("offscreen") && platformName != QLatin1String("minimal") &&
           platformName != QLatin1String("minimalegl") && !platformName.isEmpty();
}

SingleInstanceGuard::SingleInstanceGuard(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {}

SingleInstanceGuard::~SingleInstanceGuard() = default;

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
