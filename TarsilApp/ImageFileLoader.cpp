#include "TarsilApp/ImageFileLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QUrl>

#include "model/FileURL.h"
#include "platform/JpegData.h"

namespace tarsil::app::ImageFileLoader {

namespace {

/// The whole file when it is a regular file within the size limit.
std::optional<QByteArray> imageLoaderBytes(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    QFile opened;
    if (!opened.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumFileBytes)
        return std::nullopt;
    QByteArray bytes = opened.read(maximumFileBytes + 1);
    if (bytes.size() > maximumFileBytes) return std::nullopt;
    return bytes;
}

} // namespace

std::optional<QImage> read(const std::filesystem::path& file, const ReadOptions& options) {
    auto bytes = imageLoaderBytes(file);
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    // A JPEG cut short would decode with grey rows and pass as a picture.
    const std::string_view view(bytes->constData(), static_cast<std::size_t>(bytes->size()));
    if (reelkit::looksLikeJpeg(view) && !reelkit::jpegIsComplete(view)) return std::nullopt;
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(options.autoTransform);
    reader.setAllocationLimit(allocationLimitMB);
    if (options.maximumSide && *options.maximumSide > 0) {
        const QSize size = reader.size();
        const int longer = std::max(size.width(), size.height());
        if (longer > *options.maximumSide)
            reader.setScaledSize(size.scaled(*options.maximumSide, *options.maximumSide, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<std::filesystem::path> localPath(std::string_view fileURL) {
    if (!isLocalFileURL(fileURL)) return std::nullopt;
    const QUrl url = QUrl::fromEncoded(QByteArray(fileURL.data(), static_cast<qsizetype>(fileURL.size())));
    const QString local = url.toLocalFile();
    if (local.isEmpty()) return std::nullopt;
    return std::filesystem::path(local.toStdString());
}

} // namespace tarsil::app::ImageFileLoader
