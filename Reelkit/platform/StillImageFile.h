#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <QImage>
#include <QSize>

namespace reelkit {

/// Bounds on every still read or made here, so that a file declaring an
/// absurd size fails with a message instead of exhausting memory.
struct StillImageLimits {
    static constexpr std::int64_t maximumSide = 40'000;
    static constexpr std::int64_t maximumPixels = 400'000'000;
    /// The largest file read whole into memory (JPEG, PNG, HEIF; TIFFs are
    /// read from the file as they decode): far beyond any real still.
    static constexpr std::int64_t maximumFileBytes = 1'000'000'000;

    static bool allows(std::int64_t width, std::int64_t height) noexcept;
    /// "100000×100000 pixels is beyond the limit of 40000 pixels a side or
    /// 400 million pixels"
    static std::string refusal(std::int64_t width, std::int64_t height);
};

/// Why a still could not be read or written. `what()` is the user's
/// clause without the path ("it is not a regular file", "the file is
/// empty", "the JPEG data ends early"); callers add the path in their own
/// wording.
class StillImageError : public std::runtime_error {
public:
    enum class Kind {
        cannotOpen,        ///< missing, unreadable, or not a regular file
        unsupportedFormat, ///< not a JPEG, PNG, TIFF or HEIF image
        unsupportedLayout, ///< a known format in a layout not read here; the sentence names it
        cannotDecode,      ///< a known format whose pixels could not be decoded
        tooLarge,          ///< declared size beyond StillImageLimits
        cannotWrite,
    };
    StillImageError(Kind kind, const std::string& sentence) : std::runtime_error(sentence), m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

/// The file types written here.
enum class StillImageType { jpeg, png, tiff, heif };

/// The metadata of a source still (EXIF with GPS and orientation, XMP,
/// IPTC), carried unchanged to an output. Opaque so that the metadata
/// library stays out of every header. Cheap to copy.
class StillImageMetadata {
public:
    StillImageMetadata();
    ~StillImageMetadata();
    StillImageMetadata(const StillImageMetadata&);
    StillImageMetadata& operator=(const StillImageMetadata&);

    bool empty() const;
    /// The stored EXIF orientation (1 to 8), when there is one.
    std::optional<int> orientation() const;

    struct Data;
    explicit StillImageMetadata(std::shared_ptr<const Data> data);
    const Data* data() const { return m_data.get(); }

private:
    std::shared_ptr<const Data> m_data;
};

/// What a still's header says, read without decoding its pixels.
struct StillHeader {
    QSize size;
    /// Bits per stored channel: 16 for 16-bit PNG and TIFF stills, else 8.
    int bitsPerChannel = 8;
    /// The description of the embedded ICC profile, when there is one.
    std::optional<std::string> profileName;
};

/// Text and tags to change in the metadata an output carries.
struct StillMetadataEdits {
    /// EXIF UserComment.
    std::optional<std::string> userComment;
    /// The TIFF ImageDescription tag (EXIF IFD0).
    std::optional<std::string> imageDescription;
    /// Replaces the EXIF ColorSpace tag when the metadata has one; an absent
    /// tag stays absent.
    std::optional<std::uint16_t> exifColorSpace;
};

/// Takes the next bytes of an encoded file; false when they could not be
/// stored.
using StillByteSink = std::function<bool(std::string_view bytes)>;

/// What an output carries besides its pixels.
struct StillWriteOptions {
    /// 0 … 1; only JPEG and HEIF use it.
    std::optional<double> quality;
    StillImageMetadata metadata;
};

/// Reading and writing stills with their metadata. JPEG, PNG and TIFF go
/// through Qt's image plugins, HEIC/HEIF through libheif; the format is
/// decided by the content, never by the name. Sizes and pixels are always
/// those of the picture as viewers show it: a JPEG, PNG or TIFF is turned
/// and mirrored as its EXIF orientation says, a HEIF as its container says
/// (its EXIF orientation is then ignored, as viewers ignore it). Outputs
/// therefore always carry orientation 1. Every function is safe to call from
/// any thread. The metadata library is a module opened on first use; where
/// it cannot be opened, reading a JPEG, PNG or TIFF (whose orientation it
/// tells) and anything that carries metadata fails with a StillImageError
/// saying why, and the functions that return nothing on failure return
/// nothing.
namespace StillImageFile {

/// The pixel size from the file's header, without decoding pixels: the
/// stored size, width and height swapped for an orientation that turns the
/// picture a quarter.
/// @throws StillImageError saying why the file is not a still we can read
/// (cannotOpen: not a regular file or the system's reason; cannotDecode:
/// empty, or no size in its header; unsupportedFormat; tooLarge for a HEIF
/// file beyond the limit).
QSize pixelSize(const std::filesystem::path& file);
/// The same, nothing when the file is not a still we can read.
std::optional<QSize> readPixelSize(const std::filesystem::path& file);

/// The first image at full resolution. 16-bit stills stay 16-bit; the
/// colour space read from the file is attached. Grey stills with alpha come
/// back as RGBA at their own depth (Qt has no grey-with-alpha format).
/// @throws StillImageError (cannotOpen, unsupportedFormat, unsupportedLayout
/// for a TIFF layout not read here (CMYK, floating point), tooLarge before
/// any allocation, cannotDecode, also for a JPEG whose data ends early).
QImage read(const std::filesystem::path& file);

/// The whole image, upright as read(), scaled so that its longer side is at
/// most `maxPixel`; nothing on any failure.
std::optional<QImage> thumbnail(const std::filesystem::path& file, int maxPixel);

/// The metadata of the file (of a JPEG or PNG, read without its pixels);
/// empty when it has none or cannot be read.
/// @throws StillImageError (cannotDecode) when the metadata module cannot be
/// opened: an output must not go without the metadata as if there were none.
StillImageMetadata readMetadata(const std::filesystem::path& file);

/// Size, depth and profile name; nothing when the file is not a still we
/// can read or declares no positive size.
std::optional<StillHeader> readHeader(const std::filesystem::path& file);

/// `metadata` with `edits` applied; the original is left as it was.
/// @throws StillImageError (cannotWrite) when the metadata module cannot be
/// opened.
StillImageMetadata edited(const StillImageMetadata& metadata, const StillMetadataEdits& edits);

/// The encoded file: pixels, colour profile and `options.metadata` with the
/// pixel dimensions set to the image's and without embedded thumbnails or
/// the source's layout tags.
/// @throws StillImageError (cannotWrite).
std::string encode(const QImage& image, StillImageType type, const StillWriteOptions& options);

/// The same file handed to `sink` in pieces as it is made. A TIFF is
/// written in one pass from the pixels, never held encoded in memory.
/// @throws StillImageError (cannotWrite, also when `sink` refuses bytes).
void write(const QImage& image, StillImageType type, const StillWriteOptions& options, const StillByteSink& sink);

} // namespace StillImageFile

} // namespace reelkit
