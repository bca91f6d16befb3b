// TIFF stills read and written with libtiff and our own tag writer, without
// Qt's plugin: a 24 MP still at 16 bits a channel is 144 MB of samples, and
// going through Qt's reader (whole file in memory first) and its encoder
// (plus a metadata rewrite of the encoded buffer) cost several copies of it.

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <QColorSpace>


#include <fmt/format.h>

#include "platform/LabToSRGB.h"
#include "platform/LargeImage.h"
#include "platform/StillImageMetadataData.h"
#include "platform/TiffLibrary.h"

namespace reelkit::detail {

namespace {

// ---- reading ----------------------------------------------------------------

// libtiff reads through these, with pread on a descriptor that stays open
// and unmapped (a still cut short while we read it must fail, not fault).
struct StillTiffSource {
    int fd = -1;
    toff_t offset = 0;
    toff_t size = 0;
    std::string firstError;
};

tmsize_t stillTiffRead(thandle_t handle, void* buffer, tmsize_t size) {
    auto* source = static_cast<StillTiffSource*>(handle);
    tmsize_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(source->fd, static_cast<char*>(buffer) + got, static_cast<std::size_t>(size - got),
                                  static_cast<off_t>(source->offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
        source->offset += static_cast<toff_t>(n);
    }
    return got;
}

tmsize_t stillTiffNoWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t stillTiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<StillTiffSource*>(handle);
    switch (whence) {
    case SEEK_SET: source->offset = offset; break;
    case SEEK_CUR: source->offset += offset; break;
    case SEEK_END: source->offset = source->size + offset; break;
    default: return static_cast<toff_t>(-1);
    }
    return source->offset;
}

int stillTiffClose(thandle_t) { return 0; }

toff_t stillTiffSize(thandle_t handle) { return static_cast<StillTiffSource*>(handle)->size; }

int stillTiffNoMap(thandle_t, void**, toff_t*) { return 0; }

void stillTiffNoUnmap(thandle_t, void*, toff_t) {}

// libtiff's messages would go to standard error; the first error becomes
// part of ours instead.
int stillTiffError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    auto* source = static_cast<StillTiffSource*>(user);
    if (source->firstError.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        source->firstError = text;
    }
    return 1;
}

int stillTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

/// libtiff, or the reason it is missing as a still-image error.
const TiffLibrary& tiff() {
    try {
        return TiffLibrary::get();
    } catch (const std::runtime_error& error) {
        throw StillImageError(StillImageError::Kind::cannotDecode, error.what());
    }
}

// Made only once the library is open: a handle exists only then.
struct StillTiffCloser {
    void operator()(TIFF* file) const noexcept { TiffLibrary::get().Close(file); }
};

struct StillTiffOptionsFree {
    void operator()(TIFFOpenOptions* options) const noexcept { TiffLibrary::get().OpenOptionsFree(options); }
};

// An open TIFF with the source it reads through, which must stay where it
// is while libtiff holds its address.
struct StillTiffHandle {
    StillTiffSource source;
    std::unique_ptr<TIFFOpenOptions, StillTiffOptionsFree> options;
    std::unique_ptr<TIFF, StillTiffCloser> tiff;
};

// Nothing when the descriptor holds no TIFF that libtiff can open, or when
// libtiff itself cannot be opened (reading the pixels then says so).
std::unique_ptr<StillTiffHandle> stillTiffOpen(int fd) {
    if (!TiffLibrary::find()) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) return nullptr;
    auto handle = std::make_unique<StillTiffHandle>();
    handle->source = StillTiffSource{fd, 0, static_cast<toff_t>(info.st_size), {}};
    handle->options.reset(tiff().OpenOptionsAlloc());
    tiff().OpenOptionsSetErrorHandlerExtR(handle->options.get(), stillTiffError, &handle->source);
    tiff().OpenOptionsSetWarningHandlerExtR(handle->options.get(), stillTiffWarning, &handle->source);
    // "m": never mapped.
    handle->tiff.reset(tiff().ClientOpenExt("still", "rm", &handle->source, stillTiffRead, stillTiffNoWrite,
                                         stillTiffSeek, stillTiffClose, stillTiffSize, stillTiffNoMap,
                                         stillTiffNoUnmap, handle->options.get()));
    if (!handle->tiff) return nullptr;
    return handle;
}

// How the samples of a TIFF's first image become pixels.
struct StillTiffReadLayout {
    /// Our own reading of grey and RGB samples at 8 or 16 bits, in strips or
    /// tiles, contiguous or in separate planes, of grey at 1, 2 and 4 bits,
    /// and of CIELab at 8 or 16 bits, converted to sRGB exactly (libtiff's
    /// own conversion is approximate); everything else that libtiff can turn
    /// into colour (palettes, YCbCr) goes through its RGBA reader, at 8 bits.
    bool ownSamples = true;
    bool packedGrey = false; ///< grey at 1, 2 or 4 bits
    bool lab = false;        ///< CIELab samples, read as RGB then converted
    int colours = 3;         ///< 1 (grey) or 3 (RGB)
    int samples = 3;         ///< per pixel, extra samples included
    int bits = 8;            ///< 8 or 16 on our own path
    bool alpha = false;      ///< the first extra sample is alpha
    bool associated = false; ///< alpha premultiplied
    bool separate = false;   ///< one plane per sample
    bool inverted = false;   ///< grey with 0 as white
    QImage::Format format = QImage::Format_Invalid;
    int channels = 4; ///< of the output pixel: 1 (grey) or 4
};

StillImageError stillTiffRefusal(const std::string& why) {
    return StillImageError(StillImageError::Kind::unsupportedLayout, why);
}

