#include <QCoreApplication>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTest>

#include <nlohmann/json.hpp>

#include "ControlFixture.h"
#include "RawClient.h"
#include "control/CommandRouter.h"
#include "control/HTTPControlStatus.h"
#include "control/LocalControlServer.h"

namespace reelkit {
namespace {

using namespace std::chrono_literals;
using test::RawClient;

class LocalControlServerTest : public test::ControlFixture {
protected:
    LogBuffer log{scheduler};
    HTTPControlStatus status{now};
    std::shared_ptr<test::FakeRevealer> revealer = std::make_shared<test::FakeRevealer>();
    CommandRouter router{log, {.clock = now, .revealer = revealer}};
    HTTPControlSettings settings = withPort(test::freeLoopbackPort());
    std::unique_ptr<LocalControlServer> server;

    void SetUp() override {
        router.setAppModel(app.get());
        server = makeServer();
    }

    static HTTPControlSettings withPort(int port) {
        HTTPControlSettings made = HTTPControlSettings::defaults();
        made.port = port;
        return made;
    }

    std::unique_ptr<LocalControlServer> makeServer(LocalControlServer::Options options = {}) {
        options.clock = now;
        options.timing.drainTime = 300ms;
        return std::make_unique<LocalControlServer>(
            router, log, status, [this] { return settings; }, std::move(options));
    }

    int port() const { return static_cast<int>(settings.port); }

    void startRunning(LocalControlServer& which) {
        which.start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return which.state().kind == LocalControlServer::State::Kind::running; }, 5000));
    }

    static std::string errorReply(HTTPStatus code, std::string_view message,
                                  std::vector<std::pair<std::string, std::string>> headers = {}) {
        return errorResponse(code, message, now(), std::move(headers)).bytes();
    }

    static std::string commandReply(HTTPStatus code, const CommandResponse& response) {
        return encodeJSON(response, code, now()).bytes();
    }

    static CommandResponse refusal(std::string command, std::string message,
                                   std::optional<bool> confirmation = std::nullopt) {
        return {false, std::move(command), std::move(message), "2026-01-02T03:04:05Z",
                confirmation};
    }

    /// Lets zero-time events (listener reports, deferred deletes) happen.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    /// The JSON body of a reply.
    static nlohmann::json body(const std::string& reply) {
        const auto start = reply.find("\r\n\r\n");
        return start == std::string::npos ? nlohmann::json()
                                          : nlohmann::json::parse(reply.substr(start + 4));
    }
};

