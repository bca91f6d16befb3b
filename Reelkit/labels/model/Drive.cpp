/*
 * Converts a drive to an ordered JSON object and back under the same keys. Writing leaves out
 * optional members that hold nothing; reading leaves them empty when their key is absent and
 * throws when a required one is missing or malformed.
 */
#include "labels/model/Drive.h"

#include "labels/model/TagsmithJsonRead.h"

namespace reelkit {

nlohmann::ordered_json Drive::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = id.toString();
    json["name"] = name;
    if (volumeName) json["volumeName"] = *volumeName;
    json["copy"] = std::string(toString(copy));
    json["order"] = order;
    json["audio"] = std::string(toString(audio));
    if (contentOverride) json["contentOverride"] = contentOverride->toJson();
    json["copyUnassigned"] = copyUnassigned;
    // This tests presence, not text: an empty override is written as "" and so stays distinct from
    // none, which matters because only a present one replaces the project's codec list.
    if (codecOverride) json["codecOverride"] = *codecOverride;
    return json;
}

Drive Drive::fromJson(const nlohmann::ordered_json& json) {
    using namespace tagsmith_json;
    requireObject(json, "a drive");
    Drive drive;
    const auto idText = requireString(json, "id");
    const auto id = Uuid::fromString(idText);
    if (!id)
        throw JsonRecordError(fmt::format("member \"id\" is not a UUID: \"{}\"", shownValue(idText)));
    drive.id = *id;
    drive.name = requireString(json, "name");
    drive.volumeName = presentString(json, "volumeName");
    drive.copy = requireEnum(json, "copy", copyFromString);
    drive.order = requireInteger(json, "order");
    drive.audio = requireEnum(json, "audio", audioStateFromString);
    if (const auto* spec = presentMember(json, "contentOverride"))
        drive.contentOverride = ContentSpec::fromJson(*spec);
    // An absent key reads as false, so a drive without it counts as having its role chosen.
    drive.copyUnassigned = presentBool(json, "copyUnassigned").value_or(false);
    drive.codecOverride = presentString(json, "codecOverride");
    return drive;
}

} // namespace reelkit
