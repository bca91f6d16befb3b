#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <QObject>
#include <QString>

namespace reelkit {

/// What people and control surfaces see of the local control server:
/// switched on, listening, where, the last failure, the last counted
/// request and health check, and the last local connection test. Nothing of
/// it is stored; every launch starts from the initial values. Each setter
/// compares first and notifies only its own field's observers (and those of
/// baseURLString() for the address and port). Main thread only.
class HTTPControlStatus : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using TimePoint = std::chrono::system_clock::time_point;

    /// The outcome of the last local connection test.
    struct LocalTestSummary {
        bool passed = false;
        QString detail;
        TimePoint checkedAt;
        friend bool operator==(const LocalTestSummary&, const LocalTestSummary&) = default;
    };

    /// @param clock the time of a request; the system clock when empty.
    explicit HTTPControlStatus(Clock clock = {}, QObject* parent = nullptr);

    bool isEnabled() const noexcept { return m_isEnabled; }
    bool isRunning() const noexcept { return m_isRunning; }
    const QString& bindAddress() const noexcept { return m_bindAddress; }
    std::int64_t port() const noexcept { return m_port; }
    const std::optional<QString>& lastError() const noexcept { return m_lastError; }
    const std::optional<TimePoint>& lastRequestAt() const noexcept { return m_lastRequestAt; }
    const std::optional<QString>& lastRequestSource() const noexcept { return m_lastRequestSource; }
    const std::optional<QString>& lastCommand() const noexcept { return m_lastCommand; }
    std::int64_t requestCount() const noexcept { return m_requestCount; }
    const std::optional<TimePoint>& lastHealthCheckAt() const noexcept { return m_lastHealthCheckAt; }
    const std::optional<LocalTestSummary>& lastLocalTestSummary() const noexcept {
        return m_lastLocalTestSummary;
    }

    /// "http://" + bindAddress + ":" + port in plain digits.
    QString baseURLString() const;

    void setEnabled(bool enabled);
    void setRunning(bool running);
    void setBindAddress(const QString& address);
    void setPort(std::int64_t port);
    void setLastError(const std::optional<QString>& error);
    void setLastRequestAt(const std::optional<TimePoint>& when);
    void setLastRequestSource(const std::optional<QString>& source);
    void setLastCommand(const std::optional<QString>& command);
    void setRequestCount(std::int64_t count);
    void setLastHealthCheckAt(const std::optional<TimePoint>& when);
    void setLastLocalTestSummary(const std::optional<LocalTestSummary>& summary);

    /// The listener is ready: address, port, running, and the last error
    /// cleared, in that order.
    void didStart(const QString& bindAddress, std::int64_t port);
    /// A counted request arrived: its time, source and command (kept as it
    /// was when none is given), and one more request.
    void didReceiveRequest(const QString& source, const std::optional<QString>& command);

Q_SIGNALS:
    void isEnabledChanged();
    void isRunningChanged();
    void bindAddressChanged();
    void portChanged();
    void baseURLStringChanged();
    void lastErrorChanged();
    void lastRequestAtChanged();
    void lastRequestSourceChanged();
    void lastCommandChanged();
    void requestCountChanged();
    void lastHealthCheckAtChanged();
    void lastLocalTestSummaryChanged();

private:
    Clock m_clock;
    bool m_isEnabled = false;
    bool m_isRunning = false;
    QString m_bindAddress = QStringLiteral("127.0.0.1");
    std::int64_t m_port = 32132;
    std::optional<QString> m_lastError;
    std::optional<TimePoint> m_lastRequestAt;
    std::optional<QString> m_lastRequestSource;
    std::optional<QString> m_lastCommand;
    std::int64_t m_requestCount = 0;
    std::optional<TimePoint> m_lastHealthCheckAt;
    std::optional<LocalTestSummary> m_lastLocalTestSummary;
};

} // namespace reelkit
