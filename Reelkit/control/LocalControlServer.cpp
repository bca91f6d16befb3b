#include "control/LocalControlServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <QTimer>

#include "control/CommandCatalogResponse.h"
#include "control/CommandRouter.h"
#include "control/ControlListener.h"
#include "control/ControlReplies.h"
#include "control/ControlRequestGuard.h"
#include "control/HTTPControlStatus.h"
#include "control/HTTPRequest.h"
#include "control/LoopbackHTTPGet.h"
#include "control/LoopbackPeerOwner.h"
#include "core/LogBuffer.h"
#include "platform/JsonRecord.h"
#include "platform/LogText.h"
#include "platform/QtText.h"

namespace reelkit {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr const char* controlVersion = "1.0";

/// The most characters of one piece of request text that a log line or
/// the status keeps: the control log holds thousands of lines, and requests
/// may carry paths of 64 KiB.
constexpr std::size_t maxWireCharacters = 200;

/// Text from the wire, made safe and short for one log line: escaped, and
/// cut after maxWireCharacters characters with a note of its full length.
QString wire(std::string_view text) {
    std::size_t end = 0;
    for (std::size_t count = 0; end < text.size() && count < maxWireCharacters; ++count) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    QString kept = qs(escapeLogControlCharacters(text.substr(0, end)));
    if (end < text.size())
        kept += QStringLiteral("\u2026 (cut; %1 bytes in all)").arg(text.size());
    return kept;
}

LogSeverity severityOf(HTTPStatus status) {
    switch (status) {
    case HTTPStatus::ok:
        return LogSeverity::success;
    case HTTPStatus::internalServerError:
        return LogSeverity::error;
    default:
        return LogSeverity::warning;
    }
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

/// "<host>:<port>" of the peer, and whether it is on this computer.
std::pair<QString, bool> describePeer(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const auto unknown = std::make_pair(QStringLiteral("unknown peer"), false);
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return unknown;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        if (!::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text)) return unknown;
        // 127.0.0.0/8 is all this computer.
        const bool loopback = (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
        return {QString::fromLatin1(text) + QLatin1Char(':') + QString::number(ntohs(v4.sin_port)),
                loopback};
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (!::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text)) return unknown;
        bool loopback = IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) loopback = v6.sin6_addr.s6_addr[12] == 127;
        return {QString::fromLatin1(text) + QLatin1Char(':') + QString::number(ntohs(v6.sin6_port)),
                loopback};
    }
    return unknown;
}

} // namespace

LocalControlServer::LocalControlServer(CommandRouter& router, LogBuffer& log,
                                       HTTPControlStatus& status, SettingsProvider settingsProvider,
                                       Options options, QObject* parent)
    : QObject(parent)
    , m_router(router)
    , m_log(log)
    , m_status(status)
    , m_settingsProvider(std::move(settingsProvider))
    , m_options(std::move(options)) {
    if (!m_options.clock) m_options.clock = [] { return std::chrono::system_clock::now(); };
}

LocalControlServer::~LocalControlServer() {
    // Connections and the listener are children; they close their sockets
    // as they go. Nothing may reach the log or the status from here on.
    if (m_listener) m_listener->onIncoming = nullptr;
}

std::chrono::system_clock::time_point LocalControlServer::now() const {
    return m_options.clock();
}

void LocalControlServer::setState(State state) {
    if (m_state == state) return;
    m_state = std::move(state);
    emit stateChanged();
}

void LocalControlServer::applyNewSettings(const HTTPControlSettings& settings) {
    m_status.setEnabled(settings.httpControlEnabled);
    const std::int64_t port = HTTPControlSettings::effectivePort(settings.port);
    if (!settings.httpControlEnabled) {
        stop();
        return;
    }
    if (m_state.kind != State::Kind::running) {
        start();
        return;
    }
    if (m_activeBindAddress == QLatin1String("127.0.0.1") && m_activePort == port) return;
    stop();
    start();
}

void LocalControlServer::start() {
    const HTTPControlSettings settings = m_settingsProvider();
    m_status.setEnabled(settings.httpControlEnabled);
    if (!settings.httpControlEnabled) {
        m_status.setRunning(false);
        m_log.append(LogSeverity::info,
                     QStringLiteral("Local control server: disabled in Settings."));
        return;
    }
    if (m_state.kind == State::Kind::running) return;
    startListener(QStringLiteral("127.0.0.1"), HTTPControlSettings::effectivePort(settings.port));
}

