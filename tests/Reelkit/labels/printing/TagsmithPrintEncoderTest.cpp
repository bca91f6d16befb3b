/*
 * Checks the byte streams that turn rendered labels into printer commands. Small images are drawn
 * in code, stored as PNG planes and encoded; the result is compared with stored golden files, or
 * read back by a small parser that turns it into header fields and raster lines. The golden files
 * pin down every byte, while the parser shows that each image dot lands on the right pin. Further
 * tests cover darkness thresholds, images taller than the print head, unreadable planes and the
 * limits of the header numbers.
 */
#include "labels/printing/TagsmithPrintEncoder.h"

#include <fstream>
#include <iterator>

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace reelkit {
namespace {

TagsmithBytes readGolden(const std::string& name) {
    std::ifstream in(std::string(PRINTING_GOLDEN_DIR) + "/" + name + ".bin", std::ios::binary);
    // A missing file is reported here but does not stop the test; the empty result then fails the
    // comparison as well.
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TagsmithBytes png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return {bytes.begin(), bytes.end()};
}

/// A 1-bit image whose palette lists `first` at index 0, so both palette
/// orders are exercised.
QImage monoImage(int width, int height, const std::vector<std::pair<int, int>>& dark,
                 bool whiteFirst = true) {
    QImage image(width, height, QImage::Format_Mono);
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    image.setColorTable(whiteFirst ? QList<QRgb>{white, black} : QList<QRgb>{black, white});
    // For a 1-bit image the fill value is a palette index, not a colour. White is 0 or 1 depending
    // on the palette order, so the background and the dark dots below must switch together.
    image.fill(whiteFirst ? 0 : 1);
    for (auto [x, y] : dark)
        image.setPixel(x, y, whiteFirst ? 1 : 0);
    return image;
}

// The size comes from the black plane alone, so a red plane passed along should have the same
// dimensions.
TagsmithRenderedLabel label(const MediaProfile& media, const QImage& black,
                            std::optional<QImage> red = std::nullopt) {
    TagsmithRenderedLabel out;
    out.descriptor = {TagsmithLabelKind::warning(), "Warning", "warning-multiple-drives"};
    out.media = media;
    out.widthDots = black.width();
    out.heightDots = black.height();
    out.monochromePNGData = png(black);
    if (red)
        out.redPlanePNGData = png(*red);
    return out;
}

// The label images the golden streams were built from by hand.
QImage qlBlack() { return monoImage(3, 4, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}}); }
// The red dot sits in column 2, which is blank in the black plane, so a mix-up of the two planes
// shows at once.
QImage qlRed() { return monoImage(3, 4, {{2, 3}}); }
// Column 0 is dark in all ten rows and column 1 only in the first and last. That gives two
// different raster lines and makes both edges visible.
QImage ptBlack() {
    std::vector<std::pair<int, int>> dark;
    for (int y = 0; y < 10; ++y)
        dark.push_back({0, y});
    dark.push_back({1, 0});
    dark.push_back({1, 9});
    return monoImage(2, 10, dark, /*whiteFirst=*/false);
}

/// Reads a stream back the way a printer would: the header up to the raster
/// lines, then the lines, then the final print command.
struct ParsedStream {
    bool ql = false;
    std::uint8_t advancedMode = 0;
    std::uint8_t pageKind = 0;
    std::uint8_t widthMM = 0;
    std::uint32_t lineCountField = 0;
    std::vector<TagsmithRasterLine> black;
    std::vector<TagsmithRasterLine> red;
};

