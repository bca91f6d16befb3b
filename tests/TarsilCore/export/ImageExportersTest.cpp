/*
 * Tests the exporters that write frame lines, sensor comparison charts and ColorBox overlays as
 * PNG, JPEG, TIFF or SVG. Names and constructor options are checked without rendering. ColorBox
 * placement is checked on a plain white image, where the opaque area of the result is exactly the
 * placed rectangle. The export tests then run from project state to file bytes and read those
 * bytes back to compare sizes. Failures of quite different origin must all surface as the same
 * rendering error.
 */
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QBitmap>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRegion>
#include <QStandardPaths>

#include "ExportTestStates.h"
#include "export/ColorBoxExporter.h"
#include "export/ImageExporter.h"
#include "export/SVGExporter.h"
#include "export/SensorCompareExporter.h"
#include "support/TempDir.h"

namespace tarsil {
namespace {

using Kind = FrameLineRenderer::Background::Kind;

/// The file's picture as an image reader of that format sees it.
QImage imageExportDecoded(const std::string& bytes, const char* format) {
    // Declared before the reader, which only keeps a pointer to it. Bytes that cannot be read give
    // a null image of size 0 x 0, so the callers' size checks fail without a separate test.
    QBuffer buffer;
    buffer.setData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    QImageReader reader(&buffer, format);
    return reader.read();
}

/// The smallest rectangle holding every pixel at least half opaque; empty
/// for a clear image. Qt finds it, which keeps 4K rasters quick in a
/// sanitizer build.
QRect imageExportOpaqueBounds(const QImage& image) {
    // The alpha mask has one bit per pixel, and the region covers its set bits. QBitmap is a
    // QPixmap, so a QGuiApplication must exist before this is called.
    return QRegion(QBitmap::fromImage(image.createAlphaMask())).boundingRect();
}

/// A frame-line state of 640 x 360 photosites with line A on the whole area.
ProjectState imageExportState() {
    ProjectState state = export_test::customState(640, 360);
    export_test::editLine(state, FrameLineID::a, [](FrameLine& line) {
        // The shared state makes each line half the canvas, so the full size has to be set here.
        line.frameW = 640;
        line.frameH = 360;
        line.guideColor = FrameGuideColor::white;
    });
    return state;
}

TEST(ImageExportersTest, NamesAndExtensions) {
    const auto png = ImageExportFormat::png();
    const auto jpeg = ImageExportFormat::jpeg(0.9);
    const auto tiff = ImageExportFormat::tiff(TIFFBitDepth::sixteen, TIFFCompression::none);
    struct Case {
        std::shared_ptr<FrameLineExporter> exporter;
        const char* displayName;
        const char* extension;
    };
    // The second argument of the image exporter and the first of the SVG exporter choose between
    // "Frame Leader" and "Frame Line Preview". The extensions are the short forms jpg and tif, not
    // the format names.
    const Case cases[] = {
        {std::make_shared<ImageExporter>(png, false, Kind::black, false, std::nullopt), "Frame Line Preview (PNG)", "png"},
        {std::make_shared<ImageExporter>(jpeg, true, Kind::black, false, std::nullopt), "Frame Leader (JPEG)", "jpg"},
        {std::make_shared<ImageExporter>(tiff, false, Kind::black, false, std::nullopt), "Frame Line Preview (TIFF)", "tif"},
        {std::make_shared<SVGExporter>(true, Kind::transparent, false, std::nullopt), "Frame Leader (SVG)", "svg"},
        {std::make_shared<SVGExporter>(false, Kind::transparent, false, std::nullopt), "Frame Line Preview (SVG)", "svg"},
        {std::make_shared<SensorCompareExporter>(jpeg), "Sensor Comparison Chart (JPEG)", "jpg"},
        {std::make_shared<SensorCompareExporter>(ImageExportFormat::svg()), "Sensor Comparison Chart (SVG)", "svg"},
        {std::make_shared<ColorBoxExporter>(ColorBoxContainer::dci4K, false, 100, 0, 0), "ColorBox Overlay PNG (4K DCI)", "png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.exporter->displayName(), c.displayName);
        EXPECT_EQ(c.exporter->fileExtension(), c.extension) << c.displayName;
        EXPECT_TRUE(c.exporter->isVerifiedFormat()) << c.displayName;
    }
}

TEST(ImageExportersTest, ConstructorsChooseTheRendererOptions) {
    // The pixels are never filled in; only the presence of a logo is checked, and nothing is
    // rendered.
    const QImage logo(8, 8, QImage::Format_RGBA8888_Premultiplied);
    const ImageExporter image(ImageExportFormat::png(), true, Kind::white, true, logo);
    EXPECT_EQ(image.options().background, FrameLineRenderer::Background(Kind::white));
    EXPECT_TRUE(image.options().desqueeze);
    EXPECT_TRUE(image.options().showLeader);
    EXPECT_FALSE(image.options().outputWidth);
    EXPECT_TRUE(image.options().logoImage);
    EXPECT_FALSE(image.options().linesAndMarksOnly);

    // An overlay takes no background, leader or logo argument: it is always transparent, without
    // either, and limited to lines and marks.
    const ColorBoxExporter overlay(ColorBoxContainer::hd, true, 250, NAN, 3);
    EXPECT_EQ(overlay.options().background, FrameLineRenderer::Background(Kind::transparent));
    EXPECT_TRUE(overlay.options().desqueeze);
    EXPECT_FALSE(overlay.options().showLeader);
    EXPECT_FALSE(overlay.options().logoImage);
    EXPECT_TRUE(overlay.options().linesAndMarksOnly);
    // Kept as given; limited only when placed.
    EXPECT_EQ(overlay.scalePercent(), 250);
    EXPECT_TRUE(std::isnan(overlay.offsetX()));
}

TEST(ImageExportersTest, ColorBoxContainers) {
    EXPECT_EQ(label(ColorBoxContainer::dci2K), "2K (2048 x 1080)");
    EXPECT_EQ(label(ColorBoxContainer::dci4K), "4K DCI (4096 x 2160)");
    EXPECT_EQ(label(ColorBoxContainer::uhd), "UHD (3840 x 2160)");
    EXPECT_EQ(label(ColorBoxContainer::hd), "HD (1920 x 1080)");
    // Parsing takes the short name without the pixel size that label() adds, and it is
    // case-sensitive, as the next check shows.
    EXPECT_EQ(fromString<ColorBoxContainer>("4K DCI"), ColorBoxContainer::dci4K);
    EXPECT_FALSE(fromString<ColorBoxContainer>("4k dci"));
}

TEST(ImageExportersTest, ColorBoxPlacement) {
    QImage lines(2000, 1000, QImage::Format_RGBA8888_Premultiplied);
    lines.fill(Qt::white);
    struct Case {
        const char* name;
        ColorBoxContainer container;
        double scale;
        double offsetX;
        double offsetY;
        QRect drawn;
    };
    // The scale is limited to 25 to 100 percent of the fitted size, and NaN counts as 100. So 10
    // becomes 25: 480 x 240, centred at (1920 - 480) / 2 = 720 and (1080 - 240) / 2 = 420. Offsets
    // are added to that position, which gives 820 and 470 for 100 and 50. An offset that is NaN or
    // infinite counts as 0 and is not pushed to the end of the range.
    const Case cases[] = {
        // 2000 x 1000 just fits HD at 1920 x 960, centred.
        {"fit", ColorBoxContainer::hd, 100, 0, 0, {0, 60, 1920, 960}},
        {"scale above 100", ColorBoxContainer::hd, 250, 0, 0, {0, 60, 1920, 960}},
        {"scale not a number", ColorBoxContainer::hd, NAN, 0, 0, {0, 60, 1920, 960}},
        {"scale below 25", ColorBoxContainer::hd, 10, 0, 0, {720, 420, 480, 240}},
        {"offset right and down", ColorBoxContainer::hd, 25, 100, 50, {820, 470, 480, 240}},
        {"offset left and up", ColorBoxContainer::hd, 25, -100, -50, {620, 370, 480, 240}},
        // 4K DCI at 25 %: 1024 x 512 from x 1536; 5000 counts as 2048.
        {"offset beyond the range", ColorBoxContainer::dci4K, 25, 5000, 0, {3584, 824, 512, 512}},
        {"offset not a number", ColorBoxContainer::dci4K, 25, NAN, -INFINITY, {1536, 824, 1024, 512}},
    };
    for (const Case& c : cases) {
        const auto overlay = ColorBoxExporter::composite(lines, c.container, c.scale, c.offsetX, c.offsetY, 1.0);
        ASSERT_TRUE(overlay) << c.name;
        EXPECT_EQ(overlay->size(), QSize(width(c.container), height(c.container))) << c.name;
        // Only what lies inside the container is measured. In the row with offset 5000 the image
        // runs from 1536 + 2048 = 3584 to 4608, and the container ends at 4096, so 512 of its 1024
        // columns remain.
        EXPECT_EQ(imageExportOpaqueBounds(*overlay), c.drawn) << c.name;
    }
}

TEST(ImageExportersTest, ColorBoxPreviewCompositeScalesTheRaster) {
    QImage lines(2000, 1000, QImage::Format_RGBA8888_Premultiplied);
    lines.fill(Qt::white);
    const auto quarter = ColorBoxExporter::composite(lines, ColorBoxContainer::dci4K, 100, 400, 0, 0.25);
    ASSERT_TRUE(quarter);
    EXPECT_EQ(quarter->size(), QSize(1024, 540));
    // The offset shrinks with the raster: 100 pixels right of centre.
    EXPECT_EQ(imageExportOpaqueBounds(*quarter).left(), 100);
    // NAN and INFINITY are float macros; the casts give the braced list a single element type,
    // without which it would not compile. Each of these scales must yield no overlay.
    for (double bad : {0.0, -0.25, double(NAN), double(INFINITY)})
        EXPECT_FALSE(ColorBoxExporter::composite(lines, ColorBoxContainer::dci4K, 100, 0, 0, bad)) << bad;
    // A preview scale that would allocate beyond the bitmap limits.
    EXPECT_FALSE(ColorBoxExporter::composite(lines, ColorBoxContainer::dci4K, 100, 0, 0, 20));
    EXPECT_FALSE(ColorBoxExporter::composite(QImage(), ColorBoxContainer::hd, 100, 0, 0, 1));
}

TEST(ImageExportersTest, ColorBoxExportPlacesTheFrameLines) {
    ProjectState state = export_test::customState(2000, 1000);
    export_test::editLine(state, FrameLineID::a, [](FrameLine& line) {
        line.frameW = 2000;
        line.frameH = 1000;
        line.lineWidth = 20;
        // A centre mark would cover the pixel that the last check expects to be clear.
        line.centerMark = CenterMark::none;
    });
    const std::string png = ColorBoxExporter(ColorBoxContainer::hd, false, 100, 0, 0).exportState(state);
    const QImage overlay = imageExportDecoded(png, "png");
    ASSERT_EQ(overlay.size(), QSize(1920, 1080));
    // The 2000 x 1000 area fits HD at a factor of 0.96, which gives 1920 x 960 with (1080 - 960) /
    // 2 = 60 clear rows above and below.
    EXPECT_EQ(imageExportOpaqueBounds(overlay), QRect(0, 60, 1920, 960));
    // Lines only: the middle stays clear.
    EXPECT_EQ(qAlpha(overlay.pixel(960, 540)), 0);
}

TEST(ImageExportersTest, EveryExportedFileDecodesAtItsSize) {
    const ProjectState state = imageExportState();
    struct Case {
        ImageExportFormat format;
        const char* reader;
        bool chart;
    };
    const Case cases[] = {
        {ImageExportFormat::png(), "png", true},
        {ImageExportFormat::jpeg(0.9), "jpeg", false},
        {ImageExportFormat::tiff(TIFFBitDepth::eight, TIFFCompression::lzw), "tiff", true},
        {ImageExportFormat::tiff(TIFFBitDepth::sixteen, TIFFCompression::none), "tiff", false},
    };
    // A copy, so that the film format appears in the charts only and the frame exports keep using
    // the plain state.
    ProjectState compared = state;
    compared.comparisonFormats = {ComparisonFormat::film(reelkit::Uuid::random(), "film-35-academy-4p",
                                                         "film-35-academy-camera", true)};
    reelkit::test::TempDir dir;
    for (const Case& c : cases) {
        const std::string frame = ImageExporter(c.format, false, Kind::black, false, std::nullopt).exportState(state);
        EXPECT_EQ(imageExportDecoded(frame, c.reader).size(), QSize(640, 360)) << c.reader;
        const std::string leader = ImageExporter(c.format, true, Kind::gray, true, std::nullopt).exportState(state);
        EXPECT_EQ(imageExportDecoded(leader, c.reader).size(), QSize(640, 360)) << c.reader;
        // Baseline and one film row: chart 1984 and a legend of two rows.
        // The chart's encodings are the frame's; two of them are enough
        // at 3200 pixels.
        if (!c.chart) continue;
        const std::string chart = SensorCompareExporter(c.format).exportState(compared);
        EXPECT_EQ(imageExportDecoded(chart, c.reader).size(), QSize(3200, 2246)) << c.reader;

        // The library's own reader has already accepted the file; tiffinfo is a second opinion,
        // taken only for the TIFF chart and only where the tool is installed.
        if (std::string(c.reader) != "tiff" || QStandardPaths::findExecutable("tiffinfo").isEmpty()) continue;
        const auto path = dir.path() / "chart.tif";
        QFile file(QString::fromStdString(path.string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(chart.data(), static_cast<qint64>(chart.size()));
        // Closing flushes the data to disk, which must happen before the other process opens the
        // file.
        file.close();
        QProcess tiffinfo;
        tiffinfo.start("tiffinfo", {QString::fromStdString(path.string())});
        ASSERT_TRUE(tiffinfo.waitForFinished(30000));
        const std::string info = tiffinfo.readAllStandardOutput().toStdString();
        EXPECT_NE(info.find("Image Width: 3200 Image Length: 2246"), std::string::npos) << info;
    }

    const std::string svg = SVGExporter(false, Kind::black, false, std::nullopt).exportState(state);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: nothing may come before the XML declaration.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("viewBox=\"0 0 640 360\""), std::string::npos);
    // SVG reading is an optional Qt plugin, so the decoding check runs only where it is present.
    if (QImageReader::supportedImageFormats().contains("svg")) {
        EXPECT_FALSE(imageExportDecoded(svg, "svg").isNull());
    }
}

TEST(ImageExportersTest, FailuresAreRenderingFailures) {
    ProjectState noMode = imageExportState();
    noMode.cameraID = "no-such-camera";
    // This state is valid for a frame export; only the length of its comparison list makes the
    // chart fail.
    ProjectState longList = imageExportState();
    // 600 legend rows would make the chart 43,753 pixels high.
    for (int i = 0; i < 600; ++i)
        longList.comparisonFormats.push_back(
            ComparisonFormat::film(reelkit::Uuid::random(), "film-super8", "film-super8-camera", false));
    struct Case {
        const char* name;
        std::function<std::string()> run;
    };
    // The first two rows use a valid state, so the format alone is at fault: these two exporters
    // cannot write SVG through exportState, though the chart exporter does accept the format for
    // its name and extension. The lambdas hold noMode and longList by reference, which is fine as
    // they run before this test returns.
    const Case cases[] = {
        {"raster exporter asked for SVG",
         [&] { return ImageExporter(ImageExportFormat::svg(), false, Kind::black, false, std::nullopt).exportState(imageExportState()); }},
        {"chart asked for SVG", [&] { return SensorCompareExporter(ImageExportFormat::svg()).exportState(imageExportState()); }},
        {"no imager mode", [&] { return ImageExporter(ImageExportFormat::png(), false, Kind::black, false, std::nullopt).exportState(noMode); }},
        {"SVG without imager mode", [&] { return SVGExporter(false, Kind::black, false, std::nullopt).exportState(noMode); }},
        {"ColorBox without imager mode", [&] { return ColorBoxExporter(ColorBoxContainer::hd, false, 100, 0, 0).exportState(noMode); }},
        {"chart too tall", [&] { return SensorCompareExporter(ImageExportFormat::png()).exportState(longList); }},
    };
    for (const Case& c : cases) {
        try {
            c.run();
            // Reached only when nothing was thrown. The failure is recorded without leaving the
            // loop, so the remaining rows still run.
            ADD_FAILURE() << c.name << " exported";
        } catch (const ExportError& error) {
            EXPECT_EQ(error.kind(), ExportError::Kind::renderFailed) << c.name;
            EXPECT_STREQ(error.what(), "Rendering the image failed.") << c.name;
        }
    }
}

} // namespace
} // namespace tarsil
