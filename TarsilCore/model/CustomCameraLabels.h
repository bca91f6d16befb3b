#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tarsil {

/// The user's labels of the user-defined camera, stored as typed.
struct CustomCameraLabels {
    std::optional<std::string> manufacturer;
    std::optional<std::string> camera;
    std::optional<std::string> sensorMode;
    std::optional<std::string> codec;
    std::optional<std::string> recordingResolution;

    /// The label as shown: every line break (LF, VT, FF, CR, U+0085,
    /// U+2028, U+2029) becomes one space, outer white space is trimmed, and
    /// an empty result is nothing.
    static std::optional<std::string> displayValue(const std::optional<std::string>& value);

    friend bool operator==(const CustomCameraLabels& a, const CustomCameraLabels& b);
    nlohmann::ordered_json toJson() const;
    static CustomCameraLabels fromJson(const nlohmann::ordered_json& json);
};

std::size_t hashValue(const CustomCameraLabels& value) noexcept;

} // namespace tarsil
