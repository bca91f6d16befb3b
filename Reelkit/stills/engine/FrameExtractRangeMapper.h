#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <QImage>

#include "stills/engine/StillsOptionTypes.h"

namespace reelkit {

/// The range conversion could not be made.
class FrameExtractRangeMapError : public std::runtime_error {
public:
    FrameExtractRangeMapError() : std::runtime_error("Range conversion render failed") {}
};

/// Converts stills between full range (0–255) and video range (16–235) by a
/// 256-entry table on every red, green and blue byte. Stateless; any thread.
struct FrameExtractRangeMapper {
    using Table = std::array<std::uint8_t, 256>;

    static Table lut(RangeMapMode mode);

    struct Output {
        QImage image;
        std::optional<std::string> warning;
    };
    /// `off` gives `image` itself. Otherwise an 8-bit image in the source's
    /// RGB colour space (grey sources in sRGB, with a warning naming theirs).
    /// Transparent pixels are mapped on their straight colour values, so
    /// their alpha never caps the result.
    /// @throws FrameExtractRangeMapError
    static Output remap(const QImage& image, RangeMapMode mode);
};

} // namespace reelkit