void LocalControlServer::stop() {
    dropListener();
    setState(State::stopped());
    m_status.setRunning(false);
    m_log.append(LogSeverity::info, QStringLiteral("Local control server stopped."));
}

void LocalControlServer::dropListener() {
    if (!m_listener) return;
    // Closed now, so the port is free for a restart at once; deleted later,
    // because this may run inside one of the listener's own signals.
    m_listener->onIncoming = nullptr;
    m_listener->close();
    m_listener->deleteLater();
    m_listener = nullptr;
}

void LocalControlServer::startListener(const QString& bindAddress, std::int64_t port) {
    // A listener that has not reported ready yet is replaced, not kept: it
    // holds the port the new one needs.
    dropListener();
    if (port < 1 || port > 65535) {
        recordFailure(QStringLiteral("Invalid port %1.").arg(port));
        return;
    }
    auto* listener = new ControlListener(this);
    // Loopback only: nothing on the network can reach the server, whatever
    // the stored address or LAN switch say.
    if (!listener->listen(static_cast<std::uint16_t>(port))) {
        const QString description = listener->errorString();
        delete listener;
        recordFailure(QStringLiteral("Failed to start: ") + description);
        return;
    }
    listener->onIncoming = [this, listener](int fd) {
        if (listener != m_listener) {
            ::close(fd);
            return;
        }
        handleNewConnection(fd);
    };
    connect(listener, &ControlListener::acceptError, this,
            [this, listener] { listenerFailed(listener); });
    m_listener = listener;
    m_activeBindAddress = bindAddress;
    m_activePort = port;
    // Ready is reported from the event loop, like every other listener
    // event; the listener as context drops it once the listener is gone.
    QTimer::singleShot(0, listener, [this, listener] { listenerReady(listener); });
}

void LocalControlServer::listenerReady(ControlListener* listener) {
    // A late event of a listener replaced or stopped since must not mark the
    // running server otherwise.
    if (listener != m_listener) return;
    setState(State::running());
    m_status.didStart(m_activeBindAddress, m_activePort);
    m_log.append(LogSeverity::success, QStringLiteral("Local control server listening on %1:%2.")
                                           .arg(m_activeBindAddress)
                                           .arg(m_activePort));
}

void LocalControlServer::listenerFailed(ControlListener* listener) {
    if (listener != m_listener) return;
    recordFailure(QStringLiteral("Listener failed: ") + listener->errorString());
}

void LocalControlServer::recordFailure(const QString& message) {
    setState(State::failed(message));
    m_status.setRunning(false);
    m_status.setLastError(message);
    m_log.append(LogSeverity::error, QStringLiteral("Local control server: ") + message);
    dropListener();
}

