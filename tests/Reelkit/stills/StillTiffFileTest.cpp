#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstring>

#include <fmt/format.h>

#include "StillsTestImages.h"
#include "platform/StillImageFile.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using test::TempDir;
using test::stills::runTool;

// The real ImageMagick; a "convert" earlier on PATH may be something else.
const std::string tiffMagick = "/usr/bin/convert";

// Every channel varies, alpha included, so that a dropped, swapped or
// shifted sample shows. 300 × 200 at 16 bits spans several strips, the last
// one short.
QImage tiffTestPicture(QImage::Format format, int width = 300, int height = 200) {
    QImage image(width, height, QImage::Format_RGBA64);
    for (int y = 0; y < height; ++y) {
        auto* pixel = reinterpret_cast<quint16*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, pixel += 4) {
            pixel[0] = static_cast<quint16>(x * 65535 / (width - 1));
            pixel[1] = static_cast<quint16>(y * 65535 / (height - 1));
            pixel[2] = static_cast<quint16>(((x * 7 + y * 13) % 251) * 261);
            pixel[3] = static_cast<quint16>(65535 - ((x + y) % 64) * 512);
        }
    }
    image.convertTo(format);
    image.setColorSpace(QColorSpace::DisplayP3);
    return image;
}

// The largest difference of any sample, both taken to premultiplied 16-bit
// (the space where a premultiplied reading of straight samples loses least).
int tiffTestWorstDifference(QImage a, QImage b) {
    if (a.size() != b.size()) return 65536;
    // Premultiplied here: Qt 6.4 takes straight 16-bit RGBA to premultiplied
    // 16-bit with its alpha multiplied by itself.
    a = a.convertToFormat(QImage::Format_RGBA64);
    b = b.convertToFormat(QImage::Format_RGBA64);
    const auto premultiplied = [](const quint16* pixel, int i) {
        return i % 4 == 3 ? int(pixel[i])
                          : int((std::uint32_t{pixel[i]} * pixel[i - i % 4 + 3] + 32767) / 65535);
    };
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const quint16*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const quint16*>(b.constScanLine(y));
        for (int i = 0; i < 4 * a.width(); ++i)
            worst = std::max(worst, std::abs(premultiplied(pa, i) - premultiplied(pb, i)));
    }
    return worst;
}

TEST(StillTiffFileTest, WrittenTiffsReadBackAsTheirPixelsAndProfile) {
    TempDir dir;
    const std::vector<QImage::Format> formats{
        QImage::Format_RGBX64, QImage::Format_RGBA64,   QImage::Format_RGBA64_Premultiplied,
        QImage::Format_RGB32,  QImage::Format_ARGB32,   QImage::Format_ARGB32_Premultiplied,
        QImage::Format_RGB888, QImage::Format_RGBA8888, QImage::Format_Grayscale8,
    };
    for (const auto format : formats) {
        const QImage source = tiffTestPicture(format);
        SCOPED_TRACE(fmt::format("QImage format {}", static_cast<int>(format)));
        const std::string bytes = StillImageFile::encode(source, StillImageType::tiff, {});

        // An independent reading: Qt's own TIFF plugin.
        QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "tiff");
        const QImage theirs = reader.read();
        ASSERT_FALSE(theirs.isNull()) << reader.errorString().toStdString();
        // Qt reads 8-bit alpha premultiplied, to within a code value.
        EXPECT_LE(tiffTestWorstDifference(source, theirs), source.depth() == 64 ? 0 : 257);
        if (format != QImage::Format_Grayscale8) {
            EXPECT_EQ(theirs.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        }

        // And ours.
        const auto file = dir.write(fmt::format("{}.tif", static_cast<int>(format)), bytes);
        const QImage ours = StillImageFile::read(file);
        EXPECT_EQ(tiffTestWorstDifference(source, ours), 0);
        EXPECT_EQ(ours.colorSpace(), theirs.colorSpace());
        EXPECT_EQ(ours.depth() == 64, source.depth() == 64);
    }
}

