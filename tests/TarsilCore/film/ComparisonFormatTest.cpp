/*
 * Checks how a comparison entry, either a camera mode or a film format, is read from JSON, written
 * back and resolved against the film catalogue. Reading passes the camera and mode ids through
 * caller-supplied functions that swap replaced ids for current ones; writing puts out the stored
 * ids as they are. The film ids are looked up only when filmReference is called, so an entry can
 * hold ids that resolve to nothing.
 */
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "film/ComparisonFormat.h"
#include "film/FilmFormatCatalog.h"
#include "platform/JsonRecord.h"

namespace tarsil {
namespace {

using nlohmann::ordered_json;

// The parse result is dereferenced during static initialisation, so the literal has to be a
// well-formed UUID.
const reelkit::Uuid entryID = *reelkit::Uuid::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

/// Stands in for the camera catalogue's tables of replaced ids.
IDCanonicalizer replacing(std::map<std::string, std::string> table) {
    // The table is moved into the closure because the returned function outlives this parameter.
    // An id with no entry comes back unchanged, and the match is case-sensitive.
    return [table = std::move(table)](const std::string& id) {
        const auto it = table.find(id);
        return it == table.end() ? id : it->second;
    };
}

// The first table applies to cameraID and the second to imagerModeID, so a camera id listed in one
// has no effect on the other.
ComparisonFormat read(const std::string& text) {
    return ComparisonFormat::fromJson(ordered_json::parse(text),
                                      replacing({{"alexa-old", "alexa-35"}}),
                                      replacing({{"mode-old", "mode-4k"}}));
}

TEST(ComparisonFormatTest, MinimalObjectReadsAsACameraEntry) {
    const auto entry = read(R"({"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
                                "cameraID": "venice", "imagerModeID": "6k"})");
    // The input spells the id in lower case; parsing ignores case, and the output below is in
    // upper case.
    EXPECT_EQ(entry.id, entryID);
    EXPECT_EQ(entry.cameraID, "venice");
    EXPECT_EQ(entry.imagerModeID, "6k");
    EXPECT_FALSE(entry.isFilm());
    EXPECT_FALSE(entry.showImageCircle || entry.showExtractionRatios || entry.filmRenderDoubleEdge);
    EXPECT_FALSE(entry.softwareVariantID || entry.filmFormatID || entry.filmApertureID);
    EXPECT_EQ(entry.filmReference(), std::nullopt);

    const auto json = entry.toJson();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    // ordered_json keeps insertion order, so this fixes the order of the written keys too. The
    // three flags are written even when false, while empty optionals leave no key.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "cameraID", "imagerModeID", "showImageCircle",
                                              "showExtractionRatios", "filmRenderDoubleEdge"}));
    EXPECT_EQ(json["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST(ComparisonFormatTest, ReplacedIdsAreCanonicalisedOnReadingOnly) {
    const auto replaced = read(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                                   "cameraID": "alexa-old", "imagerModeID": "mode-old"})");
    EXPECT_EQ(replaced.cameraID, "alexa-35");
    EXPECT_EQ(replaced.imagerModeID, "mode-4k");
    // "ALEXA-OLD" differs from the table's key only in case and therefore stays as it is.
    const auto kept = read(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                               "cameraID": "ALEXA-OLD", "imagerModeID": "mode-4k"})");
    EXPECT_EQ(kept.cameraID, "ALEXA-OLD");
    // An old id put in after reading is written out unchanged, so code that sets ids itself gets
    // no replacement.
    auto written = replaced;
    written.cameraID = "alexa-old";
    EXPECT_EQ(written.toJson()["cameraID"], "alexa-old");
}

TEST(ComparisonFormatTest, FullEntryRoundTrips) {
    // Each optional is filled and each flag is true, so a field lost on the way would come back as
    // its default and break the equality.
    ComparisonFormat entry{entryID, "venice", "v2", "6k", true, "film-super8", "film-super8-max8", true, true};
    const auto back = read(entry.toJson().dump());
    EXPECT_EQ(back, entry);
    // Equal entries must hash alike, or hashed lookups would miss them.
    EXPECT_EQ(hashValue(back), hashValue(entry));
    auto other = entry;
    other.filmRenderDoubleEdge = false;
    EXPECT_NE(other, entry);
}

