#pragma once

#include <chrono>
#include <string>

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

namespace reelkit {

/// One accepted connection of the control server: it gathers one request,
/// sends one reply and closes. It works on the socket itself rather than a
/// QTcpSocket, which can neither answer a peer that has already shut down
/// its sending side nor shut down its own: after the reply it stops
/// writing, reads and drops whatever the peer still sends for a short
/// while, then closes, so that a reply to a peer still sending (a refused
/// oversized header) is not lost to a reset. Main thread only.
class ControlConnection : public QObject {
    Q_OBJECT

public:
    struct Timing {
        /// From acceptance to the end of the request line; then the
        /// connection is closed without a reply.
        std::chrono::milliseconds requestLineTimeout{2'000};
        /// From acceptance to the end of the header; then the connection is
        /// closed without a reply.
        std::chrono::milliseconds headerTimeout{10'000};
        /// For the whole reply to be taken by a peer that reads slowly.
        std::chrono::milliseconds writeTimeout{10'000};
        /// After the reply, how long what the peer still sends is drained.
        std::chrono::milliseconds drainTime{1'000};
    };

    /// Takes ownership of the connected socket `fd`; `remote` names the peer
    /// in log lines.
    ControlConnection(int fd, QString remote, Timing timing, QObject* parent = nullptr);
    ~ControlConnection() override;

    const QString& remote() const noexcept { return m_remote; }
    /// Still waiting for its request (neither answered nor closed).
    bool isReading() const noexcept { return m_phase == Phase::reading; }
    /// Starts the header clocks and reads what has arrived already, so a
    /// request sent with the connection is complete (and signalled) before
    /// this returns.
    void start();
    /// Stops reading, sends `bytes`, then shuts down writing, drains and
    /// closes. A send error just closes.
    void sendAndClose(const std::string& bytes);
    /// Closes at once, without a reply.
    void close();

Q_SIGNALS:
    /// The header is complete, or the peer finished sending: everything
    /// gathered so far. Reading has stopped.
    void requestGathered(const QByteArray& bytes);
    /// More than the header limit arrived without a blank line. Reading has stopped.
    void headerTooLarge();
    /// Reading failed; the description is the system's.
    void receiveFailed(const QString& description);
    /// No complete header within the header time-out. Reading has stopped.
    void idleTimedOut();
    /// The socket is closed; emitted once.
    void finished();

private:
    enum class Phase { reading, answering, writing, draining, closed };

    void readable();
    void writable();
    void gather();
    void drain();
    void deadlineReached();
    void startDeadline(std::chrono::milliseconds after);
    void stopReading();

    int m_fd;
    QString m_remote;
    Timing m_timing;
    Phase m_phase = Phase::reading;
    std::string m_gathered;
    bool m_awaitingRequestLine = true;
    QElapsedTimer m_sinceAccepted;
    std::string m_outgoing;
    std::size_t m_sent = 0;
    QSocketNotifier* m_readNotifier;
    QSocketNotifier* m_writeNotifier;
    QTimer* m_deadline;
};

} // namespace reelkit
