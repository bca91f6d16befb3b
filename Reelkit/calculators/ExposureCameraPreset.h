#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace reelkit {

/// A base exposure index a camera body offers as a one-click choice.
struct ExposureDefaultEI {
    std::string_view label;
    std::int64_t value = 0;

    /// The label, "-" and the value ("Low Base EI-500").
    std::string id() const;
    friend bool operator==(const ExposureDefaultEI&, const ExposureDefaultEI&) = default;
};

/// The camera body a side of the exposure comparison is tagged with. It
/// changes no arithmetic: it names the camera and offers its base EIs.
enum class ExposureCameraPreset {
    manual,
    sonyVenice1,
    sonyVenice2,
    arriAlexa35,
    arriAlexaMiniLF,
    redVRaptorDSMC3,
    phantom,
};

inline constexpr std::array<ExposureCameraPreset, 7> allExposureCameraPresets{
    ExposureCameraPreset::manual,          ExposureCameraPreset::sonyVenice1,
    ExposureCameraPreset::sonyVenice2,     ExposureCameraPreset::arriAlexa35,
    ExposureCameraPreset::arriAlexaMiniLF, ExposureCameraPreset::redVRaptorDSMC3,
    ExposureCameraPreset::phantom,
};

/// The stored raw value ("venice1", "alexa_mini_lf", "red", ...).
std::string_view toString(ExposureCameraPreset preset) noexcept;
/// The preset whose raw value is exactly `text` (case-sensitive).
std::optional<ExposureCameraPreset> exposureCameraPresetFromString(std::string_view text) noexcept;
std::string_view displayName(ExposureCameraPreset preset) noexcept;
/// The body's base EIs in menu order; empty for manual and Phantom.
std::span<const ExposureDefaultEI> defaultEIOptions(ExposureCameraPreset preset) noexcept;

} // namespace reelkit
