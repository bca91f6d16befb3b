#include <gtest/gtest.h>

#include <QClipboard>
#include <QScreen>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QListView>
#include <QPointer>
#include <QTest>

#include "MultiPingViewsFixture.h"
#include "design/DSElidedLabel.h"
#include "multi_ping/view_model/MultiPingSpreadsheetImportViewModel.h"
#include "multi_ping/views/MultiPingControls.h"
#include "multi_ping/views/MultiPingSettingsBlock.h"
#include "multi_ping/views/MultiPingSpreadsheetImportView.h"

namespace reelkit {
namespace {

/// A crew list with a second address column, a duplicate and a blank host.
SpreadsheetWorkbook importSheetWorkbook() {
    SpreadsheetSheet crew{0, "Crew", {{"Notes only"}}, false, false};
    SpreadsheetSheet cams{1, "Cameras", {}, false, false};
    cams.rows = {{"Name", "IP", "Color IP", "Notes"},
                 {"Cam A", "10.0.0.11", "10.0.1.11", "main"},
                 {"Cam B", "10.0.0.12", "", ""},
                 {"Cam C", "10.0.0.13", "", ""},
                 {"cam a", "10.0.0.14", "", "typo"}};
    SpreadsheetSheet empty{2, "Spare", {}, false, false};
    return {{crew, cams, empty}};
}

struct ImportSheetHarness {
    test::MultiPingHarness module;
    MultiPingSpreadsheetImportRequest request;
    /// The sheet deletes itself once its request is gone.
    QPointer<MultiPingSpreadsheetImportView> sheet;
    ~ImportSheetHarness() { delete sheet.data(); }

