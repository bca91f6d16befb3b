/*
 * Pins down the built-in film catalogue: its entries and their order, its notes and source
 * conflicts, exact lookup by id, and which formats and apertures each role filter shows. Disabled
 * formats stay in the full list and can be looked up, but the pickers leave them out. The list is
 * built once and shared by reference, which the last test checks from several threads. Most
 * comparisons are made on raw ids in catalogue order, so moving an entry fails tests just as
 * removing one does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "film/FilmCatalogValidator.h"
#include "film/FilmFormatCatalog.h"

namespace tarsil {
namespace {

// Reducing formats to their ids keeps the order and makes a failed comparison readable. The
// overload below does the same for apertures.
std::vector<std::string> ids(const std::vector<FilmFormatStandard>& formats) {
    std::vector<std::string> result;
    for (const auto& f : formats) result.push_back(f.id.rawValue);
    return result;
}

std::vector<std::string> ids(const std::vector<FilmApertureReference>& apertures) {
    std::vector<std::string> result;
    for (const auto& a : apertures) result.push_back(a.id.rawValue);
    return result;
}

// Returns a reference into the shared list, so it stays valid after the call, unlike the copy that
// FilmFormatCatalog::format gives. The id must be in the catalogue, as the search result is
// dereferenced directly.
const FilmFormatStandard& catalogFormat(const FilmFormatID& id) {
    const auto& all = FilmFormatCatalog::formats();
    return *std::find_if(all.begin(), all.end(), [&](const auto& f) { return f.id == id; });
}

TEST(FilmFormatCatalogTest, CountsAndDefaultApertures) {
    const auto& formats = FilmFormatCatalog::formats();
    ASSERT_EQ(formats.size(), 16u);
    std::size_t apertures = 0, alternates = 0, enabled = 0;
    for (const auto& format : formats) {
        apertures += format.apertures.size();
        alternates += format.sourceAlternates.size();
        // Adds a bool, so it counts the enabled formats: 16 in all less the 2 pending ones gives
        // the 14 expected below.
        enabled += format.isEnabled;
        // Exactly one match is needed: with none the default would not resolve, and with two it
        // would be ambiguous.
        EXPECT_EQ(std::count_if(format.apertures.begin(), format.apertures.end(),
                                [&](const auto& a) { return a.id == format.defaultApertureID; }),
                  1)
            << format.id.rawValue;
        for (const auto& a : format.apertures) EXPECT_TRUE(a.sourceNotes.has_value()) << a.id.rawValue;
    }
    EXPECT_EQ(apertures, 19u);
    EXPECT_EQ(alternates, 5u);
    EXPECT_EQ(enabled, 14u);
    EXPECT_EQ(formats.front().id, FilmFormatCatalog::regular8ID);
    EXPECT_EQ(formats.back().id, FilmFormatCatalog::sixtyFive10PerfPendingID);
}

TEST(FilmFormatCatalogTest, ValidatorFindsNothingInTheCatalogue) {
    // The catalogue must pass its own validator, so a new entry that breaks a rule fails here with
    // the rule's message.
    EXPECT_EQ(FilmCatalogValidator::validate(FilmFormatCatalog::formats()), std::vector<std::string>{});
}

TEST(FilmFormatCatalogTest, ApertureOrderWithinFormats) {
    EXPECT_EQ(ids(catalogFormat(FilmFormatCatalog::regular8ID).apertures),
              std::vector<std::string>{"film-regular8-camera"});
    EXPECT_EQ(ids(catalogFormat(FilmFormatCatalog::super8ID).apertures),
              (std::vector<std::string>{"film-super8-camera", "film-super8-projector", "film-super8-max8"}));
    EXPECT_EQ(ids(catalogFormat(FilmFormatCatalog::super16ID).apertures),
              (std::vector<std::string>{"film-super16-camera", "film-super16-tk169"}));
}

TEST(FilmFormatCatalogTest, KodakImaxFigureIsOnlyAnErratum) {
    // Exact comparison of doubles works here because the figures are stored as written and never
    // computed. The pair may appear as a source alternate but not as an aperture that can be
    // chosen.
    for (const auto& format : FilmFormatCatalog::formats())
        for (const auto& a : format.apertures)
            EXPECT_FALSE(a.widthMM == 70.41 && a.heightMM == 56.62) << a.id.rawValue;
    const auto& imax = catalogFormat(FilmFormatCatalog::imax15PerfID);
    ASSERT_EQ(imax.sourceAlternates.size(), 1u);
    EXPECT_EQ(imax.sourceAlternates[0].kind, FilmConflictKind::documentedErratum);
    EXPECT_EQ(imax.sourceAlternates[0].widthMM, 70.41);
    EXPECT_EQ(imax.sourceAlternates[0].heightMM, 56.62);
}

TEST(FilmFormatCatalogTest, SixFormatsReportASourceConflict) {
    std::vector<std::string> conflicting;
    for (const auto& format : FilmFormatCatalog::formats())
        if (format.hasDocumentedSourceConflict()) conflicting.push_back(format.id.rawValue);
    // Six formats report a conflict while the catalogue holds five alternates in all, so at least
    // one of them does so without having an alternate.
    EXPECT_EQ(conflicting, (std::vector<std::string>{"film-s35-full-4p", "film-s35-ansi-4p",
                                                     "film-s35-ansi-2p", "film-65-5p",
                                                     "film-imax-15p", "film-vv-8p"}));
}

TEST(FilmFormatCatalogTest, SharedNotesAreComposedWithOneSpace) {
    // Reads the note of the first aperture, which must have one.
    const auto note = [](const FilmFormatID& id) {
        return *catalogFormat(id).apertures.front().sourceNotes;
    };
    const auto pending8 = note(FilmFormatCatalog::sixtyFive8PerfPendingID);
    const auto pending10 = note(FilmFormatCatalog::sixtyFive10PerfPendingID);
    // The shared text for pending formats ends with a space. The 8-perforation note continues
    // after it, so the seam has one space, while the 10-perforation note is the shared text alone
    // and keeps the space at its end. Trimming that space would join two sentences in the other
    // note.
    EXPECT_TRUE(pending8.ends_with("ever activated."));
    EXPECT_TRUE(pending8.find("never geometry. GB/T 32144-2015") != std::string::npos);
    EXPECT_TRUE(pending10.ends_with("never geometry. "));
    EXPECT_EQ(catalogFormat(FilmFormatCatalog::sixtyFive8PerfPendingID).displayName,
              "65mm 8-Perf (geometry pending)");

    // Copied into a std::string so that it can be joined to the expected endings below.
    const std::string span(FilmStockGeometry::sixtyFiveSeventyCrossFilmSpanNote);
    EXPECT_TRUE(note(FilmFormatCatalog::imax15PerfID).ends_with("span. " + span));
    EXPECT_EQ(catalogFormat(FilmFormatCatalog::seventyPrint5PerfID).sourceNotes, span);
    const auto ansi4 = note(FilmFormatCatalog::super35ANSI4PerfID);
    const auto full = note(FilmFormatCatalog::super35Full4PerfID);
    // The ANSI note carries the full-frame note at its end, so an edit to the shared text has to
    // show up in both formats and in the alternate checked next.
    EXPECT_TRUE(ansi4.ends_with("families. " + full));
    EXPECT_EQ(catalogFormat(FilmFormatCatalog::super35Full4PerfID).sourceAlternates[0].note, full);
    EXPECT_EQ(ansi4.find("  "), std::string::npos);
}

TEST(FilmFormatCatalogTest, FormatLookupIsExact) {
    // Lookup also finds disabled formats, so callers that need a usable one must check isEnabled
    // themselves.
    const auto pending = FilmFormatCatalog::format("film-65-8p-pending");
    ASSERT_TRUE(pending);
    EXPECT_FALSE(pending->isEnabled);
    // An aperture id is not a format id, and neither case nor a trailing space is forgiven.
    for (const char* id : {"film-regular8-camera", "", "FILM-REGULAR8", "film-regular8 "})
        EXPECT_EQ(FilmFormatCatalog::format(id), std::nullopt) << id;
    EXPECT_EQ(FilmFormatCatalog::format(FilmFormatCatalog::vistaVision8PerfID)->shortName, "VV");
}

TEST(FilmFormatCatalogTest, PickerFormatsPerFilter) {
    // The camera capture list serves as the base, and the other lists are made from it by
    // inserting what each filter adds.
    const std::vector<std::string> twelve{
        "film-regular8",     "film-super8",      "film-standard16",  "film-super16",
        "film-35-academy-4p", "film-35-ana-4p",   "film-s35-full-4p", "film-s35-ansi-3p",
        "film-s35-ansi-2p",  "film-65-5p",       "film-imax-15p",    "film-vv-8p"};
    auto withProjection = twelve;
    // Index 11 is "film-vv-8p", so the print format lands between IMAX and VistaVision, its place
    // in the catalogue.
    withProjection.insert(withProjection.begin() + 11, "film-70-print-5p");
    auto withVariants = twelve;
    withVariants.insert(withVariants.begin() + 7, "film-s35-ansi-4p");
    auto all = withVariants;
    // The index is 12 here because the variant inserted at 7 has moved the later entries by one.
    all.insert(all.begin() + 12, "film-70-print-5p");

    EXPECT_EQ(ids(FilmFormatCatalog::pickerFormats()), twelve);
    EXPECT_EQ(ids(FilmFormatCatalog::pickerFormats(FilmRoleFilter::cameraCapture)), twelve);
    // Telecine adds no format: the one with a telecine aperture, Super 16, is already listed for
    // its camera aperture.
    EXPECT_EQ(ids(FilmFormatCatalog::pickerFormats(FilmRoleFilter::telecine)), twelve);
    EXPECT_EQ(ids(FilmFormatCatalog::pickerFormats(FilmRoleFilter::projection)), withProjection);
    EXPECT_EQ(ids(FilmFormatCatalog::pickerFormats(FilmRoleFilter::manufacturerVariants)), withVariants);
    EXPECT_EQ(ids(FilmFormatCatalog::pickerFormats(FilmRoleFilter::allReferences)), all);
    // All references equals the number of enabled formats, so this filter hides nothing but the
    // pending ones.
    EXPECT_EQ(all.size(), 14u);
}

TEST(FilmFormatCatalogTest, VisibleAperturesPerFilter) {
    const auto super8 = *FilmFormatCatalog::format(FilmFormatCatalog::super8ID);
    const auto super16 = *FilmFormatCatalog::format(FilmFormatCatalog::super16ID);
    struct Case {
        // Held by reference, so the two local copies above must outlive the table.
        const FilmFormatStandard& format;
        FilmRoleFilter filter;
        std::vector<std::string> expected;
    };
    // The camera aperture shows under every filter, and each filter adds its own role to it. Super
    // 8 has no telecine aperture, so telecine shows the same single entry as camera capture.
    const Case cases[] = {
        {super8, FilmRoleFilter::cameraCapture, {"film-super8-camera"}},
        {super8, FilmRoleFilter::telecine, {"film-super8-camera"}},
        {super8, FilmRoleFilter::projection, {"film-super8-camera", "film-super8-projector"}},
        {super8, FilmRoleFilter::manufacturerVariants, {"film-super8-camera", "film-super8-max8"}},
        {super8, FilmRoleFilter::allReferences,
         {"film-super8-camera", "film-super8-projector", "film-super8-max8"}},
        {super16, FilmRoleFilter::cameraCapture, {"film-super16-camera"}},
        {super16, FilmRoleFilter::telecine, {"film-super16-camera", "film-super16-tk169"}},
        {super16, FilmRoleFilter::projection, {"film-super16-camera"}},
        {super16, FilmRoleFilter::manufacturerVariants, {"film-super16-camera"}},
        {super16, FilmRoleFilter::allReferences, {"film-super16-camera", "film-super16-tk169"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(FilmFormatCatalog::visibleApertures(c.format, c.filter)), c.expected)
            << toString(c.filter);
}

TEST(FilmFormatCatalogTest, ScanOnlyAndApertureLessFormatsInPickers) {
    auto scanOnly = *FilmFormatCatalog::format(FilmFormatCatalog::regular8ID);
    // A scan reference is included by the all-references filter alone, so a format with no other
    // aperture vanishes from the rest.
    scanOnly.apertures[0].role = FilmApertureRole::scanReference;
    auto empty = scanOnly;
    empty.id = FilmFormatID("empty");
    // A format without apertures has nothing to show and is left out under every filter, even all
    // references.
    empty.apertures.clear();
    empty.defaultApertureID = FilmApertureID("none");
    for (auto filter : allFilmRoleFilters) {
        const auto picked = ids(FilmFormatCatalog::pickerFormats({scanOnly, empty}, filter));
        if (filter == FilmRoleFilter::allReferences)
            EXPECT_EQ(picked, std::vector<std::string>{"film-regular8"});
        else
            EXPECT_TRUE(picked.empty()) << toString(filter);
    }
}

TEST(FilmFormatCatalogTest, RoleFilterTable) {
    using R = FilmApertureRole;
    // The five flags follow the order of the roles array below; changing one order without the
    // other would test the wrong pairs.
    struct Row { FilmRoleFilter filter; const char* label; bool variants; std::array<bool, 5> roles; };
    const Row rows[] = {
        {FilmRoleFilter::cameraCapture, "Camera Capture", false, {true, false, false, false, false}},
        {FilmRoleFilter::telecine, "Telecine", false, {true, true, false, false, false}},
        {FilmRoleFilter::projection, "Projection", false, {true, false, false, true, false}},
        {FilmRoleFilter::manufacturerVariants, "Manufacturer Variants", true, {true, false, false, false, true}},
        {FilmRoleFilter::allReferences, "All References", true, {true, true, true, true, true}},
    };
    const R roles[] = {R::cameraCapture, R::telecineReference, R::scanReference,
                       R::projectionReference, R::manufacturerVariant};
    for (const auto& row : rows) {
        EXPECT_EQ(toString(row.filter), row.label);
        // The label is also the parsed form, so changing a label changes which text can be read
        // back.
        EXPECT_EQ(fromString<FilmRoleFilter>(row.label), row.filter);
        EXPECT_EQ(includesSourceVariants(row.filter), row.variants);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(includes(row.filter, roles[i]), row.roles[i]) << row.label << i;
    }
    // Parsing needs the exact label: other capitals and the enumerator's spelling both give an
    // empty result.
    EXPECT_EQ(fromString<FilmRoleFilter>("camera capture"), std::nullopt);
    EXPECT_EQ(fromString<FilmRoleFilter>("cameraCapture"), std::nullopt);
}

TEST(FilmFormatCatalogTest, ConcurrentFirstReadersSeeOneBuild) {
    // Sized before the threads start, so each one writes to its own slot and the vector never
    // moves its storage.
    std::vector<const std::vector<FilmFormatStandard>*> seen(8, nullptr);
    {
        // jthread joins when it is destroyed, so leaving this block waits for all readers and the
        // slots can then be read without a lock.
        std::vector<std::jthread> readers;
        for (std::size_t i = 0; i < seen.size(); ++i)
            readers.emplace_back([&seen, i] { seen[i] = &FilmFormatCatalog::formats(); });
    }
    for (const auto* list : seen) {
        // Equal addresses mean that all readers got the same list, and the size shows that it was
        // complete.
        EXPECT_EQ(list, seen.front());
        EXPECT_EQ(list->size(), 16u);
    }
}

} // namespace
} // namespace tarsil
