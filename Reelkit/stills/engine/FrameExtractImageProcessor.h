#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <QImage>

#include "platform/StillImageFile.h"
#include "stills/engine/FrameExtractCalculator.h"
#include "stills/engine/FrameExtractPlanner.h"

namespace reelkit {

/// A still could not be rendered or written. `what()` is the user's message.
class FrameExtractProcessingError : public std::runtime_error {
public:
    enum class Kind { cannotReadImage, unsupportedSource, tooLarge, writeFailed, renderFailed };
    FrameExtractProcessingError(Kind kind, const std::string& message, std::string cause = {})
        : std::runtime_error(message), m_kind(kind), m_cause(std::move(cause)) {}
    Kind kind() const noexcept { return m_kind; }
    /// Why, without the path ("it is not a regular file"); empty when the
    /// message names no cause.
    const std::string& cause() const noexcept { return m_cause; }

    /// "Could not read image: " + path + " (" + why + ")"
    static FrameExtractProcessingError cannotReadImage(const std::filesystem::path& path,
                                                       const std::string& why);
    /// The failure of reading `path` that `error` describes, with its cause.
    static FrameExtractProcessingError reading(const std::filesystem::path& path, const StillImageError& error);
    /// "Unsupported image: " + path + " (" + why + ")", for a layout of a
    /// known format that is not read, such as a CMYK TIFF.
    static FrameExtractProcessingError unsupportedSource(const std::filesystem::path& path,
                                                         const std::string& why);
    /// "Image too large: " + path + " (" + the limit + ")"
    static FrameExtractProcessingError tooLarge(const std::filesystem::path& path, const std::string& limit);
    /// "Could not write output: " + path, and " (" + why + ")" when the
    /// cause is known.
    static FrameExtractProcessingError writeFailed(const std::filesystem::path& path, const std::string& why = {});
    /// "Image render failed"
    static FrameExtractProcessingError renderFailed();

private:
    Kind m_kind;
    std::string m_cause;
};

/// Where bars end: fractions of the image's width and height, origin top-left.
struct FrameExtractContentRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const FrameExtractContentRect&) const = default;
};

/// The pixel side of the stills tool: which files are stills, their sizes,
/// black-bar detection and carrying out a plan. Stateless; every function
/// may run on any thread and keeps nothing between calls. Pixel coordinates
/// are those of the picture as viewers show it (its orientation applied).
struct FrameExtractImageProcessor {
    /// jpg, jpeg, png, tif, tiff, heic, heif.
    static const std::set<std::string>& supportedExtensions();
    /// True when the lower-cased extension of `file` is supported.
    static bool isSupported(const std::filesystem::path& file);

    /// The type written for `format`; preserveOriginal follows the source's
    /// extension, and an extension that names no still type gives JPEG.
    static StillImageType outputType(OutputFormat format, const std::filesystem::path& source);

    /// From the header only; nothing when it cannot be read.
    static std::optional<PixelSize> readPixelSize(const std::filesystem::path& file);
    /// From the header only.
    /// @throws FrameExtractProcessingError naming the file and why it
    /// cannot be read (not a regular file, empty, not an image, too large).
    static PixelSize pixelSize(const std::filesystem::path& file);
    static StillImageMetadata sourceProperties(const std::filesystem::path& file);
    /// Longer side at most `maxPixel`, upright as shown, so that it lines up
    /// with the crops of a batch.
    static std::optional<QImage> thumbnail(const std::filesystem::path& file, int maxPixel);

    /// Nothing for mode none, or when no content is found.
    static std::optional<FrameExtractContentRect> detectContentRect(const QImage& image, BarRemovalMode mode);
    /// The crop that removes the bars `mode` allows; the whole frame when
    /// none are found.
    static CropRectResult detectBarCrop(const QImage& image, BarRemovalMode mode, RoundingPolicy rounding);
    /// Reads `file` at full resolution and measures its bars exactly as a
    /// batch does; nothing when it cannot be read.
    static std::optional<CropRectResult> measureBars(const std::filesystem::path& file, BarRemovalMode mode,
                                                     RoundingPolicy rounding);

    struct RenderOutput {
        QImage image;
        std::vector<std::string> warnings;
    };
    /// Reads `source` and applies `ops` in order.
    /// @throws FrameExtractProcessingError, FrameExtractRangeMapError
    static RenderOutput render(const std::filesystem::path& source, const std::vector<FrameExtractOp>& ops);
    /// Applies `ops` in order to an image already read.
    /// @throws FrameExtractProcessingError, FrameExtractRangeMapError
    static RenderOutput apply(QImage image, const std::vector<FrameExtractOp>& ops);
};

} // namespace reelkit
