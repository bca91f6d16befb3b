#include "platform/FileManagerRevealer.h"

#include <system_error>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace reelkit {
namespace {

// A file manager that is there answers at once; one that hangs must not
// hold the main thread for D-Bus's default 25 s.
constexpr int showItemsTimeoutMs = 3000;

bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

} // namespace

bool DesktopFileManagerRevealer::revealFolder(const std::filesystem::path& folder) {
    if (!isFolder(folder)) return false;
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(folder.string()));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, showItemsTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
    }
    // Checked again: the folder must still be one when it is handed to
    // whatever the desktop opens folders with.
    if (!isFolder(folder)) return false;
    return QDesktopServices::openUrl(url);
}

} // namespace reelkit
