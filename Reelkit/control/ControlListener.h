#pragma once

#include <cstdint>
#include <functional>

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace reelkit {

/// The control server's listening socket on 127.0.0.1, served by the event
/// loop. New connections are handed over as bare socket descriptors, to
/// ControlConnection. It works on the socket itself so that the program
/// needs no network module at start-up. Main thread only.
class ControlListener final : public QObject {
    Q_OBJECT

public:
    explicit ControlListener(QObject* parent = nullptr);
    ~ControlListener() override;

    /// Binds 127.0.0.1:`port` and listens. False with errorString() set
    /// when the port cannot be had.
    bool listen(std::uint16_t port);
    /// Closes the socket at once, so the port is free for a new listener.
    void close();
    /// The system's description of the last failure.
    const QString& errorString() const noexcept { return m_error; }

    /// Gets every accepted descriptor, non-blocking and closed on exec; it
    /// owns it from then on. Without a receiver the connection is closed.
    std::function<void(int fd)> onIncoming;

Q_SIGNALS:
    /// Accepting failed for a reason other than a connection that went away
    /// before it was taken; accepting is paused.
    void acceptError();

private:
    void acceptPending();
    void fail(int error);

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QString m_error;
};

} // namespace reelkit
