/*
 * Feeds the film catalogue validator formats that are right except for chosen faults, and compares
 * the exact list of messages, including their order. The full validation looks for duplicates
 * across the list before it checks single formats, while the structural, geometry, format-specific
 * and source rules can also be called on their own. Most cases copy a catalogue entry and change a
 * few fields, so the catalogue entries must themselves be free of the issues under test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "film/FilmCatalogValidator.h"
#include "film/FilmFormatCatalog.h"

namespace tarsil {
namespace {

using Lines = std::vector<std::string>;

// Returns a copy that a test may change without touching the shared catalogue. The id must exist,
// since the lookup result is dereferenced.
FilmFormatStandard catalogue(const FilmFormatID& id) { return *FilmFormatCatalog::format(id); }

/// A consistent 35 mm 4-perf format with one camera aperture "gate".
FilmFormatStandard plain35() {
    auto format = catalogue(FilmFormatCatalog::academy4PerfID);
    format.id = FilmFormatID("f");
    // The aperture and the default id are renamed together; changing just one would leave the
    // default matching no aperture.
    format.apertures[0].id = FilmApertureID("gate");
    format.defaultApertureID = FilmApertureID("gate");
    return format;
}

TEST(FilmCatalogValidatorTest, EmptyListHasNoIssues) {
    EXPECT_EQ(FilmCatalogValidator::validate({}), Lines{});
    EXPECT_EQ(FilmCatalogValidator::validate({plain35()}), Lines{});
}

TEST(FilmCatalogValidatorTest, DuplicatesComeFirst) {
    auto first = plain35();
    // The gauge fault sits in the first format, yet its message comes after both duplicate
    // messages, which shows that the list-wide pass runs first.
    first.filmGaugeMM = 0;
    const auto second = plain35();
    // A pair with the same id and name is reported once for each rule, not once per format.
    EXPECT_EQ(FilmCatalogValidator::validate({first, second}),
              (Lines{"f: duplicate format ID", "f: duplicate display name within family",
                     "f: gauge must be positive"}));
}

TEST(FilmCatalogValidatorTest, StructuralRulesInOrder) {
    // Clearing the apertures breaks two rules at once: there is none to refer to, and the default
    // id matches 0 of them. Zero and negative numbers both fail the positive checks.
    auto noApertures = plain35();
    noApertures.apertures.clear();
    noApertures.filmGaugeMM = -1;
    noApertures.perfsPerFrame = 0;
    noApertures.perforationPitchMM = 0;
    EXPECT_EQ(FilmCatalogValidator::structuralIssues(noApertures),
              (Lines{"f: gauge must be positive", "f: perforation count must be positive",
                     "f: perforation pitch must be positive", "f: format has no aperture reference",
                     "f: defaultApertureID must match exactly one aperture (matched 0)"}));

    // The copied aperture keeps the id "gate", so the default now matches 2 and is ambiguous.
    auto twoDefaults = plain35();
    twoDefaults.apertures.push_back(twoDefaults.apertures[0]);
    EXPECT_EQ(FilmCatalogValidator::structuralIssues(twoDefaults),
              (Lines{"f: duplicate aperture ID gate",
                     "f: defaultApertureID must match exactly one aperture (matched 2)"}));

    auto zero = plain35();
    zero.apertures[0].widthMM = 0;
    auto other = zero.apertures[0];
    // The copy is taken after the width was zeroed, so it needs a width of its own to leave the
    // negative height as its single fault.
    other.id = FilmApertureID("second");
    other.widthMM = 1;
    other.heightMM = -2;
    zero.apertures.push_back(other);
    // Apertures are reported in list order, and the check on the default follows them. It covers
    // "gate" alone, so the bad height of "second" adds no further default message.
    EXPECT_EQ(FilmCatalogValidator::structuralIssues(zero),
              (Lines{"f: gate: width must be positive", "f: gate: native ratio not calculable",
                     "f: second: height must be positive", "f: second: native ratio not calculable",
                     "f: default aperture must have positive dimensions"}));

    auto disabled = catalogue(FilmFormatCatalog::sixtyFive8PerfPendingID);
    // A disabled format may have incomplete geometry and still pass; enabling it brings out the
    // structural issues.
    EXPECT_EQ(FilmCatalogValidator::validate({disabled}), Lines{});
    disabled.isEnabled = true;
    EXPECT_FALSE(FilmCatalogValidator::structuralIssues(disabled).empty());
}

// Comparisons with NaN are false, so neither the positive checks nor the frame pitch limit fires.
// The native ratio check is the one that catches such a value.
TEST(FilmCatalogValidatorTest, NaNDimensionsRaiseOnlyTheRatioIssue) {
    auto format = plain35();
    format.apertures[0].widthMM = std::nan("");
    format.apertures[0].heightMM = std::nan("");
    EXPECT_EQ(FilmCatalogValidator::validate({format}), Lines{"f: gate: native ratio not calculable"});
}

TEST(FilmCatalogValidatorTest, FramePitchGeometry) {
    auto format = plain35();
    // The pitch between perforations is 4.74 mm, so a 4-perforation frame advances 4 x 4.74 =
    // 18.96 mm and a height of 19.0 mm would overlap the next frame.
    format.apertures[0].heightMM = 19.0;
    EXPECT_EQ(FilmCatalogValidator::validate({format}),
              Lines{"f/gate: transport-axis dimension 19.0mm exceeds the 4-perforation frame pitch 18.96mm"});
    // An excess of 0.001 mm is tolerated, so rounding in published figures raises no issue.
    format.apertures[0].heightMM = 18.96 + 0.001;
    EXPECT_EQ(FilmCatalogValidator::validate({format}), Lines{});

    auto twoPerf = catalogue(FilmFormatCatalog::super35ANSI2PerfID);
    // Messages print the shortest digits that give back the same double, so this value appears in
    // full, while 19.0 above keeps its ".0". The limit here is 2 x 4.74 = 9.48 mm.
    twoPerf.apertures[0].heightMM = 14.219999999999999;
    EXPECT_EQ(FilmCatalogValidator::geometryIssues(twoPerf),
              Lines{"film-s35-ansi-2p/film-s35-ansi-2p-camera: transport-axis dimension "
                    "14.219999999999999mm exceeds the 2-perforation frame pitch 9.48mm"});
}

TEST(FilmCatalogValidatorTest, ImaxErratumSize) {
    auto imax = catalogue(FilmFormatCatalog::imax15PerfID);
    // The height alone completes the erratum pair, as the catalogue width already matches it. Film
    // runs horizontally in this format, so the height lies across the film and 56.62 mm is
    // measured against the 53.44 mm between the perforation rows.
    imax.apertures[0].heightMM = 56.62;
    EXPECT_EQ(FilmCatalogValidator::validate({imax}),
              (Lines{"film-imax-15p/film-imax-camera: cross-transport dimension 56.62mm exceeds the "
                     "53.44mm clear image span between the perforation rows",
                     "film-imax-15p: IMAX height exceeds the 53.44mm cross-film span",
                     "film-imax-15p: film-imax-camera: uses the documented Kodak IMAX erratum dimensions"}));
    imax = catalogue(FilmFormatCatalog::imax15PerfID);
    // Calls just the format-specific rules, because turning the transport would also change which
    // dimension the geometry rules measure. Two wrong fields still make one message.
    imax.perfsPerFrame = 8;
    imax.transportDirection = FilmTransportDirection::vertical;
    const auto lines = FilmCatalogValidator::formatSpecificIssues(imax);
    EXPECT_EQ(lines, Lines{"film-imax-15p: IMAX must use horizontal transport with fifteen perforations"});
}

TEST(FilmCatalogValidatorTest, SixtyFiveSeventySpanAndProvenance) {
    auto sixtyFive = catalogue(FilmFormatCatalog::sixtyFive5PerfID);
    // The figure is removed from both the format's and the aperture's notes, since either place
    // would satisfy the rule; the next step restores it in the aperture alone.
    sixtyFive.sourceNotes = "no figure";
    sixtyFive.apertures[0].sourceNotes = "nothing here";
    EXPECT_EQ(FilmCatalogValidator::geometryIssues(sixtyFive),
              Lines{"film-65-5p: cross-film span is missing its 2.104-inch "
                    "perforation-row-separation provenance note"});
    sixtyFive.apertures[0].sourceNotes = "row separation 2.104 inches";
    EXPECT_EQ(FilmCatalogValidator::geometryIssues(sixtyFive), Lines{});

    // The changes build up on one copy from here on, so the provenance note stays in place while
    // the span is varied. A span of 53.5 mm is refused although it is larger than needed: the
    // value has to be the documented one.
    sixtyFive.maxImageSpanAcrossFilmMM = 53.5;
    EXPECT_EQ(FilmCatalogValidator::geometryIssues(sixtyFive),
              Lines{"film-65-5p: 65/70mm cross-film span must be the documented 53.44mm value"});
    sixtyFive.maxImageSpanAcrossFilmMM.reset();
    EXPECT_EQ(FilmCatalogValidator::geometryIssues(sixtyFive),
              Lines{"film-65-5p: 65/70mm double-edge stock requires maxImageSpanAcrossFilmMM"});
    // The span is still empty and the format note is now gone too, yet nothing is reported,
    // because these rules apply to double-edge stock only.
    sixtyFive.perforationLayout = PerforationLayout::singleEdge;
    sixtyFive.sourceNotes.reset();
    EXPECT_EQ(FilmCatalogValidator::geometryIssues(sixtyFive), Lines{});
}

TEST(FilmCatalogValidatorTest, FormatSpecificRules) {
    struct Case {
        FilmFormatStandard format;
        Lines expected;
    };
    auto standard16 = catalogue(FilmFormatCatalog::standard16ID);
    // A fixed double edge shuts out single-perforated stock, so the layout has to be selectable.
    // Super 16 below is the reverse case: a selectable layout would allow the second perforation
    // row.
    standard16.perforationLayout = PerforationLayout::doubleEdge;
    auto super16 = catalogue(FilmFormatCatalog::super16ID);
    super16.perforationLayout = PerforationLayout::selectableSingleOrDoubleEdge;
    auto print = catalogue(FilmFormatCatalog::seventyPrint5PerfID);
    print.apertures[0].role = FilmApertureRole::cameraCapture;
    auto vista = catalogue(FilmFormatCatalog::vistaVision8PerfID);
    vista.perfsPerFrame = 4;
    auto variant = catalogue(FilmFormatCatalog::super8ID);
    // Index 2 is the film-super8-max8 aperture, so this depends on the order of apertures in the
    // catalogue.
    variant.apertures[2].authorityTier = FilmAuthorityTier::publishedStandard;
    // The dimensions and the authority tier are judged separately, which is why a plain 35 mm
    // format with both gets two messages.
    auto erratum = plain35();
    erratum.apertures[0].authorityTier = FilmAuthorityTier::documentedErratum;
    erratum.apertures[0].widthMM = 70.41;
    erratum.apertures[0].heightMM = 56.62;
    const Case cases[] = {
        {standard16, {"film-standard16: Standard 16 must permit 1R and 2R"}},
        {super16, {"film-super16: Super 16 is single-edge only"}},
        {print, {"film-70-print-5p: 70mm print must not be classified as camera capture"}},
        {vista, {"film-vv-8p: VistaVision must use horizontal transport with eight perforations"}},
        {variant, {"film-super8: film-super8-max8: manufacturer variant cannot be a published standard"}},
        {erratum,
         {"f: gate: uses the documented Kodak IMAX erratum dimensions",
          "f: gate: a documented erratum must never be selectable"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilmCatalogValidator::formatSpecificIssues(c.format), c.expected) << c.format.id.rawValue;
}

TEST(FilmCatalogValidatorTest, SourceRules) {
    auto unsourced = plain35();
    unsourced.sourceName = "";
    // One empty name on a published-standard aperture breaks two rules: it has no source, and it
    // names no standard.
    unsourced.apertures[0].sourceName = "";
    EXPECT_EQ(FilmCatalogValidator::sourceIssues(unsourced, {unsourced}),
              (Lines{"f: active format has no identified source",
                     "f: gate: aperture has no identified source",
                     "f: gate: published-standard entry lacks a standard designation"}));

    auto variant = catalogue(FilmFormatCatalog::super35ANSI4PerfID);
    variant.relatedCanonicalFormatID.reset();
    // The whole catalogue is passed so that related ids can be looked up. A missing id and an id
    // that is not found give different messages.
    EXPECT_EQ(FilmCatalogValidator::sourceIssues(variant, FilmFormatCatalog::formats()),
              Lines{"film-s35-ansi-4p: source-precision variant must identify its related canonical entry"});
    variant.relatedCanonicalFormatID = FilmFormatID("film-nowhere");
    EXPECT_EQ(FilmCatalogValidator::sourceIssues(variant, FilmFormatCatalog::formats()),
              Lines{"film-s35-ansi-4p: relatedCanonicalFormatID does not resolve"});

    auto sixtyFive = catalogue(FilmFormatCatalog::sixtyFive5PerfID);
    // This single name fails twice: the required standards are not cited, and the one cited does
    // not cover 65 mm.
    sixtyFive.sourceName = "SMPTE ST 59";
    EXPECT_EQ(FilmCatalogValidator::sourceIssues(sixtyFive, {}),
              (Lines{"film-65-5p: 65mm 5-perf must cite ISO 2467:2004 and SMPTE 215",
                     "film-65-5p: SMPTE ST 59 covers 35mm only and is not an authority for 65mm"}));
    auto print = catalogue(FilmFormatCatalog::seventyPrint5PerfID);
    // Citing one of the two required standards is not enough.
    print.sourceName = "ISO 2467:2004";
    EXPECT_EQ(FilmCatalogValidator::sourceIssues(print, {}),
              Lines{"film-70-print-5p: 70mm print must cite SMPTE ST 152:2003 and ISO 2467:2004"});
}

} // namespace
} // namespace tarsil
