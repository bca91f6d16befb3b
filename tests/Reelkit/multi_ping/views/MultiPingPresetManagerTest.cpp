#include <gtest/gtest.h>

#include <QClipboard>
#include <QScreen>
#include <QGuiApplication>
#include <QListView>
#include <QPointer>
#include <QRegularExpression>
#include <QApplication>
#include <QTest>

#include "MultiPingViewsFixture.h"
#include "multi_ping/views/MultiPingControls.h"
#include "multi_ping/views/MultiPingPresetManagerView.h"
#include "multi_ping/views/MultiPingSpreadsheetImportView.h"

namespace reelkit {
namespace {

struct ManagerHarness {
    test::MultiPingHarness module;
    /// The manager deletes itself once it is no longer presented.
    QPointer<MultiPingPresetManagerView> manager;
    ~ManagerHarness() { delete manager.data(); }

    void open() {
        module.reloadPresets();
        module.model->setPresetManagerPresented(true);
        delete manager.data();
        manager = new MultiPingPresetManagerView(*module.model);
        manager->show();
        // The manager reads the folder again when it shows.
        module.readPresets();
        test::multiPingViewsProcessEvents();
    }
    void clickPreset(const std::string& name) {
        const auto& presets = module.model->presets();
        for (std::size_t i = 0; i < presets.size(); ++i) {
            if (presets[i].name != name) continue;
            auto* list = manager->presetList();
            const QRect rect = list->visualRect(list->model()->index(static_cast<int>(i), 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
            return;
        }
        ADD_FAILURE() << "no preset " << name;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& p : module.model->presets())
            out.push_back(p.name);
        return out;
    }
    std::map<QString, bool> enabled() {
        std::map<QString, bool> out;
        for (const char* title :
             {"Close", "New", "Duplicate", "Rename", "Delete", "Import", "Export TXT", "Export CSV", "Export JSON"})
            out[QString::fromUtf8(title)] = manager->button(QString::fromUtf8(title))->isEnabled();
        return out;
    }
};

class MultiPingPresetManagerTest : public ::testing::Test {
protected:
    void SetUp() override { DS::applyTheme(*qApp); }
};

TEST_F(MultiPingPresetManagerTest, WithoutPresetsOnlyNewImportAndCloseWork) {
    ManagerHarness h;
    h.open();
    // Less on a screen with less room.
    EXPECT_EQ(h.manager->minimumSize(), QSize(1000, 460).boundedTo(h.manager->screen()->availableGeometry().size() -
                                                                 (h.manager->frameGeometry().size() - h.manager->size())));
    EXPECT_EQ(h.manager->presetList()->model()->rowCount(), 0);
    EXPECT_EQ(h.manager->detailTexts(), QStringList{"NO PRESET SELECTED"});
    const std::map<QString, bool> expected{{"Close", true},     {"New", true},         {"Duplicate", false},
                                           {"Rename", false},   {"Delete", false},     {"Import", true},
                                           {"Export TXT", false}, {"Export CSV", false}, {"Export JSON", false}};
    EXPECT_EQ(h.enabled(), expected);
    EXPECT_TRUE(test::multiPingViewsSave(*h.manager, "preset-manager-none.png"));

    // New with an empty list still writes a preset, and selects it.
    h.module.dialogs.promptAnswers.push_back("Fresh");
    h.manager->button("New")->click();
    test::multiPingViewsProcessEvents();
    ASSERT_EQ(h.names(), (std::vector<std::string>{"Fresh"}));
    EXPECT_EQ(h.module.model->selectedPresetID(), h.module.model->presets().front().id);
    EXPECT_EQ(h.module.model->loadedPresetID(), h.module.model->presets().front().id);
    EXPECT_EQ(h.module.dialogs.prompts.back().request.message, "Create MultiPing Preset");
    EXPECT_TRUE(h.enabled()["Delete"]);
}

TEST_F(MultiPingPresetManagerTest, DetailShowsTheSelectedPreset) {
    EXPECT_EQ(MultiPingPresetManagerView::deviceCount(0), "0 devices");
    EXPECT_EQ(MultiPingPresetManagerView::deviceCount(1), "1 device");
    EXPECT_EQ(MultiPingPresetManagerView::deviceCount(2), "2 devices");
    ManagerHarness h;
    h.module.writePreset("Stage", {{"Cam A", "10.0.0.1"}, {"Cam B", "10.0.0.2"}});
    h.module.writePreset("Empty", {});
    h.open();
    h.clickPreset("Stage");
    auto texts = h.manager->detailTexts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[0], "Stage");
    EXPECT_TRUE(texts[1].startsWith("Updated "));
    EXPECT_EQ(texts[2], "2 devices");
    EXPECT_EQ(h.manager->deviceTable()->model()->rowCount(), 2);
    auto* table = h.manager->deviceTable();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(1, 0)).center());
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Cam B\t10.0.0.2");
    EXPECT_TRUE(test::multiPingViewsSave(*h.manager, "preset-manager-devices.png"));

