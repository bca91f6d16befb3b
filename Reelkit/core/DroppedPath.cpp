#include "core/DroppedPath.h"

#include <QDir>
#include <QMimeData>
#include <QSet>
#include <filesystem>
#include <system_error>

namespace reelkit {

QList<QUrl> DroppedPath::fileURLs(const QMimeData& data) {
    QList<QUrl> result;
    if (!data.hasUrls()) return result;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) result.push_back(url);
    return result;
}

QStringList DroppedPath::dedupedDirectories(const QList<QUrl>& urls) {
    QStringList result;
    QSet<QString> seen;
    for (const QUrl& url : urls) {
        const QString path = QDir::cleanPath(url.toLocalFile());
        std::error_code error;
        const auto status = std::filesystem::status(path.toStdString(), error);
        if (error || !std::filesystem::exists(status)) continue;
        QString folder = std::filesystem::is_directory(status)
                             ? path
                             : QDir::cleanPath(path + QStringLiteral("/.."));
        if (seen.contains(folder)) continue;
        seen.insert(folder);
        result.push_back(folder);
    }
    return result;
}

bool DroppedPath::directories(const QMimeData& data,
                              const std::function<void(const QStringList&)>& completion) {
    const QList<QUrl> urls = fileURLs(data);
    if (urls.isEmpty()) return false;
    completion(dedupedDirectories(urls));
    return true;
}

} // namespace reelkit
