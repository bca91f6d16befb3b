// The module that holds the metadata library: every call into it is made
// here, behind the plain functions of StillMetadataModule.h. Built as a
// loadable module of its own, linked to the system's library, and opened on
// first use (StillMetadataLibrary).

#include "platform/StillMetadataModule.h"
#include "platform/OwnModuleBuildId.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

struct ReelkitStillMetadata {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
};

namespace {

using Metadata = ReelkitStillMetadata;

// The XMP toolkit is not safe to initialise from two threads, and the
// library's warnings go nowhere.
void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

void setError(char* error, const std::string& text) {
    if (!error) return;
    const std::size_t size = std::min(text.size(), reelkitStillMetadataErrorSize - 1);
    std::memcpy(error, text.data(), size);
    error[size] = '\0';
}

// A failure's sentence: "the metadata cannot be added", with the library's
// reason in brackets when it gave one.
std::string failure(const char* what, const char* reason) {
    std::string text = what;
    if (reason && *reason) text += std::string(" (") + reason + ")";
    return text;
}

bool give(const std::string& bytes, ReelkitStillMetadataBytes* out) {
    out->data = nullptr;
    out->size = 0;
    if (bytes.empty()) return true;
    out->data = static_cast<char*>(std::malloc(bytes.size()));
    if (!out->data) return false;
    std::memcpy(out->data, bytes.data(), bytes.size());
    out->size = bytes.size();
    return true;
}

bool isEmpty(const Metadata& data) {
    return data.exif.empty() && data.xmp.empty() && data.iptc.empty();
}

// IFD0 tags that describe how a file stores its pixels. Copied into another
// file they would describe the wrong layout (a TIFF's strip offsets in a
// JPEG, or the old width after a crop), so they always come from the new
// file itself.
const std::set<std::uint16_t>& layoutTags() {
    static const std::set<std::uint16_t> tags{
        0x00fe, 0x00ff, // NewSubfileType, SubfileType
        0x0100, 0x0101, 0x0102, 0x0103, 0x0106,
        0x010a, // size, depth, compression, photometric, fill order
        0x0111, 0x0115, 0x0116, 0x0117, 0x011c,
        0x013d,                                 // strips, samples, planar, predictor
        0x0142, 0x0143, 0x0144, 0x0145, 0x014a, // tiles, SubIFDs
        0x0152, 0x0153,                         // extra samples, sample format
        0x0201, 0x0202, 0x0212,                 // embedded JPEG, YCbCr subsampling
        0x8773,                                 // ICC profile: the new file carries its own
    };
    return tags;
}

constexpr std::uint16_t orientationTag = 0x0112;

// EXIF tags that describe a compressed stream; a TIFF has none.
bool isJPEGOnly(const Exiv2::Exifdatum& datum) {
    return datum.groupName() == "Photo" &&
           (datum.tag() == 0x9101 || datum.tag() == 0x9102 || // components, bits
            datum.tag() == 0xa002 || datum.tag() == 0xa003);  // pixel dimensions
}

bool isCopied(const Exiv2::Exifdatum& datum) {
    const std::string group = datum.groupName();
    // Embedded previews and sub-images show the old pixels.
    if (group == "Thumbnail" || group.rfind("SubImage", 0) == 0 ||
        group.rfind("SubThumb", 0) == 0 || group == "Image2" || group == "Image3")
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

// CRC-32 of a PNG chunk's type and data.
std::uint32_t pngCRC(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

void appendBigEndian(std::string& out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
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

/// Everything an open `io` holds, read from its start; nothing when a read
/// comes up short.
std::optional<std::string> wholeOf(Exiv2::BasicIo& io) {
    const long size = static_cast<long>(io.size());
    std::string bytes(static_cast<std::size_t>(size), '\0');
    io.seek(0, Exiv2::BasicIo::beg);
    if (io.read(reinterpret_cast<Exiv2::byte*>(bytes.data()), size) != size) return std::nullopt;
    return bytes;
}

Exiv2::Image::AutoPtr openImage(const char* bytes, std::size_t size) {
    return Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes),
                                     static_cast<long>(size));
}

ReelkitStillMetadata* read(const char* bytes, std::size_t size) {
    try {
        initialise();
        auto image = openImage(bytes, size);
        if (!image.get()) return nullptr;
        image->readMetadata();
        auto data = std::make_unique<Metadata>();
        data->exif = image->exifData();
        data->xmp = image->xmpData();
        data->iptc = image->iptcData();
        if (isEmpty(*data)) return nullptr;
        return data.release();
    } catch (...) {
        // Metadata that cannot be parsed is left behind; the pixels still go.
        return nullptr;
    }
}

ReelkitStillMetadata* readBlocks(const char* exif, std::size_t exifSize, const char* xmp,
                                 std::size_t xmpSize) {
    try {
        initialise();
        auto data = std::make_unique<Metadata>();
        if (exifSize > 0)
            Exiv2::ExifParser::decode(data->exif, reinterpret_cast<const Exiv2::byte*>(exif),
                                      static_cast<std::uint32_t>(exifSize));
        if (xmpSize > 0) Exiv2::XmpParser::decode(data->xmp, std::string(xmp, xmpSize));
        if (isEmpty(*data)) return nullptr;
        return data.release();
    } catch (...) {
        return nullptr;
    }
}

void destroy(ReelkitStillMetadata* metadata) {
    delete metadata;
}

int isEmptyMetadata(const ReelkitStillMetadata* metadata) {
    return !metadata || isEmpty(*metadata) ? 1 : 0;
}

int orientation(const ReelkitStillMetadata* metadata) {
    if (!metadata) return 0;
    try {
        const auto it = metadata->exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it == metadata->exif.end() || it->count() == 0) return 0;
        const long value = it->toLong();
        if (value < 1 || value > 8) return 0;
        return static_cast<int>(value);
    } catch (...) {
        return 0;
    }
}

int iccProfile(const char* bytes, std::size_t size, ReelkitStillMetadataBytes* profile) {
    profile->data = nullptr;
    profile->size = 0;
    try {
        initialise();
        auto image = openImage(bytes, size);
        if (!image.get()) return 0;
        image->readMetadata();
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf* icc = image->iccProfile();
            if (icc && icc->size_ > 0)
                return give(std::string(reinterpret_cast<const char*>(icc->pData_),
                                        static_cast<std::size_t>(icc->size_)),
                            profile)
                           ? 1
                           : 0;
        }
        // A TIFF keeps its profile as an ordinary tag.
        const auto& exif = image->exifData();
        const auto tag = exif.findKey(Exiv2::ExifKey("Exif.Image.InterColorProfile"));
        if (tag == exif.end() || tag->size() == 0) return 0;
        Exiv2::DataBuf data(static_cast<long>(tag->size()));
        tag->copy(data.pData_, Exiv2::invalidByteOrder);
        return give(std::string(reinterpret_cast<const char*>(data.pData_),
                                static_cast<std::size_t>(data.size_)),
                    profile)
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

ReelkitStillMetadata* edited(const ReelkitStillMetadata* source,
                             const ReelkitStillMetadataEdits* edits, char* error) {
    try {
        initialise();
        auto data = source ? std::make_unique<Metadata>(*source) : std::make_unique<Metadata>();
        if (edits->userComment.data) {
            const std::string comment(edits->userComment.data, edits->userComment.size);
            // ASCII where it suffices, so that every reader shows it; UCS-2
            // otherwise, which EXIF offers for anything else.
            const bool ascii = std::all_of(comment.begin(), comment.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x80;
            });
            data->exif["Exif.Photo.UserComment"] =
                std::string(ascii ? "charset=Ascii " : "charset=Unicode ") + comment;
        }
        if (edits->imageDescription.data)
            data->exif["Exif.Image.ImageDescription"] =
                std::string(edits->imageDescription.data, edits->imageDescription.size);
        if (edits->exifColorSpace >= 0) {
            const auto tag = data->exif.findKey(Exiv2::ExifKey("Exif.Photo.ColorSpace"));
            if (tag != data->exif.end())
                data->exif["Exif.Photo.ColorSpace"] =
                    static_cast<std::uint16_t>(edits->exifColorSpace);
        }
        return data.release();
    } catch (const std::exception& failed) {
        setError(error, failure("the metadata cannot be edited", failed.what()));
    } catch (...) {
        setError(error, "the metadata cannot be edited");
    }
    return nullptr;
}

ReelkitStillMetadata* forOutput(const ReelkitStillMetadata* source, std::int32_t width,
                                std::int32_t height, std::int32_t type, char* error) {
    try {
        initialise();
        auto out = std::make_unique<Metadata>();
        if (!source) return out.release();
        const bool tiff = type == reelkitStillMetadataTiff;
        bool hadExifIfd = false;
        bool hadOrientation = false;
        for (const auto& datum : source->exif) {
            if (datum.tag() == orientationTag &&
                (datum.groupName() == "Image" || datum.groupName() == "Photo"))
                hadOrientation = true;
            if (!isCopied(datum)) continue;
            if (datum.groupName() == "Photo") hadExifIfd = true;
            if (tiff && isJPEGOnly(datum)) continue;
            out->exif.add(datum);
        }
        if (hadExifIfd && !tiff) {
            out->exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(width);
            out->exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(height);
        }
        // Every still is read upright (turned as its orientation says, or by
        // HEIF's own rotation), so a copied orientation would turn it again:
        // where the source had one, anywhere, the copy has one, upright.
        if (hadOrientation) out->exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(1);
        out->xmp = source->xmp;
        setIfPresent(out->xmp, "Xmp.exif.PixelXDimension", width);
        setIfPresent(out->xmp, "Xmp.exif.PixelYDimension", height);
        setIfPresent(out->xmp, "Xmp.tiff.ImageWidth", width);
        setIfPresent(out->xmp, "Xmp.tiff.ImageLength", height);
        setIfPresent(out->xmp, "Xmp.tiff.Orientation", 1);
        out->iptc = source->iptc;
        return out.release();
    } catch (const std::exception& failed) {
        setError(error, failure("the metadata cannot be added", failed.what()));
    } catch (...) {
        setError(error, "the metadata cannot be added");
    }
    return nullptr;
}

int writeInto(const char* encoded, std::size_t size, std::int32_t type,
              const ReelkitStillMetadata* metadata, ReelkitStillMetadataBytes* out, char* error) {
    out->data = nullptr;
    out->size = 0;
    const bool png = type == reelkitStillMetadataPng;
    try {
        initialise();
        auto image = openImage(encoded, size);
        if (!image.get()) {
            setError(error, "the metadata cannot be added");
            return 1;
        }
        image->readMetadata();
        // A TIFF's own layout tags live in the same table as the copied
        // tags: keep the new file's and add the source's around them.
        Exiv2::ExifData exif = image->exifData();
        for (const auto& datum : png ? Exiv2::ExifData() : metadata->exif) {
            const auto existing = exif.findKey(Exiv2::ExifKey(datum.key()));
            if (existing != exif.end()) exif.erase(existing);
            exif.add(datum);
        }
        image->setExifData(exif);
        image->setXmpData(metadata->xmp);
        image->setIptcData(metadata->iptc);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0) {
            setError(error, "the metadata cannot be added");
            return 1;
        }
        auto bytes = wholeOf(io);
        io.close();
        if (!bytes) {
            setError(error, "the metadata cannot be added");
            return 1;
        }
        if (!give(png ? withPngExif(std::move(*bytes), metadata->exif) : *bytes, out)) {
            setError(error, "the metadata cannot be added (out of memory)");
            return 1;
        }
        return 0;
    } catch (const std::exception& failed) {
        setError(error, failure("the metadata cannot be added", failed.what()));
    } catch (...) {
        setError(error, "the metadata cannot be added");
    }
    return 1;
}

