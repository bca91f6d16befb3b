#include "platform/DialogService.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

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

std::vector<std::filesystem::path> QtDialogService::chooseFilesToOpen(const FilePanelRequest& request) {
    std::vector<std::filesystem::path> chosen;
    for (const QString& file :
         QFileDialog::getOpenFileNames(QApplication::activeWindow(), QString::fromStdString(request.title),
                                       startIn(request), nameFilter(request)))
        chosen.emplace_back(file.toStdString());
    return chosen;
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

namespace {

// Qt's panels pick either files or folders. This one lists both and takes
// whichever existing item is selected or typed when the user confirms;
// double-clicking a folder still opens it.
class FileOrFolderDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    /// Take every selected item, not only the first.
    bool several = false;
    QStringList chosen;

    void accept() override {
        QStringList selected = selectedFiles();
        if (selected.isEmpty()) selected.append(directory().absolutePath());
        if (!several) selected = selected.mid(0, 1);
        QStringList existing;
        for (const QString& candidate : selected) {
            const QFileInfo info(candidate);
            if (info.exists()) existing.append(info.absoluteFilePath());
        }
        if (existing.isEmpty()) return;
        chosen = existing;
        QDialog::accept();
    }
};

} // namespace

std::optional<std::filesystem::path> QtDialogService::chooseFileOrFolder(
    const FilePanelRequest& request) {
    FileOrFolderDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title),
                              startIn(request));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!request.acceptTitle.empty())
        dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.acceptTitle));
    if (const QString filter = nameFilter(request); !filter.isEmpty()) dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted || dialog.chosen.isEmpty()) return std::nullopt;
    return toPath(dialog.chosen.first());
}

std::vector<std::filesystem::path> QtDialogService::chooseFilesAndFolders(const FilePanelRequest& request) {
    FileOrFolderDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title),
                              startIn(request));
    dialog.several = true;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    for (auto* view : dialog.findChildren<QAbstractItemView*>(QStringLiteral("listView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (auto* view : dialog.findChildren<QAbstractItemView*>(QStringLiteral("treeView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (const QString filter = nameFilter(request); !filter.isEmpty()) dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted) return {};
    std::vector<std::filesystem::path> chosen;
    for (const QString& item : dialog.chosen) chosen.emplace_back(item.toStdString());
    return chosen;
}

std::optional<std::vector<std::filesystem::path>> QtDialogService::chooseFolders(const FilePanelRequest& request) {
    // The platform's own folder panel takes one folder; Qt's list view can
    // select several when its views allow it.
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title), startIn(request));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    for (auto* view : dialog.findChildren<QAbstractItemView*>(QStringLiteral("listView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (auto* view : dialog.findChildren<QAbstractItemView*>(QStringLiteral("treeView")))
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<std::filesystem::path> chosen;
    for (const QString& folder : dialog.selectedFiles())
        if (QFileInfo(folder).isDir()) chosen.emplace_back(folder.toStdString());
    return chosen;
}

namespace {

// One plain-text label: an informative text is guessed as rich text by Qt,
// and a file name holding "<" must never be read as markup.
QString warningText(const std::string& message, const std::string& informativeText) {
    QString text = QString::fromStdString(message);
    if (!informativeText.empty()) text += QStringLiteral("\n\n") + QString::fromStdString(informativeText);
    return text;
}

} // namespace

void QtDialogService::showWarning(const std::string& message, const std::string& informativeText) {
    const QString text = warningText(message, informativeText);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Reelkit"), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtDialogService::confirm(const std::string& message, const std::string& informativeText,
                              const std::string& confirmTitle, const std::string& cancelTitle) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Reelkit"), warningText(message, informativeText),
                    QMessageBox::NoButton, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    auto* go = box.addButton(QString::fromStdString(confirmTitle), QMessageBox::AcceptRole);
    auto* stop = box.addButton(QString::fromStdString(cancelTitle), QMessageBox::RejectRole);
    box.setDefaultButton(go);
    box.setEscapeButton(stop);
    box.exec();
    return box.clickedButton() == go;
}

namespace {

// One role per button so that alerts and prompts place them alike: the
// first accepts, a destructive one is marked, the others decline.
QMessageBox::ButtonRole dialogAlertRole(const AlertRequest& request, std::size_t index) {
    if (request.destructiveButton == index) return QMessageBox::DestructiveRole;
    return index == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
}

// The alert's buttons, the request's default one default, the last one
// answering Escape.
std::vector<QPushButton*> dialogAlertButtons(QMessageBox& box, const AlertRequest& request) {
    std::vector<QPushButton*> buttons;
    for (std::size_t i = 0; i < request.buttons.size(); ++i)
        buttons.push_back(box.addButton(QString::fromStdString(request.buttons[i]), dialogAlertRole(request, i)));
    if (!buttons.empty()) {
        box.setDefaultButton(buttons[request.defaultButton()]);
        box.setEscapeButton(buttons.back());
    }
    return buttons;
}

std::size_t dialogPressed(const QAbstractButton* clicked, const std::vector<QPushButton*>& buttons) {
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (clicked == buttons[i]) return i;
    return buttons.empty() ? 0 : buttons.size() - 1;
}

} // namespace

std::size_t QtDialogService::ask(const AlertRequest& request) {
    QMessageBox box(request.warning ? QMessageBox::Warning : QMessageBox::Question, QStringLiteral("Reelkit"),
                    QString::fromStdString(request.message), QMessageBox::NoButton, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QString::fromStdString(request.informativeText));
    // The informative label guesses rich text on its own; preset, show and
    // file names holding "<" must read as typed.
    for (auto* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    const auto buttons = dialogAlertButtons(box, request);
    box.exec();
    return dialogPressed(box.clickedButton(), buttons);
}

PromptAnswer QtDialogService::prompt(const AlertRequest& request, const std::string& text,
                                     const std::string& placeholder) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("Reelkit"));
    auto* column = new QVBoxLayout(&dialog);
    auto* message = new QLabel(QString::fromStdString(request.message), &dialog);
    message->setTextFormat(Qt::PlainText);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    column->addWidget(message);
    if (!request.informativeText.empty()) {
        auto* informative = new QLabel(QString::fromStdString(request.informativeText), &dialog);
        informative->setTextFormat(Qt::PlainText);
        informative->setWordWrap(true);
        column->addWidget(informative);
    }
    auto* field = new QLineEdit(QString::fromStdString(text), &dialog);
    field->setObjectName(QStringLiteral("promptField"));
    field->setPlaceholderText(QString::fromStdString(placeholder));
    field->setFixedSize(320, 24);
    field->selectAll();
    column->addWidget(field);
    auto* box = new QDialogButtonBox(&dialog);
    std::vector<QPushButton*> buttons;
    for (std::size_t i = 0; i < request.buttons.size(); ++i) {
        const auto role = static_cast<QDialogButtonBox::ButtonRole>(dialogAlertRole(request, i));
        buttons.push_back(box->addButton(QString::fromStdString(request.buttons[i]), role));
    }
    if (!buttons.empty()) buttons[request.defaultButton()]->setDefault(true);
    const QAbstractButton* clicked = nullptr;
    QObject::connect(box, &QDialogButtonBox::clicked, &dialog, [&dialog, &clicked, &buttons](QAbstractButton* button) {
        clicked = button;
        dialog.done(!buttons.empty() && button == buttons.front() ? QDialog::Accepted : QDialog::Rejected);
    });
    column->addWidget(box);
    field->setFocus();
    dialog.exec();
    return {dialogPressed(clicked, buttons), field->text().toStdString()};
}

} // namespace reelkit
