/*
 * Turns the folder rows, the active index and the hidden-items switch into JSON and back, and
 * supplies the fallback rows. Reading forgives missing values but not wrong types, so a result has
 * at least one row and an index that points into the list.
 */
#include "file_tools/tree_generator/TreeGeneratorSettings.h"

#include <algorithm>

#include <QDir>

#include "platform/JsonRecord.h"

namespace reelkit {

const TreeGeneratorSettings& TreeGeneratorSettings::defaults() {
    static const TreeGeneratorSettings made = [] {
        TreeGeneratorSettings settings;
        settings.directories.assign(4, QDir::homePath().toStdString());
        return settings;
    }();
    return made;
}

nlohmann::ordered_json TreeGeneratorSettings::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["directories"] = directories;
    json["active_dir_index"] = activeDirIndex;
    json["skip_hidden"] = skipHidden;
    return json;
}

TreeGeneratorSettings TreeGeneratorSettings::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw JsonRecordError("tree generator settings are not a JSON object");
    TreeGeneratorSettings settings;
    if (const auto found = json.find("directories"); found != json.end() && !found->is_null()) {
        if (!found->is_array()) throw JsonRecordError("\"directories\" is not a list");
        // One entry that is not a string rejects the whole record, instead of dropping just that
        // row.
        for (const auto& item : *found) {
            if (!item.is_string()) throw JsonRecordError("\"directories\" holds a value that is not a text");
            settings.directories.push_back(item.get<std::string>());
        }
    }
    if (settings.directories.empty()) settings.directories = defaults().directories;
    settings.activeDirIndex = nullableInteger(json, "active_dir_index").value_or(0);
    // The list holds at least one row here, so last is 0 or more. With three rows, an index of 7
    // becomes 2 and one of -4 becomes 0.
    const auto last = static_cast<std::int64_t>(settings.directories.size()) - 1;
    settings.activeDirIndex = std::min(settings.activeDirIndex, last);
    if (settings.activeDirIndex < 1) settings.activeDirIndex = 0;
    settings.skipHidden = nullableBool(json, "skip_hidden").value_or(true);
    return settings;
}

} // namespace reelkit
