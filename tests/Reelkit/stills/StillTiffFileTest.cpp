#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using namespace std::string_literals;

#include <fmt/format.h>

#include "StillsTestImages.h"
#include "platform/LabToSRGB.h"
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

// A TIFF as a writer would lay it out: little-endian, uncompressed, its tags
// ahead of its strips of `samples` as they are given, rows padded to whole
// bytes by the caller. Layouts no tool on the machine need make.
struct TiffFixture {
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count;
        std::string value;
    };
    std::uint32_t width = 1, height = 1;
    std::uint16_t bits = 8, samples = 1, photometric = 1;
    std::optional<std::array<double, 2>> whitePoint;
    std::string data;
    std::uint32_t rowsPerStrip = 0; // 0: one strip
    std::vector<Entry> extra;

    static std::string le(std::uint64_t v, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    }

    std::string bytes() const {
        const std::uint32_t rows = rowsPerStrip ? rowsPerStrip : height;
        const std::uint32_t strips = (height + rows - 1) / rows;
        const std::size_t stripBytes = data.size() / height * rows;
        std::vector<Entry> entries{{256, 4, 1, le(width, 4)}, {257, 4, 1, le(height, 4)}};
        std::string bitsValue;
        for (int i = 0; i < samples; ++i) bitsValue += le(bits, 2);
        entries.push_back({258, 3, samples, bitsValue});
        entries.push_back({259, 3, 1, le(1, 2)});
        entries.push_back({262, 3, 1, le(photometric, 2)});
        entries.push_back({273, 4, strips, std::string(4 * strips, '\0')}); // the offsets, below
        entries.push_back({277, 3, 1, le(samples, 2)});
        entries.push_back({278, 4, 1, le(rows, 4)});
        std::string counts;
        for (std::uint32_t i = 0; i < strips; ++i)
            counts += le(std::min(stripBytes, data.size() - i * stripBytes), 4);
        entries.push_back({279, 4, strips, counts});
        if (whitePoint)
            entries.push_back({318, 5, 2,
                               le(static_cast<std::uint32_t>(std::lround((*whitePoint)[0] * 1e6)), 4) + le(1000000, 4) +
                                   le(static_cast<std::uint32_t>(std::lround((*whitePoint)[1] * 1e6)), 4) +
                                   le(1000000, 4)});
        entries.insert(entries.end(), extra.begin(), extra.end());
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        const std::size_t directorySize = 2 + 12 * entries.size() + 4;
        std::size_t valuesAt = 8 + directorySize;
        std::string values;
        for (const auto& e : entries)
            if (e.value.size() > 4) values += e.value;
        const std::size_t dataAt = valuesAt + values.size();
        std::string offsets;
        for (std::uint32_t i = 0; i < strips; ++i) offsets += le(dataAt + i * stripBytes, 4);
        std::string out = "II*\0"s + le(8, 4) + le(entries.size(), 2);
        values.clear();
        for (auto e : entries) {
            if (e.tag == 273) e.value = offsets;
            out += le(e.tag, 2) + le(e.type, 2) + le(e.count, 4);
            if (e.value.size() > 4) {
                out += le(valuesAt + values.size(), 4);
                values += e.value;
            } else {
                out += e.value + std::string(4 - e.value.size(), '\0');
            }
        }
        return out + le(0, 4) + values + data;
    }
};

