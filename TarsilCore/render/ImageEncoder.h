#pragma once

#include <optional>

#include <QByteArray>

class QImage;

namespace tarsil {

struct ImageExportFormat;

/// Turns a rendered image into the bytes of a PNG, JPEG or TIFF file, in
/// memory. JPEG has no alpha, so the image is first laid onto opaque black
/// and its quality held to 0.6...1; a 16-bit TIFF is a widened copy of the
/// 8-bit image (no precision gained). Stateless; any thread.
namespace ImageEncoder {

/// The file's bytes; nothing for SVG (made by the SVG renderer, not from a
/// bitmap), a null image or a writer that fails.
std::optional<QByteArray> encode(const QImage& image, const ImageExportFormat& format);

} // namespace ImageEncoder
} // namespace tarsil