TEST(StillTiffFileTest, ReadsEveryLayoutAndFailsOnDataCutShort) {
    TempDir dir;
    const QImage picture = tiffTestPicture(QImage::Format_RGBX64);

    // Our files keep their tags ahead of the samples, so a copy cut short
    // opens and must fail in the samples rather than come back half grey.
    const std::string bytes = StillImageFile::encode(picture, StillImageType::tiff, {});
    const auto cut = dir.write("cut.tif", std::string_view(bytes).substr(0, bytes.size() * 2 / 3));
    try {
        StillImageFile::read(cut);
        FAIL() << "a TIFF cut short was read";
    } catch (const StillImageError& error) {
        EXPECT_EQ(error.kind(), StillImageError::Kind::cannotDecode);
    }

    // Compressed strips, tiles and separate planes, all made by tiffcp from
    // plain files; it splits planes of 8-bit samples only.
    if (!runTool("tiffcp", {})) GTEST_SKIP() << "tiffcp (libtiff-tools) is not installed";
    const QImage flat = tiffTestPicture(QImage::Format_RGB32);
    const auto plainDeep = test::stills::save(picture, dir / "deep.tif", "tiff");
    const auto plainFlat = test::stills::save(flat, dir / "flat.tif", "tiff");
    struct Layout {
        std::vector<std::string> options;
        bool deep;
    };
    const std::vector<Layout> layouts{{{"-c", "lzw:2"}, true},
                                      {{"-c", "zip"}, true},
                                      {{"-c", "packbits", "-r", "1"}, false},
                                      {{"-t", "-w", "64", "-l", "64"}, true},
                                      {{"-p", "separate"}, false}};
    int n = 0;
    for (const auto& [options, deep] : layouts) {
        SCOPED_TRACE(options.front() + " " + options[1]);
        const auto file = dir / fmt::format("layout{}.tif", n++);
        auto arguments = options;
        arguments.push_back((deep ? plainDeep : plainFlat).string());
        arguments.push_back(file.string());
        const auto made = runTool("tiffcp", arguments);
        ASSERT_TRUE(made && made->exitCode == 0) << (made ? made->output : "");
        EXPECT_EQ(tiffTestWorstDifference(deep ? picture : flat, StillImageFile::read(file)), 0);
    }
}

// ImageMagick, an independent reader, as straight 16-bit RGBA; grey comes
// out with red, green and blue equal.
std::optional<QImage> tiffMagickPixels(const TempDir& dir, const std::filesystem::path& file,
                                       QSize size) {
    const auto raw = dir / (file.stem().string() + ".rgba");
    const auto run = runTool(tiffMagick, {file.string() + "[0]", "-endian", "LSB", "-depth", "16",
                                          "rgba:" + raw.string()});
    if (!run || run->exitCode != 0) return std::nullopt;
    const std::string bytes = test::readText(raw);
    QImage image(size, QImage::Format_RGBA64);
    if (bytes.size() != static_cast<std::size_t>(size.width()) * size.height() * 8)
        return std::nullopt;
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(image.scanLine(y),
                    bytes.data() + static_cast<std::size_t>(y) * size.width() * 8,
                    static_cast<std::size_t>(size.width()) * 8);
    return image;
}