// "ICCLab TIFF stills", "16-bit palette TIFF stills", "TIFF stills in colour
// model 99": how a refusal names what it refuses, in the colour models
// people who make stills know by name (the PhotometricInterpretation tag).
std::string stillTiffStills(std::uint16_t photometric, std::optional<std::uint16_t> bits = std::nullopt) {
    const char* name = nullptr;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: name = "grey"; break;
    case PHOTOMETRIC_RGB: name = "RGB"; break;
    case PHOTOMETRIC_PALETTE: name = "palette"; break;
    case PHOTOMETRIC_MASK: name = "transparency-mask"; break;
    case PHOTOMETRIC_SEPARATED: name = "CMYK"; break;
    case PHOTOMETRIC_YCBCR: name = "YCbCr"; break;
    case PHOTOMETRIC_CIELAB: name = "CIELab"; break;
    case PHOTOMETRIC_ICCLAB: name = "ICCLab"; break;
    case PHOTOMETRIC_ITULAB: name = "ITULab"; break;
    case PHOTOMETRIC_CFA: name = "raw sensor (CFA)"; break;
    case PHOTOMETRIC_LOGL: name = "LogL"; break;
    case PHOTOMETRIC_LOGLUV: name = "LogLuv"; break;
    case 34892: name = "linear raw"; break;
    default: break;
    }
    const std::string depth = bits ? fmt::format("{}-bit ", *bits) : std::string();
    if (name) return fmt::format("{}{} TIFF stills", depth, name);
    return fmt::format("{}TIFF stills in colour model {}", depth, photometric);
}

// A layout libtiff's RGBA reader declines, said without its words.
StillImageError stillTiffRGBARefusal(std::uint16_t photometric, std::uint16_t bits, std::uint16_t samples,
                                     bool separate) {
    return stillTiffRefusal(fmt::format("{} with {} sample{} a pixel{} are not supported",
                                        stillTiffStills(photometric, bits), samples, samples == 1 ? "" : "s",
                                        separate ? " in separate planes" : ""));
}

// The layout of the first image, or a refusal naming what is not read.
// Nothing is handed to a reader whose result is not known to be right.
StillTiffReadLayout stillTiffClassify(TIFF* t) {
    std::uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, sampleFormat = 0,
                  compression = 0;
    tiff().GetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    tiff().GetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    tiff().GetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    tiff().GetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    tiff().GetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    if (!tiff().GetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
        throw stillTiffRefusal("the TIFF does not say how its samples are coloured");
    if (!tiff().IsCODECConfigured(compression))
        throw stillTiffRefusal(fmt::format("TIFF compression {} is not supported", compression));
    if (photometric == PHOTOMETRIC_SEPARATED)
        throw stillTiffRefusal("CMYK TIFF stills are not supported; save the still as RGB first");
    if (sampleFormat == SAMPLEFORMAT_IEEEFP)
        throw stillTiffRefusal("TIFF stills with floating-point samples are not supported");

    StillTiffReadLayout layout;
    layout.samples = samples;
    layout.bits = bits;
    layout.separate = planar == PLANARCONFIG_SEPARATE;
    if (photometric == PHOTOMETRIC_CIELAB) {
        // a* and b* are signed whatever the sample format says.
        if (bits != 8 && bits != 16)
            throw stillTiffRefusal(fmt::format("{}-bit CIELab TIFF stills are not supported", bits));
        if (samples != 3)
            throw stillTiffRefusal("CIELab TIFF stills with extra samples are not supported");
        layout.lab = true;
        layout.colours = 3;
        layout.format = bits == 16 ? QImage::Format_RGBX64 : QImage::Format_RGBX8888;
        return layout;
    }
    if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID)
        throw stillTiffRefusal("TIFF stills with signed samples are not supported");
    const bool grey =
        photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    if (grey && (bits == 1 || bits == 2 || bits == 4)) {
        if (samples != 1)
            throw stillTiffRefusal(
                fmt::format("{}-bit grey TIFF stills with extra samples are not supported", bits));
        layout.packedGrey = true;
        layout.colours = 1;
        layout.inverted = photometric == PHOTOMETRIC_MINISWHITE;
        layout.format = QImage::Format_Grayscale8;
        layout.channels = 1;
        return layout;
    }
    if ((grey || photometric == PHOTOMETRIC_RGB) && (bits == 8 || bits == 16)) {
        layout.colours = grey ? 1 : 3;
        if (samples < layout.colours)
            throw stillTiffRefusal(
                fmt::format("the TIFF has {} samples a pixel, too few for its colours", samples));
        layout.inverted = photometric == PHOTOMETRIC_MINISWHITE;
        if (samples > layout.colours) {
            // An extra sample is alpha unless it says it is something else
            // (as other readers take it); one marked associated is
            // premultiplied.
            std::uint16_t extraCount = 0;
            std::uint16_t* extraTypes = nullptr;
            std::uint16_t first = EXTRASAMPLE_UNSPECIFIED;
            if (tiff().GetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0 &&
                extraTypes)
                first = extraTypes[0];
            layout.alpha = true;
            layout.associated = first == EXTRASAMPLE_ASSOCALPHA;
        }
        const bool deep = bits == 16;
        if (layout.colours == 1 && !layout.alpha) {
            layout.format = deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
            layout.channels = 1;
        } else if (!layout.alpha) {
            layout.format = deep ? QImage::Format_RGBX64 : QImage::Format_RGBX8888;
        } else if (layout.associated) {
            layout.format =
                deep ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA8888_Premultiplied;
        } else {
            layout.format = deep ? QImage::Format_RGBA64 : QImage::Format_RGBA8888;
        }
        return layout;
    }
    if (grey || photometric == PHOTOMETRIC_RGB)
        throw stillTiffRefusal(
            fmt::format("TIFF stills with {}-bit samples are not supported", bits));
    // What is left goes to libtiff's RGBA reader, which turns palettes and
    // YCbCr into colour and nothing else here.
    if (photometric != PHOTOMETRIC_PALETTE && photometric != PHOTOMETRIC_YCBCR)
        throw stillTiffRefusal(stillTiffStills(photometric) + " are not supported");
    // Deeper samples would lose their depth without a word.
    if (bits > 8) throw stillTiffRefusal(stillTiffStills(photometric, bits) + " are not supported");
    char why[1024] = {};
    if (!tiff().RGBAImageOK(t, why)) throw stillTiffRGBARefusal(photometric, bits, samples, layout.separate);
    layout.ownSamples = false;
    layout.bits = 8;
    return layout;
}

