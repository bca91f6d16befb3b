/*
 * Gives the film catalogue's types their stored and displayed texts, JSON form, aperture lookups
 * and hashes. One table per enumeration feeds toString, displayName and fromString, so the text
 * written to JSON is the text read back. Formats write their apertures and source alternates as
 * nested records, and reading follows the same nesting, with an unknown enumeration text ending in
 * a JsonRecordError. Reading does not judge whether the values make sense together;
 * FilmCatalogValidator does that.
 */
#include "film/FilmFormat.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "film/Hashing.h"
#include "film/JsonLists.h"
#include "platform/JsonRecord.h"

namespace tarsil {

using nlohmann::ordered_json;
using reelkit::JsonRecordError;

namespace {

// One row of an enumeration table, pairing a value with its two texts.
template <class E>
struct EnumCase {
    E value;
    // Stored in JSON and matched exactly on reading, so changing it makes existing records
    // unreadable.
    std::string_view raw;
    // Shown to people and not accepted by fromString, so it can be reworded without touching
    // stored data.
    std::string_view display;
};

// Each enumerator needs a row here. One without a row would be written under the first row's text,
// and its own text could not be read. The same holds for the tables below.
constexpr EnumCase<FilmFormatFamily> familyCases[] = {
    {FilmFormatFamily::regular8, "regular8", "Regular 8"},
    {FilmFormatFamily::super8, "super8", "Super 8"},
    {FilmFormatFamily::standard16, "standard16", "Standard 16"},
    {FilmFormatFamily::super16, "super16", "Super 16"},
    {FilmFormatFamily::standard35, "standard35", "Standard 35"},
    {FilmFormatFamily::super35, "super35", "Super 35"},
    {FilmFormatFamily::sixtyFive, "sixtyFive", "65mm"},
    {FilmFormatFamily::seventyPrint, "seventyPrint", "70mm Print"},
    {FilmFormatFamily::vistaVision, "vistaVision", "VistaVision"},
};

constexpr EnumCase<FilmTransportDirection> transportCases[] = {
    {FilmTransportDirection::vertical, "vertical", "Vertical transport"},
    {FilmTransportDirection::horizontal, "horizontal", "Horizontal transport"},
};

// The display texts are the short names for one and two perforated edges; the selectable layout
// shows both.
constexpr EnumCase<PerforationLayout> layoutCases[] = {
    {PerforationLayout::singleEdge, "singleEdge", "1R"},
    {PerforationLayout::doubleEdge, "doubleEdge", "2R"},
    {PerforationLayout::selectableSingleOrDoubleEdge, "selectableSingleOrDoubleEdge", "1R / 2R"},
};

constexpr EnumCase<FilmApertureRole> roleCases[] = {
    {FilmApertureRole::cameraCapture, "cameraCapture", "Camera Capture"},
    {FilmApertureRole::telecineReference, "telecineReference", "Telecine Reference"},
    {FilmApertureRole::scanReference, "scanReference", "Scan Reference"},
    {FilmApertureRole::projectionReference, "projectionReference", "Projection Reference"},
    {FilmApertureRole::manufacturerVariant, "manufacturerVariant", "Manufacturer Variant"},
};

constexpr EnumCase<FilmAuthorityTier> tierCases[] = {
    {FilmAuthorityTier::publishedStandard, "publishedStandard", "Published standard"},
    {FilmAuthorityTier::standardsReferencedTechnicalChart, "standardsReferencedTechnicalChart",
     "Standards-referenced technical chart"},
    {FilmAuthorityTier::manufacturerSpecification, "manufacturerSpecification",
     "Manufacturer data"},
    {FilmAuthorityTier::sourcePrecisionVariant, "sourcePrecisionVariant",
     "Source / precision variant"},
    {FilmAuthorityTier::documentedAlternate, "documentedAlternate", "Documented alternate"},
    {FilmAuthorityTier::historicalProposal, "historicalProposal", "Historical proposal"},
    {FilmAuthorityTier::pendingVerification, "pendingVerification", "Pending verification"},
    {FilmAuthorityTier::documentedErratum, "documentedErratum", "Documented erratum"},
};

constexpr EnumCase<FilmConflictKind> conflictCases[] = {
    {FilmConflictKind::precisionOrSourceVariant, "precisionOrSourceVariant",
     "Precision / source variant"},
    {FilmConflictKind::documentedAlternate, "documentedAlternate", "Documented alternate"},
    {FilmConflictKind::documentedErratum, "documentedErratum", "Documented erratum"},
};

// Finds the row by linear search, so the order of rows does not matter, except that the first one
// serves any value without a row. The tables have static lifetime, so the reference returned stays
// valid.
template <class E, std::size_t N>
const EnumCase<E>& caseOf(const EnumCase<E> (&cases)[N], E value) noexcept {
    for (const auto& c : cases)
        if (c.value == value) return c;
    return cases[0];
}

// The reverse lookup, by stored text alone: "super8" finds Super 8, while "Super 8" and "SUPER8"
// find nothing.
template <class E, std::size_t N>
std::optional<E> caseNamed(const EnumCase<E> (&cases)[N], std::string_view raw) noexcept {
    for (const auto& c : cases)
        if (c.raw == raw) return c.value;
    return std::nullopt;
}

// Reads a required string and turns it into an enumerator through fromString. An unknown text is
// an error rather than a silent default, and the message names both the key and the text.
template <class E>
E requireEnum(const ordered_json& json, std::string_view key) {
    const auto text = reelkit::requireString(json, key);
    const auto value = fromString<E>(text);
    if (!value)
        throw JsonRecordError(fmt::format("member \"{}\" has an unknown value \"{}\"", key, text));
    return *value;
}

// Leaves the key out when there is no value, instead of writing null; nullableNumber and
// nullableString then read it back as absent. Numbers pass through finiteForJson because JSON has
// no notation for NaN or infinity.
void putOptional(ordered_json& json, std::string_view key, const std::optional<double>& value) {
    if (value) json[std::string(key)] = reelkit::finiteForJson(*value, key);
}

void putOptional(ordered_json& json, std::string_view key, const std::optional<std::string>& value) {
    if (value) json[std::string(key)] = *value;
}

} // namespace

// The stored texts. The views point at string literals, so they stay valid for the life of the
// program.
std::string_view toString(FilmFormatFamily v) noexcept { return caseOf(familyCases, v).raw; }
std::string_view toString(FilmTransportDirection v) noexcept { return caseOf(transportCases, v).raw; }
std::string_view toString(PerforationLayout v) noexcept { return caseOf(layoutCases, v).raw; }
std::string_view toString(FilmApertureRole v) noexcept { return caseOf(roleCases, v).raw; }
std::string_view toString(FilmAuthorityTier v) noexcept { return caseOf(tierCases, v).raw; }
std::string_view toString(FilmConflictKind v) noexcept { return caseOf(conflictCases, v).raw; }

std::string_view displayName(FilmFormatFamily v) noexcept { return caseOf(familyCases, v).display; }
std::string_view displayName(FilmTransportDirection v) noexcept {
    return caseOf(transportCases, v).display;
}
std::string_view displayName(PerforationLayout v) noexcept { return caseOf(layoutCases, v).display; }
std::string_view displayName(FilmApertureRole v) noexcept { return caseOf(roleCases, v).display; }
std::string_view displayName(FilmAuthorityTier v) noexcept { return caseOf(tierCases, v).display; }
std::string_view displayName(FilmConflictKind v) noexcept { return caseOf(conflictCases, v).display; }

// These specialisations must come before the first use of requireEnum with the same type, as C++
// forbids specialising a template after it has been implicitly instantiated.
template <> std::optional<FilmFormatFamily> fromString<FilmFormatFamily>(std::string_view t) {
    return caseNamed(familyCases, t);
}
template <> std::optional<FilmTransportDirection> fromString<FilmTransportDirection>(std::string_view t) {
    return caseNamed(transportCases, t);
}
template <> std::optional<PerforationLayout> fromString<PerforationLayout>(std::string_view t) {
    return caseNamed(layoutCases, t);
}
template <> std::optional<FilmApertureRole> fromString<FilmApertureRole>(std::string_view t) {
    return caseNamed(roleCases, t);
}
template <> std::optional<FilmAuthorityTier> fromString<FilmAuthorityTier>(std::string_view t) {
    return caseNamed(tierCases, t);
}
template <> std::optional<FilmConflictKind> fromString<FilmConflictKind>(std::string_view t) {
    return caseNamed(conflictCases, t);
}

// --- FilmSourceAlternate ---------------------------------------------------

ordered_json FilmSourceAlternate::toJson() const {
    ordered_json json = ordered_json::object();
    json["kind"] = toString(kind);
    // Either size may be missing on its own, for a source that gives one of them or neither.
    putOptional(json, "widthMM", widthMM);
    putOptional(json, "heightMM", heightMM);
    json["sourceName"] = sourceName;
    json["note"] = note;
    return json;
}

FilmSourceAlternate FilmSourceAlternate::fromJson(const ordered_json& json) {
    // Filled field by field in a local, so a throw halfway leaves the caller with no half-read
    // record.
    FilmSourceAlternate r;
    r.kind = requireEnum<FilmConflictKind>(json, "kind");
    r.widthMM = reelkit::nullableNumber(json, "widthMM");
    r.heightMM = reelkit::nullableNumber(json, "heightMM");
    r.sourceName = reelkit::requireString(json, "sourceName");
    r.note = reelkit::requireString(json, "note");
    return r;
}

// --- FilmApertureReference -------------------------------------------------

std::optional<double> FilmApertureReference::nativeApertureRatio() const noexcept {
    // Width over height as they lie on the film, with no squeeze factor applied: 22 by 16 mm gives
    // 1.375. Zero, negative and NaN sizes fail the test and give nothing, which also rules out
    // division by zero.
    if (widthMM > 0 && heightMM > 0) return widthMM / heightMM;
    return std::nullopt;
}

ordered_json FilmApertureReference::toJson() const {
    ordered_json json = ordered_json::object();
    json["id"] = id.rawValue;
    json["displayName"] = displayName;
    json["role"] = toString(role);
    json["widthMM"] = reelkit::finiteForJson(widthMM, "widthMM");
    json["heightMM"] = reelkit::finiteForJson(heightMM, "heightMM");
    putOptional(json, "squeezeFactor", squeezeFactor);
    // Written even when the list is empty, because fromJson requires the array.
    json["intendedPresentationRatios"] =
        detail::numbersJson(intendedPresentationRatios, "intendedPresentationRatios");
    json["authorityTier"] = toString(authorityTier);
    json["sourceName"] = sourceName;
    putOptional(json, "sourceNotes", sourceNotes);
    return json;
}

// Has no range test on the sizes, so a zero width reads without complaint; structuralIssues
// reports it if the format is enabled.
FilmApertureReference FilmApertureReference::fromJson(const ordered_json& json) {
    FilmApertureReference r;
    r.id = FilmApertureID(reelkit::requireString(json, "id"));
    r.displayName = reelkit::requireString(json, "displayName");
    r.role = requireEnum<FilmApertureRole>(json, "role");
    r.widthMM = reelkit::requireNumber(json, "widthMM");
    r.heightMM = reelkit::requireNumber(json, "heightMM");
    r.squeezeFactor = reelkit::nullableNumber(json, "squeezeFactor");
    r.intendedPresentationRatios =
        detail::numbersOf(detail::requireArray(json, "intendedPresentationRatios"), "intendedPresentationRatios");
    r.authorityTier = requireEnum<FilmAuthorityTier>(json, "authorityTier");
    r.sourceName = reelkit::requireString(json, "sourceName");
    r.sourceNotes = reelkit::nullableString(json, "sourceNotes");
    return r;
}

// --- FilmFormatStandard ----------------------------------------------------

std::optional<FilmApertureReference> FilmFormatStandard::aperture(const FilmApertureID& apertureID) const {
    // Returns the first match when ids repeat, and a copy, so the result does not depend on the
    // format staying alive.
    const auto it = std::find_if(apertures.begin(), apertures.end(),
                                 [&](const auto& a) { return a.id == apertureID; });
    if (it == apertures.end()) return std::nullopt;
    return *it;
}

// Empty when defaultApertureID names no aperture in the list, which reading does not rule out;
// callers must test the result.
std::optional<FilmApertureReference> FilmFormatStandard::defaultAperture() const {
    return aperture(defaultApertureID);
}

std::optional<FilmAuthorityTier> FilmFormatStandard::authorityTier() const {
    // Searches in place for the aperture defaultAperture() would return, which saves copying a
    // whole record for one field.
    const auto it = std::find_if(apertures.begin(), apertures.end(),
                                 [&](const auto& a) { return a.id == defaultApertureID; });
    if (it == apertures.end()) return std::nullopt;
    return it->authorityTier;
}

// The size along the film's travel, which perforations times pitch must hold. For an aperture 22
// wide and 16 high it is 16 with vertical transport and 22 with horizontal.
double FilmFormatStandard::transportAxisDimensionMM(const FilmApertureReference& a) const noexcept {
    return transportDirection == FilmTransportDirection::vertical ? a.heightMM : a.widthMM;
}

// The other side of the same aperture: 22 with vertical transport and 16 with horizontal in that
// example. Both methods must test the direction alike, or one side would be checked twice and the
// other not at all.
double FilmFormatStandard::crossTransportAxisDimensionMM(const FilmApertureReference& a) const noexcept {
    return transportDirection == FilmTransportDirection::vertical ? a.widthMM : a.heightMM;
}

// The keys come out in the order they are set here, since ordered_json keeps insertion order. Each
// key and its type must agree with fromJson below.
ordered_json FilmFormatStandard::toJson() const {
    ordered_json json = ordered_json::object();
    json["id"] = id.rawValue;
    json["family"] = toString(family);
    json["displayName"] = displayName;
    json["shortName"] = shortName;
    json["filmGaugeMM"] = reelkit::finiteForJson(filmGaugeMM, "filmGaugeMM");
    json["transportDirection"] = toString(transportDirection);
    json["perforationLayout"] = toString(perforationLayout);
    json["perfsPerFrame"] = perfsPerFrame;
    json["perforationPitchMM"] = reelkit::finiteForJson(perforationPitchMM, "perforationPitchMM");
    json["alternatePerforationPitchesMM"] =
        detail::numbersJson(alternatePerforationPitchesMM, "alternatePerforationPitchesMM");
    putOptional(json, "maxImageSpanAcrossFilmMM", maxImageSpanAcrossFilmMM);
    // Each aperture becomes a nested object, in list order. The order matters when ids repeat,
    // because lookups take the first match.
    json["apertures"] = detail::recordsJson(apertures);
    json["defaultApertureID"] = defaultApertureID.rawValue;
    json["sourceName"] = sourceName;
    putOptional(json, "sourceNotes", sourceNotes);
    json["sourceAlternates"] = detail::recordsJson(sourceAlternates);
    // Left out when the format has no related entry, and read back as absent.
    if (relatedCanonicalFormatID) json["relatedCanonicalFormatID"] = relatedCanonicalFormatID->rawValue;
    json["isEnabled"] = isEnabled;
    return json;
}

FilmFormatStandard FilmFormatStandard::fromJson(const ordered_json& json) {
    FilmFormatStandard r;
    r.id = FilmFormatID(reelkit::requireString(json, "id"));
    r.family = requireEnum<FilmFormatFamily>(json, "family");
    r.displayName = reelkit::requireString(json, "displayName");
    r.shortName = reelkit::requireString(json, "shortName");
    r.filmGaugeMM = reelkit::requireNumber(json, "filmGaugeMM");
    r.transportDirection = requireEnum<FilmTransportDirection>(json, "transportDirection");
    r.perforationLayout = requireEnum<PerforationLayout>(json, "perforationLayout");
    r.perfsPerFrame = reelkit::requireInteger(json, "perfsPerFrame");
    r.perforationPitchMM = reelkit::requireNumber(json, "perforationPitchMM");
    // The array must be present, though it may be empty; a missing one is an error and not an
    // empty list.
    r.alternatePerforationPitchesMM = detail::numbersOf(detail::requireArray(json, "alternatePerforationPitchesMM"),
                                                        "alternatePerforationPitchesMM");
    r.maxImageSpanAcrossFilmMM = reelkit::nullableNumber(json, "maxImageSpanAcrossFilmMM");
    r.apertures = detail::requireRecords<FilmApertureReference>(json, "apertures");
    // Not compared with the apertures just read. An id that matches none loads, and then
    // defaultAperture() and authorityTier() return nothing.
    r.defaultApertureID = FilmApertureID(reelkit::requireString(json, "defaultApertureID"));
    r.sourceName = reelkit::requireString(json, "sourceName");
    r.sourceNotes = reelkit::nullableString(json, "sourceNotes");
    r.sourceAlternates = detail::requireRecords<FilmSourceAlternate>(json, "sourceAlternates");
    // Wrapped in the id type only when present, so a missing key stays distinct from an id with
    // empty text.
    if (auto related = reelkit::nullableString(json, "relatedCanonicalFormatID"))
        r.relatedCanonicalFormatID = FilmFormatID(std::move(*related));
    // Required, unlike the flags of ComparisonFormat, which fall back to false: a format's record
    // must say whether it is in use.
    r.isEnabled = reelkit::requireBool(json, "isEnabled");
    return r;
}

// --- Hashing ---------------------------------------------------------------

std::size_t hashValue(const FilmFormatID& v) noexcept { return hashText(v.rawValue); }
// The hash of the bare text, so a format id and an aperture id with the same text hash alike. They
// are different types and do not meet in one container keyed by either.
std::size_t hashValue(const FilmApertureID& v) noexcept { return hashText(v.rawValue); }

std::size_t hashValue(const FilmSourceAlternate& v) noexcept {
    std::size_t seed = 0;
    hashCombine(seed, static_cast<std::size_t>(v.kind));
    // The overloads take optional sizes as well as plain ones, so no test for presence is needed
    // here.
    hashCombineDouble(seed, v.widthMM);
    hashCombineDouble(seed, v.heightMM);
    hashCombine(seed, hashText(v.sourceName));
    hashCombine(seed, hashText(v.note));
    return seed;
}

// A format's hash is built from this one for each of its apertures, so a field added to the
// aperture should be mixed in here as well.
std::size_t hashValue(const FilmApertureReference& v) noexcept {
    std::size_t seed = 0;
    hashCombine(seed, hashValue(v.id));
    hashCombine(seed, hashText(v.displayName));
    hashCombine(seed, static_cast<std::size_t>(v.role));
    hashCombineDouble(seed, v.widthMM);
    hashCombineDouble(seed, v.heightMM);
    hashCombineDouble(seed, v.squeezeFactor);
    hashCombineDoubles(seed, v.intendedPresentationRatios);
    hashCombine(seed, static_cast<std::size_t>(v.authorityTier));
    hashCombine(seed, hashText(v.sourceName));
    hashCombineText(seed, v.sourceNotes);
    return seed;
}

std::size_t hashValue(const FilmFormatStandard& v) noexcept {
    std::size_t seed = 0;
    hashCombine(seed, hashValue(v.id));
    hashCombine(seed, static_cast<std::size_t>(v.family));
    hashCombine(seed, hashText(v.displayName));
    hashCombine(seed, hashText(v.shortName));
    hashCombineDouble(seed, v.filmGaugeMM);
    hashCombine(seed, static_cast<std::size_t>(v.transportDirection));
    hashCombine(seed, static_cast<std::size_t>(v.perforationLayout));
    hashCombine(seed, static_cast<std::size_t>(v.perfsPerFrame));
    hashCombineDouble(seed, v.perforationPitchMM);
    hashCombineDoubles(seed, v.alternatePerforationPitchesMM);
    hashCombineDouble(seed, v.maxImageSpanAcrossFilmMM);
    // The count goes in before the elements, so the hash reflects where one list ends and the next
    // data begins. The source alternates below are treated the same way.
    hashCombine(seed, v.apertures.size());
    for (const auto& a : v.apertures) hashCombine(seed, hashValue(a));
    hashCombine(seed, hashValue(v.defaultApertureID));
    hashCombine(seed, hashText(v.sourceName));
    hashCombineText(seed, v.sourceNotes);
    hashCombine(seed, v.sourceAlternates.size());
    for (const auto& a : v.sourceAlternates) hashCombine(seed, hashValue(a));
    // Presence is mixed in first, so a missing id and a present one feed different input to the
    // hash, even when the id's text is empty.
    hashCombine(seed, v.relatedCanonicalFormatID.has_value());
    if (v.relatedCanonicalFormatID) hashCombine(seed, hashValue(*v.relatedCanonicalFormatID));
    hashCombine(seed, v.isEnabled);
    return seed;
}

// The literals join into one text, so each piece but the last needs its trailing space. The
// validator looks for "2.104" in source notes, so a format using this note passes that check;
// rewording must keep the figure. The sum behind it: 2.104 × 25.4 = 53.4416.
const std::string_view FilmStockGeometry::sixtyFiveSeventyCrossFilmSpanNote =
    "The maximum cross-film image span is based on the documented separation between the "
    "adjacent edges of the two perforation rows on standard 65/70mm stock. The separation is "
    "2.104 inches, equal to 53.4416mm and rounded here to 53.44mm. The figure is described in "
    "US Patent 6,242,150 while discussing standard 70mm stock geometry shared with the 65/70mm "
    "perforation layout.";

} // namespace tarsil
