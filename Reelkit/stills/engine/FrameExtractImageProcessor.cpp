/*
 * Reads a still, finds its dark bars and carries out a list of crop, resize and range steps on it.
 * `render` loads the file and hands the image to `apply`, where each step works on what the step
 * before left, so their order matters. Bar detection first finds the picture as fractions of the
 * image, then turns these into a whole-pixel crop; `measureBars` runs the same detection on a file
 * without changing it. Reader errors are either translated into this module's own error type or,
 * when only measuring, answered with no result.
 */
#include "stills/engine/FrameExtractImageProcessor.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <QColorSpace>
#include <QPainter>

#include "stills/StillExtensions.h"
#include "stills/engine/FrameExtractRangeMapper.h"
#include "stills/engine/StillImageColor.h"

namespace reelkit {

namespace detail {

// Judged by pixel format, not by the colour space tag. Everything but the three single-channel
// formats counts as RGB, palette images included.
bool hasRGBModel(const QImage& image) {
    switch (image.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_Alpha8: return false;
    default: return true;
    }
}

std::string colorSpaceName(const QImage& image) {
    const QColorSpace space = image.colorSpace();
    if (!space.isValid() || space.description().isEmpty()) return "unknown";
    return space.description().toStdString();
}

// `step` opens a sentence in one case and stands inside it in the other, hence the lowered first
// letter: "Resized" gives "Grey source resized as sRGB", or else "Resized in sRGB (source color
// space ...)".
std::string drawnInSRGBWarning(const QImage& image, const std::string& step) {
    if (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16) {
        std::string lower = step;
        if (!lower.empty() && lower.front() >= 'A' && lower.front() <= 'Z') lower.front() += 'a' - 'A';
        return "Grey source " + lower + " as sRGB";
    }
    return step + " in sRGB (source color space " + colorSpaceName(image) + " could not be matched)";
}

// A failed conversion comes back as a null image, which the caller has to check.
QImage toEightBitRGB(const QImage& image, QImage::Format format) {
    QImage converted = image.format() == format ? image : image.convertToFormat(format);
    if (converted.isNull()) return converted;
    // Tests `image`, because the converted format no longer tells that the source had one channel.
    // Its old tag would not describe RGB pixels, so sRGB takes its place; setting the tag changes
    // no pixel values.
    if (!hasRGBModel(image)) converted.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return converted;
}

} // namespace detail

FrameExtractProcessingError FrameExtractProcessingError::cannotReadImage(const std::filesystem::path& path,
                                                                         const std::string& why) {
    return {Kind::cannotReadImage, "Could not read image: " + path.string() + " (" + why + ")", why};
}
FrameExtractProcessingError
FrameExtractProcessingError::unsupportedSource(const std::filesystem::path& path,
                                               const std::string& why) {
    return {Kind::unsupportedSource, "Unsupported image: " + path.string() + " (" + why + ")", why};
}
FrameExtractProcessingError FrameExtractProcessingError::tooLarge(const std::filesystem::path& path,
                                                                  const std::string& limit) {
    return {Kind::tooLarge, "Image too large: " + path.string() + " (" + limit + ")", limit};
}
// The reader's text becomes the reason in brackets. Two reader kinds fold into unsupportedSource,
// and any kind not listed here ends as cannotReadImage.
FrameExtractProcessingError FrameExtractProcessingError::reading(const std::filesystem::path& path,
                                                                 const StillImageError& error) {
    switch (error.kind()) {
    case StillImageError::Kind::tooLarge: return tooLarge(path, error.what());
    case StillImageError::Kind::unsupportedFormat:
    case StillImageError::Kind::unsupportedLayout: return unsupportedSource(path, error.what());
    default: return cannotReadImage(path, error.what());
    }
}
FrameExtractProcessingError FrameExtractProcessingError::writeFailed(const std::filesystem::path& path,
                                                                     const std::string& why) {
    // Without a reason the brackets are left out, rather than printed empty.
    if (why.empty()) return {Kind::writeFailed, "Could not write output: " + path.string()};
    return {Kind::writeFailed, "Could not write output: " + path.string() + " (" + why + ")", why};
}
FrameExtractProcessingError FrameExtractProcessingError::renderFailed() {
    return {Kind::renderFailed, "Image render failed"};
}

namespace {

// Nearest integer, halves away from zero.
std::int64_t roundAway(double value) { return static_cast<std::int64_t>(std::round(value)); }

// Analysis bitmaps: 8-bit RGBA, premultiplied, zero-filled first, so that
// transparent and uncovered pixels read as black. The stored values are
// drawn as they are: no colour matching, the threshold applies to the
// file's own code values.
QImage analysisBitmap(const QImage& image, int width, int height, const QRectF& target) {
    // `target` is where the entire image lands in bitmap coordinates. A negative origin moves a
    // strip from further inside the image into view, and the painter clips the rest.
    QImage bitmap(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull()) return bitmap;
    bitmap.fill(0);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    // Ends painting before the bitmap is returned, so that no active painter still refers to it.
    painter.end();
    return bitmap;
}

// Weighted brightness on 8-bit code values: grey 15 is dark and grey 17 is not. Blue counts for
// little, so (0, 0, 200) comes to 14.44 and is still dark. Alpha needs no look, as premultiplied
// transparent pixels are already 0.
bool isDark(const std::uint8_t* pixel) {
    return 0.2126 * pixel[0] + 0.7152 * pixel[1] + 0.0722 * pixel[2] < 16.0;
}

// Lets a few bright pixels, such as noise, pass within a bar. At a width of 640 the limit is
// 636.8, so 637 dark pixels are enough and 3 may be bright; below 200 pixels every one must be
// dark.
bool rowIsDark(const QImage& bitmap, int y, double reference) {
    const std::uint8_t* pixel = bitmap.constScanLine(y);
    std::int64_t dark = 0;
    for (int x = 0; x < bitmap.width(); ++x, pixel += 4) dark += isDark(pixel) ? 1 : 0;
    return static_cast<double>(dark) >= 0.995 * reference;
}

// The same limit as for rows, counted down one column; 4 * x is the byte offset of an RGBA pixel.
bool columnIsDark(const QImage& bitmap, int x, double reference) {
    std::int64_t dark = 0;
    for (int y = 0; y < bitmap.height(); ++y) dark += isDark(bitmap.constScanLine(y) + 4 * x) ? 1 : 0;
    return static_cast<double>(dark) >= 0.995 * reference;
}

// Refines one edge inside a strip of lines around its estimate. `fromEnd`
// searches from the strip's far end; the answer is always the line's
// position in the image (strip start + its index in the strip).
template <typename IsDark>
std::int64_t refineEdge(std::int64_t estimate, std::int64_t start, std::int64_t count, bool fromEnd, IsDark isDarkLine) {
    // Callers search from the bar side towards the picture, so the first line that is not dark is
    // the picture's outermost one. If the whole strip is dark, the estimate stands.
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t index = fromEnd ? count - 1 - i : i;
        if (!isDarkLine(static_cast<int>(index))) return start + index;
    }
    return estimate;
}

} // namespace

