/*
 * Turns a project state into one flat record of sensor facts and hashes that record. The catalogue
 * lookup comes first, and without a mode nothing is built. Geometry is copied from the mode, the
 * diagonal is computed from it, and the recording raster and capture rate are then settled from
 * the state.
 */
#include "cameras/SensorInfo.h"

#include <cmath>

#include "cameras/CameraDatabase.h"
#include "film/Hashing.h"
#include "model/ProjectState.h"

namespace tarsil {

std::optional<SensorInfo> SensorInfo::make(const ProjectState& state) {
    const auto mode = CameraDatabase::imagerMode(state);
    if (!mode) return std::nullopt;
    SensorInfo info;
    info.photositesW = mode->activePhotositesW;
    info.photositesH = mode->activePhotositesH;
    info.widthMM = mode->sensorWidthMM;
    info.heightMM = mode->sensorHeightMM;
    // Pythagoras on the active area: 35.9 x 20.2 mm gives about 41.2 mm.
    info.imageCircleMM = std::sqrt(info.widthMM * info.widthMM + info.heightMM * info.heightMM);
    // Set before the search, so a resolutionID the mode does not list leaves the active photosites
    // as the raster instead of zeros.
    info.recordingW = info.photositesW;
    info.recordingH = info.photositesH;
    for (const auto& format : mode->recordingFormats) {
        if (format.resolution.id == state.resolutionID) {
            info.recordingW = format.resolution.width;
            info.recordingH = format.resolution.height;
            // The first format with the state's id wins; later duplicates are not looked at.
            break;
        }
    }
    info.fullSensorW = mode->fullSensorPhotositesW;
    info.fullSensorH = mode->fullSensorPhotositesH;
    info.fullSensorWidthMM = mode->fullSensorWidthMM;
    info.fullSensorHeightMM = mode->fullSensorHeightMM;
    info.physicalGeometryPublished = mode->hasPublishedPhysicalGeometry();
    info.captureOrientation = mode->captureOrientation;
    info.storedRasterOrientation = mode->storedRasterOrientation;
    info.sensorReadout = mode->sensorReadout;
    info.photositePitchMicrons = mode->photositePitchMicrons();
    // An unresolved rate becomes an explicit notPublished status with no number, so readers need
    // not treat the field as optional.
    info.maxCaptureRate = MaxCaptureRate::resolve(state).value_or(
        MaxCaptureRate{std::nullopt, CaptureRateStatus::notPublished, {}});
    return info;
}

std::int64_t SensorInfo::photositeCount() const noexcept {
    return saturatingProduct(photositesW, photositesH);
}

// Covers the same fields as the defaulted operator==. Hashing something that equality ignores
// would let equal values hash differently and break unordered lookups; leaving a compared field
// out would only cost extra collisions.
std::size_t hashValue(const SensorInfo& v) noexcept {
    std::size_t seed = std::hash<std::int64_t>{}(v.photositesW);
    hashCombine(seed, std::hash<std::int64_t>{}(v.photositesH));
    hashCombineDouble(seed, v.widthMM);
    hashCombineDouble(seed, v.heightMM);
    hashCombineDouble(seed, v.imageCircleMM);
    hashCombine(seed, std::hash<std::int64_t>{}(v.recordingW));
    hashCombine(seed, std::hash<std::int64_t>{}(v.recordingH));
    hashCombine(seed, std::hash<std::optional<std::int64_t>>{}(v.fullSensorW));
    hashCombine(seed, std::hash<std::optional<std::int64_t>>{}(v.fullSensorH));
    hashCombineDouble(seed, v.fullSensorWidthMM);
    hashCombineDouble(seed, v.fullSensorHeightMM);
    hashCombine(seed, v.physicalGeometryPublished);
    hashCombine(seed, std::hash<std::optional<CaptureOrientation>>{}(v.captureOrientation));
    hashCombine(seed,
                std::hash<std::optional<StoredRasterOrientation>>{}(v.storedRasterOrientation));
    hashCombine(seed, std::hash<std::optional<SensorReadout>>{}(v.sensorReadout));
    hashCombineDouble(seed, v.photositePitchMicrons);
    hashCombine(seed, hashValue(v.maxCaptureRate));
    return seed;
}

} // namespace tarsil
