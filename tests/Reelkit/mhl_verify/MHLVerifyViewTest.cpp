/*
 * Operates the verification page through its widgets and checks what they show: which buttons are
 * offered, the verdicts, the file table and its layout at several widths, and the comparison
 * results. Widgets are looked up by object name with part() and pressed with click(); the same
 * model is also open to the tests, so changes can be followed from the page to the model and back.
 * Runs happen in the background, so results are read after waitForEnd(). The tests need a running
 * QApplication.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableView>
#include <QTest>

#include "design/DSButton.h"
#include "design/DSStyle.h"
#include "design/DSTabBar.h"
#include "mhl/MHLSealEngine.h"
#include "mhl_verify/MHLVerifyResultsSections.h"
#include "mhl_verify/MHLVerifyView.h"
#include "mhl_verify/MHLVerifyViewModel.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;

// The view refers to the model, and the model to dialogs and scheduler. Declared in that order,
// they are destroyed from the view backwards. The confirmation callback agrees to everything.
class MHLVerifyViewTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::FakeDialogService dialogs;
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    MHLVerifyViewModel model{dialogs, [](const std::string&, const std::string&) { return true; },
                             scheduler};
    std::unique_ptr<MHLVerifyView> view;

    // The window is really shown because isVisible() is false for any child of a hidden window.
    // The theme is applied before the view is built, and the events processed last give it a first
    // layout.
    void SetUp() override {
        DS::applyTheme(*qApp);
        view = std::make_unique<MHLVerifyView>(model);
        view->resize(1100, 1400);
        view->show();
        QApplication::processEvents();
    }

    // Searches the whole widget tree for a W with this object name. A failed lookup is reported
    // with the name and returns null, so use findChild() directly where absence is the expected
    // result.
    template <class W> W* part(const char* name) {
        auto* found = view->findChild<W*>(QString::fromUtf8(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    // One value shared by all cards. As in any file time, just its equality matters here, not the
    // calendar day.
    static inline const fs::file_time_type fixedTime{std::chrono::seconds(1714564000)};

    fs::path sealedCard(const std::string& name) {
        // Fixed modification times, so cards written a second apart never
        // differ in timing.
        fs::last_write_time(dir.write(name + "/a.mov", "alpha"), fixedTime);
        fs::last_write_time(dir.write(name + "/sub/b.mov", "bravo"), fixedTime);
        fs::last_write_time(dir.write(name + "/sub/c.mov", "charlie"), fixedTime);
        MHLSealEngine::seal(
            dir / name, MHLHashFormat::xxh64,
            MHLSealEngine::Environment::make(std::chrono::system_clock::time_point{},
                                             MHLSealEngine::TimeZone::fixed(0), "host", "1 (1)"));
        return dir / name;
    }

    // Sends a mouse press and release instead of calling the model, so the button's own state and
    // connections take part in the test.
    void click(const char* name) { QTest::mouseClick(part<QPushButton>(name), Qt::LeftButton); }

    void waitForEnd() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isRunning(); }, 30000));
        QApplication::processEvents();
    }
};

// Before a target is chosen, the sections for results are hidden while the actions are visible but
// disabled. The export of a comparison is hidden, not just disabled.
TEST_F(MHLVerifyViewTest, WithoutATargetOnlyChoosingIsOffered) {
    EXPECT_EQ(part<QLabel>("targetPath")->text(), "Drop a folder or volume here, or choose one.");
    EXPECT_TRUE(part<QPushButton>("chooseTarget")->isEnabled());
    EXPECT_FALSE(part<QPushButton>("verify")->isEnabled());
    EXPECT_FALSE(part<QPushButton>("seal")->isEnabled());
    EXPECT_FALSE(part<QWidget>("progress")->isVisible());
    EXPECT_FALSE(part<QWidget>("scopes")->isVisible());
    EXPECT_FALSE(part<QWidget>("files")->isVisible());
    EXPECT_FALSE(part<QPushButton>("compareButton")->isEnabled());
    EXPECT_FALSE(part<QPushButton>("saveCompare")->isVisible());

    auto* formats = part<QComboBox>("sealFormat");
    ASSERT_EQ(formats->count(), 6);
    EXPECT_EQ(formats->itemText(5), "c4");
    formats->setCurrentIndex(3);
    // Qt emits activated() for a user's choice, not for setCurrentIndex(), so the signal is sent
    // by hand. Index 3 has to arrive in the model as md5.
    emit formats->activated(3);
    EXPECT_EQ(model.sealFormat(), MHLHashFormat::md5);
}

TEST_F(MHLVerifyViewTest, VerifyShowsScopesAndFilesAndRendersThePage) {
    const auto card = sealedCard("CARD");
    // Removed after the seal, so it is missing. Its absence also changes the hashes of the two
    // folders on the card, sub and CARD itself, hence two mismatches in the caption.
    fs::remove(card / "sub/c.mov");
    dialogs.answers = {card};
    click("chooseTarget");
    EXPECT_EQ(part<QLabel>("targetPath")->text().toStdString(), card.string());
    ASSERT_TRUE(part<QPushButton>("verify")->isEnabled());
    click("verify");
    // Checked while the run is on: Cancel takes the place of Verify, and the target cannot be
    // changed.
    EXPECT_TRUE(part<QWidget>("progress")->isVisible());
    EXPECT_TRUE(part<QPushButton>("cancel")->isVisible());
    EXPECT_FALSE(part<QPushButton>("verify")->isVisible());
    EXPECT_FALSE(part<QPushButton>("chooseTarget")->isEnabled());
    waitForEnd();

    EXPECT_FALSE(part<QWidget>("progress")->isVisible());
    EXPECT_TRUE(part<QWidget>("scopes")->isVisible());
    EXPECT_EQ(part<QLabel>("verdict")->text(), "PROBLEMS FOUND");
    EXPECT_EQ(part<QLabel>("scopeCaption")->text().toStdString(),
              "ASC MHL 2.0 · 1 generation · chain intact · 2 verified · 1 missing · 2 DIR HASH "
              "MISMATCHES");
    auto* table = part<QTableView>("fileTable");
    // Watches the model from here to the end of the test, so the filter change and the reset below
    // are checked for consistency as well. In this mode violations are printed as warnings.
    QAbstractItemModelTester tester(table->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    // Two verified files and the missing one.
    EXPECT_EQ(table->model()->rowCount(), 3);

    auto* filter = part<DSSegmented>("filter");
    QTest::mouseClick(filter->buttons()[3], Qt::LeftButton); // Missing
    EXPECT_EQ(model.filter(), MHLVerifyViewModel::ResultFilter::missing);
    // Must hold before row 0 is read: the missing file alone is left under this filter.
    ASSERT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), "Missing");
    EXPECT_EQ(table->model()->index(0, 1).data().toString(), "sub/c.mov");
    EXPECT_EQ(table->model()->index(0, 2).data().toString(), "CARD");
    EXPECT_EQ(table->model()->index(0, 3).data().toString(),
              "recorded in generation 1, absent on disk");

    dialogs.answers = {dir / "r.csv"};
    click("csvReport");
    EXPECT_TRUE(test::readText(dir / "r.csv").starts_with("scope,path,status,detail\n"));

    view->resize(1180, 1500);
    scheduler->advance(std::chrono::milliseconds(50)); // commit the log
    QApplication::processEvents();
    // Saves a picture of the page for a person to look at. The test checks that it was written,
    // not its pixels.
    const QImage image = view->grab().toImage();
    const QString path =
        QDir(QStringLiteral(REELKIT_TEST_OUTPUT_DIR)).filePath("mhl-verify-page.png");
    ASSERT_TRUE(image.save(path)) << path.toStdString();

    // A new target hides the results again.
    model.setRoot(dir.path());
    EXPECT_FALSE(part<QWidget>("scopes")->isVisible());
    EXPECT_FALSE(part<QWidget>("files")->isVisible());
}

// In a narrow window every file row still reads apart from the rows around
// it: names that share a long folder and clip prefix and a long suffix are
// shortened where they agree, not where they differ.
TEST_F(MHLVerifyViewTest, NarrowFileRowsKeepWhatTellsThemApart) {
    // Four paths equal but for the clip number in the middle, such as …/A001C003_… and
    // …/A001C010_…. Cutting them at either end alone would drop that number or leave too little
    // room for it.
    std::vector<std::string> names;
    for (const char* clip : {"001", "002", "003", "010"})
        names.push_back("Day 03/A001_0301XY/Clip/A001C" + std::string(clip) + "_240301_R1AB_0815XY_PROXY.mxf");
    for (const auto& name : names) fs::last_write_time(dir.write("CARD/" + name, name), fixedTime);
    MHLSealEngine::seal(dir / "CARD", MHLHashFormat::xxh64,
                        MHLSealEngine::Environment::make(std::chrono::system_clock::time_point{},
                                                         MHLSealEngine::TimeZone::fixed(0), "host", "1 (1)"));
    dialogs.answers = {dir / "CARD"};
    click("chooseTarget");
    click("verify");
    waitForEnd();
    auto* files = view->findChild<MHLVerifyFilesSection*>();
    ASSERT_TRUE(files);
    auto* table = part<QTableView>("fileTable");
    ASSERT_EQ(table->model()->rowCount(), 4);
    // Two widths in a row, so the shortening must be worked out again when the column shrinks.
    for (const int width : {800, 640}) {
        SCOPED_TRACE(width);
        view->resize(width, 1400);
        QApplication::processEvents();
        QStringList shown;
        for (int row = 0; row < 4; ++row) shown << files->shownFile(row);
        // The column is narrower than the names: they are shortened, each
        // keeping its clip number.
        EXPECT_TRUE(shown[0].contains(QChar(0x2026))) << shown.join(" | ").toStdString();
        // A set drops repeats: four entries mean that no two rows read the same.
        EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), 4) << shown.join(" | ").toStdString();
        // Each fits its cell in the font it is drawn in.
        for (int row = 0; row < 4; ++row) {
            // Measured in the font the model gives for the cell. The table's own font could have
            // other widths and make the check meaningless.
            const QFont font = table->model()->index(row, 1).data(Qt::FontRole).value<QFont>();
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(shown[row]), table->columnWidth(1))
                << shown[row].toStdString();
        }
    }
}

// A detail wider than its column is shown whole on further lines of its
// row: the rows in view grow to take it wherever the table is scrolled
// and shrink back in a wider window.
TEST_F(MHLVerifyViewTest, LongDetailsWrapOntoTallerRows) {
    fs::last_write_time(dir.write("CARD/a.mov", "alpha"), fixedTime);
    // Sealed while a.mov is alone on the card. The forty files written afterwards are therefore
    // unrecorded and give forty "New" rows, 41 with a.mov.
    MHLSealEngine::seal(dir / "CARD", MHLHashFormat::xxh64,
                        MHLSealEngine::Environment::make(std::chrono::system_clock::time_point{},
                                                         MHLSealEngine::TimeZone::fixed(0), "host", "1 (1)"));
    for (int i = 0; i < 40; ++i)
        fs::last_write_time(dir.write("CARD/new/" + std::to_string(i) + ".mov", "x"), fixedTime);
    dialogs.answers = {dir / "CARD"};
    click("chooseTarget");
    click("verify");
    waitForEnd();
    auto* table = part<QTableView>("fileTable");
    ASSERT_EQ(table->model()->rowCount(), 41);
    // Handling one event can post another, as when a resize leads to a new layout and that to new
    // row heights, so one round is not enough.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    };
    // Collects the rows whose top edge lies inside the viewport, partly visible ones included.
    // rowAt(0) is -1 when no row lies there, which is raised to 0.
    const auto rowsInView = [table] {
        std::vector<int> rows;
        for (int row = std::max(table->rowAt(0), 0); row < table->model()->rowCount(); ++row) {
            if (table->rowViewportPosition(row) >= table->viewport()->height()) break;
            rows.push_back(row);
        }
        return rows;
    };
    // The reference height, taken in the first 1100-pixel window before anything wraps.
    const int oneLine = table->rowHeight(0);
    for (const bool scrolled : {false, true}) {
        SCOPED_TRACE(scrolled ? "scrolled to the end" : "at the top");
        view->resize(640, 1400);
        settle();
        // Scrolled after the first settle(), because the maximum depends on how tall the rows have
        // grown by then. The second settle() lets the rows that came into view adjust.
        if (scrolled) table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
        settle();
        const auto rows = rowsInView();
        // Without some rows in view the loops below would pass without checking anything.
        ASSERT_GT(rows.size(), 3u);
        EXPECT_GE(table->height(), 220);
        EXPECT_LE(table->height(), 340);
        for (const int row : rows) {
            // The row of a.mov is passed over: it is no "New" row and its detail need not wrap.
            if (table->model()->index(row, 0).data().toString() != "New") continue;
            EXPECT_GT(table->rowHeight(row), oneLine) << row;
        }
        view->resize(1400, 1400);
        settle();
        // Exactly the old height, so growth from the narrow window must not linger, at the top or
        // at the end of the list.
        for (const int row : rowsInView()) EXPECT_EQ(table->rowHeight(row), oneLine) << row;
    }
}

TEST_F(MHLVerifyViewTest, CompareShowsTheVerdictAndTheDifferences) {
    const auto card = sealedCard("CARD");
    // Holds a.mov alone, with the same content and time as on the card. That makes one shared path
    // without a difference, and sub/b.mov and sub/c.mov only on side A.
    fs::last_write_time(dir.write("BACKUP/a.mov", "alpha"), fixedTime);
    MHLSealEngine::seal(dir / "BACKUP", MHLHashFormat::xxh64,
                        MHLSealEngine::Environment::make(std::chrono::system_clock::time_point{},
                                                         MHLSealEngine::TimeZone::fixed(0), "host",
                                                         "1 (1)"));
    dialogs.answers = {card, dir / "BACKUP"};
    click("chooseA");
    click("chooseB");
    EXPECT_EQ(part<QLabel>("sideB")->text().toStdString(), (dir / "BACKUP").string());
    ASSERT_TRUE(part<QPushButton>("compareButton")->isEnabled());
    click("compareButton");
    EXPECT_FALSE(part<QPushButton>("compareButton")->isEnabled());
    waitForEnd();

    EXPECT_EQ(part<QLabel>("compareVerdict")->text(), "DIFFERENT LAYOUT");
    EXPECT_TRUE(part<QPushButton>("saveCompare")->isVisible());
    EXPECT_EQ(part<QLabel>("compareSummary")->text(),
              "1 shared path compared on xxh64 · 0 content, 2 only-A, 0 only-B, 0 timing");
    EXPECT_TRUE(part<QWidget>("differenceList"));
    // The note exists just for lists that were cut. part() would count its absence as a failure,
    // so the lookup is done directly.
    EXPECT_FALSE(view->findChild<QLabel*>("truncationNote"));

    // Setting a side is enough to drop the comparison, even to a folder that was never created;
    // the path is not examined here.
    model.setDiffSide(MHLVerifyViewModel::DiffSide::b, dir / "NONE");
    EXPECT_FALSE(part<QPushButton>("saveCompare")->isVisible());
    EXPECT_FALSE(view->findChild<QWidget*>("compareResults"));
}

TEST_F(MHLVerifyViewTest, LongDifferenceListsStopAtFiveHundred) {
    // Side A gets f0 to f501, side B just f0. One path is shared and 501 are on A alone, one more
    // than the list shows.
    for (int i = 0; i < 502; ++i)
        fs::last_write_time(dir.write("A/f" + std::to_string(i), "x"), fixedTime);
    fs::last_write_time(dir.write("B/f0", "x"), fixedTime);
    const auto environment =
        MHLSealEngine::Environment::make(std::chrono::system_clock::time_point{},
                                         MHLSealEngine::TimeZone::fixed(0), "host", "1 (1)");
    MHLSealEngine::seal(dir / "A", MHLHashFormat::xxh64, environment);
    MHLSealEngine::seal(dir / "B", MHLHashFormat::xxh64, environment);
    model.setDiffSide(MHLVerifyViewModel::DiffSide::a, dir / "A");
    model.setDiffSide(MHLVerifyViewModel::DiffSide::b, dir / "B");
    model.compareSides();
    waitForEnd();
    ASSERT_TRUE(model.diffReport());
    ASSERT_EQ(model.diffReport()->differences.size(), 501U);
    // One label per difference, so counting the labels counts the rows shown. The note stands
    // outside this list.
    EXPECT_EQ(part<QWidget>("differenceList")->findChildren<QLabel*>().size(), 500);
    EXPECT_EQ(part<QLabel>("truncationNote")->text(),
              "Showing the first 500 of 501 — save the report for the full list.");
}

} // namespace
} // namespace reelkit
