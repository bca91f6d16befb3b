#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "film/EnumText.h"
#include "model/Codec.h"

namespace tarsil {

// The records the built-in camera catalogue is made of. The catalogue is
// built in code; every record can still write itself as JSON and read itself
// back strictly (no defaults, no older spellings).

/// The makers; the raw value is the display name ("Blackmagic Design").
enum class CameraManufacturer {
    sony, arri, red, panavision, blackmagic, canon, fujifilm, dji, nikon, panasonic, goPro, apple,
    visionResearch, pixBoom, custom
};
/// "FF", "FFc", "S35", "S35c", "S16", "LF", "VV", "65mm".
enum class SensorCoverage { fullFrame, fullFrameCrop, super35, super35Crop, super16, largeFormat, vistaVision, sixtyFiveMM };
/// Whether a mode scales the whole sensor or reads a window of it.
enum class SensorReadout { scaledFullCoverage, windowedCrop };
enum class CaptureOrientation { landscape, portrait };
enum class StoredRasterOrientation { uprightPixels, rotationMetadata, requiresDeviceVerification };
/// Which in-camera frame-line file a camera takes; chooses the fitting rule.
enum class FrameLineFileSupport {
    cineAltaFrameLine, unverifiedCineAltaFrameLine, markersOnly, arriFrameLine, referenceExportsOnly
};

std::string_view toString(CameraManufacturer value) noexcept;
std::string_view toString(SensorCoverage value) noexcept;
std::string_view toString(SensorReadout value) noexcept;
std::string_view toString(CaptureOrientation value) noexcept;
std::string_view toString(StoredRasterOrientation value) noexcept;
std::string_view toString(FrameLineFileSupport value) noexcept;
template <> std::optional<CameraManufacturer> fromString<CameraManufacturer>(std::string_view);
template <> std::optional<SensorCoverage> fromString<SensorCoverage>(std::string_view);
template <> std::optional<SensorReadout> fromString<SensorReadout>(std::string_view);
template <> std::optional<CaptureOrientation> fromString<CaptureOrientation>(std::string_view);
template <> std::optional<StoredRasterOrientation> fromString<StoredRasterOrientation>(std::string_view);
template <> std::optional<FrameLineFileSupport> fromString<FrameLineFileSupport>(std::string_view);

/// `a` x `b`, held at the nearest 64-bit limit instead of overflowing.
std::int64_t saturatingProduct(std::int64_t a, std::int64_t b) noexcept;

/// One recording raster; its id is unique only within its mode.
struct Resolution {
    std::string id;
    std::string displayName;
    std::int64_t width = 0;
    std::int64_t height = 0;

    Resolution() = default;
    /// Without an id, the id is the display name.
    Resolution(std::string displayName, std::int64_t width, std::int64_t height,
               std::optional<std::string> id = std::nullopt);

    friend bool operator==(const Resolution&, const Resolution&) = default;
    nlohmann::ordered_json toJson() const;
    static Resolution fromJson(const nlohmann::ordered_json& json);
};

/// One raster a mode records, with its codecs and frame-rate limits.
struct RecordingFormat {
    Resolution resolution;
    std::vector<Codec> codecs;
    std::optional<std::vector<double>> supportedLensSqueezes;
    std::optional<double> maxFPS;
    std::optional<std::map<Codec, double>> maxFPSByCodec;

    /// The per-codec limit when a per-codec map exists (nothing for a codec
    /// it lacks), else `maxFPS`.
    std::optional<double> maxFPSFor(Codec codec) const;

