#pragma once

#include "cameras/CatalogueRows.h"

// Private to the catalogue: tables whose every mode and raster is written
// out field by field, named so that each row reads like the maker's sheet.
namespace tarsil::detail {

struct FullSensor {
    std::int64_t w = 0, h = 0;
    double widthMM = 0, heightMM = 0;
};

struct ExplicitFormat {
    const char* resolutionID = "";
    const char* name = "";
    std::int64_t w = 0, h = 0;
    Codecs codecs;
    Squeezes squeezes;
    std::optional<double> maxFPS;
    std::optional<RatesByCodec> maxFPSByCodec;
};

struct ExplicitMode {
    const char* id = "";
    const char* name = "";
    std::int64_t w = 0, h = 0;
    double widthMM = 0, heightMM = 0;
    std::optional<FullSensor> fullSensor;
    std::optional<SensorCoverage> coverage;
    std::optional<SensorReadout> readout;
    const char* tier = nullptr;
    bool anamorphic = false;
    const char* frameRates = nullptr;
    const char* firmware = nullptr;
    const char* note = nullptr;
    /// A recording canvas whose sensor area the maker does not publish.
    bool geometryUnpublished = false;
    std::optional<CaptureOrientation> orientation;
    std::optional<StoredRasterOrientation> storedOrientation;
    std::vector<ExplicitFormat> formats;
};

ImagerMode explicitMode(const ExplicitMode& row);

CameraModel camera(const char* id, const char* name, CameraManufacturer maker,
                   const char* sensorPartNumber, const char* fileNameToken, Squeezes squeezes,
                   const char* note);

CameraSoftwareVariant variant(const char* id, const char* name, const char* note,
                              std::vector<ImagerMode> modes);

} // namespace tarsil::detail
