#include "cameras/MakerLists.h"

// Makers whose tables are not in the catalogue yet: their lists are empty,
// so they are neither offered nor found.
namespace tarsil::detail {

namespace {
const std::vector<CameraModel>& none() {
    static const std::vector<CameraModel> empty;
    return empty;
}
} // namespace

const std::vector<CameraModel>& fujifilmCameras() {
    return none();
}
const std::vector<CameraModel>& djiCameras() {
    return none();
}
const std::vector<CameraModel>& nikonCameras() {
    return none();
}
const std::vector<CameraModel>& panasonicCameras() {
    return none();
}
const std::vector<CameraModel>& goProCameras() {
    return none();
}
const std::vector<CameraModel>& visionResearchCameras() {
    return none();
}
const std::vector<CameraModel>& pixBoomCameras() {
    return none();
}

} // namespace tarsil::detail