    friend bool operator==(const RecordingFormat&, const RecordingFormat&) = default;
    nlohmann::ordered_json toJson() const;
    static RecordingFormat fromJson(const nlohmann::ordered_json& json);
};

/// One sensor mode of a camera. The active area is the drawing canvas of
/// the frame lines; millimetres not above 0 mean "not given".
struct ImagerMode {
    std::string id;
    std::string displayName;
    std::int64_t activePhotositesW = 0;
    std::int64_t activePhotositesH = 0;
    double sensorWidthMM = 0;
    double sensorHeightMM = 0;
    std::vector<RecordingFormat> recordingFormats;
    bool isAnamorphicNative = false;
    std::optional<std::string> resolutionTier;
    std::optional<std::int64_t> fullSensorPhotositesW;
    std::optional<std::int64_t> fullSensorPhotositesH;
    std::optional<double> fullSensorWidthMM;
    std::optional<double> fullSensorHeightMM;
    std::optional<std::string> sonyFrameLineModeName;
    std::optional<bool> physicalGeometryPublished;
    std::optional<CaptureOrientation> captureOrientation;
    std::optional<StoredRasterOrientation> storedRasterOrientation;
    std::optional<std::string> minimumAppVersion;
    std::optional<std::string> minimumOSVersion;
    std::optional<std::string> verificationNote;
    std::optional<SensorCoverage> coverage;
    std::optional<std::string> frameRateRange;
    std::optional<std::string> requiredLicense;
    std::optional<std::string> introducedInFirmware;
    std::optional<SensorReadout> sensorReadout;

    /// Saturates at the 64-bit range (a user's canvas may be any size).
    std::int64_t photositeCount() const noexcept { return saturatingProduct(activePhotositesW, activePhotositesH); }
    double activeAspect() const noexcept {
        return static_cast<double>(activePhotositesW) / static_cast<double>(activePhotositesH);
    }
    /// Diagonal of the active area, mm.
    double imageCircleMM() const noexcept;
    bool hasPublishedPhysicalGeometry() const noexcept;
    /// Photosite pitch in micrometres, from widths only; nothing without
    /// published geometry or for a scaled full-coverage readout without
    /// full-sensor figures.
    std::optional<double> photositePitchMicrons() const noexcept;
    bool isWindowed() const noexcept;
    std::vector<Resolution> supportedResolutions() const;
    /// Every codec once, in order of first appearance.
    std::vector<Codec> supportedCodecs() const;
    /// The codecs of the first format with this resolution id.
    std::vector<Codec> supportedCodecs(std::string_view resolutionID) const;

    friend bool operator==(const ImagerMode&, const ImagerMode&) = default;
    nlohmann::ordered_json toJson() const;
    static ImagerMode fromJson(const nlohmann::ordered_json& json);
};

/// A lens, format or application variant whose modes replace the camera's.
struct CameraSoftwareVariant {
    std::string id;
    std::string displayName;
    std::vector<ImagerMode> imagerModes;
    std::optional<std::string> cameraPosition;
    std::optional<std::string> focalLengthEquivalent;
    std::optional<bool> isPhysicalCamera;
    std::optional<std::string> verificationNote;

    friend bool operator==(const CameraSoftwareVariant&, const CameraSoftwareVariant&) = default;
    nlohmann::ordered_json toJson() const;
    static CameraSoftwareVariant fromJson(const nlohmann::ordered_json& json);
};

/// One camera of the catalogue.
struct CameraModel {
    std::string id;
    std::string displayName;
    CameraManufacturer manufacturer = CameraManufacturer::custom;
    std::string sensorPartNumber;
    std::vector<ImagerMode> imagerModes;
    std::vector<CameraSoftwareVariant> softwareVariants;
    std::string fileNameToken;
    FrameLineFileSupport frameLineFileSupport = FrameLineFileSupport::referenceExportsOnly;
    std::vector<double> supportedLensSqueezes;
    std::optional<std::string> captureProfileName;
    std::optional<std::string> dataVerificationNote;
    std::optional<bool> legacyCombined;

    /// The modes offered for a variant: the camera's own when it has no
    /// variants, else the named variant's, else the first variant's.
    const std::vector<ImagerMode>& imagerModesFor(const std::optional<std::string>& softwareVariantID) const;
    std::optional<std::string> defaultSoftwareVariantID() const;
    /// Own modes, then every variant's, nothing removed.
    std::vector<ImagerMode> allImagerModes() const;

    friend bool operator==(const CameraModel&, const CameraModel&) = default;
    nlohmann::ordered_json toJson() const;
    static CameraModel fromJson(const nlohmann::ordered_json& json);
};

std::size_t hashValue(const Resolution& value) noexcept;
std::size_t hashValue(const RecordingFormat& value) noexcept;
std::size_t hashValue(const ImagerMode& value) noexcept;
std::size_t hashValue(const CameraSoftwareVariant& value) noexcept;
std::size_t hashValue(const CameraModel& value) noexcept;

} // namespace tarsil