const std::set<std::string>& FrameExtractImageProcessor::supportedExtensions() {
    return StillExtensions::supported();
}

bool FrameExtractImageProcessor::isSupported(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (extension.empty()) return false;
    extension.erase(0, 1);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 in a file name would give where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return supportedExtensions().count(extension) > 0;
}

// A fixed format decides alone. When the original is to be preserved, the source's extension
// decides, and whatever is not PNG, TIFF or HEIF falls back to JPEG.
StillImageType FrameExtractImageProcessor::outputType(OutputFormat format, const std::filesystem::path& source) {
    switch (format) {
    case OutputFormat::jpeg: return StillImageType::jpeg;
    case OutputFormat::png: return StillImageType::png;
    case OutputFormat::tiff: return StillImageType::tiff;
    case OutputFormat::preserveOriginal: break;
    }
    // Drops the leading dot. The start is 0 for a name without an extension, because substr(1) on
    // an empty string would throw.
    const std::string extension = fileExtension(OutputFormat::preserveOriginal, source.extension().string().substr(
                                                                                    source.has_extension() ? 1 : 0));
    if (extension == "png") return StillImageType::png;
    if (extension == "tif" || extension == "tiff") return StillImageType::tiff;
    if (extension == "heic" || extension == "heif") return StillImageType::heif;
    return StillImageType::jpeg;
}

