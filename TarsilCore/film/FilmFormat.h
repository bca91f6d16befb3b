#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "film/EnumText.h"

namespace tarsil {

// Motion-picture film formats: gauge, travel and perforation of a format,
// the apertures that belong to it, and where every figure comes from.
// Lengths are millimetres; ratios are width divided by height.

enum class FilmFormatFamily {
    regular8, super8, standard16, super16, standard35, super35, sixtyFive, seventyPrint,
    vistaVision
};

/// Direction of film travel in the image's own orientation: `vertical` runs
/// along the image height, `horizontal` along its width.
enum class FilmTransportDirection { vertical, horizontal };

/// Which film edges carry perforations (not how many a frame spans).
enum class PerforationLayout { singleEdge, doubleEdge, selectableSingleOrDoubleEdge };

enum class FilmApertureRole {
    cameraCapture, telecineReference, scanReference, projectionReference, manufacturerVariant
};

/// How authoritative the source of an aperture's figures is.
enum class FilmAuthorityTier {
    publishedStandard, standardsReferencedTechnicalChart, manufacturerSpecification,
    sourcePrecisionVariant, documentedAlternate, historicalProposal, pendingVerification,
    documentedErratum
};

/// How a documented alternate figure relates to the format's own, which is
/// the one used (the two are never averaged).
enum class FilmConflictKind { precisionOrSourceVariant, documentedAlternate, documentedErratum };

std::string_view toString(FilmFormatFamily value) noexcept;
std::string_view toString(FilmTransportDirection value) noexcept;
std::string_view toString(PerforationLayout value) noexcept;
std::string_view toString(FilmApertureRole value) noexcept;
std::string_view toString(FilmAuthorityTier value) noexcept;
std::string_view toString(FilmConflictKind value) noexcept;

std::string_view displayName(FilmFormatFamily value) noexcept;
std::string_view displayName(FilmTransportDirection value) noexcept;
std::string_view displayName(PerforationLayout value) noexcept;
std::string_view displayName(FilmApertureRole value) noexcept;
std::string_view displayName(FilmAuthorityTier value) noexcept;
std::string_view displayName(FilmConflictKind value) noexcept;

template <> std::optional<FilmFormatFamily> fromString<FilmFormatFamily>(std::string_view);
template <> std::optional<FilmTransportDirection> fromString<FilmTransportDirection>(std::string_view);
template <> std::optional<PerforationLayout> fromString<PerforationLayout>(std::string_view);
template <> std::optional<FilmApertureRole> fromString<FilmApertureRole>(std::string_view);
template <> std::optional<FilmAuthorityTier> fromString<FilmAuthorityTier>(std::string_view);
template <> std::optional<FilmConflictKind> fromString<FilmConflictKind>(std::string_view);

inline constexpr std::array<FilmFormatFamily, 9> allFilmFormatFamilies{
    FilmFormatFamily::regular8,   FilmFormatFamily::super8,       FilmFormatFamily::standard16,
    FilmFormatFamily::super16,    FilmFormatFamily::standard35,   FilmFormatFamily::super35,
    FilmFormatFamily::sixtyFive,  FilmFormatFamily::seventyPrint, FilmFormatFamily::vistaVision};

inline constexpr std::array<FilmApertureRole, 5> allFilmApertureRoles{
    FilmApertureRole::cameraCapture, FilmApertureRole::telecineReference,
    FilmApertureRole::scanReference, FilmApertureRole::projectionReference,
    FilmApertureRole::manufacturerVariant};

/// Identifier of a film format. Any text is valid, the empty one included;
/// in JSON it is a bare string.
struct FilmFormatID {
    std::string rawValue;

    FilmFormatID() = default;
    explicit FilmFormatID(std::string text) : rawValue(std::move(text)) {}
    friend bool operator==(const FilmFormatID&, const FilmFormatID&) = default;
};

/// Identifier of a film aperture; like `FilmFormatID`, a distinct type.
struct FilmApertureID {
    std::string rawValue;

    FilmApertureID() = default;
    explicit FilmApertureID(std::string text) : rawValue(std::move(text)) {}
    friend bool operator==(const FilmApertureID&, const FilmApertureID&) = default;
};

/// One documented alternate dimension pair for a format, from a source other
/// than the format's own. An absent side is one the source does not dispute.
struct FilmSourceAlternate {
    FilmConflictKind kind = FilmConflictKind::precisionOrSourceVariant;
    std::optional<double> widthMM;
    std::optional<double> heightMM;
    std::string sourceName;
    std::string note;

    friend bool operator==(const FilmSourceAlternate&, const FilmSourceAlternate&) = default;

    /// @throws reelkit::JsonRecordError when a field is not finite.
    nlohmann::ordered_json toJson() const;
    /// Strict: every required key with its JSON type; null optionals are absent.
    /// @throws reelkit::JsonRecordError naming the key concerned.
    static FilmSourceAlternate fromJson(const nlohmann::ordered_json& json);
};

/// One aperture of a format, in millimetres as it lies on the film (an
/// anamorphic gate is given squeezed).
struct FilmApertureReference {
    FilmApertureID id;
    std::string displayName;
    FilmApertureRole role = FilmApertureRole::cameraCapture;
    double widthMM = 0;
    double heightMM = 0;
    std::optional<double> squeezeFactor;
    std::vector<double> intendedPresentationRatios;
    FilmAuthorityTier authorityTier = FilmAuthorityTier::publishedStandard;
    std::string sourceName;
    std::optional<std::string> sourceNotes;

