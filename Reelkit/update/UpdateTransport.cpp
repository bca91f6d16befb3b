#include "update/UpdateTransport.h"

#include <memory>
#include <string>

#include "update/UpdateNetworkLibrary.h"

namespace reelkit {

namespace {

class UpdateNetworkFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised here, on this side of the module, from what a call of it came to.
void raiseFailure(std::int32_t status, const std::string& error) {
    if (status == reelkitUpdateNetworkCancelled) throw UpdateTransferCancelled();
    if (status != reelkitUpdateNetworkDone) throw UpdateNetworkFailure(error);
}

// One request made through the network module, which is opened by the
// first request of the process rather than when the program starts.
class UpdateLiveTransfer {
public:
    UpdateLiveTransfer(const UpdateHTTPRequest& request, bool allowLoopbackHttp, const std::stop_token& stop)
        : m_module(UpdateNetworkLibrary::get()) {
        ReelkitUpdateNetworkTransfer* transfer = nullptr;
        std::string error;
        const auto status = m_module.start(&request, allowLoopbackHttp, &updateLocationIsAllowed, &stop, &transfer,
                                           &m_response, &error);
        m_transfer.reset(transfer);
        raiseFailure(status, error);
    }

    const UpdateHTTPResponse& response() const { return m_response; }

    std::optional<QByteArray> nextChunk() {
        QByteArray chunk;
        bool end = false;
        std::string error;
        const auto status = m_module.next(m_transfer.get(), &chunk, &end, &error);
        raiseFailure(status, error);
        if (end) return std::nullopt;
        return chunk;
    }

    QByteArray readAll() {
        QByteArray body;
        std::string error;
        const auto status = m_module.readAll(m_transfer.get(), &body, &error);
        raiseFailure(status, error);
        return body;
    }

private:
    struct Release {
        void (*destroy)(ReelkitUpdateNetworkTransfer*);
        void operator()(ReelkitUpdateNetworkTransfer* transfer) const { destroy(transfer); }
    };
    const ReelkitUpdateNetworkFunctions& m_module;
    UpdateHTTPResponse m_response;
    std::unique_ptr<ReelkitUpdateNetworkTransfer, Release> m_transfer{nullptr, Release{m_module.destroy}};
};

class UpdateLiveStream final : public UpdateByteStream {
public:
    UpdateLiveStream(const UpdateHTTPRequest& request, bool allowLoopbackHttp, const std::stop_token& stop)
        : m_transfer(request, allowLoopbackHttp, stop) {}
    UpdateHTTPResponse response() const override { return m_transfer.response(); }
    std::optional<QByteArray> next() override { return m_transfer.nextChunk(); }

private:
    UpdateLiveTransfer m_transfer;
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
        UpdateLiveTransfer transfer(request, allowLoopbackHttp, request.stop);
        auto body = transfer.readAll();
        return std::make_pair(std::move(body), transfer.response());
    };
}

UpdateByteSource liveUpdateByteSource(bool allowLoopbackHttp) {
    return [allowLoopbackHttp](const UpdateHTTPRequest& request,
                               std::stop_token stop) -> std::unique_ptr<UpdateByteStream> {
        return std::make_unique<UpdateLiveStream>(request, allowLoopbackHttp, stop);
    };
}

} // namespace reelkit
