#pragma once

#include <string_view>

namespace reelkit {

/// Whether `bytes` begin like a JPEG file (the start-of-image marker).
bool looksLikeJpeg(std::string_view bytes) noexcept;

/// Whether the JPEG in `bytes` reaches its end-of-image marker after its
/// first scan. A file cut short (a copy that stopped, a download that
/// broke) does not; decoders fill its missing rows with grey and report
/// success, so a reader refuses it with this check first.
bool jpegIsComplete(std::string_view bytes) noexcept;

} // namespace reelkit
