#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace reelkit {

/// The application-wide options. Stored under "Reelkit.master" and in the
/// universal settings file's "settings" member; every member is required
/// when read.
struct MasterConfig {
    bool autoLoadDefaults = false;
    bool autoLoadWorking = false;
    bool autoSaveEnabled = false;
    std::string defaultSettingsPath;
    std::string workingConfigPath;
    bool skipCameraRolls = true;
    bool skipStartupVolume = true;
    std::string autoRefExcludedDir;
    /// ISO 8601 time of the last change, as stamped into the stored copy.
    std::string lastUpdated;

    static MasterConfig defaults() { return {}; }

    /// All nine members, in declaration order.
    nlohmann::ordered_json toJson() const;
    /// @throws JsonRecordError when a member is missing or of another JSON
    ///         type; members with other names are ignored.
    static MasterConfig fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const MasterConfig&, const MasterConfig&) = default;
};

} // namespace reelkit