TEST(StillTiffFileTest, EveryLayoutReadsAsImageMagickReadsItOrIsRefusedByName) {
    if (!runTool(tiffMagick, {"-version"}) || !runTool("tiffinfo", {}))
        GTEST_SKIP() << "ImageMagick or tiffinfo (libtiff-tools) is not installed";
    TempDir dir;
    const auto rgba16 = test::stills::save(tiffTestPicture(QImage::Format_RGBA64, 96, 64),
                                           dir / "rgba16.tif", "tiff");
    const auto rgb16 = test::stills::save(tiffTestPicture(QImage::Format_RGBX64, 96, 64),
                                          dir / "rgb16.tif", "tiff");
    const auto rgba8 = test::stills::save(tiffTestPicture(QImage::Format_RGBA8888, 96, 64),
                                          dir / "rgba8.tif", "tiff");
    const auto rgb8 = test::stills::save(tiffTestPicture(QImage::Format_RGBX8888, 96, 64),
                                         dir / "rgb8.tif", "tiff");

    enum class Depth { eight, sixteen };
    struct Layout {
        const char* name;
        std::filesystem::path from;
        std::vector<std::string> options; // ImageMagick's, or tiffcp's when the first is "tiffcp"
        const char* tag; // what tiffinfo must show, so that the layout is really made
        Depth depth;
        bool alpha;
        int tolerance; // in 16-bit code values, premultiplied
    };
    const std::vector<Layout> layouts{
        {"16-bit planes",
         rgb16,
         {"-interlace", "plane", "-compress", "none"},
         "separate image planes",
         Depth::sixteen,
         false,
         0},
        {"16-bit planes, LZW",
         rgb16,
         {"-interlace", "plane", "-compress", "lzw"},
         "separate image planes",
         Depth::sixteen,
         false,
         0},
        {"16-bit planes, deflate, alpha",
         rgba16,
         {"-interlace", "plane", "-compress", "zip"},
         "separate image planes",
         Depth::sixteen,
         true,
         0},
        {"16-bit planes in tiles",
         rgba16,
         {"-interlace", "plane", "-define", "tiff:tile-geometry=32x32"},
         "Tile Width: 32",
         Depth::sixteen,
         true,
         0},
        {"8-bit planes, alpha",
         rgba8,
         {"-interlace", "plane"},
         "separate image planes",
         Depth::eight,
         true,
         0},
        {"16-bit grey", rgb16, {"-colorspace", "gray"}, "min-is-black", Depth::sixteen, false, 0},
        {"16-bit grey with alpha",
         rgba16,
         {"-colorspace", "gray"},
         "unassoc-alpha",
         Depth::sixteen,
         true,
         0},
        {"8-bit grey with alpha",
         rgba8,
         {"-colorspace", "gray"},
         "unassoc-alpha",
         Depth::eight,
         true,
         0},
        // ImageMagick keeps grey planes together; tiffcp splits 8-bit ones.
        {"8-bit grey with alpha in planes",
         dir / "8-bit grey with alpha.tif",
         {"tiffcp", "-p", "separate"},
         "separate image planes",
         Depth::eight,
         true,
         0},
        // libtiff takes the palette's 16-bit entries to 8 bits by their high byte.
        {"palette",
         rgb8,
         {"-colors", "200", "-type", "palette"},
         "palette color",
         Depth::eight,
         false,
         257},
        {"YCbCr in JPEG",
         rgb8,
         {"tiffcp", "-c", "jpeg", "-r", "16"},
         "YCbCr",
         Depth::eight,
         false,
         3 * 257},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const auto file = dir / (std::string(layout.name) + ".tif");
        std::optional<test::stills::ToolRun> made;
        if (layout.options.front() == "tiffcp") {
            std::vector<std::string> arguments(layout.options.begin() + 1, layout.options.end());
            arguments.push_back(layout.from.string());
            arguments.push_back(file.string());
            made = runTool("tiffcp", arguments);
        } else {
            std::vector<std::string> arguments{layout.from.string()};
            arguments.insert(arguments.end(), layout.options.begin(), layout.options.end());
            arguments.push_back(file.string());
            made = runTool(tiffMagick, arguments);
        }
        ASSERT_TRUE(made && made->exitCode == 0) << (made ? made->output : "");
        const auto info = runTool("tiffinfo", {file.string()});
        ASSERT_TRUE(info && info->output.find(layout.tag) != std::string::npos)
            << (info ? info->output : "");

        const QImage ours = StillImageFile::read(file);
        // tiffcp only moves the samples, losslessly but for JPEG; and
        // ImageMagick reads grey planes wrongly, so it reads the source.
        const bool moved = layout.options.front() == "tiffcp" && layout.options[2] != "jpeg";
        const auto theirs = tiffMagickPixels(dir, moved ? layout.from : file, ours.size());
        ASSERT_TRUE(theirs) << "ImageMagick could not read " << file;
        EXPECT_LE(tiffTestWorstDifference(ours, *theirs), layout.tolerance);
        const bool deep = ours.depth() == 64 || ours.format() == QImage::Format_Grayscale16;
        EXPECT_EQ(deep, layout.depth == Depth::sixteen);
        EXPECT_EQ(ours.hasAlphaChannel(), layout.alpha);
        const auto header = StillImageFile::readHeader(file);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->bitsPerChannel, layout.depth == Depth::sixteen ? 16 : 8);
    }

    // Layouts not read are refused with their reason, never decoded wrongly.
    struct Refused {
        const char* name;
        std::vector<std::string> options;
        const char* tag;
        const char* reason;
    };
    const std::vector<Refused> refused{
        {"CMYK",
         {"-colorspace", "cmyk"},
         "separated",
         "CMYK TIFF stills are not supported; save the still as RGB first"},
        {"CMYK in planes",
         {"-colorspace", "cmyk", "-interlace", "plane"},
         "separated",
         "CMYK TIFF stills are not supported; save the still as RGB first"},
        {"floating point",
         {"-define", "quantum:format=floating-point", "-depth", "32"},
         "IEEE floating point",
         "TIFF stills with floating-point samples are not supported"},
        {"32-bit integers",
         {"-depth", "32"},
         "Bits/Sample: 32",
         "TIFF stills with 32-bit samples are not supported"},
    };
    for (const auto& refusal : refused) {
        SCOPED_TRACE(refusal.name);
        const auto file = dir / (std::string(refusal.name) + ".tif");
        std::vector<std::string> arguments{rgb16.string()};
        arguments.insert(arguments.end(), refusal.options.begin(), refusal.options.end());
        arguments.push_back(file.string());
        // ImageMagick may complain of a tag it cannot copy and still write
        // the file; what the file holds is checked below.
        runTool(tiffMagick, arguments);
        const auto info = runTool("tiffinfo", {file.string()});
        ASSERT_TRUE(info && info->output.find(refusal.tag) != std::string::npos)
            << (info ? info->output : "");
        try {
            StillImageFile::read(file);
            ADD_FAILURE() << "read";
        } catch (const StillImageError& error) {
            EXPECT_EQ(error.kind(), StillImageError::Kind::unsupportedLayout);
            EXPECT_STREQ(error.what(), refusal.reason);
        }
    }
}