TEST(StillTiffFileTest, PackedGreyReadsAtEightBitsLevelForLevel) {
    // Five pixels a row, so that every row ends inside a byte.
    struct Case {
        const char* name;
        std::uint16_t bits;
        std::uint16_t photometric;
        std::vector<std::uint8_t> rows; // packed, two rows
        std::vector<int> expected;     // ten pixels
    };
    const std::vector<Case> cases{
        {"1-bit", 1, 1, {0b10110000, 0b01001000}, {255, 0, 255, 255, 0, 0, 255, 0, 0, 255}},
        {"1-bit, 0 is white", 1, 0, {0b10110000, 0b01001000}, {0, 255, 0, 0, 255, 255, 0, 255, 255, 0}},
        {"2-bit", 2, 1, {0b00011011, 0b11000000, 0b11100100, 0b01000000},
         {0, 85, 170, 255, 255, 255, 170, 85, 0, 85}},
        {"4-bit", 4, 1, {0x0F, 0x18, 0x70, 0xFE, 0xDC, 0x30},
         {0, 255, 17, 136, 119, 255, 238, 221, 204, 51}},
        {"4-bit, 0 is white", 4, 0, {0x0F, 0x18, 0x70, 0xFE, 0xDC, 0x30},
         {255, 0, 238, 119, 136, 0, 17, 34, 51, 204}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TiffFixture fixture{5, 2, c.bits, 1, c.photometric, {}, {}};
        fixture.data.assign(c.rows.begin(), c.rows.end());
        const auto file = dir.write(std::string(c.name) + ".tif", fixture.bytes());
        const QImage image = StillImageFile::read(file);
        ASSERT_EQ(image.size(), QSize(5, 2));
        EXPECT_EQ(image.format(), QImage::Format_Grayscale8);
        std::vector<int> got;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x) got.push_back(image.constScanLine(y)[x]);
        EXPECT_EQ(got, c.expected);
        const auto header = StillImageFile::readHeader(file);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->bitsPerChannel, 8);

        // The same samples in tiles, where tiffcp is installed to move them.
        const auto tiled = dir / (std::string(c.name) + " tiled.tif");
        const auto moved = runTool("tiffcp", {"-t", "-w", "16", "-l", "16", file.string(), tiled.string()});
        if (moved && moved->exitCode == 0) {
            const QImage fromTiles = StillImageFile::read(tiled);
            EXPECT_EQ(fromTiles, image);
        }

        // ImageMagick, where it is installed, reads the same levels; but
        // ImageMagick 6 leaves 2- and 4-bit white-is-zero grey uninverted,
        // where the TIFF standard and libtiff's own reader invert it.
        if (!runTool(tiffMagick, {"-version"}) || (c.photometric == 0 && c.bits > 1)) continue;
        const auto theirs = tiffMagickPixels(dir, file, image.size());
        ASSERT_TRUE(theirs);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(theirs->constScanLine(i / 5))[4 * (i % 5)],
                      c.expected[static_cast<std::size_t>(i)] * 257)
                << i;
    }
    // Grey with an extra sample at these depths is refused by name.
    TiffFixture withAlpha{2, 1, 4, 2, 1, {}, std::string("\x0F\x0F", 2)};
    try {
        StillImageFile::read(dir.write("4-bit grey alpha.tif", withAlpha.bytes()));
        ADD_FAILURE() << "read";
    } catch (const StillImageError& error) {
        EXPECT_EQ(error.kind(), StillImageError::Kind::unsupportedLayout);
        EXPECT_STREQ(error.what(), "4-bit grey TIFF stills with extra samples are not supported");
    }
}

// What libtiff says of a file it cannot read names its own internals (at
// times a row counter wrapped round to 4294967295); a user is told what is
// wrong with the still, in our words, with the row where it went wrong.
bool tiffTestSpeaksOurWords(const std::string& message) {
    for (const char* raw : {"scanline", "Scanline", "4294967295", "Sorry", "TIFFRead", "TIFFFetch", "TIFFFill",
                            "Photometric", "Read error", "Decoding", "LZW", "ZIP"})
        if (message.find(raw) != std::string::npos) return false;
    return true;
}

std::string tiffTestReadFailure(const std::filesystem::path& file) {
    try {
        StillImageFile::read(file);
    } catch (const StillImageError& error) {
        EXPECT_TRUE(tiffTestSpeaksOurWords(error.what())) << error.what();
        return error.what();
    }
    return {};
}

