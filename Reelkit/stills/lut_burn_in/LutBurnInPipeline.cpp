#include "stills/lut_burn_in/LutBurnInPipeline.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <QColorSpace>

#include <fmt/format.h>

#include "platform/StillImageFile.h"
#include "platform/UsableCores.h"
#include "stills/lut_burn_in/OutputQColorSpace.h"

namespace reelkit {

LutBurnInBakeError LutBurnInBakeError::cannotReadImage(const std::filesystem::path& path, const std::string& why) {
    return {Kind::cannotReadImage, "Could not read image: " + path.string() + " (" + why + ")"};
}

LutBurnInBakeError LutBurnInBakeError::cubeTooLarge(int edge) {
    return {Kind::cubeTooLarge,
            fmt::format("LUT cube size {} exceeds the maximum Core Image supports (128).", edge)};
}

LutBurnInBakeError LutBurnInBakeError::unsupportedColorSpace() {
    return {Kind::unsupportedColorSpace,
            "The selected output colorspace is unavailable on this system."};
}

LutBurnInBakeError LutBurnInBakeError::renderFailed() {
    return {Kind::renderFailed, "LUT render failed"};
}

namespace {

// Where x in [0, 1] falls between the points of an axis of `edge` points.
struct LutBakeAxis {
    int index;
    float fraction;
};

inline LutBakeAxis lutBakeAxis(float x, int edge) {
    const float p = x * static_cast<float>(edge - 1);
    const int i = std::min(edge - 2, static_cast<int>(p));
    return {i, p - static_cast<float>(i)};
}

// Runs `work(first, last)` over [0, rows) in bands, one per core.
template <typename Work> void lutBakeParallelRows(int rows, const Work& work) {
    const int bands = std::clamp(rows / 16, 1, usableCores());
    if (bands == 1) {
        work(0, rows);
        return;
    }
    std::vector<std::jthread> threads;
    threads.reserve(static_cast<std::size_t>(bands - 1));
    for (int band = 1; band < bands; ++band)
        threads.emplace_back(
            [&work, band, bands, rows] { work(rows * band / bands, rows * (band + 1) / bands); });
    work(0, rows / bands);
}

// Rewrites the RGB of every four-channel pixel of `image` through `sampler`;
// the fourth channel (alpha) stays. `Sample` is quint8 or quint16.
template <typename Sample> void lutBakeRewrite(QImage& image, const LutBurnInLUTSampler& sampler) {
    constexpr float maximum = static_cast<float>(std::numeric_limits<Sample>::max());
    constexpr float toUnit = 1.0f / maximum;
    const int width = image.width();
    const qsizetype stride = image.bytesPerLine();
    uchar* const bits = image.bits();
    lutBakeParallelRows(image.height(), [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            auto* pixel = reinterpret_cast<Sample*>(bits + stride * y);
            for (int x = 0; x < width; ++x, pixel += 4) {
                const auto out =
                    sampler.apply(pixel[0] * toUnit, pixel[1] * toUnit, pixel[2] * toUnit);
                for (int c = 0; c < 3; ++c)
                    pixel[c] = static_cast<Sample>(
                        std::clamp(out[static_cast<std::size_t>(c)], 0.0f, 1.0f) * maximum + 0.5f);
            }
        }
    });
}

} // namespace

LutBurnInLUTSampler::LutBurnInLUTSampler(const CubeLUT& lut) {
    // The same arithmetic as a colour matrix: a reciprocal and a bias, in
    // 32-bit float.
    const bool unitDomain = lut.domainMin == std::array<float, 3>{0, 0, 0} &&
                            lut.domainMax == std::array<float, 3>{1, 1, 1};
    if (!unitDomain) {
        for (std::size_t c = 0; c < 3; ++c) {
            const float reciprocal = 1.0f / (lut.domainMax[c] - lut.domainMin[c]);
            m_scale[c] = reciprocal;
            m_offset[c] = -lut.domainMin[c] * reciprocal;
        }
    }
    if (lut.dimension.kind == CubeLUT::Kind::threeD) {
        if (lut.dimension.size > maximumEdge)
            throw LutBurnInBakeError::cubeTooLarge(lut.dimension.size);
        m_edge = lut.dimension.size;
        m_table = lut.values;
        return;
    }
    // A 1D table is three independent curves, looked up linearly on all of
    // their rows: resampling a long curve to fewer points would cut its
    // knees and shoulders.
    m_isCube = false;
    m_edge = lut.dimension.size;
    m_table = lut.values;
}

