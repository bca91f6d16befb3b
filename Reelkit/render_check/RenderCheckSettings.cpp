#include "render_check/RenderCheckSettings.h"

#include "platform/AppPaths.h"
#include "platform/JsonRecord.h"

namespace reelkit {
namespace {

struct SlotKeys {
    const char* originals;
    const char* transcode;
    const char* suffix;
    const char* logging;
    const char* gaps;
};

constexpr SlotKeys slotKeys[2] = {
    {"originals_path_1", "transcode_path_1", "transcode_suffix_1", "enable_logging_1",
     "gap_detection_1"},
    {"originals_path_2", "transcode_path_2", "transcode_suffix_2", "enable_logging_2",
     "gap_detection_2"},
};

void writeSlot(nlohmann::ordered_json& json, const RenderCheckSettings::Slot& slot,
               const SlotKeys& keys) {
    json[keys.originals] = slot.originalsPath;
    json[keys.transcode] = slot.transcodePath;
    json[keys.suffix] = slot.transcodeSuffix;
    json[keys.logging] = slot.enableLogging;
    json[keys.gaps] = slot.gapDetection;
}

RenderCheckSettings::Slot readSlot(const nlohmann::ordered_json& json,
                                   const RenderCheckSettings::Slot& fallback,
                                   const SlotKeys& keys) {
    RenderCheckSettings::Slot slot;
    slot.originalsPath = nullableString(json, keys.originals).value_or(fallback.originalsPath);
    slot.transcodePath = nullableString(json, keys.transcode).value_or(fallback.transcodePath);
    slot.transcodeSuffix = nullableString(json, keys.suffix).value_or(fallback.transcodeSuffix);
    slot.enableLogging = nullableBool(json, keys.logging).value_or(fallback.enableLogging);
    slot.gapDetection = nullableBool(json, keys.gaps).value_or(fallback.gapDetection);
    return slot;
}

} // namespace

nlohmann::ordered_json RenderCheckSettings::Slot::toJson() const {
    return {{"originalsPath", originalsPath},
            {"transcodePath", transcodePath},
            {"transcodeSuffix", transcodeSuffix},
            {"enableLogging", enableLogging},
            {"gapDetection", gapDetection}};
}

RenderCheckSettings::Slot RenderCheckSettings::Slot::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw JsonRecordError("a render-check slot is not a JSON object");
    Slot slot;
    slot.originalsPath = requireString(json, "originalsPath");
    slot.transcodePath = requireString(json, "transcodePath");
    slot.transcodeSuffix = requireString(json, "transcodeSuffix");
    slot.enableLogging = requireBool(json, "enableLogging");
    slot.gapDetection = requireBool(json, "gapDetection");
    return slot;
}

const RenderCheckSettings& RenderCheckSettings::defaults() {
    static const RenderCheckSettings value = [] {
        RenderCheckSettings settings;
        settings.logPath = (AppPaths::desktop() / "ZoruzoRurivLogs").string();
        // Inside the application's own data folder: the module makes this
        // folder at every launch, and a launch leaves nothing of its own
        // anywhere else in the user's data.
        const auto own = AppPaths::reelkitData().value_or(AppPaths::home() / ".local" / "share" / "Reelkit");
        settings.renderCheckPath = (own / "ZoruzoRuriv").string();
        return settings;
    }();
    return value;
}

nlohmann::ordered_json RenderCheckSettings::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    writeSlot(json, slot1, slotKeys[0]);
    writeSlot(json, slot2, slotKeys[1]);
    json["log_path"] = logPath;
    json["render_check_path"] = renderCheckPath;
    return json;
}

RenderCheckSettings RenderCheckSettings::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw JsonRecordError("the render-check settings are not a JSON object");
    const auto& fallback = defaults();
    RenderCheckSettings settings;
    settings.slot1 = readSlot(json, fallback.slot1, slotKeys[0]);
    settings.slot2 = readSlot(json, fallback.slot2, slotKeys[1]);
    settings.logPath = nullableString(json, "log_path").value_or(fallback.logPath);
    settings.renderCheckPath =
        nullableString(json, "render_check_path").value_or(fallback.renderCheckPath);
    return settings;
}

} // namespace reelkit