// Answers nothing when the reader gives no size; `pixelSize` below is the variant that throws and
// says why.
std::optional<PixelSize> FrameExtractImageProcessor::readPixelSize(const std::filesystem::path& file) {
    const auto size = StillImageFile::readPixelSize(file);
    if (!size) return std::nullopt;
    return PixelSize{size->width(), size->height()};
}

PixelSize FrameExtractImageProcessor::pixelSize(const std::filesystem::path& file) {
    try {
        const QSize size = StillImageFile::pixelSize(file);
        return PixelSize{size.width(), size.height()};
    } catch (const StillImageError& error) {
        throw FrameExtractProcessingError::reading(file, error);
    }
}

StillImageMetadata FrameExtractImageProcessor::sourceProperties(const std::filesystem::path& file) {
    return StillImageFile::readMetadata(file);
}

std::optional<QImage> FrameExtractImageProcessor::thumbnail(const std::filesystem::path& file, int maxPixel) {
    return StillImageFile::thumbnail(file, maxPixel);
}

// Works in two passes: a small copy gives rough edges, then a narrow strip around each edge, at
// full resolution across that edge, gives the exact line. The result is in fractions of the image.
// Nothing is returned for an empty image, for one that is dark throughout, or when the small copy
// cannot be allocated.
std::optional<FrameExtractContentRect> FrameExtractImageProcessor::detectContentRect(const QImage& image,
                                                                                     BarRemovalMode mode) {
    if (mode == BarRemovalMode::none) return std::nullopt;
    const std::int64_t W = image.width();
    const std::int64_t H = image.height();
    if (W < 1 || H < 1) return std::nullopt;
    const bool vertical = trimsVertical(mode);
    const bool horizontal = trimsHorizontal(mode);

    // Limits the longer side to 800 and never enlarges: 3840x2160 is examined as 800x450.
    const double scale = std::min(800.0 / static_cast<double>(std::max(W, H)), 1.0);
    const std::int64_t w = roundAway(static_cast<double>(W) * scale);
    const std::int64_t h = roundAway(static_cast<double>(H) * scale);
    // The bitmap needs at least one pixel per side, but `w` and `h` stay as rounded: 4000x2 gives
    // h = 0 and ch = 1, and the check for two lines below must see the 0.
    const int cw = static_cast<int>(std::max<std::int64_t>(w, 1));
    const int ch = static_cast<int>(std::max<std::int64_t>(h, 1));
    const QImage coarse = analysisBitmap(image, cw, ch, QRectF(0, 0, cw, ch));
    if (coarse.isNull()) return std::nullopt;

    std::int64_t top = 0, bottom = ch - 1, left = 0, right = cw - 1;
    if (vertical) {
        if (h >= 2) {
            std::optional<std::int64_t> found;
            // Looks for the last bright row first, from the bottom up. Row 0 is left out: if all
            // rows below it are dark there is no picture to frame.
            for (int y = ch - 1; y >= 1 && !found; --y)
                if (!rowIsDark(coarse, y, cw)) found = y;
            if (!found) return std::nullopt;
            bottom = *found;
            // Starts `top` at `bottom`, so that a picture with no other bright row above ends with
            // equal edges and is refused further down.
            top = bottom;
            for (int y = 0; y < bottom; ++y)
                if (!rowIsDark(coarse, y, cw)) {
                    top = y;
                    break;
                }
        } else {
            // A single coarse row cannot show two edges; making them equal lets the check below
            // return nothing.
            top = bottom = 0;
        }
    }
    // The same search sideways, over the full height. Rows of a bar above or below count as dark
    // in every column, but a picture column still passes once more than 0.5% of it is bright.
    if (horizontal) {
        if (w >= 2) {
            std::optional<std::int64_t> found;
            for (int x = cw - 1; x >= 1 && !found; --x)
                if (!columnIsDark(coarse, x, ch)) found = x;
            if (!found) return std::nullopt;
            right = *found;
            left = right;
            for (int x = 0; x < right; ++x)
                if (!columnIsDark(coarse, x, ch)) {
                    left = x;
                    break;
                }
        } else {
            left = right = 0;
        }
    }
    if ((vertical && top >= bottom) || (horizontal && left >= right)) return std::nullopt;

    const double inv = 1.0 / scale;
    // Two coarse pixels and two source pixels to each side, to cover the error of the rough pass.
    // At 3840 wide a coarse pixel spans 4.8 source pixels, so the margin is 2 * 5 + 2 = 12.
    const std::int64_t margin = 2 * static_cast<std::int64_t>(std::ceil(inv)) + 2;

    if (horizontal) {
        const std::int64_t L = std::clamp<std::int64_t>(roundAway(static_cast<double>(left) * inv), 0, W - 1);
        // `right` is the last bright column, so its far border is right + 1; that is scaled, and 1
        // taken off again to get an inclusive position. Scaling `right` itself would land at the
        // near border of the coarse pixel.
        const std::int64_t R = std::clamp<std::int64_t>(roundAway(static_cast<double>(right + 1) * inv) - 1, L, W - 1);
        const auto refine = [&](std::int64_t edge, bool fromEnd) {
            const std::int64_t start = std::max<std::int64_t>(edge - margin, 0);
            const std::int64_t count = std::min<std::int64_t>(edge + margin + 1, W) - start;
            if (count <= 0) return edge;
            // Drawn at the full width W, so strip columns match source columns one to one, while
            // the height is squeezed to `ch` to keep the strip small.
            const QImage strip = analysisBitmap(image, static_cast<int>(count), ch,
                                                QRectF(-static_cast<double>(start), 0, static_cast<double>(W), ch));
            if (strip.isNull()) return edge;
            return refineEdge(edge, start, count, fromEnd, [&](int x) { return columnIsDark(strip, x, ch); });
        };
        // From here on `left` and `right` are source columns, no longer coarse ones.
        left = refine(L, false);
        right = refine(R, true);
        // Each edge is refined on its own, so the two may cross; that leaves no usable picture.
        if (right < left) return std::nullopt;
    }
    if (vertical) {
        // Take 3840x2160 with hard bars of 280 rows. Coarse rows 58 and 391 are the outermost
        // bright ones, giving T = 278 and B = 1881. The strips cover rows 266 to 290 and 1869 to
        // 1893, and the searches end at rows 280 and 1879, a picture of 1600 rows.
        const std::int64_t T = std::clamp<std::int64_t>(roundAway(static_cast<double>(top) * inv), 0, H - 1);
        const std::int64_t B = std::clamp<std::int64_t>(roundAway(static_cast<double>(bottom + 1) * inv) - 1, T, H - 1);
        const auto refine = [&](std::int64_t edge, bool fromEnd) {
            const std::int64_t start = std::max<std::int64_t>(edge - margin, 0);
            const std::int64_t count = std::min<std::int64_t>(edge + margin + 1, H) - start;
            if (count <= 0) return edge;
            const QImage strip = analysisBitmap(image, cw, static_cast<int>(count),
                                                QRectF(0, -static_cast<double>(start), cw, static_cast<double>(H)));
            if (strip.isNull()) return edge;
            return refineEdge(edge, start, count, fromEnd, [&](int y) { return rowIsDark(strip, y, cw); });
        };
        top = refine(T, false);
        bottom = refine(B, true);
        if (bottom < top) return std::nullopt;
    }

    // An axis that was not searched keeps its full range of 0 to 1.
    FrameExtractContentRect rect{0, 0, 1, 1};
    if (horizontal) {
        rect.x = static_cast<double>(left) / static_cast<double>(W);
        // Both edges are inclusive, hence the + 1.
        rect.width = static_cast<double>(right - left + 1) / static_cast<double>(W);
    }
    if (vertical) {
        rect.y = static_cast<double>(top) / static_cast<double>(H);
        rect.height = static_cast<double>(bottom - top + 1) / static_cast<double>(H);
    }
    return rect;
}

