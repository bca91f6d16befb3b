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

QUrl urlOf(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

// org.freedesktop.FileManager1.ShowItems: the file manager opens the item's
// folder with the item selected. True when one answered.
bool showItems(const QUrl& url) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
    return bus.call(call, QDBus::Block, showItemsTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

} // namespace

bool DesktopFileManagerRevealer::revealFolder(const std::filesystem::path& folder) {
    if (!isFolder(folder)) return false;
    if (showItems(urlOf(folder))) return true;
    // Checked again: the folder must still be one when it is handed to
    // whatever the desktop opens folders with.
    if (!isFolder(folder)) return false;
    return QDesktopServices::openUrl(urlOf(folder));
}

bool DesktopFileManagerRevealer::revealFile(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return false;
    if (showItems(urlOf(file))) return true;
    // The fallback shows the folder; the desktop's handler for the file's
    // type is never run.
    return revealFolder(file.parent_path());
}

} // namespace reelkit
