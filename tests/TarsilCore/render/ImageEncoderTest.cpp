/*
 * Encodes small pictures as PNG, JPEG and TIFF and checks the bytes by reading them back. Each
 * test passes a picture and a format to ImageEncoder::encode, decodes the result with Qt and
 * compares pixels, alpha or colour space. What the decoded image does not show, such as chunk
 * structure, bit depth and compression, is left to the command line tools pngcheck and tiffinfo,
 * run on a temporary file. Those tools are optional, so the helpers tell a missing tool apart from
 * a failed check.
 */
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>

#include "RenderFixtures.h"
#include "support/TempDir.h"
#include "model/ImageExportSettings.h"
#include "render/ImageEncoder.h"

namespace tarsil {
namespace {

// A 64 x 32 picture: left half opaque red, right half fully transparent,
// one half-transparent green pixel.
QImage picture() {
    QImage image(64, 32, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) image.setPixelColor(x, y, QColor(255, 0, 0));
    // Sits in the otherwise transparent right half, so a partial alpha is tested apart from the
    // fully opaque and fully transparent areas.
    image.setPixelColor(40, 10, QColor(0, 255, 0, 128));
    return image;
}

// QImageReader opens the buffer itself. Bytes that cannot be read give a null image, which is why
// callers check isNull before they look at pixels.
QImage decode(const QByteArray& bytes, const char* format) {
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, format);
    return reader.read();
}

// A run that took place: passed needs a normal exit with code 0, and output holds standard output
// followed by standard error. A tool that is not installed gives no ToolRun at all.
struct ToolRun {
    bool passed = false;
    std::string output;
};

/// What `tool` says of the file `bytes` (named `fileName`), or nothing
/// when the tool is not installed.
std::optional<ToolRun> runOnFile(const char* tool, const QByteArray& bytes, const char* fileName) {
    if (QStandardPaths::findExecutable(tool).isEmpty()) return std::nullopt;
    reelkit::test::TempDir dir;
    const auto path = dir.path() / fileName;
    QFile file(QString::fromStdString(path.string()));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out what is still buffered, so the tool started next finds the whole file.
    file.close();
    QProcess process;
    process.start(tool, {QString::fromStdString(path.string())});
    // Waits up to 30 seconds before the result is read. The directory object lives until the
    // function returns, so the file is still there while the tool reads it.
    process.waitForFinished(30000);
    return ToolRun{process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                   process.readAllStandardOutput().toStdString() +
                       process.readAllStandardError().toStdString()};
}

/// tiffinfo's description of the file, or nothing without tiffinfo.
std::optional<std::string> tiffInfo(const QByteArray& bytes) {
    // Uses the text whether or not the tool passed, because the caller searches it for particular
    // lines.
    const auto run = runOnFile("tiffinfo", bytes, "image.tif");
    return run ? std::optional(run->output) : std::nullopt;
}

TEST(ImageEncoderTest, PNGKeepsAlpha) {
    const auto bytes = ImageEncoder::encode(picture(), ImageExportFormat::png());
    ASSERT_TRUE(bytes);
    const QImage back = decode(*bytes, "png");
    ASSERT_FALSE(back.isNull());
    EXPECT_TRUE(back.hasAlphaChannel());
    EXPECT_EQ(back.pixelColor(10, 10), QColor(255, 0, 0));
    EXPECT_EQ(back.pixelColor(50, 20).alpha(), 0);
    // The alpha may be off by one, which leaves room for rounding on the way through the encoder
    // and back.
    EXPECT_NEAR(back.pixelColor(40, 10).alpha(), 128, 1);
}

namespace {

// The reference for the comparison below: the same picture written by Qt's own PNG writer with its
// default settings.
QByteArray platformPNG(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

/// pngcheck's complaint about the file, "" when it passes; nothing without pngcheck.
std::optional<std::string> pngcheckComplaint(const QByteArray& bytes) {
    const auto run = runOnFile("pngcheck", bytes, "image.png");
    if (!run) return std::nullopt;
    return run->passed ? std::string() : run->output;
}

// Premultiplied pixels of `width` x `height` from a fixed sequence: every
// alpha level, colours that do not survive a careless unpremultiply.
QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    std::uint32_t seed = 12345;
    // The multiplication wraps at 32 bits by design, and the top 8 bits give a value from 0 to
    // 255. The fixed seed makes each run produce the same picture, so a failure can be repeated.
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int alpha = static_cast<int>(next());
            // Premultiplying keeps each colour at or below its alpha, as the format requires: 255
            // at alpha 128 is stored as 128.
            image.setPixel(x, y, qPremultiply(qRgba(int(next()), int(next()), int(next()), alpha)));
        }
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

} // namespace

// The encoder writes PNG itself for rendered pictures; every picture it is
// given must read back as the platform's own writer would have written it:
// straight colours with the same rounding, rows in place, the colour space
// kept, and chunks a PNG checker passes (a noise picture spans several data
// chunks).
TEST(ImageEncoderTest, PNGReadsBackAsThePlatformWriterWouldWriteIt) {
    // Converted from premultiplied noise so that the encoder also meets RGBA rows that need no
    // division by alpha.
    QImage straight = noise(37, 11).convertToFormat(QImage::Format_RGBA8888);
    QImage withoutColourSpace = picture();
    QImage opaque(333, 7, QImage::Format_RGBA8888_Premultiplied);
    opaque.fill(QColor(12, 200, 99));
    opaque.setColorSpace(QColorSpace(QColorSpace::SRgb));
    struct Case {
        const char* name;
        QImage image;
    };
    const Case cases[] = {
        {"see-through noise over several data chunks", noise(700, 500)},
        {"straight RGBA", straight},
        {"opaque rows", opaque},
        {"no colour space", withoutColourSpace},
        {"ARGB32, through the platform writer",
         noise(19, 5).convertToFormat(QImage::Format_ARGB32)},
    };
    for (const Case& c : cases) {
        const auto bytes = ImageEncoder::encode(c.image, ImageExportFormat::png());
        ASSERT_TRUE(bytes) << c.name;
        const QImage back = decode(*bytes, "png");
        // The expected pixels come from a PNG round trip too, not from the source. Low alpha
        // values lose colour detail when the division is undone, so what matters is that both
        // writers round alike.
        const QImage expected = decode(platformPNG(c.image), "png");
        ASSERT_FALSE(back.isNull()) << c.name;
        // Both sides are brought to one format first, so that a difference in how the decoder
        // stores them does not count as a difference in pixels.
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGBA8888),
                  expected.convertToFormat(QImage::Format_RGBA8888))
            << c.name;
        EXPECT_EQ(back.colorSpace(), expected.colorSpace()) << c.name;
        EXPECT_EQ(back.dotsPerMeterX(), c.image.dotsPerMeterX()) << c.name;
        if (const auto complaint = pngcheckComplaint(*bytes)) EXPECT_EQ(*complaint, "") << c.name;
    }
}