    explicit ImportSheetHarness(MultiPingSpreadsheetImportPurpose purpose = MultiPingSpreadsheetImportPurpose::deviceList,
                                std::string fileName = "cameras.xlsx") {
        request = {Uuid::random(), importSheetWorkbook(), std::move(fileName), purpose};
        module.model->presentSpreadsheetImport(request);
        sheet = new MultiPingSpreadsheetImportView(*module.model, request);
        sheet->show();
        test::multiPingViewsProcessEvents();
    }
    MultiPingSpreadsheetImportViewModel& mapper() { return sheet->mapper(); }
    bool requestSet() {
        return request.purpose == MultiPingSpreadsheetImportPurpose::deviceList
                   ? module.model->spreadsheetImportForList().has_value()
                   : module.model->spreadsheetImportForPreset().has_value();
    }
    void clickRow(int row) {
        auto* list = sheet->preview();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
};

class MultiPingImportSheetTest : public ::testing::Test {
protected:
    void SetUp() override { DS::applyTheme(*qApp); }
};

TEST_F(MultiPingImportSheetTest, OpensOnTheGuessedMappingWithTheActionCount) {
    ImportSheetHarness h;
    auto& s = *h.sheet;
    // Less on a screen with less room.
    EXPECT_EQ(s.minimumSize(), QSize(1040, 600).boundedTo(s.screen()->availableGeometry().size() - (s.frameGeometry().size() - s.size())));
    EXPECT_EQ(s.sheetMenu()->currentText(), "Cameras");
    EXPECT_EQ(s.sheetMenu()->count(), 3);
    EXPECT_EQ(s.headerRowStepper()->valueText(), "1");
    EXPECT_EQ(s.nameMenu()->currentData().toULongLong(), 0u);
    EXPECT_EQ(s.hostMenu()->currentData().toULongLong(), 1u);
    // Cam A, B and C; the fourth repeats Cam A's name.
    EXPECT_EQ(s.actionTitle(), "Add 3 to List");
    EXPECT_EQ(s.actionButton()->text(), "Add 3 to List");
    EXPECT_TRUE(s.actionButton()->isEnabled());
    EXPECT_FALSE(s.statusText().isEmpty());

    ImportSheetHarness preset(MultiPingSpreadsheetImportPurpose::preset);
    EXPECT_EQ(preset.sheet->actionButton()->text(), QStringLiteral("Save 3 as Preset\u2026"));
    preset.sheet->noneButton()->click();
    EXPECT_EQ(preset.sheet->actionButton()->text(), QStringLiteral("Save 0 as Preset\u2026"));
    EXPECT_FALSE(preset.sheet->actionButton()->isEnabled());
    EXPECT_FALSE(preset.sheet->noneButton()->isEnabled());
}

// A CSV list whose encoding the reader cannot tell: each reading is a
// choice under Read as, and nothing is added until the user picks one, the
// one shown included.
TEST_F(MultiPingImportSheetTest, AListReadInSeveralEncodingsWaitsForTheUsersChoice) {
    test::MultiPingHarness module;
    MultiPingSpreadsheetImportRequest request{Uuid::random(), {}, "wall.csv",
                                              MultiPingSpreadsheetImportPurpose::deviceList};
    request.sheetsAreReadings = true;
    for (const auto& [encoding, name] : {std::pair{"Western (Windows-1252)", "\u00d6\u00d0"},
                                         std::pair{"Chinese, simplified (GBK)", "\u4e2d"}}) {
        SpreadsheetSheet sheet{static_cast<std::int64_t>(request.workbook.sheets.size()), encoding,
                               {{"Name", "IP", "Notes"}, {name, "10.0.0.11", "main"}}, false, false};
        request.workbook.sheets.push_back(std::move(sheet));
    }
    module.model->presentSpreadsheetImport(request);
    QPointer<MultiPingSpreadsheetImportView> sheet = new MultiPingSpreadsheetImportView(*module.model, request);
    sheet->show();
    test::multiPingViewsProcessEvents();

    EXPECT_EQ(sheet->sheetMenu()->count(), 2);
    EXPECT_EQ(sheet->sheetMenu()->currentText(), "Western (Windows-1252)");
    EXPECT_TRUE(sheet->statusText().startsWith("This file's names read differently")) << sheet->statusText().toStdString();
    EXPECT_EQ(sheet->actionTitle(), "Add 1 to List");
    EXPECT_FALSE(sheet->actionButton()->isEnabled());
    sheet->actionButton()->click();
    EXPECT_TRUE(module.model->devices().empty());

    // Picking the reading shown is a choice too.
    emit sheet->sheetMenu()->activated(sheet->sheetMenu()->currentIndex());
    test::multiPingViewsProcessEvents();
    EXPECT_FALSE(sheet->mapper().readingToChoose());
    EXPECT_TRUE(sheet->actionButton()->isEnabled());
    EXPECT_TRUE(sheet->grab().save(QDir(QStringLiteral(REELKIT_TEST_OUTPUT_DIR)).filePath("multiping-import-readings.png")));
    sheet->sheetMenu()->setCurrentIndex(1);
    emit sheet->sheetMenu()->activated(1);
    test::multiPingViewsProcessEvents();
    EXPECT_EQ(sheet->mapper().selectedDevices().at(0).name, "\u4e2d");
    sheet->actionButton()->click();
    test::multiPingViewsProcessEvents();
    ASSERT_EQ(module.model->devices().size(), 1u);
    EXPECT_EQ(module.model->devices()[0].name, "\u4e2d");
    delete sheet.data();
}

TEST_F(MultiPingImportSheetTest, HeaderRowStepperRangeAndNone) {
    ImportSheetHarness h;
    auto* stepper = h.sheet->headerRowStepper();
    // Five rows: 0 through 5.
    stepper->decrementButton()->click();
    EXPECT_EQ(h.mapper().headerRowNumber(), 0);
    EXPECT_EQ(stepper->valueText(), "none");
    EXPECT_FALSE(stepper->decrementButton()->isEnabled());
    h.mapper().setHeaderRowNumber(5);
    EXPECT_FALSE(stepper->incrementButton()->isEnabled());

    // A sheet without rows still offers 0 through 1.
    h.mapper().setSelectedSheetIndex(2);
    test::multiPingViewsProcessEvents();
    h.mapper().setHeaderRowNumber(0);
    EXPECT_TRUE(stepper->incrementButton()->isEnabled());
    stepper->incrementButton()->click();
    EXPECT_EQ(h.mapper().headerRowNumber(), 1);
    EXPECT_FALSE(stepper->incrementButton()->isEnabled());
    EXPECT_EQ(MultiPingSpreadsheetImportView::headerRowText(0), "none");
}

TEST_F(MultiPingImportSheetTest, EmptyTableMessagesAndTheSuffixField) {
    ImportSheetHarness h;
    auto& s = *h.sheet;
    // No second address column: the suffix waits, dimmed.
    EXPECT_EQ(s.secondHostMenu()->currentText(), "None");
    EXPECT_FALSE(s.suffixField()->isEnabled());
    EXPECT_DOUBLE_EQ(s.suffixOpacity(), 0.45);
    s.secondHostMenu()->setCurrentIndex(s.secondHostMenu()->findData(QVariant::fromValue<qulonglong>(2)));
    emit s.secondHostMenu()->activated(s.secondHostMenu()->currentIndex());
    EXPECT_EQ(h.mapper().secondHostColumn(), 2u);
    EXPECT_TRUE(s.suffixField()->isEnabled());
    EXPECT_DOUBLE_EQ(s.suffixOpacity(), 1.0);

    // Columns chosen, nothing below the header.
    h.mapper().setHeaderRowNumber(5);
    h.mapper().setNameColumn(0);
    h.mapper().setHostColumn(1);
    EXPECT_EQ(s.preview()->model()->rowCount(), 0);
    EXPECT_EQ(s.emptyText(), "NO ROWS BELOW THE HEADER");
    // No columns to choose from.
    h.mapper().setSelectedSheetIndex(2);
    EXPECT_EQ(s.emptyText(), "CHOOSE THE NAME AND HOST COLUMNS");
    EXPECT_FALSE(s.actionButton()->isEnabled());
    EXPECT_FALSE(s.selectAllButton()->isEnabled());
}

TEST_F(MultiPingImportSheetTest, ARowWithAReasonNeverTicks) {
    ImportSheetHarness h;
    auto& s = *h.sheet;
    const auto& rows = h.mapper().rows();
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_TRUE(rows[3].reason.has_value());
    const auto shownTicked = [&](int row) {
        return s.preview()->model()->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    };
    EXPECT_TRUE(shownTicked(0));
    EXPECT_FALSE(shownTicked(3));
    h.clickRow(3);
    EXPECT_FALSE(shownTicked(3));
    // Its cells can still be copied.
    QTest::keyClick(s.preview(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "cam a\t10.0.0.14");
    h.clickRow(0);
    EXPECT_FALSE(shownTicked(0));
    EXPECT_EQ(s.actionButton()->text(), "Add 2 to List");
    s.selectAllButton()->click();
    EXPECT_TRUE(shownTicked(0));
    EXPECT_FALSE(shownTicked(3));
    EXPECT_EQ(s.actionButton()->text(), "Add 3 to List");
}

// Return presses no button; Esc and the window's close button each cancel.
TEST_F(MultiPingImportSheetTest, ReturnAddsNothingAndEscOrTheWindowsCloseButtonCancels) {
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Esc" : "close button");
        ImportSheetHarness h;
        QTest::keyClick(h.sheet->suffixField(), Qt::Key_Return);
        QTest::keyClick(h.sheet.data(), Qt::Key_Return);
        test::multiPingViewsProcessEvents();
        EXPECT_TRUE(h.sheet->isVisible());
        EXPECT_TRUE(h.requestSet());
        EXPECT_TRUE(h.module.model->devices().empty());

        if (escape)
            QTest::keyClick(h.sheet.data(), Qt::Key_Escape);
        else
            h.sheet->close();
        EXPECT_FALSE(h.requestSet());
        EXPECT_TRUE(h.sheet->isFinished());
        EXPECT_FALSE(h.sheet->isVisible());
        // Nothing was remembered.
        EXPECT_EQ(h.module.model->settings().spreadsheetHostHeader, "");
    }
}

TEST_F(MultiPingImportSheetTest, ImportAddsTheTickedRowsAndADeclinedPresetKeepsTheSheet) {
    ImportSheetHarness h;
    h.sheet->actionButton()->click();
    EXPECT_FALSE(h.requestSet());
    EXPECT_TRUE(h.sheet->isFinished());
    ASSERT_EQ(h.module.model->devices().size(), 3u);
    EXPECT_EQ(h.module.model->devices()[2].name, "Cam C");

    ImportSheetHarness preset(MultiPingSpreadsheetImportPurpose::preset);
    preset.clickRow(1);
    preset.sheet->actionButton()->click(); // the name prompt is cancelled
    EXPECT_TRUE(preset.requestSet());
    EXPECT_FALSE(preset.sheet->isFinished());
    EXPECT_EQ(preset.sheet->actionButton()->text(), QStringLiteral("Save 2 as Preset\u2026"));
    EXPECT_EQ(preset.module.model->settings().spreadsheetHostHeader, "IP");
}

TEST_F(MultiPingImportSheetTest, ScreenshotsInBothLooks) {
    for (const auto purpose : {MultiPingSpreadsheetImportPurpose::deviceList, MultiPingSpreadsheetImportPurpose::preset}) {
        ImportSheetHarness h(purpose, "a very long name of the camera department workbook for day 12 of the shoot on the harbour unit, second revision with the colour addresses.xlsx");
        h.mapper().setSecondHostColumn(2);
        const QString name = purpose == MultiPingSpreadsheetImportPurpose::deviceList ? "list" : "preset";
        EXPECT_TRUE(test::multiPingViewsSave(*h.sheet, "import-sheet-" + name + "-terminal.png"));
        h.module.setting([](MultiPingSettings& s) { s.terminalStyleEnabled = false; });
        EXPECT_TRUE(test::multiPingViewsSave(*h.sheet, "import-sheet-" + name + "-normal.png"));
        EXPECT_LT(h.sheet->fileNameLabel()->text().size(), h.sheet->fileNameLabel()->fullText().size());
    }
}

} // namespace
} // namespace reelkit