void heifBlocks(const ReelkitStillMetadata* metadata, ReelkitStillMetadataBytes* exif,
                ReelkitStillMetadataBytes* xmp) {
    exif->data = xmp->data = nullptr;
    exif->size = xmp->size = 0;
    // Metadata that cannot be encoded is left behind; the pixels still go.
    try {
        initialise();
        if (!metadata->exif.empty()) {
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, metadata->exif);
            if (!blob.empty()) give(std::string(blob.begin(), blob.end()), exif);
        }
    } catch (...) {
    }
    try {
        if (!metadata->xmp.empty()) {
            std::string packet;
            if (Exiv2::XmpParser::encode(packet, metadata->xmp) == 0 && !packet.empty())
                give(packet, xmp);
        }
    } catch (...) {
    }
}

int tiffBlock(const ReelkitStillMetadata* metadata, ReelkitStillMetadataBytes* out, char* error) {
    out->data = nullptr;
    out->size = 0;
    if (!metadata || isEmpty(*metadata)) return 0;
    const Exiv2::ByteOrder order =
        std::endian::native == std::endian::little ? Exiv2::littleEndian : Exiv2::bigEndian;
    try {
        initialise();
        Exiv2::MemIo io;
        Exiv2::TiffParser::encode(io, nullptr, 0, order, metadata->exif, metadata->iptc,
                                  metadata->xmp);
        if (io.size() == 0) return 0;
        const auto bytes = wholeOf(io);
        if (!bytes || !give(*bytes, out)) {
            setError(error, "the metadata cannot be added");
            return 1;
        }
        return 0;
    } catch (const std::exception& failed) {
        setError(error, failure("the metadata cannot be added", failed.what()));
    } catch (...) {
        setError(error, "the metadata cannot be added");
    }
    return 1;
}

void releaseBytes(ReelkitStillMetadataBytes* bytes) {
    if (!bytes) return;
    std::free(bytes->data);
    bytes->data = nullptr;
    bytes->size = 0;
}

const ReelkitStillMetadataFunctions functions{
    reelkitStillMetadataVersion,
    &read,
    &readBlocks,
    &destroy,
    &isEmptyMetadata,
    &orientation,
    &iccProfile,
    &edited,
    &forOutput,
    &writeInto,
    &heifBlocks,
    &tiffBlock,
    &releaseBytes,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const ReelkitStillMetadataFunctions*
reelkit_still_metadata_functions() {
    return &functions;
}

REELKIT_DEFINE_MODULE_BUILD_ID
