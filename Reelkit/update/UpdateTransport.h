#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QUrl>

namespace reelkit {

/// One GET request of the updater.
struct UpdateHTTPRequest {
    QUrl url;
    /// In the order they are sent.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    std::chrono::seconds timeout{15};
    /// Ends the transfer early (UpdateTransferCancelled) once stopped.
    std::stop_token stop;
};

/// What the response's head said.
struct UpdateHTTPResponse {
    /// The HTTP status; nothing for a response that is not HTTP.
    std::optional<int> status;
    /// The declared body length; -1 when none was sent.
    std::int64_t expectedLength = -1;
};

/// The transfer was stopped through its stop token.
class UpdateTransferCancelled : public std::runtime_error {
public:
    UpdateTransferCancelled() : std::runtime_error("cancelled") {}
};

/// Fetches a whole body. Throws on any failure to get a response.
using UpdateTransport =
    std::function<std::pair<QByteArray, UpdateHTTPResponse>(const UpdateHTTPRequest&)>;

/// A body read in chunks.
class UpdateByteStream {
public:
    virtual ~UpdateByteStream() = default;
    virtual UpdateHTTPResponse response() const = 0;
    /// The next chunk; nothing at the end. Throws when the transfer fails,
    /// UpdateTransferCancelled when it was stopped.
    virtual std::optional<QByteArray> next() = 0;
};

/// Starts a request and returns once the response's head is in. Throws when
/// no response came, UpdateTransferCancelled when it was stopped.
using UpdateByteSource =
    std::function<std::unique_ptr<UpdateByteStream>(const UpdateHTTPRequest&, std::stop_token)>;

/// Which locations the updater may talk to: https only; plain http only to
/// the loopback host and only when `allowLoopbackHttp` (test builds).
bool updateLocationIsAllowed(const QUrl& url, bool allowLoopbackHttp);

/// Whether this build lets the updater use http on the loopback host.
bool updateLoopbackHttpAllowedInThisBuild();

/// Qt's network access on the calling thread (it runs a local event loop
/// while it waits), refusing redirects to locations not allowed. It lives
/// in a module opened by the first request, not when this is made; a
/// request fails ("the update network module could not be opened: REASON")
/// when the module cannot be opened, as it would with the network down.
UpdateTransport liveUpdateTransport(bool allowLoopbackHttp = updateLoopbackHttpAllowedInThisBuild());

/// The same, delivering the body in chunks of 65,536 bytes (the last one
/// shorter) through a bounded read buffer.
UpdateByteSource liveUpdateByteSource(bool allowLoopbackHttp = updateLoopbackHttpAllowedInThisBuild());

} // namespace reelkit
