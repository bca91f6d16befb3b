#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include "control/ControlConnection.h"
#include "control/HTTPControlSettings.h"
#include "control/HTTPResponse.h"

namespace reelkit {

class CommandRouter;
class ControlListener;
class HTTPControlStatus;
class LogBuffer;
struct HTTPRequest;

/// Time-outs and limits of the local control server.
struct ControlServerOptions {
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    /// Header, write and drain times of every connection.
    ControlConnection::Timing timing;
    /// Connections served at once; more are answered 503. The last slot
    /// goes to a connection that has sent its request.
    int maxConnections = 32;
    /// How long the local connection test waits for its answer.
    std::chrono::milliseconds localTestTimeout{3'000};
    /// The time of replies; the system clock when empty.
    Clock clock;
    /// The user whose process holds the other end of an accepted loopback
    /// connection; nothing when it cannot be told. Empty: the kernel's
    /// socket tables (LoopbackPeerOwner::ownerOfPeer).
    std::function<std::optional<uid_t>(int fd)> peerOwner;
};

/// The local HTTP/1.1 server through which control surfaces on this computer
/// (button panels, scripts) start sync slots and read the application's
/// state. It listens on 127.0.0.1 only and accepts loopback peers only,
/// whatever the settings' address and LAN switch say, and of those only the
/// processes of the user running the application: another account on the
/// same computer is answered 403. Each connection carries one request and
/// one reply. Requests that a web page could have sent are refused (see
/// ControlRequestGuard). Main thread only: the sockets are served by the
/// event loop without blocking it.
class LocalControlServer : public QObject {
    Q_OBJECT

public:
    /// The server's own view of its listener.
    struct State {
        enum class Kind { failed, stopped, running };
        Kind kind = Kind::stopped;
        /// Why it failed; empty otherwise.
        QString message;

        static State stopped() { return {Kind::stopped, {}}; }
        static State running() { return {Kind::running, {}}; }
        static State failed(QString message) { return {Kind::failed, std::move(message)}; }
        friend bool operator==(const State&, const State&) = default;
    };

    /// Yields the current settings each time it is called; never cached.
    using SettingsProvider = std::function<HTTPControlSettings()>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    using Options = ControlServerOptions;

    static constexpr std::int64_t defaultPort = HTTPControlSettings::fallbackPort;

    /// `router`, `log` and `status` must outlive the server.
    LocalControlServer(CommandRouter& router, LogBuffer& log, HTTPControlStatus& status,
                       SettingsProvider settingsProvider, Options options = {},
                       QObject* parent = nullptr);
    ~LocalControlServer() override;

    const State& state() const noexcept { return m_state; }
    /// Always "127.0.0.1".
    const QString& activeBindAddress() const noexcept { return m_activeBindAddress; }
    /// The port of the last listener made.
    std::int64_t activePort() const noexcept { return m_activePort; }
    /// Connections being served; refusals being sent are not counted.
    int openConnections() const noexcept { return static_cast<int>(m_connections.size()); }

    /// Listens on the settings' port (32132 when it is outside 1024...65535)
    /// when the settings enable the server and it is not running already.
    /// The server becomes running when the listener reports ready, from the
    /// event loop.
    void start();
    /// Closes the listener and logs that the server stopped, also when it
    /// was not running. Open connections finish their one reply.
    void stop();
    /// Stops, starts or restarts for changed settings; a change that touches
    /// neither the switch nor the port used leaves a running server alone.
    void applyNewSettings(const HTTPControlSettings& settings);
    /// Sends GET /health to the server's own address and stores the verdict
    /// in the status when the answer (or the failure) arrives. Returns at
    /// once; writes nothing to the control log.
    void runLocalConnectionTest();

Q_SIGNALS:
    void stateChanged();

private:
    void setState(State state);
    void startListener(const QString& bindAddress, std::int64_t port);
    void dropListener();
    void recordFailure(const QString& message);
    void listenerReady(ControlListener* listener);
    void listenerFailed(ControlListener* listener);
    void handleNewConnection(int fd);
    HTTPResponse busyReply() const;
    /// Sends `reply` on a connection that is not served, within the bound
    /// on refusals in flight.
    void refuse(int fd, const QString& remote, const HTTPResponse& reply);
    /// Why the loopback peer on `fd` is not served, or nothing when it is a
    /// process of the user running the application.
    std::optional<QString> foreignPeer(int fd) const;
    void connectionFinished(ControlConnection* connection);
    void dispatchRequest(ControlConnection* connection, const QByteArray& bytes);
    HTTPResponse route(const HTTPRequest& request);
    HTTPResponse handleButtonRequest(int slot, const std::string& method);
    HTTPResponse handleCommandRequest(const std::string& method, const std::string& path);
    void send(ControlConnection* connection, const HTTPResponse& response);
    std::chrono::system_clock::time_point now() const;

    CommandRouter& m_router;
    LogBuffer& m_log;
    HTTPControlStatus& m_status;
    SettingsProvider m_settingsProvider;
    Options m_options;
    State m_state;
    ControlListener* m_listener = nullptr;
    QString m_activeBindAddress = QStringLiteral("127.0.0.1");
    std::int64_t m_activePort = defaultPort;
    std::vector<ControlConnection*> m_connections;
    /// The connection in the last free slot while it is still reading.
    QPointer<ControlConnection> m_lastSlot;
    /// 503 replies being sent.
    int m_refusals = 0;
    bool m_refusingConnections = false;
};

} // namespace reelkit