TEST(StillTiffFileTest, AFileCutShortSaysWhereItsDataStops) {
    TempDir dir;
    // Rows of whole bytes: 10 pixels a row, 12 rows.
    const auto rows = [](std::size_t rowBytes) {
        std::string data;
        for (std::size_t i = 0; i < rowBytes * 12; ++i) data += static_cast<char>(i * 37 % 251);
        return data;
    };
    std::string palette;
    for (int channel = 0; channel < 3; ++channel)
        for (int i = 0; i < 256; ++i) palette += TiffFixture::le(static_cast<std::uint64_t>(i * 257), 2);
    struct Layout {
        const char* name;
        TiffFixture fixture;
    };
    const std::vector<Layout> layouts{
        {"1-bit grey", {10, 12, 1, 1, 1, {}, rows(2)}},
        {"2-bit grey", {10, 12, 2, 1, 0, {}, rows(3)}},
        {"4-bit grey in strips of 3 rows", {10, 12, 4, 1, 1, {}, rows(5), 3}},
        {"8-bit grey", {10, 12, 8, 1, 1, {}, rows(10)}},
        {"8-bit RGB in strips of 5 rows", {10, 12, 8, 3, 2, {}, rows(30), 5}},
        {"16-bit RGB with alpha", {10, 12, 16, 4, 2, {}, rows(80), 4, {{338, 3, 1, TiffFixture::le(2, 2)}}}},
        {"8-bit palette", {10, 12, 8, 1, 3, {}, rows(10), 2, {{320, 3, 768, palette}}}},
        {"8-bit CIELab", {10, 12, 8, 3, 8, {}, rows(30), 6}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string whole = layout.fixture.bytes();
        const auto file = dir.write("whole.tif", whole);
        ASSERT_EQ(StillImageFile::read(file).size(), QSize(10, 12));
        const std::size_t dataAt = whole.size() - layout.fixture.data.size();
        const std::uint32_t stripRows = layout.fixture.rowsPerStrip ? layout.fixture.rowsPerStrip : 12;
        const std::size_t stripBytes = layout.fixture.data.size() / 12 * stripRows;
        // Cut inside every strip, and at its very first byte.
        for (std::size_t cut = dataAt; cut < whole.size(); cut += std::max<std::size_t>(stripBytes / 2, 1)) {
            SCOPED_TRACE(cut - dataAt);
            const auto cutFile = dir.write("cut.tif", std::string_view(whole).substr(0, cut));
            const auto firstMissing = (cut - dataAt) / stripBytes * stripRows + 1;
            EXPECT_EQ(tiffTestReadFailure(cutFile),
                      fmt::format("the file is cut short: its image data from row {} of 12 is missing",
                                  firstMissing));
        }
        // Cut inside the tags: every length short of them.
        for (std::size_t cut = 8; cut < dataAt; cut += 7) {
            SCOPED_TRACE(cut);
            const std::string message =
                tiffTestReadFailure(dir.write("cut.tif", std::string_view(whole).substr(0, cut)));
            EXPECT_FALSE(message.empty());
        }
    }

    // A file written samples first, tags last (as libtiff writes them), cut
    // short: its tags are what is missing.
    const auto written = test::stills::save(tiffTestPicture(QImage::Format_RGB32, 40, 30), dir / "qt.tif", "tiff");
    const std::string bytes = test::readText(written);
    EXPECT_EQ(tiffTestReadFailure(dir.write("qt-cut.tif", std::string_view(bytes).substr(0, bytes.size() / 2))),
              "the file is cut short in its tags");
}

TEST(StillTiffFileTest, DamagedCompressedDataIsNamedWithItsRow) {
    if (!runTool("tiffcp", {})) GTEST_SKIP() << "tiffcp (libtiff-tools) is not installed";
    TempDir dir;
    const auto plain = test::stills::save(tiffTestPicture(QImage::Format_RGB32, 64, 48), dir / "plain.tif", "tiff");
    for (const std::string compression : {"lzw", "zip"}) {
        SCOPED_TRACE(compression);
        const auto packed = dir / (compression + ".tif");
        const auto made = runTool("tiffcp", {"-c", compression, "-r", "8", plain.string(), packed.string()});
        ASSERT_TRUE(made && made->exitCode == 0) << (made ? made->output : "");
        // tiffcp writes the strips first, from byte 8: garble the first.
        std::string bytes = test::readText(packed);
        for (std::size_t i = 12; i < 44; ++i) bytes[i] = static_cast<char>(0xFF ^ bytes[i]);
        const std::string message = tiffTestReadFailure(dir.write("damaged.tif", bytes));
        ASSERT_TRUE(message.starts_with("the image data is damaged at row ")) << message;
        EXPECT_TRUE(message.ends_with(" of 48")) << message;
    }
}

// Colour models read by no reader here are refused by name, never with
// libtiff's text ("Sorry, can not handle image with
// PhotometricInterpretation=9").
TEST(StillTiffFileTest, ColourModelsNotReadAreRefusedByName) {
    TempDir dir;
    const std::string lab(6 * 3, '\x40');
    const std::string deepPalette(2 * 3 * 65536, '\x40');
    struct Case {
        const char* name;
        TiffFixture fixture;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"ICCLab", {3, 2, 8, 3, 9, {}, lab}, "ICCLab TIFF stills are not supported"},
        {"ITULab", {3, 2, 8, 3, 10, {}, lab}, "ITULab TIFF stills are not supported"},
        {"16-bit ICCLab", {3, 2, 16, 3, 9, {}, lab + lab}, "ICCLab TIFF stills are not supported"},
        {"CIELab with alpha", {3, 2, 8, 4, 8, {}, std::string(24, '\x40')},
         "CIELab TIFF stills with extra samples are not supported"},
        {"transparency mask", {8, 2, 1, 1, 4, {}, std::string(2, '\x0F')},
         "transparency-mask TIFF stills are not supported"},
        {"LogLuv", {3, 2, 8, 3, 32845, {}, lab}, "LogLuv TIFF stills are not supported"},
        {"raw sensor", {3, 2, 8, 1, 32803, {}, std::string(6, '\x40')},
         "raw sensor (CFA) TIFF stills are not supported"},
        {"linear raw", {3, 2, 16, 3, 34892, {}, lab + lab}, "linear raw TIFF stills are not supported"},
        {"unknown model", {3, 2, 8, 3, 77, {}, lab}, "TIFF stills in colour model 77 are not supported"},
        {"16-bit palette", {3, 2, 16, 1, 3, {}, std::string(12, '\0'), 0, {{320, 3, 3 * 65536, deepPalette}}},
         "16-bit palette TIFF stills are not supported"},
        // A layout libtiff's colour reader declines, in our words.
        {"2-bit YCbCr", {3, 2, 2, 3, 6, {}, std::string(6, '\x40')},
         "2-bit YCbCr TIFF stills with 3 samples a pixel are not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir.write("model.tif", c.fixture.bytes());
        try {
            StillImageFile::read(file);
            ADD_FAILURE() << "read";
        } catch (const StillImageError& error) {
            EXPECT_EQ(error.kind(), StillImageError::Kind::unsupportedLayout);
            EXPECT_STREQ(error.what(), c.reason);
        }
        // The header still reads: the job list shows the still's size.
        const auto header = StillImageFile::readHeader(file);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->size, QSize(static_cast<int>(c.fixture.width), 2));
    }
}