ParsedStream parse(const TagsmithBytes& data) {
    ParsedStream out;
    std::size_t i = 0;
    auto expect = [&](std::initializer_list<std::uint8_t> bytes) {
        for (auto b : bytes) {
            EXPECT_LT(i, data.size());
            EXPECT_EQ(data[i], b) << "at " << i;
            ++i;
        }
    };
    auto zeros = [&](std::size_t n) {
        for (std::size_t k = 0; k < n; ++k, ++i)
            EXPECT_EQ(data.at(i), 0) << "at " << i;
    };
    // The first byte tells the two forms apart: a ql stream opens with 0x1B, while the other form
    // opens with 100 zero bytes.
    out.ql = data.size() > 2 && data[0] == 0x1B;
    if (out.ql) {
        expect({0x1B, 0x69, 0x61, 0x01});
        zeros(200);
        expect({0x1B, 0x40, 0x1B, 0x69, 0x61, 0x01, 0x1B, 0x69, 0x53, 0x1B, 0x69, 0x7A, 0x8E, 0x0A});
    } else {
        zeros(100);
        expect({0x1B, 0x40, 0x1B, 0x69, 0x61, 0x01, 0x1B, 0x69, 0x21, 0x00, 0x1B, 0x69, 0x7A, 0x84, 0x00});
    }
    out.widthMM = data.at(i++);
    expect({0x00});
    // The count is stored low byte first. The top byte is widened to unsigned before the shift,
    // because shifting it by 24 as a signed int could reach the sign bit.
    out.lineCountField = data.at(i) | data.at(i + 1) << 8 | data.at(i + 2) << 16 |
                         std::uint32_t(data.at(i + 3)) << 24;
    i += 4;
    out.pageKind = data.at(i++);
    expect({0x00, 0x1B, 0x69, 0x4D, 0x40, 0x1B, 0x69, 0x41, 0x01, 0x1B, 0x69, 0x4B});
    out.advancedMode = data.at(i++);
    if (out.ql)
        expect({0x1B, 0x69, 0x64, 0x23, 0x00});
    else
        expect({0x1B, 0x69, 0x64, 0x0E, 0x00, 0x4D, 0x00});
    // The end byte 0x1A is looked for only where a command may start. Line data is skipped by its
    // length, so a 0x1A inside a line does not end the loop early.
    while (i < data.size() && data[i] != 0x1A) {
        const std::uint8_t command = data[i];
        std::size_t length;
        std::vector<TagsmithRasterLine>* target = &out.black;
        if (command == 0x67) {
            EXPECT_EQ(data.at(i + 1), 0x00);
            length = data.at(i + 2);
            i += 3;
        } else if (command == 0x77) {
            // Only a plane byte of 0x02 selects red; other values are collected as black.
            target = data.at(i + 1) == 0x02 ? &out.red : &out.black;
            length = data.at(i + 2);
            i += 3;
        } else if (command == 0x47) {
            // This command has a two-byte length, low byte first, unlike the two above with their
            // single length byte.
            length = data.at(i + 1) | data.at(i + 2) << 8;
            i += 3;
        } else {
            ADD_FAILURE() << "unknown command " << int(command) << " at " << i;
            // Without a known command the length of its data is unknown too, so parsing cannot go
            // on from here.
            return out;
        }
        target->emplace_back(data.begin() + i, data.begin() + i + length);
        i += length;
    }
    // Catches both a missing end byte and extra bytes after it.
    EXPECT_EQ(i + 1, data.size()) << "the stream ends with one 1A";
    return out;
}

bool pinSet(const TagsmithRasterLine& line, int pin) {
    // Pin 0 is the highest bit of byte 0. Pin 59, for example, is in byte 7 (59 / 8) under the
    // mask 0x10 (0x80 >> 3). A line that is too short throws.
    return (line.at(pin / 8) & (0x80 >> (pin % 8))) != 0;
}

