// The module that holds Qt's network access for the updater: every request
// is made here, behind the functions of UpdateNetworkModule.h. Built as a
// loadable module of its own, linked to Qt's network library, and opened on
// first use (UpdateNetworkLibrary).

#include "update/UpdateNetworkModule.h"
#include "platform/OwnModuleBuildId.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

using reelkit::UpdateHTTPRequest;
using reelkit::UpdateHTTPResponse;

constexpr qint64 kTransportChunk = 65536;

// The module's own exceptions, turned into a status before a call returns.
class NetworkFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class Cancelled {};

} // namespace

// One request on the calling thread's own network manager.
struct ReelkitUpdateNetworkTransfer {
    ReelkitUpdateNetworkTransfer(const UpdateHTTPRequest& request, bool allowLoopbackHttp,
                                 ReelkitUpdateLocationCheck allowed, std::stop_token stop)
        : m_stop(std::move(stop)) {
        if (!allowed(request.url, allowLoopbackHttp)) throw NetworkFailure("location not allowed");
        QNetworkRequest networkRequest(request.url);
        for (const auto& [name, value] : request.headers) networkRequest.setRawHeader(name, value);
        networkRequest.setTransferTimeout(static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(request.timeout).count()));
        m_timeoutSeconds = static_cast<long long>(request.timeout.count());
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                    QNetworkRequest::UserVerifiedRedirectPolicy);
        m_reply.reset(m_manager.get(networkRequest));
        // Bounded: the network is paused while the reader is behind.
        m_reply->setReadBufferSize(4 * kTransportChunk);
        QNetworkReply* reply = m_reply.get();
        QObject::connect(reply, &QNetworkReply::redirected, reply,
                         [this, reply, allowed, allowLoopbackHttp](const QUrl& url) {
                             if (allowed(url, allowLoopbackHttp)) {
                                 emit reply->redirectAllowed();
                             } else {
                                 m_redirectRefused = true;
                                 reply->abort();
                             }
                         });
    }

    ~ReelkitUpdateNetworkTransfer() {
        if (m_reply && !m_reply->isFinished()) m_reply->abort();
    }

    UpdateHTTPResponse awaitHead() {
        waitUntil([this] { return m_reply->isFinished() || m_reply->bytesAvailable() > 0; });
        // The redirect's own status must not pass for the answer.
        if (m_redirectRefused) throw NetworkFailure("redirect to a location not allowed");
        UpdateHTTPResponse response;
        const auto status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) response.status = status.toInt();
        if (!response.status && m_reply->error() != QNetworkReply::NoError) {
            throw NetworkFailure(m_reply->errorString().toStdString());
        }
        const auto length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) response.expectedLength = length.toLongLong();
        return response;
    }

    std::optional<QByteArray> nextChunk() {
        // Bytes are taken out of the reply as they come: a time-out aborts
        // the reply, which drops what it still holds. What came before a
        // failure is handed over first, so that the failure is told with the
        // true count of bytes received.
        waitUntil([this] {
            takeAvailable();
            return m_reply->isFinished() || m_pending.size() >= kTransportChunk;
        });
        takeAvailable();
        if (!m_pending.isEmpty()) {
            QByteArray chunk = m_pending.left(kTransportChunk);
            m_pending.remove(0, chunk.size());
            return chunk;
        }
        if (m_reply->isFinished() && m_reply->error() != QNetworkReply::NoError) {
            throw NetworkFailure(failureText());
        }
        return std::nullopt;
    }

    QByteArray readAll() {
        waitUntil([this] { return m_reply->isFinished(); });
        if (m_reply->error() != QNetworkReply::NoError &&
            !m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            throw NetworkFailure(m_reply->errorString().toStdString());
        }
        return m_reply->readAll();
    }

private:
    void takeAvailable() {
        if (m_reply->bytesAvailable() > 0) m_pending.append(m_reply->readAll());
    }

    // Qt reports its transfer time-out as "Operation canceled", which reads
    // as if someone had stopped the transfer.
    std::string failureText() const {
        if (m_reply->error() == QNetworkReply::OperationCanceledError && !m_stop.stop_requested() &&
            !m_redirectRefused)
            return "the site sent nothing for " + std::to_string(m_timeoutSeconds) +
                   (m_timeoutSeconds == 1 ? " second" : " seconds");
        return m_reply->errorString().toStdString();
    }

    void waitUntil(const std::function<bool()>& done) {
        while (!done()) {
            if (m_stop.stop_requested()) throw Cancelled();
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
    long long m_timeoutSeconds = 0;
    /// Taken from the reply, not yet handed over; under two chunks and the
    /// reply's read buffer.
    QByteArray m_pending;
    bool m_redirectRefused = false;
    QNetworkAccessManager m_manager;
    std::unique_ptr<QNetworkReply, ReplyDeleter> m_reply;
};

namespace {

using Transfer = ReelkitUpdateNetworkTransfer;

// Runs one call, turning whatever it throws into a status and a sentence.
template <class Call> std::int32_t guarded(std::string* error, Call&& call) {
    try {
        call();
        return reelkitUpdateNetworkDone;
    } catch (const Cancelled&) {
        return reelkitUpdateNetworkCancelled;
    } catch (const std::exception& failure) {
        if (error) *error = failure.what();
    } catch (...) {
        if (error) *error = "the network transfer failed";
    }
    return reelkitUpdateNetworkFailed;
}

std::int32_t start(const UpdateHTTPRequest* request, bool allowLoopbackHttp, ReelkitUpdateLocationCheck allowed,
                   const std::stop_token* stop, Transfer** transfer, UpdateHTTPResponse* response,
                   std::string* error) {
    *transfer = nullptr;
    return guarded(error, [&] {
        auto made = std::make_unique<Transfer>(*request, allowLoopbackHttp, allowed,
                                               stop ? *stop : std::stop_token{});
        *response = made->awaitHead();
        *transfer = made.release();
    });
}

std::int32_t next(Transfer* transfer, QByteArray* chunk, bool* end, std::string* error) {
    return guarded(error, [&] {
        auto got = transfer->nextChunk();
        *end = !got;
        *chunk = got ? std::move(*got) : QByteArray();
    });
}

std::int32_t readAll(Transfer* transfer, QByteArray* body, std::string* error) {
    return guarded(error, [&] { *body = transfer->readAll(); });
}

void destroy(Transfer* transfer) {
    delete transfer;
}

const ReelkitUpdateNetworkFunctions functions{
    reelkitUpdateNetworkVersion, &start, &next, &readAll, &destroy,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const ReelkitUpdateNetworkFunctions*
reelkit_update_network_functions() {
    return &functions;
}

REELKIT_DEFINE_MODULE_BUILD_ID