void LocalControlServer::handleNewConnection(int fd) {
    const auto [remote, loopback] = describePeer(fd);
    if (!loopback) {
        m_log.append(LogSeverity::warning,
                     QStringLiteral("HTTPControl: refused connection from %1: not this computer.")
                         .arg(remote));
        ::close(fd);
        return;
    }
    const bool full = openConnections() >= m_options.maxConnections;
    if (full) {
        if (!m_refusingConnections)
            // Said once per spell of refusals, so that a flood cannot flood the log.
            m_log.append(
                LogSeverity::warning,
                QStringLiteral("HTTPControl: %1 connections are open; refusing new connections "
                               "until one closes.")
                    .arg(m_options.maxConnections));
        m_refusingConnections = true;
        if (!m_lastSlot || !m_lastSlot->isReading()) {
            refuse(fd, remote, busyReply());
            return;
        }
    }
    // Only for a connection that would be served: the lookup reads the
    // kernel's socket tables.
    if (const auto why = foreignPeer(fd)) {
        m_log.append(LogSeverity::warning,
                     QStringLiteral("HTTPControl: refused connection from %1: %2").arg(remote, *why));
        refuse(fd, remote,
               errorResponse(HTTPStatus::forbidden,
                             "Forbidden: the control server answers only the processes of the user "
                             "running Reelkit.",
                             now()));
        return;
    }
    if (full) {
        // The last slot is kept for a connection that has sent its request:
        // one still waiting for it there gives way, so that connections
        // that never send anything cannot keep everyone else out.
        ControlConnection* evicted = m_lastSlot;
        m_lastSlot = nullptr;
        std::erase(m_connections, evicted);
        ++m_refusals;
        evicted->sendAndClose(busyReply().bytes());
    }

    const bool takesLastSlot = openConnections() == m_options.maxConnections - 1;
    auto* connection = new ControlConnection(fd, remote, m_options.timing, this);
    m_connections.push_back(connection);
    connect(connection, &ControlConnection::requestGathered, this,
            [this, connection](const QByteArray& bytes) { dispatchRequest(connection, bytes); });
    connect(connection, &ControlConnection::headerTooLarge, this, [this, connection] {
        send(connection,
             errorResponse(HTTPStatus::badRequest, "Request headers exceeded 64 KiB.", now()));
    });
    connect(connection, &ControlConnection::receiveFailed, this,
            [this, connection](const QString& description) {
                m_log.append(LogSeverity::warning,
                             QStringLiteral("Connection receive error: ") + description);
                connection->close();
            });
    connect(connection, &ControlConnection::idleTimedOut, this, [this, connection] {
        m_log.append(
            LogSeverity::warning,
            QStringLiteral("HTTPControl: closed connection from %1: no complete request in time.")
                .arg(connection->remote()));
        connection->close();
    });
    connect(connection, &ControlConnection::finished, this,
            [this, connection] { connectionFinished(connection); });
    connection->start();
    if (takesLastSlot && connection->isReading()) m_lastSlot = connection;
}

HTTPResponse LocalControlServer::busyReply() const {
    return errorResponse(HTTPStatus::serviceUnavailable,
                         "The control server is busy; try again in a moment.", now(),
                         Headers{{"Retry-After", "1"}});
}

void LocalControlServer::refuse(int fd, const QString& remote, const HTTPResponse& reply) {
    // Refusals in flight are bounded too: past that, a flood is closed
    // without a word.
    if (m_refusals >= m_options.maxConnections) {
        ::close(fd);
        return;
    }
    ++m_refusals;
    auto* refusal = new ControlConnection(fd, remote, m_options.timing, this);
    connect(refusal, &ControlConnection::finished, this,
            [this, refusal] { connectionFinished(refusal); });
    refusal->sendAndClose(reply.bytes());
}

std::optional<QString> LocalControlServer::foreignPeer(int fd) const {
    // TCP carries no credentials: any account on this computer can connect
    // to a loopback port. The kernel's socket tables name the owner of the
    // peer's socket; one that cannot be found is not trusted either.
    const auto owner =
        m_options.peerOwner ? m_options.peerOwner(fd) : LoopbackPeerOwner::ownerOfPeer(fd);
    if (!owner) return QStringLiteral("the user of the connecting process could not be found.");
    if (*owner != ::geteuid())
        return QStringLiteral("the connecting process belongs to another user (uid %1).").arg(*owner);
    return std::nullopt;
}

void LocalControlServer::connectionFinished(ControlConnection* connection) {
    if (std::erase(m_connections, connection) == 0) --m_refusals;
    if (m_lastSlot == connection) m_lastSlot = nullptr;
    if (openConnections() < m_options.maxConnections) m_refusingConnections = false;
    connection->deleteLater();
}

void LocalControlServer::dispatchRequest(ControlConnection* connection, const QByteArray& bytes) {
    const auto request = HTTPRequest::parse(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!request) {
        m_log.append(
            LogSeverity::warning,
            QStringLiteral("HTTPControl: malformed request from %1").arg(connection->remote()));
        send(connection, errorResponse(HTTPStatus::badRequest, "Malformed request.", now()));
        return;
    }
    m_log.append(LogSeverity::info,
                 QStringLiteral("HTTPControl: %1 %2 from %3")
                     .arg(wire(request->method), wire(request->path), connection->remote()));
    HTTPResponse response;
    if (const auto malformation = ControlRequestGuard::malformation(*request)) {
        response = errorResponse(HTTPStatus::badRequest, *malformation, now());
    } else if (const auto refusal = ControlRequestGuard::refusal(*request, m_activePort)) {
        m_log.append(
            LogSeverity::warning,
            QStringLiteral("HTTPControl: refused a request that may come from a web page."));
        response = errorResponse(HTTPStatus::forbidden, *refusal, now());
    } else {
        response = route(*request);
    }
    m_log.append(severityOf(response.status), QStringLiteral("HTTPControl: %1 %2")
                                                  .arg(statusCode(response.status))
                                                  .arg(qs(lowered(reasonPhrase(response.status)))));
    send(connection, response);
}

