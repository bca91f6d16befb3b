#include "platform/StillImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

#include <fmt/format.h>

#include "platform/AtomicFile.h"
#include "platform/JpegData.h"
#include "platform/StillImageCodec.h"
#include "platform/StillImageMetadataData.h"

namespace reelkit {

bool StillImageLimits::allows(std::int64_t width, std::int64_t height) noexcept {
    if (width < 0 || height < 0 || width > maximumSide || height > maximumSide) return false;
    return width * height <= maximumPixels;
}

std::string StillImageLimits::refusal(std::int64_t width, std::int64_t height) {
    return fmt::format("{}\u00d7{} pixels is beyond the limit of {} pixels a side or {} million pixels", width,
                       height, maximumSide, maximumPixels / 1'000'000);
}

StillImageMetadata::StillImageMetadata() = default;
StillImageMetadata::~StillImageMetadata() = default;
StillImageMetadata::StillImageMetadata(const StillImageMetadata&) = default;
StillImageMetadata& StillImageMetadata::operator=(const StillImageMetadata&) = default;
StillImageMetadata::StillImageMetadata(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}

bool StillImageMetadata::empty() const { return !m_data || detail::metadataEmpty(*m_data); }

std::optional<int> StillImageMetadata::orientation() const {
    if (!m_data) return std::nullopt;
    return detail::metadataOrientation(*m_data);
}

namespace detail {

StillFileBytes::StillFileBytes(const std::filesystem::path& file) {
    // Non-blocking, so that a FIFO given a still's name cannot hang a reader;
    // only regular files are read at all.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        m_problem = std::strerror(errno);
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_problem = "it is not a regular file";
        ::close(fd);
        return;
    }
    auto opened = std::make_unique<QFile>();
    if (!opened->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        m_problem = opened->errorString().toStdString();
        ::close(fd);
        return;
    }
    m_head = opened->peek(64);
    m_file = std::move(opened);
}

StillFileBytes::~StillFileBytes() = default;

const QByteArray& StillFileBytes::all() {
    if (m_readAll || !m_file) return m_all;
    m_readAll = true;
    const qint64 size = m_file->size();
    if (size < static_cast<qint64>(LargeMemory::hugeFrom)) {
        m_file->seek(0);
        m_all = m_file->readAll();
        return m_all;
    }
    // Large stills (16-bit TIFFs run to hundreds of MB) go into a buffer
    // backed by huge pages where the system offers them: faulting in a
    // fresh buffer page by page costs more than the read itself.
    m_buffer = LargeMemory::allocate(static_cast<std::size_t>(size));
    if (!m_buffer) return m_all;
    std::size_t got = 0;
    const int fd = m_file->handle();
    while (got < static_cast<std::size_t>(size)) {
        const ssize_t n = ::pread(fd, m_buffer.get() + got, static_cast<std::size_t>(size) - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    m_all = QByteArray::fromRawData(reinterpret_cast<const char*>(m_buffer.get()),
                                    static_cast<qsizetype>(got));
    return m_all;
}

QImage orientedImage(QImage image, int orientation) {
    if (orientation < 2 || orientation > 8 || image.isNull()) return image;
    // EXIF's eight: 2 mirrored left to right, 3 turned half round, 4
    // mirrored top to bottom, 5 mirrored along the leading diagonal, 6
    // turned a quarter clockwise to be upright, 7 mirrored along the other
    // diagonal, 8 turned a quarter anticlockwise.
    const QColorSpace space = image.colorSpace();
    int dotsX = image.dotsPerMeterX(), dotsY = image.dotsPerMeterY();
    QImage out;
    switch (orientation) {
    case 2: out = image.mirrored(true, false); break;
    case 3: out = image.mirrored(true, true); break;
    case 4: out = image.mirrored(false, true); break;
    default: {
        // A quarter turn, and for the diagonals a mirror after it: 5 and 6
        // turn clockwise, 7 and 8 anticlockwise.
        const bool clockwise = orientation == 5 || orientation == 6;
        image = image.transformed(QTransform().rotate(clockwise ? 90 : 270));
        if (orientation == 5 || orientation == 7) image = image.mirrored(true, false);
        out = std::move(image);
        std::swap(dotsX, dotsY);
        break;
    }
    }
    if (out.isNull())
        throw StillImageError(StillImageError::Kind::cannotDecode, "the image cannot be turned upright (out of memory)");
    out.setColorSpace(space);
    out.setDotsPerMeterX(dotsX);
    out.setDotsPerMeterY(dotsY);
    return out;
}

} // namespace detail

namespace {

using detail::StillFileBytes;

/// Whether EXIF `orientation` lays the stored rows down as columns.
bool turnsAQuarter(int orientation) { return orientation >= 5 && orientation <= 8; }

QSize shownSize(QSize stored, int orientation) { return turnsAQuarter(orientation) ? stored.transposed() : stored; }

// Big enough for the largest still the limits allow at 16 bits a channel,
// and bounded, unlike no limit at all.
constexpr int allocationLimitMB =
    static_cast<int>(StillImageLimits::maximumPixels * 8 / (1024 * 1024) + 1);

/// Whether the file is small enough to be read whole into memory.
bool fitsInMemory(StillFileBytes& still) {
    return still.device().size() <= StillImageLimits::maximumFileBytes;
}

StillImageError fileTooLarge(StillFileBytes& still) {
    return StillImageError(
        StillImageError::Kind::tooLarge,
        fmt::format("the file is {}; a still read whole can be at most {}",
                    decimalByteSize(static_cast<std::uint64_t>(still.device().size())),
                    decimalByteSize(StillImageLimits::maximumFileBytes)));
}

void limit(QImageReader& reader) {
    reader.setAutoTransform(false);
    reader.setAllocationLimit(allocationLimitMB);
}

bool isTiff(const QByteArray& head) {
    return head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4));
}

bool isHeif(const QByteArray& head) {
    if (head.size() < 12) return false;
    return stillHeifCodec().recognises(head);
}

/// The orientation of a JPEG, PNG or TIFF from its tags alone (HEIF's
/// rotation is applied by its decoder, whatever its EXIF says).
int storedOrientation(StillFileBytes& still) {
    if (isTiff(still.head())) {
        int orientation = 1;
        detail::tiffHeader(still.device().handle(), orientation);
        return orientation;
    }
    return detail::exifOrientation(detail::metadataBytes(still.device()));
}

// The whole file in memory: Qt's encoder, then the metadata written in.
std::string encodeWhole(const QImage& image, StillImageType type, const StillWriteOptions& options) {
    if (image.isNull()) throw StillImageError(StillImageError::Kind::cannotWrite, "there is no image to write");
    if (type == StillImageType::heif) return stillHeifCodec().encode(image, options);

    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        const char* format = type == StillImageType::jpeg ? "jpeg" : type == StillImageType::png ? "png" : "tiff";
        QImageWriter writer(&buffer, format);
        if (type == StillImageType::jpeg && options.quality)
            writer.setQuality(static_cast<int>(std::lround(std::clamp(*options.quality, 0.0, 1.0) * 100)));
        if (!writer.write(image))
            throw StillImageError(StillImageError::Kind::cannotWrite,
                                  fmt::format("the image cannot be encoded ({})", writer.errorString().toStdString()));
    }
    if (options.metadata.empty()) return bytes.toStdString();
    return detail::withMetadata(bytes, type, *options.metadata.data(), image.size());
}

} // namespace

