#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QAbstractScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "CardwiseTestData.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSElidedLabel.h"
#include "design/DSStyle.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "planner/CardwiseImportPreview.h"
#include "planner/CardwiseImportView.h"
#include "planner/CardwiseMenu.h"
#include "planner/CardwiseStepper.h"
#include "spreadsheet/SpreadsheetCSV.h"
#include "spreadsheet/SpreadsheetXLSXReader.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using namespace cardwise_test;

// The camera list of cardwise-import.xlsx (written with openpyxl): on its
// "Cameras" sheet ARRI Alexa 35 twice, Sony Venice 2 8K twice and one
// Mystery Cam 9000, beside four placeholder rows.
SpreadsheetWorkbook importSheetWorkbook() {
    const auto bytes = test::readText(std::filesystem::path(PLANNER_FIXTURES_DIR) / "cardwise-import.xlsx");
    return SpreadsheetXLSXReader::workbook(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::shared_ptr<const CardwiseRateTable> importSheetTable() {
    auto document = emptyDocument();
    auto& rates = document["rates"];
    rates.push_back(rateRow("alexa35", "", "4.6K", "ARRIRAW", "Raw", 23.976, 2000));
    rates.push_back(rateRow("alexa35", "", "4.6K", "ProRes 4444", "XQ", 23.976, 1000));
    rates.push_back(rateRow("alexa35", "", "4.6K", "ProRes 4444", "HQ", 23.976, 700));
    rates.push_back(rateRow("alexa35", "", "3.3K", "ProRes 4444", "HQ", 23.976, 500));
    rates.push_back(rateRow("venice2", "", "8.6K", "X-OCN ST", "ST", 23.976, 2500));
    for (int i = 0; i < 4; ++i) rates[i]["camera_name"] = "ALEXA 35";
    rates[4]["camera_name"] = "VENICE 2 (8K/6K)";
    auto codex = cardRow("codex", "CODEX", 1000, 960, Json(), Json::array({"alexa35"}));
    codex["model"] = "Compact Drive 1TB (test card)";
    auto cfast = cardRow("cfast", "CF", 512, 480, Json(), Json::array({"alexa35"}));
    cfast["model"] = "CFast 512";
    document["cards"] = Json::array({codex, cfast, cardRow("axs", "AXS", 1000, 950, Json(), Json::array({"venice2"}))});
    document["media_rules"] = Json::array(
        {Json{{"camera_id", "alexa35"}, {"codecs", {"ARRIRAW"}}, {"media", {"CODEX"}}},
         Json{{"camera_id", "alexa35"}, {"codecs", {"ProRes 4444"}}, {"media", {"CODEX", "CF"}}}});
    return tableFrom(document);
}

CardwiseSettings importSheetPlanner(int cameras) {
    auto settings = CardwiseSettings::defaults();
    for (int i = 0; i < cameras; ++i) {
        CardwiseEntry entry;
        entry.labels = {std::string(1, static_cast<char>('A' + i))};
        settings.entries.push_back(entry);
    }
    return settings;
}

QStringList importSheetOptions(CardwiseMenu* menu) {
    QStringList labels;
    // The menu owns its actions: it must outlive the loop.
    const auto popup = menu->makeMenu();
    for (auto* action : popup->actions()) labels << action->text();
    return labels;
}

void importSheetPick(CardwiseMenu* menu, const QString& label) {
    ASSERT_NE(menu, nullptr);
    const auto popup = menu->makeMenu();
    for (auto* action : popup->actions())
        if (action->text() == label) {
            action->trigger();
            return;
        }
    FAIL() << "no option " << label.toStdString() << " in " << importSheetOptions(menu).join(", ").toStdString();
}

class CardwiseImportViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { DS::applyTheme(*qApp); }

    void open(int existingCameras = 0) {
        model = std::make_unique<CardwiseImportViewModel>(importSheetWorkbook(), "cams.xlsx", importSheetTable(),
                                                          importSheetPlanner(existingCameras));
        view = std::make_unique<CardwiseImportView>(*model);
        view->show();
        QApplication::processEvents();
    }

    QWidget* typeRow(const QString& key) const {
        for (auto* row : view->findChildren<QWidget*>(QStringLiteral("typeRow")))
            if (row->property("groupKey").toString() == key) return row;
        return nullptr;
    }
    template <typename T> T* in(const QString& key, const QString& name) const {
        auto* row = typeRow(key);
        return row ? row->findChild<T*>(name) : nullptr;
    }
    QString text(const QString& name) const { return view->findChild<QLabel*>(name)->text(); }
    DSButton* importButton() const { return view->findChild<DSButton*>(QStringLiteral("importButton")); }
    QStringList letters() const {
        QStringList shown;
        auto* list = view->findChild<QAbstractItemView*>(QStringLiteral("previewList"));
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const auto letter = list->model()->index(row, 0).data(CardwiseImportPreviewModel::letterRole);
            shown << (letter.isValid() ? letter.toString() : QStringLiteral("\u2014"));
        }
        return shown;
    }
    void clickTick(int row) const {
        auto* list = view->findChild<QAbstractItemView*>(QStringLiteral("previewList"));
        const QRect line = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          CardwiseImportPreviewDelegate::tickRect(line).center());
    }

    std::unique_ptr<CardwiseImportViewModel> model;
    std::unique_ptr<CardwiseImportView> view;
};

