#include "control/ControlListener.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include <QSocketNotifier>

namespace reelkit {

ControlListener::ControlListener(QObject* parent)
    : QObject(parent) {}

ControlListener::~ControlListener() {
    close();
}

void ControlListener::fail(int error) {
    m_error = QString::fromLocal8Bit(std::strerror(error));
}

bool ControlListener::listen(std::uint16_t port) {
    close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail(errno);
        return false;
    }
    // A restart finds the port free although the last listener's
    // connections still linger in TIME_WAIT; a port some other socket
    // listens on is refused all the same.
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 50) != 0) {
        fail(errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ControlListener::acceptPending);
    return true;
}

void ControlListener::close() {
    if (m_notifier) {
        // Perhaps closed from a slot of its own signal: it goes once that
        // has returned.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
}

void ControlListener::acceptPending() {
    while (m_fd >= 0) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            if (onIncoming)
                onIncoming(fd);
            else
                ::close(fd);
            continue;
        }
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) return;
        // The peer gave up between its connect and this accept, or a signal
        // came: neither says anything about the listener.
        if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
        // Out of descriptors, say: the pending connection stays, and a
        // notifier left on would fire without end.
        fail(error);
        m_notifier->setEnabled(false);
        emit acceptError();
        return;
    }
}

} // namespace reelkit
