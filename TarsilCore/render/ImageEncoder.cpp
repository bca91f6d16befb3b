#include "render/ImageEncoder.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include "model/ImageExportSettings.h"

namespace tarsil::ImageEncoder {
namespace detail {

struct WriterOptions {
    int quality = -1;     // JPEG, 0...100
    int compression = -1; // TIFF: 1 LZW, 0 none
};

std::optional<QByteArray> write(const QImage& image, const char* type, const WriterOptions& options) {
    if (image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
    QImageWriter writer(&buffer, type);
    if (!writer.canWrite()) return std::nullopt;
    if (options.quality >= 0) writer.setQuality(options.quality);
    if (options.compression >= 0) writer.setCompression(options.compression);
    if (!writer.write(image)) return std::nullopt;
    return bytes;
}

/// The image over opaque black, without alpha.
std::optional<QImage> flattened(const QImage& image) {
    QImage flat(image.size(), QImage::Format_RGB32);
    if (flat.isNull()) return std::nullopt;
    flat.setColorSpace(QColorSpace(QColorSpace::SRgb));
    flat.fill(Qt::black);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

/// The image in 16 bits per component, RGBA premultiplied.
std::optional<QImage> deepened(const QImage& image) {
    QImage deep = image.convertToFormat(QImage::Format_RGBA64_Premultiplied);
    if (deep.isNull()) return std::nullopt;
    deep.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return deep;
}

} // namespace detail

std::optional<QByteArray> encode(const QImage& image, const ImageExportFormat& format) {
    if (image.isNull()) return std::nullopt;
    switch (format.kind) {
    case ImageExportFormat::Case::png: return detail::write(image, "png", {});
    case ImageExportFormat::Case::jpeg: {
        const auto flat = detail::flattened(image);
        if (!flat) return std::nullopt;
        // Below 0.6 (NaN too) counts as 0.6, above 1 as 1.
        const double quality = format.quality >= 0.6 ? std::min(format.quality, 1.0) : 0.6;
        return detail::write(*flat, "jpeg", {.quality = static_cast<int>(std::lround(quality * 100))});
    }
    case ImageExportFormat::Case::tiff: {
        std::optional<QImage> source = image;
        if (format.bitDepth == TIFFBitDepth::sixteen) source = detail::deepened(image);
        if (!source) return std::nullopt;
        return detail::write(*source, "tiff",
                             {.compression = format.compression == TIFFCompression::lzw ? 1 : 0});
    }
    case ImageExportFormat::Case::svg: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tarsil::ImageEncoder
