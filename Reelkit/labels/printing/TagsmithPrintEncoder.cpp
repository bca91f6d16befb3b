/*
 * Turns a rendered label's image planes into the byte stream a Brother raster printer reads.
 * TagsmithPrintEncoder::encode decodes the black plane and any red plane into column-wise raster
 * lines, then passes them to one of two dialect encoders chosen by the media identifier. Each
 * encoder appends setup commands, the raster records and a closing print byte, in an order the
 * printer depends on. Planes are decoded first, so an unreadable one throws before a stream
 * exists.
 */
#include "labels/printing/TagsmithPrintEncoder.h"

#include <algorithm>
#include <cmath>

#include <QByteArray>
#include <QImage>

namespace reelkit {

namespace {

constexpr std::uint8_t initialize[] = {0x1B, 0x40};
constexpr std::uint8_t enterRasterMode[] = {0x1B, 0x69, 0x61, 0x01};
constexpr std::uint8_t statusRequest[] = {0x1B, 0x69, 0x53};
constexpr std::uint8_t autoStatusOn[] = {0x1B, 0x69, 0x21, 0x00};
constexpr std::uint8_t printInfo[] = {0x1B, 0x69, 0x7A};
constexpr std::uint8_t variousModeAutoCut[] = {0x1B, 0x69, 0x4D, 0x40};
constexpr std::uint8_t cutEachLabel[] = {0x1B, 0x69, 0x41, 0x01};
constexpr std::uint8_t advancedMode[] = {0x1B, 0x69, 0x4B};
constexpr std::uint8_t feedMargin[] = {0x1B, 0x69, 0x64};
constexpr std::uint8_t noCompression[] = {0x4D, 0x00};
constexpr std::uint8_t printWithFeed = 0x1A;

// N is deduced from the array, so a command's length can't drift from its bytes when one is
// edited.
template <std::size_t N> void put(TagsmithBytes& out, const std::uint8_t (&bytes)[N]) {
    out.insert(out.end(), bytes, bytes + N);
}

void putZeros(TagsmithBytes& out, std::size_t count) { out.insert(out.end(), count, 0); }

std::uint8_t widthByte(const MediaProfile& profile) {
    const double width = std::trunc(profile.tapeWidthMillimeters);
    // Written as a negated test so that NaN also gives 0. The upper clamp matters because
    // converting a double outside the byte's range is undefined; 62.9 gives 62 and 300 gives 255.
    if (!(width > 0))
        return 0;
    return static_cast<std::uint8_t>(std::min(width, 255.0));
}

// The printer reads these fields by position: after the three command bytes come exactly ten more,
// four of them the line count.
void putPrintInfo(TagsmithBytes& out, std::uint8_t validFlags, std::uint8_t mediaType,
                  const MediaProfile& profile, std::size_t lineCount, std::uint8_t pageKind) {
    put(out, printInfo);
    out.push_back(validFlags);
    out.push_back(mediaType);
    out.push_back(widthByte(profile));
    out.push_back(0x00);
    const auto count = TagsmithRasterCommand::littleEndian32(static_cast<std::int64_t>(lineCount));
    out.insert(out.end(), count.begin(), count.end());
    out.push_back(pageKind);
    out.push_back(0x00);
}

bool isGrey(const QImage& image) {
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        return true;
    // An indexed image counts as grey only if its whole palette is; otherwise it takes the colour
    // threshold in extract.
    case QImage::Format_Indexed8:
        return image.allGray();
    default:
        return false;
    }
}

} // namespace

TagsmithPrintError TagsmithPrintError::unreadableRaster(const std::string& what) {
    return TagsmithPrintError("Could not read the 1-bit raster for " + what + ".", what);
}

