#include "labels/layout/TagsmithLogoImageCache.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace reelkit {

TagsmithLogoImageCache& TagsmithLogoImageCache::shared() {
    static TagsmithLogoImageCache cache;
    return cache;
}

std::optional<QImage> TagsmithLogoImageCache::image(const std::vector<std::uint8_t>& pngData) {
    std::lock_guard lock(m_lock);
    if (m_bytes && m_image && *m_bytes == pngData) return m_image;
    auto data = QByteArray::fromRawData(reinterpret_cast<const char*>(pngData.data()),
                                        static_cast<qsizetype>(pngData.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage decoded = reader.read();
    if (decoded.isNull()) return std::nullopt;
    m_bytes = pngData;
    m_image = decoded;
    return decoded;
}

} // namespace reelkit
