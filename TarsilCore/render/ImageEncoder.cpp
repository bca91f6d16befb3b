#include "render/ImageEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <libdeflate.h>

#include "model/ImageExportSettings.h"
#include "platform/LargeMemory.h"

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

// PNG of an 8-bit RGBA picture, written here rather than through the
// platform writer: that one tries five row filters on every row and is four
// times slower on a recording-size frame. Synthetic pictures (flat fills,
// thin lines, text) deflate best unfiltered, and one whole-buffer deflate
// is faster than a stream. The chunks are those the platform writer gives
// such an image: IHDR, iCCP from the colour space, pHYs, IDAT, IEND.
class PNGBuilder {
public:
    explicit PNGBuilder(qsizetype reserve) { m_bytes.reserve(reserve); }

    void signature() { m_bytes.append("\x89PNG\r\n\x1a\n", 8); }
    void chunk(const char (&type)[5], std::string_view data) {
        appendU32(static_cast<std::uint32_t>(data.size()));
        const qsizetype start = m_bytes.size();
        m_bytes.append(type, 4);
        m_bytes.append(data.data(), static_cast<qsizetype>(data.size()));
        const auto crc = libdeflate_crc32(0, m_bytes.constData() + start,
                                          static_cast<std::size_t>(m_bytes.size() - start));
        appendU32(crc);
    }
    QByteArray take() { return std::move(m_bytes); }

    static void putU32(std::string& out, std::uint32_t value) {
        const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        out.append(bytes, 4);
    }

private:
    void appendU32(std::uint32_t value) {
        std::string bytes;
        putU32(bytes, value);
        m_bytes.append(bytes.data(), 4);
    }
    QByteArray m_bytes;
};

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

/// The zlib stream of `data`; empty when it cannot be made.
std::string deflated(const unsigned char* data, std::size_t size, int level) {
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(level));
    if (!compressor) return {};
    // Left uninitialised: of a bound as large as the input, a picture of
    // flat fills uses one part in a hundred.
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size);
    std::unique_ptr<char[]> out(new (std::nothrow) char[bound]);
    if (!out) return {};
    const std::size_t written =
        libdeflate_zlib_compress(compressor.get(), data, size, out.get(), bound);
    return std::string(out.get(), written);
}

/// Whether the fast writer takes `image`: 8-bit RGBA without text or offset
/// to carry. Anything else goes to the platform writer.
bool fastPNG(const QImage& image) {
    return (image.format() == QImage::Format_RGBA8888_Premultiplied ||
            image.format() == QImage::Format_RGBA8888) &&
           image.textKeys().isEmpty() && image.offset().isNull() && image.width() > 0 &&
           image.height() > 0;
}

std::optional<QByteArray> writePNG(const QImage& image) {
    const auto width = static_cast<std::size_t>(image.width());
    const auto height = static_cast<std::size_t>(image.height());
    const std::size_t rowBytes = 1 + 4 * width; // filter byte "none", then straight RGBA
    // A recording-size picture's rows are tens of MB.
    auto rows = reelkit::LargeMemory::allocate(rowBytes * height);
    if (!rows) return std::nullopt;
    const bool premultiplied = image.format() == QImage::Format_RGBA8888_Premultiplied;
    for (std::size_t y = 0; y < height; ++y) {
        unsigned char* row = rows.get() + y * rowBytes;
        row[0] = 0;
        unsigned char* pixels = row + 1;
        const uchar* source = image.constScanLine(static_cast<int>(y));
        std::memcpy(pixels, source, 4 * width);
        if (!premultiplied) continue;
        bool opaque = true;
        for (std::size_t x = 0; x < width; ++x)
            opaque &= pixels[4 * x + 3] == 255;
        if (opaque) continue;
        // A row with see-through pixels goes through the platform's own
        // conversion, so the file holds what its writer would have written,
        // rounding included.
        const QImage premultipliedRow(source, image.width(), 1, image.bytesPerLine(),
                                      QImage::Format_RGBA8888_Premultiplied);
        const QImage straight = premultipliedRow.convertToFormat(QImage::Format_RGBA8888);
        if (straight.isNull()) return std::nullopt;
        std::memcpy(pixels, straight.constScanLine(0), 4 * width);
    }
    const std::string data = deflated(rows.get(), rowBytes * height, 6);
    rows.reset();
    if (data.empty()) return std::nullopt;

    PNGBuilder png(static_cast<qsizetype>(data.size()) + 1024);
    png.signature();
    std::string header;
    PNGBuilder::putU32(header, static_cast<std::uint32_t>(width));
    PNGBuilder::putU32(header, static_cast<std::uint32_t>(height));
    // 8 bits, RGBA, deflate, the one filter set, no interlace.
    header.append({char(8), char(6), char(0), char(0), char(0)});
    png.chunk("IHDR", header);
    if (image.colorSpace().isValid()) {
        const QByteArray profile = image.colorSpace().iccProfile();
        if (!profile.isEmpty()) {
            QByteArray name = image.colorSpace().description().toLatin1().left(79);
            if (name.isEmpty()) name = "ICC profile";
            const std::string packed =
                deflated(reinterpret_cast<const unsigned char*>(profile.constData()),
                         std::size_t(profile.size()), 6);
            if (packed.empty()) return std::nullopt;
            std::string iccp(name.constData(), std::size_t(name.size()));
            iccp.append({char(0), char(0)}); // name terminator, deflate
            iccp += packed;
            png.chunk("iCCP", iccp);
        }
    }
    if (image.dotsPerMeterX() > 0 || image.dotsPerMeterY() > 0) {
        std::string density;
        PNGBuilder::putU32(density, static_cast<std::uint32_t>(std::max(0, image.dotsPerMeterX())));
        PNGBuilder::putU32(density, static_cast<std::uint32_t>(std::max(0, image.dotsPerMeterY())));
        density.push_back(char(1)); // per metre
        png.chunk("pHYs", density);
    }
    constexpr std::size_t piece = std::size_t(1) << 20;
    for (std::size_t offset = 0; offset < data.size(); offset += piece)
        png.chunk("IDAT", std::string_view(data).substr(offset, piece));
    png.chunk("IEND", {});
    return png.take();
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
    case ImageExportFormat::Case::png:
        return detail::fastPNG(image) ? detail::writePNG(image) : detail::write(image, "png", {});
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
