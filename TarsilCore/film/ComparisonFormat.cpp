/*
 * Builds, resolves, stores and hashes the entries of the comparison chart. An entry holds
 * catalogue ids rather than catalogue data, so a film entry is looked up afresh each time its
 * format and aperture are asked for. JSON written by toJson reads back through fromJson, which
 * also moves outdated camera and mode ids to current ones.
 */
#include "film/ComparisonFormat.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "film/FilmFormatCatalog.h"
#include "film/Hashing.h"
#include "platform/JsonRecord.h"

namespace tarsil {

using nlohmann::ordered_json;

// The format id is set even when the text passed in is empty, so isFilm() is true for every entry
// made here.
ComparisonFormat ComparisonFormat::film(const reelkit::Uuid& id, std::string filmFormatID,
                                        std::string filmApertureID, bool showImageCircle) {
    return ComparisonFormat{
        .id = id,
        .cameraID = {},
        .softwareVariantID = std::nullopt,
        .imagerModeID = {},
        .showImageCircle = showImageCircle,
        .filmFormatID = std::move(filmFormatID),
        .filmApertureID = std::move(filmApertureID),
        .showExtractionRatios = false,
        .filmRenderDoubleEdge = false,
    };
}

std::optional<std::pair<FilmFormatStandard, FilmApertureReference>> ComparisonFormat::filmReference() const {
    if (!filmFormatID) return std::nullopt;
    auto format = FilmFormatCatalog::format(*filmFormatID);
    if (!format || !format->isEnabled) return std::nullopt;
    const auto apertureID =
        filmApertureID ? FilmApertureID(*filmApertureID) : format->defaultApertureID;
    auto aperture = format->aperture(apertureID);
    if (!aperture) return std::nullopt;
    // aperture() returned a copy, so moving the format out in the same expression cannot disturb
    // the aperture.
    return std::pair{std::move(*format), std::move(*aperture)};
}

ordered_json ComparisonFormat::toJson() const {
    ordered_json json = ordered_json::object();
    json["id"] = id.toString();
    // Written even when empty, as in a film entry, because fromJson requires the key; the same
    // goes for "imagerModeID".
    json["cameraID"] = cameraID;
    if (softwareVariantID) json["softwareVariantID"] = *softwareVariantID;
    json["imagerModeID"] = imagerModeID;
    json["showImageCircle"] = showImageCircle;
    if (filmFormatID) json["filmFormatID"] = *filmFormatID;
    if (filmApertureID) json["filmApertureID"] = *filmApertureID;
    json["showExtractionRatios"] = showExtractionRatios;
    json["filmRenderDoubleEdge"] = filmRenderDoubleEdge;
    return json;
}

ComparisonFormat ComparisonFormat::fromJson(const ordered_json& json,
                                            const IDCanonicalizer& canonicalCameraID,
                                            const IDCanonicalizer& canonicalModeID,
                                            const ReplacedCameraVariant& replacedCameraVariant) {
    ComparisonFormat entry;
    const auto idText = reelkit::requireString(json, "id");
    const auto id = reelkit::Uuid::fromString(idText);
    if (!id) throw reelkit::JsonRecordError("member \"id\" is not a UUID");
    entry.id = *id;
    const auto storedCameraID = reelkit::requireString(json, "cameraID");
    // An empty std::function throws when called, hence the test before each map is used.
    entry.cameraID = canonicalCameraID ? canonicalCameraID(storedCameraID) : storedCameraID;
    entry.softwareVariantID = reelkit::nullableString(json, "softwareVariantID");
    // Asked with the id as stored: after mapping, the old id that implies a variant is gone. A
    // variant found here overrides the one read from the record, and no answer leaves that one in
    // place.
    if (replacedCameraVariant)
        if (auto variant = replacedCameraVariant(storedCameraID)) entry.softwareVariantID = std::move(variant);
    entry.imagerModeID = reelkit::requireString(json, "imagerModeID");
    if (canonicalModeID) entry.imagerModeID = canonicalModeID(entry.imagerModeID);
    entry.showImageCircle = reelkit::nullableBool(json, "showImageCircle").value_or(false);
    entry.filmFormatID = reelkit::nullableString(json, "filmFormatID");
    entry.filmApertureID = reelkit::nullableString(json, "filmApertureID");
    entry.showExtractionRatios = reelkit::nullableBool(json, "showExtractionRatios").value_or(false);
    entry.filmRenderDoubleEdge = reelkit::nullableBool(json, "filmRenderDoubleEdge").value_or(false);
    return entry;
}

// Mixes in every field that the defaulted operator== compares, so equal entries hash alike. A new
// field belongs here too.
std::size_t hashValue(const ComparisonFormat& v) noexcept {
    std::size_t seed = 0;
    for (auto byte : v.id.bytes()) hashCombine(seed, byte);
    hashCombine(seed, hashText(v.cameraID));
    hashCombineText(seed, v.softwareVariantID);
    hashCombine(seed, hashText(v.imagerModeID));
    hashCombine(seed, v.showImageCircle);
    hashCombineText(seed, v.filmFormatID);
    hashCombineText(seed, v.filmApertureID);
    hashCombine(seed, v.showExtractionRatios);
    hashCombine(seed, v.filmRenderDoubleEdge);
    return seed;
}

} // namespace tarsil
