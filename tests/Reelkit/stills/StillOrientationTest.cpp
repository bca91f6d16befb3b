// Stills whose EXIF orientation turns or mirrors them (a camera or phone held
// upright) are measured, cropped, searched for bars and previewed as viewers
// show them, and every output is written upright with orientation 1.

#include <gtest/gtest.h>

#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <array>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "StillsTestImages.h"
#include "platform/StillImageFile.h"
#include "stills/engine/FrameExtractBatchRunner.h"
#include "stills/engine/FrameExtractCalculator.h"
#include "stills/engine/FrameExtractImageProcessor.h"
#include "stills/engine/FrameExtractSettings.h"
#include "stills/lut_burn_in/LutBurnInExporter.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using test::TempDir;
using test::stills::runTool;
using Processor = FrameExtractImageProcessor;

// The picture as shown: letterboxed landscape, with a red block at the top
// left and a blue one at the right of its content, so that a turn or a
// mirror left in shows. Every edge sits on a 16-pixel boundary, so that a
// JPEG's blocks never blur a bar's edge.
constexpr int shownWidth = 384;
constexpr int shownHeight = 224;
constexpr int barRows = 32;

QImage shownPicture() {
    QImage image(shownWidth, shownHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.fillRect(0, barRows, shownWidth, shownHeight - 2 * barRows, QColor(128, 128, 128));
    painter.fillRect(0, barRows, 64, 48, QColor(220, 40, 40));
    painter.fillRect(shownWidth - 32, barRows + 64, 32, 32, QColor(40, 40, 220));
    return image;
}

// Where stored pixel (x, y) is shown under `orientation`, by EXIF's words:
// stored row 0 is shown at the top (1, 2), bottom (3, 4), left (5, 8) or
// right (6, 7); stored column 0 at the left (1, 4), right (2, 3), top (5, 6)
// or bottom (7, 8).
QPoint shownAt(int orientation, int x, int y) {
    const int w = shownWidth, h = shownHeight;
    switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {w - 1 - y, x};
    case 7: return {w - 1 - y, h - 1 - x};
    case 8: return {y, h - 1 - x};
    default: return {x, y};
    }
}

QSize storedSize(int orientation) {
    return orientation >= 5 ? QSize(shownHeight, shownWidth) : QSize(shownWidth, shownHeight);
}

// The stored grid a viewer shows as `shown`.
QImage storedFor(const QImage& shown, int orientation) {
    QImage stored(storedSize(orientation), QImage::Format_RGB32);
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x) {
            const QPoint at = shownAt(orientation, x, y);
            stored.setPixel(x, y, shown.pixel(at));
        }
    return stored;
}

// What a viewer shows of a stored grid.
QImage shownFrom(const QImage& stored, int orientation) {
    QImage shown(shownWidth, shownHeight, QImage::Format_RGB32);
    const QImage source = stored.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) shown.setPixel(shownAt(orientation, x, y), source.pixel(x, y));
    return shown;
}

QImage rgb32(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// The stored grid as a decoder gives it, no orientation applied.
QImage storedPixels(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(false);
    return rgb32(reader.read());
}

struct Format {
    const char* name;
    const char* writer;
    const char* extension;
};
const Format formats[] = {{"JPEG", "jpeg", "jpg"}, {"PNG", "png", "png"}, {"TIFF", "tiff", "tif"}};

struct Fixture {
    std::string format;
    int orientation;
    std::filesystem::path file;
};

// One exiftool process tags every file (each run of it costs a Perl start).
bool tagAll(const TempDir& dir, const std::vector<Fixture>& fixtures) {
    std::string arguments;
    for (const auto& fixture : fixtures)
        arguments += fmt::format("-overwrite_original\n-Orientation#={}\n{}\n-execute\n", fixture.orientation,
                                 fixture.file.string());
    const auto list = dir.write("tag.args", arguments);
    const auto run = runTool("exiftool", {"-q", "-@", list.string()});
    return run && run->exitCode == 0;
}

// What exiftool reads of each file: orientation (0 without the tag) and
// size, by file name.
std::map<std::string, std::array<int, 3>> tagsOf(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> arguments{"-q", "-j", "-n", "-Orientation", "-ImageWidth", "-ImageHeight"};
    for (const auto& file : files) arguments.push_back(file.string());
    const auto run = runTool("exiftool", arguments);
    std::map<std::string, std::array<int, 3>> out;
    if (!run) return out;
    for (const auto& entry : nlohmann::json::parse(run->output.substr(run->output.find('['))))
        out[entry.at("SourceFile").get<std::string>()] = {entry.value("Orientation", 0),
                                                         entry.value("ImageWidth", 0), entry.value("ImageHeight", 0)};
    return out;
}

class StillOrientationTest : public testing::Test {
protected:
    void SetUp() override {
        if (!runTool("exiftool", {"-ver"})) GTEST_SKIP() << "exiftool is not installed";
        const QImage shown = shownPicture();
        for (const auto& format : formats)
            for (int orientation = 1; orientation <= 8; ++orientation) {
                const auto file = dir / fmt::format("{}-{}.{}", format.name, orientation, format.extension);
                QImageWriter writer(QString::fromStdString(file.string()), format.writer);
                writer.setQuality(95);
                ASSERT_TRUE(writer.write(storedFor(shown, orientation))) << file;
                fixtures.push_back({format.name, orientation, file});
            }
        ASSERT_TRUE(tagAll(dir, fixtures));
        std::vector<std::filesystem::path> files;
        for (const auto& fixture : fixtures) files.push_back(fixture.file);
        // Each fixture says what it should, as exiftool reads it.
        const auto tags = tagsOf(files);
        for (const auto& fixture : fixtures) {
            const auto size = storedSize(fixture.orientation);
            ASSERT_EQ(tags.at(fixture.file.string()),
                      (std::array<int, 3>{fixture.orientation, size.width(), size.height()}))
                << fixture.file;
        }
    }

    TempDir dir;
    std::vector<Fixture> fixtures;
};

TEST_F(StillOrientationTest, SizePixelsAndThumbnailAreThoseOfThePictureAsShown) {
    for (const auto& fixture : fixtures) {
        SCOPED_TRACE(fixture.file.filename().string());
        EXPECT_EQ(Processor::readPixelSize(fixture.file), (PixelSize{shownWidth, shownHeight}));
        const auto header = StillImageFile::readHeader(fixture.file);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->size, QSize(shownWidth, shownHeight));

        // The decoded pixels, put where EXIF says, exactly; and for the
        // lossless formats, the picture itself.
        const QImage read = rgb32(StillImageFile::read(fixture.file));
        EXPECT_EQ(read, shownFrom(storedPixels(fixture.file), fixture.orientation));
        if (fixture.format != "JPEG") {
            EXPECT_EQ(read, shownPicture());
        }

        const auto thumbnail = Processor::thumbnail(fixture.file, 96);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->size(), QSize(96, 56));
        // The red block is at the top left of the content, as shown.
        const QColor corner = thumbnail->pixelColor(4, 10);
        EXPECT_GT(corner.red(), 160);
        EXPECT_LT(corner.blue(), 100);
    }
}