TEST(ImageEncoderTest, JPEGIsLaidOnBlackWithItsQualityHeldInRange) {
    const auto bytes = ImageEncoder::encode(picture(), ImageExportFormat::jpeg(0.9));
    ASSERT_TRUE(bytes);
    const QImage back = decode(*bytes, "jpeg");
    ASSERT_FALSE(back.isNull());
    // JPEG has no alpha and is lossy, so these are limits rather than exact colours. The point
    // lies well away from the red half, which ends at x = 31, and from the green pixel at (40,
    // 10).
    EXPECT_LT(back.pixelColor(55, 25).lightness(), 12); // transparent became black, not white
    EXPECT_GT(back.pixelColor(10, 10).red(), 230);

    // Quality 0.2 is written as 0.6, 1.5 as 1, so their files match those.
    struct Case {
        double asked;
        double written;
    };
    // Comparing whole files works because the same picture at the same quality gives the same
    // bytes, which the 0.75 case confirms.
    for (const Case& c : {Case{0.2, 0.6}, Case{-1, 0.6}, Case{1.5, 1.0}, Case{0.75, 0.75}}) {
        EXPECT_EQ(ImageEncoder::encode(picture(), ImageExportFormat::jpeg(c.asked)),
                  ImageEncoder::encode(picture(), ImageExportFormat::jpeg(c.written)))
            << c.asked;
    }
    // Without this, an encoder that ignored the quality would pass all the comparisons above.
    EXPECT_NE(ImageEncoder::encode(picture(), ImageExportFormat::jpeg(0.6)),
              ImageEncoder::encode(picture(), ImageExportFormat::jpeg(1.0)));
}

TEST(ImageEncoderTest, TIFFDepthAndCompression) {
    struct Case {
        TIFFBitDepth depth;
        TIFFCompression compression;
        std::string bits;
        std::string scheme;
    };
    for (const Case& c : {Case{TIFFBitDepth::eight, TIFFCompression::lzw, "Bits/Sample: 8", "Compression Scheme: LZW"},
                          Case{TIFFBitDepth::eight, TIFFCompression::none, "Bits/Sample: 8", "Compression Scheme: None"},
                          Case{TIFFBitDepth::sixteen, TIFFCompression::lzw, "Bits/Sample: 16", "Compression Scheme: LZW"},
                          Case{TIFFBitDepth::sixteen, TIFFCompression::none, "Bits/Sample: 16",
                               "Compression Scheme: None"}}) {
        const auto bytes = ImageEncoder::encode(picture(), ImageExportFormat::tiff(c.depth, c.compression));
        ASSERT_TRUE(bytes);
        const QImage back = decode(*bytes, "tiff");
        ASSERT_FALSE(back.isNull());
        // Full red and zero alpha must survive at both depths, with and without compression. These
        // checks use Qt's decoder and come before the tool is needed.
        EXPECT_EQ(back.pixelColor(10, 10).toRgb(), QColor(255, 0, 0)) << c.bits;
        EXPECT_EQ(back.pixelColor(50, 20).alpha(), 0) << c.bits;

        const auto info = tiffInfo(*bytes);
        if (!info) GTEST_SKIP() << "tiffinfo (libtiff-tools) is not installed";
        EXPECT_NE(info->find(c.bits), std::string::npos) << *info;
        EXPECT_NE(info->find(c.scheme), std::string::npos) << *info;
        EXPECT_NE(info->find("Extra Samples: 1<"), std::string::npos) << *info; // the alpha sample
        EXPECT_NE(info->find("Samples/Pixel: 4"), std::string::npos) << *info;
    }
}

// SVG gives nothing even for a good picture, since this encoder does not write it. A null image
// gives nothing in each of the bitmap formats, so callers get an empty optional rather than an
// empty file.
TEST(ImageEncoderTest, NothingForSVGOrANullImage) {
    EXPECT_EQ(ImageEncoder::encode(picture(), ImageExportFormat::svg()), std::nullopt);
    for (const auto& format : {ImageExportFormat::png(), ImageExportFormat::jpeg(0.9),
                               ImageExportFormat::tiff(TIFFBitDepth::sixteen, TIFFCompression::lzw)})
        EXPECT_EQ(ImageEncoder::encode(QImage(), format), std::nullopt);
}

} // namespace
} // namespace tarsil
