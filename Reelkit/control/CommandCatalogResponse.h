#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/AppCommand.h"

namespace reelkit {

/// One command as the catalogue lists it. The texts are constants of the
/// command; they do not follow the state of the sync module.
struct CommandDescription {
    /// The wire name.
    std::string name;
    /// "/command/" + name.
    std::string path;
    /// "POST" for every command.
    std::string method;
    std::string label;
    bool requiresConfirmation = false;
    bool available = false;
    /// Present exactly when the command is not available; the key is left
    /// out when absent.
    std::optional<std::string> unavailableReason;

    static CommandDescription of(AppCommand command);
    nlohmann::ordered_json toJson() const;
};

/// The answer to GET /commands.
struct CommandCatalogResponse {
    bool ok = true;
    std::string server = "running";
    std::string version;
    /// One per command given, in the order given (twice when given twice).
    std::vector<CommandDescription> commands;
    std::string timestamp;

    CommandCatalogResponse(std::span<const AppCommand> commands, std::string serverVersion,
                           std::chrono::system_clock::time_point now);
    nlohmann::ordered_json toJson() const;
};

} // namespace reelkit