TEST(StillTiffFileTest, CIELabIsConvertedToSRGBExactly) {
    // L* as a byte (0 … 255 for 0 … 100), a* and b* as signed bytes; the
    // expected sRGB is lcms2's (transicc -i*Lab -o*sRGB -t1), clipped and
    // rounded.
    struct Pixel {
        int l, a, b;
        std::array<double, 3> rgb; // 0 … 255, unclipped
    };
    const std::vector<Pixel> pixels{
        {0, 0, 0, {0, 0, 0}},
        {255, 0, 0, {255, 255, 255}},
        {128, 20, -30, {133.4098, 108.5228, 171.0020}},
        {191, -40, 60, {131.4756, 202.8846, 59.9800}},
        {77, 50, 10, {138.0967, 16.6703, 58.5505}},
        {230, -10, -20, {188.4053, 233.8286, 264.6684}}, // blue beyond sRGB
    };
    const LabToSRGB exact;
    for (const auto& p : pixels) {
        const auto rgb = exact(p.l * 100.0 / 255, p.a, p.b);
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(rgb[c] * 255, std::clamp(p.rgb[c], 0.0, 255.0), 0.002) << p.l << " " << p.a << " " << p.b;
    }

    TempDir dir;
    TiffFixture eight{3, 2, 8, 3, 8, {}, {}};
    TiffFixture sixteen{3, 2, 16, 3, 8, {}, {}};
    for (const auto& p : pixels) {
        eight.data += {static_cast<char>(p.l), static_cast<char>(p.a), static_cast<char>(p.b)};
        for (const int v : {p.l * 257, (p.a * 256) & 0xFFFF, (p.b * 256) & 0xFFFF})
            sixteen.data += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    }
    const QImage ours8 = StillImageFile::read(dir.write("lab8.tif", eight.bytes()));
    const QImage ours16 = StillImageFile::read(dir.write("lab16.tif", sixteen.bytes()));
    EXPECT_EQ(ours8.format(), QImage::Format_RGBX8888);
    EXPECT_EQ(ours16.format(), QImage::Format_RGBX64);
    EXPECT_EQ(ours8.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(ours16.colorSpace(), QColorSpace(QColorSpace::SRgb));
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        SCOPED_TRACE(i);
        const int x = static_cast<int>(i % 3), y = static_cast<int>(i / 3);
        const std::uint8_t* p8 = ours8.constScanLine(y) + 4 * x;
        const auto* p16 = reinterpret_cast<const std::uint16_t*>(ours16.constScanLine(y)) + 4 * x;
        for (std::size_t c = 0; c < 3; ++c) {
            const double want = std::clamp(pixels[i].rgb[c], 0.0, 255.0);
            EXPECT_EQ(p8[c], std::lround(want)) << c;
            EXPECT_NEAR(p16[c], want * 257, 2) << c;
        }
    }
    EXPECT_EQ(StillImageFile::readHeader(dir / "lab16.tif")->bitsPerChannel, 16);

    // Lab relative to another white: that white, and every neutral, stays
    // neutral.
    TiffFixture d65{2, 1, 8, 3, 8, std::array<double, 2>{0.3127, 0.3290}, std::string("\xFF\0\0\x80\0\0", 6)};
    const QImage neutral = StillImageFile::read(dir.write("lab d65.tif", d65.bytes()));
    const std::uint8_t* row = neutral.constScanLine(0);
    EXPECT_EQ((std::vector<int>{row[0], row[1], row[2]}), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(row[4], row[5]);
    EXPECT_EQ(row[5], row[6]);
    EXPECT_EQ(row[4], 119); // L* 50.2 is sRGB 119 whatever the white

    // lcms2 itself, where it is installed, over a grid that spans the gamut.
    std::string grid;
    std::vector<std::array<double, 3>> labs;
    for (int l = 0; l <= 100; l += 20)
        for (int a = -120; a <= 120; a += 40)
            for (int b = -120; b <= 120; b += 40) {
                labs.push_back({double(l), double(a), double(b)});
                grid += fmt::format("{} {} {}\n", l, a, b);
            }
    const auto input = dir.write("grid.txt", grid);
    const auto run = runTool("sh", {"-c", "exec transicc -n -t1 -i'*Lab' -o'*sRGB' < \"$1\"", "sh", input.string()});
    if (!run || run->exitCode != 0 || run->output.find("not found") != std::string::npos)
        GTEST_SKIP() << "transicc (liblcms2-utils) is not installed";
    std::istringstream lines(run->output);
    std::vector<std::array<double, 3>> theirs;
    for (std::string line; std::getline(lines, line);) {
        std::array<double, 3> v{};
        if (std::sscanf(line.c_str(), "%lf %lf %lf", &v[0], &v[1], &v[2]) == 3) theirs.push_back(v);
    }
    ASSERT_EQ(theirs.size(), labs.size()) << run->output;
    for (std::size_t i = 0; i < labs.size(); ++i) {
        const auto ours = exact(labs[i][0], labs[i][1], labs[i][2]);
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(ours[c] * 255, std::clamp(theirs[i][c], 0.0, 255.0), 0.01)
                << labs[i][0] << " " << labs[i][1] << " " << labs[i][2];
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
          "ISO                             : 800", "Orientation                     : Horizontal (normal)",
          "Copyright                       : Reel Co", "GPSLatitude                     : 48 deg 6' 0.00\"",
          "Title                           : Day 3", "Keywords                        : plate",
          "ColorSpace                      : Uncalibrated",
          "UserComment                     : DivodAzeri - LUT: Show | Output: P3",
          "ImageDescription                : DivodAzeri - LUT: Show | Output: P3",
          "ProfileDescription              : Display P3", "ImageWidth                      : 200"})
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

// A TIFF may carry an orientation in its Exif IFD as well as in IFD0. The
// still is read upright, so the copy carries one orientation, upright, in
// IFD0: a second one beside it would turn the picture again in a viewer that
// reads the Exif IFD's.
TEST(StillTiffFileTest, ACopyCarriesOneOrientation) {
    if (!runTool("exiftool", {"-ver"})) GTEST_SKIP() << "exiftool is not installed";
    TempDir dir;
    const auto source = test::stills::save(tiffTestPicture(QImage::Format_RGBX64), dir / "A001.tif", "tiff");
    // exiftool writes Orientation to IFD0 only; its Exif IFD copy is made
    // as a camera's firmware would, through the tag's number.
    const auto config = dir.write("exif-orientation.config", R"(%Image::ExifTool::UserDefined = (
    'Image::ExifTool::Exif::Main' => { 0x0112 => { Name => 'ExifOrientation', Writable => 'int16u', WriteGroup => 'ExifIFD' } },
);
1;
)");
    const auto tagged = runTool("exiftool", {"-config", config.string(), "-overwrite_original", "-Orientation#=6",
                                             "-ExifIFD:ExifOrientation=6", "-Make=ARRI", source.string()});
    ASSERT_TRUE(tagged && tagged->exitCode == 0) << (tagged ? tagged->output : "");
    const auto before = runTool("exiftool", {"-a", "-G1", "-s", "-n", "-Orientation", "-ExifOrientation", "-config",
                                             config.string(), source.string()});
    ASSERT_TRUE(before);
    ASSERT_NE(before->output.find("[ExifIFD]"), std::string::npos) << before->output;

    StillWriteOptions options;
    options.metadata = StillImageFile::readMetadata(source);
    const auto output =
        dir.write("out.tif", StillImageFile::encode(StillImageFile::read(source), StillImageType::tiff, options));
    // Read as any viewer reads it: tag 0x0112 is Orientation wherever it is.
    const auto after = runTool("exiftool", {"-a", "-G1", "-s", "-n", "-Orientation", "-Make", output.string()});
    ASSERT_TRUE(after);
    EXPECT_NE(after->output.find("[IFD0]          Orientation                     : 1"), std::string::npos)
        << after->output;
    EXPECT_EQ(after->output.find("[ExifIFD]"), std::string::npos) << after->output;
    EXPECT_NE(after->output.find("ARRI"), std::string::npos) << after->output;
}