// Turns the detected fractions into whole pixels and fills in what is removed on each side.
// Finding no picture is not an error: the full frame comes back, classified as none, so that
// nothing is cut.
CropRectResult FrameExtractImageProcessor::detectBarCrop(const QImage& image, BarRemovalMode mode,
                                                         RoundingPolicy rounding) {
    const std::int64_t W = image.width();
    const std::int64_t H = image.height();
    const auto content =
        (mode == BarRemovalMode::none || W < 1 || H < 1) ? std::nullopt : detectContentRect(image, mode);
    CropRectResult r;
    if (!content) {
        if (W < 1 || H < 1) return CropRectResult::zero();
        r.crop = {W, H};
        if (W % 2 != 0 || H % 2 != 0) r.warnings.emplace_back("Crop has an odd pixel dimension");
        return r;
    }
    // Rounding undoes the division by the image size, where a product may come out just below the
    // whole number; plain truncation would then lose a pixel.
    const std::int64_t x = roundAway(content->x * static_cast<double>(W));
    const std::int64_t y = roundAway(content->y * static_cast<double>(H));
    std::int64_t cw = roundAway(content->width * static_cast<double>(W));
    std::int64_t ch = roundAway(content->height * static_cast<double>(H));
    // Applies to both axes, also one that `mode` does not search: with an odd width of 1921, a
    // vertical search that finds a picture also takes one column off the right.
    if (rounding == RoundingPolicy::evenDown) {
        cw &= ~std::int64_t{1};
        ch &= ~std::int64_t{1};
    }
    // The size is limited by what remains after the origin, so the rectangle stays inside the
    // image, as `cut` needs.
    const std::int64_t left = std::clamp<std::int64_t>(x, 0, W);
    const std::int64_t cropW = std::clamp<std::int64_t>(cw, 0, W - left);
    const std::int64_t top = std::clamp<std::int64_t>(y, 0, H);
    const std::int64_t cropH = std::clamp<std::int64_t>(ch, 0, H - top);
    r.crop = {cropW, cropH};
    r.originX = r.removedLeft = left;
    r.originY = r.removedTop = top;
    r.removedRight = W - left - cropW;
    r.removedBottom = H - top - cropH;
    const bool columns = r.removedLeft + r.removedRight > 0;
    const bool rows = r.removedTop + r.removedBottom > 0;
    r.classification = columns && rows ? CropClassification::both
                       : columns       ? CropClassification::horizontal
                       : rows          ? CropClassification::vertical
                                       : CropClassification::none;
    if (cropW % 2 != 0 || cropH % 2 != 0) r.warnings.emplace_back("Crop has an odd pixel dimension");
    return r;
}