HTTPResponse LocalControlServer::route(const HTTPRequest& request) {
    const std::string& method = request.method;
    const std::string& path = request.path;
    const bool get = method == "GET";
    const bool getOrPost = get || method == "POST";
    const bool readRoute =
        path == "/health" || path == "/status" || path == "/commands" || path == "/control/buttons";
    int buttonSlot = 0;
    if (path == "/button/sync1") buttonSlot = 1;
    if (path == "/button/sync2") buttonSlot = 2;
    if (path == "/button/sync3") buttonSlot = 3;

    if (get && path == "/health") {
        m_status.setLastHealthCheckAt(now());
        HealthResponse health;
        health.timestamp = CommandResponse::timestampText(now());
        return encodeJSON(health, HTTPStatus::ok, now());
    }
    if (get && path == "/status") {
        const SyncStatusResponse sync = m_router.currentStatus();
        AppStatusResponse reply;
        reply.server = m_state.kind == State::Kind::running ? "running" : "stopped";
        reply.version = controlVersion;
        reply.timestamp = CommandResponse::timestampText(now());
        reply.httpControl.enabled = m_status.isEnabled();
        reply.httpControl.running = m_status.isRunning();
        reply.httpControl.bindAddress = m_status.bindAddress().toStdString();
        reply.httpControl.port = m_status.port();
        if (const auto& at = m_status.lastRequestAt())
            reply.httpControl.lastRequestAt = CommandResponse::timestampText(*at);
        if (const auto& command = m_status.lastCommand())
            reply.httpControl.lastCommand = command->toStdString();
        reply.httpControl.requestCount = m_status.requestCount();
        reply.page = sync.page;
        reply.sync = sync.sync;
        reply.watches = m_router.watchStatuses();
        return encodeJSON(reply, HTTPStatus::ok, now());
    }
    if (get && path == "/commands")
        return encodeJSON(CommandCatalogResponse(allAppCommands, controlVersion, now()),
                          HTTPStatus::ok, now());
    if (get && path == "/control/buttons")
        return encodeJSON(ButtonCatalogResponse::of(m_settingsProvider()), HTTPStatus::ok, now());
    if (getOrPost && buttonSlot > 0) return handleButtonRequest(buttonSlot, method);
    if (get && path == "/")
        return errorResponse(
            HTTPStatus::ok,
            fmt::format("Reelkit control server running on {}:{}. GET /health, /status, "
                        "/commands, /control/buttons. POST /command/<name>. GET or POST "
                        "/button/sync1, /button/sync2, /button/sync3.",
                        m_activeBindAddress.toStdString(), m_activePort),
            now());
    if (path.rfind("/command/", 0) == 0) return handleCommandRequest(method, path);
    if (readRoute)
        return errorResponse(HTTPStatus::methodNotAllowed, "Only GET is supported here.", now(),
                             Headers{{"Allow", "GET"}});
    if (buttonSlot > 0)
        return errorResponse(HTTPStatus::methodNotAllowed, "Button routes require GET or POST.",
                             now(), Headers{{"Allow", "GET, POST"}});
    return errorResponse(HTTPStatus::notFound, "Unknown route '" + path + "'.", now());
}

HTTPResponse LocalControlServer::handleButtonRequest(int slot, const std::string& method) {
    const HTTPControlSettings settings = m_settingsProvider();
    const ExternalButtonMapping& mapping = slot == 1   ? settings.syncButton1Mapping
                                           : slot == 2 ? settings.syncButton2Mapping
                                                       : settings.syncButton3Mapping;
    const QString buttonID = QStringLiteral("sync%1").arg(slot);
    const QString source = QStringLiteral("LocalHTTP %1 Button Sync %2").arg(qs(method)).arg(slot);
    const QString command = qs(toString(mapping.command));
    m_log.append(LogSeverity::info,
                 QStringLiteral("HTTPControl: routed /button/%1 to %2").arg(buttonID, command));
    m_status.didReceiveRequest(source, command);
    const CommandResponse response = m_router.handleButtonTap(mapping, buttonID, source);
    HTTPStatus status = HTTPStatus::badRequest;
    if (!mapping.enabled)
        status = HTTPStatus::forbidden;
    else if (response.ok)
        status = HTTPStatus::ok;
    else if (response.requiresConfirmation.value_or(false))
        status = HTTPStatus::forbidden;
    else if (response.conflict)
        status = HTTPStatus::conflict;
    return encodeJSON(response, status, now());
}