TEST_F(LocalControlServerTest, EveryRouteAndFailureAnswersAsDocumented) {
    settings.syncButton2Mapping.enabled = false;
    startRunning(*server);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
    const std::string info =
        "Reelkit control server running on 127.0.0.1:" + std::to_string(port()) +
        ". GET /health, /status, /commands, /control/buttons. POST /command/<name>. GET or "
        "POST /button/sync1, /button/sync2, /button/sync3.";
    using H = HTTPStatus;
    struct Case {
        std::string request;
        std::string reply;
    };
    const std::string health = "HTTP/1.1 200 OK\r\nContent-Type: "
                               "application/json\r\nContent-Length: 98\r\nConnection: close\r\n"
                               "Cache-Control: no-store\r\n\r\n{\n  \"app\": \"Reelkit\",\n  "
                               "\"ok\": true,\n  \"server\": \"running\",\n"
                               "  \"timestamp\": \"2026-01-02T03:04:05Z\"\n}";
    const Case cases[] = {
        {"GET /health HTTP/1.1\r\n" + host + "\r\n", health},
        {"get /health http/1.1\r\n\r\n", health},
        {"GET /health?x=1 HTTP/1.1\r\n\r\n", health},
        {"GET /health/ HTTP/1.1\r\n\r\n", errorReply(H::notFound, "Unknown route '/health/'.")},
        {"GET /Health HTTP/1.1\r\n\r\n", errorReply(H::notFound, "Unknown route '/Health'.")},
        {"GET /health\r\n\r\n", errorReply(H::badRequest, "Malformed request.")},
        {"GET /health HTTP/1.1 extra\r\n\r\n", errorReply(H::badRequest, "Malformed request.")},
        {"GET * HTTP/1.1\r\n\r\n", errorReply(H::badRequest, "Malformed request.")},
        {"POST /health HTTP/1.1\r\n\r\n",
         errorReply(H::methodNotAllowed, "Only GET is supported here.", {{"Allow", "GET"}})},
        {"PUT /status HTTP/1.1\r\n\r\n",
         errorReply(H::methodNotAllowed, "Only GET is supported here.", {{"Allow", "GET"}})},
        {"DELETE /button/sync1 HTTP/1.1\r\n\r\n",
         errorReply(H::methodNotAllowed, "Button routes require GET or POST.",
                    {{"Allow", "GET, POST"}})},
        {"GET /command/syncSelectedJob HTTP/1.1\r\n\r\n",
         errorReply(H::methodNotAllowed, "Command routes require POST.", {{"Allow", "POST"}})},
        {"POST /command/ HTTP/1.1\r\n\r\n",
         commandReply(H::notFound,
                      {false, std::nullopt, "Unknown command ''. GET /commands for the catalog.",
                       "2026-01-02T03:04:05Z", std::nullopt})},
        {"POST /command/SyncSelectedJob HTTP/1.1\r\n\r\n",
         commandReply(H::notFound,
                      {false, std::nullopt,
                       "Unknown command 'SyncSelectedJob'. GET /commands for the catalog.",
                       "2026-01-02T03:04:05Z", std::nullopt})},
        {"POST / HTTP/1.1\r\n\r\n", errorReply(H::notFound, "Unknown route '/'.")},
        {"GET / HTTP/1.1\r\n\r\n", errorReply(H::ok, info)},
        {"POST /command/exportReport HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}",
         commandReply(H::badRequest,
                      refusal("exportReport", "Report export not yet implemented."))},
        {"POST /command/ejectCompletedDrives HTTP/1.1\r\n\r\n",
         commandReply(
             H::forbidden,
             refusal("ejectCompletedDrives",
                     "Eject Completed Drives requires in-app confirmation and is not currently "
                     "executable from HTTP.",
                     true))},
        {"POST /command/cancelSync HTTP/1.1\r\n\r\n",
         commandReply(H::badRequest, refusal("cancelSync", "No sync is currently running."))},
        {"GET /button/sync1 HTTP/1.1\r\n" + host + "\r\n",
         commandReply(H::badRequest,
                      refusal("syncSelectedJob",
                              "No source selected in Sync 1. Set the source in the app first."))},
        {"POST /button/sync2 HTTP/1.1\r\n\r\n",
         commandReply(H::forbidden, refusal("syncSelectedJob2", "Button Sync 2 is disabled."))},
        {"GET /status HTTP/1.1\r\nHost: evil.example:" + std::to_string(port()) + "\r\n\r\n",
         errorReply(H::forbidden, "Forbidden: the Host header does not name this control server.")},
        {"POST /button/sync1 HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n\r\n",
         errorReply(H::forbidden, "Forbidden: requests from web pages are not accepted.")},
        {"GET /button/sync1 HTTP/1.1\r\n" + host + "Sec-Fetch-Site: cross-site\r\n\r\n",
         errorReply(H::forbidden, "Forbidden: requests from web pages are not accepted.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::exchange(port(), c.request), c.reply) << c.request;

    // Counted: the two button requests that passed the guard and the five
    // POSTs to a command route, unknown names included; not the refused,
    // malformed or read-only ones.
    EXPECT_EQ(status.requestCount(), 7);
    EXPECT_EQ(status.lastRequestSource(), QStringLiteral("LocalHTTP POST Button Sync 2"));
    EXPECT_EQ(status.lastCommand(), QStringLiteral("syncSelectedJob2"));
    EXPECT_EQ(status.lastHealthCheckAt(), now());

    const auto lines = messages(log);
    const auto has = [&lines](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    EXPECT_TRUE(has("HTTPControl: routed /button/sync1 to syncSelectedJob"));
    EXPECT_TRUE(has("HTTPControl: routed /command/exportReport to exportReport"));
    for (const char* closing :
         {"HTTPControl: 200 ok", "HTTPControl: 400 bad request", "HTTPControl: 403 forbidden",
          "HTTPControl: 404 not found", "HTTPControl: 405 method not allowed"})
        EXPECT_TRUE(has(closing)) << closing;
    const auto requestLine = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("HTTPControl: GET /health from 127.0.0.1:", 0) == 0;
    });
    EXPECT_NE(requestLine, lines.end());
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) {
                               return line.rfind("HTTPControl: malformed request from 127.0.0.1:",
                                                 0) == 0;
                           }),
              lines.end());
}

