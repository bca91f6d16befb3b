/*
 * Converts a command reply to and from its JSON form, and formats the time that replies carry.
 * Reading is strict: a wrong shape throws instead of yielding a half-filled reply.
 */
#include "control/CommandResponse.h"

#include <nlohmann/json.hpp>

#include "platform/JsonRecord.h"
#include "platform/TextFormat.h"

namespace reelkit {

std::string CommandResponse::timestampText(std::chrono::system_clock::time_point when) {
    return isoUtcTimestamp(when);
}

nlohmann::ordered_json CommandResponse::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["ok"] = ok;
    // Both arms are wrapped in the JSON type because the conditional operator needs one common
    // type for a string and a null.
    json["command"] = command ? nlohmann::ordered_json(*command) : nlohmann::ordered_json(nullptr);
    json["message"] = message;
    json["timestamp"] = timestamp;
    if (requiresConfirmation) json["requiresConfirmation"] = *requiresConfirmation;
    return json;
}

// `conflict` is not read and stays false, so a reply that had it set does not compare equal after
// a round trip.
CommandResponse CommandResponse::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw JsonRecordError("A command response is not a JSON object.");
    CommandResponse response;
    response.ok = requireBool(json, "ok");
    // Null is sorted out first, so requireString() sees only a present, non-null value.
    if (const auto found = json.find("command"); found != json.end() && !found->is_null())
        response.command = requireString(json, "command");
    response.message = requireString(json, "message");
    response.timestamp = requireString(json, "timestamp");
    if (const auto found = json.find("requiresConfirmation");
        found != json.end() && !found->is_null())
        response.requiresConfirmation = requireBool(json, "requiresConfirmation");
    return response;
}

} // namespace reelkit
