#include "control/HTTPControlStatus.h"

#include <fmt/format.h>

namespace reelkit {
namespace {

/// Stores `value` and tells `changed` when it differs; true when it did.
template <class T, class Owner, class Signal>
bool assign(T& field, const T& value, Owner* owner, Signal changed) {
    if (field == value) return false;
    field = value;
    emit(owner->*changed)();
    return true;
}

} // namespace

HTTPControlStatus::HTTPControlStatus(Clock clock, QObject* parent)
    : QObject(parent),
      m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {}

QString HTTPControlStatus::baseURLString() const {
    return QStringLiteral("http://") + m_bindAddress + QLatin1Char(':') +
           QString::fromStdString(fmt::format("{}", m_port));
}

void HTTPControlStatus::setEnabled(bool enabled) {
    assign(m_isEnabled, enabled, this, &HTTPControlStatus::isEnabledChanged);
}

void HTTPControlStatus::setRunning(bool running) {
    assign(m_isRunning, running, this, &HTTPControlStatus::isRunningChanged);
}

void HTTPControlStatus::setBindAddress(const QString& address) {
    if (assign(m_bindAddress, address, this, &HTTPControlStatus::bindAddressChanged))
        emit baseURLStringChanged();
}

void HTTPControlStatus::setPort(std::int64_t port) {
    if (assign(m_port, port, this, &HTTPControlStatus::portChanged)) emit baseURLStringChanged();
}

void HTTPControlStatus::setLastError(const std::optional<QString>& error) {
    assign(m_lastError, error, this, &HTTPControlStatus::lastErrorChanged);
}

void HTTPControlStatus::setLastRequestAt(const std::optional<TimePoint>& when) {
    assign(m_lastRequestAt, when, this, &HTTPControlStatus::lastRequestAtChanged);
}

void HTTPControlStatus::setLastRequestSource(const std::optional<QString>& source) {
    assign(m_lastRequestSource, source, this, &HTTPControlStatus::lastRequestSourceChanged);
}

void HTTPControlStatus::setLastCommand(const std::optional<QString>& command) {
    assign(m_lastCommand, command, this, &HTTPControlStatus::lastCommandChanged);
}

void HTTPControlStatus::setRequestCount(std::int64_t count) {
    assign(m_requestCount, count, this, &HTTPControlStatus::requestCountChanged);
}

void HTTPControlStatus::setLastHealthCheckAt(const std::optional<TimePoint>& when) {
    assign(m_lastHealthCheckAt, when, this, &HTTPControlStatus::lastHealthCheckAtChanged);
}

void HTTPControlStatus::setLastLocalTestSummary(const std::optional<LocalTestSummary>& summary) {
    assign(m_lastLocalTestSummary, summary, this, &HTTPControlStatus::lastLocalTestSummaryChanged);
}

void HTTPControlStatus::didStart(const QString& bindAddress, std::int64_t port) {
    setBindAddress(bindAddress);
    setPort(port);
    setRunning(true);
    setLastError(std::nullopt);
}

void HTTPControlStatus::didReceiveRequest(const QString& source,
                                          const std::optional<QString>& command) {
    setLastRequestAt(m_clock());
    setLastRequestSource(source);
    if (command) setLastCommand(command);
    setRequestCount(m_requestCount + 1);
}

} // namespace reelkit
