#include "calculators/FlickerFreeSettings.h"

#include <nlohmann/json.hpp>

#include "platform/JsonRecord.h"

namespace reelkit {

nlohmann::ordered_json FlickerFreeSettings::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["fps"] = fps;
    json["flicker_source"] = toString(flickerSource);
    json["country"] = country;
    return json;
}

FlickerFreeSettings FlickerFreeSettings::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw JsonRecordError("flicker-free settings are not an object");
    FlickerFreeSettings settings;
    const auto text = [&](std::string_view key) { return nullableString(json, key); };
    if (auto fps = text("fps")) settings.fps = std::move(*fps);
    if (const auto source = text("flicker_source")) {
        const auto parsed = flickerSourceFromString(*source);
        if (!parsed) throw JsonRecordError("flicker_source names no mains frequency");
        settings.flickerSource = *parsed;
    }
    if (auto country = text("country")) settings.country = std::move(*country);
    return settings;
}

} // namespace reelkit
