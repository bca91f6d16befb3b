#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "RawClient.h"
#include "control/LoopbackHTTPGet.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;

TEST(LoopbackHTTPGet, ReadsTheStatusAndTheBodyOfAWholeReply) {
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<int> status;
        QByteArray body;
        bool failed;
    };
    const Case cases[] = {
        {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", 200, "{}", false},
        {"no length: the body runs to the end", "HTTP/1.1 404 Not Found\r\n\r\nnope", 404, "nope",
         false},
        {"the length cuts what follows", "HTTP/1.1 200 OK\r\ncontent-LENGTH:  3 \r\n\r\nabcdef",
         200, "abc", false},
        {"a reason phrase is not needed", "HTTP/1.0 503\r\n\r\n", 503, "", false},
        {"cut short of its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 200, "",
         true},
        {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", 200, "",
         true},
        {"the head never ends", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", std::nullopt, "", true},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", std::nullopt, "", true},
        {"a status of two digits", "HTTP/1.1 20 OK\r\n\r\n", std::nullopt, "", true},
        {"a status run into its phrase", "HTTP/1.1 2000K\r\n\r\n", std::nullopt, "", true},
        {"nothing at all", "", std::nullopt, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoopbackHTTPReply reply = LoopbackHTTPGet::parse(c.bytes);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.error.isEmpty(), !c.failed) << reply.error.toStdString();
        if (!c.failed) {
            EXPECT_EQ(reply.body, c.body);
        }
    }
}

/// Runs one GET against `port` and waits for its one answer.
std::optional<LoopbackHTTPReply> get(int port, std::chrono::milliseconds timeout = 30s) {
    QObject owner;
    std::optional<LoopbackHTTPReply> got;
    int calls = 0;
    LoopbackHTTPGet::start(static_cast<std::uint16_t>(port), "/health", timeout, &owner,
                           [&](const LoopbackHTTPReply& reply) {
                               got = reply;
                               ++calls;
                           });
    // Never before start() has returned: the caller's state is complete.
    EXPECT_FALSE(got);
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 60000));
    QTest::qWait(20);
    EXPECT_LE(calls, 1);
    return got;
}

/// A peer on the loopback address that does `serve` with each connection.
struct Peer {
    QTcpServer server;
    QByteArray received;
    explicit Peer(std::function<void(QTcpSocket*, Peer&)> serve) {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, serve] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                serve(socket, *this);
        });
    }
    int port() const { return server.serverPort(); }
};

TEST(LoopbackHTTPGet, SendsOneRequestAndReadsTheReplyToTheEnd) {
    // The reply comes in pieces, the body larger than one read.
    const QByteArray body(100'000, 'x');
    Peer peer([&](QTcpSocket* socket, Peer& self) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &self, body] {
            self.received += socket->readAll();
            if (!self.received.contains("\r\n\r\n")) return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
            socket->write(body.left(50'000));
            socket->flush();
            QTimer::singleShot(50, socket, [socket, body] {
                socket->write(body.mid(50'000));
                socket->disconnectFromHost();
            });
        });
    });
    const auto reply = get(peer.port());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->error, QString());
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, body);
    EXPECT_EQ(peer.received, "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" +
                                 QByteArray::number(peer.port()) + "\r\nConnection: close\r\n\r\n");
}

TEST(LoopbackHTTPGet, EveryFailureIsAnsweredOnce) {
    Peer silent([](QTcpSocket*, Peer&) {}); // holds the connection and says nothing
    Peer closing([](QTcpSocket* socket, Peer&) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [socket] { socket->disconnectFromHost(); });
    });
    const int nobody = test::freeLoopbackPort();
    ASSERT_NE(nobody, 0);

    const auto refused = get(nobody);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->status);
    EXPECT_FALSE(refused->error.isEmpty());

    const auto timedOut = get(silent.port(), 200ms);
    ASSERT_TRUE(timedOut);
    EXPECT_FALSE(timedOut->status);
    EXPECT_EQ(timedOut->error, "no reply within 200 ms");

    const auto closed = get(closing.port());
    ASSERT_TRUE(closed);
    EXPECT_FALSE(closed->status);
    EXPECT_EQ(closed->error, "the connection closed without a reply");
}

TEST(LoopbackHTTPGet, EndsWithItsOwnerWithoutAnswering) {
    // The peer holds the connection and says nothing; the deadline lies far
    // beyond the test, so only the owner's end can end the request.
    bool connected = false;
    bool closed = false;
    Peer silent([&](QTcpSocket* socket, Peer&) {
        connected = true;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [&] { closed = true; });
    });
    bool answered = false;
    {
        QObject owner;
        LoopbackHTTPGet::start(static_cast<std::uint16_t>(silent.port()), "/health", 600s, &owner,
                               [&](const LoopbackHTTPReply&) { answered = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return connected; }, 60000));
    }
    // Gone with its owner: its connection closes, and its deadline with it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, 60000));
    EXPECT_FALSE(answered);
}

} // namespace
} // namespace reelkit