TEST(StillTiffFileTest, SourceMetadataAndEditsSurviveInOneValidFile) {
    if (!runTool("exiftool", {"-ver"}) || !runTool("tiffinfo", {}))
        GTEST_SKIP() << "exiftool or tiffinfo (libtiff-tools) is not installed";
    TempDir dir;
    const auto source = test::stills::save(tiffTestPicture(QImage::Format_RGBX64), dir / "A001.tif", "tiff");
    const auto tagged = runTool(
        "exiftool", {"-overwrite_original", "-Make=ARRI", "-Model=ALEXA 35", "-ISO=800", "-Orientation#=6",
                     "-Copyright=Reel Co", "-GPSLatitude=48.1", "-GPSLatitudeRef=N", "-XMP-dc:Title=Day 3",
                     "-IPTC:Keywords=plate", "-ColorSpace=sRGB", source.string()});
    ASSERT_TRUE(tagged && tagged->exitCode == 0) << (tagged ? tagged->output : "");

    StillMetadataEdits edits;
    edits.userComment = "DivodAzeri - LUT: Show | Output: P3";
    edits.imageDescription = "DivodAzeri - LUT: Show | Output: P3";
    edits.exifColorSpace = 0xFFFF;
    StillWriteOptions options;
    options.metadata = StillImageFile::edited(StillImageFile::readMetadata(source), edits);
    const QImage pixels = StillImageFile::read(source);
    const auto output = dir.write("out.tif", StillImageFile::encode(pixels, StillImageType::tiff, options));

    const auto run = runTool("exiftool", {"-s", "-a", "-Make", "-Model", "-ISO", "-Orientation", "-Copyright",
                                          "-GPSLatitude", "-Title", "-Keywords", "-ColorSpace", "-UserComment",
                                          "-ImageDescription", "-ProfileDescription", "-ImageWidth", output.string()});
    ASSERT_TRUE(run);
    for (const std::string expected :
         {"Make                            : ARRI", "Model                           : ALEXA 35",
          "ISO                             : 800", "Orientation                     : Rotate 90 CW",
          "Copyright                       : Reel Co", "GPSLatitude                     : 48 deg 6' 0.00\"",
          "Title                           : Day 3", "Keywords                        : plate",
          "ColorSpace                      : Uncalibrated",
          "UserComment                     : DivodAzeri - LUT: Show | Output: P3",
          "ImageDescription                : DivodAzeri - LUT: Show | Output: P3",
          "ProfileDescription              : Display P3", "ImageWidth                      : 300"})
        EXPECT_NE(run->output.find(expected), std::string::npos) << expected << "\n" << run->output;

    // exiftool asks a TIFF's GPS block for a processing method the source
    // never had; nothing else may be wrong.
    const auto validate = runTool("exiftool", {"-validate", "-warning", "-a", output.string()});
    ASSERT_TRUE(validate);
    EXPECT_EQ(validate->output.find("not allowed"), std::string::npos) << validate->output;
    EXPECT_EQ(validate->output.find("rror"), std::string::npos) << validate->output;
    const auto info = runTool("tiffinfo", {output.string()});
    ASSERT_TRUE(info);
    EXPECT_NE(info->output.find("Bits/Sample: 16"), std::string::npos) << info->output;
    EXPECT_NE(info->output.find("Samples/Pixel: 3"), std::string::npos) << info->output;
    EXPECT_EQ(tiffTestWorstDifference(pixels, StillImageFile::read(output)), 0);
}

// What a file is shows in its first bytes: a file that is no still is
// refused before it is read whole, and one too big to hold is refused by its
// size. Both are sparse files of 2 GB that cost no disk.
TEST(StillImageFileTest, AFileIsToldFromItsFirstBytesBeforeItIsReadWhole) {
    TempDir dir;
    const std::pair<std::string, std::string> cases[] = {
        {"zeros.jpg", ""},
        {"header.jpg", std::string("\xFF\xD8\xFF\xE0", 4)},
    };
    std::vector<std::string> messages;
    for (const auto& [name, head] : cases) {
        const auto file = dir.write(name, head);
        std::filesystem::resize_file(file, 2'147'483'648);
        try {
            StillImageFile::read(file);
            ADD_FAILURE() << name;
        } catch (const StillImageError& error) {
            messages.push_back(error.what());
        }
        EXPECT_FALSE(StillImageFile::thumbnail(file, 64));
        EXPECT_FALSE(StillImageFile::readHeader(file));
    }
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "not a JPEG, PNG, TIFF or HEIF image",
                            "the file is 2.1 GB; a still read whole can be at most 1 GB",
                        }));
}

} // namespace
} // namespace reelkit
