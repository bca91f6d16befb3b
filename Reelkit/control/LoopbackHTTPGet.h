#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

namespace reelkit {

/// What one GET on this computer brought back.
struct LoopbackHTTPReply {
    /// The reply's status; nothing when no HTTP reply came.
    std::optional<int> status;
    QByteArray body;
    /// Why no complete reply came; empty when one did.
    QString error;
};

/// One HTTP/1.1 GET to 127.0.0.1, served by the event loop: the control
/// server's check of itself, made on the socket itself so that the program
/// needs no network module for it. Main thread only.
class LoopbackHTTPGet final : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(const LoopbackHTTPReply&)>;

    /// Sends GET `path` to 127.0.0.1:`port` and returns at once; `done` runs
    /// once, from the event loop, with the reply or the failure (also when
    /// nothing answers within `timeout`). The request is a child of `parent`
    /// and ends with it, without calling `done`.
    static void start(std::uint16_t port, const std::string& path,
                      std::chrono::milliseconds timeout, QObject* parent, Done done);

    /// The status and body of a whole reply as read up to the peer's end;
    /// error set when it is not one.
    static LoopbackHTTPReply parse(const QByteArray& bytes);

private:
    LoopbackHTTPGet(QByteArray request, std::chrono::milliseconds timeout, QObject* parent,
                    Done done);
    ~LoopbackHTTPGet() override;

    void connectTo(std::uint16_t port);
    void writable();
    void readable();
    void finish(LoopbackHTTPReply reply);
    void fail(const QString& why);

    int m_fd = -1;
    QByteArray m_request;
    qsizetype m_sent = 0;
    QByteArray m_received;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer* m_deadline = nullptr;
    Done m_done;
    bool m_finished = false;
};

} // namespace reelkit
