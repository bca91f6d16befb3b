#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "calculators/ExposureCameraPreset.h"

namespace reelkit {

/// How the shutter is entered: as an angle (the exposure time follows from
/// the shooting frame rate) or as an exposure time.
enum class ExposureShutterMode { angle, speed };
std::string_view toString(ExposureShutterMode mode) noexcept;
std::optional<ExposureShutterMode> exposureShutterModeFromString(std::string_view text) noexcept;

/// Camera A is the base side, Camera B the desired side. Not stored.
enum class ExposureSide { base, desired };

/// The kind of screen patch whose luminance was measured.
enum class ScreenNitsPatchType { white, gray };
std::string_view toString(ScreenNitsPatchType type) noexcept;
std::optional<ScreenNitsPatchType> screenNitsPatchTypeFromString(std::string_view text) noexcept;

/// One camera's inputs, kept exactly as typed; the calculator reads them.
struct ExposureSideValues {
    std::string fps;
    std::string offSpeedFps;
    std::string ndFilter;
    std::string shutterAngle;
    std::string shutterSpeed;
    std::string tStop;
    std::string ei;

    static ExposureSideValues defaults();
    nlohmann::ordered_json toJson() const;
    /// Every one of the seven keys must hold a string.
    /// @throws JsonRecordError otherwise.
    static ExposureSideValues fromJson(const nlohmann::ordered_json& json);
    friend bool operator==(const ExposureSideValues&, const ExposureSideValues&) = default;
};

/// The screen-nits tab's inputs: texts where the user types, numbers where
/// the page offers steppers and menus.
struct ScreenNitsValues {
    std::string nits = "265";
    ScreenNitsPatchType patchType = ScreenNitsPatchType::white;
    double tStop = 8.0;
    std::string fps = "23.976";
    ExposureShutterMode shutterMode = ExposureShutterMode::angle;
    std::string shutterAngle = "180";
    std::string shutterSpeed;
    double meterK = 12.5;
    std::int64_t targetEI = 800;

    static ScreenNitsValues defaults() { return {}; }
    nlohmann::ordered_json toJson() const;
    /// Missing or null keys take their defaults; a key of the wrong type or
    /// an unknown enumeration text fails.
    /// @throws JsonRecordError
    static ScreenNitsValues fromJson(const nlohmann::ordered_json& json);
    friend bool operator==(const ScreenNitsValues&, const ScreenNitsValues&) = default;
};

/// The exposure-delta module's whole stored state.
struct ExposureSettings {
    ExposureSideValues base = ExposureSideValues::defaults();
    ExposureSideValues desired = ExposureSideValues::defaults();
    ExposureShutterMode shutterMode = ExposureShutterMode::angle;
    ExposureCameraPreset basePreset = ExposureCameraPreset::manual;
    ExposureCameraPreset desiredPreset = ExposureCameraPreset::manual;
    bool useQuickPresets = false;
    bool jsonExpanded = false;
    ScreenNitsValues screenNits;

    static ExposureSettings defaults() { return {}; }
    /// The eight keys; the legacy "camera_preset" is never written.
    nlohmann::ordered_json toJson() const;
    /// Missing or null keys take their defaults (the presets fall back to
    /// the legacy "camera_preset" first); a wrong type, an unknown
    /// enumeration text or an incomplete side fails the whole record.
    /// @throws JsonRecordError
    static ExposureSettings fromJson(const nlohmann::ordered_json& json);
    friend bool operator==(const ExposureSettings&, const ExposureSettings&) = default;
};

} // namespace reelkit