std::array<float, 3> LutBurnInLUTSampler::apply(float red, float green, float blue) const {
    const float r = std::clamp(red * m_scale[0] + m_offset[0], 0.0f, 1.0f);
    const float g = std::clamp(green * m_scale[1] + m_offset[1], 0.0f, 1.0f);
    const float b = std::clamp(blue * m_scale[2] + m_offset[2], 0.0f, 1.0f);
    const LutBakeAxis ar = lutBakeAxis(r, m_edge);
    const LutBakeAxis ag = lutBakeAxis(g, m_edge);
    const LutBakeAxis ab = lutBakeAxis(b, m_edge);
    const float* table = m_table.data();
    if (!m_isCube) {
        const auto curve = [table](const LutBakeAxis& axis, int c) {
            const float low = table[3 * axis.index + c];
            const float high = table[3 * (axis.index + 1) + c];
            return low + (high - low) * axis.fraction;
        };
        return {curve(ar, 0), curve(ag, 1), curve(ab, 2)};
    }
    const std::size_t n = static_cast<std::size_t>(m_edge);
    const std::size_t gStep = 3 * n;
    const std::size_t bStep = 3 * n * n;
    const float* c000 = table + 3 * static_cast<std::size_t>(ar.index) +
                        gStep * static_cast<std::size_t>(ag.index) +
                        bStep * static_cast<std::size_t>(ab.index);
    std::array<float, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        const float* p = c000 + c;
        // Along red, then green, then blue.
        const float x00 = p[0] + (p[3] - p[0]) * ar.fraction;
        const float x10 = p[gStep] + (p[gStep + 3] - p[gStep]) * ar.fraction;
        const float x01 = p[bStep] + (p[bStep + 3] - p[bStep]) * ar.fraction;
        const float x11 =
            p[bStep + gStep] + (p[bStep + gStep + 3] - p[bStep + gStep]) * ar.fraction;
        const float y0 = x00 + (x10 - x00) * ag.fraction;
        const float y1 = x01 + (x11 - x01) * ag.fraction;
        out[c] = y0 + (y1 - y0) * ab.fraction;
    }
    return out;
}

std::optional<LutBurnInSourceInfo>
LutBurnInPipeline::sourceInfo(const std::filesystem::path& file) {
    const auto header = StillImageFile::readHeader(file);
    if (!header) return std::nullopt;
    return LutBurnInSourceInfo{PixelSize{header->size.width(), header->size.height()},
                               header->bitsPerChannel, header->profileName};
}

LutBurnInPipeline::Output LutBurnInPipeline::bake(const std::filesystem::path& source,
                                                  const CubeLUT& lut, OutputColorSpace space) {
    QImage image;
    try {
        image = StillImageFile::read(source);
    } catch (const StillImageError& error) {
        // Says why: not a regular file, empty, not an image, cut short, a
        // layout that is refused (a bake over it would be wrong).
        throw LutBurnInBakeError::cannotReadImage(source, error.what());
    }
    const QImage::Format format = image.format();
    const bool deep = format == QImage::Format_RGBA64 || format == QImage::Format_RGBX64 ||
                      format == QImage::Format_RGBA64_Premultiplied ||
                      format == QImage::Format_Grayscale16;
    return bake(std::move(image), lut, space, deep);
}

LutBurnInPipeline::Output LutBurnInPipeline::bake(QImage image, const CubeLUT& lut,
                                                  OutputColorSpace space, bool deepSource) {
    if (image.isNull()) throw LutBurnInBakeError::renderFailed();
    const LutBurnInLUTSampler sampler(lut);
    const QColorSpace tag = outputQColorSpace(space);
    if (!tag.isValid()) throw LutBurnInBakeError::unsupportedColorSpace();

    // Converted in place where the depth stays (32-bit Qt formats to 8-bit
    // RGBA, premultiplied to straight 16-bit), so a large still is not held
    // twice; premultiplied colours are divided out first.
    const bool alpha = image.hasAlphaChannel();
    const bool deep = deepSource || isHDR(space);
    if (deep) {
        image.convertTo(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
        if (image.isNull()) throw LutBurnInBakeError::renderFailed();
        lutBakeRewrite<quint16>(image, sampler);
    } else {
        image.convertTo(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
        if (image.isNull()) throw LutBurnInBakeError::renderFailed();
        lutBakeRewrite<quint8>(image, sampler);
    }
    image.setColorSpace(tag);
    return Output{std::move(image), {}};
}

} // namespace reelkit
