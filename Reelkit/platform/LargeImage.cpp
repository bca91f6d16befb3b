#include "platform/LargeImage.h"

#include "platform/LargeMemory.h"

#include <cstdint>
#include <limits>

namespace reelkit {

QImage largeImage(int width, int height, QImage::Format format) {
    const int bits = QImage::toPixelFormat(format).bitsPerPixel();
    if (width <= 0 || height <= 0 || bits <= 0 || format == QImage::Format_Invalid) return {};
    const auto rowBits = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits);
    const std::uint64_t bytesPerLine = (rowBits + 31) / 32 * 4;
    const auto largest = static_cast<std::uint64_t>(std::numeric_limits<qsizetype>::max());
    if (bytesPerLine > largest / static_cast<std::uint64_t>(height)) return {};
    const std::uint64_t total = bytesPerLine * static_cast<std::uint64_t>(height);
    if (total < LargeMemory::hugeFrom) return QImage(width, height, format);
    auto bytes = LargeMemory::allocate(static_cast<std::size_t>(total));
    if (!bytes) return {};
    unsigned char* data = bytes.get();
    QImage image(data, width, height, static_cast<qsizetype>(bytesPerLine), format,
                 LargeMemory::release, data);
    if (image.isNull()) return {}; // `bytes` frees the memory
    bytes.release(); // the image frees it now
    return image;
}

} // namespace reelkit
