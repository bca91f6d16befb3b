#pragma once

#include <cstdint>
#include <vector>

class QImage;

namespace reelkit {

struct TagsmithMonochromeBits;

/// PNG files of rendered labels. Labels are large, mostly flat images that
/// every edit encodes again; rows go unfiltered through zlib's fastest
/// level, which for them costs a fraction of a general encoder's time and
/// little in size.
struct LabelPngEncoder {
    /// An 8-bit PNG of an opaque image (alpha is dropped): greyscale when
    /// every pixel is a grey, else RGB.
    static std::vector<std::uint8_t> rgb(const QImage& image);
    /// A 1-bit greyscale PNG of `bits` (1 white, 0 black), rows as they are.
    static std::vector<std::uint8_t> monochrome(const TagsmithMonochromeBits& bits);
};

} // namespace reelkit
