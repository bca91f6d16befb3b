#include "labels/layout/LabelPngEncoder.h"

#include <array>
#include <stdexcept>
#include <string_view>

#include <QImage>
#include <zlib.h>

#include "labels/layout/LabelLayoutEngine.h"

namespace reelkit {
namespace {

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putChunk(std::vector<std::uint8_t>& out, std::string_view type, const std::uint8_t* data,
              std::size_t size) {
    putBigEndian(out, static_cast<std::uint32_t>(size));
    const auto typeStart = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data, data + size);
    const auto crc = crc32(0L, out.data() + typeStart, static_cast<uInt>(out.size() - typeStart));
    putBigEndian(out, static_cast<std::uint32_t>(crc));
}

/// Deflates rows one at a time, so that no copy of the whole image is made.
class RowDeflater {
public:
    RowDeflater() {
        if (deflateInit(&m_stream, Z_BEST_SPEED) != Z_OK)
            throw std::runtime_error("zlib could not start compressing the label rows");
    }
    ~RowDeflater() { deflateEnd(&m_stream); }
    RowDeflater(const RowDeflater&) = delete;
    RowDeflater& operator=(const RowDeflater&) = delete;

    void add(const std::uint8_t* data, std::size_t size) { run(data, size, Z_NO_FLUSH); }
    std::vector<std::uint8_t> finish() {
        run(nullptr, 0, Z_FINISH);
        return std::move(m_out);
    }

private:
    void run(const std::uint8_t* data, std::size_t size, int flush) {
        m_stream.next_in = const_cast<Bytef*>(data);
        m_stream.avail_in = static_cast<uInt>(size);
        std::array<std::uint8_t, 64 * 1024> chunk;
        int result = Z_OK;
        do {
            m_stream.next_out = chunk.data();
            m_stream.avail_out = static_cast<uInt>(chunk.size());
            result = deflate(&m_stream, flush);
            if (result == Z_STREAM_ERROR)
                throw std::runtime_error("zlib could not compress the label rows");
            m_out.insert(m_out.end(), chunk.data(), chunk.data() + (chunk.size() - m_stream.avail_out));
        } while (m_stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }

    z_stream m_stream{};
    std::vector<std::uint8_t> m_out;
};

/// Signature, header, the compressed rows and the end.
std::vector<std::uint8_t> png(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                              std::uint8_t colorType, const std::vector<std::uint8_t>& compressed) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.reserve(compressed.size() + 64);
    std::vector<std::uint8_t> header;
    putBigEndian(header, width);
    putBigEndian(header, height);
    header.insert(header.end(), {bitDepth, colorType, 0, 0, 0});
    putChunk(out, "IHDR", header.data(), header.size());
    putChunk(out, "IDAT", compressed.data(), compressed.size());
    putChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace

std::vector<std::uint8_t> LabelPngEncoder::rgb(const QImage& image) {
    const auto source = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                            ? image
                            : image.convertToFormat(QImage::Format_RGB32);
    const auto width = static_cast<std::size_t>(source.width());
    const auto height = static_cast<std::size_t>(source.height());
    // Most labels hold only greys (black text, antialiased edges, white):
    // such an image is written as greyscale, a third of the bytes to deflate.
    bool grey = true;
    for (std::size_t y = 0; y < height && grey; ++y) {
        const auto* pixel = reinterpret_cast<const QRgb*>(source.constScanLine(static_cast<int>(y)));
        for (std::size_t x = 0; x < width; ++x)
            if (qRed(pixel[x]) != qGreen(pixel[x]) || qGreen(pixel[x]) != qBlue(pixel[x])) {
                grey = false;
                break;
            }
    }
    const std::size_t channels = grey ? 1 : 3;
    RowDeflater deflater;
    std::vector<std::uint8_t> row(1 + channels * width, 0); // filter byte 0: none
    for (std::size_t y = 0; y < height; ++y) {
        const auto* pixel = reinterpret_cast<const QRgb*>(source.constScanLine(static_cast<int>(y)));
        auto* out = row.data() + 1;
        if (grey) {
            for (std::size_t x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>(qRed(pixel[x]));
        } else {
            for (std::size_t x = 0; x < width; ++x, out += 3) {
                out[0] = static_cast<std::uint8_t>(qRed(pixel[x]));
                out[1] = static_cast<std::uint8_t>(qGreen(pixel[x]));
                out[2] = static_cast<std::uint8_t>(qBlue(pixel[x]));
            }
        }
        deflater.add(row.data(), row.size());
    }
    return png(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 8,
               grey ? 0 : 2, deflater.finish());
}

std::vector<std::uint8_t> LabelPngEncoder::monochrome(const TagsmithMonochromeBits& bits) {
    const auto stride = static_cast<std::size_t>(bits.stride);
    RowDeflater deflater;
    std::vector<std::uint8_t> row(1 + stride, 0);
    for (std::size_t y = 0; y < static_cast<std::size_t>(bits.height); ++y) {
        std::copy_n(bits.bytes.data() + y * stride, stride, row.data() + 1);
        deflater.add(row.data(), row.size());
    }
    return png(static_cast<std::uint32_t>(bits.width), static_cast<std::uint32_t>(bits.height), 1, 0,
               deflater.finish());
}

} // namespace reelkit