// No result means that the file could not be read or memory ran out. An image without bars still
// gives a result, the full frame classified as none, so callers can tell the two apart.
std::optional<CropRectResult> FrameExtractImageProcessor::measureBars(const std::filesystem::path& file,
                                                                     BarRemovalMode mode, RoundingPolicy rounding) {
    try {
        // The reader refuses declared sizes beyond the still limits before
        // allocating, so a hostile header cannot exhaust memory here.
        const QImage image = StillImageFile::read(file);
        return detectBarCrop(image, mode, rounding);
    } catch (const StillImageError&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

namespace {

// The rectangle must lie inside the image: QImage::copy does not refuse pixels beyond the border
// but fills them in.
QImage cut(const QImage& image, const CropRectResult& r) {
    return image.copy(QRect(static_cast<int>(r.originX), static_cast<int>(r.originY), static_cast<int>(r.crop.width),
                            static_cast<int>(r.crop.height)));
}

std::pair<QImage, std::optional<std::string>> resizeImage(const QImage& image, PixelSize size) {
    std::optional<std::string> warning;
    // One-channel images become RGB tagged as sRGB below, a change of colour handling that the
    // user is told about.
    if (!detail::hasRGBModel(image))
        warning = detail::drawnInSRGBWarning(image, "Resized");
    // Scaling runs on 8-bit samples whatever the source's depth, in Qt's own
    // layouts so that the smooth scaler needs no further conversion.
    const QImage eight = detail::toEightBitRGB(
        image, image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (eight.isNull()) throw FrameExtractProcessingError::renderFailed();
    // The aspect ratio is ignored on purpose: `size` is final, and letting Qt adjust it could miss
    // the planned size by a pixel.
    QImage scaled = eight.scaled(static_cast<int>(size.width), static_cast<int>(size.height), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
    if (scaled.isNull()) throw FrameExtractProcessingError::renderFailed();
    // Puts the colour space on the scaled image explicitly, so that the result carries it into the
    // output; pixel values stay as they are.
    scaled.setColorSpace(eight.colorSpace());
    return {std::move(scaled), std::move(warning)};
}

// False for a crop that removes nothing, which would only cost a copy, and for an empty one, which
// would leave no image.
bool cuttable(const CropRectResult& r) {
    return r.classification != CropClassification::none && r.crop.width >= 1 && r.crop.height >= 1;
}

} // namespace

// Only reader errors are translated here. Running out of memory, which `measureBars` answers with
// no result, passes through to the caller.
FrameExtractImageProcessor::RenderOutput FrameExtractImageProcessor::render(const std::filesystem::path& source,
                                                                            const std::vector<FrameExtractOp>& ops) {
    QImage image;
    try {
        image = StillImageFile::read(source);
    } catch (const StillImageError& error) {
        throw FrameExtractProcessingError::reading(source, error);
    }
    return apply(std::move(image), ops);
}

FrameExtractImageProcessor::RenderOutput FrameExtractImageProcessor::apply(QImage image,
                                                                           const std::vector<FrameExtractOp>& ops) {
    RenderOutput out;
    for (const FrameExtractOp& op : ops) {
        // Read anew for each step, because the one before may have changed the size; an aspect
        // crop or resize is thus worked out from the current image.
        const PixelSize current{image.width(), image.height()};
        if (const auto* crop = std::get_if<FrameExtractOp::Crop>(&op.kind)) {
            const CropRectResult& r = crop->rect;
            // An empty rectangle, such as the zero crop, means there is nothing to cut and is not
            // an error.
            if (r.crop.width < 1 || r.crop.height < 1) continue;
            // This rectangle was fixed beforehand, so it is checked and not adjusted. 1920x800 at
            // 0,140 needs at least 940 rows; an image of 900 no longer matches the plan, and the
            // render fails instead of giving another size.
            const bool inside = r.originX >= 0 && r.originY >= 0 && r.originX + r.crop.width <= current.width &&
                                r.originY + r.crop.height <= current.height;
            if (!inside) throw FrameExtractProcessingError::renderFailed();
            QImage cropped = cut(image, r);
            if (cropped.isNull()) throw FrameExtractProcessingError::renderFailed();
            image = std::move(cropped);
        } else if (const auto* bars = std::get_if<FrameExtractOp::DetectBars>(&op.kind)) {
            // Detection runs on the image as it now is, so the bars cut here are those left after
            // the earlier steps.
            const CropRectResult r = detectBarCrop(image, bars->mode, bars->rounding);
            if (cuttable(r))
                if (QImage cropped = cut(image, r); !cropped.isNull()) image = std::move(cropped);
        } else if (const auto* aspect = std::get_if<FrameExtractOp::AspectCrop>(&op.kind)) {
            const CropRectResult r =
                FrameExtractCalculator::aspectCrop(current, aspect->aspect, aspect->rounding, aspect->alignment);
            // Added before the cut is decided, so the warnings are kept even when the crop removes
            // nothing.
            out.warnings.insert(out.warnings.end(), r.warnings.begin(), r.warnings.end());
            if (cuttable(r))
                if (QImage cropped = cut(image, r); !cropped.isNull()) image = std::move(cropped);
        } else if (const auto* resize = std::get_if<FrameExtractOp::Resize>(&op.kind)) {
            const PixelSize size =
                FrameExtractCalculator::resize(current, resize->mode, resize->boxWidth, resize->boxHeight).output;
            // A thin image can round to a side of 0, which cannot be drawn. An unchanged size is
            // skipped as well, since scaling would bring deeper samples down to 8 bits for no
            // gain.
            if (size.width < 1 || size.height < 1 || size == current) continue;
            // Tested before any scaling, as a large box can ask for far more pixels than the
            // source has; `resizeImage` also narrows both sides to int.
            if (!StillImageLimits::allows(size.width, size.height))
                throw FrameExtractProcessingError(FrameExtractProcessingError::Kind::tooLarge,
                                                  "Resize too large: " +
                                                      StillImageLimits::refusal(size.width, size.height));
            auto [scaled, warning] = resizeImage(image, size);
            image = std::move(scaled);
            if (warning) out.warnings.push_back(std::move(*warning));
        } else if (const auto* range = std::get_if<FrameExtractOp::RangeMap>(&op.kind)) {
            // Skipped before the mapper is called, so the image keeps its format and samples.
            if (range->mode == RangeMapMode::off) continue;
            auto mapped = FrameExtractRangeMapper::remap(image, range->mode);
            image = std::move(mapped.image);
            if (mapped.warning) out.warnings.push_back(std::move(*mapped.warning));
        }
    }
    out.image = std::move(image);
    return out;
}

} // namespace reelkit