TEST(TagsmithPrintEncoder, GoldenStreams) {
    // The media picks the command family, so DK media gives a ql stream even with a P-touch id.
    // The product id matters for TZe media, where 0x20AF gives page kind 00, and both 0x20C7 and
    // no id give kind 02. A red plane on TZe media leaves the stream unchanged.
    const auto& dk = MediaProfiles::dk62mm();
    const auto& tze = MediaProfiles::tze24mm();
    struct Case {
        const char* name;
        TagsmithRenderedLabel label;
        std::optional<std::uint16_t> productID;
        const char* golden;
        const char* family;
    } cases[] = {
        {"QL black", label(dk, qlBlack()), 0x209B, "ql-black", "Brother QL-800 (raster)"},
        {"QL red", label(dk, qlBlack(), qlRed()), 0x209B, "ql-red", "Brother QL-800 (raster)"},
        {"DK on a P-touch id", label(dk, qlBlack()), 0x20AF, "ql-black", "Brother QL-800 (raster)"},
        {"PT-P710BT", label(tze, ptBlack()), 0x20AF, "pt-kind00", "Brother P-touch (PTCBP raster)"},
        {"PT-P910BT", label(tze, ptBlack()), 0x20C7, "pt-kind02", "Brother P-touch (PTCBP raster)"},
        {"no id", label(tze, ptBlack()), std::nullopt, "pt-kind02", "Brother P-touch (PTCBP raster)"},
        {"TZe red ignored", label(tze, ptBlack(), monoImage(2, 10, {{1, 1}})), 0x20C7, "pt-kind02",
         "Brother P-touch (PTCBP raster)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stream = TagsmithPrintEncoder::encode(c.label, c.productID);
        EXPECT_EQ(stream.data, readGolden(c.golden));
        EXPECT_EQ(stream.family, c.family);
        // Each image column becomes one raster line, so the line count equals the width in dots,
        // not the height.
        EXPECT_EQ(stream.lineCount, c.label.widthDots);
        EXPECT_EQ(stream.descriptor, c.label.descriptor);
    }
}

TEST(TagsmithPrintEncoder, EncodersDirectlyCoverEmptyRedAndZeroWidth) {
    const auto& dk = MediaProfiles::dk62mm();
    const auto black = TagsmithRasterLines::extract(qlBlack(), dk);
    // A red plane without lines is no red: one-colour header and "g" lines.
    EXPECT_EQ(QL800RasterEncoder().encode(black, std::vector<TagsmithRasterLine>{}, dk),
              readGolden("ql-black"));
    // A label without columns still has to produce a complete stream, not an empty one.
    EXPECT_EQ(QL800RasterEncoder().encode({}, std::nullopt, dk), readGolden("ql-zero-width"));
    EXPECT_EQ(PTouchRasterEncoder(2).encode({}, std::nullopt, MediaProfiles::tze24mm()),
              readGolden("pt-zero-width"));
    EXPECT_TRUE(TagsmithRasterLines::extract(QImage(), dk).empty());
}

TEST(TagsmithPrintEncoder, ParsedStreamsGiveBackTheImageOnThePins) {
    const auto& tze = MediaProfiles::tze24mm();
    const auto pt = parse(TagsmithPrintEncoder::encode(label(tze, ptBlack()), 0x20AF).data);
    EXPECT_FALSE(pt.ql);
    EXPECT_EQ(pt.widthMM, 24);
    EXPECT_EQ(pt.pageKind, 0);
    EXPECT_EQ(pt.advancedMode, 0x08);
    ASSERT_EQ(pt.black.size(), 2u);
    EXPECT_EQ(pt.lineCountField, 2u);
    for (int pin = 0; pin < 128; ++pin) {
        SCOPED_TRACE(pin);
        // Ten rows are centred on 128 pins: (128 - 10) / 2 = 59, so they cover pins 59 to 68.
        EXPECT_EQ(pinSet(pt.black[0], pin), pin >= 59 && pin <= 68);
        EXPECT_EQ(pinSet(pt.black[1], pin), pin == 59 || pin == 68);
    }

    const auto& dk = MediaProfiles::dk62mm();
    const auto ql = parse(TagsmithPrintEncoder::encode(label(dk, qlBlack(), qlRed()), 0x209B).data);
    EXPECT_TRUE(ql.ql);
    EXPECT_EQ(ql.widthMM, 62);
    EXPECT_EQ(ql.advancedMode, 0x09);
    ASSERT_EQ(ql.black.size(), 3u);
    ASSERT_EQ(ql.red.size(), 3u);
    const QImage black = qlBlack(), red = qlRed();
    // This is 358, so the four image rows fall on pins 358 to 361 and the other pins must stay
    // clear.
    const int offset = (720 - 4) / 2;
    for (int x = 0; x < 3; ++x)
        for (int pin = 0; pin < 720; ++pin) {
            const int y = pin - offset;
            const bool inside = y >= 0 && y < 4;
            // Index 1 means dark because these images use the white-first palette. The check on
            // inside comes first, so pixelIndex is never asked for a row outside the image.
            EXPECT_EQ(pinSet(ql.black[x], pin), inside && black.pixelIndex(x, y) == 1) << x << "," << pin;
            EXPECT_EQ(pinSet(ql.red[x], pin), inside && red.pixelIndex(x, y) == 1) << x << "," << pin;
        }
}

TEST(TagsmithPrintEncoder, DarknessThresholds) {
    const auto& tze = MediaProfiles::tze24mm();
    struct Case {
        const char* name;
        QImage image;
        bool dark;
    };
    auto grey = [](int value) {
        QImage image(1, 1, QImage::Format_Grayscale8);
        image.fill(QColor(value, value, value));
        return image;
    };
    auto rgb = [](int r, int g, int b, QImage::Format format = QImage::Format_RGB32) {
        QImage image(1, 1, format);
        image.fill(QColor(r, g, b));
        return image;
    };
    // Black with zero alpha looks like nothing on screen, but the extractor goes by the colour
    // values and prints it.
    QImage transparentBlack(1, 1, QImage::Format_ARGB32);
    transparentBlack.fill(QColor(0, 0, 0, 0));
    // The limit lies between 127 and 128. For colours, lowering a single channel from 128 to 127
    // is enough to make the dot dark.
    const Case cases[] = {
        {"grey 127", grey(127), true},
        {"grey 128", grey(128), false},
        {"rgb 128,128,127", rgb(128, 128, 127), true},
        {"rgb 128,128,128", rgb(128, 128, 128), false},
        {"rgba 128,128,127", rgb(128, 128, 127, QImage::Format_ARGB32), true},
        {"alpha ignored", transparentBlack, true},
        {"mono black-first palette", monoImage(1, 1, {{0, 0}}, false), true},
        {"mono black-first palette white", monoImage(1, 1, {}, false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Through PNG as well as directly: the stored planes are PNG bytes.
        for (const auto& lines : {TagsmithRasterLines::extract(c.image, tze),
                                  TagsmithRasterLines::extract(png(c.image), tze)}) {
            ASSERT_EQ(lines.size(), 1u);
            // One bit for each of the 128 pins makes 16 bytes.
            ASSERT_EQ(lines[0].size(), 16u);
            EXPECT_EQ(pinSet(lines[0], 63), c.dark); // (128 - 1) / 2 rounds down to 63
        }
    }
}

TEST(TagsmithPrintEncoder, TallImagesStartAtPinZeroAndDropTheRest) {
    const auto& tze = MediaProfiles::tze24mm();
    // Centring 200 rows on 128 pins would give a start of -36. The line must still be 16 bytes
    // long, with every pin set because all rows are dark.
    QImage tall(1, 200, QImage::Format_Grayscale8);
    tall.fill(0);
    const auto lines = TagsmithRasterLines::extract(tall, tze);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], TagsmithRasterLine(16, 0xFF));
}

TEST(TagsmithPrintEncoder, UnreadablePlanesFailTheWholeLabel) {
    auto good = label(MediaProfiles::dk62mm(), qlBlack());
    // Each plane is broken in turn. A label with a good black plane and a bad red one must throw
    // too, not come out without its red parts.
    for (auto breakRed : {false, true}) {
        auto broken = good;
        if (breakRed)
            broken.redPlanePNGData = TagsmithBytes{0x89, 'P', 'N', 'G'};
        else
            broken.monochromePNGData = {1, 2, 3};
        try {
            TagsmithPrintEncoder::encode(broken, 0x209B);
            ADD_FAILURE() << "no error";
        } catch (const TagsmithPrintError& error) {
            EXPECT_STREQ(error.what(), "Could not read the 1-bit raster for raster plane.");
        }
    }
}

TEST(TagsmithPrintEncoder, HeaderNumbers) {
    using A = std::array<std::uint8_t, 4>;
    // Negative values become 0 instead of wrapping round to a huge count, and the largest 32-bit
    // value still fits.
    EXPECT_EQ(TagsmithRasterCommand::littleEndian32(-5), (A{0, 0, 0, 0}));
    EXPECT_EQ(TagsmithRasterCommand::littleEndian32(0x01020304), (A{4, 3, 2, 1}));
    EXPECT_EQ(TagsmithRasterCommand::littleEndian32(4294967295LL), (A{0xFF, 0xFF, 0xFF, 0xFF}));

    // The width byte is the tape width truncated and clamped to one byte.
    for (auto [width, expected] : {std::pair{62.9, 62}, {300.0, 255}, {-4.0, 0}, {0.5, 0}}) {
        auto media = MediaProfiles::dk62mm();
        media.tapeWidthMillimeters = width;
        // Encoding no lines is enough here, as the width byte is in the header. Both encoders must
        // treat the width alike.
        EXPECT_EQ(parse(QL800RasterEncoder().encode({}, std::nullopt, media)).widthMM, expected) << width;
        EXPECT_EQ(parse(PTouchRasterEncoder(0).encode({}, std::nullopt, media)).widthMM, expected) << width;
    }
}

} // namespace
} // namespace reelkit
