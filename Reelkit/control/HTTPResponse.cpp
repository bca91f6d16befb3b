#include "control/HTTPResponse.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "control/CommandResponse.h"
#include "platform/JsonRecord.h"

namespace reelkit {

int statusCode(HTTPStatus status) noexcept {
    switch (status) {
    case HTTPStatus::ok:
        return 200;
    case HTTPStatus::badRequest:
        return 400;
    case HTTPStatus::forbidden:
        return 403;
    case HTTPStatus::notFound:
        return 404;
    case HTTPStatus::methodNotAllowed:
        return 405;
    case HTTPStatus::conflict:
        return 409;
    case HTTPStatus::internalServerError:
        return 500;
    case HTTPStatus::serviceUnavailable:
        return 503;
    }
    return 500;
}

std::string_view reasonPhrase(HTTPStatus status) noexcept {
    switch (status) {
    case HTTPStatus::ok:
        return "OK";
    case HTTPStatus::badRequest:
        return "Bad Request";
    case HTTPStatus::forbidden:
        return "Forbidden";
    case HTTPStatus::notFound:
        return "Not Found";
    case HTTPStatus::methodNotAllowed:
        return "Method Not Allowed";
    case HTTPStatus::conflict:
        return "Conflict";
    case HTTPStatus::internalServerError:
        return "Internal Server Error";
    case HTTPStatus::serviceUnavailable:
        return "Service Unavailable";
    }
    return "Internal Server Error";
}

std::string HTTPResponse::bytes() const {
    std::string text = fmt::format("HTTP/1.1 {} {}\r\n", statusCode(status), reasonPhrase(status));
    text += "Content-Type: application/json\r\n";
    text += fmt::format("Content-Length: {}\r\n", body.size());
    text += "Connection: close\r\n";
    text += "Cache-Control: no-store\r\n";
    for (const auto& [name, value] : headers)
        text += fmt::format("{}: {}\r\n", name, value);
    text += "\r\n";
    text += body;
    return text;
}

std::string replyJSON(const nlohmann::ordered_json& value) {
    return dumpSorted(value);
}

std::string errorJSON(std::string_view message, std::chrono::system_clock::time_point now) {
    try {
        CommandResponse response;
        response.message = std::string(message);
        response.timestamp = CommandResponse::timestampText(now);
        return replyJSON(response.toJson());
    } catch (const std::exception&) {
        return R"({"ok":false,"message":"encode error"})";
    }
}

HTTPResponse errorResponse(HTTPStatus status, std::string_view message,
                           std::chrono::system_clock::time_point now,
                           std::vector<std::pair<std::string, std::string>> headers) {
    return {status, std::move(headers), errorJSON(message, now)};
}

} // namespace reelkit
