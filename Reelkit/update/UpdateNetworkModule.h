#pragma once

// The boundary between the updater and the module that holds Qt's network
// access. The module is opened the first time the updater makes a request,
// so the network library and the TLS, proxy and name-resolution libraries
// it pulls in cost the program's start nothing.
//
// Both sides come from one build and share Qt's core library and the C++
// runtime, so the request, the response head and the bytes cross as the
// updater's own types; the version below refuses a module left over from
// another build. No exception leaves the module: every call returns a
// status, and the updater raises its own exception from it, so that a
// stopped transfer is caught as UpdateTransferCancelled however the module
// was loaded.

#include <cstdint>
#include <stop_token>
#include <string>

#include <QByteArray>
#include <QUrl>

#include "update/UpdateTransport.h"

extern "C" {

/// One request in flight, owned by the module.
struct ReelkitUpdateNetworkTransfer;

/// What a call of the module came to.
enum : std::int32_t {
    reelkitUpdateNetworkDone = 0,
    /// No response, or the transfer broke off: the reason is in `error`.
    reelkitUpdateNetworkFailed = 1,
    /// Stopped through the stop token.
    reelkitUpdateNetworkCancelled = 2,
};

/// Raised whenever a member is added, moved or changes meaning.
constexpr std::uint32_t reelkitUpdateNetworkVersion = 1;

/// Which locations may be fetched, the request's and every redirect's.
using ReelkitUpdateLocationCheck = bool (*)(const QUrl& url, bool allowLoopbackHttp);

struct ReelkitUpdateNetworkFunctions {
    std::uint32_t version;

    /// Starts `request` on the calling thread (which must have a Qt event
    /// dispatcher) and waits until the response's head is in, refusing the
    /// location and every redirect that `allowed` refuses. Done: `*transfer`
    /// is set, to be handed back through destroy, and `*response` filled.
    /// Otherwise `*transfer` is null.
    std::int32_t (*start)(const reelkit::UpdateHTTPRequest* request, bool allowLoopbackHttp,
                          ReelkitUpdateLocationCheck allowed, const std::stop_token* stop,
                          ReelkitUpdateNetworkTransfer** transfer,
                          reelkit::UpdateHTTPResponse* response, std::string* error);
    /// The next chunk of the body: 65,536 bytes, the last one shorter. At
    /// the end `*end` is set and `*chunk` left empty.
    std::int32_t (*next)(ReelkitUpdateNetworkTransfer* transfer, QByteArray* chunk, bool* end,
                         std::string* error);
    /// The whole remaining body, once the transfer has finished.
    std::int32_t (*readAll)(ReelkitUpdateNetworkTransfer* transfer, QByteArray* body,
                            std::string* error);
    /// Aborts the transfer if it still runs, and frees it.
    void (*destroy)(ReelkitUpdateNetworkTransfer* transfer);
};

/// The module's one entry point.
const ReelkitUpdateNetworkFunctions* reelkit_update_network_functions();
}

/// The entry point's name, for dlsym.
#define REELKIT_UPDATE_NETWORK_ENTRY "reelkit_update_network_functions"
