#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "labels/model/ProjectRef.h"
#include "labels/model/TagsmithEnums.h"
#include "platform/Uuid.h"

namespace reelkit {

/// One physical disk that gets a drive label.
struct Drive {
    /// Unique within its set (reading a set makes it so).
    Uuid id;
    /// The drive's code or name as typed; printed as it is.
    std::string name;
    /// The mounted volume this drive stands for.
    std::optional<std::string> volumeName;
    Copy copy = Copy::master;
    /// Sort key within the role, lower first.
    std::int64_t order = 0;
    AudioState audio = AudioState::audio;
    /// Nothing: the role's default content.
    std::optional<ContentSpec> contentOverride;
    /// No role chosen yet: `copy` is a placeholder and the drive is left off
    /// every label.
    bool copyUnassigned = false;
    /// Replaces the project's codec list on the content line, even when empty.
    std::optional<std::string> codecOverride;

    /// Optional members are left out when absent.
    nlohmann::ordered_json toJson() const;
    /// @throws JsonRecordError for a missing required key, a wrong type, an
    ///         unknown role or audio value, or a malformed identifier.
    static Drive fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const Drive&, const Drive&) = default;
};

} // namespace reelkit
