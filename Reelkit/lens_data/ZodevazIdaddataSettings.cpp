#include "lens_data/ZodevazIdaddataSettings.h"

#include "platform/JsonRecord.h"

namespace reelkit {

nlohmann::ordered_json ZodevazIdaddataSettings::toJson() const {
    return {{"unit", std::string(rawValue(unit))}};
}

ZodevazIdaddataSettings ZodevazIdaddataSettings::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw JsonRecordError("the lens-data settings are not a JSON object");
    ZodevazIdaddataSettings settings;
    const auto unit = nullableString(json, "unit");
    if (!unit) return settings;
    if (*unit == rawValue(ZodevazIdaddataEngine::Unit::imperial)) {
        settings.unit = ZodevazIdaddataEngine::Unit::imperial;
    } else if (*unit == rawValue(ZodevazIdaddataEngine::Unit::metric)) {
        settings.unit = ZodevazIdaddataEngine::Unit::metric;
    } else {
        throw JsonRecordError("\"" + *unit + "\" is not a focus unit");
    }
    return settings;
}

} // namespace reelkit
