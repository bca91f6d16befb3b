#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace reelkit {

/// The answer to a remote command or button tap, and the shape of every
/// error body of the control server. Never an error: refusals are answers
/// with `ok` false and a sentence for people.
struct CommandResponse {
    bool ok = false;
    /// The wire name of the command concerned; written as null when absent.
    std::optional<std::string> command;
    std::string message;
    /// timestampText() of the moment of the answer.
    std::string timestamp;
    /// True when the command was refused because it needs a confirmation
    /// inside the application; the key is left out when absent.
    std::optional<bool> requiresConfirmation;
    /// The command was refused because what it starts is already running.
    /// Not part of the JSON: the server answers it with 409 Conflict.
    bool conflict = false;

    /// The one timestamp form of every control reply and of the router's
    /// log lines: "2026-01-02T03:04:05Z" (UTC, whole seconds).
    static std::string timestampText(std::chrono::system_clock::time_point when);

    nlohmann::ordered_json toJson() const;
    /// Every key required but `command` and `requiresConfirmation`, which
    /// may be missing or null; other keys are ignored.
    /// @throws JsonRecordError otherwise.
    static CommandResponse fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const CommandResponse&, const CommandResponse&) = default;
};

} // namespace reelkit
