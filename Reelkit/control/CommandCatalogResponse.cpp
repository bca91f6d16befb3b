/*
 * Builds the list of remote commands that GET /commands returns. The constructor turns each
 * AppCommand it is given into an owned description taken from the catalogue text, and stamps the
 * result with the same time form as a command reply. Serialising is a separate step: toJson()
 * writes the top-level keys and asks each description for its own object.
 */
#include "control/CommandCatalogResponse.h"

#include <nlohmann/json.hpp>

#include "control/CommandResponse.h"

namespace reelkit {

CommandDescription CommandDescription::of(AppCommand command) {
    const auto text = catalogText(command);
    CommandDescription description;
    description.name = std::string(toString(command));
    description.path = "/command/" + description.name;
    description.method = "POST";
    description.label = std::string(text.label);
    description.requiresConfirmation = text.requiresConfirmation;
    description.available = text.available;
    // Copied only when the catalogue gives a reason, because toJson() writes the key whenever this
    // optional is set.
    if (text.unavailableReason)
        description.unavailableReason = std::string(*text.unavailableReason);
    return description;
}

nlohmann::ordered_json CommandDescription::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["name"] = name;
    json["path"] = path;
    json["method"] = method;
    json["label"] = label;
    json["requiresConfirmation"] = requiresConfirmation;
    json["available"] = available;
    if (unavailableReason) json["unavailableReason"] = *unavailableReason;
    return json;
}

CommandCatalogResponse::CommandCatalogResponse(std::span<const AppCommand> commands,
                                               std::string serverVersion,
                                               std::chrono::system_clock::time_point now)
    : version(std::move(serverVersion))
    , timestamp(CommandResponse::timestampText(now)) {
    // The parameter hides the member of the same name, so the member needs `this->`; a bare
    // `commands` would mean the read-only span.
    for (AppCommand command : commands)
        this->commands.push_back(CommandDescription::of(command));
}

nlohmann::ordered_json CommandCatalogResponse::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["ok"] = ok;
    json["server"] = server;
    json["version"] = version;
    // Set to an array before the loop, so that no commands give [] and not a missing key.
    json["commands"] = nlohmann::ordered_json::array();
    for (const auto& command : commands)
        json["commands"].push_back(command.toJson());
    json["timestamp"] = timestamp;
    return json;
}

} // namespace reelkit
