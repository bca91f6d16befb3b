// The real file panels, driven from inside their own modal loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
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

} // namespace
} // namespace reelkit
