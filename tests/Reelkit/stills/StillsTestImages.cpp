#include "StillsTestImages.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>

namespace reelkit::test::stills {

QImage barred(int width, int height, int top, int bottom, int left, int right, QImage::Format format) {
    QImage image(width, height, format);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.fillRect(QRect(left, top, width - left - right, height - top - bottom), QColor(120, 130, 140));
    painter.end();
    return image;
}

std::filesystem::path save(const QImage& image, const std::filesystem::path& file, const char* format) {
    std::filesystem::create_directories(file.parent_path());
    QImageWriter writer(QString::fromStdString(file.string()), format);
    if (!writer.write(image)) throw std::runtime_error("cannot write fixture " + file.string());
    return file;
}

namespace {

// CRC-32 as PNG chunks carry it, over the chunk type and data.
std::uint32_t pngChunkCRC(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

} // namespace

std::filesystem::path pngDeclaring(const std::filesystem::path& file, std::uint32_t side) {
    save(barred(8, 8, 0, 0), file, "png");
    QFile png(QString::fromStdString(file.string()));
    png.open(QIODevice::ReadOnly);
    std::string bytes = png.readAll().toStdString();
    png.close();
    const auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    put(16, side);
    put(20, side);
    put(29, pngChunkCRC(std::string_view(bytes).substr(12, 17)));
    png.open(QIODevice::WriteOnly | QIODevice::Truncate);
    png.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return file;
}

std::optional<ToolRun> runTool(const std::string& program, const std::vector<std::string>& arguments) {
    const QString name = QString::fromStdString(program);
    const QString found = program.front() == '/' ? (QFileInfo(name).isExecutable() ? name : QString())
                                                 : QStandardPaths::findExecutable(name);
    if (found.isEmpty()) return std::nullopt;
    QStringList args;
    for (const auto& a : arguments) args << QString::fromStdString(a);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(found, args);
    if (!process.waitForFinished(120'000)) return ToolRun{-1, "timed out"};
    return ToolRun{process.exitCode(), process.readAll().toStdString()};
}

} // namespace reelkit::test::stills
