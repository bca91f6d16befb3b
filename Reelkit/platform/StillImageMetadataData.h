#pragma once

// Private to the still-image files of the platform library: the metadata
// library's types stay out of every public header.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QSize>

#include "platform/LargeMemory.h"
#include "platform/StillImageFile.h"
#include "platform/StillMetadataModule.h"

namespace reelkit {

/// The metadata as the still-metadata module holds it. Only made once the
/// module is open, so its functions are at hand for the life of the handle.
struct StillImageMetadata::Data {
    explicit Data(ReelkitStillMetadata* metadata)
        : handle(metadata) {}
    ~Data();
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    ReelkitStillMetadata* handle;
};

namespace detail {

/// The still-metadata module's functions, opened on first use.
/// @throws StillImageError of `kind` saying that the module could not be
///         opened, and why.
const ReelkitStillMetadataFunctions& metadataModule(StillImageError::Kind kind);

/// A regular file opened for reading; anything else (a missing file, a
/// folder, a FIFO) leaves it closed. Read with read(), not mapped: a still
/// cut short by another program while we read it must give an error, not a
/// bus fault.
class StillFileBytes {
public:
    explicit StillFileBytes(const std::filesystem::path& file);
    ~StillFileBytes();
    StillFileBytes(const StillFileBytes&) = delete;
    StillFileBytes& operator=(const StillFileBytes&) = delete;
    bool isOpen() const { return m_file != nullptr; }
    /// Why it is not open: the system's text ("No such file or directory")
    /// or "it is not a regular file".
    const std::string& problem() const { return m_problem; }
    /// The first bytes, enough to tell the format.
    const QByteArray& head() const { return m_head; }
    /// Positioned at the start, for readers that need only the header.
    QFile& device() { return *m_file; }
    /// The whole file, read once.
    const QByteArray& all();

private:
    std::unique_ptr<QFile> m_file;
    QByteArray m_head;
    LargeMemory::Bytes m_buffer;
    QByteArray m_all;
    bool m_readAll = false;
    std::string m_problem;
};

bool metadataEmpty(const StillImageMetadata::Data& data);
std::optional<int> metadataOrientation(const StillImageMetadata::Data& data);
/// The metadata of a JPEG, PNG or TIFF in `bytes`; empty when it has none
/// or it cannot be parsed.
/// @throws StillImageError (cannotDecode) when the module cannot be opened.
StillImageMetadata readMetadataFromBytes(const QByteArray& bytes);
/// What a metadata reader needs of a JPEG or PNG, read from `device` without
/// its pixels: a JPEG up to its first scan (every APPn segment), a PNG with
/// every chunk but its image data. Anything else: nothing.
QByteArray metadataBytes(QIODevice& device);
/// The EXIF orientation (1 to 8) of a JPEG or PNG as the metadata reader
/// sees it in `bytes` (the whole file, or its metadataBytes); 1 without one.
/// @throws StillImageError (cannotDecode) when the module cannot be opened.
int exifOrientation(const QByteArray& bytes);
/// `image` as a viewer shows it under EXIF `orientation` (2 to 8 mirror,
/// turn or both; anything else leaves it as it is). Format, depth and
/// colour space are kept.
/// @throws StillImageError (cannotDecode) when memory runs out.
QImage orientedImage(QImage image, int orientation);
/// The description of the ICC profile embedded in a JPEG, PNG or TIFF file.
/// @throws StillImageError (cannotDecode) when the module cannot be opened.
std::optional<std::string> embeddedProfileName(const QByteArray& bytes);
/// The description tag of an ICC profile ("desc" of version 2, "mluc" of
/// version 4); nothing when the profile is malformed.
std::optional<std::string> iccProfileDescription(const std::uint8_t* bytes, std::size_t size);
/// The metadata a new file of `size` may carry: the source's, less its
/// thumbnails and layout tags, with the pixel dimensions set to `size`.
/// @throws StillImageError (cannotWrite).
std::unique_ptr<StillImageMetadata::Data> metadataForOutput(const StillImageMetadata::Data& source,
                                                            QSize size, StillImageType type);
/// The metadata of a HEIF from its EXIF block (from the TIFF header on)
/// and XMP packet; empty when neither holds any or they cannot be parsed.
/// @throws StillImageError (cannotDecode) when the module cannot be opened.
StillImageMetadata readMetadataBlocks(const std::vector<std::uint8_t>& exif,
                                      const std::vector<std::uint8_t>& xmp);
/// The EXIF block (little-endian TIFF structure) and XMP packet a HEIF
/// carries for `metadata` (made by metadataForOutput); either is empty when
/// absent or not encodable.
/// @throws StillImageError (cannotWrite) when the module cannot be opened.
std::pair<std::string, std::string> heifMetadataBlocks(const StillImageMetadata::Data& metadata);
/// `metadata` as a TIFF of its own in the machine's byte order, for
/// writeTiff.
/// @throws StillImageError (cannotWrite).
std::string tiffMetadataBlock(const StillImageMetadata::Data& metadata);
/// `encoded` (JPEG, PNG or TIFF) with `source`'s metadata written in.
/// @throws StillImageError (cannotWrite).
std::string withMetadata(const QByteArray& encoded, StillImageType type, const StillImageMetadata::Data& source,
                         QSize size);

/// TIFF stills through libtiff, read from the open descriptor without
/// mapping it, with the embedded profile attached. Grey and RGB with 8 or 16
/// bits a sample, in strips or tiles, contiguous or in separate planes, keep
/// their depth: grey becomes Grayscale8/16, grey with alpha and RGB become
/// RGBX/RGBA 8888 or 64. Palettes, YCbCr, CIELab and grey of fewer than 8
/// bits go through libtiff's RGBA reader at 8 bits. Anything else (CMYK,
/// floating point, other depths) is refused by name.
/// @throws StillImageError (tooLarge, unsupportedLayout, cannotDecode).
/// `orientation` receives the file's Orientation tag (1 to 8; 1 without a
/// valid one); the pixels stay on the stored grid.
QImage readTiff(int fd, int& orientation);
/// Size, depth (16 for 16-bit grey and RGB samples, else 8) and profile
/// name of a TIFF, from its tags only, the size of the stored grid;
/// `orientation` as for readTiff. Nothing when libtiff cannot open it.
std::optional<StillHeader> tiffHeader(int fd, int& orientation);
/// A TIFF file as the metadata reader needs it: every byte at its offset
/// except the first image's samples, which are never read and read as
/// zeros (the pages behind them are not even allocated).
class StillTiffTags {
public:
    /// Nothing when the file is not a TIFF libtiff can open.
    static std::optional<StillTiffTags> read(int fd);
    StillTiffTags(StillTiffTags&& other) noexcept;
    StillTiffTags& operator=(StillTiffTags&&) = delete;
    ~StillTiffTags();
    const QByteArray& bytes() const { return m_bytes; }

private:
    StillTiffTags() = default;
    void* m_map = nullptr;
    std::size_t m_size = 0;
    QByteArray m_bytes;
};

/// `image` as an uncompressed TIFF in one pass: the layout tags, the image's
/// colour profile and `metadata` (already made fit for the output, see
/// metadataForOutput) ahead of the samples, which go to `sink` in pieces of
/// a few megabytes. False, with nothing written, for pixel formats left to
/// Qt's writer.
/// @throws StillImageError (cannotWrite).
bool writeTiff(const QImage& image, const StillImageMetadata::Data* metadata, const StillByteSink& sink);

} // namespace detail
} // namespace reelkit
