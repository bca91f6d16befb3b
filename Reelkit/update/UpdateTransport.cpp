#include "update/UpdateTransport.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace reelkit {

namespace {

constexpr qint64 kTransportChunk = 65536;

class UpdateNetworkFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One request on the calling thread's own network manager.
class UpdateLiveTransfer {
public:
    UpdateLiveTransfer(const UpdateHTTPRequest& request, bool allowLoopbackHttp, std::stop_token stop)
        : m_stop(std::move(stop)) {
        if (!updateLocationIsAllowed(request.url, allowLoopbackHttp)) {
            throw UpdateNetworkFailure("location not allowed");
        }
        QNetworkRequest networkRequest(request.url);
        for (const auto& [name, value] : request.headers) networkRequest.setRawHeader(name, value);
        networkRequest.setTransferTimeout(static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(request.timeout).count()));
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                    QNetworkRequest::UserVerifiedRedirectPolicy);
        m_reply.reset(m_manager.get(networkRequest));
        // Bounded: the network is paused while the reader is behind.
        m_reply->setReadBufferSize(4 * kTransportChunk);
        QNetworkReply* reply = m_reply.get();
        QObject::connect(reply, &QNetworkReply::redirected, reply,
                         [this, reply, allowLoopbackHttp](const QUrl& url) {
                             if (updateLocationIsAllowed(url, allowLoopbackHttp)) {
                                 emit reply->redirectAllowed();
                             } else {
                                 m_redirectRefused = true;
                                 reply->abort();
                             }
                         });
    }

    ~UpdateLiveTransfer() {
        if (m_reply && !m_reply->isFinished()) m_reply->abort();
    }

    UpdateHTTPResponse awaitHead() {
        waitUntil([this] { return m_reply->isFinished() || m_reply->bytesAvailable() > 0; });
        // The redirect's own status must not pass for the answer.
        if (m_redirectRefused) throw UpdateNetworkFailure("redirect to a location not allowed");
        UpdateHTTPResponse response;
        const auto status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) response.status = status.toInt();
        if (!response.status && m_reply->error() != QNetworkReply::NoError) {
            throw UpdateNetworkFailure(m_reply->errorString().toStdString());
        }
        const auto length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) response.expectedLength = length.toLongLong();
        return response;
    }

    std::optional<QByteArray> nextChunk() {
        waitUntil([this] { return m_reply->isFinished() || m_reply->bytesAvailable() >= kTransportChunk; });
        if (m_reply->isFinished() && m_reply->error() != QNetworkReply::NoError) {
            throw UpdateNetworkFailure(m_reply->errorString().toStdString());
        }
        if (m_reply->bytesAvailable() == 0) return std::nullopt;
        return m_reply->read(std::min<qint64>(kTransportChunk, m_reply->bytesAvailable()));
    }

    QByteArray readAll() {
        waitUntil([this] { return m_reply->isFinished(); });
        if (m_reply->error() != QNetworkReply::NoError &&
            !m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            throw UpdateNetworkFailure(m_reply->errorString().toStdString());
        }
        return m_reply->readAll();
    }

private:
    void waitUntil(const std::function<bool()>& done) {
        while (!done()) {
            if (m_stop.stop_requested()) throw UpdateTransferCancelled();
            QEventLoop loop;
            QNetworkReply* reply = m_reply.get();
            QObject::connect(reply, &QNetworkReply::readyRead, &loop, &QEventLoop::quit);
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            std::stop_callback wake(m_stop, [&loop] {
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
            if (done() || m_stop.stop_requested()) continue;
            loop.exec();
        }
    }

    struct ReplyDeleter {
        void operator()(QNetworkReply* reply) const { delete reply; }
    };
    std::stop_token m_stop;
    bool m_redirectRefused = false;
    QNetworkAccessManager m_manager;
    std::unique_ptr<QNetworkReply, ReplyDeleter> m_reply;
};

class UpdateLiveStream final : public UpdateByteStream {
public:
    UpdateLiveStream(const UpdateHTTPRequest& request, bool allowLoopbackHttp, std::stop_token stop)
        : m_transfer(request, allowLoopbackHttp, std::move(stop)), m_response(m_transfer.awaitHead()) {}
    UpdateHTTPResponse response() const override { return m_response; }
    std::optional<QByteArray> next() override { return m_transfer.nextChunk(); }

private:
    UpdateLiveTransfer m_transfer;
    UpdateHTTPResponse m_response;
};

} // namespace

bool updateLocationIsAllowed(const QUrl& url, bool allowLoopbackHttp) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const auto scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http") || !allowLoopbackHttp) return false;
    const auto host = url.host().toLower();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

bool updateLoopbackHttpAllowedInThisBuild() {
#ifdef REELKIT_UPDATE_LOOPBACK_HTTP
    return true;
#else
    return false;
#endif
}

UpdateTransport liveUpdateTransport(bool allowLoopbackHttp) {
    return [allowLoopbackHttp](const UpdateHTTPRequest& request) {
        UpdateLiveTransfer transfer(request, allowLoopbackHttp, {});
        auto response = transfer.awaitHead();
        auto body = transfer.readAll();
        return std::make_pair(std::move(body), response);
    };
}

UpdateByteSource liveUpdateByteSource(bool allowLoopbackHttp) {
    return [allowLoopbackHttp](const UpdateHTTPRequest& request,
                               std::stop_token stop) -> std::unique_ptr<UpdateByteStream> {
        return std::make_unique<UpdateLiveStream>(request, allowLoopbackHttp, std::move(stop));
    };
}

} // namespace reelkit
