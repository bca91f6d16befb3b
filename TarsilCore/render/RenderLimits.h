#pragma once

#include <cstdint>

namespace tarsil {

/// The largest bitmap any frame-line picture (preview, export, comparison
/// chart, ColorBox overlay) is drawn into. Sizes come from files and links
/// (an output width, a squeeze, a user's canvas), so they are bounded
/// before anything is allocated; a larger request has no size and its caller
/// reports that the image could not be rendered. The bounds admit the
/// largest catalogue raster desqueezed by 2 (and a canvas of 40,000 x
/// 10,000), and keep one RGBA bitmap within 1.6 GB.
struct RenderLimits {
    static constexpr std::int64_t maximumSide = 40'000;
    static constexpr std::int64_t maximumPixels = 400'000'000;

    /// Whether a bitmap of width x height pixels is allowed: both sides
    /// from 1 to `maximumSide` and the area within `maximumPixels`.
    static constexpr bool admits(std::int64_t width, std::int64_t height) noexcept {
        return width > 0 && height > 0 && width <= maximumSide && height <= maximumSide &&
               width * height <= maximumPixels;
    }
};

} // namespace tarsil
