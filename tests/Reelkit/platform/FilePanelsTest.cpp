// The real file panels, driven from inside their own modal loop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "platform/DialogService.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

/// Runs `step` on the panel once it is showing.
void whenPanelShows(std::function<void(QFileDialog&)> step) {
    QTimer::singleShot(0, qApp, [step = std::move(step)] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(panel);
        step(*panel);
    });
}

TEST(FilePanelsTest, TheFileOrFolderPanelTakesAManifestOrAFolder) {
    test::TempDir dir;
    const auto manifest = dir.write("CARD/ascmhl/0001_CARD_2026-03-01_120000Z.mhl", "<hashlist/>");
    QtDialogService dialogs;
    FilePanelRequest request;
    request.title = "Choose a folder with an ascmhl history, or a single .mhl file";
    request.acceptTitle = "Use as Side A";

    for (const auto& wanted : {manifest, dir / "CARD"}) {
        SCOPED_TRACE(wanted.string());
        whenPanelShows([&wanted](QFileDialog& panel) {
            EXPECT_EQ(panel.labelText(QFileDialog::Accept), "Use as Side A");
            panel.selectFile(QString::fromStdString(wanted.string()));
            static_cast<QDialog&>(panel).accept(); // as the accept button does
        });
        EXPECT_EQ(dialogs.chooseFileOrFolder(request), wanted);
    }

    // A typed path that does not exist keeps the panel open.
    bool stillOpen = false;
    whenPanelShows([&](QFileDialog& panel) {
        panel.selectFile(QString::fromStdString((dir / "NOWHERE.mhl").string()));
        static_cast<QDialog&>(panel).accept();
        stillOpen = panel.isVisible();
        panel.reject();
    });
    EXPECT_EQ(dialogs.chooseFileOrFolder(request), std::nullopt);
    EXPECT_TRUE(stillOpen);
}

/// Runs `step` on the modal alert or prompt once it is showing.
void whenAlertShows(std::function<void(QDialog&)> step) {
    QTimer::singleShot(0, qApp, [step = std::move(step)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        step(*dialog);
    });
}

TEST(FilePanelsTest, AQuestionAnswersWithTheChosenButtonAndEscapeTakesTheLast) {
    QtDialogService dialogs;
    AlertQuestion question;
    question.style = AlertQuestion::Style::warning;
    question.message = "Current device list has unsaved changes.";
    question.informativeText = "Save before loading <b>another</b> preset?";
    question.buttons = {"Save", "Discard", "Cancel"};

    QStringList titles;
    QString text;
    bool saveIsDefault = false;
    whenAlertShows([&](QDialog& dialog) {
        auto& box = static_cast<QMessageBox&>(dialog);
        for (auto* button : box.buttons())
            titles << button->text();
        text = box.text();
        saveIsDefault = box.defaultButton() && box.defaultButton()->text() == "Save";
        for (auto* button : box.buttons())
            if (button->text() == "Discard") button->click();
    });
    EXPECT_EQ(dialogs.ask(question), 1u);
    EXPECT_TRUE(titles.contains("Save") && titles.contains("Discard") && titles.contains("Cancel"));
    EXPECT_TRUE(saveIsDefault);
    EXPECT_TRUE(text.contains("<b>another</b>")); // shown as typed, never as markup

    whenAlertShows([](QDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(dialogs.ask(question), 2u);
}

TEST(FilePanelsTest, APromptGivesTheTypedTextOrNothing) {
    QtDialogService dialogs;
    TextPrompt prompt;
    prompt.message = "Save MultiPing Preset";
    prompt.informativeText = "Enter a name for this device list.";
    prompt.text = "Custom Job List";
    prompt.placeholder = "Preset name";
    prompt.acceptTitle = "Save";

    QString shown, placeholder;
    QSize size;
    whenAlertShows([&](QDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>();
        ASSERT_TRUE(field);
        shown = field->text();
        placeholder = field->placeholderText();
        size = field->size();
        field->setText("  Stage B ");
        for (auto* button : dialog.findChildren<QPushButton*>())
            if (button->text() == "Save") button->click();
    });
    EXPECT_EQ(dialogs.promptForText(prompt), "  Stage B ");
    EXPECT_EQ(shown, "Custom Job List");
    EXPECT_EQ(placeholder, "Preset name");
    EXPECT_EQ(size, QSize(320, 24));

    whenAlertShows([](QDialog& dialog) {
        for (auto* button : dialog.findChildren<QPushButton*>())
            if (button->text() == "Cancel") button->click();
    });
    EXPECT_EQ(dialogs.promptForText(prompt), std::nullopt);
}

} // namespace
} // namespace reelkit
