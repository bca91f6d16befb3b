#include "control/HTTPControlSettings.h"

#include <nlohmann/json.hpp>

#include "platform/JsonRecord.h"
#include "platform/UserDefaults.h"

namespace reelkit {
namespace {

using Json = nlohmann::ordered_json;

/// The member `key` unless it is absent or null, which both keep the default.
const Json* present(const Json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) return nullptr;
    return &*found;
}

void readBool(const Json& json, const char* key, bool& field) {
    if (present(json, key)) field = requireBool(json, key);
}

void readString(const Json& json, const char* key, std::string& field) {
    if (present(json, key)) field = requireString(json, key);
}

void readInteger(const Json& json, const char* key, std::int64_t& field) {
    if (present(json, key)) field = requireInteger(json, key);
}

void readMapping(const Json& json, const char* key, ExternalButtonMapping& field) {
    if (const Json* value = present(json, key)) field = ExternalButtonMapping::fromJson(*value);
}

} // namespace

const HTTPControlSettings& HTTPControlSettings::defaults() {
    static const HTTPControlSettings settings = [] {
        HTTPControlSettings made;
        made.syncButton1Mapping = ExternalButtonMapping::syncOneDefault();
        made.syncButton2Mapping = ExternalButtonMapping::syncTwoDefault();
        made.syncButton3Mapping = ExternalButtonMapping::syncThreeDefault();
        return made;
    }();
    return settings;
}

std::int64_t HTTPControlSettings::effectivePort(std::int64_t port) noexcept {
    return port >= 1024 && port <= 65535 ? port : fallbackPort;
}

Json HTTPControlSettings::toJson() const {
    Json json = Json::object();
    json["allow_lan_control"] = allowLANControl;
    json["bind_address"] = bindAddress;
    json["http_control_enabled"] = httpControlEnabled;
    json["port"] = port;
    json["require_confirmation_for_dangerous_commands"] = requireConfirmationForDangerousCommands;
    json["show_external_control_status"] = showExternalControlStatus;
    json["sync_button_1"] = syncButton1Mapping.toJson();
    json["sync_button_2"] = syncButton2Mapping.toJson();
    json["sync_button_3"] = syncButton3Mapping.toJson();
    return json;
}

HTTPControlSettings HTTPControlSettings::fromJson(const Json& json) {
    if (!json.is_object()) throw JsonRecordError("The control settings are not a JSON object.");
    HTTPControlSettings settings = defaults();
    readBool(json, "http_control_enabled", settings.httpControlEnabled);
    readString(json, "bind_address", settings.bindAddress);
    readInteger(json, "port", settings.port);
    readBool(json, "allow_lan_control", settings.allowLANControl);
    readBool(json, "require_confirmation_for_dangerous_commands",
             settings.requireConfirmationForDangerousCommands);
    readBool(json, "show_external_control_status", settings.showExternalControlStatus);
    readMapping(json, "sync_button_1", settings.syncButton1Mapping);
    readMapping(json, "sync_button_2", settings.syncButton2Mapping);
    readMapping(json, "sync_button_3", settings.syncButton3Mapping);
    return settings;
}

HTTPControlSettings HTTPControlSettings::failClosed() {
    HTTPControlSettings settings = defaults();
    settings.httpControlEnabled = false;
    return settings;
}

HTTPControlSettings HTTPControlSettings::load(const UserDefaults& defaults) {
    if (!defaults.contains(defaultsKey)) return HTTPControlSettings::defaults();
    const auto bytes = defaults.data(defaultsKey);
    if (!bytes) return failClosed();
    if (auto settings = decodeRecord<HTTPControlSettings>(*bytes)) return std::move(*settings);
    return failClosed();
}

void HTTPControlSettings::save(UserDefaults& defaults) const {
    std::string bytes;
    try {
        bytes = encodeRecord(*this);
    } catch (const std::exception&) {
        return;
    }
    defaults.setData(defaultsKey, bytes);
}

} // namespace reelkit
