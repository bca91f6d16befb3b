/*
 * Passes saving and loading on to `ProjectState`, supplying the camera catalogue's id
 * canonicalizer when a file is read.
 */
#include "export/JSONStateExporter.h"

#include "cameras/CameraDatabase.h"
#include "model/ProjectState.h"

namespace tarsil {

std::string JSONStateExporter::exportState(const ProjectState& state) const { return state.encodePretty(); }

ProjectState JSONStateExporter::decode(std::string_view data) {
    return ProjectState::decode(data, CameraDatabase::stateIdCanonicalizer());
}

} // namespace tarsil
