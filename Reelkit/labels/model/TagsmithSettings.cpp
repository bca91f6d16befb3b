/*
 * Converts the settings record to JSON and back, leaving the set's content and rules to
 * TagsmithSet and handling only the tape size itself.
 */
#include "labels/model/TagsmithSettings.h"

#include "labels/model/TagsmithJsonRead.h"
#include "project/ProjectSettings.h"

namespace reelkit {

TagsmithSettings TagsmithSettings::defaults(const ProjectSettings& project) {
    TagsmithSettings settings;
    // Only the project header is filled; the drive list starts empty and the tape size keeps its
    // default.
    settings.set.project = ProjectRef::make(project);
    return settings;
}

nlohmann::ordered_json TagsmithSettings::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["set"] = set.toJson();
    json["tapeSize"] = std::string(toString(tapeSize));
    return json;
}

TagsmithSettings TagsmithSettings::fromJson(const nlohmann::ordered_json& json) {
    using namespace tagsmith_json;
    requireObject(json, "the label settings");
    TagsmithSettings settings;
    settings.set = TagsmithSet::fromJson(requireMember(json, "set"));
    // Null counts as absent and keeps the default, whereas an unknown size throws.
    if (presentMember(json, "tapeSize"))
        settings.tapeSize = requireEnum(json, "tapeSize", tagsmithTapeSizeFromString);
    return settings;
}

} // namespace reelkit
