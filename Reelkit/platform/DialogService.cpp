#include "platform/DialogService.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>

namespace reelkit {
namespace {

QString nameFilter(const FilePanelRequest& request) {
    if (request.fileTypes.empty()) return {};
    QStringList patterns;
    for (const auto& type : request.fileTypes)
        patterns << QStringLiteral("*.") + QString::fromStdString(type);
    return QStringLiteral("(") + patterns.join(u' ') + QStringLiteral(")");
}

QString startIn(const FilePanelRequest& request) {
    return QString::fromStdString(request.startDirectory.string());
}

std::optional<std::filesystem::path> toPath(const QString& chosen) {
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

} // namespace

std::optional<std::filesystem::path> QtDialogService::chooseFileToOpen(
    const FilePanelRequest& request) {
    return toPath(QFileDialog::getOpenFileName(QApplication::activeWindow(),
                                               QString::fromStdString(request.title),
                                               startIn(request), nameFilter(request)));
}

std::optional<std::filesystem::path> QtDialogService::chooseFileToSave(
    const FilePanelRequest& request) {
    const auto suggested = request.startDirectory.empty()
                               ? std::filesystem::path(request.suggestedName)
                               : request.startDirectory / request.suggestedName;
    return toPath(QFileDialog::getSaveFileName(
        QApplication::activeWindow(), QString::fromStdString(request.title),
        QString::fromStdString(suggested.string()), nameFilter(request)));
}

std::optional<std::filesystem::path> QtDialogService::chooseFolder(const FilePanelRequest& request) {
    return toPath(QFileDialog::getExistingDirectory(QApplication::activeWindow(),
                                                    QString::fromStdString(request.title),
                                                    startIn(request)));
}

void QtDialogService::showWarning(const AlertRequest& request) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(request.title),
                    QString::fromStdString(request.title), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QString::fromStdString(request.message));
    // Messages carry paths, which must never be taken for markup.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace reelkit