// One sample of a run of `count` pixels into the output row `out`: `in`
// points at the sample of the first pixel and advances by `step`.
template <typename Sample>
void stillTiffPlace(const StillTiffReadLayout& layout, int sample, const Sample* in, int step,
                    Sample* out, int count) {
    constexpr Sample top = std::numeric_limits<Sample>::max();
    const int channels = layout.channels;
    if (sample < layout.colours) {
        if (layout.colours == 3) {
            for (int x = 0; x < count; ++x)
                out[4 * x + sample] = in[x * step];
        } else {
            for (int x = 0; x < count; ++x) {
                const Sample value =
                    layout.inverted ? static_cast<Sample>(top - in[x * step]) : in[x * step];
                Sample* pixel = out + x * channels;
                pixel[0] = value;
                if (channels == 4) pixel[1] = pixel[2] = value;
            }
        }
        if (sample == 0 && channels == 4 && !layout.alpha)
            for (int x = 0; x < count; ++x)
                out[4 * x + 3] = top;
    } else if (sample == layout.colours && layout.alpha) {
        for (int x = 0; x < count; ++x)
            out[4 * x + 3] = in[x * step];
    }
    // Further extra samples carry nothing we show.
}

// libtiff's own messages ("Read error at scanline 4294967295", "Sorry, can
// not handle …") name its internals, sometimes with a row counter that has
// wrapped round; the user is told in our words, with the row we were on.
// `row` counts from 0; `height` is the image's.
[[noreturn]] void stillTiffDecodeFailure(std::optional<std::uint32_t> row, std::uint32_t height) {
    throw StillImageError(StillImageError::Kind::cannotDecode,
                          row ? fmt::format("the image data is damaged at row {} of {}", *row + 1, height)
                              : std::string("the image data is damaged"));
}

// The samples of every strip or tile, plane by plane, placed into `image`.
template <typename Sample>
void stillTiffReadSamples(TIFF* t, const StillTiffReadLayout& layout, QImage& image) {
    const auto width = static_cast<std::uint32_t>(image.width());
    const auto height = static_cast<std::uint32_t>(image.height());
    const int perPixel = layout.separate ? 1 : layout.samples;
    // Samples beyond colour and alpha are never shown, so never read.
    const int used = std::min(layout.samples, layout.colours + (layout.alpha ? 1 : 0));
    const int planes = layout.separate ? used : 1;
    constexpr Sample top = std::numeric_limits<Sample>::max();
    const auto place = [&](int plane, const Sample* in, Sample* out, int count) {
        if (layout.separate) {
            stillTiffPlace(layout, plane, in, 1, out, count);
        } else if (layout.colours == 3) {
            // The common RGB still in one pass.
            for (int x = 0; x < count; ++x, in += perPixel, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = layout.alpha ? in[3] : top;
            }
        } else {
            for (int sample = 0; sample < used; ++sample)
                stillTiffPlace(layout, sample, in + sample, perPixel, out, count);
        }
    };
    const auto outRow = [&](std::uint32_t y, std::uint32_t x) {
        return reinterpret_cast<Sample*>(image.scanLine(static_cast<int>(y))) +
               static_cast<std::size_t>(x) * static_cast<std::size_t>(layout.channels);
    };

    if (tiff().IsTiled(t)) {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        if (!tiff().GetField(t, TIFFTAG_TILEWIDTH, &tileWidth) ||
            !tiff().GetField(t, TIFFTAG_TILELENGTH, &tileHeight) || tileWidth < 1 || tileHeight < 1)
            throw stillTiffRefusal("the TIFF's tiles have no size");
        const std::uint64_t rowSamples =
            std::uint64_t{tileWidth} * static_cast<std::uint64_t>(perPixel);
        if (tiff().TileRowSize64(t) != rowSamples * sizeof(Sample) ||
            tiff().TileSize64(t) != rowSamples * sizeof(Sample) * tileHeight)
            throw stillTiffRefusal("the TIFF's tiles are not laid out as its tags say");
        std::vector<Sample> tile(static_cast<std::size_t>(rowSamples * tileHeight));
        for (int plane = 0; plane < planes; ++plane)
            for (std::uint32_t y0 = 0; y0 < height; y0 += tileHeight)
                for (std::uint32_t x0 = 0; x0 < width; x0 += tileWidth) {
                    if (tiff().ReadTile(t, tile.data(), x0, y0, 0, static_cast<std::uint16_t>(plane)) <
                        0)
                        stillTiffDecodeFailure(y0, height);
                    const int count = static_cast<int>(std::min(tileWidth, width - x0));
                    for (std::uint32_t r = 0; r < tileHeight && y0 + r < height; ++r)
                        place(plane, tile.data() + r * rowSamples, outRow(y0 + r, x0), count);
                }
        return;
    }
    const std::uint64_t rowSamples = std::uint64_t{width} * static_cast<std::uint64_t>(perPixel);
    if (tiff().ScanlineSize64(t) != rowSamples * sizeof(Sample))
        throw stillTiffRefusal("the TIFF's rows are not laid out as its tags say");
    std::vector<Sample> row(static_cast<std::size_t>(rowSamples));
    // RGBA stored as it is held needs no placing: straight into the image.
    if (!layout.separate && layout.colours == 3 && layout.samples == 4 && layout.alpha) {
        for (std::uint32_t y = 0; y < height; ++y)
            if (tiff().ReadScanline(t, outRow(y, 0), y, 0) < 0) stillTiffDecodeFailure(y, height);
        return;
    }
    // Plane by plane, so that each plane's strips are read in order.
    for (int plane = 0; plane < planes; ++plane)
        for (std::uint32_t y = 0; y < height; ++y) {
            if (tiff().ReadScanline(t, row.data(), y, static_cast<std::uint16_t>(plane)) < 0)
                stillTiffDecodeFailure(y, height);
            place(plane, row.data(), outRow(y, 0), static_cast<int>(width));
        }
}

