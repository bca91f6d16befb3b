#include "platform/DialogService.h"

#include <QApplication>
#include <QFileDialog>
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

std::optional<std::filesystem::path> toPath(const QString& chosen) {
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

} // namespace

std::optional<std::filesystem::path> QtDialogService::chooseFileToOpen(
    const FilePanelRequest& request) {
    return toPath(QFileDialog::getOpenFileName(QApplication::activeWindow(),
                                               QString::fromStdString(request.title), QString(),
                                               nameFilter(request)));
}

std::optional<std::filesystem::path> QtDialogService::chooseFileToSave(
    const FilePanelRequest& request) {
    return toPath(QFileDialog::getSaveFileName(
        QApplication::activeWindow(), QString::fromStdString(request.title),
        QString::fromStdString(request.suggestedName), nameFilter(request)));
}

std::optional<std::filesystem::path> QtDialogService::chooseFolder(const FilePanelRequest& request) {
    return toPath(QFileDialog::getExistingDirectory(QApplication::activeWindow(),
                                                    QString::fromStdString(request.title)));
}

void QtDialogService::showWarning(const std::string& message, const std::string& informativeText) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Reelkit"), QString::fromStdString(message),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QString::fromStdString(informativeText));
    box.exec();
}

} // namespace reelkit
