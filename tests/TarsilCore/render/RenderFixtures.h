#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <QColor>
#include <QImage>

#include "cameras/CameraDatabase.h"
#include "model/ProjectState.h"
#include "render/BitmapRenderTarget.h"

namespace tarsil::test {

/// A state on the user-defined camera with a canvas of w x h photosites,
/// recorded at the same raster, no squeeze. Its lines keep their defaults
/// (frameW and frameH 0) until a test sizes them.
inline ProjectState canvasState(std::int64_t w, std::int64_t h, double squeeze = 1) {
    ProjectState state(std::string(CameraDatabase::customCameraID), std::nullopt,
                       std::string(CameraDatabase::customModeID),
                       std::string(CameraDatabase::customResolutionID), Codec::custom, squeeze);
    state.customCanvasW = w;
    state.customCanvasH = h;
    for (FrameLineID id : allFrameLineIDs) {
        FrameLine line = state.frameLine(id);
        line.enabled = false;
        line.centerMark = CenterMark::none;
        state.setFrameLine(line);
    }
    state.frameLeader.siemensStars = false;
    state.frameLeader.centerMarker = false;
    state.frameLeader.showSensorArea = false;
    state.frameLeader.formatArrowLines.clear();
    state.frameLeader.showRatioA = false;
    return state;
}

/// Line `id` of `state`, enabled and shown, w x h photosites around the
/// canvas centre, 2 wide, in white.
inline FrameLine sizedLine(const ProjectState& state, FrameLineID id, double w, double h) {
    FrameLine line = state.frameLine(id);
    line.enabled = true;
    line.showFrameLine = true;
    line.alignCenterTo = id;
    line.frameW = w;
    line.frameH = h;
    line.offsetLeft = 0;
    line.offsetTop = 0;
    line.lineWidth = 2;
    line.style = FrameLineStyle::fullBox;
    line.centerMark = CenterMark::none;
    line.shading = Shading::none;
    line.guideColor = FrameGuideColor::white;
    line.guideOpacity = std::nullopt;
    return line;
}

/// The colour of pixel (x, y), not premultiplied.
inline QColor pixel(const QImage& image, int x, int y) {
    return image.pixelColor(x, y).toRgb();
}

/// The folder rendered pictures are kept in for people to look at.
inline std::filesystem::path artifactDir() {
    std::filesystem::path dir(TARSIL_RENDER_ARTIFACT_DIR);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace tarsil::test
