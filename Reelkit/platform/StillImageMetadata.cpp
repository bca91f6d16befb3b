#include <array>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "platform/StillImageMetadataData.h"

namespace reelkit::detail {

namespace {

// IFD0 tags that describe how a file stores its pixels. Copied into another
// file they would describe the wrong layout (a TIFF's strip offsets in a
// JPEG, or the old width after a crop), so they always come from the new
// file itself.
const std::set<std::uint16_t>& layoutTags() {
    static const std::set<std::uint16_t> tags{
        0x00fe, 0x00ff, // NewSubfileType, SubfileType
        0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x010a, // size, depth, compression, photometric, fill order
        0x0111, 0x0115, 0x0116, 0x0117, 0x011c, 0x013d, // strips, samples, planar, predictor
        0x0142, 0x0143, 0x0144, 0x0145, 0x014a,         // tiles, SubIFDs
        0x0152, 0x0153,                                 // extra samples, sample format
        0x0201, 0x0202, 0x0212,                         // embedded JPEG, YCbCr subsampling
        0x8773,                                         // ICC profile: the new file carries its own
    };
    return tags;
}

// EXIF tags that describe a compressed stream; a TIFF has none.
bool isJPEGOnly(const Exiv2::Exifdatum& datum) {
    return datum.groupName() == "Photo" && (datum.tag() == 0x9101 || datum.tag() == 0x9102 || // components, bits
                                            datum.tag() == 0xa002 || datum.tag() == 0xa003);   // pixel dimensions
}

// CRC-32 of a PNG chunk's type and data.
std::uint32_t pngCRC(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

void appendBigEndian(std::string& out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// EXIF in its standard PNG place, an eXIf chunk before the image data (the
// metadata library writes a text chunk that other readers call
// non-standard).
std::string withPngExif(std::string png, const Exiv2::ExifData& exif) {
    if (exif.empty()) return png;
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::bigEndian, exif);
    if (blob.empty()) return png;
    // Walk the chunks: the bytes "IDAT" may also occur inside another one.
    std::size_t at = 8;
    while (at + 8 <= png.size() && png.compare(at + 4, 4, "IDAT") != 0) {
        const auto length = (std::size_t{static_cast<unsigned char>(png[at])} << 24) |
                            (std::size_t{static_cast<unsigned char>(png[at + 1])} << 16) |
                            (std::size_t{static_cast<unsigned char>(png[at + 2])} << 8) |
                            static_cast<unsigned char>(png[at + 3]);
        at += 12 + length;
    }
    if (at + 8 > png.size()) return png;
    std::string typed = "eXIf" + std::string(blob.begin(), blob.end());
    std::string chunk;
    appendBigEndian(chunk, static_cast<std::uint32_t>(blob.size()));
    chunk += typed;
    appendBigEndian(chunk, pngCRC(typed));
    png.insert(at, chunk);
    return png;
}

bool isCopied(const Exiv2::Exifdatum& datum) {
    const std::string group = datum.groupName();
    // Embedded previews and sub-images show the old pixels.
    if (group == "Thumbnail" || group.rfind("SubImage", 0) == 0 || group.rfind("SubThumb", 0) == 0 ||
        group == "Image2" || group == "Image3")
        return false;
    if (group == "Image" && layoutTags().count(datum.tag())) return false;
    return true;
}

void setIfPresent(Exiv2::XmpData& xmp, const char* key, long value) {
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    if (it != xmp.end()) it->setValue(std::to_string(value));
}

} // namespace

void initialiseMetadataLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

bool metadataEmpty(const StillImageMetadata::Data& data) {
    return data.exif.empty() && data.xmp.empty() && data.iptc.empty();
}

std::optional<int> metadataOrientation(const StillImageMetadata::Data& data) {
    const auto it = data.exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == data.exif.end() || it->count() == 0) return std::nullopt;
    const long value = it->toLong();
    if (value < 1 || value > 8) return std::nullopt;
    return static_cast<int>(value);
}

StillImageMetadata readMetadataFromBytes(const QByteArray& bytes) {
    initialiseMetadataLibrary();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                               static_cast<long>(bytes.size()));
        if (!image.get()) return {};
        image->readMetadata();
        auto data = std::make_shared<StillImageMetadata::Data>();
        data->exif = image->exifData();
        data->xmp = image->xmpData();
        data->iptc = image->iptcData();
        if (metadataEmpty(*data)) return {};
        return StillImageMetadata(std::move(data));
    } catch (const std::exception&) {
        // Metadata that cannot be parsed is left behind; the pixels still go.
        return {};
    }
}

StillImageMetadata::Data metadataForOutput(const StillImageMetadata::Data& source, QSize size, StillImageType type) {
    StillImageMetadata::Data out;
    bool hadExifIfd = false;
    for (const auto& datum : source.exif) {
        if (!isCopied(datum)) continue;
        if (datum.groupName() == "Photo") hadExifIfd = true;
        if (type == StillImageType::tiff && isJPEGOnly(datum)) continue;
        out.exif.add(datum);
    }
    if (hadExifIfd && type != StillImageType::tiff) {
        out.exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(size.width());
        out.exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(size.height());
    }
    if (source.pixelsAreUpright && out.exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")) != out.exif.end())
        out.exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(1);
    out.xmp = source.xmp;
    setIfPresent(out.xmp, "Xmp.exif.PixelXDimension", size.width());
    setIfPresent(out.xmp, "Xmp.exif.PixelYDimension", size.height());
    setIfPresent(out.xmp, "Xmp.tiff.ImageWidth", size.width());
    setIfPresent(out.xmp, "Xmp.tiff.ImageLength", size.height());
    if (source.pixelsAreUpright) setIfPresent(out.xmp, "Xmp.tiff.Orientation", 1);
    out.iptc = source.iptc;
    return out;
}

std::string withMetadata(const QByteArray& encoded, StillImageType type, const StillImageMetadata::Data& source,
                         QSize size) {
    initialiseMetadataLibrary();
    const StillImageMetadata::Data out = metadataForOutput(source, size, type);
    const bool png = type == StillImageType::png;
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.constData()),
                                               static_cast<long>(encoded.size()));
        if (!image.get()) throw StillImageError(StillImageError::Kind::cannotWrite, "the metadata cannot be added");
        image->readMetadata();
        // A TIFF's own layout tags live in the same table as the copied
        // tags: keep the new file's and add the source's around them.
        Exiv2::ExifData exif = image->exifData();
        for (const auto& datum : png ? Exiv2::ExifData() : out.exif) {
            const auto existing = exif.findKey(Exiv2::ExifKey(datum.key()));
            if (existing != exif.end()) exif.erase(existing);
            exif.add(datum);
        }
        image->setExifData(exif);
        image->setXmpData(out.xmp);
        image->setIptcData(out.iptc);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0) throw StillImageError(StillImageError::Kind::cannotWrite, "the metadata cannot be added");
        const long length = static_cast<long>(io.size());
        std::string bytes(static_cast<std::size_t>(length), '\0');
        io.seek(0, Exiv2::BasicIo::beg);
        const long got = io.read(reinterpret_cast<Exiv2::byte*>(bytes.data()), length);
        io.close();
        if (got != length) throw StillImageError(StillImageError::Kind::cannotWrite, "the metadata cannot be added");
        return png ? withPngExif(std::move(bytes), out.exif) : bytes;
    } catch (const Exiv2::AnyError& error) {
        throw StillImageError(StillImageError::Kind::cannotWrite,
                              fmt::format("the metadata cannot be added ({})", error.what()));
    }
}

} // namespace reelkit::detail
