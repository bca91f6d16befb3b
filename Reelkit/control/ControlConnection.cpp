#include "control/ControlConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>

#include "control/HTTPRequest.h"

namespace reelkit {

ControlConnection::ControlConnection(int fd, QString remote, Timing timing, QObject* parent)
    : QObject(parent)
    , m_fd(fd)
    , m_remote(std::move(remote))
    , m_timing(timing)
    , m_readNotifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    , m_writeNotifier(new QSocketNotifier(fd, QSocketNotifier::Write, this))
    , m_deadline(new QTimer(this)) {
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0) ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    m_deadline->setSingleShot(true);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &ControlConnection::readable);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &ControlConnection::writable);
    connect(m_deadline, &QTimer::timeout, this, &ControlConnection::deadlineReached);
}

ControlConnection::~ControlConnection() {
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    if (m_fd >= 0) ::close(m_fd);
}

void ControlConnection::start() {
    m_sinceAccepted.start();
    startDeadline(std::min(m_timing.requestLineTimeout, m_timing.headerTimeout));
    m_readNotifier->setEnabled(true);
    gather();
}

void ControlConnection::startDeadline(std::chrono::milliseconds after) {
    m_deadline->start(static_cast<int>(after.count()));
}

void ControlConnection::stopReading() {
    m_readNotifier->setEnabled(false);
    m_deadline->stop();
}

void ControlConnection::readable() {
    if (m_phase == Phase::reading)
        gather();
    else if (m_phase == Phase::draining)
        drain();
}

void ControlConnection::gather() {
    char chunk[HTTPRequest::maxReadChunk];
    const ssize_t received = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (received < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        const QString description = QString::fromLocal8Bit(std::strerror(errno));
        stopReading();
        m_phase = Phase::answering;
        emit receiveFailed(description);
        return;
    }
    const bool peerFinished = received == 0;
    m_gathered.append(chunk, static_cast<std::size_t>(received));
    if (m_awaitingRequestLine && m_gathered.find('\n') != std::string::npos) {
        // The request line is in: the rest of the header gets what is left
        // of the header time.
        m_awaitingRequestLine = false;
        const auto elapsed = std::chrono::milliseconds(m_sinceAccepted.elapsed());
        startDeadline(std::max(m_timing.headerTimeout - elapsed, std::chrono::milliseconds(0)));
    }
    switch (HTTPRequest::framing(m_gathered, peerFinished)) {
    case HTTPRequest::Framing::needMore:
        return;
    case HTTPRequest::Framing::tooLarge:
        stopReading();
        m_phase = Phase::answering;
        emit headerTooLarge();
        return;
    case HTTPRequest::Framing::complete:
        stopReading();
        m_phase = Phase::answering;
        emit requestGathered(
            QByteArray(m_gathered.data(), static_cast<qsizetype>(m_gathered.size())));
        return;
    }
}

void ControlConnection::sendAndClose(const std::string& bytes) {
    if (m_phase == Phase::closed || m_phase == Phase::writing || m_phase == Phase::draining) return;
    stopReading();
    m_phase = Phase::writing;
    m_outgoing = bytes;
    m_sent = 0;
    startDeadline(m_timing.writeTimeout);
    writable();
}

void ControlConnection::writable() {
    if (m_phase != Phase::writing) return;
    while (m_sent < m_outgoing.size()) {
        const ssize_t sent =
            ::send(m_fd, m_outgoing.data() + m_sent, m_outgoing.size() - m_sent, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_writeNotifier->setEnabled(true);
                return;
            }
            close();
            return;
        }
        m_sent += static_cast<std::size_t>(sent);
    }
    m_writeNotifier->setEnabled(false);
    // The reply is complete: say so with a FIN, then take in what the peer
    // still sends, so that closing does not reset the connection and
    // destroy the reply before the peer has read it.
    ::shutdown(m_fd, SHUT_WR);
    m_phase = Phase::draining;
    startDeadline(m_timing.drainTime);
    m_readNotifier->setEnabled(true);
}

void ControlConnection::drain() {
    char chunk[HTTPRequest::maxReadChunk];
    for (;;) {
        const ssize_t received = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (received > 0) continue;
        if (received < 0 && errno == EINTR) continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        close();
        return;
    }
}

void ControlConnection::deadlineReached() {
    switch (m_phase) {
    case Phase::reading:
        stopReading();
        m_phase = Phase::answering;
        emit idleTimedOut();
        return;
    case Phase::writing:
    case Phase::draining:
        close();
        return;
    case Phase::answering:
    case Phase::closed:
        return;
    }
}

void ControlConnection::close() {
    if (m_phase == Phase::closed) return;
    m_phase = Phase::closed;
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    m_deadline->stop();
    ::close(m_fd);
    m_fd = -1;
    emit finished();
}

} // namespace reelkit