// Grey at 1, 2 or 4 bits a sample, widened to 8 bits: each level is an
// exact multiple of 255 / (levels - 1), so nothing is rounded.
void stillTiffReadPackedGrey(TIFF* t, const StillTiffReadLayout& layout, QImage& image) {
    const auto width = static_cast<std::uint32_t>(image.width());
    const auto height = static_cast<std::uint32_t>(image.height());
    const int bits = layout.bits;
    const unsigned top = (1u << bits) - 1;
    std::array<std::uint8_t, 16> level{};
    for (unsigned v = 0; v <= top; ++v) {
        const unsigned value = v * 255 / top;
        level[v] = static_cast<std::uint8_t>(layout.inverted ? 255 - value : value);
    }
    // Samples fill each byte from its high bit; every row starts on a byte.
    const auto unpack = [&](const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
        for (std::uint32_t x = 0; x < count; ++x) {
            const std::uint32_t bit = x * static_cast<std::uint32_t>(bits);
            const unsigned shift = 8 - static_cast<unsigned>(bits) - (bit & 7);
            out[x] = level[(in[bit >> 3] >> shift) & top];
        }
    };
    const auto rowBytesOf = [bits](std::uint32_t pixels) {
        return (std::uint64_t{pixels} * static_cast<std::uint64_t>(bits) + 7) / 8;
    };
    if (tiff().IsTiled(t)) {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        if (!tiff().GetField(t, TIFFTAG_TILEWIDTH, &tileWidth) ||
            !tiff().GetField(t, TIFFTAG_TILELENGTH, &tileHeight) || tileWidth < 1 || tileHeight < 1)
            throw stillTiffRefusal("the TIFF's tiles have no size");
        const std::uint64_t rowBytes = rowBytesOf(tileWidth);
        if (tiff().TileRowSize64(t) != rowBytes || tiff().TileSize64(t) != rowBytes * tileHeight)
            throw stillTiffRefusal("the TIFF's tiles are not laid out as its tags say");
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(rowBytes * tileHeight));
        for (std::uint32_t y0 = 0; y0 < height; y0 += tileHeight)
            for (std::uint32_t x0 = 0; x0 < width; x0 += tileWidth) {
                if (tiff().ReadTile(t, tile.data(), x0, y0, 0, 0) < 0) stillTiffDecodeFailure(y0, height);
                const std::uint32_t count = std::min(tileWidth, width - x0);
                for (std::uint32_t r = 0; r < tileHeight && y0 + r < height; ++r)
                    unpack(tile.data() + r * rowBytes, image.scanLine(static_cast<int>(y0 + r)) + x0, count);
            }
        return;
    }
    const std::uint64_t rowBytes = rowBytesOf(width);
    if (tiff().ScanlineSize64(t) != rowBytes)
        throw stillTiffRefusal("the TIFF's rows are not laid out as its tags say");
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
    for (std::uint32_t y = 0; y < height; ++y) {
        if (tiff().ReadScanline(t, row.data(), y, 0) < 0) stillTiffDecodeFailure(y, height);
        unpack(row.data(), image.scanLine(static_cast<int>(y)), width);
    }
}

// The white the samples of a CIELab TIFF are relative to: its WhitePoint
// tag, or D50 without one (as Adobe's TIFF notes and libtiff take it).
std::optional<std::array<double, 2>> stillTiffWhitePoint(TIFF* t) {
    float* white = nullptr;
    if (!tiff().GetField(t, TIFFTAG_WHITEPOINT, &white) || !white) return std::nullopt;
    if (!(white[1] > 0) || !(white[0] > 0) || !(white[0] + white[1] < 1))
        throw stillTiffRefusal("the CIELab TIFF's white point is not a colour");
    return std::array<double, 2>{white[0], white[1]};
}

// CIELab samples, held in the image as if they were RGB, turned into sRGB
// in place.
void stillTiffLabToSRGB(QImage& image, std::optional<std::array<double, 2>> whitePoint) {
    const LabToSRGB convert(whitePoint);
    const int width = image.width();
    if (image.format() == QImage::Format_RGBX64) {
        for (int y = 0; y < image.height(); ++y) {
            auto* pixel = reinterpret_cast<std::uint16_t*>(image.scanLine(y));
            for (int x = 0; x < width; ++x, pixel += 4) {
                // L* over 0 … 65535; a* and b* signed, 256 to a unit.
                const auto rgb = convert(pixel[0] * (100.0 / 65535.0),
                                         static_cast<std::int16_t>(pixel[1]) / 256.0,
                                         static_cast<std::int16_t>(pixel[2]) / 256.0);
                for (int c = 0; c < 3; ++c)
                    pixel[c] = static_cast<std::uint16_t>(std::lround(rgb[static_cast<std::size_t>(c)] * 65535));
            }
        }
    } else {
        for (int y = 0; y < image.height(); ++y) {
            std::uint8_t* pixel = image.scanLine(y);
            for (int x = 0; x < width; ++x, pixel += 4) {
                // L* over 0 … 255; a* and b* signed bytes.
                const auto rgb = convert(pixel[0] * (100.0 / 255.0), static_cast<std::int8_t>(pixel[1]),
                                         static_cast<std::int8_t>(pixel[2]));
                for (int c = 0; c < 3; ++c)
                    pixel[c] = static_cast<std::uint8_t>(std::lround(rgb[static_cast<std::size_t>(c)] * 255));
            }
        }
    }
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
}

// Why libtiff could not open a file that starts as a TIFF: its first
// directory of tags ends beyond the end of the file (as when a file written
// samples first is cut short), or the tags are damaged.
StillImageError stillTiffOpenFailure(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        const auto size = static_cast<std::uint64_t>(info.st_size);
        unsigned char head[16] = {};
        const ssize_t got = ::pread(fd, head, sizeof head, 0);
        const bool little = got > 0 && head[0] == 'I';
        const auto word = [little](const unsigned char* at, int bytes) {
            std::uint64_t value = 0;
            for (int i = 0; i < bytes; ++i) value |= std::uint64_t{at[little ? i : bytes - 1 - i]} << (8 * i);
            return value;
        };
        // Classic TIFF: 4-byte offset, 2-byte count, 12-byte entries;
        // BigTIFF: 8, 8 and 20.
        const bool big = got >= 16 && word(head + 2, 2) == 43;
        const int offsetBytes = big ? 8 : 4, countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12;
        if (got >= 8 && (big || word(head + 2, 2) == 42)) {
            const std::uint64_t first = word(head + (big ? 8 : 4), offsetBytes);
            unsigned char count[8] = {};
            const bool cut = first >= size || size - first < static_cast<std::uint64_t>(countBytes) ||
                             ::pread(fd, count, static_cast<std::size_t>(countBytes), static_cast<off_t>(first)) !=
                                 countBytes ||
                             (size - first - static_cast<std::uint64_t>(countBytes)) /
                                     static_cast<std::uint64_t>(entryBytes) <
                                 word(count, countBytes);
            if (cut)
                return StillImageError(StillImageError::Kind::cannotDecode, "the file is cut short in its tags");
        }
    }
    return StillImageError(StillImageError::Kind::cannotDecode, "the TIFF's tags are damaged");
}