namespace StillImageFile {

QSize pixelSize(const std::filesystem::path& file) {
    StillFileBytes still(file);
    if (!still.isOpen()) throw StillImageError(StillImageError::Kind::cannotOpen, still.problem());
    if (still.head().isEmpty()) throw StillImageError(StillImageError::Kind::cannotDecode, "the file is empty");
    if (isHeif(still.head())) {
        if (!fitsInMemory(still)) throw fileTooLarge(still);
        const auto size = stillHeifCodec().pixelSize(still.all());
        if (!size || size->width() < 1 || size->height() < 1)
            throw StillImageError(StillImageError::Kind::cannotDecode, "the HEIF file gives no pixel size");
        return *size;
    }
    // The header alone: no pixels are decoded and the file is not read whole.
    QSize size;
    {
        QImageReader reader(&still.device());
        limit(reader);
        if (!reader.canRead())
            throw StillImageError(StillImageError::Kind::unsupportedFormat, "not a JPEG, PNG, TIFF or HEIF image");
        size = reader.size();
    }
    if (size.width() < 1 || size.height() < 1)
        throw StillImageError(StillImageError::Kind::cannotDecode, "its header gives no pixel size");
    return shownSize(size, storedOrientation(still));
}

std::optional<QSize> readPixelSize(const std::filesystem::path& file) {
    try {
        return pixelSize(file);
    } catch (const StillImageError&) {
        return std::nullopt;
    }
}

QImage read(const std::filesystem::path& file) {
    StillFileBytes still(file);
    if (!still.isOpen()) throw StillImageError(StillImageError::Kind::cannotOpen, still.problem());
    if (still.head().isEmpty()) throw StillImageError(StillImageError::Kind::cannotDecode, "the file is empty");
    if (isHeif(still.head())) {
        if (!fitsInMemory(still)) throw fileTooLarge(still);
        return stillHeifCodec().decode(still.all());
    }
    // Straight from the file into the image: the file is not held in memory.
    // Every TIFF is read here, never by Qt's plugin, which decodes some
    // layouts wrongly without saying so.
    if (isTiff(still.head())) {
        int orientation = 1;
        QImage image = detail::readTiff(still.device().handle(), orientation);
        return detail::orientedImage(std::move(image), orientation);
    }
    // What the file is, from its first bytes: a file that is no still is
    // refused before it is read whole.
    {
        QImageReader probe(&still.device());
        limit(probe);
        if (!probe.canRead())
            throw StillImageError(StillImageError::Kind::unsupportedFormat,
                                  "not a JPEG, PNG, TIFF or HEIF image");
    }
    if (!fitsInMemory(still)) throw fileTooLarge(still);
    const QByteArray& bytes = still.all();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    limit(reader);
    if (!reader.canRead())
        throw StillImageError(StillImageError::Kind::unsupportedFormat, "not a JPEG, PNG, TIFF or HEIF image");
    const QSize size = reader.size();
    if (size.isValid() && !StillImageLimits::allows(size.width(), size.height()))
        throw StillImageError(StillImageError::Kind::tooLarge, StillImageLimits::refusal(size.width(), size.height()));
    if (reader.format() == "jpeg" &&
        !jpegIsComplete(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        throw StillImageError(StillImageError::Kind::cannotDecode, "the JPEG data ends early");
    QImage image;
    if (!reader.read(&image) || image.isNull())
        throw StillImageError(StillImageError::Kind::cannotDecode,
                              fmt::format("the image data cannot be decoded ({})", reader.errorString().toStdString()));
    // From the same bytes as pixelSize() reads it, so that size and pixels
    // always agree.
    return detail::orientedImage(std::move(image), storedOrientation(still));
}

std::optional<QImage> thumbnail(const std::filesystem::path& file, int maxPixel) {
    if (maxPixel < 1) return std::nullopt;
    try {
        QImage image = read(file);
        if (std::max(image.width(), image.height()) > maxPixel)
            image = image.scaled(maxPixel, maxPixel, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    } catch (const StillImageError&) {
        return std::nullopt;
    }
}

StillImageMetadata readMetadata(const std::filesystem::path& file) {
    StillFileBytes still(file);
    if (!still.isOpen() || still.head().isEmpty()) return {};
    if (!isTiff(still.head()) && !fitsInMemory(still)) return {};
    if (isHeif(still.head())) return stillHeifCodec().metadata(still.all());
    // A TIFF's tags without its samples: a few kilobytes read instead of the
    // whole file.
    if (isTiff(still.head()))
        if (const auto tags = detail::StillTiffTags::read(still.device().handle()))
            return detail::readMetadataFromBytes(tags->bytes());
    // A JPEG's or PNG's metadata without its pixels.
    const QByteArray head = detail::metadataBytes(still.device());
    return detail::readMetadataFromBytes(head.isEmpty() ? still.all() : head);
}

std::optional<StillHeader> readHeader(const std::filesystem::path& file) {
    StillFileBytes still(file);
    if (!still.isOpen()) return std::nullopt;
    if (!isTiff(still.head()) && !fitsInMemory(still)) return std::nullopt;
    if (isHeif(still.head())) {
        const auto size = stillHeifCodec().pixelSize(still.all());
        if (!size || size->width() < 1 || size->height() < 1) return std::nullopt;
        return StillHeader{*size, 8, std::nullopt};
    }
    if (isTiff(still.head())) {
        int orientation = 1;
        auto header = detail::tiffHeader(still.device().handle(), orientation);
        if (header) header->size = shownSize(header->size, orientation);
        return header;
    }
    StillHeader header;
    {
        QImageReader reader(&still.device());
        limit(reader);
        if (!reader.canRead()) return std::nullopt;
        header.size = reader.size();
        switch (reader.imageFormat()) {
        case QImage::Format_RGBA64:
        case QImage::Format_RGBX64:
        case QImage::Format_RGBA64_Premultiplied:
        case QImage::Format_Grayscale16:
            header.bitsPerChannel = 16;
            break;
        default:
            break;
        }
    }
    if (header.size.width() < 1 || header.size.height() < 1) return std::nullopt;
    QByteArray head = detail::metadataBytes(still.device());
    if (head.isEmpty()) head = still.all();
    header.size = shownSize(header.size, detail::exifOrientation(head));
    header.profileName = detail::embeddedProfileName(head);
    return header;
}

std::string encode(const QImage& image, StillImageType type, const StillWriteOptions& options) {
    if (type == StillImageType::tiff) {
        std::string bytes;
        write(image, type, options, [&bytes](std::string_view piece) {
            bytes += piece;
            return true;
        });
        return bytes;
    }
    return encodeWhole(image, type, options);
}

void write(const QImage& image, StillImageType type, const StillWriteOptions& options, const StillByteSink& sink) {
    if (image.isNull()) throw StillImageError(StillImageError::Kind::cannotWrite, "there is no image to write");
    if (type == StillImageType::tiff) {
        std::unique_ptr<StillImageMetadata::Data> metadata;
        if (!options.metadata.empty())
            metadata = detail::metadataForOutput(*options.metadata.data(), image.size(), type);
        if (detail::writeTiff(image, metadata.get(), sink)) return;
    }
    if (!sink(encodeWhole(image, type, options)))
        throw StillImageError(StillImageError::Kind::cannotWrite, "the file cannot be written");
}

} // namespace StillImageFile

} // namespace reelkit