HTTPResponse LocalControlServer::handleCommandRequest(const std::string& method,
                                                      const std::string& path) {
    if (method != "POST")
        return errorResponse(HTTPStatus::methodNotAllowed, "Command routes require POST.", now(),
                             Headers{{"Allow", "POST"}});
    const std::string name = path.substr(std::string_view("/command/").size());
    const auto command = appCommandFromString(name);
    if (!command) {
        // The name is whatever the peer sent: only its escaped, shortened
        // form may stand as the last command.
        m_status.didReceiveRequest(QStringLiteral("LocalHTTP"), wire(name));
        CommandResponse unknown;
        unknown.message = "Unknown command '" + name + "'. GET /commands for the catalog.";
        unknown.timestamp = CommandResponse::timestampText(now());
        return encodeJSON(unknown, HTTPStatus::notFound, now());
    }
    m_log.append(
        LogSeverity::info,
        QStringLiteral("HTTPControl: routed %1 to %2").arg(wire(path), qs(toString(*command))));
    m_status.didReceiveRequest(QStringLiteral("LocalHTTP"), qs(toString(*command)));
    const CommandResponse response = m_router.handle(*command, QStringLiteral("LocalHTTP"));
    HTTPStatus status = HTTPStatus::badRequest;
    if (response.ok)
        status = HTTPStatus::ok;
    else if (response.requiresConfirmation.value_or(false))
        status = HTTPStatus::forbidden;
    else if (response.conflict)
        status = HTTPStatus::conflict;
    return encodeJSON(response, status, now());
}

void LocalControlServer::send(ControlConnection* connection, const HTTPResponse& response) {
    connection->sendAndClose(response.bytes());
}

void LocalControlServer::runLocalConnectionTest() {
    const QString urlText =
        QStringLiteral("http://%1:%2/health").arg(m_activeBindAddress).arg(m_activePort);
    // Straight to the loopback address: no proxy may carry it elsewhere.
    LoopbackHTTPGet::start(
        static_cast<std::uint16_t>(m_activePort), "/health", m_options.localTestTimeout, this,
        [this, urlText](const LoopbackHTTPReply& reply) {
            HTTPControlStatus::LocalTestSummary summary;
            const QByteArray& body = reply.body;
            if (!reply.error.isEmpty()) {
                summary.detail = QStringLiteral("Request failed: ") + reply.error;
            } else if (reply.status != 200) {
                summary.detail =
                    QStringLiteral("HTTP %1 \u2014 expected 200.").arg(reply.status.value_or(-1));
            } else {
                std::optional<HealthResponse> health;
                QString failure = QStringLiteral("The reply is not JSON.");
                if (const auto json = parseJson(std::string_view(
                        body.constData(), static_cast<std::size_t>(body.size())))) {
                    try {
                        health = HealthResponse::fromJson(*json);
                    } catch (const std::exception& error) {
                        failure = QString::fromUtf8(error.what());
                    }
                }
                if (!health) {
                    summary.detail = QStringLiteral("Request failed: ") + failure;
                } else if (health->ok && health->app == "Reelkit" && health->server == "running") {
                    summary.passed = true;
                    summary.detail =
                        QStringLiteral("GET /health returned 200 from %1.").arg(urlText);
                } else {
                    summary.detail =
                        QStringLiteral("Unexpected payload: ok=%1 app='%2' server='%3'")
                            .arg(health->ok ? QStringLiteral("true") : QStringLiteral("false"),
                                 qs(health->app), qs(health->server));
                }
            }
            summary.checkedAt = now();
            m_status.setLastLocalTestSummary(summary);
        });
}

} // namespace reelkit
