/*
 * Checks film formats for faults in structure, geometry, format rules and sources, and reports
 * each as a line of text. validate runs the duplicate checks over the whole list, then four groups
 * of checks on each format. Each group builds its own list of lines, which validate joins in
 * order, so one finding does not hide those of a later group. Disabled formats get the duplicate
 * checks and the basic structural ones, but not the checks on aperture size, geometry, format
 * rules or sources.
 */
#include "film/FilmCatalogValidator.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "platform/TextFormat.h"

namespace tarsil {
namespace {

// Slack in millimetres for comparing sizes: a limit is broken when a value exceeds it by more than
// this, and two sizes match when they differ by no more than this.
constexpr double tolerance = FilmStockGeometry::validationToleranceMM;
constexpr double span6570 = FilmStockGeometry::sixtyFiveSeventyCrossFilmSpanMM;

/// The shortest text that reads back as the same double, always with a
/// fractional part ("19.0", "14.219999999999999").
std::string number(double value) {
    auto text = reelkit::shortestDouble(value);
    // Text made up of digits and a sign gets ".0", so "19" becomes "19.0". Text with a point, an
    // exponent or letters, such as "1e+20", stays as it is.
    if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return text;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Collects the lines for one format and puts the format id before each, so the checks pass in just
// the message.
class Issues {
public:
    explicit Issues(const FilmFormatStandard& format) : m_prefix(format.id.rawValue + ": ") {}
    void add(std::string_view message) { m_lines.push_back(m_prefix + std::string(message)); }
    void add(const FilmApertureReference& aperture, std::string_view message) {
        m_lines.push_back(m_prefix + aperture.id.rawValue + ": " + std::string(message));
    }
    // Moves the lines out, so it is meant as the last call on the collector.
    std::vector<std::string> take() { return std::move(m_lines); }

private:
    std::string m_prefix;
    std::vector<std::string> m_lines;
};

// Takes the source list by value, so its strings can be moved rather than copied.
void append(std::vector<std::string>& to, std::vector<std::string> lines) {
    to.insert(to.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

} // namespace

std::vector<std::string> FilmCatalogValidator::validate(const std::vector<FilmFormatStandard>& formats) {
    std::vector<std::string> lines;
    std::set<std::string> ids;
    std::set<std::string> names;
    // A separate pass, so that duplicates come before the findings of any single format. The first
    // holder of an id or name is not reported: three formats sharing one id give two lines.
    for (const auto& format : formats) {
        if (!ids.insert(format.id.rawValue).second)
            lines.push_back(format.id.rawValue + ": duplicate format ID");
        // The family is part of the key, so two families may use the same display name.
        const auto key = fmt::format("{}|{}", toString(format.family), format.displayName);
        if (!names.insert(key).second)
            lines.push_back(format.id.rawValue + ": duplicate display name within family");
    }
    for (const auto& format : formats) {
        append(lines, structuralIssues(format));
        append(lines, geometryIssues(format));
        append(lines, formatSpecificIssues(format));
        // Needs the whole list as well, to resolve a reference from one format to another.
        append(lines, sourceIssues(format, formats));
    }
    return lines;
}

std::vector<std::string> FilmCatalogValidator::structuralIssues(const FilmFormatStandard& format) {
    Issues issues(format);
    if (format.filmGaugeMM <= 0) issues.add("gauge must be positive");
    if (format.perfsPerFrame <= 0) issues.add("perforation count must be positive");
    if (format.perforationPitchMM <= 0) issues.add("perforation pitch must be positive");
    if (format.apertures.empty()) {
        issues.add("format has no aperture reference");
    } else {
        std::set<std::string> seen;
        for (const auto& aperture : format.apertures)
            if (!seen.insert(aperture.id.rawValue).second)
                issues.add("duplicate aperture ID " + aperture.id.rawValue);
    }
    // Counts the matches instead of stopping at the first, because a default id shared by two
    // apertures is as wrong as one that matches none. The first match is kept because
    // defaultAperture() also returns the first.
    const FilmApertureReference* firstDefault = nullptr;
    int matched = 0;
    for (const auto& aperture : format.apertures) {
        if (aperture.id != format.defaultApertureID) continue;
        if (!firstDefault) firstDefault = &aperture;
        ++matched;
    }
    // A format without apertures gets this line too, with a count of 0, besides the one about
    // having no aperture.
    if (matched != 1)
        issues.add(fmt::format("defaultApertureID must match exactly one aperture (matched {})", matched));
    if (format.isEnabled) {
        for (const auto& aperture : format.apertures) {
            if (aperture.widthMM <= 0) issues.add(aperture, "width must be positive");
            if (aperture.heightMM <= 0) issues.add(aperture, "height must be positive");
            // Same condition as nativeApertureRatio(). A width of 0 with a good height gives two
            // lines, the width one and this one. A NaN size passes both tests above, since it
            // compares false with 0, and is caught here.
            if (!(aperture.widthMM > 0 && aperture.heightMM > 0))
                issues.add(aperture, "native ratio not calculable");
        }
        if (firstDefault && (firstDefault->widthMM <= 0 || firstDefault->heightMM <= 0))
            issues.add("default aperture must have positive dimensions");
    }
    return issues.take();
}

// Compares one aperture with the room it has on the film, along and across the direction of
// travel. It does not look at isEnabled; geometryIssues does that before calling it.
std::vector<std::string> FilmCatalogValidator::apertureGeometryIssues(
    const FilmApertureReference& aperture, const FilmFormatStandard& format) {
    std::vector<std::string> lines;
    const auto prefix = format.id.rawValue + "/" + aperture.id.rawValue + ": ";
    const double along = format.transportAxisDimensionMM(aperture);
    const double across = format.crossTransportAxisDimensionMM(aperture);
    // The film length one frame takes up: 4 perforations at a pitch of 4.75 mm give 19.0 mm. The
    // alternate pitches are not considered.
    const double framePitch = static_cast<double>(format.perfsPerFrame) * format.perforationPitchMM;
    if (along > framePitch + tolerance)
        lines.push_back(fmt::format("{}transport-axis dimension {}mm exceeds the {}-perforation frame pitch {}mm",
                                    prefix, number(along), format.perfsPerFrame, number(framePitch)));
    // A format without a stated span has no limit across the film, so this check is skipped for
    // it.
    if (format.maxImageSpanAcrossFilmMM && across > *format.maxImageSpanAcrossFilmMM + tolerance)
        lines.push_back(fmt::format(
            "{}cross-transport dimension {}mm exceeds the {}mm clear image span between the perforation rows",
            prefix, number(across), number(*format.maxImageSpanAcrossFilmMM)));
    return lines;
}

std::vector<std::string> FilmCatalogValidator::geometryIssues(const FilmFormatStandard& format) {
    std::vector<std::string> lines;
    if (!format.isEnabled) return lines;
    for (const auto& aperture : format.apertures) append(lines, apertureGeometryIssues(aperture, format));

    const bool sixtyFiveOrSeventy = format.filmGaugeMM == 65 || format.filmGaugeMM == 70;
    // The rest concerns double-edge stock of 65 or 70 mm; other formats leave with their aperture
    // findings alone.
    if (!sixtyFiveOrSeventy || format.perforationLayout != PerforationLayout::doubleEdge) return lines;
    Issues issues(format);
    if (!format.maxImageSpanAcrossFilmMM) {
        issues.add("65/70mm double-edge stock requires maxImageSpanAcrossFilmMM");
    } else {
        if (std::abs(*format.maxImageSpanAcrossFilmMM - span6570) > tolerance)
            issues.add("65/70mm cross-film span must be the documented 53.44mm value");
        // The figure may stand in the notes of the format or of any of its apertures, so these are
        // joined and searched as one text. The shared note in FilmStockGeometry contains it.
        std::string provenance = format.sourceNotes.value_or("");
        for (const auto& aperture : format.apertures)
            if (aperture.sourceNotes) provenance += *aperture.sourceNotes;
        if (!contains(provenance, "2.104"))
            issues.add("cross-film span is missing its 2.104-inch perforation-row-separation provenance note");
    }
    append(lines, issues.take());
    return lines;
}

std::vector<std::string> FilmCatalogValidator::formatSpecificIssues(const FilmFormatStandard& format) {
    Issues issues(format);
    if (!format.isEnabled) return issues.take();
    const bool horizontal = format.transportDirection == FilmTransportDirection::horizontal;
    if (format.family == FilmFormatFamily::standard16 &&
        format.perforationLayout != PerforationLayout::selectableSingleOrDoubleEdge)
        issues.add("Standard 16 must permit 1R and 2R");
    if (format.family == FilmFormatFamily::super16 &&
        format.perforationLayout != PerforationLayout::singleEdge)
        issues.add("Super 16 is single-edge only");
    if (format.family == FilmFormatFamily::seventyPrint) {
        // Empty when the default id matches no aperture; structuralIssues reports that case, so it
        // is passed over here.
        const auto defaultAperture = format.defaultAperture();
        if (defaultAperture && defaultAperture->role == FilmApertureRole::cameraCapture)
            issues.add("70mm print must not be classified as camera capture");
    }
    if (format.family == FilmFormatFamily::vistaVision && (!horizontal || format.perfsPerFrame != 8))
        issues.add("VistaVision must use horizontal transport with eight perforations");
    // Chosen by id, unlike the rules above, which go by family. Changing this id in the catalogue
    // would switch the checks off without notice.
    if (format.id.rawValue == "film-imax-15p") {
        if (!horizontal || format.perfsPerFrame != 15)
            issues.add("IMAX must use horizontal transport with fifteen perforations");
        // With horizontal transport the height lies across the film, so it is the height that must
        // fit the span.
        for (const auto& aperture : format.apertures)
            if (aperture.heightMM > span6570 + tolerance)
                issues.add("IMAX height exceeds the 53.44mm cross-film span");
    }
    for (const auto& aperture : format.apertures) {
        if (aperture.role == FilmApertureRole::manufacturerVariant &&
            aperture.authorityTier == FilmAuthorityTier::publishedStandard)
            issues.add(aperture, "manufacturer variant cannot be a published standard");
        // Both sides must match; an aperture that shares just one of these sizes is not reported.
        if (std::abs(aperture.widthMM - 70.41) <= tolerance &&
            std::abs(aperture.heightMM - 56.62) <= tolerance)
            issues.add(aperture, "uses the documented Kodak IMAX erratum dimensions");
        if (aperture.authorityTier == FilmAuthorityTier::documentedErratum)
            issues.add(aperture, "a documented erratum must never be selectable");
    }
    return issues.take();
}

std::vector<std::string> FilmCatalogValidator::sourceIssues(const FilmFormatStandard& format,
                                                            const std::vector<FilmFormatStandard>& all) {
    Issues issues(format);
    if (!format.isEnabled) return issues.take();
    if (format.sourceName.empty()) issues.add("active format has no identified source");
    for (const auto& aperture : format.apertures) {
        if (aperture.sourceName.empty()) issues.add(aperture, "aperture has no identified source");
        // A case-sensitive search for any one of the three names; a single hit is enough.
        if (aperture.authorityTier == FilmAuthorityTier::publishedStandard &&
            !contains(aperture.sourceName, "SMPTE") && !contains(aperture.sourceName, "ISO") &&
            !contains(aperture.sourceName, "ANSI"))
            issues.add(aperture, "published-standard entry lacks a standard designation");
    }
    const auto defaultAperture = format.defaultAperture();
    // The tier of the default aperture stands for the whole format here, as in authorityTier().
    // Other apertures of this tier do not call for a related entry.
    if (defaultAperture && defaultAperture->authorityTier == FilmAuthorityTier::sourcePrecisionVariant) {
        if (!format.relatedCanonicalFormatID) {
            issues.add("source-precision variant must identify its related canonical entry");
        } else {
            const bool resolves = std::any_of(all.begin(), all.end(), [&](const auto& other) {
                return other.id == *format.relatedCanonicalFormatID;
            });
            if (!resolves) issues.add("relatedCanonicalFormatID does not resolve");
        }
    }
    const auto& source = format.sourceName;
    if (format.id.rawValue == "film-65-5p") {
        if (!(contains(source, "ISO 2467") && contains(source, "215")))
            issues.add("65mm 5-perf must cite ISO 2467:2004 and SMPTE 215");
        // Two spellings are needed: "SMPTE ST 59" contains "ST 59" but not "SMPTE 59".
        if (contains(source, "SMPTE 59") || contains(source, "ST 59"))
            issues.add("SMPTE ST 59 covers 35mm only and is not an authority for 65mm");
    }
    if (format.id.rawValue == "film-70-print-5p" &&
        !(contains(source, "SMPTE ST 152") && contains(source, "ISO 2467")))
        issues.add("70mm print must cite SMPTE ST 152:2003 and ISO 2467:2004");
    return issues.take();
}

} // namespace tarsil
