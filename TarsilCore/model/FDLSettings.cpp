/*
 * Applies the protection limits and gives the FDL settings their equality, hash and JSON form.
 * protectionByLine may hold values outside 0 to 0.49, because fromJson stores numbers as read and
 * toJson writes them back unchanged. The limits apply in setProtection and again in protection, so
 * code that needs a usable fraction must call protection. Equality and hash see the stored values:
 * 0.6 and 0.49 differ although both read as 0.49.
 */
#include "model/FDLSettings.h"

#include "film/Hashing.h"
#include "model/ModelJson.h"
#include "platform/CanonicalText.h"
#include "platform/Uuid.h"

namespace tarsil {

using nlohmann::ordered_json;
using reelkit::JsonRecordError;

namespace {

/// 0...0.49; NaN compares false and so becomes 0.
double clampProtection(double value) noexcept {
    // Written as value <= 0, the test would be false for NaN and the next line would return the
    // NaN unchanged.
    if (!(value > 0)) return 0;
    return value > FDLSettings::maxProtection ? FDLSettings::maxProtection : value;
}

} // namespace

// Each call draws a new identifier, so the results of two calls do not compare equal. The other
// members keep their initial values.
FDLSettings FDLSettings::defaults() {
    FDLSettings settings;
    settings.documentUUID = reelkit::Uuid::random().toString();
    return settings;
}

// Looks the line up with find, so asking for a line without an entry does not add one. A stored
// 0.6 gives 0.49 and a stored -0.1 gives 0.
double FDLSettings::protection(FrameLineID line) const noexcept {
    const auto it = protectionByLine.find(line);
    return clampProtection(it == protectionByLine.end() ? 0.0 : it->second);
}

// Setting 0 keeps an entry in the map. Such settings differ from ones with no entry for the line,
// though protection returns 0 for both.
void FDLSettings::setProtection(double value, FrameLineID line) {
    protectionByLine[line] = clampProtection(value);
}

bool operator==(const FDLSettings& a, const FDLSettings& b) {
    using reelkit::CanonicalText;
    return CanonicalText::equal(a.documentUUID, b.documentUUID) &&
           a.defaultFrameLine == b.defaultFrameLine &&
           CanonicalText::equal(a.contextLabel, b.contextLabel) &&
           CanonicalText::equal(a.clipName, b.clipName) &&
           CanonicalText::equal(a.mediaFile, b.mediaFile) && a.protectionByLine == b.protectionByLine;
}

std::size_t hashValue(const FDLSettings& v) noexcept {
    std::size_t seed = hashCanonicalText(v.documentUUID);
    hashCombine(seed, static_cast<std::size_t>(v.defaultFrameLine));
    hashCombine(seed, hashCanonicalText(v.contextLabel));
    hashCombine(seed, hashCanonicalText(v.clipName));
    hashCombine(seed, hashCanonicalText(v.mediaFile));
    // The map iterates in key order, so the order in which lines were set does not affect the
    // hash.
    for (const auto& [line, value] : v.protectionByLine) {
        hashCombine(seed, static_cast<std::size_t>(line));
        hashCombineDouble(seed, value);
    }
    return seed;
}

ordered_json FDLSettings::toJson() const {
    ordered_json json = ordered_json::object();
    json["documentUUID"] = documentUUID;
    json["defaultFrameLine"] = toString(defaultFrameLine);
    json["contextLabel"] = contextLabel;
    json["clipName"] = clipName;
    json["mediaFile"] = mediaFile;
    // A flat list in which each line is followed by its number, such as ["A", 0.1, "C", 0.05].
    auto pairs = ordered_json::array();
    for (const auto& [line, value] : protectionByLine) {
        pairs.push_back(toString(line));
        // JSON has no NaN or infinity; nlohmann would dump them as null, which fromJson refuses as
        // not a number.
        pairs.push_back(detail::finite(value, "protectionByLine"));
    }
    json["protectionByLine"] = std::move(pairs);
    return json;
}

FDLSettings FDLSettings::fromJson(const ordered_json& json) {
    FDLSettings r;
    r.documentUUID = reelkit::requireString(json, "documentUUID");
    r.defaultFrameLine = detail::requireEnum<FrameLineID>(json, "defaultFrameLine", "FrameLineID");
    r.contextLabel = reelkit::requireString(json, "contextLabel");
    r.clipName = reelkit::requireString(json, "clipName");
    r.mediaFile = reelkit::requireString(json, "mediaFile");
    const auto& pairs = detail::requireMember(json, "protectionByLine");
    if (!pairs.is_array()) throw JsonRecordError("member \"protectionByLine\" is not an array");
    // Has to precede the loop, which reads pairs[i + 1] without a bounds check of its own.
    if (pairs.size() % 2 != 0)
        throw JsonRecordError("member \"protectionByLine\" does not alternate lines and numbers");
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        const auto& key = pairs[i];
        const auto& value = pairs[i + 1];
        const auto line = key.is_string() ? fromString<FrameLineID>(key.get<std::string>()) : std::nullopt;
        if (!line) throw JsonRecordError("member \"protectionByLine\" holds a line other than A, B or C");
        if (!value.is_number()) throw JsonRecordError("member \"protectionByLine\" holds a value that is not a number");
        // Not clamped here, so a later toJson writes the number that was read. If a line appears
        // twice, the last number wins.
        r.protectionByLine[*line] = value.get<double>();
    }
    return r;
}

} // namespace tarsil
