#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColorSpace>
#include <QPainter>

#include "StillsTestImages.h"
#include "support/TempDir.h"
#include "stills/engine/FrameExtractImageProcessor.h"
#include "stills/engine/FrameExtractRangeMapper.h"

namespace reelkit {
namespace {

using test::TempDir;
using test::stills::barred;
using test::stills::save;
using Processor = FrameExtractImageProcessor;

TEST(FrameExtractImageProcessorTest, LetterboxIsFoundToThePixel) {
    const QImage frame = barred(1920, 1080, 140, 140);
    const auto rect = Processor::detectContentRect(frame, BarRemovalMode::letterbox);
    ASSERT_TRUE(rect);
    EXPECT_DOUBLE_EQ(rect->y, 140.0 / 1080);
    EXPECT_DOUBLE_EQ(rect->height, 800.0 / 1080);
    EXPECT_DOUBLE_EQ(rect->x, 0);
    EXPECT_DOUBLE_EQ(rect->width, 1);

    const auto crop = Processor::detectBarCrop(frame, BarRemovalMode::letterbox, RoundingPolicy::evenDown);
    EXPECT_EQ(crop.crop, (PixelSize{1920, 800}));
    EXPECT_EQ(crop.originY, 140);
    EXPECT_EQ(crop.classification, CropClassification::vertical);
}

// Bars whose edges fall between coarse pixels, on every side, at several
// sizes: the refinement must land on the exact column and row, including
// the right and bottom edges counted back from the strip's end.
TEST(FrameExtractImageProcessorTest, UnevenBarsOnEverySideAreFoundExactly) {
    struct Case {
        int width, height, top, bottom, left, right;
    };
    const Case cases[] = {
        {1920, 1080, 131, 137, 243, 251}, {6144, 3160, 77, 301, 13, 5}, {4000, 3000, 1, 2, 997, 1003},
        {640, 360, 3, 7, 11, 2},
    };
    for (const auto& c : cases) {
        const QImage frame = barred(c.width, c.height, c.top, c.bottom, c.left, c.right);
        const auto crop = Processor::detectBarCrop(frame, BarRemovalMode::both, RoundingPolicy::nearestInteger);
        EXPECT_EQ(crop.removedTop, c.top) << c.width;
        EXPECT_EQ(crop.removedBottom, c.bottom) << c.width;
        EXPECT_EQ(crop.removedLeft, c.left) << c.width;
        EXPECT_EQ(crop.removedRight, c.right) << c.width;
    }
}

// On clean frames the bars found agree with ImageMagick's -trim.
TEST(FrameExtractImageProcessorTest, AgreesWithImageMagickTrim) {
    TempDir dir;
    const QImage frames[] = {barred(1920, 1080, 131, 137, 243, 251), barred(3000, 2000, 250, 250, 7, 9),
                             barred(720, 480, 0, 0, 90, 90)};
    int index = 0;
    for (const QImage& frame : frames) {
        const auto file = save(frame, dir / ("frame" + std::to_string(index++) + ".png"), "png");
        const auto run = test::stills::runTool("/usr/bin/convert", {file.string(), "-trim", "info:"});
        if (!run || run->exitCode != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
        // "frame0.png PNG 1426x812 1920x1080+243+131 8-bit …"
        int w = 0, h = 0, x = 0, y = 0, fullW = 0, fullH = 0;
        const auto at = run->output.find(" PNG ");
        ASSERT_EQ(std::sscanf(run->output.c_str() + at, " PNG %dx%d %dx%d+%d+%d", &w, &h, &fullW, &fullH, &x, &y), 6)
            << run->output;
        const auto crop = Processor::detectBarCrop(frame, BarRemovalMode::both, RoundingPolicy::nearestInteger);
        EXPECT_EQ(crop.crop, (PixelSize{w, h})) << run->output;
        EXPECT_EQ(crop.originX, x);
        EXPECT_EQ(crop.originY, y);
    }
}

TEST(FrameExtractImageProcessorTest, ModesTrimOnlyTheirOwnSides) {
    const QImage frame = barred(1000, 500, 40, 40, 60, 60);
    const auto letterbox = Processor::detectBarCrop(frame, BarRemovalMode::letterbox, RoundingPolicy::evenDown);
    EXPECT_EQ(letterbox.crop, (PixelSize{1000, 420}));
    const auto pillarbox = Processor::detectBarCrop(frame, BarRemovalMode::pillarbox, RoundingPolicy::evenDown);
    EXPECT_EQ(pillarbox.crop, (PixelSize{880, 500}));
    const auto none = Processor::detectBarCrop(frame, BarRemovalMode::none, RoundingPolicy::evenDown);
    EXPECT_EQ(none.crop, (PixelSize{1000, 500}));
    EXPECT_EQ(none.classification, CropClassification::none);
}

TEST(FrameExtractImageProcessorTest, DarknessThresholds) {
    // Luma exactly 16 is not dark: a band of it is picture, not bar.
    QImage frame = barred(400, 200, 20, 20);
    QPainter(&frame).fillRect(QRect(0, 0, 400, 20), QColor(16, 16, 16));
    auto crop = Processor::detectBarCrop(frame, BarRemovalMode::letterbox, RoundingPolicy::nearestInteger);
    EXPECT_EQ(crop.removedTop, 0);
    EXPECT_EQ(crop.removedBottom, 20);

    // 800 pixels a row (analysed at full size): 4 bright pixels leave 99.5 %
    // dark, a dark row; 5 leave 99.4 %, a row of picture.
    for (const auto& [bright, expectedTop] : {std::pair{4, 10}, std::pair{5, 9}}) {
        QImage rows = barred(800, 100, 10, 10);
        QPainter painter(&rows);
        painter.fillRect(QRect(0, 9, bright, 1), Qt::white);
        painter.end();
        crop = Processor::detectBarCrop(rows, BarRemovalMode::letterbox, RoundingPolicy::nearestInteger);
        EXPECT_EQ(crop.removedTop, expectedTop) << bright;
    }
}

TEST(FrameExtractImageProcessorTest, FramesWithoutUsableContent) {
    QImage black(1920, 1080, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_FALSE(Processor::detectContentRect(black, BarRemovalMode::both));
    const auto full = Processor::detectBarCrop(black, BarRemovalMode::both, RoundingPolicy::evenDown);
    EXPECT_EQ(full.crop, (PixelSize{1920, 1080}));
    EXPECT_EQ(full.classification, CropClassification::none);

    // Only row 0 bright: the search from the bottom stops at row 1.
    QImage topRow(300, 200, QImage::Format_RGB32);
    topRow.fill(Qt::black);
    QPainter(&topRow).fillRect(QRect(0, 0, 300, 1), Qt::white);
    EXPECT_FALSE(Processor::detectContentRect(topRow, BarRemovalMode::letterbox));

    // Coarse width 1: no columns to compare.
    const QImage narrow = barred(1, 600, 10, 10);
    EXPECT_FALSE(Processor::detectContentRect(narrow, BarRemovalMode::pillarbox));
    EXPECT_FALSE(Processor::detectContentRect(narrow, BarRemovalMode::both));

    // No bars at an odd width: the whole frame, with the odd-size warning.
    const QImage odd = barred(1919, 1080, 0, 0);
    const auto oddCrop = Processor::detectBarCrop(odd, BarRemovalMode::both, RoundingPolicy::nearestInteger);
    EXPECT_EQ(oddCrop.crop, (PixelSize{1919, 1080}));
    EXPECT_EQ(oddCrop.warnings, std::vector<std::string>{"Crop has an odd pixel dimension"});
}

TEST(FrameExtractImageProcessorTest, RoundingOfDetectedSizes) {
    const QImage frame = barred(1000, 500, 50, 49); // 401 rows of picture
    const auto nearest = Processor::detectBarCrop(frame, BarRemovalMode::letterbox, RoundingPolicy::nearestInteger);
    EXPECT_EQ(nearest.crop.height, 401);
    EXPECT_EQ(nearest.warnings, std::vector<std::string>{"Crop has an odd pixel dimension"});
    const auto even = Processor::detectBarCrop(frame, BarRemovalMode::letterbox, RoundingPolicy::evenDown);
    EXPECT_EQ(even.crop.height, 400);
    EXPECT_TRUE(even.warnings.empty());
}

TEST(FrameExtractImageProcessorTest, TransparentMarginsCountAsBars) {
    QImage image(800, 400, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(QRect(100, 0, 600, 400), QColor(200, 200, 200));
    const auto crop = Processor::detectBarCrop(image, BarRemovalMode::pillarbox, RoundingPolicy::evenDown);
    EXPECT_EQ(crop.removedLeft, 100);
    EXPECT_EQ(crop.removedRight, 100);
}

TEST(FrameExtractImageProcessorTest, CropKeepsSixteenBitsAndResizeGivesEight) {
    QImage deep(400, 300, QImage::Format_RGBA64);
    deep.fill(QColor::fromRgba64(1000, 30000, 65000, 65535));
    FrameExtractOp crop{FrameExtractOp::Crop{FrameExtractCalculator::place({200, 100}, {400, 300}, CropAlignment::center)}};
    auto out = Processor::apply(deep, {crop});
    EXPECT_EQ(out.image.size(), QSize(200, 100));
    EXPECT_EQ(out.image.depth(), 64);

    FrameExtractOp resize{FrameExtractOp::Resize{ResizeMode::exactWidth, 100, std::nullopt}};
    out = Processor::apply(deep, {crop, resize});
    EXPECT_EQ(out.image.size(), QSize(100, 50));
    EXPECT_EQ(out.image.depth(), 32);
    EXPECT_TRUE(out.warnings.empty());
}

TEST(FrameExtractImageProcessorTest, GreyStillsAreResizedInSRGBWithAWarning) {
    QImage grey(200, 100, QImage::Format_Grayscale8);
    grey.fill(128);
    const auto out = Processor::apply(grey, {FrameExtractOp{FrameExtractOp::Resize{ResizeMode::exactWidth, 50, {}}}});
    EXPECT_EQ(out.image.size(), QSize(50, 25));
    EXPECT_EQ(out.image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(out.warnings,
              std::vector<std::string>{"Grey source resized as sRGB"});
}

TEST(FrameExtractImageProcessorTest, SkippedOperationsAndRefusedSizes) {
    const QImage image = barred(100, 50, 0, 0);
    CropRectResult empty;
    const auto same = Processor::apply(image, {FrameExtractOp{FrameExtractOp::Crop{empty}},
                                               FrameExtractOp{FrameExtractOp::Resize{ResizeMode::exactWidth, 100, {}}}});
    EXPECT_EQ(same.image.size(), QSize(100, 50));

    CropRectResult outside = FrameExtractCalculator::place({50, 50}, {100, 50}, CropAlignment::center);
    outside.originX = 80;
    EXPECT_THROW(Processor::apply(image, {FrameExtractOp{FrameExtractOp::Crop{outside}}}), FrameExtractProcessingError);

    try {
        Processor::apply(image, {FrameExtractOp{FrameExtractOp::Resize{ResizeMode::exactWidth, 90000, {}}}});
        FAIL() << "a resize beyond the limit must fail before allocating";
    } catch (const FrameExtractProcessingError& error) {
        EXPECT_EQ(error.kind(), FrameExtractProcessingError::Kind::tooLarge);
        EXPECT_NE(std::string(error.what()).find("40000 pixels a side"), std::string::npos) << error.what();
    }
}

TEST(FrameExtractImageProcessorTest, UnreadableFilesFailWithTheirPathAndWhy) {
    TempDir dir;
    const auto text = dir.write("notes.png", "this is not a picture");
    const auto empty = dir.write("empty.png", "");
    const auto fifo = dir / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Sparse: 2 GB of nothing, read no further than its first bytes.
    const auto huge = dir / "huge.png";
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 2'147'483'648), 0);
        ::close(fd);
    }
    struct Case {
        std::filesystem::path file;
        std::string message;
        std::string cause;
    };
    const Case cases[] = {
        {text, "Unsupported image: " + text.string() + " (not a JPEG, PNG, TIFF or HEIF image)",
         "not a JPEG, PNG, TIFF or HEIF image"},
        {huge, "Unsupported image: " + huge.string() + " (not a JPEG, PNG, TIFF or HEIF image)",
         "not a JPEG, PNG, TIFF or HEIF image"},
        {empty, "Could not read image: " + empty.string() + " (the file is empty)", "the file is empty"},
        {fifo, "Could not read image: " + fifo.string() + " (it is not a regular file)", "it is not a regular file"},
        {dir / "missing.jpg", "Could not read image: " + (dir / "missing.jpg").string() + " (No such file or directory)",
         "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        // The size read when a still is added and the render of a batch say
        // the same.
        for (const bool rendering : {false, true}) {
            try {
                if (rendering)
                    Processor::render(c.file, {});
                else
                    Processor::pixelSize(c.file);
                ADD_FAILURE() << "read";
            } catch (const FrameExtractProcessingError& error) {
                EXPECT_EQ(std::string(error.what()), c.message);
                EXPECT_EQ(error.cause(), c.cause);
            }
        }
        EXPECT_EQ(Processor::readPixelSize(c.file), std::nullopt);
    }
}

TEST(FrameExtractImageProcessorTest, OutputTypes) {
    EXPECT_EQ(Processor::outputType(OutputFormat::preserveOriginal, "/a/IMG.HEIC"), StillImageType::heif);
    EXPECT_EQ(Processor::outputType(OutputFormat::preserveOriginal, "/a/scan.tif"), StillImageType::tiff);
    EXPECT_EQ(Processor::outputType(OutputFormat::preserveOriginal, "/a/shot.png"), StillImageType::png);
    EXPECT_EQ(Processor::outputType(OutputFormat::preserveOriginal, "/a/odd.xyz"), StillImageType::jpeg);
    EXPECT_EQ(Processor::outputType(OutputFormat::tiff, "/a/shot.png"), StillImageType::tiff);
    EXPECT_TRUE(Processor::isSupported("/a/still.HeIf"));
    EXPECT_FALSE(Processor::isSupported("/a/clip.mov"));
    EXPECT_FALSE(Processor::isSupported("/a/noextension"));
}

// Range mapper.

TEST(FrameExtractRangeMapperTest, TablesMatchTheTellingEntries) {
    const auto toLimited = FrameExtractRangeMapper::lut(RangeMapMode::fullToLimited);
    for (const auto& [in, out] : {std::pair{0, 16}, {1, 17}, {64, 71}, {127, 125}, {128, 126}, {200, 188}, {254, 234},
                                  {255, 235}})
        EXPECT_EQ(toLimited[in], out) << in;
    const auto toFull = FrameExtractRangeMapper::lut(RangeMapMode::limitedToFull);
    for (const auto& [in, out] : {std::pair{0, 0}, {16, 0}, {17, 1}, {64, 56}, {127, 129}, {128, 130}, {200, 214},
                                  {234, 254}, {235, 255}, {255, 255}})
        EXPECT_EQ(toFull[in], out) << in;
    EXPECT_EQ(std::set<int>(toLimited.begin(), toLimited.end()).size(), 220u);
    EXPECT_EQ(std::set<int>(toFull.begin(), toFull.end()).size(), 220u);

    int offByOne = 0;
    for (int i = 0; i < 256; ++i) offByOne += toFull[toLimited[i]] != i ? 1 : 0;
    EXPECT_EQ(offByOne, 36);
    EXPECT_EQ(toFull[toLimited[4]], 3);
    EXPECT_EQ(toFull[toLimited[46]], 47);
}

TEST(FrameExtractRangeMapperTest, RemapsColourAndKeepsAlpha) {
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(0, 0, 0));
    image.setPixel(1, 0, qRgb(255, 255, 255));
    const auto off = FrameExtractRangeMapper::remap(image, RangeMapMode::off);
    EXPECT_EQ(off.image.cacheKey(), image.cacheKey());
    const auto mapped = FrameExtractRangeMapper::remap(image, RangeMapMode::fullToLimited);
    EXPECT_EQ(mapped.image.pixel(0, 0), qRgb(16, 16, 16));
    EXPECT_EQ(mapped.image.pixel(1, 0), qRgb(235, 235, 235));
    EXPECT_FALSE(mapped.warning);

    // Half-transparent white: the straight colour is mapped, so it stays
    // 235 under alpha 128 instead of brightening to a fringe.
    QImage translucent(1, 1, QImage::Format_ARGB32);
    translucent.setPixel(0, 0, qRgba(255, 255, 255, 128));
    const auto withAlpha = FrameExtractRangeMapper::remap(translucent, RangeMapMode::fullToLimited);
    const QRgb pixel = withAlpha.image.convertToFormat(QImage::Format_ARGB32).pixel(0, 0);
    EXPECT_EQ(qAlpha(pixel), 128);
    EXPECT_EQ(qRed(pixel), 235);
}

TEST(FrameExtractRangeMapperTest, GreyAndDeepStillsComeBackAsEightBitRGB) {
    QImage grey(4, 4, QImage::Format_Grayscale16);
    grey.fill(QColor(16, 16, 16));
    const auto out = FrameExtractRangeMapper::remap(grey, RangeMapMode::limitedToFull);
    EXPECT_EQ(out.image.depth(), 32);
    EXPECT_EQ(qRed(out.image.pixel(0, 0)), 0);
    EXPECT_EQ(out.warning, "Grey source range-converted as sRGB");
    EXPECT_THROW(FrameExtractRangeMapper::remap(QImage(), RangeMapMode::fullToLimited), FrameExtractRangeMapError);
}

} // namespace
} // namespace reelkit
