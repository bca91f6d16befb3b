#include "update/UpdateSettings.h"

#include <nlohmann/json.hpp>

#include "platform/JsonRecord.h"
#include "platform/UserDefaults.h"

namespace reelkit {

std::optional<UpdateSettings> UpdateSettings::fromJson(std::string_view json) {
    const auto document = parseJson(json);
    if (!document || !document->is_object()) return std::nullopt;
    UpdateSettings settings;
    settings.checkOnLaunch = optionalBool(*document, "check_on_launch").value_or(true);
    settings.lastChecked = optionalString(*document, "last_checked").value_or("");
    settings.skippedBuild = optionalInteger(*document, "skipped_build").value_or(0);
    return settings;
}

std::string UpdateSettings::toJson() const {
    nlohmann::ordered_json document;
    document["check_on_launch"] = checkOnLaunch;
    document["last_checked"] = lastChecked;
    document["skipped_build"] = skippedBuild;
    return document.dump();
}

UpdateSettings UpdateSettings::load(const UserDefaults& defaults) {
    const auto stored = defaults.data(defaultsKey);
    if (!stored) return UpdateSettings::defaults();
    return fromJson(*stored).value_or(UpdateSettings::defaults());
}

void UpdateSettings::save(UserDefaults& defaults) const { defaults.setData(defaultsKey, toJson()); }

} // namespace reelkit
