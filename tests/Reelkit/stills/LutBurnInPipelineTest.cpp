#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <utility>

#include <QColorSpace>
#include <QFile>

#include <fmt/format.h>

#include "StillsTestImages.h"
#include "stills/lut_burn_in/LutBurnInPipeline.h"
#include "stills/lut_burn_in/OutputQColorSpace.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using test::TempDir;
using test::stills::runTool;
using test::stills::save;

// The independent engine the floats are checked against: OpenColorIO's
// FileTransform with linear interpolation.
constexpr const char* pipelineOracleScript = R"(
import sys
import numpy as np
import PyOpenColorIO as ocio
cube, inputs, outputs = sys.argv[1:4]
rgb = np.fromfile(inputs, dtype=np.float32)
config = ocio.Config.CreateRaw()
transform = ocio.FileTransform(src=cube, interpolation=ocio.INTERP_LINEAR)
config.getProcessor(transform).getDefaultCPUProcessor().applyRGB(rgb)
rgb.astype(np.float32).tofile(outputs)
)";

constexpr const char* pipelinePython = "/usr/bin/python3";

bool pipelineOracleAvailable() {
    const auto run = runTool(pipelinePython, {"-c", "import numpy, PyOpenColorIO"});
    return run && run->exitCode == 0;
}

// A smooth table with a pseudo-random wobble, so that neighbouring entries
// differ and a wrong index or weight shows.
struct PipelineTable {
    CubeLUT lut;
    std::string text;
};

PipelineTable pipelineTable(CubeLUT::Kind kind, int size, std::array<float, 3> lo = {0, 0, 0},
                            std::array<float, 3> hi = {1, 1, 1}) {
    PipelineTable table;
    table.lut.dimension = {kind, size};
    table.lut.domainMin = lo;
    table.lut.domainMax = hi;
    const std::size_t rows = kind == CubeLUT::Kind::oneD
                                 ? static_cast<std::size_t>(size)
                                 : static_cast<std::size_t>(size) * size * size;
    std::uint32_t seed = 12345;
    const auto wobble = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f * 0.2f - 0.1f;
    };
    std::string text = kind == CubeLUT::Kind::oneD ? fmt::format("LUT_1D_SIZE {}\n", size)
                                                   : fmt::format("LUT_3D_SIZE {}\n", size);
    text += fmt::format("DOMAIN_MIN {} {} {}\nDOMAIN_MAX {} {} {}\n", lo[0], lo[1], lo[2], hi[0],
                        hi[1], hi[2]);
    table.lut.values.reserve(rows * 3);
    for (std::size_t row = 0; row < rows; ++row) {
        const float t = static_cast<float>(row) / static_cast<float>(rows - 1);
        for (int c = 0; c < 3; ++c) {
            // Written and kept with six decimals, so that both readers start
            // from the same floats.
            const float value =
                std::round((0.2f + 0.6f * t * (1.0f + 0.3f * c) + wobble()) * 1e6f) / 1e6f;
            table.lut.values.push_back(value);
            text += fmt::format("{:.6f}{}", value, c == 2 ? "\n" : " ");
        }
    }
    table.text = std::move(text);
    return table;
}

std::vector<float> pipelineSamples(std::array<float, 3> lo, std::array<float, 3> hi) {
    std::vector<float> samples;
    // The corners and edges of the domain, a little outside it, and a grid
    // that falls between table points.
    for (const float t : {-0.2f, 0.0f, 1.0f, 1.3f})
        for (int c = 0; c < 3; ++c)
            samples.push_back(lo[c] + (hi[c] - lo[c]) * t);
    std::uint32_t seed = 777;
    for (int i = 0; i < 3000; ++i) {
        for (int c = 0; c < 3; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const float t = static_cast<float>(seed >> 8) / 16777216.0f;
            samples.push_back(lo[c] + (hi[c] - lo[c]) * t);
        }
    }
    return samples;
}