TEST_F(LocalControlServerTest, ATriggerWhileTheSlotRunsIsAConflict) {
    startRunning(*server);
    app->sync().setSlotStates(1, {SyncJobState::Preparing{}});
    const auto refused = refusal("syncSelectedJob", "Sync 1 is already in progress.");
    for (const std::string request : {"GET /button/sync1 HTTP/1.1\r\n\r\n", "POST /command/syncSelectedJob HTTP/1.1\r\n\r\n"}) {
        const auto reply = test::exchange(port(), request);
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 409 Conflict") << request;
        EXPECT_EQ(body(reply)["message"], refused.message) << request;
    }
    app->sync().setSlotStates(1, {SyncJobState::Idle{}});
}

TEST_F(LocalControlServerTest, ReadRoutesDescribeTheServerAndItsButtons) {
    settings.syncButton3Mapping.label = "Card C";
    settings.syncButton3Mapping.command = AppCommand::openSourceFolder;
    startRunning(*server);
    test::exchange(port(), "POST /command/exportReport HTTP/1.1\r\n\r\n");

    const auto statusReply = body(test::exchange(
        port(), "GET http://127.0.0.1:" + std::to_string(port()) + "/status HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(statusReply["server"], "running");
    EXPECT_EQ(statusReply["page"], "sync");
    EXPECT_EQ(statusReply["sync"]["state"], "idle");
    EXPECT_EQ(statusReply["httpControl"],
              nlohmann::json::parse(
                  R"({"bindAddress":"127.0.0.1","enabled":true,"lastCommand":"exportReport",
                  "lastRequestAt":"2026-01-02T03:04:05Z","port":)" +
                  std::to_string(port()) + R"(,"requestCount":1,"running":true})"));

    const auto buttons = body(test::exchange(port(), "GET /control/buttons HTTP/1.1\r\n\r\n"));
    ASSERT_EQ(buttons["buttons"].size(), 3u);
    EXPECT_EQ(buttons["buttons"][2]["label"], "Card C");
    EXPECT_EQ(buttons["buttons"][2]["command"], "openSourceFolder");
    EXPECT_EQ(buttons["buttons"][2]["endpoint"], "/button/sync3");

    const auto commands = body(test::exchange(port(), "GET /commands HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(commands["commands"].size(), 11u);
    EXPECT_EQ(commands["version"], "1.0");

    // GET /health is not a counted request.
    test::exchange(port(), "GET /health HTTP/1.1\r\n\r\n");
    EXPECT_EQ(status.requestCount(), 1);
}

TEST_F(LocalControlServerTest, APeerThatFinishedSendingIsStillAnswered) {
    startRunning(*server);
    struct Case {
        std::string request;
        std::string statusLine;
    };
    const Case cases[] = {{"GET /health HTTP/1.1\n\n", "HTTP/1.1 200 OK\r\n"},
                          {"GET /health HTTP/1.1", "HTTP/1.1 200 OK\r\n"},
                          {"", "HTTP/1.1 400 Bad Request\r\n"}};
    for (const Case& c : cases) {
        RawClient client(port());
        client.send(c.request);
        client.finishSending();
        const std::string reply = client.readToEnd();
        EXPECT_EQ(reply.substr(0, c.statusLine.size()), c.statusLine) << c.request;
        EXPECT_FALSE(client.reset());
    }
}

TEST_F(LocalControlServerTest, AnOversizedHeaderGetsOneCompleteRefusal) {
    startRunning(*server);
    RawClient client(port());
    client.send("GET /health HTTP/1.1\r\nX-Pad: " + std::string(70'000, 'a'));
    const std::string reply = client.readToEnd();
    // The rest of the header was still arriving when the reply went out: it
    // must be drained, not reset away with the reply.
    EXPECT_FALSE(client.reset());
    EXPECT_EQ(reply, errorReply(HTTPStatus::badRequest, "Request headers exceeded 64 KiB."));
    for (const auto& line : messages(log))
        EXPECT_EQ(line.find("HTTPControl: GET"), std::string::npos) << line;
}

TEST_F(LocalControlServerTest, IdleConnectionsAreClosedAndTheirNumberIsCapped) {
    server.reset();
    server = makeServer({.timing = {.headerTimeout = 1500ms}, .maxConnections = 3});
    startRunning(*server);

    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 3; ++i)
        idle.push_back(std::make_unique<RawClient>(port()));
    idle[0]->send("GET /health HTTP/1.1\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->openConnections() == 3; }, 5000));

    RawClient refused(port());
    EXPECT_EQ(refused.readToEnd(), "");
    EXPECT_TRUE(refused.ended());
    EXPECT_EQ(server->openConnections(), 3);

    // The header clock closes all three without a reply; then there is room again.
    for (auto& client : idle) {
        EXPECT_EQ(client->readToEnd(), "");
        EXPECT_TRUE(client->ended());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->openConnections() == 0; }, 5000));
    EXPECT_EQ(test::exchange(port(), "GET /health HTTP/1.1\r\n\r\n").substr(0, 15),
              "HTTP/1.1 200 OK");

    const auto lines = messages(log);
    EXPECT_EQ(
        std::count(
            lines.begin(), lines.end(),
            "HTTPControl: 3 connections are open; refusing new connections until one closes."),
        1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("no complete request in time.") !=
                                       std::string::npos;
                            }),
              3);
}

TEST_F(LocalControlServerTest, StartStopAndSettingsChangesFollowTheSwitchAndThePort) {
    settings.httpControlEnabled = false;
    server->start();
    EXPECT_EQ(server->state(), LocalControlServer::State::stopped());
    EXPECT_FALSE(status.isRunning());
    EXPECT_FALSE(RawClient(port()).connected());

    settings.httpControlEnabled = true;
    server->applyNewSettings(settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.isRunning(); }, 5000));
    server->start();
    HTTPControlSettings mappingOnly = settings;
    mappingOnly.syncButton1Mapping.label = "Other";
    server->applyNewSettings(mappingOnly);
    server->applyNewSettings(settings);
    EXPECT_TRUE(RawClient(port()).connected());

    const int oldPort = port();
    settings = withPort(test::freeLoopbackPort());
    server->applyNewSettings(settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.isRunning(); }, 5000));
    EXPECT_EQ(status.baseURLString().toStdString(), "http://127.0.0.1:" + std::to_string(port()));
    EXPECT_FALSE(RawClient(oldPort).connected());
    EXPECT_TRUE(RawClient(port()).connected());

    settings.httpControlEnabled = false;
    server->applyNewSettings(settings);
    server->applyNewSettings(settings);
    EXPECT_FALSE(status.isEnabled());
    EXPECT_FALSE(RawClient(port()).connected());

    EXPECT_EQ(messages(log),
              (std::vector<std::string>{
                  "Local control server: disabled in Settings.",
                  "Local control server listening on 127.0.0.1:" + std::to_string(oldPort) + ".",
                  "Local control server stopped.",
                  "Local control server listening on 127.0.0.1:" + std::to_string(port()) + ".",
                  "Local control server stopped.",
                  "Local control server stopped.",
              }));
}