// 1040 x 700 where the screen has room; on a smaller one (a 1080p screen
// at 200 %, run so from CMakeLists.txt) as large as the screen, its body
// scrolling and every control of its head, its mode and its buttons in
// view.
TEST_F(CardwiseImportViewTest, TheDialogFitsTheScreenItOpensOn) {
    open();
    const QRect area = view->screen()->availableGeometry();
    const QSize frame = view->frameGeometry().size() - view->size();
    EXPECT_EQ(view->size(), QSize(1040, 700).boundedTo(area.size() - frame));
    EXPECT_TRUE(area.contains(view->frameGeometry())) << view->frameGeometry().width() << "x"
                                                      << view->frameGeometry().height() << " on " << area.width()
                                                      << "x" << area.height();
    auto* body = view->findChild<QWidget*>(QStringLiteral("importBody"));
    ASSERT_NE(body, nullptr);
    for (auto* control : view->findChildren<QAbstractButton*>()) {
        if (!control->isVisibleTo(view.get()) || body->isAncestorOf(control)) continue;
        const QRect rect(control->mapTo(view.get(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(view->rect().contains(rect)) << control->objectName().toStdString() << " \""
                                                 << control->text().toStdString() << "\" lies outside the dialog";
    }
    // The body is as wide as the dialog, or where the screen is narrower
    // than its least width, it scrolls sideways to what lies beside.
    auto* scroller = qobject_cast<QAbstractScrollArea*>(body->parentWidget()->parentWidget());
    ASSERT_NE(scroller, nullptr);
    EXPECT_GE(body->width(), body->minimumSizeHint().width());
    EXPECT_LE(body->width(), scroller->viewport()->width() + scroller->horizontalScrollBar()->maximum());
}

TEST_F(CardwiseImportViewTest, SourceShowsTheFileSheetHeaderRowAndColumns) {
    open();
    EXPECT_EQ(view->size(), QSize(1040, 700).boundedTo(view->screen()->availableGeometry().size() -
                                                       (view->frameGeometry().size() - view->size())));
    EXPECT_EQ(text(QStringLiteral("fileName")), QStringLiteral("cams.xlsx"));
    auto* sheet = view->findChild<CardwiseMenu*>(QStringLiteral("sheetMenu"));
    EXPECT_EQ(sheet->title(), QStringLiteral("Cameras"));
    EXPECT_EQ(importSheetOptions(sheet), (QStringList{"Notes", "Old list (hidden)", "Cameras"}));
    auto* header = view->findChild<CardwiseStepper*>(QStringLiteral("headerStepper"));
    EXPECT_EQ(header->value(), 3);
    EXPECT_TRUE(header->plusButton()->isEnabled());

    auto* id = view->findChild<CardwiseMenu*>(QStringLiteral("idColumnMenu"));
    auto* type = view->findChild<CardwiseMenu*>(QStringLiteral("typeColumnMenu"));
    auto* group = view->findChild<CardwiseMenu*>(QStringLiteral("groupColumnMenu"));
    EXPECT_EQ(id->title(), QStringLiteral("A \u00b7 CAM #"));
    EXPECT_EQ(type->title(), QStringLiteral("B \u00b7 CAMERA TYPE"));
    EXPECT_EQ(group->title(), QStringLiteral("None"));
    EXPECT_EQ(importSheetOptions(id).first(), QStringLiteral("None \u2014 number in order"));
    EXPECT_EQ(importSheetOptions(group).size(), 5);
    EXPECT_EQ(text(QStringLiteral("typeCount")), QStringLiteral("3 types"));
    EXPECT_FALSE(view->findChild<DSMutedNote*>()->isVisible());
    EXPECT_EQ(view->findChild<DSSegmented*>(QStringLiteral("importMode")), nullptr);

    // Grouping by a second column splits the types by its value.
    importSheetPick(group, QStringLiteral("C \u00b7 UNIT"));
    EXPECT_EQ(model->groupColumn(), 2);
    EXPECT_EQ(group->title(), QStringLiteral("C \u00b7 UNIT"));
    EXPECT_EQ(in<DSElidedLabel>("ARRI ALEXA 35 | UNIT 2", QStringLiteral("typeTitle"))->fullText(),
              QStringLiteral("ARRI Alexa 35 \u00b7 Unit 2"));

    // Without a camera-type column there is nothing to import.
    importSheetPick(type, QStringLiteral("Choose a column"));
    EXPECT_FALSE(model->typeColumn());
    EXPECT_EQ(type->title(), QStringLiteral("Choose a column"));
    EXPECT_EQ(text(QStringLiteral("typeCount")), QStringLiteral("0 types"));
    EXPECT_TRUE(view->findChild<DSMutedNote*>()->isVisible());
    EXPECT_EQ(importButton()->text(), QStringLiteral("Import 0 cameras"));
    EXPECT_FALSE(importButton()->isEnabled());

    // A sheet without rows offers header row 1 only.
    importSheetPick(sheet, QStringLiteral("Notes"));
    EXPECT_EQ(sheet->title(), QStringLiteral("Notes"));
    EXPECT_FALSE(header->plusButton()->isEnabled());
    EXPECT_FALSE(header->minusButton()->isEnabled());
}

TEST_F(CardwiseImportViewTest, TypeRowsOfferCameraFormatCodecQualityAndCard) {
    open();
    const QString alexa = QStringLiteral("ARRI ALEXA 35");
    EXPECT_EQ(in<DSElidedLabel>(alexa, QStringLiteral("typeTitle"))->fullText(), QStringLiteral("ARRI Alexa 35"));
    EXPECT_EQ(in<QLabel>(alexa, QStringLiteral("typeMultiplier"))->text(), QStringLiteral("\u00d72"));
    EXPECT_EQ(in<QLabel>(alexa, QStringLiteral("typeBadge"))->text(), QStringLiteral("suggested \u2014 check"));
    EXPECT_EQ(in<CardwiseMenu>(alexa, QStringLiteral("cameraMenu"))->title(), QStringLiteral("ALEXA 35"));
    EXPECT_EQ(importSheetOptions(in<CardwiseMenu>(alexa, QStringLiteral("cameraMenu"))),
              (QStringList{"ALEXA 35", "VENICE 2 (8K/6K)"}));
    EXPECT_EQ(in<CardwiseMenu>(alexa, QStringLiteral("formatMenu"))->title(), QStringLiteral("4.6K"));
    EXPECT_EQ(in<CardwiseMenu>(alexa, QStringLiteral("codecMenu"))->title(), QStringLiteral("ARRIRAW"));
    EXPECT_EQ(in<CardwiseMenu>(alexa, QStringLiteral("qualityMenu")), nullptr);  // one quality only
    auto* card = in<CardwiseMenu>(alexa, QStringLiteral("cardMenu"));
    EXPECT_EQ(card->title(), QStringLiteral("Compact Drive 1TB"));
    EXPECT_EQ(importSheetOptions(card), (QStringList{"None", "Compact Drive 1TB (test card)"}));

    const QString mystery = QStringLiteral("MYSTERY CAM 9000");
    EXPECT_EQ(in<QLabel>(mystery, QStringLiteral("typeBadge"))->text(), QStringLiteral("needs a camera"));
    EXPECT_EQ(in<CardwiseMenu>(mystery, QStringLiteral("cameraMenu"))->title(), QStringLiteral("Choose a camera"));
    EXPECT_EQ(in<CardwiseMenu>(mystery, QStringLiteral("formatMenu")), nullptr);

    // Two qualities bring the quality menu; the card list follows the codec.
    importSheetPick(in<CardwiseMenu>(alexa, QStringLiteral("codecMenu")), QStringLiteral("ProRes 4444"));
    EXPECT_EQ(in<QLabel>(alexa, QStringLiteral("typeBadge"))->text(), QStringLiteral("set"));
    auto* quality = in<CardwiseMenu>(alexa, QStringLiteral("qualityMenu"));
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(quality->title(), QStringLiteral("HQ"));
    EXPECT_EQ(importSheetOptions(quality), (QStringList{"XQ", "HQ"}));
    importSheetPick(quality, QStringLiteral("XQ"));
    EXPECT_EQ(model->mapping("ARRI ALEXA 35")->rate->quality, "XQ");
    importSheetPick(in<CardwiseMenu>(alexa, QStringLiteral("cardMenu")), QStringLiteral("CFast 512"));
    EXPECT_EQ(in<CardwiseMenu>(alexa, QStringLiteral("cardMenu"))->title(), QStringLiteral("CFast 512"));
    importSheetPick(in<CardwiseMenu>(alexa, QStringLiteral("cardMenu")), QStringLiteral("None"));
    EXPECT_EQ(in<CardwiseMenu>(alexa, QStringLiteral("cardMenu"))->title(), QStringLiteral("No card"));
    importSheetPick(in<CardwiseMenu>(alexa, QStringLiteral("formatMenu")), QStringLiteral("3.3K"));
    EXPECT_EQ(model->mapping("ARRI ALEXA 35")->rate->raster, "3.3K");
    EXPECT_EQ(in<CardwiseMenu>(alexa, QStringLiteral("qualityMenu")), nullptr);

    importSheetPick(in<CardwiseMenu>(mystery, QStringLiteral("cameraMenu")), QStringLiteral("VENICE 2 (8K/6K)"));
    EXPECT_EQ(in<QLabel>(mystery, QStringLiteral("typeBadge"))->text(), QStringLiteral("set"));
    EXPECT_NE(in<CardwiseMenu>(mystery, QStringLiteral("formatMenu")), nullptr);
}

// A badge is a capsule tinted with its status colour, its text in that
// colour with room on either side.
TEST_F(CardwiseImportViewTest, TypeBadgesAreCapsulesInTheirStatusColour) {
    open();
    struct Case {
        const char* key;
        QColor color;
    };
    const Case cases[] = {{"ARRI ALEXA 35", DS::Color::warn()},
                          {"MYSTERY CAM 9000", DS::Color::err()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto* badge = in<QLabel>(QString::fromLatin1(c.key), QStringLiteral("typeBadge"));
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->palette().color(QPalette::WindowText), c.color);
        EXPECT_GE(badge->width(), badge->fontMetrics().horizontalAdvance(badge->text()) + 14);

        QImage image(badge->size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        badge->render(&image, {}, {}, QWidget::DrawChildren);
        const QColor tint = image.pixelColor(3, badge->height() / 2);
        EXPECT_NEAR(tint.redF(), c.color.redF() * 0.12, 0.01);
        EXPECT_NEAR(tint.greenF(), c.color.greenF() * 0.12, 0.01);
        EXPECT_NEAR(tint.blueF(), c.color.blueF() * 0.12, 0.01);
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    }
}

TEST_F(CardwiseImportViewTest, SkipHidesTheMenusAndShowsTheBadge) {
    open();
    const QString venice = QStringLiteral("SONY VENICE 2 8K");
    QTest::mouseClick(in<DSCheck>(venice, QStringLiteral("typeSkip")), Qt::LeftButton);
    EXPECT_EQ(in<QLabel>(venice, QStringLiteral("typeBadge"))->text(), QStringLiteral("skipped"));
    EXPECT_TRUE(in<DSCheck>(venice, QStringLiteral("typeSkip"))->isOn());
    EXPECT_EQ(in<QWidget>(venice, QStringLiteral("typeMenus")), nullptr);
    EXPECT_EQ(letters(), (QStringList{"A", "B", "\u2014", "\u2014", "\u2014"}));

    QTest::mouseClick(in<DSCheck>(venice, QStringLiteral("typeSkip")), Qt::LeftButton);
    EXPECT_EQ(in<QLabel>(venice, QStringLiteral("typeBadge"))->text(), QStringLiteral("set"));
    EXPECT_NE(in<QWidget>(venice, QStringLiteral("typeMenus")), nullptr);

    const QString mystery = QStringLiteral("MYSTERY CAM 9000");
    QTest::mouseClick(in<DSCheck>(mystery, QStringLiteral("typeSkip")), Qt::LeftButton);
    QTest::mouseClick(in<DSCheck>(mystery, QStringLiteral("typeSkip")), Qt::LeftButton);
    EXPECT_EQ(in<QLabel>(mystery, QStringLiteral("typeBadge"))->text(), QStringLiteral("needs a camera"));
}

TEST_F(CardwiseImportViewTest, PreviewTicksChangeLettersSummaryAndTheImportButton) {
    open();
    EXPECT_EQ(letters(), (QStringList{"A", "B", "C", "\u2014", "D"}));
    EXPECT_EQ(text(QStringLiteral("previewSummary")),
              QStringLiteral("4 cameras to import \u00b7 4 N/A rows skipped \u00b7 1 need a camera"));
    EXPECT_EQ(importButton()->text(), QStringLiteral("Import 4 cameras"));

    clickTick(1);
    EXPECT_EQ(model->uncheckedRows(), (std::set<std::int64_t>{5}));
    EXPECT_EQ(letters(), (QStringList{"A", "\u2014", "B", "\u2014", "C"}));
    EXPECT_EQ(importButton()->text(), QStringLiteral("Import 3 cameras"));
    clickTick(2);
    clickTick(4);
    EXPECT_EQ(text(QStringLiteral("previewSummary")).section(QStringLiteral(" \u00b7 "), 0, 0),
              QStringLiteral("1 cameras to import"));
    EXPECT_EQ(importButton()->text(), QStringLiteral("Import 1 camera"));
    clickTick(0);
    EXPECT_EQ(importButton()->text(), QStringLiteral("Import 0 cameras"));
    EXPECT_FALSE(importButton()->isEnabled());
    clickTick(1);
    EXPECT_EQ(letters(), (QStringList{"\u2014", "A", "\u2014", "\u2014", "\u2014"}));
    EXPECT_TRUE(importButton()->isEnabled());
}

// The reader stops at its row limit and flags the sheet: the import says
// the list is cut, in the summary and in the sheet menu.
TEST_F(CardwiseImportViewTest, ATruncatedSheetSaysSoInTheSummaryAndTheSheetMenu) {
    auto workbook = importSheetWorkbook();
    const auto cameras = std::find_if(workbook.sheets.begin(), workbook.sheets.end(),
                                      [](const SpreadsheetSheet& sheet) { return sheet.name == "Cameras"; });
    ASSERT_NE(cameras, workbook.sheets.end());
    cameras->isTruncated = true;
    const auto rowsRead = cameras->rows.size();
    model = std::make_unique<CardwiseImportViewModel>(std::move(workbook), "cams.xlsx", importSheetTable(),
                                                      importSheetPlanner(0));
    view = std::make_unique<CardwiseImportView>(*model);
    view->show();
    QApplication::processEvents();
    EXPECT_EQ(text(QStringLiteral("previewSummary")),
              QStringLiteral("4 cameras to import \u00b7 4 N/A rows skipped \u00b7 1 need a camera \u00b7 sheet "
                             "truncated at %1 rows")
                  .arg(rowsRead));
    auto* sheet = view->findChild<CardwiseMenu*>(QStringLiteral("sheetMenu"));
    EXPECT_EQ(importSheetOptions(sheet), (QStringList{"Notes", "Old list (hidden)", "Cameras (truncated)"}));

    // Another sheet, read whole, says nothing of it.
    importSheetPick(sheet, QStringLiteral("Notes"));
    EXPECT_EQ(text(QStringLiteral("previewSummary")), QStringLiteral("0 cameras to import"));
}

// A camera list whose encoding the reader cannot tell shows each reading
// as a choice under Read as; nothing is imported until the user picks one,
// the one shown included.
TEST_F(CardwiseImportViewTest, AListReadInSeveralEncodingsWaitsForTheUsersChoice) {
    SpreadsheetWorkbook workbook;
    for (const auto& [encoding, name] : {std::pair{"Western (Windows-1252)", "\u00d6\u00d0"},
                                         std::pair{"Chinese, simplified (GBK)", "\u4e2d"}}) {
        auto sheet = SpreadsheetCSV::sheet(fmt::format("Cam,Camera Type\n{},ARRI Alexa 35\n", name), encoding);
        sheet.id = static_cast<std::int64_t>(workbook.sheets.size());
        workbook.sheets.push_back(std::move(sheet));
    }
    model = std::make_unique<CardwiseImportViewModel>(std::move(workbook), "cams.csv", importSheetTable(),
                                                      importSheetPlanner(0));
    model->askForReading();
    view = std::make_unique<CardwiseImportView>(*model);
    view->show();
    QApplication::processEvents();

    auto* sheet = view->findChild<CardwiseMenu*>(QStringLiteral("sheetMenu"));
    EXPECT_EQ(importSheetOptions(sheet), (QStringList{"Western (Windows-1252)", "Chinese, simplified (GBK)"}));
    auto* note = view->findChild<QLabel*>(QStringLiteral("readingNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(importButton()->text(), QStringLiteral("Import 1 camera"));
    EXPECT_FALSE(importButton()->isEnabled());
    QTest::mouseClick(importButton(), Qt::LeftButton);
    EXPECT_TRUE(view->isVisible());

    importSheetPick(sheet, QStringLiteral("Chinese, simplified (GBK)"));
    EXPECT_FALSE(model->readingToChoose());
    EXPECT_EQ(model->sheet().rows[1][0], "\u4e2d");
    EXPECT_TRUE(importButton()->isEnabled());
    const QString path = QDir(QStringLiteral(REELKIT_TEST_OUTPUT_DIR)).filePath("cardwise-import-readings.png");
    EXPECT_TRUE(view->grab().save(path));

    // Picking the reading already shown is a choice too.
    auto readings = model->workbook();
    view.reset();
    model = std::make_unique<CardwiseImportViewModel>(std::move(readings), "cams.csv", importSheetTable(),
                                                      importSheetPlanner(0));
    model->askForReading();
    view = std::make_unique<CardwiseImportView>(*model);
    view->show();
    QApplication::processEvents();
    sheet = view->findChild<CardwiseMenu*>(QStringLiteral("sheetMenu"));
    importSheetPick(sheet, QString::fromStdString(model->sheet().name));
    EXPECT_TRUE(importButton()->isEnabled());
}

TEST_F(CardwiseImportViewTest, ModeChoiceOnlyWithCamerasInThePlanner) {
    open(2);
    auto* mode = view->findChild<DSSegmented*>(QStringLiteral("importMode"));
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(mode->buttons().size(), 2u);
    EXPECT_EQ(mode->buttons()[0]->text(), QStringLiteral("Replace camera list"));
    EXPECT_EQ(mode->buttons()[1]->text(), QStringLiteral("Add to camera list"));
    EXPECT_EQ(mode->selection().toInt(), static_cast<int>(CardwiseImportViewModel::Mode::add));
    EXPECT_EQ(letters().first(), QStringLiteral("C"));
    QTest::mouseClick(mode->buttons()[0], Qt::LeftButton);
    EXPECT_EQ(model->mode(), CardwiseImportViewModel::Mode::replace);
    EXPECT_EQ(letters().first(), QStringLiteral("A"));

    const QString path = QDir(QStringLiteral(REELKIT_TEST_OUTPUT_DIR)).filePath("cardwise-import-sheet.png");
    EXPECT_TRUE(view->grab().save(path));
}

TEST_F(CardwiseImportViewTest, CancelReturnsNothingAndImportReturnsTheResult) {
    open(1);
    QSignalSpy cancelled(view.get(), &CardwiseImportView::cancelled);
    QSignalSpy completed(view.get(), &CardwiseImportView::completed);
    QTest::mouseClick(view->findChild<DSButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(completed.count(), 0);
    EXPECT_FALSE(view->result());
    EXPECT_EQ(view->QDialog::result(), QDialog::Rejected);

    open(1);
    QSignalSpy done(view.get(), &CardwiseImportView::completed);
    const auto expected = model->result();
    QTest::mouseClick(importButton(), Qt::LeftButton);
    ASSERT_EQ(done.count(), 1);
    ASSERT_TRUE(view->result());
    const auto& result = *view->result();
    EXPECT_EQ(view->QDialog::result(), QDialog::Accepted);
    EXPECT_EQ(result.fileName, expected.fileName);
    EXPECT_EQ(result.replace, expected.replace);
    EXPECT_EQ(result.mappings, expected.mappings);
    EXPECT_EQ(result.memory, expected.memory);
    ASSERT_EQ(result.entries.size(), expected.entries.size());
    for (std::size_t i = 0; i < result.entries.size(); ++i) {
        EXPECT_EQ(result.entries[i].labels, expected.entries[i].labels);
        EXPECT_EQ(result.entries[i].rate, expected.entries[i].rate);
    }
}

} // namespace
} // namespace reelkit
