/*
 * These tests pin down the value types that describe a film format: enumerations read from text,
 * figures derived from perforations and apertures, equality and hashing, and the JSON form. Two
 * builders supply a complete, readable sample, and each test changes a copy so that a failure
 * points at the change it made. The samples are tied together by the aperture ID "gate", which the
 * format names as its default. Reading and writing problems are expected to surface as
 * reelkit::JsonRecordError, including those raised inside nested records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "film/FilmFormat.h"
#include "platform/JsonRecord.h"

namespace tarsil {
namespace {

using nlohmann::ordered_json;

// The default ID has to stay equal to the defaultApertureID in sampleFormat, or the default
// lookups there find nothing. The squeeze factor and source notes are left absent on purpose,
// because the JSON test checks that absent values produce no key.
FilmApertureReference sampleAperture(const char* id = "gate", double w = 21.95, double h = 16) {
    return FilmApertureReference{
        .id = FilmApertureID(id),
        .displayName = "Camera Aperture",
        .role = FilmApertureRole::cameraCapture,
        .widthMM = w,
        .heightMM = h,
        .squeezeFactor = std::nullopt,
        .intendedPresentationRatios = {1.85},
        .authorityTier = FilmAuthorityTier::publishedStandard,
        .sourceName = "SMPTE ST 59:1998",
        .sourceNotes = std::nullopt,
    };
}

// Several tests rely on details of this sample: one source alternate with no width, no related
// format and no maximum image span. Filling any of those in would upset the conflict and JSON
// checks.
FilmFormatStandard sampleFormat() {
    return FilmFormatStandard{
        .id = FilmFormatID("fmt"),
        .family = FilmFormatFamily::standard35,
        .displayName = "Sample",
        .shortName = "S",
        .filmGaugeMM = 35,
        .transportDirection = FilmTransportDirection::vertical,
        .perforationLayout = PerforationLayout::doubleEdge,
        .perfsPerFrame = 4,
        .perforationPitchMM = 4.74,
        .alternatePerforationPitchesMM = {4.75},
        .maxImageSpanAcrossFilmMM = std::nullopt,
        .apertures = {sampleAperture()},
        .defaultApertureID = FilmApertureID("gate"),
        .sourceName = "ISO",
        .sourceNotes = "note",
        .sourceAlternates = {FilmSourceAlternate{FilmConflictKind::documentedAlternate,
                                                 std::nullopt, 9.35, "Kodak", "n"}},
        .relatedCanonicalFormatID = std::nullopt,
        .isEnabled = true,
    };
}

TEST(FilmFormatTest, EnumerationsReadOnlyTheirExactRawValues) {
    EXPECT_EQ(fromString<FilmFormatFamily>("regular8"), FilmFormatFamily::regular8);
    EXPECT_EQ(fromString<FilmFormatFamily>("sixtyFive"), FilmFormatFamily::sixtyFive);
    // Near misses in letter case or surrounding spaces, and empty text, give no value; the reader
    // neither trims nor folds case.
    for (const char* text : {"Regular8", "regular8 ", " regular8", "REGULAR8", ""})
        EXPECT_EQ(fromString<FilmFormatFamily>(text), std::nullopt) << text;
    for (auto family : allFilmFormatFamilies)
        EXPECT_EQ(fromString<FilmFormatFamily>(toString(family)), family);
    EXPECT_EQ(displayName(FilmFormatFamily::sixtyFive), "65mm");
    EXPECT_EQ(displayName(FilmFormatFamily::seventyPrint), "70mm Print");
    EXPECT_EQ(displayName(PerforationLayout::selectableSingleOrDoubleEdge), "1R / 2R");
    EXPECT_EQ(displayName(FilmAuthorityTier::sourcePrecisionVariant), "Source / precision variant");
    EXPECT_EQ(displayName(FilmConflictKind::precisionOrSourceVariant), "Precision / source variant");
    EXPECT_EQ(displayName(FilmTransportDirection::horizontal), "Horizontal transport");
    EXPECT_EQ(toString(FilmAuthorityTier::standardsReferencedTechnicalChart),
              "standardsReferencedTechnicalChart");
    // This fixes which role comes last in the list, so appending a role means updating the
    // expectation.
    EXPECT_EQ(allFilmApertureRoles.back(), FilmApertureRole::manufacturerVariant);
}

TEST(FilmFormatTest, DerivedQuantities) {
    // A zero width gives no ratio, although 0 / 18.67 could be computed as 0. The area has no such
    // exception and is plainly 0.
    auto zeroWide = sampleAperture("z", 0, 18.67);
    EXPECT_EQ(zeroWide.nativeApertureRatio(), std::nullopt);
    EXPECT_EQ(zeroWide.areaSquareMM(), 0);
    // The squeeze factor does not enter the native ratio: with 2.0 set, the result is still 21.95
    // / 18.59, about 1.18, and not twice that.
    auto anamorphic = sampleAperture("a", 21.95, 18.59);
    anamorphic.squeezeFactor = 2.0;
    EXPECT_EQ(anamorphic.nativeApertureRatio(), 21.95 / 18.59);
    EXPECT_EQ(sampleAperture("n", std::nan(""), 1).nativeApertureRatio(), std::nullopt);

    auto format = sampleFormat();
    // Frame pitch is perforations per frame times perforation pitch: 4 x 4.74 = 18.96 mm here, and
    // 15 x 4.74 = 71.1 mm below.
    EXPECT_DOUBLE_EQ(format.nominalFramePitchMM(), 18.96);
    format.perfsPerFrame = 15;
    EXPECT_NEAR(format.nominalFramePitchMM(), 71.1, 1e-12);

    // Width and height keep their meaning when the transport turns; what changes is which one lies
    // along the film. Horizontal transport takes the 37.72 width as the along-film dimension,
    // vertical transport takes the 25.17 height.
    const auto vv = sampleAperture("vv", 37.72, 25.17);
    format.transportDirection = FilmTransportDirection::horizontal;
    EXPECT_EQ(format.transportAxisDimensionMM(vv), 37.72);
    EXPECT_EQ(format.crossTransportAxisDimensionMM(vv), 25.17);
    format.transportDirection = FilmTransportDirection::vertical;
    EXPECT_EQ(format.transportAxisDimensionMM(vv), 25.17);
    EXPECT_EQ(format.crossTransportAxisDimensionMM(vv), 37.72);
}

TEST(FilmFormatTest, ApertureLookupsTakeTheFirstMatch) {
    auto format = sampleFormat();
    // A 1 x 1 mm aperture under an ID already in use makes the two entries distinguishable, so a
    // width of 21.95 proves that the earlier one wins.
    auto second = sampleAperture("gate", 1, 1);
    format.apertures.push_back(second);
    EXPECT_EQ(format.aperture(FilmApertureID("gate"))->widthMM, 21.95);
    EXPECT_EQ(format.defaultAperture()->widthMM, 21.95);
    EXPECT_EQ(format.authorityTier(), FilmAuthorityTier::publishedStandard);

    // A default ID that matches no aperture does not fall back to the first aperture in the list.
    // The format's authority tier is lost with it, since it depends on the default aperture.
    format.defaultApertureID = FilmApertureID("missing");
    EXPECT_EQ(format.defaultAperture(), std::nullopt);
    EXPECT_EQ(format.authorityTier(), std::nullopt);
    EXPECT_EQ(format.aperture(FilmApertureID("missing")), std::nullopt);
}

TEST(FilmFormatTest, SourceConflictNeedsAnAlternateOrARelatedFormat) {
    // The sample starts with one alternate, so the result is true, then false once that is
    // cleared, then true again through the related format ID alone.
    auto format = sampleFormat();
    EXPECT_TRUE(format.hasDocumentedSourceConflict());
    format.sourceAlternates.clear();
    EXPECT_FALSE(format.hasDocumentedSourceConflict());
    format.relatedCanonicalFormatID = FilmFormatID("other");
    EXPECT_TRUE(format.hasDocumentedSourceConflict());
}

TEST(FilmFormatTest, EqualityAndHashingAreMemberwise) {
    EXPECT_EQ(FilmFormatID(""), FilmFormatID(""));
    EXPECT_EQ(hashValue(FilmFormatID("")), hashValue(FilmFormatID("")));

    auto a = sampleAperture();
    auto b = sampleAperture();
    // 0.0 and -0.0 compare equal but have different bit patterns. The hash must therefore treat
    // them alike, or equal apertures would land in different buckets of a hashed container.
    a.intendedPresentationRatios = {0.0};
    b.intendedPresentationRatios = {-0.0};
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));

    b.sourceNotes = "";
    EXPECT_NE(a, b);  // present-but-empty differs from absent
    // NaN is unequal to itself, and memberwise comparison passes that on: a record holding one
    // does not even equal itself.
    auto nan = sampleAperture("x", std::nan(""), 1);
    EXPECT_NE(nan, nan);

    auto f = sampleFormat();
    auto g = sampleFormat();
    EXPECT_EQ(f, g);
    EXPECT_EQ(hashValue(f), hashValue(g));
    // Only inequality is checked here, because unequal values are allowed to share a hash.
    g.apertures.push_back(sampleAperture("second"));
    EXPECT_NE(f, g);
}

TEST(FilmFormatTest, JsonRoundTripsAndLeavesAbsentOptionalsOut) {
    const auto format = sampleFormat();
    const auto json = format.toJson();
    EXPECT_FALSE(json.contains("maxImageSpanAcrossFilmMM"));
    EXPECT_FALSE(json.contains("relatedCanonicalFormatID"));
    EXPECT_FALSE(json["apertures"][0].contains("squeezeFactor"));
    EXPECT_FALSE(json["sourceAlternates"][0].contains("widthMM"));
    // The count must be written as a JSON integer, matching the reader, which refuses 4.5 for this
    // key.
    EXPECT_TRUE(json["perfsPerFrame"].is_number_integer());
    EXPECT_EQ(json["family"], "standard35");
    // Going through text as well as the JSON object shows that figures such as 4.74 survive
    // printing and parsing exactly, since the comparison has no tolerance.
    EXPECT_EQ(FilmFormatStandard::fromJson(ordered_json::parse(json.dump())), format);

    // For an optional key, null reads the same as a missing key, and an unknown key is ignored.
    // Writing the record again drops the null keys instead of repeating them.
    auto apertureJson = sampleAperture().toJson();
    apertureJson["squeezeFactor"] = nullptr;
    apertureJson["sourceNotes"] = nullptr;
    apertureJson["unknown"] = 5;
    const auto read = FilmApertureReference::fromJson(apertureJson);
    EXPECT_EQ(read.squeezeFactor, std::nullopt);
    EXPECT_FALSE(read.toJson().contains("squeezeFactor"));
    EXPECT_FALSE(read.toJson().contains("sourceNotes"));
}

TEST(FilmFormatTest, ReadingFailsForEveryMissingRequiredKeyAndWrongType) {
    // Three keys are missing from this list because they may be absent: maxImageSpanAcrossFilmMM,
    // sourceNotes and relatedCanonicalFormatID. A new required field belongs in the list.
    const auto good = sampleFormat().toJson();
    const char* required[] = {"id", "family", "displayName", "shortName", "filmGaugeMM",
                              "transportDirection", "perforationLayout", "perfsPerFrame",
                              "perforationPitchMM", "alternatePerforationPitchesMM", "apertures",
                              "defaultApertureID", "sourceName", "sourceAlternates", "isEnabled"};
    for (const char* key : required) {
        auto json = good;
        json.erase(key);
        EXPECT_THROW(FilmFormatStandard::fromJson(json), reelkit::JsonRecordError) << key;
    }
    struct Case { const char* key; ordered_json value; };
    // Optional keys appear here too: they may be absent, but a present value of the wrong type
    // still fails. There is no conversion either, so "35" is not a number and 1 is not a boolean,
    // and null is refused for a required key.
    const Case wrong[] = {
        {"id", 5}, {"family", "Super35"}, {"displayName", true}, {"filmGaugeMM", "35"},
        {"transportDirection", "diagonal"}, {"perforationLayout", nullptr}, {"perfsPerFrame", 4.5},
        {"perfsPerFrame", "4"}, {"perforationPitchMM", ordered_json::array()},
        {"alternatePerforationPitchesMM", ordered_json::array({"4.75"})},
        {"alternatePerforationPitchesMM", 4.75}, {"maxImageSpanAcrossFilmMM", "53.44"},
        {"apertures", ordered_json::object()}, {"sourceNotes", 1},
        {"relatedCanonicalFormatID", false}, {"isEnabled", 1}, {"sourceAlternates", "none"}};
    for (const auto& c : wrong) {
        // Each case starts from a fresh copy of a readable record, so the replaced key is the sole
        // cause of the failure.
        auto json = good;
        json[c.key] = c.value;
        EXPECT_THROW(FilmFormatStandard::fromJson(json), reelkit::JsonRecordError) << c.key;
    }
    // An error in a list element must fail the whole format, rather than dropping the element and
    // returning the rest.
    auto nested = good;
    nested["apertures"][0].erase("role");
    EXPECT_THROW(FilmFormatStandard::fromJson(nested), reelkit::JsonRecordError);
    nested = good;
    nested["sourceAlternates"][0]["kind"] = "erratum";
    EXPECT_THROW(FilmFormatStandard::fromJson(nested), reelkit::JsonRecordError);

    const auto aperture = sampleAperture().toJson();
    for (const char* key : {"id", "displayName", "role", "widthMM", "heightMM",
                            "intendedPresentationRatios", "authorityTier", "sourceName"}) {
        auto json = aperture;
        json.erase(key);
        EXPECT_THROW(FilmApertureReference::fromJson(json), reelkit::JsonRecordError) << key;
    }
    // The two figures are set here but left out of the key list below, which names what an
    // alternate cannot be read without.
    const auto alternate = FilmSourceAlternate{FilmConflictKind::documentedErratum, 1, 2, "s", "n"}.toJson();
    for (const char* key : {"kind", "sourceName", "note"}) {
        auto json = alternate;
        json.erase(key);
        EXPECT_THROW(FilmSourceAlternate::fromJson(json), reelkit::JsonRecordError) << key;
    }
    EXPECT_THROW(FilmSourceAlternate::fromJson(ordered_json::array()), reelkit::JsonRecordError);
}

TEST(FilmFormatTest, NonFiniteFiguresCannotBeWritten) {
    auto format = sampleFormat();
    // JSON has no notation for infinity, and the library would print null for it. Failing in
    // toJson keeps a figure from silently turning into a missing one.
    format.filmGaugeMM = std::numeric_limits<double>::infinity();
    EXPECT_THROW(format.toJson(), reelkit::JsonRecordError);
}

} // namespace
} // namespace tarsil