TEST_F(LocalControlServerTest, TheLANSettingsOpenNothingBeyondThisComputer) {
    settings.bindAddress = "0.0.0.0";
    settings.allowLANControl = true;
    startRunning(*server);
    EXPECT_EQ(server->activeBindAddress(), "127.0.0.1");
    EXPECT_EQ(status.bindAddress(), "127.0.0.1");
    std::optional<QHostAddress> external;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            external = address;
    if (!external) GTEST_SKIP() << "no network address besides the loopback one";
    EXPECT_FALSE(RawClient(port(), external->toIPv4Address()).connected())
        << external->toString().toStdString();
    EXPECT_TRUE(RawClient(port()).connected());
}

TEST_F(LocalControlServerTest, AFailedStartIsReportedAndALaterStartTriesAgain) {
    auto occupant = std::make_unique<QTcpServer>();
    ASSERT_TRUE(occupant->listen(QHostAddress::LocalHost, static_cast<quint16>(port())));
    server->start();
    EXPECT_EQ(server->state().kind, LocalControlServer::State::Kind::failed);
    EXPECT_FALSE(status.isRunning());
    ASSERT_TRUE(status.lastError());
    EXPECT_TRUE(status.lastError()->startsWith(QStringLiteral("Failed to start: ")))
        << status.lastError()->toStdString();
    EXPECT_EQ(messages(log).back(), "Local control server: " + status.lastError()->toStdString());

    occupant.reset();
    startRunning(*server);
    EXPECT_FALSE(status.lastError());
    EXPECT_TRUE(status.isRunning());
}

