#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace reelkit {

/// The statuses the control server answers with.
enum class HTTPStatus {
    ok,
    badRequest,
    forbidden,
    notFound,
    methodNotAllowed,
    conflict,
    internalServerError,
    /// Every connection slot is taken; sent with Retry-After.
    serviceUnavailable
};

int statusCode(HTTPStatus status) noexcept;
/// "OK", "Bad Request", "Forbidden", "Not Found", "Method Not Allowed",
/// "Conflict", "Internal Server Error", "Service Unavailable".
std::string_view reasonPhrase(HTTPStatus status) noexcept;

/// One reply of the control server: always JSON, always the last thing on
/// its connection.
struct HTTPResponse {
    HTTPStatus status = HTTPStatus::ok;
    /// Added after the fixed headers, in order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    /// The status line, Content-Type, Content-Length, Connection: close,
    /// Cache-Control: no-store, the extra headers, a blank line, the body.
    std::string bytes() const;
};

/// The JSON text of a reply value: pretty-printed with the keys of every
/// object in ascending order.
/// @throws std::exception when the value cannot be written (invalid UTF-8).
std::string replyJSON(const nlohmann::ordered_json& value);

/// The error body: a command response with `ok` false, no command, the
/// message and the time. Never fails: a body that cannot be written is the
/// fixed text {"ok":false,"message":"encode error"}.
std::string errorJSON(std::string_view message, std::chrono::system_clock::time_point now);

/// A reply carrying `reply` (any value with toJson()). A value that cannot
/// be written gives the error body "Failed to encode response." with the
/// same status.
template <class Reply>
HTTPResponse encodeJSON(const Reply& reply, HTTPStatus status,
                        std::chrono::system_clock::time_point now) {
    HTTPResponse response{status, {}, {}};
    try {
        response.body = replyJSON(reply.toJson());
    } catch (const std::exception&) {
        response.body = errorJSON("Failed to encode response.", now);
    }
    return response;
}

/// A reply whose body is errorJSON(message).
HTTPResponse errorResponse(HTTPStatus status, std::string_view message,
                           std::chrono::system_clock::time_point now,
                           std::vector<std::pair<std::string, std::string>> headers = {});

} // namespace reelkit
