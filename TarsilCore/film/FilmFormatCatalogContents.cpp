/*
 * Builds the built-in list of film formats from literal figures. buildFilmFormats() appends one
 * record per format in catalogue order: format() assembles an enabled record from a Stock and its
 * apertures, aperture() makes one gate, and pendingSixtyFive() makes a disabled record whose gate
 * size is not known. Notes and source names used by several records are constants at the top, and
 * joined() combines two notes. Nothing here checks the figures against each other, so ids, sizes
 * and pitches that belong together must be kept in step by hand.
 */
#include "film/FilmFormatCatalogContents.h"

#include <string>

// Every figure below carries the name of the document it comes from; where
// documents disagree, the disagreement is kept as a source alternate instead
// of being averaged. The notes shared by several entries are stored once and
// composed with exactly one space.

namespace tarsil::detail {
namespace {

using Role = FilmApertureRole;
using Tier = FilmAuthorityTier;
using Conflict = FilmConflictKind;

// With vertical travel the image height runs along the film, so the height is the side to compare
// with perforations times pitch.
constexpr auto vertical = FilmTransportDirection::vertical;
// With horizontal travel the image width runs along the film and the height crosses it, so
// perforations times pitch bounds the width instead.
constexpr auto horizontal = FilmTransportDirection::horizontal;
constexpr auto singleEdge = PerforationLayout::singleEdge;
constexpr auto doubleEdge = PerforationLayout::doubleEdge;
constexpr auto selectable = PerforationLayout::selectableSingleOrDoubleEdge;

// Limit for the image side that crosses the film: the width when travel is vertical, the height
// when it is horizontal. The 65 mm and 70 mm entries share it; the narrower gauges pass nullopt.
constexpr double span6570 = FilmStockGeometry::sixtyFiveSeventyCrossFilmSpanMM;
constexpr double pitch35Short = FilmPerforationPitch::thirtyFiveShortMM;
constexpr double pitch35Long = FilmPerforationPitch::thirtyFiveLongMM;
constexpr double pitch16Short = FilmPerforationPitch::sixteenShortMM;
constexpr double pitch16Long = FilmPerforationPitch::sixteenLongMM;

// Copied into a std::string because a string_view converts implicitly neither to the const
// std::string& that joined() takes nor to the optional note of a format.
const std::string spanNote(FilmStockGeometry::sixtyFiveSeventyCrossFilmSpanNote);

// Shared by the 4-, 3- and 2-perforation ANSI entries. It has no space at either end, since
// joined() supplies the separator.
const std::string arriPrecisionNote =
    "ARRI publishes these dimensions primarily to one decimal millimeter, except for the 2-perf "
    "height of 9.47mm. ARRI's corresponding inch values may convert to slightly different "
    "hundredth-millimeter results. For example, 0.980 inch converts to approximately 24.89mm. "
    "These differences reflect publication precision, rounding, and possible camera-specific "
    "gate tolerances rather than necessarily representing materially different machined "
    "aperture families.";

// Used on the full-aperture entry, on that entry's alternate and on the ANSI 4-perforation entry.
// The differences it quotes come from those records, 24.92 - 24.9 = 0.02 and 18.7 - 18.67 = 0.03,
// so a change to either pair of sizes means changing this text.
const std::string super35VariantsNote =
    "The BKSTS 24.92 x 18.67mm and ARRI 24.9 x 18.7mm references are retained as "
    "source-specific published variants. They are likely descriptions of the same nominal Super "
    "35 full-aperture family at different reporting precision, not evidence of two meaningfully "
    "different creative formats. Cadrio must not exaggerate the 0.02mm and 0.03mm differences as "
    "a major standards conflict.";

// Ends in a space because pendingSixtyFive() appends its remark with a plain +; passing this text
// to joined() would leave two spaces.
const std::string pendingNote =
    "Kodak Keykode and perforation documentation recognize this 65mm frame indexing arrangement, "
    "but no validated camera-aperture dimensions have been supplied. Width and height are "
    "deliberately not invented; the zero dimensions are a disabled-entry sentinel, never "
    "geometry. ";

// Puts one space between the parts without trimming or testing them, so neither part should begin
// or end with a space, and neither should be empty.
std::string joined(const std::string& first, const std::string& second) {
    return first + " " + second;
}

// Comparing two records with == compares these names as well, so sharing one constant keeps a
// source from counting as two because of its spelling.
const std::string bkstsPoster = "BKSTS Current Film Formats for Cinema and Television poster";
const std::string arriSuper35 = "ARRI Ground Glasses and Masks, ANSI Super 35 Formats";
// Names the source of alternates only, never that of a format's own figures.
const std::string kodakOverview = "Kodak Film Format Choices overview chart";
const std::string kodakKeykode = "Kodak Keykode and perforation documentation";

// Builds one gate, with width before height. Both are doubles, so swapping them compiles and turns
// a 1.33 frame into a 0.75 one. squeeze is nullopt for a gate without anamorphic squeeze. ratios
// lists presentation ratios, which need not equal width / height.
FilmApertureReference aperture(const char* id, const char* displayName, Role role, double width,
                               double height, std::optional<double> squeeze,
                               std::vector<double> ratios, Tier tier, std::string sourceName,
                               std::string notes) {
    // Designators must follow the order in which FilmApertureReference declares its members, so
    // moving a field there means moving it here. notes is a plain string, so sourceNotes holds a
    // value for every gate made here.
    return FilmApertureReference{
        .id = FilmApertureID(id),
        .displayName = displayName,
        .role = role,
        .widthMM = width,
        .heightMM = height,
        .squeezeFactor = squeeze,
        .intendedPresentationRatios = std::move(ratios),
        .authorityTier = tier,
        .sourceName = std::move(sourceName),
        .sourceNotes = std::move(notes),
    };
}

// The film-stock part of a format record, grouped so that format() takes it as one braced
// argument. The braces are positional: {35, vertical, doubleEdge, 4, pitch35Short, {pitch35Long},
// std::nullopt}. The two enums cannot trade places, but gauge and pitch are both doubles and would
// swap without a compile error.
struct Stock {
    double gauge;
    FilmTransportDirection transport;
    PerforationLayout layout;
    // Perforations one frame advances. As an integer it makes the compiler reject a pitch constant
    // put here by mistake, since braces forbid narrowing.
    std::int64_t perfs;
    double pitch;
    std::vector<double> alternatePitches;
    // Empty means that no limit is recorded, not that the image may fill the whole gauge.
    std::optional<double> span;
};

// Builds an enabled record. defaultApertureID must repeat the id of one of the apertures, because
// defaultAperture() and authorityTier() find the gate by that id and have nothing to return
// without a match. alternates holds rival figures from other sources, and related names the format
// this one is a variant of; either one makes hasDocumentedSourceConflict() true.
FilmFormatStandard format(const char* id, FilmFormatFamily family, const char* displayName,
                          const char* shortName, const char* defaultApertureID, Stock stock,
                          std::vector<FilmApertureReference> apertures, std::string sourceName,
                          std::optional<std::string> sourceNotes,
                          std::vector<FilmSourceAlternate> alternates = {},
                          std::optional<FilmFormatID> related = std::nullopt) {
    // stock is this function's own copy, so its list of alternate pitches can be moved out instead
    // of copied again.
    return FilmFormatStandard{
        .id = FilmFormatID(id),
        .family = family,
        .displayName = displayName,
        .shortName = shortName,
        .filmGaugeMM = stock.gauge,
        .transportDirection = stock.transport,
        .perforationLayout = stock.layout,
        .perfsPerFrame = stock.perfs,
        .perforationPitchMM = stock.pitch,
        .alternatePerforationPitchesMM = std::move(stock.alternatePitches),
        .maxImageSpanAcrossFilmMM = stock.span,
        .apertures = std::move(apertures),
        .defaultApertureID = FilmApertureID(defaultApertureID),
        .sourceName = std::move(sourceName),
        .sourceNotes = std::move(sourceNotes),
        .sourceAlternates = std::move(alternates),
        .relatedCanonicalFormatID = std::move(related),
        .isEnabled = true,
    };
}

// Builds a disabled record for a frame whose perforation count is known but whose gate size is
// not. pickerFormats() skips it through isEnabled, while formats() and the id lookups still return
// it, so their callers must test isEnabled before using the 0 x 0 size. nativeApertureRatio()
// gives nothing for such a gate.
FilmFormatStandard pendingSixtyFive(const char* id, const std::string& shortName,
                                    std::int64_t perfs, const std::string& upgradeRemark) {
    const std::string formatID = id;
    // The id passed here is a filler that is replaced right below, because aperture() takes a C
    // string and the real id is computed.
    auto placeholder = aperture("", "Camera Aperture (geometry pending)", Role::cameraCapture, 0, 0,
                                std::nullopt, {}, Tier::pendingVerification, kodakKeykode,
                                pendingNote + upgradeRemark);
    // Gives film-65-8p-pending-camera for film-65-8p-pending. It has to be set before result is
    // built, since defaultApertureID copies it.
    placeholder.id = FilmApertureID(formatID + "-camera");
    FilmFormatStandard result{
        .id = FilmFormatID(formatID),
        .family = FilmFormatFamily::sixtyFive,
        .displayName = shortName + " (geometry pending)",
        .shortName = shortName,
        .filmGaugeMM = 65,
        .transportDirection = vertical,
        .perforationLayout = doubleEdge,
        .perfsPerFrame = perfs,
        .perforationPitchMM = pitch35Short,
        .alternatePerforationPitchesMM = {pitch35Long},
        .maxImageSpanAcrossFilmMM = span6570,
        .apertures = {},
        .defaultApertureID = placeholder.id,
        .sourceName = kodakKeykode,
        .sourceNotes = spanNote,
        .sourceAlternates = {},
        .relatedCanonicalFormatID = std::nullopt,
        .isEnabled = false,
    };
    // Added after the braces so that the gate can be moved: an initializer list has const elements
    // and would copy it. The move also has to follow the read of placeholder.id above.
    result.apertures.push_back(std::move(placeholder));
    return result;
}

} // namespace

// The order of the push_back calls is the catalogue order that formats() and the pickers show. Id
// lookups return the first match, so a second record with an id already in use could not be
// reached by id. The format ids, and three of the gate ids, are repeated as constants in
// FilmFormatCatalog; an id changed here must change there too.
std::vector<FilmFormatStandard> buildFilmFormats() {
    using F = FilmFormatFamily;
    std::vector<FilmFormatStandard> formats;
    // Equals the number of records below, fourteen enabled and two pending, so the vector never
    // reallocates while it fills. It is not a limit: a further record would only cost one
    // reallocation.
    formats.reserve(16);

    // One perforation per frame at 3.81 mm leaves 0.13 mm beyond the 3.68 mm height. The listed
    // 1.33 is the rounded value of 4.88 / 3.68 = 1.326.
    formats.push_back(format(
        "film-regular8", F::regular8, "Regular 8 Type R", "R8", "film-regular8-camera",
        {8, vertical, singleEdge, 1, FilmPerforationPitch::regular8MM, {}, std::nullopt},
        {aperture("film-regular8-camera", "Camera Aperture", Role::cameraCapture, 4.88, 3.68,
                  std::nullopt, {1.33}, Tier::publishedStandard, "SMPTE ST 231:2004",
                  "Motion-Picture Film (8-mm Type R) - Camera Aperture Image and Usage. A Regular "
                  "8 projector aperture is deliberately not modeled until its exact "
                  "projectable-image dimensions are validated from SMPTE ST 234:1998.")},
        "SMPTE ST 231:2004", std::nullopt));

    // Three gates with three different roles share this stock, so the role filter decides which of
    // them are visible. The 4.234 mm pitch covers all three heights: 4.14, 4.01 and 4.2. The
    // pending tier of the widened gate does not affect the format's own tier, because
    // authorityTier() reads the default gate, here the camera one.
    formats.push_back(format(
        "film-super8", F::super8, "Super 8 Type S", "S8", "film-super8-camera",
        {8, vertical, singleEdge, 1, FilmPerforationPitch::super8MM, {}, std::nullopt},
        {aperture("film-super8-camera", "Super 8 Camera Aperture", Role::cameraCapture, 5.79, 4.14,
                  std::nullopt, {1.34}, Tier::publishedStandard, "SMPTE ST 157:1999",
                  "Motion-Picture Film (8-mm Type S) - Camera Aperture Image and Usage. 5.79 x "
                  "4.01mm is NOT a valid aperture: it combines the camera-gate width with the "
                  "projector-gate height. Super 8 is not a nominal 1.37:1 format."),
         aperture("film-super8-projector", "Super 8 Projector Aperture", Role::projectionReference,
                  5.31, 4.01, std::nullopt, {1.32}, Tier::publishedStandard, "SMPTE ST 154:2003",
                  "Motion-Picture Film (8-mm Type S) - Projectable Image Area and Projector "
                  "Usage."),
         aperture("film-super8-max8", "Max 8 Extended Gate", Role::manufacturerVariant, 6.3, 4.2,
                  std::nullopt, {1.5}, Tier::pendingVerification,
                  "Pro8mm Max 8 manufacturer information",
                  "This is a widened Super 8 manufacturer modification and is not the SMPTE Super "
                  "8 camera aperture. The 6.30 x 4.20mm dimensions must remain source-qualified. "
                  "Pro8mm describes Max 8 as a widened camera gate using the former soundtrack "
                  "area.")},
        "SMPTE ST 157:1999", std::nullopt));

    // The 1 counts perforations per frame and holds for either edge layout. The 7.605 mm pitch
    // leaves 0.115 mm beyond the 7.49 mm height, and 10.26 / 7.49 gives the listed 1.37.
    formats.push_back(format(
        "film-standard16", F::standard16, "Standard 16", "16", "film-standard16-camera",
        {16, vertical, selectable, 1, pitch16Short, {pitch16Long}, std::nullopt},
        {aperture("film-standard16-camera", "Camera Aperture", Role::cameraCapture, 10.26, 7.49,
                  std::nullopt, {1.37}, Tier::publishedStandard, "SMPTE ST 7:2004",
                  "Motion-Picture Film (16-mm) - Camera Aperture Image and Usage. 1R and 2R "
                  "describe whether one or both film edges are perforated \u2014 not perforations "
                  "per frame. The choice changes the film-strip rendering only and never the "
                  "camera-aperture dimensions.")},
        "SMPTE ST 7:2004", std::nullopt));

    // The camera gate is natively 12.35 / 7.42 = 1.66; the wider ratios use less of its height, so
    // 1.85 takes 12.35 / 1.85 = 6.68 mm. The telecine gate has stored figures of its own, not a
    // crop computed from the camera gate: 12.2 / 6.86 = 1.78.
    formats.push_back(format(
        "film-super16", F::super16, "Super 16", "S16", "film-super16-camera",
        {16, vertical, singleEdge, 1, pitch16Short, {pitch16Long}, std::nullopt},
        {aperture("film-super16-camera", "Camera Aperture", Role::cameraCapture, 12.35, 7.42,
                  std::nullopt, {1.66, 1.78, 1.85}, Tier::publishedStandard, "ISO 5768:1998",
                  "Camera aperture Type W on 16mm film; Edition 3, last reviewed and confirmed "
                  "2018, current. Super 16 is single-edge only: the expanded image occupies the "
                  "area that would otherwise contain the second perforation row. 12.42 x 7.44mm "
                  "is not this standard's aperture."),
         aperture("film-super16-tk169", "Super 16 TK 16:9", Role::telecineReference, 12.2, 6.86,
                  std::nullopt, {1.78}, Tier::historicalProposal, bkstsPoster,
                  "The supplied BKSTS chart identifies 12.20 x 6.86mm as a proposed Super 16 "
                  "telecine gate. The figure produces an exact nominal 16:9 image area. Research "
                  "indicates that related scanned-image-area requirements may have been "
                  "incorporated into SMPTE ST 96:2004, but that standard has not yet been "
                  "directly reviewed for confirmation. Treat this entry as a historically "
                  "documented telecine proposal pending verification against SMPTE ST "
                  "96:2004.")},
        "ISO 5768:1998", std::nullopt));

    // Five presentation ratios share one gate, so the ratios do not give its size. At 1.85 the
    // full 21.95 mm width needs only 21.95 / 1.85 = 11.86 mm of the 16 mm height.
    formats.push_back(format(
        "film-35-academy-4p", F::standard35, "35mm Academy 4-Perf", "Academy",
        "film-35-academy-camera",
        {35, vertical, doubleEdge, 4, pitch35Short, {pitch35Long}, std::nullopt},
        {aperture("film-35-academy-camera", "Camera Aperture", Role::cameraCapture, 21.95, 16,
                  std::nullopt, {1.33, 1.37, 1.66, 1.75, 1.85}, Tier::publishedStandard,
                  "ISO 2906:2002 Style A; SMPTE ST 59:1998",
                  "Style A identifies four-perforation, nonanamorphic sound motion-picture camera "
                  "apertures. Academy 1.66, 1.75, and 1.85 are framing or extraction choices "
                  "within this same physical camera aperture, never separate gates.")},
        "ISO 2906:2002 Style A; SMPTE ST 59:1998", std::nullopt));

    // The only gate in the catalogue with a squeeze factor. Its sizes are the squeezed ones, so
    // nativeApertureRatio() gives 21.95 / 18.59 = 1.18, and a caller that wants the wide picture
    // has to apply the 2.0 itself. The height takes 18.59 of the 18.96 mm frame pitch.
    formats.push_back(format(
        "film-35-ana-4p", F::standard35, "35mm Anamorphic 4-Perf", "Ana 35", "film-35-ana-camera",
        {35, vertical, doubleEdge, 4, pitch35Short, {pitch35Long}, std::nullopt},
        {aperture("film-35-ana-camera", "Camera Aperture", Role::cameraCapture, 21.95, 18.59, 2.0,
                  {2.39}, Tier::publishedStandard, "ISO 2906:2002 Style B; SMPTE ST 59:1998",
                  "Style B identifies four-perforation anamorphic sound motion-picture camera "
                  "apertures. Physical comparison displays the squeezed camera aperture; the "
                  "2.39:1 presentation ratio is reached by de-squeezing, never by stretching the "
                  "gate.")},
        "ISO 2906:2002 Style B; SMPTE ST 59:1998", std::nullopt));

    // Kept in a local so that the gate and the format name the same source word for word.
    const std::string bkstsCitingSMPTE59 = bkstsPoster + " (cites SMPTE 59)";
    // The ratio list is empty, so code that picks a presentation ratio must cope with having none.
    // The rival 24.9 x 18.7 is kept here as an alternate and also has a record of its own, the
    // next one, which points back to this one by id.
    formats.push_back(format(
        "film-s35-full-4p", F::super35, "Super 35 4-Perf Full Aperture", "S35 4P",
        "film-s35-full-camera",
        {35, vertical, doubleEdge, 4, pitch35Short, {pitch35Long}, std::nullopt},
        {aperture("film-s35-full-camera", "Camera Aperture", Role::cameraCapture, 24.92, 18.67,
                  std::nullopt, {}, Tier::standardsReferencedTechnicalChart, bkstsCitingSMPTE59,
                  super35VariantsNote)},
        bkstsCitingSMPTE59, std::nullopt,
        {FilmSourceAlternate{Conflict::precisionOrSourceVariant, 24.9, 18.7, arriSuper35,
                             super35VariantsNote}}));

    // The sourcePrecisionVariant tier of the default gate makes pickerFormats() leave this record
    // out unless the filter includes source variants. The last argument names the record above as
    // canonical by a literal id, so renaming film-s35-full-4p means changing it here as well. That
    // link alone makes hasDocumentedSourceConflict() true, as the list of alternates before it is
    // empty.
    formats.push_back(format(
        "film-s35-ansi-4p", F::super35, "ANSI Super 35 4-Perf", "ANSI S35 4P",
        "film-s35-ansi-4p-camera",
        {35, vertical, doubleEdge, 4, pitch35Short, {pitch35Long}, std::nullopt},
        {aperture("film-s35-ansi-4p-camera", "Camera Aperture", Role::cameraCapture, 24.9, 18.7,
                  std::nullopt, {}, Tier::sourcePrecisionVariant, arriSuper35,
                  joined(arriPrecisionNote, super35VariantsNote))},
        arriSuper35, std::nullopt, {}, FilmFormatID("film-s35-full-4p")));

    // Three perforations give 3 x 4.74 = 14.22 mm for a 13.9 mm height. The width is the same as
    // in the 4-perforation ANSI record; only the height shrinks with the shorter frame advance.
    formats.push_back(format(
        "film-s35-ansi-3p", F::super35, "ANSI Super 35 3-Perf", "S35 3P", "film-s35-ansi-3p-camera",
        {35, vertical, doubleEdge, 3, pitch35Short, {pitch35Long}, std::nullopt},
        {aperture("film-s35-ansi-3p-camera", "Camera Aperture", Role::cameraCapture, 24.9, 13.9,
                  std::nullopt, {1.78, 1.85, 2.39}, Tier::manufacturerSpecification, arriSuper35,
                  joined(arriPrecisionNote,
                         "If a direct reading of ISO 2906:2002 later confirms a distinct Style D "
                         "aperture near 24.92 x 13.87mm, it is added as a separate ISO source "
                         "variant rather than overwriting ARRI's dimensions."))},
        arriSuper35, std::nullopt));

    const std::string arri2Perf = "ARRI ANSI Super 35 2P 2.39 HDTV (ARRI Ground Glasses and Masks)";
    // The fit along the film is very tight: 2 x 4.74 = 9.48 mm for a 9.47 mm height, so rounding
    // the height to 9.5 would exceed the frame pitch. The alternate disputes the height only,
    // hence nullopt for its width.
    formats.push_back(format(
        "film-s35-ansi-2p", F::super35, "ANSI Super 35 2-Perf", "S35 2P", "film-s35-ansi-2p-camera",
        {35, vertical, doubleEdge, 2, pitch35Short, {pitch35Long}, std::nullopt},
        {aperture("film-s35-ansi-2p-camera", "Camera Aperture", Role::cameraCapture, 24.9, 9.47,
                  std::nullopt, {2.39}, Tier::manufacturerSpecification, arri2Perf,
                  joined("ARRI lists 24.9 x 9.47mm for the ANSI 2-perf camera aperture. Kodak's "
                         "overview chart lists a different 9.35mm height. Cadrio preserves the "
                         "ARRI aperture as the canonical ARRI ANSI preset rather than averaging "
                         "the sources.",
                         arriPrecisionNote))},
        arri2Perf, std::nullopt,
        {FilmSourceAlternate{Conflict::documentedAlternate, std::nullopt, 9.35, kodakOverview,
                             "Kodak's overview chart lists a 9.35mm 2-perf height. The "
                             "ARRI-published 9.47mm aperture is canonical; the sources are not "
                             "averaged."}}));

    // Both axes have a limit here. The 52.48 mm width crosses the film and stays 0.96 mm under the
    // 53.44 mm span, and the 23.01 mm height runs along it within 5 x 4.74 = 23.70 mm. The
    // alternate, 52.15 x 23.07, would fit both limits too, unlike the erratum in the next record.
    formats.push_back(format(
        "film-65-5p", F::sixtyFive, "65mm 5-Perf", "65 5P", "film-65-5p-camera",
        {65, vertical, doubleEdge, 5, pitch35Short, {pitch35Long}, span6570},
        {aperture("film-65-5p-camera", "Camera Aperture", Role::cameraCapture, 52.48, 23.01,
                  std::nullopt, {2.2}, Tier::publishedStandard, "ISO 2467:2004; ANSI/SMPTE 215-1995",
                  joined("Motion-Picture Film (65-mm) - Camera Aperture Image (ANSI/SMPTE 215-1995 "
                         "as cited by SMPTE EG 25; verify whether a later edition exists before "
                         "finalizing the citation string). ISO 2467:2004 Edition 3, published June "
                         "2004, last reviewed and confirmed 2018, current. The supplied BKSTS chart "
                         "cites SMPTE 59 for the 65mm camera gate. SMPTE ST 59 covers 35mm camera "
                         "apertures only; the dedicated 65mm camera-aperture standard is "
                         "ANSI/SMPTE 215. The chart's SMPTE 59 citation on the 65mm block is "
                         "treated as a documented chart citation error, in the same class as its "
                         "TK-gate inch-column errors. The chart's dimensions for this entry remain "
                         "valid and are corroborated by its own area figure.",
                         spanNote))},
        "ISO 2467:2004; ANSI/SMPTE 215-1995", spanNote,
        {FilmSourceAlternate{Conflict::documentedAlternate, 52.15, 23.07, kodakOverview,
                             "Kodak's overview chart lists 52.15 x 23.07mm. The standards-cited "
                             "52.48 x 23.01mm remains canonical; the two dimension sets are not "
                             "averaged."}}));

    // Travel is horizontal, so the axes trade places: the 70.41 mm width is measured against 15 x
    // 4.74 = 71.10 mm and the 52.63 mm height against the 53.44 mm span. Marking this record
    // vertical would lay a 70.41 mm side across 65 mm film. The erratum's 56.62 mm height is 3.18
    // mm over the span.
    formats.push_back(format(
        "film-imax-15p", F::sixtyFive, "IMAX 65mm 15-Perf", "IMAX", "film-imax-camera",
        {65, horizontal, doubleEdge, 15, pitch35Short, {pitch35Long}, span6570},
        {aperture("film-imax-camera", "Camera Aperture", Role::cameraCapture, 70.41, 52.63,
                  std::nullopt, {1.43, 1.9}, Tier::standardsReferencedTechnicalChart, bkstsPoster,
                  joined("Fifteen 65mm perforations run along the horizontal transport axis; the "
                         "52.63mm frame height runs across the film between the perforation rows "
                         "and fits within the validated 53.44mm cross-film image span.",
                         spanNote))},
        bkstsPoster, spanNote,
        {FilmSourceAlternate{Conflict::documentedErratum, 70.41, 56.62, kodakOverview,
                             "Kodak's overview chart lists an IMAX frame height of 56.62mm. That "
                             "height exceeds the validated 53.44mm clear image span between the "
                             "perforation rows of 65mm stock and would overlap the perforations. "
                             "It is recorded as a documented erratum and is never selectable "
                             "geometry. Perforation-pitch validation alone cannot catch this error "
                             "because the incorrect dimension is perpendicular to film "
                             "transport."}}));

    // The only enabled record without a camera gate. Its single gate has the projection role, so
    // pickerFormats() lists it only for a filter that includes projectionReference. The pitch is
    // 4.75 mm with no alternate, which gives 5 x 4.75 = 23.75 mm for the 22.1 mm height.
    formats.push_back(format(
        "film-70-print-5p", F::seventyPrint, "70mm 5-Perf Print Aperture", "70 Print",
        "film-70-print-aperture",
        {70, vertical, doubleEdge, 5, FilmPerforationPitch::seventyPrintMM, {}, span6570},
        {aperture("film-70-print-aperture", "Projectable Image Area", Role::projectionReference,
                  48.56, 22.1, std::nullopt, {2.2}, Tier::publishedStandard,
                  "SMPTE ST 152:2003; ISO 2467:2004",
                  joined("Motion-Picture Film (70-mm) - Projectable Image Area, and Cinematography "
                         "- Image area produced by 65 mm/5 perforation motion-picture camera "
                         "aperture and maximum projectable image area on 70 mm/5 perforation "
                         "motion-picture prints - Positions and dimensions. SMPTE ST 152:2003 was "
                         "archived by SMPTE in 2010 as part of the general stabilization of film "
                         "standards. Archived status means the document is frozen and stable, not "
                         "withdrawn or invalid. ISO 2467:2004 (Edition 3) covers the same "
                         "projectable area, was last reviewed and confirmed in 2018, and remains "
                         "current. This is not a camera capture gate: 65mm is the capture gauge; "
                         "70mm is the release-print gauge in this workflow.",
                         spanNote))},
        "SMPTE ST 152:2003; ISO 2467:2004", spanNote));

    // Horizontal travel again: the 37.72 mm width lies along 8 x 4.74 = 37.92 mm of film. The
    // 25.17 mm height crosses the 35 mm film, for which no span limit is recorded. The alternate
    // leaves the width undisputed.
    formats.push_back(format(
        "film-vv-8p", F::vistaVision, "VistaVision 35mm 8-Perf", "VV", "film-vv-camera",
        {35, horizontal, doubleEdge, 8, pitch35Short, {pitch35Long}, std::nullopt},
        {aperture("film-vv-camera", "Camera Aperture", Role::cameraCapture, 37.72, 25.17,
                  std::nullopt, {1.5, 1.66, 1.85, 2.0}, Tier::standardsReferencedTechnicalChart,
                  bkstsPoster,
                  "The supplied BKSTS chart lists 37.72 x 25.17mm. Its 0.991-inch height and "
                  "949.4-square-millimeter area are internally consistent. Kodak's 24.92mm height "
                  "is retained only as a documented conflicting overview-chart value. Eight "
                  "perforations run along the horizontal transport direction, with perforation "
                  "rows above and below the aperture.")},
        bkstsPoster, std::nullopt,
        {FilmSourceAlternate{Conflict::documentedAlternate, std::nullopt, 24.92, kodakOverview,
                             "Kodak's overview chart lists a 24.92mm VistaVision frame height. The "
                             "BKSTS 25.17mm height is canonical and is not silently replaced."}}));

    // The short name is also the start of the display name, here 65mm 8-Perf (geometry pending).
    // The frame pitch is known even though the gate is not: 8 x 4.74 = 37.92 mm.
    formats.push_back(pendingSixtyFive(
        "film-65-8p-pending", "65mm 8-Perf", 8,
        "GB/T 32144-2015 (8/70 projectable image area) is a documented upgrade path if this "
        "placeholder is ever activated."));
    // The same placeholder at 10 x 4.74 = 47.40 mm per frame. It has no upgrade remark, so its
    // note carries only the shared text.
    formats.push_back(pendingSixtyFive("film-65-10p-pending", "65mm 10-Perf", 10, ""));

    // Returned by value without copying the records, and the static in
    // FilmFormatCatalog::formats() then owns them.
    return formats;
}

} // namespace tarsil::detail