    /// width ÷ height when both are above 0 (NaN gives nothing); the squeeze
    /// is not applied.
    std::optional<double> nativeApertureRatio() const noexcept;
    double areaSquareMM() const noexcept { return widthMM * heightMM; }

    friend bool operator==(const FilmApertureReference&, const FilmApertureReference&) = default;

    nlohmann::ordered_json toJson() const;
    static FilmApertureReference fromJson(const nlohmann::ordered_json& json);
};

/// One film format. The type enforces no relation between its fields; the
/// catalogue validator does.
struct FilmFormatStandard {
    FilmFormatID id;
    FilmFormatFamily family = FilmFormatFamily::regular8;
    std::string displayName;
    std::string shortName;
    double filmGaugeMM = 0;
    FilmTransportDirection transportDirection = FilmTransportDirection::vertical;
    PerforationLayout perforationLayout = PerforationLayout::doubleEdge;
    std::int64_t perfsPerFrame = 0;
    double perforationPitchMM = 0;
    std::vector<double> alternatePerforationPitchesMM;
    std::optional<double> maxImageSpanAcrossFilmMM;
    std::vector<FilmApertureReference> apertures;
    FilmApertureID defaultApertureID;
    std::string sourceName;
    std::optional<std::string> sourceNotes;
    std::vector<FilmSourceAlternate> sourceAlternates;
    std::optional<FilmFormatID> relatedCanonicalFormatID;
    bool isEnabled = false;

    /// The first aperture whose id is `defaultApertureID`.
    std::optional<FilmApertureReference> defaultAperture() const;
    /// The first aperture with this id.
    std::optional<FilmApertureReference> aperture(const FilmApertureID& apertureID) const;
    /// The tier of the default aperture.
    std::optional<FilmAuthorityTier> authorityTier() const;
    bool hasDocumentedSourceConflict() const noexcept {
        return !sourceAlternates.empty() || relatedCanonicalFormatID.has_value();
    }
    double nominalFramePitchMM() const noexcept {
        return static_cast<double>(perfsPerFrame) * perforationPitchMM;
    }
    /// Extent along the film's travel; only this format's direction is read.
    double transportAxisDimensionMM(const FilmApertureReference& aperture) const noexcept;
    /// Extent across the film's travel.
    double crossTransportAxisDimensionMM(const FilmApertureReference& aperture) const noexcept;

    friend bool operator==(const FilmFormatStandard&, const FilmFormatStandard&) = default;

    nlohmann::ordered_json toJson() const;
    static FilmFormatStandard fromJson(const nlohmann::ordered_json& json);
};

std::size_t hashValue(const FilmFormatID& value) noexcept;
std::size_t hashValue(const FilmApertureID& value) noexcept;
std::size_t hashValue(const FilmSourceAlternate& value) noexcept;
std::size_t hashValue(const FilmApertureReference& value) noexcept;
std::size_t hashValue(const FilmFormatStandard& value) noexcept;

/// Fixed film-stock dimensions, mm.
namespace FilmStockGeometry {
/// Tolerance of the catalogue's dimension checks.
inline constexpr double validationToleranceMM = 0.001;
/// Largest image span across 65 mm and 70 mm stock: the 2.104-inch
/// separation between the two perforation rows, rounded.
inline constexpr double sixtyFiveSeventyCrossFilmSpanMM = 53.44;
extern const std::string_view sixtyFiveSeventyCrossFilmSpanNote;
} // namespace FilmStockGeometry

/// Perforation pitches, mm.
namespace FilmPerforationPitch {
inline constexpr double regular8MM = 3.81;
inline constexpr double super8MM = 4.234;
inline constexpr double sixteenShortMM = 7.605;
inline constexpr double sixteenLongMM = 7.62;
inline constexpr double thirtyFiveShortMM = 4.74;
inline constexpr double thirtyFiveLongMM = 4.75;
inline constexpr double seventyPrintMM = 4.75;
} // namespace FilmPerforationPitch

} // namespace tarsil

template <> struct std::hash<tarsil::FilmFormatID> {
    std::size_t operator()(const tarsil::FilmFormatID& v) const noexcept { return tarsil::hashValue(v); }
};
template <> struct std::hash<tarsil::FilmApertureID> {
    std::size_t operator()(const tarsil::FilmApertureID& v) const noexcept { return tarsil::hashValue(v); }
};
template <> struct std::hash<tarsil::FilmSourceAlternate> {
    std::size_t operator()(const tarsil::FilmSourceAlternate& v) const noexcept { return tarsil::hashValue(v); }
};
template <> struct std::hash<tarsil::FilmApertureReference> {
    std::size_t operator()(const tarsil::FilmApertureReference& v) const noexcept { return tarsil::hashValue(v); }
};
template <> struct std::hash<tarsil::FilmFormatStandard> {
    std::size_t operator()(const tarsil::FilmFormatStandard& v) const noexcept { return tarsil::hashValue(v); }
};