std::vector<float> pipelineOracle(const TempDir& dir, const std::filesystem::path& table,
                                  const std::vector<float>& samples) {
    const auto script = dir.write("oracle.py", pipelineOracleScript);
    const auto in = dir / "in.f32";
    const auto out = dir / "out.f32";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * 4));
    const auto run =
        runTool(pipelinePython, {script.string(), table.string(), in.string(), out.string()});
    EXPECT_TRUE(run && run->exitCode == 0) << (run ? run->output : "python3 did not run");
    std::vector<float> result(samples.size());
    std::ifstream(out, std::ios::binary)
        .read(reinterpret_cast<char*>(result.data()),
              static_cast<std::streamsize>(result.size() * 4));
    return result;
}

void expectPipelineMatches(const LutBurnInLUTSampler& sampler, const std::vector<float>& samples,
                           const std::vector<float>& expected) {
    int mismatches = 0;
    for (std::size_t i = 0; i + 2 < samples.size() && mismatches < 5; i += 3) {
        const auto got = sampler.apply(samples[i], samples[i + 1], samples[i + 2]);
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::fabs(got[c] - expected[i + c]) > 1e-5f) {
                ++mismatches;
                ADD_FAILURE() << fmt::format("input ({}, {}, {}) channel {}: {} against {}",
                                             samples[i], samples[i + 1], samples[i + 2], c, got[c],
                                             expected[i + c]);
            }
        }
    }
}

struct PipelineOracleCase {
    CubeLUT::Kind kind;
    int size;
    std::array<float, 3> lo;
    std::array<float, 3> hi;
};

