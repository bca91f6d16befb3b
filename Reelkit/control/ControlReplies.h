#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "control/SyncStatusResponse.h"

namespace reelkit {

struct ExternalButtonMapping;
struct HTTPControlSettings;

/// The answer to GET /health. `server` says "running" whatever the server's
/// own state: whoever reads it was answered.
struct HealthResponse {
    bool ok = true;
    std::string app = "Reelkit";
    std::string server = "running";
    std::string timestamp;

    nlohmann::ordered_json toJson() const;
    /// Every key required; others ignored.
    /// @throws JsonRecordError otherwise.
    static HealthResponse fromJson(const nlohmann::ordered_json& json);
};

/// A snapshot of the server status for GET /status.
struct HTTPControlStatusPayload {
    bool enabled = false;
    bool running = false;
    std::string bindAddress;
    std::int64_t port = 0;
    /// Left out when no button or command request came yet.
    std::optional<std::string> lastRequestAt;
    std::optional<std::string> lastCommand;
    std::int64_t requestCount = 0;

    nlohmann::ordered_json toJson() const;
};

/// One watched folder, for GET /status: whether it is really watched.
struct WatchStatusPayload {
    /// "sync1", "sync2", "sync3", "lutBurnIn" or "drx".
    std::string watch;
    /// "idle", "watching", "processing", "waiting" (its folder went away;
    /// watching resumes when it is back) or "error" (it stopped on an error,
    /// or the runs it starts are refused: it is not backing up).
    std::string state;
    /// The sentence the page shows.
    std::string status;
    /// The watched folder; left out when none was chosen.
    std::optional<std::string> folder;

    nlohmann::ordered_json toJson() const;
};

/// The answer to GET /status: the server, the sync module and the watches.
struct AppStatusResponse {
    bool ok = true;
    std::string app = "Reelkit";
    /// "running" only while the listener is ready; "stopped" otherwise.
    std::string server;
    /// The version of the control interface, not of the application.
    std::string version = "1.0";
    std::string timestamp;
    HTTPControlStatusPayload httpControl;
    std::string page;
    SyncState sync;
    std::vector<WatchStatusPayload> watches;

    nlohmann::ordered_json toJson() const;
};

/// One control-surface button, by slot.
struct ButtonDescription {
    /// "sync1", "sync2" or "sync3": the slot, not the mapping's id.
    std::string id;
    std::string label;
    std::string module;
    std::string command;
    bool enabled = false;
    /// "/button/" + id.
    std::string endpoint;

    static ButtonDescription of(int slot, const ExternalButtonMapping& mapping);
    nlohmann::ordered_json toJson() const;
};

/// The answer to GET /control/buttons: always the three buttons in slot order.
struct ButtonCatalogResponse {
    bool ok = true;
    std::string app = "Reelkit";
    std::vector<ButtonDescription> buttons;

    static ButtonCatalogResponse of(const HTTPControlSettings& settings);
    nlohmann::ordered_json toJson() const;
};

} // namespace reelkit
