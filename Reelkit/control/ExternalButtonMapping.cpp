#include "control/ExternalButtonMapping.h"

#include <nlohmann/json.hpp>

#include "platform/JsonRecord.h"

namespace reelkit {
namespace {

ExternalButtonMapping makeDefault(const char* label, AppCommand command) {
    return {Uuid::random(), label, "sync", command, true};
}

} // namespace

const ExternalButtonMapping& ExternalButtonMapping::syncOneDefault() {
    static const ExternalButtonMapping mapping = makeDefault("Sync 1", AppCommand::syncSelectedJob);
    return mapping;
}

const ExternalButtonMapping& ExternalButtonMapping::syncTwoDefault() {
    static const ExternalButtonMapping mapping = makeDefault("Sync 2", AppCommand::syncSelectedJob2);
    return mapping;
}

const ExternalButtonMapping& ExternalButtonMapping::syncThreeDefault() {
    static const ExternalButtonMapping mapping = makeDefault("Sync 3", AppCommand::syncSelectedJob3);
    return mapping;
}

nlohmann::ordered_json ExternalButtonMapping::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["command"] = std::string(toString(command));
    json["enabled"] = enabled;
    json["id"] = id.toString();
    json["label"] = label;
    json["module"] = module;
    return json;
}

ExternalButtonMapping ExternalButtonMapping::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw JsonRecordError("A button mapping is not a JSON object.");
    ExternalButtonMapping mapping;
    const auto idText = requireString(json, "id");
    const auto id = Uuid::fromString(idText);
    if (!id) throw JsonRecordError("The button mapping's id \"" + idText + "\" is not a UUID.");
    mapping.id = *id;
    mapping.label = requireString(json, "label");
    mapping.module = requireString(json, "module");
    const auto commandName = requireString(json, "command");
    const auto command = appCommandFromString(commandName);
    if (!command)
        throw JsonRecordError("The button mapping's command \"" + commandName +
                              "\" is not a known command.");
    mapping.command = *command;
    mapping.enabled = requireBool(json, "enabled");
    return mapping;
}

} // namespace reelkit
