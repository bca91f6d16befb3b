#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <QFileDevice>
#include <QIODevice>
#include <QString>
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

constexpr std::uint16_t orientationTag = 0x0112;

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
    // The orientation is IFD0's alone: one found elsewhere (a TIFF's Exif
    // IFD) beside the 1 written there would turn the upright picture again
    // in a viewer that reads it.
    if (datum.tag() == orientationTag && group != "Image") return false;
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

QByteArray metadataBytes(QIODevice& device) {
    // Metadata beyond this is no camera's; a file claiming more is not read
    // further.
    constexpr qint64 limit = 64 << 20;
    QByteArray out;
    if (!device.seek(0)) return out;
    const QByteArray start = device.read(8);
    if (start.startsWith("\xFF\xD8")) {
        out = start.left(2);
        device.seek(2);
        while (out.size() < limit) {
            // A marker: one or more 0xFF, then its code.
            char byte = 0;
            if (!device.getChar(&byte)) break;
            if (static_cast<unsigned char>(byte) != 0xFF) continue;
            do {
                if (!device.getChar(&byte)) return out;
            } while (static_cast<unsigned char>(byte) == 0xFF);
            const auto code = static_cast<unsigned char>(byte);
            out += '\xFF';
            out += byte;
            if (code == 0xD9) break;                                     // end of image
            if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue; // no length
            const QByteArray length = device.read(2);
            if (length.size() != 2) break;
            out += length;
            const int bytes = (static_cast<unsigned char>(length[0]) << 8) | static_cast<unsigned char>(length[1]);
            if (bytes < 2) break;
            const QByteArray segment = device.read(bytes - 2);
            out += segment;
            // The first scan starts the pixels; every metadata segment
            // comes before it.
            if (code == 0xDA || segment.size() != bytes - 2) break;
        }
        return out;
    }
    if (start == QByteArray("\x89PNG\r\n\x1A\n", 8)) {
        out = start;
        qint64 at = 8;
        const qint64 size = device.size();
        // Chunks are read where they are, without seeking the device: a
        // seek would refill the device's buffer for every image-data chunk
        // passed over, and a large PNG has thousands of them.
        auto* file = qobject_cast<QFileDevice*>(&device);
        const int fd = file ? file->handle() : -1;
        const auto readAt = [&](qint64 offset, qint64 count) {
            if (fd < 0) {
                device.seek(offset);
                return device.read(count);
            }
            QByteArray bytes(static_cast<qsizetype>(count), '\0');
            qint64 done = 0;
            while (done < count) {
                const ssize_t got = ::pread(fd, bytes.data() + done, static_cast<std::size_t>(count - done),
                                            static_cast<off_t>(offset + done));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                done += got;
            }
            bytes.truncate(static_cast<qsizetype>(done));
            return bytes;
        };
        while (out.size() < limit && at + 12 <= size) {
            const QByteArray head = readAt(at, 8);
            if (head.size() != 8) break;
            const auto length = (static_cast<quint32>(static_cast<unsigned char>(head[0])) << 24) |
                                (static_cast<quint32>(static_cast<unsigned char>(head[1])) << 16) |
                                (static_cast<quint32>(static_cast<unsigned char>(head[2])) << 8) |
                                static_cast<unsigned char>(head[3]);
            const qint64 next = at + 12 + static_cast<qint64>(length);
            if (next > size) break;
            const QByteArray type = head.mid(4, 4);
            if (type != "IDAT") {
                out += head;
                out += readAt(at + 8, static_cast<qint64>(length) + 4);
            }
            if (type == "IEND") break;
            at = next;
        }
    }
    return out;
}

