#include "platform/JpegData.h"

#include <cstddef>

namespace reelkit {

bool looksLikeJpeg(std::string_view bytes) noexcept {
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 &&
           static_cast<unsigned char>(bytes[2]) == 0xFF;
}

// Entropy-coded JPEG data never holds an unstuffed 0xFF 0xD9, so a scan that
// finds no end-of-image marker after the first start-of-scan means the file
// was cut short.
bool jpegIsComplete(std::string_view bytes) noexcept {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return false;
        const unsigned char marker = data[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xDA) break;
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const std::size_t length = (static_cast<std::size_t>(data[at + 2]) << 8) | data[at + 3];
        at += 2 + length;
    }
    if (at + 4 > size) return false;
    for (std::size_t i = at + 2; i + 1 < size; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xD9) return true;
    return false;
}

} // namespace reelkit
