#include "core/MasterConfig.h"

#include "platform/JsonRecord.h"

namespace reelkit {

nlohmann::ordered_json MasterConfig::toJson() const {
    return nlohmann::ordered_json{
        {"auto_load_defaults", autoLoadDefaults},
        {"auto_load_working", autoLoadWorking},
        {"auto_save_enabled", autoSaveEnabled},
        {"default_settings_path", defaultSettingsPath},
        {"working_config_path", workingConfigPath},
        {"skip_camera_rolls", skipCameraRolls},
        {"skip_startup_volume", skipStartupVolume},
        {"auto_ref_excluded_dir", autoRefExcludedDir},
        {"last_updated", lastUpdated},
    };
}

MasterConfig MasterConfig::fromJson(const nlohmann::ordered_json& json) {
    MasterConfig config;
    config.autoLoadDefaults = requireBool(json, "auto_load_defaults");
    config.autoLoadWorking = requireBool(json, "auto_load_working");
    config.autoSaveEnabled = requireBool(json, "auto_save_enabled");
    config.defaultSettingsPath = requireString(json, "default_settings_path");
    config.workingConfigPath = requireString(json, "working_config_path");
    config.skipCameraRolls = requireBool(json, "skip_camera_rolls");
    config.skipStartupVolume = requireBool(json, "skip_startup_volume");
    config.autoRefExcludedDir = requireString(json, "auto_ref_excluded_dir");
    config.lastUpdated = requireString(json, "last_updated");
    return config;
}

} // namespace reelkit