// A PNG's metadata is read from its chunks without its image data: each
// image-data chunk is passed over where it lies, not read into a buffer.
TEST(StillImageFileTest, APNGsMetadataIsReadWithoutItsImageData) {
    TempDir dir;
    const auto chunk = [](std::string_view type, std::string_view data) {
        std::string out;
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((data.size() >> shift) & 0xFF);
        out += type;
        out += data;
        out += std::string(4, '\0'); // CRC: not looked at here
        return out;
    };
    std::string png("\x89PNG\r\n\x1A\n", 8);
    png += chunk("IHDR", std::string("\0\0\x10\0\0\0\x10\0\x08\x02\0\0\0", 13));
    png += chunk("tEXt", std::string("Comment\0day 3", 13));
    const std::string data(8192, 'x');
    for (int i = 0; i < 4500; ++i) png += chunk("IDAT", data); // 37 MB of image data
    png += chunk("IEND", "");
    const auto file = dir.write("big.png", png);

    const auto readSoFar = [] {
        std::ifstream io("/proc/self/io");
        std::string key;
        long long value = 0;
        while (io >> key >> value)
            if (key == "rchar:") return value;
        return -1LL;
    };
    const long long start = readSoFar();
    if (start < 0) GTEST_SKIP() << "/proc/self/io cannot be read";
    StillImageFile::readMetadata(file);
    // Headers of 4,500 chunks are 36 kB; a buffer per chunk would be far
    // more than the file.
    EXPECT_LT(readSoFar() - start, 2'000'000);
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
