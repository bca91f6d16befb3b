#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include <QImage>

namespace reelkit {

/// The decoded logo of the set: every render asks for it, and decoding the
/// same bytes again on each edit would be wasted. One entry, locked.
class TagsmithLogoImageCache {
public:
    /// The process-wide cache.
    static TagsmithLogoImageCache& shared();

    /// The image `pngData` decodes to, or nothing when it does not decode
    /// (within Qt's image allocation limit). Equal bytes return the stored
    /// image; bytes that do not decode leave the stored entry as it was.
    std::optional<QImage> image(const std::vector<std::uint8_t>& pngData);

private:
    std::mutex m_lock;
    std::optional<std::vector<std::uint8_t>> m_bytes;
    std::optional<QImage> m_image;
};

} // namespace reelkit
