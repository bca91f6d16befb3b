#pragma once

#include <functional>

#include "cameras/CameraDatabase.h"
#include "model/ProjectState.h"

namespace tarsil::export_test {

/// A user-defined camera of w x h photosites with a physical size, so that
/// the recording raster equals the active area; line A only, centred,
/// half the canvas in each direction, no protection.
inline ProjectState customState(std::int64_t w = 4000, std::int64_t h = 2000) {
    ProjectState state(std::string(CameraDatabase::customCameraID), std::nullopt,
                       std::string(CameraDatabase::customModeID),
                       std::string(CameraDatabase::customResolutionID), Codec::appleProRes, 1.0);
    state.customCanvasW = w;
    state.customCanvasH = h;
    state.customSensorWidthMM = 36.0;
    state.customSensorHeightMM = 18.0;
    state.fdlSettings.documentUUID = "4B1E2F3A-0000-4000-8000-000000000001";
    state.fdlSettings.defaultFrameLine = FrameLineID::a;
    state.fdlSettings.protectionByLine.clear();
    for (const auto id : {FrameLineID::a, FrameLineID::b, FrameLineID::c}) {
        FrameLine line = state.frameLine(id);
        line.enabled = id == FrameLineID::a;
        line.alignCenterTo = id;
        line.aspectRatio.reset();
        line.frameW = static_cast<double>(w) / 2;
        line.frameH = static_cast<double>(h) / 2;
        line.offsetLeft = 0;
        line.offsetTop = 0;
        line.formatName.clear();
        state.setFrameLine(line);
    }
    return state;
}

inline void editLine(ProjectState& state, FrameLineID id, const std::function<void(FrameLine&)>& edit) {
    FrameLine line = state.frameLine(id);
    edit(line);
    state.setFrameLine(line);
}

} // namespace tarsil::export_test
