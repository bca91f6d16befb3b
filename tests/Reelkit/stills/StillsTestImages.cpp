#include "StillsTestImages.h"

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

std::optional<ToolRun> runTool(const std::string& program, const std::vector<std::string>& arguments) {
    const QString found = QStandardPaths::findExecutable(QString::fromStdString(program));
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