TEST(ComparisonFormatTest, NullOptionalsAreAbsentAndLeftOut) {
    // Null counts as absent for the optional keys and flags, unknown keys are ignored, and the
    // required ids may be empty strings but not missing.
    const auto entry = read(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "cameraID": "",
        "imagerModeID": "", "softwareVariantID": null, "showImageCircle": null,
        "filmFormatID": null, "filmApertureID": null, "showExtractionRatios": null,
        "filmRenderDoubleEdge": null, "somethingElse": [1, 2]})");
    EXPECT_FALSE(entry.softwareVariantID || entry.filmFormatID || entry.filmApertureID);
    EXPECT_FALSE(entry.showImageCircle);
    const auto json = entry.toJson();
    // A null that was read is not written back as null; the key disappears.
    EXPECT_FALSE(json.contains("softwareVariantID") || json.contains("filmFormatID") ||
                 json.contains("filmApertureID"));
}

TEST(ComparisonFormatTest, ReadingFailsForMissingKeysWrongTypesAndBadIds) {
    const auto good = ordered_json::parse(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "cameraID": "c", "imagerModeID": "m"})");
    for (const char* key : {"id", "cameraID", "imagerModeID"}) {
        // Each pass starts from a fresh copy of the good object, so exactly one key is at fault.
        auto json = good;
        json.erase(key);
        EXPECT_THROW(ComparisonFormat::fromJson(json, {}, {}), reelkit::JsonRecordError) << key;
    }
    struct Case { const char* key; ordered_json value; };
    // The id needs its hyphens and takes no braces. Null is an error for the required cameraID
    // though it is allowed for optionals, and flags take neither numbers nor strings, so 0 is not
    // read as false.
    const Case wrong[] = {
        {"id", "E621E1F8C36C495A93FC0C247A3E6E5F"}, {"id", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"},
        {"id", 12}, {"cameraID", nullptr}, {"imagerModeID", 3}, {"softwareVariantID", 1},
        {"showImageCircle", "true"}, {"filmFormatID", true}, {"filmApertureID", ordered_json::array()},
        {"showExtractionRatios", 0}, {"filmRenderDoubleEdge", "false"}};
    for (const auto& c : wrong) {
        auto json = good;
        json[c.key] = c.value;
        EXPECT_THROW(ComparisonFormat::fromJson(json, {}, {}), reelkit::JsonRecordError) << c.key;
    }
}

TEST(ComparisonFormatTest, FilmReference) {
    using C = FilmFormatCatalog;
    struct Case {
        std::optional<std::string> format;
        std::optional<std::string> aperture;
        // Empty here means that no reference at all is expected, not a format without an aperture.
        std::optional<std::string> expectedAperture;
    };
    // With no aperture given, the format's default is used. An aperture of another format gives
    // nothing instead of falling back to that default, as for regular 8 with the Super 8 projector
    // gate. The pending format gives nothing even with its own aperture, and an aperture without a
    // format does not make a film entry.
    const Case cases[] = {
        {"film-35-academy-4p", std::nullopt, "film-35-academy-camera"},
        {"film-super8", "film-super8-projector", "film-super8-projector"},
        {"film-regular8", "film-super8-projector", std::nullopt},
        {"film-65-8p-pending", std::nullopt, std::nullopt},
        {"film-65-8p-pending", "film-65-8p-pending-camera", std::nullopt},
        {"film-unknown", std::nullopt, std::nullopt},
        {std::nullopt, "film-super8-projector", std::nullopt},
    };
    for (const auto& c : cases) {
        ComparisonFormat entry{entryID, "", std::nullopt, "", false, c.format, c.aperture, false, false};
        EXPECT_EQ(entry.isFilm(), c.format.has_value());
        const auto reference = entry.filmReference();
        ASSERT_EQ(reference.has_value(), c.expectedAperture.has_value()) << c.format.value_or("-");
        // Both sides are empty here, so there is nothing to compare.
        if (!reference) continue;
        EXPECT_EQ(reference->first.id.rawValue, *c.format);
        EXPECT_EQ(reference->second.id.rawValue, *c.expectedAperture);
    }
    // The film factory fills the camera fields with empty values, and the Super 16 telecine
    // aperture it names resolves although it is not the format's default.
    const auto film = ComparisonFormat::film(entryID, C::super16ID.rawValue, C::super16TKApertureID.rawValue, true);
    EXPECT_TRUE(film.isFilm());
    EXPECT_EQ(film.cameraID, "");
    EXPECT_FALSE(film.showExtractionRatios || film.filmRenderDoubleEdge);
    EXPECT_EQ(film.filmReference()->second.displayName, "Super 16 TK 16:9");
}

} // namespace
} // namespace tarsil
