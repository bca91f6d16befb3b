// The real file panels, driven from inside their own modal loop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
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

TEST(FilePanelsTest, AnAlertAnswersWithTheChosenButtonAndEscapeTakesTheLast) {
    QtDialogService dialogs;
    AlertRequest request;
    request.warning = true;
    request.message = "Delete <i>Stage</i>?";
    request.informativeText = "Save before loading <b>another</b> preset?";
    request.buttons = {"Save", "Discard", "Cancel"};

    QStringList titles;
    bool saveIsDefault = false;
    bool anyMarkup = false;
    QStringList texts;
    whenAlertShows([&](QDialog& dialog) {
        auto& box = static_cast<QMessageBox&>(dialog);
        for (auto* button : box.findChildren<QPushButton*>())
            titles << button->text();
        saveIsDefault = box.defaultButton() && box.defaultButton()->text() == "Save";
        for (auto* label : box.findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;
            texts << label->text();
            anyMarkup = anyMarkup || label->textFormat() != Qt::PlainText;
        }
        for (auto* button : box.buttons())
            if (button->text() == "Discard") button->click();
    });
    EXPECT_EQ(dialogs.ask(request), 1u);
    EXPECT_EQ(titles, (QStringList{"Save", "Discard", "Cancel"}));
    EXPECT_TRUE(saveIsDefault);
    // Names come from files and users: shown as typed, never as markup.
    EXPECT_TRUE(texts.contains("Delete <i>Stage</i>?"));
    EXPECT_TRUE(texts.contains("Save before loading <b>another</b> preset?"));
    EXPECT_FALSE(anyMarkup);

    whenAlertShows([](QDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(dialogs.ask(request), 2u);
}

// Return on a question whose first button destroys something (stops
// copies, deletes a project, removes a row) presses the way out.
TEST(FilePanelsTest, ReturnOnAQuestionThatDestroysKeepsWhatIsThere) {
    QtDialogService dialogs;
    struct Case {
        std::vector<std::string> buttons;
        std::optional<std::size_t> destructive;
        std::size_t returnPresses;
    };
    const Case cases[] = {
        {{"Stop and Quit", "Cancel"}, 0, 1},
        {{"Replace", "Keep Both", "Cancel"}, 0, 2},
        {{"Save", "Cancel"}, std::nullopt, 0},
        {{"OK"}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons.front());
        AlertRequest request;
        request.message = "Quit and stop 1 copy?";
        request.buttons = c.buttons;
        request.destructiveButton = c.destructive;
        request.warning = true;
        EXPECT_EQ(request.defaultButton(), c.returnPresses);
        whenAlertShows([](QDialog& dialog) {
            QTest::keyClick(&dialog, Qt::Key_Return);
        });
        EXPECT_EQ(dialogs.ask(request), c.returnPresses);
    }
}

TEST(FilePanelsTest, APromptGivesTheButtonAndTheTypedText) {
    QtDialogService dialogs;
    AlertRequest request;
    request.message = "Save MultiPing Preset";
    request.informativeText = "Enter a name for <b>this</b> device list.";
    request.buttons = {"Save", "Cancel"};

    QString shown, placeholder, selected;
    QStringList titles;
    QSize size;
    bool saveIsDefault = false;
    whenAlertShows([&](QDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>("promptField");
        ASSERT_TRUE(field);
        shown = field->text();
        selected = field->selectedText();
        placeholder = field->placeholderText();
        size = field->size();
        for (auto* label : dialog.findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        for (auto* button : dialog.findChildren<QPushButton*>()) {
            titles << button->text();
            if (button->text() == "Save") saveIsDefault = button->isDefault();
        }
        field->setText("  Stage B ");
        for (auto* button : dialog.findChildren<QPushButton*>())
            if (button->text() == "Save") button->click();
    });
    const auto saved = dialogs.prompt(request, "Custom Job List", "Preset name");
    EXPECT_EQ(saved.button, 0u);
    EXPECT_EQ(saved.text, "  Stage B ");
    EXPECT_EQ(shown, "Custom Job List");
    EXPECT_EQ(selected, "Custom Job List"); // typing replaces the suggestion
    EXPECT_EQ(placeholder, "Preset name");
    EXPECT_EQ(size, QSize(320, 24));
    EXPECT_EQ(titles, (QStringList{"Save", "Cancel"}));
    EXPECT_TRUE(saveIsDefault);

    whenAlertShows([](QDialog& dialog) {
        for (auto* button : dialog.findChildren<QPushButton*>())
            if (button->text() == "Cancel") button->click();
    });
    EXPECT_EQ(dialogs.prompt(request, "x", "").button, 1u);

    whenAlertShows([](QDialog& dialog) { dialog.reject(); }); // Escape
    EXPECT_EQ(dialogs.prompt(request, "x", "").button, 1u);
}

} // namespace
} // namespace reelkit