TEST_F(LocalControlServerTest, EventsOfReplacedListenersAreIgnored) {
    // Stopped before its listener reported ready: the late report must not
    // mark the server running.
    server->start();
    server->stop();
    settle();
    EXPECT_EQ(server->state(), LocalControlServer::State::stopped());
    EXPECT_FALSE(status.isRunning());

    // Started twice before ready: one listener, one ready line.
    server->start();
    server->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.isRunning(); }, 5000));
    settle();
    const auto lines = messages(log);
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(),
                   "Local control server listening on 127.0.0.1:" + std::to_string(port()) + "."),
        1);
    EXPECT_EQ(test::exchange(port(), "GET /health HTTP/1.1\r\n\r\n").substr(0, 15),
              "HTTP/1.1 200 OK");
}

TEST_F(LocalControlServerTest, TheLocalTestAsksTheServerItself) {
    // Against the server's own port while it does not listen.
    startRunning(*server);
    server->stop();
    server->runLocalConnectionTest();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.lastLocalTestSummary().has_value(); }, 10000));
    EXPECT_FALSE(status.lastLocalTestSummary()->passed);
    EXPECT_TRUE(
        status.lastLocalTestSummary()->detail.startsWith(QStringLiteral("Request failed: ")))
        << status.lastLocalTestSummary()->detail.toStdString();

    startRunning(*server);
    status.setLastLocalTestSummary(std::nullopt);
    server->runLocalConnectionTest();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.lastLocalTestSummary().has_value(); }, 10000));
    EXPECT_TRUE(status.lastLocalTestSummary()->passed);
    EXPECT_EQ(status.lastLocalTestSummary()->detail.toStdString(),
              "GET /health returned 200 from http://127.0.0.1:" + std::to_string(port()) +
                  "/health.");
    EXPECT_EQ(status.lastLocalTestSummary()->checkedAt, now());
    EXPECT_EQ(status.lastHealthCheckAt(), now());
    EXPECT_EQ(status.requestCount(), 0);
}

} // namespace
} // namespace reelkit
