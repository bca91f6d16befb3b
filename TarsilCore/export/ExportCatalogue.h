#pragma once

#include <functional>
#include <optional>

#include "cameras/CameraDatabase.h"

namespace tarsil {

/// Where the camera-file exporters find a state's camera and imager mode:
/// the catalogue, or in tests a camera whose active area a case needs.
struct ExportCatalogue {
    std::function<std::optional<CameraModel>(const ProjectState&)> camera;
    std::function<std::optional<ImagerMode>(const ProjectState&)> imagerMode;

    static ExportCatalogue database() {
        return {[](const ProjectState& state) { return CameraDatabase::camera(state); },
                [](const ProjectState& state) { return CameraDatabase::imagerMode(state); }};
    }
};

} // namespace tarsil