int exifOrientation(const QByteArray& bytes) {
    const StillImageMetadata metadata = readMetadataFromBytes(bytes);
    return metadata.orientation().value_or(1);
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

namespace {

std::uint32_t iccWord(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

std::string utf16BigEndianToUtf8(const std::uint8_t* at, std::size_t units) {
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i)
        text += static_cast<char16_t>((static_cast<unsigned>(at[2 * i]) << 8) | at[2 * i + 1]);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

std::string withoutTrailingNuls(std::string text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

} // namespace

std::optional<std::string> iccProfileDescription(const std::uint8_t* bytes, std::size_t size) {
    if (size < 132) return std::nullopt;
    const std::uint32_t count = iccWord(bytes + 128);
    if (count > (size - 132) / 12) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes + 132 + 12 * i;
        if (std::memcmp(entry, "desc", 4) != 0) continue;
        const std::size_t offset = iccWord(entry + 4);
        const std::size_t length = iccWord(entry + 8);
        if (offset > size || length > size - offset || length < 12) return std::nullopt;
        const std::uint8_t* tag = bytes + offset;
        if (std::memcmp(tag, "desc", 4) == 0) {
            const std::size_t chars = iccWord(tag + 8);
            if (chars > length - 12) return std::nullopt;
            return withoutTrailingNuls(std::string(reinterpret_cast<const char*>(tag + 12), chars));
        }
        if (std::memcmp(tag, "mluc", 4) == 0 && length >= 28) {
            const std::size_t records = iccWord(tag + 8);
            if (records == 0) return std::nullopt;
            const std::size_t textLength = iccWord(tag + 20);
            const std::size_t textOffset = iccWord(tag + 24);
            if (textOffset > length || textLength > length - textOffset) return std::nullopt;
            return withoutTrailingNuls(utf16BigEndianToUtf8(tag + textOffset, textLength / 2));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> embeddedProfileName(const QByteArray& bytes) {
    initialiseMetadataLibrary();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                               static_cast<long>(bytes.size()));
        if (!image.get()) return std::nullopt;
        image->readMetadata();
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf* icc = image->iccProfile();
            if (icc && icc->size_ > 0)
                return iccProfileDescription(icc->pData_, static_cast<std::size_t>(icc->size_));
        }
        // A TIFF keeps its profile as an ordinary tag.
        const auto& exif = image->exifData();
        const auto tag = exif.findKey(Exiv2::ExifKey("Exif.Image.InterColorProfile"));
        if (tag == exif.end() || tag->size() == 0) return std::nullopt;
        Exiv2::DataBuf data(static_cast<long>(tag->size()));
        tag->copy(data.pData_, Exiv2::invalidByteOrder);
        return iccProfileDescription(data.pData_, static_cast<std::size_t>(data.size_));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

StillImageMetadata::Data metadataForOutput(const StillImageMetadata::Data& source, QSize size, StillImageType type) {
    StillImageMetadata::Data out;
    bool hadExifIfd = false;
    bool hadOrientation = false;
    for (const auto& datum : source.exif) {
        if (datum.tag() == orientationTag && (datum.groupName() == "Image" || datum.groupName() == "Photo"))
            hadOrientation = true;
        if (!isCopied(datum)) continue;
        if (datum.groupName() == "Photo") hadExifIfd = true;
        if (type == StillImageType::tiff && isJPEGOnly(datum)) continue;
        out.exif.add(datum);
    }
    if (hadExifIfd && type != StillImageType::tiff) {
        out.exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(size.width());
        out.exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(size.height());
    }
    // Every still is read upright (turned as its orientation says, or by
    // HEIF's own rotation), so a copied orientation would turn it again:
    // where the source had one, anywhere, the copy has one, upright.
    if (hadOrientation) out.exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(1);
    out.xmp = source.xmp;
    setIfPresent(out.xmp, "Xmp.exif.PixelXDimension", size.width());
    setIfPresent(out.xmp, "Xmp.exif.PixelYDimension", size.height());
    setIfPresent(out.xmp, "Xmp.tiff.ImageWidth", size.width());
    setIfPresent(out.xmp, "Xmp.tiff.ImageLength", size.height());
    setIfPresent(out.xmp, "Xmp.tiff.Orientation", 1);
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

namespace reelkit::StillImageFile {

StillImageMetadata edited(const StillImageMetadata& metadata, const StillMetadataEdits& edits) {
    detail::initialiseMetadataLibrary();
    auto data = metadata.data() ? std::make_shared<StillImageMetadata::Data>(*metadata.data())
                                : std::make_shared<StillImageMetadata::Data>();
    if (edits.userComment) {
        // ASCII where it suffices, so that every reader shows it; UCS-2
        // otherwise, which EXIF offers for anything else.
        const bool ascii = std::all_of(edits.userComment->begin(), edits.userComment->end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        data->exif["Exif.Photo.UserComment"] =
            std::string(ascii ? "charset=Ascii " : "charset=Unicode ") + *edits.userComment;
    }
    if (edits.imageDescription) data->exif["Exif.Image.ImageDescription"] = *edits.imageDescription;
    if (edits.exifColorSpace) {
        const auto tag = data->exif.findKey(Exiv2::ExifKey("Exif.Photo.ColorSpace"));
        if (tag != data->exif.end()) data->exif["Exif.Photo.ColorSpace"] = *edits.exifColorSpace;
    }
    return StillImageMetadata(std::move(data));
}

} // namespace reelkit::StillImageFile
