/*
 * Builds the inputs the sensor compare tests share, on two levels. compareState, filmRow and
 * cameraRow produce a project state and the rows to put in it, which must still be resolved
 * through the camera and film catalogues. compareFilmEntry and compareCameraEntry skip that step
 * and construct finished renderer entries from plain numbers, so legend, layout and ruler tests
 * can use sizes no catalogue holds.
 */
#pragma once

#include <optional>
#include <string>

#include "cameras/CameraDatabase.h"
#include "film/ComparisonFormat.h"
#include "model/ProjectState.h"
#include "render/SensorCompareRenderer.h"

namespace tarsil::test {

/// A state on the user-defined camera: 6048 x 4032 photosites, 36 x 24 mm
/// when `published` (else no physical size), small ruler and legend text,
/// frame lines off, nothing compared yet.
inline ProjectState compareState(bool published = true) {
    ProjectState state(std::string(CameraDatabase::customCameraID), std::nullopt,
                       std::string(CameraDatabase::customModeID),
                       std::string(CameraDatabase::customResolutionID), Codec::custom, 1);
    state.customCanvasW = 6048;
    state.customCanvasH = 4032;
    if (published) {
        state.customSensorWidthMM = 36.0;
        state.customSensorHeightMM = 24.0;
    }
    // Text sizes are fixed here because the pixel values expected by the tests depend on them.
    state.compareRulerTextSize = CompareRulerTextSize::small;
    state.compareLegendTextSize = CompareRulerTextSize::small;
    for (FrameLineID id : allFrameLineIDs) {
        // The line is edited as a local copy, so it has to be stored back with setFrameLine to
        // take effect.
        FrameLine line = state.frameLine(id);
        line.enabled = false;
        state.setFrameLine(line);
    }
    return state;
}

// The ids are not checked here, so a test can name a format that does not exist. Without an
// apertureID the format's default aperture is used when the row is resolved.
inline ComparisonFormat filmRow(const std::string& formatID, std::optional<std::string> apertureID = std::nullopt,
                                bool circle = false) {
    ComparisonFormat row;
    row.id = reelkit::Uuid::random();
    row.filmFormatID = formatID;
    row.filmApertureID = std::move(apertureID);
    row.showImageCircle = circle;
    return row;
}

inline ComparisonFormat cameraRow(const std::string& cameraID, const std::string& modeID, bool circle = false) {
    ComparisonFormat row;
    // A fresh random id keeps two rows for the same camera and mode distinct.
    row.id = reelkit::Uuid::random();
    row.cameraID = cameraID;
    row.imagerModeID = modeID;
    row.showImageCircle = circle;
    return row;
}

/// A film format with one aperture of the given facts, for legend texts.
struct CompareFilmSpec {
    // Designated initialisers must follow declaration order, so reordering these fields breaks the
    // case tables that use them. The default gate is 24.89 / 18.66 = 1.334:1.
    double widthMM = 24.89;
    double heightMM = 18.66;
    double gaugeMM = 35;
    std::int64_t perfs = 4;
    double pitchMM = 4.74;
    PerforationLayout layout = PerforationLayout::doubleEdge;
    FilmTransportDirection transport = FilmTransportDirection::vertical;
    FilmApertureRole role = FilmApertureRole::cameraCapture;
    FilmAuthorityTier tier = FilmAuthorityTier::publishedStandard;
    // Left empty for spherical film. That differs from 0, which is a value and makes an extraction
    // size zero.
    std::optional<double> squeeze;
    std::vector<double> ratios{1.85, 2.39};
    // Shows up in the legend only when the layout is selectable, where it picks 2R over 1R.
    bool doubleEdge = false;
};

inline SensorCompareRenderer::Entry compareFilmEntry(const CompareFilmSpec& spec,
                                                     const std::string& label = "Film") {
    FilmFormatStandard format;
    format.id = FilmFormatID("test-format");
    format.filmGaugeMM = spec.gaugeMM;
    format.perfsPerFrame = spec.perfs;
    format.perforationPitchMM = spec.pitchMM;
    format.perforationLayout = spec.layout;
    format.transportDirection = spec.transport;
    FilmApertureReference aperture;
    aperture.id = FilmApertureID("test-aperture");
    aperture.role = spec.role;
    aperture.widthMM = spec.widthMM;
    aperture.heightMM = spec.heightMM;
    aperture.squeezeFactor = spec.squeeze;
    aperture.intendedPresentationRatios = spec.ratios;
    aperture.authorityTier = spec.tier;
    // Entry and aperture take their size from the same spec, so the two cannot disagree. Film gets
    // zero photosites and no pitch.
    return SensorCompareRenderer::Entry(label, spec.widthMM, spec.heightMM, 0, 0, false, 1, std::nullopt, false,
                                        SensorCompareRenderer::FilmInfo(format, aperture, false, spec.doubleEdge));
}

inline SensorCompareRenderer::Entry compareCameraEntry(const std::string& label, double w, double h,
                                                       bool baseline = false,
                                                       std::optional<double> pitch = std::nullopt) {
    // Photosites stay 6048 x 4032 whatever the size, and the pitch is not derived from them: a
    // test that wants one in the legend passes it. Slot 0 goes to a baseline, slot 1 to anything
    // else.
    return SensorCompareRenderer::Entry(label, w, h, 6048, 4032, baseline, baseline ? 0 : 1, pitch, false,
                                        std::nullopt);
}

} // namespace tarsil::test