// The first row (from 0) whose strip or tile lies beyond the end of the
// file, checked before any sample is read: a file cut short is then said to
// be cut short, at the row where its data stops, whichever reader would
// have stumbled on it.
std::optional<std::uint32_t> stillTiffFirstMissingRow(TIFF* t, const StillTiffSource& source, std::uint32_t width,
                                                      std::uint32_t height) {
    const bool tiled = tiff().IsTiled(t);
    const std::uint32_t pieces = tiled ? tiff().NumberOfTiles(t) : tiff().NumberOfStrips(t);
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    if (pieces == 0 || !tiff().GetField(t, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) ||
        !tiff().GetField(t, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) || !offsets ||
        !counts)
        return std::nullopt; // the readers say what is wrong
    // Rows of the first piece of each band, pieces of every plane alike.
    std::uint32_t rowsPerPiece = height;
    std::uint32_t across = 1;
    if (tiled) {
        std::uint32_t tileWidth = 0;
        tiff().GetField(t, TIFFTAG_TILEWIDTH, &tileWidth);
        tiff().GetField(t, TIFFTAG_TILELENGTH, &rowsPerPiece);
        if (tileWidth < 1 || rowsPerPiece < 1) return std::nullopt;
        across = (width + tileWidth - 1) / tileWidth;
    } else {
        tiff().GetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerPiece);
        rowsPerPiece = std::clamp<std::uint32_t>(rowsPerPiece, 1, height);
    }
    const std::uint64_t perPlane = std::uint64_t{across} * ((height + rowsPerPiece - 1) / rowsPerPiece);
    const auto size = static_cast<std::uint64_t>(source.size);
    std::optional<std::uint32_t> first;
    for (std::uint32_t i = 0; i < pieces; ++i) {
        if (offsets[i] <= size && counts[i] <= size - offsets[i]) continue;
        const auto band = static_cast<std::uint32_t>((i % perPlane) / across);
        const std::uint64_t row = std::uint64_t{band} * rowsPerPiece;
        if (row < height && (!first || row < *first)) first = static_cast<std::uint32_t>(row);
    }
    return first;
}

// Layouts libtiff turns into colour itself, at 8 bits, premultiplied, on
// the stored grid (the caller applies the orientation, as for every other
// layout).
QImage stillTiffReadRGBA(TIFF* t, const StillTiffSource& source, std::uint32_t width,
                         std::uint32_t height) {
    char why[1024] = {};
    TIFFRGBAImage reader{};
    if (!tiff().RGBAImageBegin(&reader, t, 1, why)) {
        std::uint16_t photometric = 0, bits = 0, samples = 0, planar = 0;
        tiff().GetFieldDefaulted(t, TIFFTAG_PHOTOMETRIC, &photometric);
        tiff().GetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
        tiff().GetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
        tiff().GetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
        throw stillTiffRGBARefusal(photometric, bits, samples, planar == PLANARCONFIG_SEPARATE);
    }
    struct End {
        TIFFRGBAImage* reader;
        ~End() { tiff().RGBAImageEnd(reader); }
    } end{&reader};
    reader.req_orientation = reader.orientation;
    const bool alpha = reader.alpha != 0;
    QImage image =
        largeImage(static_cast<int>(width), static_cast<int>(height),
                   alpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888);
    if (image.isNull())
        throw StillImageError(StillImageError::Kind::cannotDecode,
                              "the image data cannot be decoded (out of memory)");
    // Packed as A B G R from the high byte down: R G B A in memory on a
    // little-endian machine, the order of the format above.
    auto* raster = reinterpret_cast<std::uint32_t*>(image.bits());
    if (!tiff().RGBAImageGet(&reader, raster, width, height) || !source.firstError.empty())
        stillTiffDecodeFailure(std::nullopt, height);
    if constexpr (std::endian::native == std::endian::big) {
        const std::size_t pixels = std::size_t{width} * height;
        for (std::size_t i = 0; i < pixels; ++i)
            raster[i] = __builtin_bswap32(raster[i]);
    }
    return image;
}

// ---- writing ----------------------------------------------------------------

enum StillTiffType : std::uint16_t { tiffShort = 3, tiffLong = 4, tiffRational = 5, tiffUndefined = 7 };

// One directory entry; `value` holds the bytes in the file's (the host's)
// byte order, and `field` the four bytes written in the entry when the
// entry comes ready-made from the metadata block.
struct StillTiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::string value;
    bool preset = false;
    std::array<char, 4> field{};
};

