#include <gtest/gtest.h>

#include <QImageWriter>
#include <libheif/heif.h>

#include <sys/stat.h>

#include "labels/export/TagsmithLogoImporter.h"
#include "platform/AtomicFile.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using test::TempDir;

QImage decoded(const std::vector<std::uint8_t>& png) {
    return QImage::fromData(QByteArray(reinterpret_cast<const char*>(png.data()),
                                       static_cast<qsizetype>(png.size())),
                            "PNG");
}

/// Left half red, right half blue.
QImage halves(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

bool reddish(QRgb pixel) { return qRed(pixel) > 200 && qBlue(pixel) < 60 && qAlpha(pixel) > 200; }
bool blueish(QRgb pixel) { return qBlue(pixel) > 200 && qRed(pixel) < 60; }

std::filesystem::path saved(const TempDir& dir, const std::string& name, const QImage& image,
                            const char* format) {
    const auto path = dir / name;
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), format));
    return path;
}

/// A one-page PDF whose 300 by 200 point media box holds a 200 by 100 crop
/// box at (50, 50); the left half of the crop box is painted red, the rest
/// is left unpainted.
std::string pagePdf(int rotate) {
    const std::string content = "1 0 0 rg 50 50 100 100 re f\n";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /CropBox [50 50 250 150] /Rotate " +
            std::to_string(rotate) + " /Contents 4 0 R /Resources << >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const auto xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

TEST(TagsmithLogoImporterTest, ImagesAreReducedToAtMost1024PixelsAndNeverEnlarged) {
    TempDir dir;
    struct Case {
        std::string name;
        const char* format;
        QSize size, expected;
    };
    const std::vector<Case> cases = {
        {"big.jpg", "JPEG", {4000, 3000}, {1024, 768}},
        {"small.png", "PNG", {500, 200}, {500, 200}},
        {"tall.tif", "TIFF", {300, 2048}, {150, 1024}},
        {"picture.data", "PNG", {64, 32}, {64, 32}}, // no known extension: read as an image
    };
    for (const auto& c : cases) {
        const auto path = saved(dir, c.name, halves(c.size.width(), c.size.height()), c.format);
        const auto image = decoded(TagsmithLogoImporter::normalizedPNG(path));
        EXPECT_EQ(image.size(), c.expected) << c.name;
        EXPECT_TRUE(reddish(image.pixel(2, 2))) << c.name;
        EXPECT_TRUE(blueish(image.pixel(image.width() - 3, 2))) << c.name;
    }
}

TEST(TagsmithLogoImporterTest, TheOrientationTagIsApplied) {
    TempDir dir;
    const auto path = dir / "turned.jpg";
    QImageWriter writer(QString::fromStdString(path.string()), "jpeg");
    ASSERT_TRUE(writer.supportsOption(QImageIOHandler::ImageTransformation));
    writer.setTransformation(QImageIOHandler::TransformationRotate90); // EXIF orientation 6
    ASSERT_TRUE(writer.write(halves(200, 100)));
    const auto image = decoded(TagsmithLogoImporter::normalizedPNG(path));
    ASSERT_EQ(image.size(), QSize(100, 200));
    // Turned a quarter clockwise: the red left half is now on top.
    EXPECT_TRUE(reddish(image.pixel(50, 20)));
    EXPECT_TRUE(blueish(image.pixel(50, 180)));
}

TEST(TagsmithLogoImporterTest, PdfPagesAreDrawnFromTheirCropBoxAsAViewerShowsThem) {
    TempDir dir;
    struct Case {
        int rotate;
        QSize size;
        QPoint red, clear; // a pixel that is red, one that stays transparent
    };
    const std::vector<Case> cases = {
        // Drawn from the media box's origin, the red would start 256 pixels in.
        {0, {1024, 512}, {100, 256}, {900, 256}},
        {90, {512, 1024}, {256, 100}, {256, 900}},
        {-90, {512, 1024}, {256, 900}, {256, 100}},
        {270, {512, 1024}, {256, 900}, {256, 100}},
        {180, {1024, 512}, {900, 256}, {100, 256}},
    };
    for (const auto& c : cases) {
        const auto path = dir.write(fmt::format("page{}.pdf", c.rotate), pagePdf(c.rotate));
        const auto image = decoded(TagsmithLogoImporter::normalizedPNG(path));
        ASSERT_EQ(image.size(), c.size) << c.rotate;
        EXPECT_TRUE(reddish(image.pixel(c.red))) << c.rotate;
        EXPECT_EQ(qAlpha(image.pixel(c.clear)), 0) << c.rotate;
    }
}

TEST(TagsmithLogoImporterTest, HeicFilesDecode) {
    TempDir dir;
    const auto path = dir / "logo.heic";
    {
        heif_context* context = heif_context_alloc();
        heif_encoder* encoder = nullptr;
        if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code !=
            heif_error_Ok) {
            heif_context_free(context);
            GTEST_SKIP() << "this libheif has no HEVC encoder to make the fixture with";
        }
        heif_image* image = nullptr;
        heif_image_create(64, 32, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, 64, 32, 8);
        int stride = 0;
        auto* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                auto* pixel = pixels + y * stride + 3 * x;
                pixel[0] = x < 32 ? 255 : 0;
                pixel[1] = 0;
                pixel[2] = x < 32 ? 0 : 255;
            }
        heif_encoder_set_lossy_quality(encoder, 90);
        ASSERT_EQ(heif_context_encode_image(context, image, encoder, nullptr, nullptr).code,
                  heif_error_Ok);
        ASSERT_EQ(heif_context_write_to_file(context, path.c_str()).code, heif_error_Ok);
        heif_image_release(image);
        heif_encoder_release(encoder);
        heif_context_free(context);
    }
    const auto image = decoded(TagsmithLogoImporter::normalizedPNG(path));
    ASSERT_EQ(image.size(), QSize(64, 32));
    EXPECT_TRUE(reddish(image.pixel(8, 16)));
    EXPECT_TRUE(blueish(image.pixel(56, 16)));
}