    h.clickPreset("Empty");
    EXPECT_EQ(h.manager->detailTexts(), (QStringList{"Empty", texts[1], "0 devices", "NO DEVICES"}));
    EXPECT_TRUE(test::multiPingViewsSave(*h.manager, "preset-manager-empty-preset.png"));
    h.module.setting([](MultiPingSettings& s) { s.terminalStyleEnabled = false; });
    EXPECT_TRUE(test::multiPingViewsSave(*h.manager, "preset-manager-empty-preset-normal.png"));
}

TEST_F(MultiPingPresetManagerTest, UpdateLineInTheUsersLocale) {
    const auto date = MultiPingViewModel::Date(std::chrono::seconds(1'700'000'000));
    const auto english = MultiPingPresetManagerView::updatedText(date, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Updated Nov 1[45], 2023, \\d{1,2}:\\d{2}\\s?[AP]M$"))
                    .match(english)
                    .hasMatch())
        << english.toStdString();
    const auto german = MultiPingPresetManagerView::updatedText(date, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Updated 1[45]\\. Nov\\.? 2023, \\d{2}:\\d{2}$")).match(german).hasMatch())
        << german.toStdString();
}

TEST_F(MultiPingPresetManagerTest, DeleteRenameAndCloseKeepTheSelectionRight) {
    ManagerHarness h;
    h.module.writePreset("Alpha", {{"Cam A", "10.0.0.1"}});
    h.module.writePreset("Bravo", {{"Cam B", "10.0.0.2"}});
    h.module.writePreset("Charlie", {});
    h.open();

    h.clickPreset("Alpha");
    const auto alpha = h.module.model->presets().front().id;
    h.module.dialogs.promptAnswers.push_back("Delta");
    h.manager->button("Rename")->click();
    EXPECT_EQ(h.names(), (std::vector<std::string>{"Bravo", "Charlie", "Delta"}));
    EXPECT_EQ(h.module.model->selectedPresetID(), alpha);
    EXPECT_EQ(h.manager->detailTexts().front(), "Delta");

    h.clickPreset("Bravo");
    h.module.dialogs.alertAnswers.push_back("Delete");
    h.manager->button("Delete")->click();
    EXPECT_EQ(h.names(), (std::vector<std::string>{"Charlie", "Delta"}));
    EXPECT_EQ(h.module.model->selectedPresetID(), std::nullopt);
    EXPECT_EQ(h.manager->detailTexts(), QStringList{"NO PRESET SELECTED"});
    EXPECT_FALSE(h.manager->button("Duplicate")->isEnabled());

    h.clickPreset("Charlie");
    const auto charlie = h.module.model->selectedPresetID();
    h.manager->button("Close")->click();
    EXPECT_FALSE(h.module.model->isPresetManagerPresented());
    EXPECT_TRUE(h.manager->isFinished());
    EXPECT_EQ(h.module.model->selectedPresetID(), charlie);

    // Reopening keeps it while its file exists.
    h.open();
    EXPECT_EQ(h.module.model->selectedPresetID(), charlie);
    EXPECT_EQ(h.manager->detailTexts().front(), "Charlie");
}

// Esc and Ctrl+W close the manager as its Close button does; Return
// presses none of its buttons.
TEST_F(MultiPingPresetManagerTest, EscAndCtrlWCloseItAndReturnPressesNothing) {
    ManagerHarness h;
    h.module.writePreset("Alpha", {{"Cam A", "10.0.0.1"}});
    for (const QKeySequence keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        h.open();
        h.manager->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(h.manager));
        QTest::keyClick(h.manager, Qt::Key_Return);
        EXPECT_TRUE(h.module.model->isPresetManagerPresented());
        QTest::keySequence(QApplication::focusWidget() ? QApplication::focusWidget() : h.manager.data(), keys);
        QApplication::processEvents();
        EXPECT_FALSE(h.module.model->isPresetManagerPresented());
    }
}

TEST_F(MultiPingPresetManagerTest, TheSpreadsheetImportForAPresetOpensOverTheManager) {
    ManagerHarness h;
    h.open();
    SpreadsheetSheet sheet{0, "Cams", {{"Name", "IP", "Notes"}, {"A", "10.0.0.1", ""}}, false, false};
    h.module.model->presentSpreadsheetImport(
        {Uuid::random(), {{sheet}}, "cams.xlsx", MultiPingSpreadsheetImportPurpose::preset});
    test::multiPingViewsProcessEvents();
    QPointer<MultiPingSpreadsheetImportView> import = h.manager->importSheet();
    ASSERT_TRUE(import);
    EXPECT_TRUE(import->isVisible());
    EXPECT_EQ(import->parentWidget(), h.manager.data());
    EXPECT_EQ(import->actionButton()->text(), QStringLiteral("Save 1 as Preset\u2026"));
    h.module.dialogs.promptAnswers.push_back("Cams");
    import->actionButton()->click();
    test::multiPingViewsProcessEvents();
    EXPECT_FALSE(import);
    EXPECT_FALSE(h.module.model->spreadsheetImportForPreset());
    ASSERT_EQ(h.names(), (std::vector<std::string>{"Cams"}));
    EXPECT_EQ(h.manager->detailTexts().front(), "Cams");
    EXPECT_TRUE(h.manager->isVisible());
}

} // namespace
} // namespace reelkit