template <typename T>
void stillTiffAppend(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

template <typename T>
T stillTiffLoad(const std::string& bytes, std::size_t at) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

StillTiffEntry stillTiffShorts(std::uint16_t tag, const std::vector<std::uint16_t>& values) {
    StillTiffEntry entry{tag, tiffShort, static_cast<std::uint32_t>(values.size()), {}};
    for (const auto value : values) stillTiffAppend(entry.value, value);
    return entry;
}

StillTiffEntry stillTiffLongs(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
    StillTiffEntry entry{tag, tiffLong, static_cast<std::uint32_t>(values.size()), {}};
    for (const auto value : values) stillTiffAppend(entry.value, value);
    return entry;
}

StillTiffEntry stillTiffRationalOf(std::uint16_t tag, std::uint32_t numerator) {
    StillTiffEntry entry{tag, tiffRational, 1, {}};
    stillTiffAppend(entry.value, numerator);
    stillTiffAppend(entry.value, std::uint32_t{1});
    return entry;
}

StillImageError stillTiffWriteError(const std::string& why) {
    return StillImageError(StillImageError::Kind::cannotWrite, why);
}

// The metadata as a TIFF of its own, made by the metadata library: header,
// first directory, and the EXIF, GPS and other directories it points to.
// The block opens the output file as it is, so every offset in it stays
// true; the first directory's entries are then taken into ours. Nothing
// when there is no metadata.
std::string stillTiffMetadataBlock(const StillImageMetadata::Data* metadata) {
    if (!metadata || metadataEmpty(*metadata)) return {};
    return tiffMetadataBlock(*metadata);
}

// The entries of the block's first directory, their value fields as they
// are (offsets into the block, which sits at the start of the file).
std::vector<StillTiffEntry> stillTiffBlockEntries(const std::string& block) {
    std::vector<StillTiffEntry> entries;
    if (block.empty()) return entries;
    const auto malformed = [] { return stillTiffWriteError("the metadata cannot be added (malformed block)"); };
    if (block.size() < 8) throw malformed();
    const auto first = stillTiffLoad<std::uint32_t>(block, 4);
    if (first > block.size() - 2) throw malformed();
    const auto count = stillTiffLoad<std::uint16_t>(block, first);
    if (std::size_t{first} + 2 + 12 * std::size_t{count} > block.size()) throw malformed();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = first + 2 + 12 * i;
        StillTiffEntry entry;
        entry.tag = stillTiffLoad<std::uint16_t>(block, at);
        entry.type = stillTiffLoad<std::uint16_t>(block, at + 2);
        entry.count = stillTiffLoad<std::uint32_t>(block, at + 4);
        entry.preset = true;
        std::memcpy(entry.field.data(), block.data() + at + 8, 4);
        entries.push_back(entry);
    }
    return entries;
}

struct StillTiffLayout {
    QImage::Format rows;  ///< the format whose rows are written
    int samples;          ///< 3 or 4
    int bits;             ///< 8 or 16
    std::uint16_t alpha;  ///< EXTRASAMPLE_* for the fourth sample
};

// How each pixel format is stored; nothing for formats left to Qt's writer
// (grey, indexed, floating point and the rest).
std::optional<StillTiffLayout> stillTiffLayout(QImage::Format format) {
    switch (format) {
    case QImage::Format_RGBX64: return StillTiffLayout{format, 3, 16, 0};
    case QImage::Format_RGBA64: return StillTiffLayout{format, 4, 16, EXTRASAMPLE_UNASSALPHA};
    case QImage::Format_RGBA64_Premultiplied: return StillTiffLayout{format, 4, 16, EXTRASAMPLE_ASSOCALPHA};
    case QImage::Format_RGB888:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGB32: return StillTiffLayout{QImage::Format_RGBX8888, 3, 8, 0};
    case QImage::Format_RGBA8888:
    case QImage::Format_ARGB32: return StillTiffLayout{QImage::Format_RGBA8888, 4, 8, EXTRASAMPLE_UNASSALPHA};
    // Kept premultiplied: dividing 8-bit samples by alpha would lose them.
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_ARGB32_Premultiplied:
        return StillTiffLayout{QImage::Format_RGBA8888_Premultiplied, 4, 8, EXTRASAMPLE_ASSOCALPHA};
    default: return std::nullopt;
    }
}

// Rows `first` … `first + count` of `image` as stored samples, appended to
// `out`.
void stillTiffPackRows(const QImage& image, const StillTiffLayout& layout, int first, int count, std::string& out) {
    const int width = image.width();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * layout.samples * layout.bits / 8;
    QImage converted;
    const QImage* rows = &image;
    int y0 = first;
    if (image.format() != layout.rows) {
        // A view of the band, converted alone: never a copy of the whole still.
        const QImage band(image.constScanLine(first), width, count, image.bytesPerLine(), image.format());
        converted = band.convertToFormat(layout.rows);
        if (converted.isNull()) throw stillTiffWriteError("the image cannot be encoded (out of memory)");
        rows = &converted;
        y0 = 0;
    }
    const std::size_t start = out.size();
    out.resize(start + rowBytes * static_cast<std::size_t>(count));
    char* to = out.data() + start;
    for (int y = 0; y < count; ++y, to += rowBytes) {
        const uchar* from = rows->constScanLine(y0 + y);
        if (layout.samples == 4) {
            std::memcpy(to, from, rowBytes);
        } else if (layout.bits == 16) {
            const auto* in = reinterpret_cast<const std::uint16_t*>(from);
            auto* sample = reinterpret_cast<std::uint16_t*>(to);
            for (int x = 0; x < width; ++x, in += 4, sample += 3) {
                sample[0] = in[0];
                sample[1] = in[1];
                sample[2] = in[2];
            }
        } else {
            const uchar* in = from;
            for (int x = 0; x < width; ++x, in += 4) std::memcpy(to + 3 * static_cast<std::size_t>(x), in, 3);
        }
    }
}

// The Orientation tag, 1 when it is missing or holds no EXIF value.
int stillTiffOrientation(TIFF* t) {
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    tiff().GetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

} // namespace

