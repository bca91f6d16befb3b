#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "film/FilmFormat.h"
#include "platform/Uuid.h"

namespace tarsil {

/// Maps a stored camera or imager-mode id to the id the camera catalogue
/// uses now (an id it lists as replaced), or returns it unchanged. The
/// camera database supplies the real maps; an empty function keeps ids.
using IDCanonicalizer = std::function<std::string(const std::string&)>;
/// The software variant a replaced camera id stands for in its current
/// camera, given the id as stored; nothing for any other id.
using ReplacedCameraVariant = std::function<std::optional<std::string>(const std::string&)>;

/// One entry of the sensor / film comparison chart: a camera imager mode,
/// or a film aperture from the film catalogue (then `filmFormatID` is set).
/// Kept in the frame-line state's list, found there by `id`.
struct ComparisonFormat {
    reelkit::Uuid id;
    /// Empty in a film entry.
    std::string cameraID;
    std::optional<std::string> softwareVariantID;
    /// Empty in a film entry.
    std::string imagerModeID;
    bool showImageCircle = false;
    std::optional<std::string> filmFormatID;
    /// Absent means the format's default aperture.
    std::optional<std::string> filmApertureID;
    bool showExtractionRatios = false;
    /// For stock made with one or two perforated edges: draw both.
    bool filmRenderDoubleEdge = false;

    /// A film entry: no camera, no extraction ratios, single-edge strip.
    static ComparisonFormat film(const reelkit::Uuid& id, std::string filmFormatID,
                                 std::string filmApertureID, bool showImageCircle);

    bool isFilm() const noexcept { return filmFormatID.has_value(); }

    /// The catalogue format and aperture this entry shows; nothing for a
    /// camera entry, an unknown or disabled format, or an aperture the format
    /// lacks (a stored aperture id never falls back to the default).
    std::optional<std::pair<FilmFormatStandard, FilmApertureReference>> filmReference() const;

    friend bool operator==(const ComparisonFormat&, const ComparisonFormat&) = default;

    /// Keys in field order; absent optionals left out; id in upper case.
    nlohmann::ordered_json toJson() const;
    /// "id", "cameraID" and "imagerModeID" are required; the id is a UUID in
    /// either case; camera and mode ids pass through the canonicalisers.
    /// Missing or null optionals take their defaults; unknown keys are
    /// ignored. A replaced camera id that names a variant of its current
    /// camera stores that variant.
    /// @throws reelkit::JsonRecordError naming the key concerned.
    static ComparisonFormat fromJson(const nlohmann::ordered_json& json,
                                     const IDCanonicalizer& canonicalCameraID,
                                     const IDCanonicalizer& canonicalModeID,
                                     const ReplacedCameraVariant& replacedCameraVariant = {});
};

std::size_t hashValue(const ComparisonFormat& value) noexcept;

} // namespace tarsil

template <> struct std::hash<tarsil::ComparisonFormat> {
    std::size_t operator()(const tarsil::ComparisonFormat& v) const noexcept { return tarsil::hashValue(v); }
};
