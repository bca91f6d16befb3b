/*
 * Maps each overlay raster to its text and to its size in pixels. One table serves both directions
 * of the text conversion, and label joins that text with width and height.
 */
#include "model/ColorBoxContainer.h"

#include <fmt/format.h>

namespace tarsil {
namespace {

constexpr detail::EnumText<ColorBoxContainer> texts[] = {{ColorBoxContainer::dci4K, "4K DCI"},
                                                         {ColorBoxContainer::uhd, "UHD"},
                                                         {ColorBoxContainer::dci2K, "2K"},
                                                         {ColorBoxContainer::hd, "HD"}};

} // namespace

std::string_view toString(ColorBoxContainer v) noexcept { return detail::textOf(texts, v); }
template <> std::optional<ColorBoxContainer> fromString<ColorBoxContainer>(std::string_view t) {
    return detail::valueOf(texts, t);
}

int width(ColorBoxContainer v) noexcept {
    switch (v) {
    case ColorBoxContainer::dci4K: return 4096;
    case ColorBoxContainer::uhd: return 3840;
    case ColorBoxContainer::dci2K: return 2048;
    case ColorBoxContainer::hd: return 1920;
    }
    // Reached only by a value outside the enumeration. With the 1080 that height returns for such
    // a value, the result is the HD raster.
    return 1920;
}

int height(ColorBoxContainer v) noexcept {
    // The two 4K rasters share 2160 rows and the two 2K ones 1080, so width alone tells dci4K
    // (4096) from uhd (3840).
    return v == ColorBoxContainer::dci4K || v == ColorBoxContainer::uhd ? 2160 : 1080;
}

std::string label(ColorBoxContainer v) {
    return fmt::format("{} ({} x {})", toString(v), width(v), height(v));
}

} // namespace tarsil
