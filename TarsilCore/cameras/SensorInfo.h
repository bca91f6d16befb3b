#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "cameras/MaxCaptureRate.h"
#include "model/CameraRecords.h"

namespace tarsil {

struct ProjectState;

/// Facts about the sensor area a frame-line state selects, as the mode
/// states them (nothing is rotated for a portrait capture).
struct SensorInfo {
    std::int64_t photositesW = 0;
    std::int64_t photositesH = 0;
    double widthMM = 0;
    double heightMM = 0;
    /// Diagonal of the active area, mm.
    double imageCircleMM = 0;
    /// The state's raster, else the active photosites.
    std::int64_t recordingW = 0;
    std::int64_t recordingH = 0;
    std::optional<std::int64_t> fullSensorW;
    std::optional<std::int64_t> fullSensorH;
    std::optional<double> fullSensorWidthMM;
    std::optional<double> fullSensorHeightMM;
    bool physicalGeometryPublished = false;
    std::optional<CaptureOrientation> captureOrientation;
    std::optional<StoredRasterOrientation> storedRasterOrientation;
    std::optional<SensorReadout> sensorReadout;
    std::optional<double> photositePitchMicrons;
    MaxCaptureRate maxCaptureRate;

    /// Nothing when the state's imager mode is not in the catalogue.
    static std::optional<SensorInfo> make(const ProjectState& state);

    double widthInch() const noexcept { return widthMM / 25.4; }
    double heightInch() const noexcept { return heightMM / 25.4; }
    double imageCircleInch() const noexcept { return imageCircleMM / 25.4; }
    /// Saturates at the 64-bit range: a user's canvas may be any size.
    std::int64_t photositeCount() const noexcept;

    friend bool operator==(const SensorInfo&, const SensorInfo&) = default;
};

std::size_t hashValue(const SensorInfo& value) noexcept;

} // namespace tarsil
