#pragma once

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>

#include "support/LoopbackPort.h"

namespace reelkit::test {

/// A plain TCP client (on the loopback address unless told otherwise), so that a test sends exactly
/// the bytes it means and sees exactly the bytes that come back. The server
/// runs on the test's own event loop, which every wait keeps turning.
class RawClient {
public:
    /// @param ipv4 the server's address in host byte order; the loopback address by default.
    explicit RawClient(int port, std::uint32_t ipv4 = INADDR_LOOPBACK)
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(ipv4);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_connected; }

    /// Sends everything, turning the event loop while the socket is full.
    void send(std::string_view bytes) {
        std::size_t sent = 0;
        (void)QTest::qWaitFor(
            [&] {
                while (sent < bytes.size()) {
                    const ssize_t n =
                        ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
                    sent += static_cast<std::size_t>(n);
                }
                return true;
            },
            30000);
    }
    /// Shuts down the sending side: the server sees the request end.
    void finishSending() { ::shutdown(m_fd, SHUT_WR); }

    /// Everything the server sends until it closes the connection. `reset`
    /// tells whether the connection ended with a reset instead of a close.
    std::string readToEnd(int timeoutMs = 30000) {
        std::string reply;
        m_ended = QTest::qWaitFor(
            [&] {
                char chunk[4096];
                for (;;) {
                    const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
                    if (n > 0) {
                        reply.append(chunk, static_cast<std::size_t>(n));
                        continue;
                    }
                    if (n == 0) return true;
                    if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
                    m_reset = errno == ECONNRESET;
                    return true;
                }
            },
            timeoutMs);
        return reply;
    }
    /// Whether the last readToEnd() saw the connection end in time.
    bool ended() const { return m_ended; }
    bool reset() const { return m_reset; }

    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
    bool m_connected = false;
    bool m_ended = false;
    bool m_reset = false;
};

/// `request` with the Host field an HTTP/1.1 client sends, naming the
/// server at `port`, after its request line; unchanged when it has one.
inline std::string withHost(std::string request, int port) {
    std::string lower = request;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower.find("\nhost:") != std::string::npos) return request;
    const auto lineEnd = request.find('\n');
    if (lineEnd == std::string::npos) return request;
    request.insert(lineEnd + 1, "Host: 127.0.0.1:" + std::to_string(port) + "\r\n");
    return request;
}

/// Whether nothing listens on the loopback `port` within the time. A
/// listener closed a moment ago can outlive its close: a child process the
/// application starts meanwhile holds a copy of every descriptor until it
/// runs its program.
inline bool refusesWithin(int port, int timeoutMs = 30000) {
    return QTest::qWaitFor([&] { return !RawClient(port).connected(); }, timeoutMs);
}

/// Whether the loopback `port` can be listened on within the time (see
/// refusesWithin).
inline bool bindableWithin(int port, int timeoutMs = 30000) {
    return QTest::qWaitFor([&] { return loopbackPortBindable(port, true); }, timeoutMs);
}

/// One request and its whole reply.
inline std::string exchange(int port, std::string_view request) {
    RawClient client(port);
    client.send(request);
    return client.readToEnd();
}

} // namespace reelkit::test
