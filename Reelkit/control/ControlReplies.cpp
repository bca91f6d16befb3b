#include "control/ControlReplies.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "control/HTTPControlSettings.h"
#include "platform/JsonRecord.h"
#include "platform/UTF8Text.h"

namespace reelkit {

nlohmann::ordered_json HealthResponse::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["ok"] = ok;
    json["app"] = app;
    json["server"] = server;
    json["timestamp"] = timestamp;
    return json;
}

HealthResponse HealthResponse::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw JsonRecordError("A health reply is not a JSON object.");
    HealthResponse health;
    health.ok = requireBool(json, "ok");
    health.app = requireString(json, "app");
    health.server = requireString(json, "server");
    health.timestamp = requireString(json, "timestamp");
    return health;
}

nlohmann::ordered_json HTTPControlStatusPayload::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["enabled"] = enabled;
    json["running"] = running;
    json["bindAddress"] = bindAddress;
    json["port"] = port;
    if (lastRequestAt) json["lastRequestAt"] = *lastRequestAt;
    if (lastCommand) json["lastCommand"] = *lastCommand;
    json["requestCount"] = requestCount;
    return json;
}

nlohmann::ordered_json AppStatusResponse::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["ok"] = ok;
    json["app"] = app;
    json["server"] = server;
    json["version"] = version;
    json["timestamp"] = timestamp;
    json["httpControl"] = httpControl.toJson();
    json["page"] = page;
    json["sync"] = sync.toJson();
    json["watches"] = nlohmann::ordered_json::array();
    for (const auto& watch : watches) json["watches"].push_back(watch.toJson());
    return json;
}

nlohmann::ordered_json WatchStatusPayload::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["watch"] = watch;
    json["state"] = state;
    // Outside text: a name that is not UTF-8 must not cost the whole reply.
    json["status"] = validUTF8(status);
    if (folder) json["folder"] = validUTF8(*folder);
    return json;
}

ButtonDescription ButtonDescription::of(int slot, const ExternalButtonMapping& mapping) {
    ButtonDescription button;
    button.id = fmt::format("sync{}", slot);
    button.label = mapping.label;
    button.module = mapping.module;
    button.command = std::string(toString(mapping.command));
    button.enabled = mapping.enabled;
    button.endpoint = "/button/" + button.id;
    return button;
}

nlohmann::ordered_json ButtonDescription::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = id;
    json["label"] = label;
    json["module"] = module;
    json["command"] = command;
    json["enabled"] = enabled;
    json["endpoint"] = endpoint;
    return json;
}

ButtonCatalogResponse ButtonCatalogResponse::of(const HTTPControlSettings& settings) {
    ButtonCatalogResponse catalog;
    catalog.buttons = {ButtonDescription::of(1, settings.syncButton1Mapping),
                       ButtonDescription::of(2, settings.syncButton2Mapping),
                       ButtonDescription::of(3, settings.syncButton3Mapping)};
    return catalog;
}

nlohmann::ordered_json ButtonCatalogResponse::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["ok"] = ok;
    json["app"] = app;
    json["buttons"] = nlohmann::ordered_json::array();
    for (const auto& button : buttons)
        json["buttons"].push_back(button.toJson());
    return json;
}

} // namespace reelkit