std::array<std::uint8_t, 4> TagsmithRasterCommand::littleEndian32(std::int64_t value) {
    if (value < 0)
        return {0, 0, 0, 0};
    // Keeps the low 32 bits, lowest byte first: 300 is 0x012C and becomes 2C 01 00 00.
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

std::vector<TagsmithRasterLine> TagsmithRasterLines::extract(const QImage& source,
                                                             const MediaProfile& media) {
    const std::int64_t width = source.isNull() ? 0 : source.width();
    const std::int64_t height = source.isNull() ? 0 : source.height();
    const std::int64_t pins = media.printHeadPins;
    const std::int64_t lineBytes = std::max<std::int64_t>(media.rasterLineBytes, 0);
    // With 720 pins and 696 rows, 12 pins stay free on each side. An image taller than the head
    // starts at pin 0 and loses its bottom rows.
    const std::int64_t offset = std::max<std::int64_t>((pins - height) / 2, 0);

    // Going through Grayscale8 reads 1-bit and indexed images by their
    // palette colours, so a palette that lists white first cannot invert dots.
    const bool grey = isGrey(source);
    const QImage image = source.isNull() ? source
                         : grey          ? source.convertToFormat(QImage::Format_Grayscale8)
                                         : source.convertToFormat(QImage::Format_ARGB32);

    // Each line starts as all zeros, so blank columns still produce a full-length line. A null
    // image has width 0 and gives no lines.
    std::vector<TagsmithRasterLine> lines(static_cast<std::size_t>(width),
                                          TagsmithRasterLine(static_cast<std::size_t>(lineBytes), 0));
    for (std::int64_t y = 0; y < height; ++y) {
        const std::int64_t pin = offset + y;
        const std::int64_t byteIndex = pin / 8;
        // Pins only rise with y, so the first row past the head or past the line's bytes ends the
        // work. This also keeps the write below inside the line.
        if (pin >= pins || byteIndex >= lineBytes)
            break;
        // The lowest pin is the top bit: pin 12 lands in byte 1 as 0x80 >> 4, which is 0x08.
        const auto bit = static_cast<std::uint8_t>(0x80u >> (pin % 8));
        const uchar* row = image.constScanLine(static_cast<int>(y));
        for (std::int64_t x = 0; x < width; ++x) {
            bool dark;
            if (grey) {
                dark = row[x] < 128;
            } else {
                const QRgb pixel = reinterpret_cast<const QRgb*>(row)[x];
                // 384 is three times 128, so this compares the channel average with the grey
                // threshold. Pure red sums to 255 and prints; yellow sums to 510 and doesn't.
                dark = qRed(pixel) + qGreen(pixel) + qBlue(pixel) < 384;
            }
            if (dark)
                lines[static_cast<std::size_t>(x)][static_cast<std::size_t>(byteIndex)] |= bit;
        }
    }
    return lines;
}

std::vector<TagsmithRasterLine> TagsmithRasterLines::extract(const TagsmithBytes& plane,
                                                             const MediaProfile& media) {
    QImage image;
    const QByteArray bytes(reinterpret_cast<const char*>(plane.data()),
                           static_cast<qsizetype>(plane.size()));
    if (plane.empty() || !image.loadFromData(bytes) || image.isNull())
        throw TagsmithPrintError::unreadableRaster("raster plane");
    return extract(image, media);
}

TagsmithBytes QL800RasterEncoder::encode(const std::vector<TagsmithRasterLine>& blackLines,
                                         const std::optional<std::vector<TagsmithRasterLine>>& redLines,
                                         const MediaProfile& profile) const {
    // A red list that is present but empty counts as no red. This flag picks both the mode byte
    // and the record format below, which must agree.
    const bool red = redLines && !redLines->empty();
    TagsmithBytes out;
    put(out, enterRasterMode);
    putZeros(out, 200);
    put(out, initialize);
    // Initialize resets the printer's mode settings, so raster mode has to be selected again after
    // it.
    put(out, enterRasterMode);
    put(out, statusRequest);
    putPrintInfo(out, 0x8E, 0x0A, profile, blackLines.size(), 0x00);
    put(out, variousModeAutoCut);
    put(out, cutEachLabel);
    put(out, advancedMode);
    out.push_back(red ? 0x09 : 0x08);
    put(out, feedMargin);
    out.push_back(35);
    out.push_back(0x00);
    if (red) {
        // Stops at the shorter plane so that neither list is indexed past its end.
        const std::size_t count = std::min(blackLines.size(), redLines->size());
        for (std::size_t i = 0; i < count; ++i) {
            // Each column goes out as a black record followed at once by its red one. The pairs
            // hold pointers, so no line is copied.
            for (const auto& [colour, line] :
                 {std::pair<std::uint8_t, const TagsmithRasterLine*>{0x01, &blackLines[i]},
                  {0x02, &(*redLines)[i]}}) {
                out.push_back(0x77);
                out.push_back(colour);
                out.push_back(static_cast<std::uint8_t>(line->size()));
                out.insert(out.end(), line->begin(), line->end());
            }
        }
    } else {
        for (const auto& line : blackLines) {
            out.push_back(0x67);
            out.push_back(0x00);
            // The length field is one byte, so a line may hold at most 255 bytes.
            out.push_back(static_cast<std::uint8_t>(line.size()));
            out.insert(out.end(), line.begin(), line.end());
        }
    }
    out.push_back(printWithFeed);
    return out;
}

TagsmithBytes PTouchRasterEncoder::encode(const std::vector<TagsmithRasterLine>& blackLines,
                                          const std::optional<std::vector<TagsmithRasterLine>>&,
                                          const MediaProfile& profile) const {
    TagsmithBytes out;
    putZeros(out, 100);
    put(out, initialize);
    put(out, enterRasterMode);
    put(out, autoStatusOn);
    putPrintInfo(out, 0x84, 0x00, profile, blackLines.size(), m_pageKind);
    put(out, variousModeAutoCut);
    put(out, cutEachLabel);
    put(out, advancedMode);
    out.push_back(0x08);
    put(out, feedMargin);
    out.push_back(14);
    out.push_back(0x00);
    // Has to precede the lines, which are sent as raw bytes.
    put(out, noCompression);
    for (const auto& line : blackLines) {
        out.push_back(0x47);
        // The length takes two bytes here, low byte first: a 16-byte line is announced as 10 00.
        out.push_back(static_cast<std::uint8_t>(line.size()));
        out.push_back(static_cast<std::uint8_t>(line.size() >> 8));
        out.insert(out.end(), line.begin(), line.end());
    }
    out.push_back(printWithFeed);
    return out;
}

TagsmithPrintStream TagsmithPrintEncoder::encode(const TagsmithRenderedLabel& label,
                                                 std::optional<std::uint16_t> productID) {
    const auto black = TagsmithRasterLines::extract(label.monochromePNGData, label.media);
    std::optional<std::vector<TagsmithRasterLine>> red;
    // Uses the same media as the black plane, so planes of equal height get the same centring and
    // their dots line up.
    if (label.redPlanePNGData)
        red = TagsmithRasterLines::extract(*label.redPlanePNGData, label.media);

    TagsmithPrintStream stream;
    stream.descriptor = label.descriptor;
    stream.lineCount = static_cast<std::int64_t>(black.size());
    if (label.media.identifier.starts_with("brother-dk")) {
        const QL800RasterEncoder encoder;
        stream.family = encoder.name();
        stream.data = encoder.encode(black, red, label.media);
    } else {
        // An empty productID never equals the constant, so an unknown printer gets page kind 2.
        const PTouchRasterEncoder encoder(productID == ptP710btProductID ? 0 : 2);
        stream.family = encoder.name();
        stream.data = encoder.encode(black, red, label.media);
    }
    return stream;
}

} // namespace reelkit
