#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "film/EnumText.h"

namespace tarsil {

/// The rasters of the ColorBox overlay image: "4K DCI" 4096 x 2160, "UHD"
/// 3840 x 2160, "2K" 2048 x 1080, "HD" 1920 x 1080.
enum class ColorBoxContainer { dci4K, uhd, dci2K, hd };
inline constexpr std::array<ColorBoxContainer, 4> allColorBoxContainers{
    ColorBoxContainer::dci4K, ColorBoxContainer::uhd, ColorBoxContainer::dci2K, ColorBoxContainer::hd};

std::string_view toString(ColorBoxContainer value) noexcept;
template <> std::optional<ColorBoxContainer> fromString<ColorBoxContainer>(std::string_view);

/// Raster size in pixels.
int width(ColorBoxContainer value) noexcept;
int height(ColorBoxContainer value) noexcept;
/// The raw value with the raster size: "HD (1920 x 1080)".
std::string label(ColorBoxContainer value);

} // namespace tarsil