TEST(TagsmithLogoImporterTest, UnreadableFilesFailNamingOnlyTheFile) {
    TempDir dir;
    struct Case {
        std::filesystem::path path;
    };
    const auto png = saved(dir, "real.png", halves(10, 10), "PNG");
    const auto folder = dir.makeDir("Clients/Secret Show");
    std::filesystem::copy_file(png, folder / "logo.pdf"); // a PNG named as a PDF is read as one
    const std::vector<std::filesystem::path> cases = {
        folder / "logo.pdf",
        dir.write("Clients/Secret Show/broken.png", "not a picture"),
        dir.write("Clients/Secret Show/logo.png", pagePdf(0)), // Qt reads no PDF as an image
        folder / "missing.jpg",
        dir.write("Clients/Secret Show/broken.heic", "not a picture"),
        // A JPEG cut short decodes with grey rows; it is refused, not used.
        dir.write("Clients/Secret Show/cut.jpg",
                  test::readText(saved(dir, "whole.jpg", halves(64, 64), "JPEG")).substr(0, 400)),
    };
    for (const auto& path : cases) {
        try {
            TagsmithLogoImporter::normalizedPNG(path);
            FAIL() << path;
        } catch (const TagsmithLogoImportError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Could not read " + path.filename().string() +
                          " as an image. Use a PNG, JPEG, TIFF, HEIC or PDF.");
        }
    }
    EXPECT_EQ(TagsmithLogoImporter::allowedContentTypes().size(), 5);
}

TEST(TagsmithLogoImporterTest, HugeAndSpecialFilesAreRefusedUnreadWithTheReason) {
    TempDir dir;
    const auto huge = dir.write("poster.png", "");
    std::filesystem::resize_file(huge, 2'147'483'648);
    const auto fifo = dir / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {huge, "\u201cposter.png\u201d is 2.1 GB; a label logo can be at most 64 MB."},
        {fifo, "Could not read \u201cpipe.png\u201d: it is not a regular file"},
    };
    for (const auto& [path, message] : cases) {
        try {
            TagsmithLogoImporter::normalizedPNG(path);
            FAIL() << path;
        } catch (const FileError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

} // namespace
} // namespace reelkit
