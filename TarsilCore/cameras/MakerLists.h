#pragma once

#include <vector>

#include "model/CameraRecords.h"

// Private to the catalogue: each maker's list, built afresh on every call.
// Only CameraDatabase reads them, once, moving them into the one list it
// keeps; nothing else may depend on a maker's list.
namespace tarsil::detail {

std::vector<CameraModel> sonyCameras();
std::vector<CameraModel> arriCameras();
std::vector<CameraModel> redCameras();
std::vector<CameraModel> panavisionCameras();
std::vector<CameraModel> blackmagicCameras();
std::vector<CameraModel> canonCameras();
std::vector<CameraModel> fujifilmCameras();
std::vector<CameraModel> djiCameras();
std::vector<CameraModel> nikonCameras();
std::vector<CameraModel> panasonicCameras();
std::vector<CameraModel> goProCameras();
std::vector<CameraModel> appleCameras();
std::vector<CameraModel> visionResearchCameras();
std::vector<CameraModel> pixBoomCameras();

// The Sony mode tables, each built afresh on every call.
std::vector<ImagerMode> venice1Modes();
std::vector<ImagerMode> venice2SixKModes();
std::vector<ImagerMode> eightKModes();
std::vector<ImagerMode> rialto65Modes();
std::vector<ImagerMode> buranoModes();
std::vector<ImagerMode> fx9Modes();
std::vector<ImagerMode> fx6Modes();
std::vector<ImagerMode> fr7Modes();
std::vector<ImagerMode> fx5Modes();
std::vector<ImagerMode> fx3Modes();
std::vector<ImagerMode> fx30Modes();
std::vector<ImagerMode> fx2Modes();

} // namespace tarsil::detail