TEST_F(StillOrientationTest, BarsAndCropsAreFoundOnThePictureAsShownAndWrittenUpright) {
    const auto aspect = FrameExtractCalculator::aspectCrop({shownWidth, shownHeight}, 2.39,
                                                           RoundingPolicy::evenDown, CropAlignment::center);
    FrameExtractSettings bars;
    bars.removeBars = BarRemovalMode::letterbox;
    bars.suffix = "bars";
    FrameExtractSettings centre;
    centre.aspectInput = "2.39";
    centre.suffix = "centre";
    struct Run {
        const char* name;
        const FrameExtractSettings& settings;
        PixelSize size;
        QRect fromShown;
    };
    const Run runs[] = {
        {"Remove letterbox", bars, {shownWidth, shownHeight - 2 * barRows},
         QRect(0, barRows, shownWidth, shownHeight - 2 * barRows)},
        {"Center crop 2.39", centre, aspect.crop,
         QRect(static_cast<int>(aspect.originX), static_cast<int>(aspect.originY),
               static_cast<int>(aspect.crop.width), static_cast<int>(aspect.crop.height))},
    };
    std::vector<std::filesystem::path> outputs;
    std::vector<std::pair<std::filesystem::path, PixelSize>> expected;
    for (const auto& fixture : fixtures) {
        SCOPED_TRACE(fixture.file.filename().string());
        const FrameExtractBatchItem item{Uuid::random(), fixture.file, *Processor::readPixelSize(fixture.file)};

        // Measured for a bar lock as a batch cuts them.
        const auto measured = Processor::measureBars(fixture.file, BarRemovalMode::both, RoundingPolicy::evenDown);
        ASSERT_TRUE(measured);
        EXPECT_EQ((std::array<std::int64_t, 4>{measured->removedTop, measured->removedBottom, measured->removedLeft,
                                               measured->removedRight}),
                  (std::array<std::int64_t, 4>{barRows, barRows, 0, 0}));

        for (const auto& run : runs) {
            SCOPED_TRACE(run.name);
            const auto result = FrameExtractBatchRunner::process(item, run.settings);
            ASSERT_EQ(result.status, FrameExtractResult::Status::ok) << result.message;
            EXPECT_EQ(result.finalSize, run.size);
            EXPECT_NE(result.message, "No black bars detected");
            ASSERT_TRUE(result.outputURL);
            // Written upright: the pixels are the shown picture's crop.
            const QImage written = storedPixels(*result.outputURL);
            const QImage want = shownFrom(storedPixels(fixture.file), fixture.orientation).copy(run.fromShown);
            if (fixture.format == "JPEG") {
                EXPECT_EQ(written.size(), want.size());
            } else {
                EXPECT_EQ(written, want);
            }
            outputs.push_back(*result.outputURL);
            expected.emplace_back(*result.outputURL, run.size);
        }

        // A LUT bake keeps the picture as shown too.
        LutBurnInExportRequest request;
        request.sourceURL = fixture.file;
        request.lut = CubeLUTParser::parse("LUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
        request.lutName = "identity";
        request.format = OutputFormat::preserveOriginal;
        const auto baked = LutBurnInExporter::exportStill(request);
        outputs.push_back(baked.outputURL);
        expected.emplace_back(baked.outputURL, PixelSize{shownWidth, shownHeight});
    }

    // Every output says orientation 1, as exiftool reads it: the source's
    // tag is carried, set to 1, so no viewer turns the picture again.
    const auto tags = tagsOf(outputs);
    for (const auto& [file, size] : expected) {
        SCOPED_TRACE(file.filename().string());
        const auto found = tags.find(file.string());
        ASSERT_NE(found, tags.end());
        EXPECT_EQ(found->second, (std::array<int, 3>{1, static_cast<int>(size.width), static_cast<int>(size.height)}));
    }
}

} // namespace
} // namespace reelkit
