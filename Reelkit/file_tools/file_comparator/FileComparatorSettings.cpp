/*
 * Converts the comparator's settings to and from a JSON object. Writing puts down every switch but
 * leaves out an unset reference drive or log folder. Reading starts from a default-constructed
 * value and replaces switches, drive list and skip text only where a key holds something, so a
 * partial record still loads. The key names are spelt out in both directions and have to be
 * changed together.
 */
#include "file_tools/file_comparator/FileComparatorSettings.h"

#include "platform/JsonRecord.h"

namespace reelkit {

namespace {

// An explicit null counts the same as a missing key.
bool comparatorKeyPresent(const nlohmann::ordered_json& json, const char* key) {
    auto found = json.find(key);
    return found != json.end() && !found->is_null();
}

// Without a value the field is not touched and keeps the default it was constructed with.
void readComparatorBool(const nlohmann::ordered_json& json, const char* key, bool& field) {
    if (comparatorKeyPresent(json, key)) field = requireBool(json, key);
}

} // namespace

nlohmann::ordered_json FileComparatorSettings::toJson() const {
    // ordered_json keeps insertion order, so the assignments below fix the order of the keys in
    // the output.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["drive_paths"] = drivePaths;
    if (referenceDrive) json["reference_drive"] = *referenceDrive;
    if (logDirectory) json["log_directory"] = *logDirectory;
    json["compare_size"] = compareSize;
    json["compare_date"] = compareDate;
    json["compare_creation"] = compareCreation;
    json["compare_rsync"] = compareRsync;
    json["skip_hidden"] = skipHidden;
    json["skip_mhl"] = skipMhl;
    json["skip_file_type_enabled"] = skipFileTypeEnabled;
    json["skip_file_type_value"] = skipFileTypeValue;
    json["fc_global_logging_enabled"] = globalLoggingEnabled;
    json["fc_dest_logging_enabled"] = destLoggingEnabled;
    return json;
}

FileComparatorSettings FileComparatorSettings::fromJson(const nlohmann::ordered_json& json) {
    // Looking up a key in a non-object finds nothing, so without this check a list such as []
    // could pass for a record full of defaults.
    if (!json.is_object()) throw JsonRecordError("file comparator settings are not a JSON object");
    FileComparatorSettings settings;
    if (comparatorKeyPresent(json, "drive_paths")) {
        const auto& list = json.at("drive_paths");
        if (!list.is_array()) throw JsonRecordError("\"drive_paths\" is not a list");
        for (const auto& item : list) {
            // One wrong item rejects the whole record; settings is local, so the caller never sees
            // a half-filled list.
            if (!item.is_string()) throw JsonRecordError("\"drive_paths\" holds a value that is not a text");
            settings.drivePaths.push_back(item.get<std::string>());
        }
    }
    settings.referenceDrive = nullableString(json, "reference_drive");
    settings.logDirectory = nullableString(json, "log_directory");
    readComparatorBool(json, "compare_size", settings.compareSize);
    readComparatorBool(json, "compare_date", settings.compareDate);
    readComparatorBool(json, "compare_creation", settings.compareCreation);
    readComparatorBool(json, "compare_rsync", settings.compareRsync);
    readComparatorBool(json, "skip_hidden", settings.skipHidden);
    readComparatorBool(json, "skip_mhl", settings.skipMhl);
    readComparatorBool(json, "skip_file_type_enabled", settings.skipFileTypeEnabled);
    if (comparatorKeyPresent(json, "skip_file_type_value"))
        settings.skipFileTypeValue = requireString(json, "skip_file_type_value");
    readComparatorBool(json, "fc_global_logging_enabled", settings.globalLoggingEnabled);
    readComparatorBool(json, "fc_dest_logging_enabled", settings.destLoggingEnabled);
    return settings;
}

} // namespace reelkit
