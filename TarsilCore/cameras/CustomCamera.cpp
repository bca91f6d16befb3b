/*
 * Builds a camera model around a user-defined canvas, holding one imager mode with one recording
 * format. The ProjectState overload passes the stored canvas, sensor size and labels to the main
 * overload, which does the assembly. Whether a usable physical size was given decides the sensor
 * dimensions, the published-geometry flag and the note together.
 */
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "cameras/CameraDatabase.h"

namespace tarsil::CameraDatabase {

namespace {

constexpr const char* notePhysicalSize = "User-defined canvas with user-specified physical size "
                                         "(not manufacturer-published). Sensor Info, the "
                                         "Compare chart, and ASC FDL use these dimensions; "
                                         "camera-import frame line files remain unavailable.";
constexpr const char* noteUnknownSize =
    "User-defined canvas. Physical sensor geometry is unknown, so ASC FDL and camera-import frame "
    "line files "
    "are unavailable; image exports use the canvas as the recording raster.";

// Used for both the format and the camera, so the two lists stay equal.
const std::vector<double> customSqueezes{1.0, 1.25, 1.3, 1.5, 1.65, 1.8, 2.0};

// An absent value counts as not positive; the optional is tested before it is read.
bool positive(const std::optional<double>& mm) {
    return mm && *mm > 0;
} // NaN is not above 0

} // namespace

CameraModel customCamera(std::int64_t width, std::int64_t height,
                         std::optional<double> sensorWidthMM, std::optional<double> sensorHeightMM,
                         const CustomCameraLabels& labels) {
    // Both sides are needed: a width of 36.0 with no height, or a height of 0, gives an unsized
    // camera with 0 by 0 mm.
    const bool sized = positive(sensorWidthMM) && positive(sensorHeightMM);

    RecordingFormat format;
    // With no usable label, 4096 by 2160 is named "Custom Canvas (4096 x 2160)". The id is the
    // fixed constant, so it does not change with label or size.
    format.resolution = Resolution(
        fmt::format(
            "{} ({} x {})",
            CustomCameraLabels::displayValue(labels.recordingResolution).value_or("Custom Canvas"),
            width, height),
        width, height, std::string(customResolutionID));
    format.codecs = {Codec::custom};
    format.supportedLensSqueezes = customSqueezes;

    ImagerMode mode;
    mode.id = customModeID;
    mode.displayName =
        CustomCameraLabels::displayValue(labels.sensorMode).value_or("Custom Canvas");
    mode.activePhotositesW = width;
    mode.activePhotositesH = height;
    mode.sensorWidthMM = sized ? *sensorWidthMM : 0;
    mode.sensorHeightMM = sized ? *sensorHeightMM : 0;
    // The format is moved from here, so its fields must be filled in before this step.
    mode.recordingFormats = {std::move(format)};
    // Only the unsized case changes this flag; a sized mode keeps the default from ImagerMode.
    if (!sized) mode.physicalGeometryPublished = false;
    mode.verificationNote = sized ? notePhysicalSize : noteUnknownSize;

    CameraModel camera;
    camera.id = customCameraID;
    camera.displayName = CustomCameraLabels::displayValue(labels.camera).value_or("User Defined");
    camera.manufacturer = CameraManufacturer::custom;
    camera.sensorPartNumber = "User defined";
    // Moves the finished mode, so later edits to it would not reach the camera.
    camera.imagerModes = {std::move(mode)};
    camera.fileNameToken = "CUSTOM";
    camera.frameLineFileSupport = FrameLineFileSupport::referenceExportsOnly;
    camera.supportedLensSqueezes = customSqueezes;
    return camera;
}

CameraModel customCamera(const ProjectState& state) {
    return customCamera(state.customCanvasW, state.customCanvasH, state.customSensorWidthMM,
                        state.customSensorHeightMM, state.customCameraLabels);
}

} // namespace tarsil::CameraDatabase
