#include "control/LoopbackHTTPGet.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include <QSocketNotifier>
#include <QTimer>

namespace reelkit {
namespace {

/// More than any reply of the control server; a peer sending without end
/// is cut off here.
constexpr qsizetype maxReplyBytes = 4 * 1024 * 1024;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Accepts blanks around the digits but nothing else: "12a" stops the conversion before the end and
// yields nothing, as do empty text, a negative value and one too large for 64 bits.
std::optional<std::int64_t> number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

} // namespace

// The object made here owns itself and is deleted after its callback. If the parent is destroyed
// first, the request is dropped and the callback is not called. The path goes into the request
// line as it stands.
void LoopbackHTTPGet::start(std::uint16_t port, const std::string& path,
                            std::chrono::milliseconds timeout, QObject* parent, Done done) {
    // The reply comes whole and then the connection ends, which is where
    // the reading stops.
    QByteArray request = QByteArray("GET ") + QByteArray::fromStdString(path) +
                         " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                         "\r\nConnection: close\r\n\r\n";
    auto* get = new LoopbackHTTPGet(std::move(request), timeout, parent, std::move(done));
    get->connectTo(port);
}

LoopbackHTTPGet::LoopbackHTTPGet(QByteArray request, std::chrono::milliseconds timeout,
                                 QObject* parent, Done done)
    : QObject(parent)
    , m_request(std::move(request))
    , m_deadline(new QTimer(this))
    , m_done(std::move(done)) {
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this, timeout] {
        fail(QStringLiteral("no reply within %1 ms").arg(timeout.count()));
    });
    // One deadline covers connecting, sending and receiving; progress does not restart it.
    m_deadline->start(timeout);
}

LoopbackHTTPGet::~LoopbackHTTPGet() {
    if (m_fd >= 0) ::close(m_fd);
}

void LoopbackHTTPGet::connectTo(std::uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        const QString why = systemError(errno);
        // Never from inside start(): the caller hears back from the event
        // loop whatever happens.
        QTimer::singleShot(0, this, [this, why] { fail(why); });
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A non-blocking connect normally reports EINPROGRESS, which is no failure: its outcome is
    // read in writable().
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        const QString why = systemError(errno);
        QTimer::singleShot(0, this, [this, why] { fail(why); });
        return;
    }
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &LoopbackHTTPGet::writable);
}

void LoopbackHTTPGet::writable() {
    // Until a byte has been sent, writability may just mean that the connect has ended, well or
    // badly; SO_ERROR tells which.
    if (m_sent == 0) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error != 0) {
            fail(systemError(error));
            return;
        }
    }
    while (m_sent < m_request.size()) {
        // MSG_NOSIGNAL makes a connection closed by the peer an EPIPE error here instead of a
        // SIGPIPE, which by default ends the process.
        const ssize_t sent =
            ::send(m_fd, m_request.constData() + m_sent,
                   static_cast<std::size_t>(m_request.size() - m_sent), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            // The notifier stays enabled, so the next call resumes at m_sent.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            fail(systemError(errno));
            return;
        }
        m_sent += sent;
    }
    // A connected socket is writable nearly all the time, so an enabled notifier would keep waking
    // the event loop.
    m_writeNotifier->setEnabled(false);
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &LoopbackHTTPGet::readable);
}

void LoopbackHTTPGet::readable() {
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            m_received.append(buffer, got);
            // Checked after each append, so the buffer can pass the limit by at most one read of
            // 16384 bytes.
            if (m_received.size() > maxReplyBytes) {
                fail(QStringLiteral("the reply is larger than %1 bytes").arg(maxReplyBytes));
                return;
            }
            continue;
        }
        if (got == 0) {
            finish(parse(m_received));
            return;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        fail(systemError(errno));
        return;
    }
}

void LoopbackHTTPGet::fail(const QString& why) {
    LoopbackHTTPReply reply;
    reply.error = why;
    finish(std::move(reply));
}

void LoopbackHTTPGet::finish(LoopbackHTTPReply reply) {
    // The deadline and a queued connect error can both arrive; the first one wins and the callback
    // runs once.
    if (m_finished) return;
    m_finished = true;
    m_deadline->stop();
    if (m_readNotifier) m_readNotifier->setEnabled(false);
    if (m_writeNotifier) m_writeNotifier->setEnabled(false);
    // Setting m_fd to -1 keeps the destructor from closing the same number again, which by then
    // may belong to another descriptor.
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    // Deletion is deferred because the callers up the stack are still running in this object's
    // methods.
    deleteLater();
    if (m_done) m_done(reply);
}

LoopbackHTTPReply LoopbackHTTPGet::parse(const QByteArray& bytes) {
    LoopbackHTTPReply reply;
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const auto headEnd = text.find("\r\n\r\n");
    const auto lineEnd = text.find("\r\n");
    // "HTTP/1.1 200 OK"
    const std::string_view line = text.substr(0, lineEnd);
    // "HTTP/1.1 200" has 12 characters: the blank is at index 8 and the code at 9 to 11. What
    // follows must be a blank or the end of the line.
    const auto code = line.size() >= 12 && line.starts_with("HTTP/1.") && line[8] == ' '
                          ? number(line.substr(9, 3))
                          : std::nullopt;
    if (headEnd == std::string_view::npos || !code || *code < 100 || *code > 999 ||
        (line.size() > 12 && line[12] != ' ')) {
        reply.error = bytes.isEmpty() ? QStringLiteral("the connection closed without a reply")
                                      : QStringLiteral("the reply is not HTTP");
        return reply;
    }
    // Set before the length checks, so a reply with an error may also carry a status; look at the
    // error first.
    reply.status = static_cast<int>(*code);
    std::string_view body = text.substr(headEnd + 4);
    // Keeps the line break of the last field. With "HTTP/1.1 200 OK" and the field "A: b", lineEnd
    // is 15 and headEnd 21, so 6 characters from index 17 are taken. Without fields the two are
    // equal and the result is empty.
    std::string_view fields = text.substr(lineEnd + 2, headEnd + 2 - (lineEnd + 2));
    while (!fields.empty()) {
        const auto end = fields.find("\r\n");
        const std::string_view field = fields.substr(0, end);
        fields.remove_prefix(end == std::string_view::npos ? fields.size() : end + 2);
        if (!startsWithNoCase(field, "content-length:")) continue;
        const auto length = number(field.substr(15));
        if (!length) {
            reply.error = QStringLiteral("the reply's length is not a number");
            return reply;
        }
        // The cast is sound because number() rejects negative values. Without a length field a
        // truncated body goes unnoticed, since the close alone marks its end.
        if (static_cast<std::uint64_t>(*length) > body.size()) {
            reply.error = QStringLiteral("the reply ended after %1 of its %2 bytes")
                              .arg(body.size())
                              .arg(*length);
            return reply;
        }
        // Bytes beyond the stated length are dropped. A repeated field is measured against the
        // shortened body, so 5 followed by 8 ends in the error above.
        body = body.substr(0, static_cast<std::size_t>(*length));
    }
    reply.body = QByteArray(body.data(), static_cast<qsizetype>(body.size()));
    return reply;
}

} // namespace reelkit
