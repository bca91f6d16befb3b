#pragma once

#include <optional>
#include <string>

#include <QByteArray>
#include <QImage>
#include <QSize>

#include "platform/StillImageFile.h"

namespace reelkit {

/// A still format that Qt's image plugins do not read, handled by a library
/// of its own. StillImageFile asks the codec first; a later Qt with its own
/// plugin for the format can replace the codec without touching callers.
/// Implementations keep no state and may be used from any thread.
class StillImageCodec {
public:
    virtual ~StillImageCodec() = default;
    /// True when the file's bytes are of this codec's format (content, not name).
    virtual bool recognises(const QByteArray& bytes) const = 0;
    /// The size of the primary image as shown, without decoding pixels.
    virtual std::optional<QSize> pixelSize(const QByteArray& bytes) const = 0;
    /// @throws StillImageError (cannotDecode, tooLarge).
    virtual QImage decode(const QByteArray& bytes) const = 0;
    virtual StillImageMetadata metadata(const QByteArray& bytes) const = 0;
    /// @throws StillImageError (cannotWrite).
    virtual std::string encode(const QImage& image, const StillWriteOptions& options) const = 0;
};

/// HEIC and HEIF through libheif.
const StillImageCodec& stillHeifCodec();

} // namespace reelkit