QImage readTiff(int fd, int& orientation) {
    tiff();
    const auto handle = stillTiffOpen(fd);
    if (!handle) throw stillTiffOpenFailure(fd);
    TIFF* const t = handle->tiff.get();
    const StillTiffSource& source = handle->source;
    std::uint32_t width = 0, height = 0;
    if (!tiff().GetField(t, TIFFTAG_IMAGEWIDTH, &width) ||
        !tiff().GetField(t, TIFFTAG_IMAGELENGTH, &height) || width < 1 || height < 1)
        throw StillImageError(StillImageError::Kind::cannotDecode,
                              "the TIFF declares no image size");
    if (!StillImageLimits::allows(width, height))
        throw StillImageError(StillImageError::Kind::tooLarge, StillImageLimits::refusal(width, height));
    orientation = stillTiffOrientation(t);
    const StillTiffReadLayout layout = stillTiffClassify(t);
    if (const auto missing = stillTiffFirstMissingRow(t, source, width, height))
        throw StillImageError(StillImageError::Kind::cannotDecode,
                              fmt::format("the file is cut short: its image data from row {} of {} is missing",
                                          *missing + 1, height));

    QImage image;
    if (layout.ownSamples) {
        image = largeImage(static_cast<int>(width), static_cast<int>(height), layout.format);
        if (image.isNull())
            throw StillImageError(StillImageError::Kind::cannotDecode,
                                  "the image data cannot be decoded (out of memory)");
        if (layout.packedGrey)
            stillTiffReadPackedGrey(t, layout, image);
        else if (layout.bits == 16)
            stillTiffReadSamples<std::uint16_t>(t, layout, image);
        else
            stillTiffReadSamples<std::uint8_t>(t, layout, image);
        if (layout.lab) stillTiffLabToSRGB(image, stillTiffWhitePoint(t));
    } else {
        image = stillTiffReadRGBA(t, source, width, height);
    }

    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    if (!layout.lab && tiff().GetField(t, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize > 0) {
        const QColorSpace space =
            QColorSpace::fromIccProfile(QByteArray(static_cast<const char*>(icc), static_cast<qsizetype>(iccSize)));
        if (space.isValid()) image.setColorSpace(space);
    }
    float resolutionX = 0, resolutionY = 0;
    std::uint16_t unit = RESUNIT_INCH;
    tiff().GetField(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (tiff().GetField(t, TIFFTAG_XRESOLUTION, &resolutionX) && tiff().GetField(t, TIFFTAG_YRESOLUTION, &resolutionY) &&
        (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER) && resolutionX > 0 && resolutionY > 0) {
        const double perMeter = unit == RESUNIT_INCH ? 100 / 2.54 : 100;
        image.setDotsPerMeterX(static_cast<int>(std::lround(resolutionX * perMeter)));
        image.setDotsPerMeterY(static_cast<int>(std::lround(resolutionY * perMeter)));
    }
    return image;
}

StillTiffTags::StillTiffTags(StillTiffTags&& other) noexcept
    : m_map(std::exchange(other.m_map, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_bytes(std::move(other.m_bytes)) {}

StillTiffTags::~StillTiffTags() {
    if (m_map) ::munmap(m_map, m_size);
}

std::optional<StillTiffTags> StillTiffTags::read(int fd) {
    const auto handle = stillTiffOpen(fd);
    if (!handle) return std::nullopt;
    TIFF* const t = handle->tiff.get();
    const bool tiled = tiff().IsTiled(t);
    const std::uint32_t pieces = tiled ? tiff().NumberOfTiles(t) : tiff().NumberOfStrips(t);
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    if (!tiff().GetField(t, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) ||
        !tiff().GetField(t, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) || !offsets || !counts)
        return std::nullopt;
    const auto size = static_cast<std::uint64_t>(handle->source.size);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> samples;
    samples.reserve(pieces);
    for (std::uint32_t i = 0; i < pieces; ++i) {
        const std::uint64_t from = std::min(offsets[i], size);
        samples.emplace_back(from, std::min(size, from + std::min(counts[i], size)));
    }
    std::sort(samples.begin(), samples.end());

    // Pages never written stay unallocated and read as zeros.
    StillTiffTags tags;
    tags.m_size = static_cast<std::size_t>(size);
    void* map = ::mmap(nullptr, tags.m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) return std::nullopt;
    tags.m_map = map;
    char* const base = static_cast<char*>(map);
    const auto fill = [&](std::uint64_t from, std::uint64_t to) {
        std::uint64_t at = from;
        while (at < to) {
            const ssize_t n = ::pread(fd, base + at, static_cast<std::size_t>(to - at), static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            at += static_cast<std::uint64_t>(n);
        }
        return true;
    };
    std::uint64_t at = 0;
    for (const auto& [from, to] : samples) {
        if (from > at && !fill(at, from)) return std::nullopt;
        at = std::max(at, to);
    }
    if (at < size && !fill(at, size)) return std::nullopt;
    tags.m_bytes = QByteArray::fromRawData(base, static_cast<qsizetype>(tags.m_size));
    return tags;
}

std::optional<StillHeader> tiffHeader(int fd, int& orientation) {
    const auto handle = stillTiffOpen(fd);
    if (!handle) return std::nullopt;
    TIFF* const t = handle->tiff.get();
    orientation = stillTiffOrientation(t);
    std::uint32_t width = 0, height = 0;
    if (!tiff().GetField(t, TIFFTAG_IMAGEWIDTH, &width) ||
        !tiff().GetField(t, TIFFTAG_IMAGELENGTH, &height) || width < 1 || height < 1 ||
        width > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
        height > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    StillHeader header;
    header.size = QSize(static_cast<int>(width), static_cast<int>(height));
    bool lab = false;
    try {
        const auto layout = stillTiffClassify(t);
        header.bitsPerChannel = layout.ownSamples && layout.bits == 16 ? 16 : 8;
        lab = layout.lab;
    } catch (const StillImageError&) {
        // Refused when read, with its reason; the header still stands.
    }
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    // A CIELab still is read as sRGB, whatever profile it carries.
    if (!lab && tiff().GetField(t, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc)
        header.profileName = iccProfileDescription(static_cast<const std::uint8_t*>(icc), iccSize);
    return header;
}

bool writeTiff(const QImage& image, const StillImageMetadata::Data* metadata, const StillByteSink& sink) {
    const auto layout = stillTiffLayout(image.format());
    if (!layout) return false;
    const auto width = static_cast<std::uint32_t>(image.width());
    const auto height = static_cast<std::uint32_t>(image.height());
    const std::uint64_t rowBytes = std::uint64_t{width} * layout->samples * layout->bits / 8;

    // Strips of about 256 KiB: small enough for any reader, few enough that
    // their tables stay short.
    const auto rowsPerStrip =
        static_cast<std::uint32_t>(std::clamp<std::uint64_t>((256 << 10) / std::max<std::uint64_t>(rowBytes, 1), 1,
                                                             height));
    const std::uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;

    std::string head = stillTiffMetadataBlock(metadata);
    const std::vector<StillTiffEntry> fromMetadata = stillTiffBlockEntries(head);

    // Our entries; where the metadata has one of the same tag that is not
    // about the layout (orientation, resolution), the metadata's wins.
    std::map<std::uint16_t, StillTiffEntry> entries;
    const auto put = [&entries](StillTiffEntry entry) { entries[entry.tag] = std::move(entry); };
    put(stillTiffLongs(TIFFTAG_IMAGEWIDTH, {width}));
    put(stillTiffLongs(TIFFTAG_IMAGELENGTH, {height}));
    put(stillTiffShorts(TIFFTAG_BITSPERSAMPLE,
                        std::vector<std::uint16_t>(static_cast<std::size_t>(layout->samples),
                                                   static_cast<std::uint16_t>(layout->bits))));
    put(stillTiffShorts(TIFFTAG_COMPRESSION, {COMPRESSION_NONE}));
    put(stillTiffShorts(TIFFTAG_PHOTOMETRIC, {PHOTOMETRIC_RGB}));
    put(stillTiffLongs(TIFFTAG_STRIPOFFSETS, std::vector<std::uint32_t>(strips, 0)));
    put(stillTiffShorts(TIFFTAG_SAMPLESPERPIXEL, {static_cast<std::uint16_t>(layout->samples)}));
    put(stillTiffLongs(TIFFTAG_ROWSPERSTRIP, {rowsPerStrip}));
    std::vector<std::uint32_t> counts(strips, static_cast<std::uint32_t>(rowBytes * rowsPerStrip));
    counts.back() = static_cast<std::uint32_t>(rowBytes * (height - rowsPerStrip * (strips - 1)));
    put(stillTiffLongs(TIFFTAG_STRIPBYTECOUNTS, counts));
    put(stillTiffShorts(TIFFTAG_PLANARCONFIG, {PLANARCONFIG_CONTIG}));
    if (layout->samples == 4) put(stillTiffShorts(TIFFTAG_EXTRASAMPLES, {layout->alpha}));
    if (layout->bits == 16)
        put(stillTiffShorts(TIFFTAG_SAMPLEFORMAT,
                            std::vector<std::uint16_t>(static_cast<std::size_t>(layout->samples), SAMPLEFORMAT_UINT)));
    const QByteArray icc = image.colorSpace().isValid() ? image.colorSpace().iccProfile() : QByteArray();
    if (!icc.isEmpty()) {
        StillTiffEntry profile{TIFFTAG_ICCPROFILE, tiffUndefined, static_cast<std::uint32_t>(icc.size()),
                               std::string(icc.constData(), static_cast<std::size_t>(icc.size()))};
        put(std::move(profile));
    }
    std::set<std::uint16_t> layoutTags;
    for (const auto& [tag, entry] : entries) layoutTags.insert(tag);
    // Defaults the metadata may replace: upright, and the image's resolution.
    put(stillTiffShorts(TIFFTAG_ORIENTATION, {ORIENTATION_TOPLEFT}));
    put(stillTiffRationalOf(TIFFTAG_XRESOLUTION,
                            static_cast<std::uint32_t>(std::max(1L, std::lround(image.dotsPerMeterX() * 0.0254)))));
    put(stillTiffRationalOf(TIFFTAG_YRESOLUTION,
                            static_cast<std::uint32_t>(std::max(1L, std::lround(image.dotsPerMeterY() * 0.0254)))));
    put(stillTiffShorts(TIFFTAG_RESOLUTIONUNIT, {RESUNIT_INCH}));
    for (const auto& entry : fromMetadata)
        if (!layoutTags.count(entry.tag)) entries[entry.tag] = entry;

    // File: the metadata block (or a bare header), our directory, the values
    // that do not fit in an entry, then the samples.
    const auto align = [](std::uint64_t at, std::uint64_t to) { return (at + to - 1) / to * to; };
    if (head.empty()) {
        head = std::endian::native == std::endian::little ? std::string("II*\0", 4) : std::string("MM\0*", 4);
        stillTiffAppend(head, std::uint32_t{8});
    }
    const std::uint64_t directory = align(head.size(), 4);
    std::uint64_t valuesAt = directory + 2 + 12 * entries.size() + 4;
    std::uint64_t valuesEnd = valuesAt;
    for (const auto& [tag, entry] : entries)
        if (!entry.preset && entry.value.size() > 4) valuesEnd = align(valuesEnd, 4) + entry.value.size();
    const std::uint64_t samplesAt = align(valuesEnd, 16);
    const std::uint64_t end = samplesAt + rowBytes * height;
    if (end > std::numeric_limits<std::uint32_t>::max())
        throw stillTiffWriteError("the image cannot be encoded (too large for a TIFF file)");
    std::vector<std::uint32_t> offsets(strips);
    for (std::uint32_t s = 0; s < strips; ++s)
        offsets[s] = static_cast<std::uint32_t>(samplesAt + std::uint64_t{s} * rowsPerStrip * rowBytes);
    entries[TIFFTAG_STRIPOFFSETS] = stillTiffLongs(TIFFTAG_STRIPOFFSETS, offsets);

    const std::uint32_t directoryOffset = static_cast<std::uint32_t>(directory);
    std::memcpy(head.data() + 4, &directoryOffset, 4);
    head.resize(directory, '\0');
    std::string values;
    stillTiffAppend(head, static_cast<std::uint16_t>(entries.size()));
    for (const auto& [tag, entry] : entries) {
        stillTiffAppend(head, entry.tag);
        stillTiffAppend(head, entry.type);
        stillTiffAppend(head, entry.count);
        if (entry.preset) {
            head.append(entry.field.data(), 4);
        } else if (entry.value.size() <= 4) {
            std::string field = entry.value;
            field.resize(4, '\0');
            head += field;
        } else {
            values.resize(align(values.size(), 4), '\0');
            stillTiffAppend(head, static_cast<std::uint32_t>(valuesAt + values.size()));
            values += entry.value;
        }
    }
    stillTiffAppend(head, std::uint32_t{0});
    head += values;
    head.resize(samplesAt, '\0');
    if (!sink(head)) throw stillTiffWriteError("the file cannot be written");

    // Samples in pieces of a few megabytes, one buffer reused.
    const int band = static_cast<int>(std::clamp<std::uint64_t>((4 << 20) / std::max<std::uint64_t>(rowBytes, 1), 1,
                                                                height));
    std::string chunk;
    chunk.reserve(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(band));
    for (int y = 0; y < static_cast<int>(height); y += band) {
        const int count = std::min(band, static_cast<int>(height) - y);
        chunk.clear();
        stillTiffPackRows(image, *layout, y, count, chunk);
        if (!sink(chunk)) throw stillTiffWriteError("the file cannot be written");
    }
    return true;
}

} // namespace reelkit::detail
