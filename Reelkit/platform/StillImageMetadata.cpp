/*
 * Moves a still's metadata between encoded bytes and the opaque handles of the metadata module,
 * each handle owned by a StillImageMetadata::Data. Functions that may be first to need the module
 * go through metadataModule, which turns a failed opening into a StillImageError of the caller's
 * kind; the destructor and the small queries rely on an existing handle instead. On reading,
 * metadataBytes strips the pixels from a JPEG or PNG and readMetadataFromBytes parses what is
 * left. On writing, metadataForOutput makes a fitted copy for withMetadata, or for the HEIF and
 * TIFF block functions, to serialise.
 */
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <QFileDevice>
#include <QIODevice>
#include <QString>

#include "platform/StillImageMetadataData.h"
#include "platform/StillMetadataLibrary.h"

namespace reelkit {

StillImageMetadata::Data::~Data() {
    // A handle is only made through an open module.
    StillMetadataLibrary::find()->destroy(handle);
}

} // namespace reelkit

namespace reelkit::detail {

// The type crosses to the module as a plain integer by cast, so renumbering either enumeration
// must stop the build rather than select the wrong format.
static_assert(static_cast<int>(StillImageType::jpeg) == reelkitStillMetadataJpeg &&
              static_cast<int>(StillImageType::png) == reelkitStillMetadataPng &&
              static_cast<int>(StillImageType::tiff) == reelkitStillMetadataTiff &&
              static_cast<int>(StillImageType::heif) == reelkitStillMetadataHeif);

namespace {

// Bytes the module made, handed back to it once copied.
class ModuleBytes {
public:
    explicit ModuleBytes(const ReelkitStillMetadataFunctions& module)
        : m_module(module) {}
    // Runs on early returns and exceptions too, so the functions below need no cleanup of their
    // own.
    ~ModuleBytes() { m_module.releaseBytes(&bytes); }
    // A copy would hand the same buffer back twice.
    ModuleBytes(const ModuleBytes&) = delete;
    ModuleBytes& operator=(const ModuleBytes&) = delete;
    // Copies by length, not up to a nul, because the blocks are binary.
    std::string text() const {
        return bytes.size ? std::string(bytes.data, bytes.size) : std::string();
    }
    ReelkitStillMetadataBytes bytes{nullptr, 0};

private:
    // Only a reference: the function table must outlive this object, whose destructor calls
    // through it.
    const ReelkitStillMetadataFunctions& m_module;
};

// No handle becomes metadata without Data, so the queries on Data never receive a null handle from
// here. Otherwise the last shared copy destroys the handle.
StillImageMetadata wrapped(ReelkitStillMetadata* handle) {
    if (!handle) return {};
    return StillImageMetadata(std::make_shared<StillImageMetadata::Data>(handle));
}

} // namespace

// Readers pass cannotDecode and writers cannotWrite, so the same failed opening is reported as
// part of the operation the user asked for.
const ReelkitStillMetadataFunctions& metadataModule(StillImageError::Kind kind) {
    try {
        return StillMetadataLibrary::get();
    } catch (const std::runtime_error& error) {
        throw StillImageError(kind, error.what());
    }
}

bool metadataEmpty(const StillImageMetadata::Data& data) {
    return StillMetadataLibrary::find()->isEmpty(data.handle) != 0;
}

std::optional<int> metadataOrientation(const StillImageMetadata::Data& data) {
    const int value = StillMetadataLibrary::find()->orientation(data.handle);
    // Anything outside 1 to 8 counts as no orientation.
    if (value < 1 || value > 8) return std::nullopt;
    return value;
}

// On a short read or a malformed length, what was gathered so far is returned rather than
// discarded.
QByteArray metadataBytes(QIODevice& device) {
    // Metadata beyond this is no camera's; a file claiming more is not read
    // further.
    constexpr qint64 limit = 64 << 20;
    QByteArray out;
    if (!device.seek(0)) return out;
    const QByteArray start = device.read(8);
    if (start.startsWith("\xFF\xD8")) {
        out = start.left(2);
        // Eight bytes were taken to tell the format; go back to just after the two-byte start
        // marker.
        device.seek(2);
        while (out.size() < limit) {
            // A marker: one or more 0xFF, then its code.
            char byte = 0;
            if (!device.getChar(&byte)) break;
            // Stray bytes between segments are passed over and not copied.
            if (static_cast<unsigned char>(byte) != 0xFF) continue;
            // Fill bytes collapse: FF FF E1 in the file becomes FF E1 in the output.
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
            // The length counts its own two bytes: 00 10 means 16, so 14 bytes of payload follow.
            // Below 2 the subtraction would go negative.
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
        // A device that is not a file has no descriptor and takes the seeking path in readAt.
        const int fd = file ? file->handle() : -1;
        // May return fewer bytes than asked for when the data ends early, so callers that need
        // them all compare the size.
        const auto readAt = [&](qint64 offset, qint64 count) {
            if (fd < 0) {
                device.seek(offset);
                return device.read(count);
            }
            QByteArray bytes(static_cast<qsizetype>(count), '\0');
            qint64 done = 0;
            while (done < count) {
                // pread takes its own offset and may deliver less than asked, hence the loop.
                const ssize_t got = ::pread(fd, bytes.data() + done, static_cast<std::size_t>(count - done),
                                            static_cast<off_t>(offset + done));
                // A read interrupted by a signal is tried again; end of file or another error ends
                // the loop.
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                done += got;
            }
            bytes.truncate(static_cast<qsizetype>(done));
            return bytes;
        };
        // The smallest chunk is 12 bytes: length, type and checksum of 4 each, with no data.
        while (out.size() < limit && at + 12 <= size) {
            const QByteArray head = readAt(at, 8);
            if (head.size() != 8) break;
            const auto length = (static_cast<quint32>(static_cast<unsigned char>(head[0])) << 24) |
                                (static_cast<quint32>(static_cast<unsigned char>(head[1])) << 16) |
                                (static_cast<quint32>(static_cast<unsigned char>(head[2])) << 8) |
                                static_cast<unsigned char>(head[3]);
            // The length covers the data alone: an IHDR at 8 with length 13 ends at 8 + 12 + 13 =
            // 33. The sum is 64-bit, so a length near the 32-bit maximum cannot wrap.
            const qint64 next = at + 12 + static_cast<qint64>(length);
            if (next > size) break;
            const QByteArray type = head.mid(4, 4);
            if (type != "IDAT") {
                out += head;
                // The extra 4 bytes are the checksum behind the data.
                out += readAt(at + 8, static_cast<qint64>(length) + 4);
            }
            // Tested after copying, so the output keeps its end chunk.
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

// Only a module that cannot be opened throws; when it returns no handle, the result is empty
// metadata.
StillImageMetadata readMetadataFromBytes(const QByteArray& bytes) {
    const auto& module = metadataModule(StillImageError::Kind::cannotDecode);
    return wrapped(module.read(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

namespace {

// Each byte is widened before shifting, as a promoted int could overflow at 24 bits. 00 00 00 1C
// gives 28. The caller guarantees four readable bytes.
std::uint32_t iccWord(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// Counts 16-bit units, so twice as many bytes must be readable. The bytes 00 E9 form U+00E9, which
// becomes C3 A9.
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

// The first "desc" entry of the tag table decides; if its content is malformed or of another type,
// later entries are not tried.
std::optional<std::string> iccProfileDescription(const std::uint8_t* bytes, std::size_t size) {
    // A 128-byte header and the 4-byte tag count come before the table.
    if (size < 132) return std::nullopt;
    const std::uint32_t count = iccWord(bytes + 128);
    // Dividing keeps a huge count from wrapping: 156 bytes leave room for (156 - 132) / 12 = 2
    // entries.
    if (count > (size - 132) / 12) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes + 132 + 12 * i;
        if (std::memcmp(entry, "desc", 4) != 0) continue;
        const std::size_t offset = iccWord(entry + 4);
        const std::size_t length = iccWord(entry + 8);
        // Subtracting avoids overflow: in 1000 bytes, offset 900 with length 101 fails because 101
        // > 100. The 12 bytes cover the type, reserved field and count read below.
        if (offset > size || length > size - offset || length < 12) return std::nullopt;
        const std::uint8_t* tag = bytes + offset;
        if (std::memcmp(tag, "desc", 4) == 0) {
            const std::size_t chars = iccWord(tag + 8);
            if (chars > length - 12) return std::nullopt;
            return withoutTrailingNuls(std::string(reinterpret_cast<const char*>(tag + 12), chars));
        }
        // 28 bytes hold the 16-byte tag header and the first 12-byte record, the only one used,
        // whatever its language.
        if (std::memcmp(tag, "mluc", 4) == 0 && length >= 28) {
            const std::size_t records = iccWord(tag + 8);
            if (records == 0) return std::nullopt;
            const std::size_t textLength = iccWord(tag + 20);
            // Counted from the start of the tag, not of the profile.
            const std::size_t textOffset = iccWord(tag + 24);
            if (textOffset > length || textLength > length - textOffset) return std::nullopt;
            // The length is in bytes, two to a unit.
            return withoutTrailingNuls(utf16BigEndianToUtf8(tag + textOffset, textLength / 2));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> embeddedProfileName(const QByteArray& bytes) {
    const auto& module = metadataModule(StillImageError::Kind::cannotDecode);
    ModuleBytes profile(module);
    if (!module.iccProfile(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                           &profile.bytes))
        return std::nullopt;
    return iccProfileDescription(reinterpret_cast<const std::uint8_t*>(profile.bytes.data),
                                 profile.bytes.size);
}

std::unique_ptr<StillImageMetadata::Data> metadataForOutput(const StillImageMetadata::Data& source,
                                                            QSize size, StillImageType type) {
    const auto& module = metadataModule(StillImageError::Kind::cannotWrite);
    // Zeroed, so the text is a valid empty string if the module writes no reason.
    char error[reelkitStillMetadataErrorSize] = {};
    auto* handle = module.forOutput(source.handle, size.width(), size.height(),
                                    static_cast<std::int32_t>(type), error);
    if (!handle) throw StillImageError(StillImageError::Kind::cannotWrite, error);
    return std::make_unique<StillImageMetadata::Data>(handle);
}

std::string withMetadata(const QByteArray& encoded, StillImageType type, const StillImageMetadata::Data& source,
                         QSize size) {
    const auto& module = metadataModule(StillImageError::Kind::cannotWrite);
    const auto out = metadataForOutput(source, size, type);
    ModuleBytes bytes(module);
    char error[reelkitStillMetadataErrorSize] = {};
    // Zero means success here, unlike iccProfile, where zero means no profile.
    if (module.writeInto(encoded.constData(), static_cast<std::size_t>(encoded.size()),
                         static_cast<std::int32_t>(type), out->handle, &bytes.bytes, error) != 0)
        throw StillImageError(StillImageError::Kind::cannotWrite, error);
    return bytes.text();
}

StillImageMetadata readMetadataBlocks(const std::vector<std::uint8_t>& exif,
                                      const std::vector<std::uint8_t>& xmp) {
    const auto& module = metadataModule(StillImageError::Kind::cannotDecode);
    return wrapped(module.readBlocks(reinterpret_cast<const char*>(exif.data()), exif.size(),
                                     reinterpret_cast<const char*>(xmp.data()), xmp.size()));
}

// The module reports no error here; a block it leaves out comes back as an empty string.
std::pair<std::string, std::string> heifMetadataBlocks(const StillImageMetadata::Data& metadata) {
    const auto& module = metadataModule(StillImageError::Kind::cannotWrite);
    ModuleBytes exif(module);
    ModuleBytes xmp(module);
    module.heifBlocks(metadata.handle, &exif.bytes, &xmp.bytes);
    return {exif.text(), xmp.text()};
}

std::string tiffMetadataBlock(const StillImageMetadata::Data& metadata) {
    const auto& module = metadataModule(StillImageError::Kind::cannotWrite);
    ModuleBytes bytes(module);
    char error[reelkitStillMetadataErrorSize] = {};
    if (module.tiffBlock(metadata.handle, &bytes.bytes, error) != 0)
        throw StillImageError(StillImageError::Kind::cannotWrite, error);
    return bytes.text();
}

} // namespace reelkit::detail

namespace reelkit::StillImageFile {

StillImageMetadata edited(const StillImageMetadata& metadata, const StillMetadataEdits& edits) {
    const auto& module = detail::metadataModule(StillImageError::Kind::cannotWrite);
    // These views point into the strings of `edits`, which outlive the call. A null pointer means
    // no change, so an empty string can still be passed as a value.
    const auto text = [](const std::optional<std::string>& value) {
        return value ? ReelkitStillMetadataText{value->data(), value->size()}
                     : ReelkitStillMetadataText{nullptr, 0};
    };
    ReelkitStillMetadataEdits changes{};
    changes.userComment = text(edits.userComment);
    changes.imageDescription = text(edits.imageDescription);
    // -1 lies outside the tag's 0 to 65535, so it can stand for no change.
    changes.exifColorSpace =
        edits.exifColorSpace ? static_cast<std::int32_t>(*edits.exifColorSpace) : -1;
    char error[reelkitStillMetadataErrorSize] = {};
    auto* handle =
        module.edited(metadata.data() ? metadata.data()->handle : nullptr, &changes, error);
    if (!handle) throw StillImageError(StillImageError::Kind::cannotWrite, error);
    return StillImageMetadata(std::make_shared<StillImageMetadata::Data>(handle));
}

} // namespace reelkit::StillImageFile
