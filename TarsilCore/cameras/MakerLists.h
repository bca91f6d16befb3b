#pragma once

#include <vector>

#include "model/CameraRecords.h"

// Private to the catalogue: each maker's list, built once on first use. Only
// CameraDatabase reads them; nothing else may depend on a maker's list.
namespace tarsil::detail {

const std::vector<CameraModel>& sonyCameras();
const std::vector<CameraModel>& arriCameras();
const std::vector<CameraModel>& redCameras();
const std::vector<CameraModel>& panavisionCameras();
const std::vector<CameraModel>& blackmagicCameras();
const std::vector<CameraModel>& canonCameras();
const std::vector<CameraModel>& fujifilmCameras();
const std::vector<CameraModel>& djiCameras();
const std::vector<CameraModel>& nikonCameras();
const std::vector<CameraModel>& panasonicCameras();
const std::vector<CameraModel>& goProCameras();
const std::vector<CameraModel>& appleCameras();
const std::vector<CameraModel>& visionResearchCameras();
const std::vector<CameraModel>& pixBoomCameras();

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
