#include "labels/export/TagsmithLogoImporter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include <QBuffer>
#include <QImageReader>
#include <QString>


#include "platform/AtomicFile.h"
#include "platform/HeifLibrary.h"
#include "platform/JpegData.h"
#include "platform/SharedLibrary.h"

namespace reelkit {
namespace {

constexpr const char* pdfModuleName = "reelkit_pdf_raster.so";
using PdfRasterizer = bool (*)(const char* data, long long size, int longerSide, QImage* out);

/// The PDF reader module beside the running program, loaded once, on the
/// first PDF; null when it is not there.
PdfRasterizer pdfRasterizer() {
    static const PdfRasterizer function = []() -> PdfRasterizer {
        std::error_code error;
        const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) return nullptr;
        SharedLibrary module((program.parent_path() / pdfModuleName).string());
        PdfRasterizer rasterize = nullptr;
        module.bind(rasterize, "reelkitRasterizePdfPage");
        return rasterize;
    }();
    return function;
}

std::string lowerExtension(const std::filesystem::path& file) {
    auto extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

QImage withinLimit(QImage image) {
    const int side = TagsmithLogoImporter::maximumSide;
    if (image.width() <= side && image.height() <= side) return image;
    return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

/// HEIC and HEIF through libheif, which Qt cannot read by itself. The
/// decoder applies the file's rotation and mirroring.
std::optional<QImage> heifImage(const std::string& bytes) {
    const auto& heif = HeifLibrary::get();
    const auto freeContext = [&](heif_context* context) { heif.context_free(context); };
    std::unique_ptr<heif_context, decltype(freeContext)> context(heif.context_alloc(), freeContext);
    if (!context) return std::nullopt;
    if (heif.context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr)
            .code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (heif.context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    const auto releaseHandle = [&](heif_image_handle* handle) { heif.image_handle_release(handle); };
    std::unique_ptr<heif_image_handle, decltype(releaseHandle)> handle(rawHandle, releaseHandle);
    heif_image* rawImage = nullptr;
    if (heif.decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                          nullptr)
            .code != heif_error_Ok)
        return std::nullopt;
    const auto releaseImage = [&](heif_image* image) { heif.image_release(image); };
    std::unique_ptr<heif_image, decltype(releaseImage)> image(rawImage, releaseImage);
    const int width = heif.image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif.image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const auto* pixels =
        heif.image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || width <= 0 || height <= 0) return std::nullopt;
    QImage decoded(pixels, width, height, stride, QImage::Format_RGBA8888);
    return decoded.copy(); // the pixels belong to libheif
}

std::optional<std::vector<std::uint8_t>> pngData(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || data.isEmpty())
        return std::nullopt;
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

} // namespace

TagsmithLogoImportError::TagsmithLogoImportError(const std::string& fileName)
    : std::runtime_error("Could not read " + fileName +
                         " as an image. Use a PNG, JPEG, TIFF, HEIC or PDF."),
      m_fileName(fileName) {}

const QStringList& TagsmithLogoImporter::allowedContentTypes() {
    static const QStringList types = {"image/png", "image/jpeg", "image/tiff", "image/heic",
                                      "application/pdf"};
    return types;
}

std::vector<std::uint8_t> TagsmithLogoImporter::normalizedPNG(const std::filesystem::path& file) {
    // The extension alone decides, as the picker does; contents are not sniffed.
    const auto extension = lowerExtension(file);
    // Read once, as a regular file within the limit: a FIFO or a huge pick
    // is refused with its reason before any decoder sees it.
    std::string bytes;
    try {
        bytes = readUserFile(file, {maximumFileBytes, "a label logo"});
    } catch (const FileError& error) {
        if (error.errorNumber() == EFBIG || error.errorNumber() == EINVAL) throw;
        throw TagsmithLogoImportError(file.filename().string());
    }
    const auto image =
        extension == ".pdf" ? rasterizedPDF(bytes) : downscaledImage(bytes, extension);
    if (image && !image->isNull())
        if (auto png = pngData(*image)) return std::move(*png);
    throw TagsmithLogoImportError(file.filename().string());
}

std::optional<QImage> TagsmithLogoImporter::downscaledImage(const std::string& bytes,
                                                            const std::string& extension) {
    if (extension == ".heic" || extension == ".heif") {
        auto image = heifImage(bytes);
        if (!image) return std::nullopt;
        return withinLimit(std::move(*image));
    }
    // A JPEG cut short would decode with grey rows and pass as a logo.
    if (looksLikeJpeg(bytes) && !jpegIsComplete(bytes)) return std::nullopt;
    // Qt's image allocation limit stays in force: a hostile file cannot make
    // the reader allocate without bound.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return withinLimit(image);
}

std::optional<QImage> TagsmithLogoImporter::rasterizedPDF(const std::string& bytes) {
    const auto rasterize = pdfRasterizer();
    if (!rasterize)
        throw std::runtime_error("PDF logos cannot be read: the PDF reader \"" +
                                 std::string(pdfModuleName) + "\" is missing beside the program.");
    QImage image;
    if (!rasterize(bytes.data(), static_cast<long long>(bytes.size()), maximumSide, &image))
        return std::nullopt;
    return image;
}

} // namespace reelkit