TEST(LutBurnInPipelineTest, LooksUpLikeOpenColorIO) {
    if (!pipelineOracleAvailable())
        GTEST_SKIP() << "python3 with numpy and PyOpenColorIO is not installed";
    const std::vector<PipelineOracleCase> cases{
        {CubeLUT::Kind::threeD, 2, {0, 0, 0}, {1, 1, 1}},
        {CubeLUT::Kind::threeD, 17, {0, 0, 0}, {1, 1, 1}},
        {CubeLUT::Kind::threeD, 33, {0, 0, 0}, {1, 1, 1}},
        {CubeLUT::Kind::threeD, 65, {0, 0, 0}, {1, 1, 1}},
        {CubeLUT::Kind::threeD, 128, {0, 0, 0}, {1, 1, 1}},
        {CubeLUT::Kind::threeD, 17, {-0.1f, 0.0f, 0.05f}, {1.5f, 4.0f, 1.0001f}},
        {CubeLUT::Kind::oneD, 2, {0, 0, 0}, {1, 1, 1}},
        {CubeLUT::Kind::oneD, 128, {0, 0, 0}, {1, 1, 1}},
        {CubeLUT::Kind::oneD, 128, {0, 0, 0}, {4, 4, 4}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(fmt::format("{} table of {} with domain {} to {}",
                                 test.kind == CubeLUT::Kind::oneD ? "1D" : "3D", test.size,
                                 test.lo[0], test.hi[0]));
        TempDir dir;
        const auto table = pipelineTable(test.kind, test.size, test.lo, test.hi);
        const auto cube = dir.write("table.cube", table.text);
        const auto samples = pipelineSamples(test.lo, test.hi);
        expectPipelineMatches(LutBurnInLUTSampler(table.lut), samples,
                              pipelineOracle(dir, cube, samples));
    }
}

TEST(LutBurnInPipelineTest, KeepsLongCurvesWhole) {
    // A knee that falls between the points of a coarser grid: a curve cut
    // to fewer points would round it off, by several code values.
    constexpr int rows = 4096;
    constexpr int kneeRow = 1638;
    const auto exact = [](double x) {
        const double knee = static_cast<double>(kneeRow) / (rows - 1);
        return x < knee ? 2.0 * x : 2.0 * knee + 0.05 * (x - knee);
    };
    CubeLUT knee;
    knee.dimension = {CubeLUT::Kind::oneD, rows};
    for (int i = 0; i < rows; ++i) {
        const auto y = static_cast<float>(exact(static_cast<double>(i) / (rows - 1)));
        knee.values.insert(knee.values.end(), {y, y, y});
    }
    const LutBurnInLUTSampler sampler(knee);
    EXPECT_EQ(sampler.edge(), rows);
    double worst = 0;
    for (int i = 0; i <= 65535; i += 7) {
        const float x = static_cast<float>(i) / 65535.0f;
        worst =
            std::max(worst, std::fabs(static_cast<double>(sampler.apply(x, x, x)[1]) - exact(x)));
    }
    EXPECT_LT(worst * 65535, 1.0) << "worst difference in 16-bit code values";

    if (!pipelineOracleAvailable())
        GTEST_SKIP() << "python3 with numpy and PyOpenColorIO is not installed";
    for (const int size : {129, 1024, 4096}) {
        SCOPED_TRACE(size);
        TempDir dir;
        const std::array<float, 3> lo{0, -0.5f, 0}, hi{1, 2, 1};
        const auto table = pipelineTable(CubeLUT::Kind::oneD, size, lo, hi);
        const auto cube = dir.write("table.cube", table.text);
        const auto samples = pipelineSamples(lo, hi);
        expectPipelineMatches(LutBurnInLUTSampler(table.lut), samples,
                              pipelineOracle(dir, cube, samples));
    }
}

TEST(LutBurnInPipelineTest, OneDimensionalChannelsStayApart) {
    // Red is the identity, green and blue are constant 0.
    CubeLUT lut;
    lut.dimension = {CubeLUT::Kind::oneD, 2};
    lut.values = {0, 0, 0, 1, 0, 0};
    const LutBurnInLUTSampler sampler(lut);
    for (const float red : {0.0f, 0.3f, 1.0f}) {
        const auto out = sampler.apply(red, 0.7f, 0.9f);
        EXPECT_FLOAT_EQ(out[0], red);
        EXPECT_EQ(out[1], 0.0f);
        EXPECT_EQ(out[2], 0.0f);
    }
}

TEST(LutBurnInPipelineTest, RefusesCubesAbove128Points) {
    CubeLUT lut;
    lut.dimension = {CubeLUT::Kind::threeD, 129};
    lut.values.assign(3ull * 129 * 129 * 129, 0.5f);
    try {
        LutBurnInLUTSampler sampler(lut);
        FAIL() << "a 129-point cube was accepted";
    } catch (const LutBurnInBakeError& error) {
        EXPECT_EQ(error.kind(), LutBurnInBakeError::Kind::cubeTooLarge);
        EXPECT_STREQ(error.what(),
                     "LUT cube size 129 exceeds the maximum Core Image supports (128).");
    }
}

CubeLUT pipelineInvert() {
    // 1 − x on every channel, as a 2-point cube.
    CubeLUT lut;
    lut.dimension = {CubeLUT::Kind::threeD, 2};
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                lut.values.insert(lut.values.end(), {1.0f - r, 1.0f - g, 1.0f - b});
    return lut;
}

TEST(LutBurnInPipelineTest, BakesStoredValuesWithAlphaKeptAndTheDepthTheTargetNeeds) {
    struct Case {
        QImage::Format format;
        OutputColorSpace space;
        bool deepSource;
        QImage::Format expected;
    };
    const std::vector<Case> cases{
        {QImage::Format_RGB32, OutputColorSpace::sRGB, false, QImage::Format_RGBX8888},
        {QImage::Format_ARGB32, OutputColorSpace::rec709G24, false, QImage::Format_RGBA8888},
        {QImage::Format_RGB32, OutputColorSpace::rec2100HLG, false, QImage::Format_RGBX64},
        {QImage::Format_RGBX64, OutputColorSpace::rec709G24, true, QImage::Format_RGBX64},
        {QImage::Format_RGBA64_Premultiplied, OutputColorSpace::p3D65, true, QImage::Format_RGBA64},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(fmt::format("format {} to {}", int(test.format), displayName(test.space)));
        QImage image(4, 3, test.format);
        // A half-transparent pixel: its colour must be taken unpremultiplied.
        image.fill(QColor(200, 100, 50, 128));
        // A colour profile on the source must not change the stored values.
        image.setColorSpace(QColorSpace::AdobeRgb);
        const QColor before = image.pixelColor(1, 1);
        const auto output =
            LutBurnInPipeline::bake(image, pipelineInvert(), test.space, test.deepSource);
        EXPECT_EQ(output.image.format(), test.expected);
        EXPECT_EQ(output.image.size(), QSize(4, 3));
        EXPECT_TRUE(output.warnings.empty());
        EXPECT_EQ(output.image.colorSpace(), outputQColorSpace(test.space));
        const QColor after = output.image.pixelColor(1, 1);
        EXPECT_NEAR(after.redF(), 1.0 - before.redF(), 1.0 / 255);
        EXPECT_NEAR(after.greenF(), 1.0 - before.greenF(), 1.0 / 255);
        EXPECT_NEAR(after.blueF(), 1.0 - before.blueF(), 1.0 / 255);
        EXPECT_NEAR(after.alphaF(), before.alphaF(), 1.0 / 255);
    }
}

TEST(LutBurnInPipelineTest, ReadsSourceFactsAndRefusesWhatIsNoStill) {
    TempDir dir;
    QImage deep(6, 4, QImage::Format_RGBX64);
    deep.fill(Qt::gray);
    const auto tiff = save(deep, dir / "deep.tif", "tiff");
    QImage flat(5, 3, QImage::Format_RGB32);
    flat.fill(Qt::gray);
    flat.setColorSpace(QColorSpace::DisplayP3);
    const auto png = save(flat, dir / "flat.png", "png");

    const auto deepInfo = LutBurnInPipeline::sourceInfo(tiff);
    ASSERT_TRUE(deepInfo);
    EXPECT_EQ(deepInfo->pixelSize, (PixelSize{6, 4}));
    EXPECT_EQ(deepInfo->bitDepth, 16);
    EXPECT_EQ(deepInfo->colorProfile, std::nullopt);
    // A TIFF's profile is found among its tags.
    deep.setColorSpace(QColorSpace::DisplayP3);
    const auto taggedInfo = LutBurnInPipeline::sourceInfo(save(deep, dir / "tagged.tif", "tiff"));
    ASSERT_TRUE(taggedInfo);
    EXPECT_EQ(taggedInfo->colorProfile, std::optional<std::string>("Display P3"));
    const auto flatInfo = LutBurnInPipeline::sourceInfo(png);
    ASSERT_TRUE(flatInfo);
    EXPECT_EQ(flatInfo->pixelSize, (PixelSize{5, 3}));
    EXPECT_EQ(flatInfo->bitDepth, 8);
    EXPECT_EQ(flatInfo->colorProfile, std::optional<std::string>("Display P3"));

    const auto text = dir.write("notes.jpg", "not a picture");
    EXPECT_EQ(LutBurnInPipeline::sourceInfo(text), std::nullopt);

    // A TIFF cut short is refused with its path.
    QImage big(300, 200, QImage::Format_RGBX64);
    big.fill(Qt::darkCyan);
    const auto whole = save(big, dir / "whole.tif", "tiff");
    QFile file(QString::fromStdString(whole.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto cut = dir.write(
        "cut.tif", std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size() / 3)));
    // Each refusal names the file and why.
    const std::pair<std::filesystem::path, std::string> refused[] = {
        {text, "not a JPEG, PNG, TIFF or HEIF image"},
        {cut, "the file is cut short in its tags"},
    };
    for (const auto& [bad, why] : refused) {
        try {
            LutBurnInPipeline::bake(bad, pipelineInvert(), OutputColorSpace::sRGB);
            ADD_FAILURE() << bad << " was baked";
        } catch (const LutBurnInBakeError& error) {
            EXPECT_EQ(error.kind(), LutBurnInBakeError::Kind::cannotReadImage);
            EXPECT_EQ(std::string(error.what()), "Could not read image: " + bad.string() + " (" + why + ")");
        }
    }

    // A layout that is not read is refused with its reason, not baked.
    const auto cmyk = dir / "cmyk.tif";
    const auto made =
        runTool("/usr/bin/convert", {whole.string(), "-colorspace", "cmyk", cmyk.string()});
    if (!made || made->exitCode != 0) GTEST_SKIP() << "ImageMagick is not installed";
    try {
        LutBurnInPipeline::bake(cmyk, pipelineInvert(), OutputColorSpace::sRGB);
        ADD_FAILURE() << "a CMYK still was baked";
    } catch (const LutBurnInBakeError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Could not read image: " + cmyk.string() +
                      " (CMYK TIFF stills are not supported; save the still as RGB first)");
    }
}

} // namespace
} // namespace reelkit
