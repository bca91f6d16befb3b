/*
 * Collects the camera and film sizes a comparison chart shows and works out where they go. entries
 * turns the project's own camera and its comparison rows into Entry values in millimetres,
 * skipping those without a usable size. layout then fits them into a region at one common scale,
 * and drawingOrder says in which order to paint them. Both refer to entries by position, so the
 * list must not be reordered between these calls.
 */
#include "render/SensorCompareRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "cameras/CameraDatabase.h"
#include "film/ComparisonFormat.h"
#include "model/ProjectState.h"

namespace tarsil::SensorCompareRenderer {
namespace detail {

constexpr std::array<RGB, 6> paletteColours{{{0.91, 0.66, 0.23},
                                             {0.96, 0.42, 0.37},
                                             {0.45, 0.83, 0.55},
                                             {0.44, 0.65, 0.97},
                                             {0.93, 0.93, 0.93},
                                             {0.75, 0.55, 0.95}}};

/// A camera mode the chart can draw: a physical size that is published and
/// above 0 (NaN is not).
bool drawableMode(const ImagerMode& mode) {
    return mode.physicalGeometryPublished != false && mode.sensorWidthMM > 0 && mode.sensorHeightMM > 0;
}

// Both callers test drawableMode first, so the sizes are positive here. The empty last argument
// marks the entry as a camera, not film.
Entry cameraEntry(const CameraModel& camera, const ImagerMode& mode, bool isBaseline, std::size_t paletteIndex,
                  bool showImageCircle) {
    return Entry(camera.displayName + "  ·  " + mode.displayName, mode.sensorWidthMM, mode.sensorHeightMM,
                 mode.activePhotositesW, mode.activePhotositesH, isBaseline, paletteIndex,
                 mode.photositePitchMicrons(), showImageCircle, std::nullopt);
}

std::optional<Entry> filmEntry(const ComparisonFormat& row, std::size_t paletteIndex) {
    const auto reference = row.filmReference();
    if (!reference) return std::nullopt;
    const auto& [format, aperture] = *reference;
    // Written as a negated comparison so that NaN is rejected together with zero and negative
    // sizes.
    if (!(aperture.widthMM > 0) || !(aperture.heightMM > 0)) return std::nullopt;
    std::string label = format.displayName;
    // The aperture is named only when it differs from the format's default, which keeps the usual
    // label short.
    if (aperture.id != format.defaultApertureID) label += "  ·  " + aperture.displayName;
    // Film has no photosites and no pitch, hence the zeros and the empty value, and a film entry
    // is never the baseline.
    return Entry(std::move(label), aperture.widthMM, aperture.heightMM, 0, 0, false, paletteIndex, std::nullopt,
                 row.showImageCircle,
                 FilmInfo(format, aperture, row.showExtractionRatios, row.filmRenderDoubleEdge));
}

std::optional<Entry> comparedCameraEntry(const ProjectState& state, const ComparisonFormat& row,
                                         std::size_t paletteIndex) {
    std::optional<CameraModel> camera;
    std::optional<ImagerMode> mode;
    // The custom camera is built from the project state, so its mode is looked up in that result
    // and the row's software variant plays no part. Listed cameras come from the database by
    // pointer. Both branches copy into the optionals, so the code below need not know the source.
    if (row.cameraID == CameraDatabase::customCameraID) {
        camera = CameraDatabase::customCamera(state);
        const auto found = std::find_if(camera->imagerModes.begin(), camera->imagerModes.end(),
                                        [&](const ImagerMode& m) { return m.id == row.imagerModeID; });
        if (found != camera->imagerModes.end()) mode = *found;
    } else {
        if (const CameraModel* listed = CameraDatabase::camera(row.cameraID)) camera = *listed;
        if (const ImagerMode* listed =
                CameraDatabase::imagerMode(row.cameraID, row.softwareVariantID, row.imagerModeID))
            mode = *listed;
    }
    if (!camera || !mode || !drawableMode(*mode)) return std::nullopt;
    return cameraEntry(*camera, *mode, false, paletteIndex, row.showImageCircle);
}

} // namespace detail

// Merges two records: gauge, perforations and transport come from the format, while role, squeeze,
// intended ratios and authority come from the aperture.
FilmInfo::FilmInfo(const FilmFormatStandard& format, const FilmApertureReference& aperture,
                   bool showExtractionRatios_, bool renderAsDoubleEdge_)
    : formatID(format.id), apertureID(aperture.id), gaugeMM(format.filmGaugeMM), role(aperture.role),
      perfsPerFrame(format.perfsPerFrame), perforationPitchMM(format.perforationPitchMM),
      perforationLayout(format.perforationLayout), transportDirection(format.transportDirection),
      squeezeFactor(aperture.squeezeFactor), intendedPresentationRatios(aperture.intendedPresentationRatios),
      authorityTier(aperture.authorityTier), hasSourceConflict(format.hasDocumentedSourceConflict()),
      showExtractionRatios(showExtractionRatios_), renderAsDoubleEdge(renderAsDoubleEdge_) {}

Entry::Entry(std::string label_, double widthMM_, double heightMM_, std::int64_t photositesW_,
             std::int64_t photositesH_, bool isBaseline_, std::size_t paletteIndex_,
             std::optional<double> pitchMicrons_, bool showImageCircle_, std::optional<FilmInfo> film_)
    : label(std::move(label_)), widthMM(widthMM_), heightMM(heightMM_), photositesW(photositesW_),
      photositesH(photositesH_), isBaseline(isBaseline_), pitchMicrons(pitchMicrons_),
      paletteIndex(paletteIndex_), showImageCircle(showImageCircle_), film(std::move(film_)) {}

// Also the diameter of the image circle that just covers the frame: about 43.27 for 36 x 24 mm.
double Entry::diagonalMM() const noexcept { return std::hypot(widthMM, heightMM); }

// Colours repeat after the sixth, so index 6 gets the baseline's colour again.
RGB paletteRGB(std::size_t index) noexcept { return detail::paletteColours[index % detail::paletteColours.size()]; }

std::vector<Entry> entries(const ProjectState& state) {
    std::vector<Entry> result;
    const auto camera = CameraDatabase::camera(state);
    const auto mode = CameraDatabase::imagerMode(state);
    // The baseline comes first and has palette index 0. Without a drawable one the list simply
    // starts with the first usable row.
    if (camera && mode && detail::drawableMode(*mode))
        result.push_back(detail::cameraEntry(*camera, *mode, true, 0, state.compareBaselineImageCircle));

    for (std::size_t i = 0; i < state.comparisonFormats.size(); ++i) {
        const ComparisonFormat& row = state.comparisonFormats[i];
        // The palette index follows the row's position in the project, not in the result. If the
        // first row is skipped, the second still gets index 2, so colours do not shift.
        const auto entry =
            row.isFilm() ? detail::filmEntry(row, i + 1) : detail::comparedCameraEntry(state, row, i + 1);
        if (entry) result.push_back(*entry);
    }
    return result;
}

Layout layout(const std::vector<Entry>& entries, double regionW, double regionH, double margin) {
    if (entries.empty()) return {};
    double maxW = 0;
    double maxH = 0;
    for (const Entry& entry : entries) {
        const double diagonal = entry.diagonalMM();
        // An entry with its image circle needs the full diagonal both ways, since the circle
        // extends beyond the frame on each side.
        maxW = std::max(maxW, entry.showImageCircle ? diagonal : entry.widthMM);
        maxH = std::max(maxH, entry.showImageCircle ? diagonal : entry.heightMM);
    }
    if (!(maxW > 0) || !(maxH > 0)) return {};
    Layout result;
    // The tighter direction decides. For 36 x 24 mm without a circle in a 1000 x 600 region with
    // margin 50, the factors are 25 and 20.83, so the frame becomes 750 x 500 at (125, 50). The
    // region must exceed twice the margin both ways for a positive scale.
    result.scale = std::min((regionW - 2 * margin) / maxW, (regionH - 2 * margin) / maxH);
    result.rects.reserve(entries.size());
    for (const Entry& entry : entries) {
        const double w = entry.widthMM * result.scale;
        const double h = entry.heightMM * result.scale;
        // All rectangles share the region's centre, and rects[i] belongs to entries[i].
        result.rects.emplace_back((regionW - w) / 2, (regionH - h) / 2, w, h);
    }
    return result;
}

std::vector<std::size_t> drawingOrder(const std::vector<Entry>& entries) {
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Largest diagonal first, so smaller frames are painted on top and stay visible. The sort is
    // stable, so equal sizes keep their entry order: diagonals 30, 43, 30 give 1, 0, 2.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        return entries[j].diagonalMM() < entries[i].diagonalMM();
    });
    return order;
}

// The largest area that shows the given ratio after desqueezing and still fits the frame. A
// missing squeeze counts as 1; a ratio, squeeze or size that is not above 0 gives an empty result.
SizeMM extractionSizeMM(double ratio, const Entry& entry) {
    const double squeeze = entry.film && entry.film->squeezeFactor ? *entry.film->squeezeFactor : 1.0;
    if (!(ratio > 0) || !(squeeze > 0) || !(entry.widthMM > 0) || !(entry.heightMM > 0)) return {};
    const double onFilm = ratio / squeeze;
    const double fullWidthHeight = entry.widthMM / onFilm;
    // Limited by height when the full width would need more than there is. Ratio 2.39 with squeeze
    // 2 is 1.195 on film; a 21 x 17.5 mm frame would need a height of 17.57, so the result is
    // 20.91 x 17.5. Otherwise the full width is used: 1.85 without squeeze on 22 x 16 gives 22 x
    // 11.89.
    if (entry.heightMM < fullWidthHeight) return {onFilm * entry.heightMM, entry.heightMM};
    return {entry.widthMM, fullWidthHeight};
}

} // namespace tarsil::SensorCompareRenderer
