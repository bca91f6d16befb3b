/*
 * Drives the Cardwise page through its widgets and checks both directions: what is typed, clicked
 * or dropped must reach the model, and what the model holds must show in labels, tool tips, menus
 * and the import sheet. Each test builds its own page and finds widgets by object name, so those
 * names are part of what the tests rely on. Questions and file choices go to the page's recorded
 * dialogs, whose answers must be queued before the action that asks. Many pages are never put on
 * screen, so visibility is mostly asked relative to the view; tests of focus, dragging and the
 * import sheet show the page first. Where work ends later, in a file read or a deferred deletion,
 * the test waits for it or flushes it before looking.
 */
#include <gtest/gtest.h>

#include <map>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "CardwisePageFixture.h"
#include "CardwiseTestData.h"
#include "design/DSButton.h"
#include "design/DSElidedLabel.h"
#include "design/DSInput.h"
#include "design/DSSection.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "planner/CardwiseCameraRow.h"
#include "planner/CardwiseCamerasSection.h"
#include "planner/CardwiseImportView.h"
#include "planner/CardwiseMenu.h"
#include "planner/CardwiseNumberField.h"
#include "planner/CardwiseResultSections.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"

namespace reelkit {
namespace {

using namespace cardwise_test;

// Selecting everything first makes the typed text replace the old value instead of being added to
// it. Return ends the entry, so callers can read the model on the next line.
void pageTestType(CardwiseNumberField* field, const QString& text) {
    field->input()->selectAll();
    QTest::keyClicks(field->input(), text);
    QTest::keyClick(field->input(), Qt::Key_Return);
}

// Lists the menu's entries as the user would find them, without popping it up. A plain separator
// comes back as "—" and a titled one in square brackets, so one list comparison covers order,
// grouping and headings.
QStringList pageTestMenuTexts(QMenu* menu) {
    // Sent by hand because the menu never opens here; whatever fills it on this signal has then
    // run before the actions are read.
    Q_EMIT menu->aboutToShow();
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? (action->text().isEmpty() ? QStringLiteral("—") : "[" + action->text() + "]")
                                        : action->text());
    return texts;
}

// Finds an entry by its exact text, ellipsis and doubled ampersands included, and gives null when
// there is none. A titled separator with the same text does not count as an entry.
QAction* pageTestMenuItem(QMenu* menu, const QString& text) {
    // The same signal as in the listing above, so the search sees the entries for the model's
    // present state.
    Q_EMIT menu->aboutToShow();
    for (QAction* action : menu->actions())
        if (action->text() == text && !action->isSeparator()) return action;
    return nullptr;
}

// Reads one label of one fact. Facts count from 1, and their labels share names such as "value"
// and "title", so the search goes through the fact's own widget first.
QString pageTestFact(const PageFixture& page, int index, const char* part) {
    return page.find<QWidget>(QStringLiteral("fact%1").arg(index))->findChild<QLabel*>(part)->text();
}

// Typed text is read in the user's units and kept in the model's, so each check compares the
// number stored, not the text shown. The second half adds, renames and removes a show through the
// same section.
TEST(CardwiseViewTest, ProjectSectionHandsTypedValuesToTheModel) {
    PageFixture page;
    auto* headroom = page.find<CardwiseNumberField>("headroom");
    EXPECT_EQ(headroom->text(), "10");
    // The field speaks in percent while the model keeps a fraction: 12.5 becomes 0.125, just as
    // the 10 shown at first stands for 0.10.
    pageTestType(headroom, "12.5");
    EXPECT_DOUBLE_EQ(page.model->settings().project.headroom, 0.125);
    // The comma groups thousands here; read as a decimal sign it would give 1.5 instead of 1500.
    pageTestType(page.find<CardwiseNumberField>("offload"), "1,500");
    EXPECT_DOUBLE_EQ(page.model->settings().project.offloadMBPerSecond, 1500);
    EXPECT_TRUE(chooseOption(page.find<CardwiseMenu>("projectFPS"), "25"));
    EXPECT_DOUBLE_EQ(page.model->settings().project.projectFPS, 25);

    auto* runTime = page.find<CardwiseNumberField>("showRunTime");
    // Hours and minutes are turned into minutes: 1 × 60 + 30 = 90. The plain 95 further down is
    // already minutes, and the same field takes both forms.
    pageTestType(runTime, "1:30");
    EXPECT_DOUBLE_EQ(page.model->settings().project.shows[0].trtMinutes, 90);
    pageTestType(runTime, "95");
    EXPECT_DOUBLE_EQ(page.model->settings().project.shows[0].trtMinutes, 95);

    // One show has no remove button; two have one each.
    const auto removeButtons = [&] {
        int shown = 0;
        // The page is not on screen yet, so isVisible() would be false for every button.
        // isVisibleTo() asks whether the button would show if the view did.
        for (auto* button : page.view->findChildren<QToolButton*>("removeShow"))
            shown += button->isVisibleTo(page.view.get()) ? 1 : 0;
        return shown;
    };
    EXPECT_EQ(removeButtons(), 0);
    page.find<DSButton>("addShow")->click();
    ASSERT_EQ(page.model->settings().project.shows.size(), 2u);
    EXPECT_EQ(removeButtons(), 2);
    // The first label inside a show's line is its number, counted from 1, while the model's list
    // counts from 0.
    EXPECT_EQ(page.find<QWidget>("show2")->findChild<QLabel*>()->text(), "2");

    // Renamed with every keystroke.
    page.view->show();
    // Keyboard focus needs an active window; without this wait the focus checks below could fail
    // for reasons that have nothing to do with the page.
    page.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.view.get()));
    auto* name = page.find<QWidget>("show2")->findChild<DSInput*>("showName");
    name->setFocus();
    // The first key then replaces the name the new show came with, so the model must hold "D",
    // "Da", "Day" and "Day " in turn.
    name->selectAll();
    QString typed;
    // Looping over a std::string leaves out the terminating null character that a loop over the
    // bare literal would also type. The closing blank is there on purpose: the name must keep it
    // while typing goes on.
    for (const char key : std::string("Day ")) {
        QTest::keyClick(name, key);
        typed += QLatin1Char(key);
        EXPECT_EQ(page.model->settings().project.shows[1].name, typed.toStdString());
        // Focus must outlast each model change; if the line were rebuilt after a key, the next one
        // would go nowhere.
        EXPECT_TRUE(name->hasFocus());
    }

    page.find<QWidget>("show1")->findChild<QToolButton*>("removeShow")->click();
    // Widgets removed with deleteLater() stay children of the page until this event is delivered,
    // and the button count below would still find them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(page.model->settings().project.shows.size(), 1u);
    // The first show was removed, so the renamed one moves from index 1 to index 0 with its name
    // intact.
    EXPECT_EQ(page.model->settings().project.shows[0].name, "Day ");
    EXPECT_EQ(removeButtons(), 0);
}

// The project bar opens its menu on a click and shows only its icon and
// name: the same picture as without a menu.
TEST(CardwiseViewTest, TheProjectBarDrawsNoMenuArrow) {
    PageFixture page;
    auto* bar = page.find<QToolButton>("projectBar");
    ASSERT_TRUE(bar->menu());
    EXPECT_EQ(bar->popupMode(), QToolButton::InstantPopup);
    // grab() renders the button into a picture without a screen, and comparing the two images
    // catches any difference in pixels, not just a missing arrow.
    const QImage withMenu = bar->grab().toImage();
    bar->setMenu(nullptr);
    EXPECT_EQ(bar->grab().toImage(), withMenu);
}

// Follows one page through saving to a file, saving under a name and switching shows. The steps
// build on each other: what is saved as Day 1 and Day 2 early on decides what the menu and the
// last lines must show.
TEST(CardwiseViewTest, TheProjectBarFollowsTheSavedShow) {
    PageFixture page;
    auto* bar = page.find<QToolButton>("projectBar");
    auto* menu = page.view->projectMenu();
    EXPECT_EQ(bar->text(), "Untitled show");
    EXPECT_EQ(bar->toolTip(), "Show project");
    EXPECT_EQ(pageTestMenuTexts(menu),
              (QStringList{"New Show", "—", "Save…", "Save As…", "—", "Save to File…", "Open File…"}));

    // An untitled show saved to a file has nothing unsaved: twice to the
    // same file, the second after a change.
    page.model->addCamera();
    EXPECT_EQ(bar->text(), "Untitled show •");
    // Two answers because "Save to File…" is chosen twice below, each time asking for a path.
    page.dialogs.answers = {page.dir / "show.cardwise", page.dir / "show.cardwise"};
    pageTestMenuItem(menu, "Save to File…")->trigger();
    EXPECT_EQ(bar->text(), "Untitled show");
    page.model->setHeadroomPercent(12);
    EXPECT_EQ(bar->text(), "Untitled show •");
    pageTestMenuItem(menu, "Save to File…")->trigger();
    EXPECT_EQ(bar->text(), "Untitled show");
    EXPECT_EQ(bar->toolTip(), "Show project");
    // Back to the defaults before the first named save, so that Day 1 is saved without cameras.
    // The last check of this test depends on it.
    page.model->setSettings(CardwiseSettings::defaults());

    // "Save…" without a saved show asks for a name as Save As does.
    page.dialogs.promptAnswers.push_back("Day 1");
    pageTestMenuItem(menu, "Save…")->trigger();
    ASSERT_EQ(page.dialogs.prompts.size(), 1u);
    EXPECT_EQ(page.dialogs.prompts[0].request.message, "Save Show Project");
    EXPECT_EQ(bar->text(), "Day 1");
    page.dialogs.promptAnswers.push_back("Day 2");
    pageTestMenuItem(menu, "Save As…")->trigger();
    EXPECT_EQ(bar->text(), "Day 2");

    // With a saved show open, "Save" loses its ellipsis since it no longer has to ask for a name,
    // and the entries for renaming, duplicating and deleting appear. Day 2 stands above Day 1 in
    // the list although it was saved later.
    EXPECT_EQ(pageTestMenuTexts(menu), (QStringList{"New Show", "—", "Save", "Save As…", "Rename…", "Duplicate…",
                                                    "Delete…", "—", "Save to File…", "Open File…", "—",
                                                    "[Saved shows]", "Day 2", "Day 1"}));
    // The tick marks the show that is open, so exactly one of the two carries it.
    EXPECT_TRUE(pageTestMenuItem(menu, "Day 2")->isChecked());
    EXPECT_FALSE(pageTestMenuItem(menu, "Day 1")->isChecked());

    // This camera is added after both saves and belongs to neither saved show; it is the unsaved
    // change that the question below is about.
    page.model->addCamera();
    EXPECT_EQ(bar->text(), "Day 2 •");
    EXPECT_EQ(bar->toolTip(), "Show project — unsaved changes");

    // Another show while there are changes: asked first; Cancel keeps this one.
    page.dialogs.alertAnswers.push_back("Cancel");
    pageTestMenuItem(menu, "Day 1")->trigger();
    // An assertion, not an expectation: the next line reads the first alert and must not run
    // without one.
    ASSERT_EQ(page.dialogs.alerts.size(), 1u);
    EXPECT_EQ(page.dialogs.alerts[0].message, "Save changes to Day 2?");
    EXPECT_EQ(bar->text(), "Day 2 •");
    page.dialogs.alertAnswers.push_back("Don't Save");
    pageTestMenuItem(menu, "Day 1")->trigger();
    EXPECT_EQ(bar->text(), "Day 1");
    // Day 1 was saved without cameras, so an empty list shows that its own contents were loaded
    // and the camera added to Day 2 was dropped.
    EXPECT_TRUE(page.model->settings().entries.empty());
}

// Both buttons follow the number of camera rows: off for an empty plan and on as soon as one row
// exists, without the page being rebuilt by the test.
TEST(CardwiseViewTest, ExportsNeedCameraRows) {
    PageFixture page;
    auto* csv = page.find<DSButton>("exportCSV");
    auto* pdf = page.find<DSButton>("exportPDF");
    EXPECT_FALSE(csv->isEnabled());
    EXPECT_FALSE(pdf->isEnabled());
    page.model->addCamera();
    EXPECT_TRUE(csv->isEnabled());
    EXPECT_TRUE(pdf->isEnabled());
    csv->click();
    // The click must end in one file request. Only the suggested name is looked at; no answer was
    // queued, and nothing is said about a written file.
    ASSERT_EQ(page.dialogs.requests.size(), 1u);
    EXPECT_TRUE(page.dialogs.requests[0].suggestedName.ends_with(".csv"));
}

// Takes one page through its three states in turn: no table yet, a failed load, and then a table.
// Exactly the parts named for each state may be visible.
TEST(CardwiseViewTest, TheBodyIsLoadingFailedOrReady) {
    // Built without a rate table, which is why the page begins at "loading".
    PageFixture page(false);
    const auto shown = [&] {
        // Names are gathered in the order of the list below, not by position on the page, so the
        // expected lists have to keep that same order.
        QStringList names;
        for (const char* name : {"loading", "rateTableMissing", "status", "projectSection", "camerasSection",
                                 "totalsSection", "checksSection"})
            if (page.find<QWidget>(name)->isVisibleTo(page.view.get())) names << name;
        return names;
    };
    EXPECT_EQ(shown(), QStringList{"loading"});
    page.model->setLoadError("The rate table could not be read.");
    EXPECT_EQ(shown(), QStringList{"rateTableMissing"});
    EXPECT_EQ(page.find<QLabel>("loadError")->text(), "The rate table could not be read.");
    page.savePNG("cardwise-page-rate-table-missing.png");
    // The head stays usable.
    EXPECT_TRUE(page.find<QToolButton>("projectBar")->isEnabled());

    // A table that arrives after a failed load replaces the error: the message goes and all four
    // sections appear, with no new page needed.
    page.model->setTable(pageTable());
    EXPECT_EQ(shown(), (QStringList{"projectSection", "camerasSection", "totalsSection", "checksSection"}));
    // The status line comes on top of the sections and hides none of them; setting it to no value
    // takes it away again.
    page.model->setStatusMessage("Saved Day 1.");
    EXPECT_EQ(shown(), (QStringList{"status", "projectSection", "camerasSection", "totalsSection", "checksSection"}));
    EXPECT_EQ(page.find<QLabel>("status")->text(), "Saved Day 1.");
    page.model->setStatusMessage(std::nullopt);
    EXPECT_FALSE(page.find<QWidget>("status")->isVisibleTo(page.view.get()));
}

TEST(CardwiseViewTest, SectionsStopAtTheContentWidthOnTheLeadingSide) {
    PageFixture page;
    // Wide enough that the limit must act: 1120 of content and 28 on each side need only 1176 of
    // the 1700 pixels.
    page.view->resize(1700, 850);
    page.view->show();
    QApplication::processEvents();
    for (const char* name : {"projectSection", "camerasSection", "totalsSection", "checksSection"}) {
        const auto* section = page.find<QWidget>(name);
        EXPECT_EQ(section->width(), 1120) << name;
        // The left edge tells leading from centred: a section centred in 1700 pixels would begin
        // at (1700 − 1120) / 2 = 290.
        EXPECT_EQ(section->x(), 28) << name;
    }
}

// An empty plan must still read as a finished page: zeros with their units and a note in each
// empty part. Adding cameras then replaces the note with a count.
TEST(CardwiseViewTest, EmptyPlanShowsNotesAndZeros) {
    PageFixture page;
    EXPECT_EQ(page.find<QLabel>("cameraCount")->text(), "0 cameras");
    EXPECT_TRUE(page.find<QWidget>("noCameras")->isVisibleTo(page.view.get()));
    EXPECT_EQ(pageTestFact(page, 1, "value"), "0 GB");
    EXPECT_EQ(pageTestFact(page, 3, "value"), "0.0 h");
    EXPECT_TRUE(page.find<QWidget>("noCards")->isVisibleTo(page.view.get()));
    EXPECT_TRUE(page.find<QWidget>("noChecks")->isVisibleTo(page.view.get()));
    page.savePNG("cardwise-page-empty.png");

    page.model->addCamera();
    EXPECT_EQ(page.find<QLabel>("cameraCount")->text(), "1 camera");
    page.model->addCamera();
    // The heading counts cameras, not rows: quantities of 2 and 3 in two rows make 5.
    page.model->setQuantity(page.model->settings().entries[0].id, 2);
    page.model->setQuantity(page.model->settings().entries[1].id, 3);
    EXPECT_EQ(page.find<QLabel>("cameraCount")->text(), "5 cameras");
    EXPECT_FALSE(page.find<QWidget>("noCameras")->isVisibleTo(page.view.get()));
}

// The titles carry project settings, so they have to be renewed when a setting changes, not only
// when the figures do. The list of shows appears only once there is more than one show to compare.
TEST(CardwiseViewTest, TotalsTitlesFollowTheProject) {
    PageFixture page;
    page.model->addCamera();
    EXPECT_EQ(pageTestFact(page, 2, "title"), "With 10% headroom");
    EXPECT_EQ(pageTestFact(page, 3, "title"), "Offload");
    // Set in percent, as the user types it; the half must survive in the title instead of being
    // rounded to 12 or 13.
    page.model->setHeadroomPercent(12.5);
    page.model->setVerifyPass(true);
    EXPECT_EQ(pageTestFact(page, 2, "title"), "With 12.5% headroom");
    EXPECT_EQ(pageTestFact(page, 3, "title"), "Offload + verify");
    EXPECT_EQ(pageTestFact(page, 5, "value"), "1");

    auto* perShow = page.find<QWidget>("perShow");
    EXPECT_EQ(page.find<QLabel>("showCount")->text(), "1 show");
    EXPECT_FALSE(perShow->isVisibleTo(page.view.get()));
    page.model->addShow();
    // Shows count from 0 here, so this empties the second one's name. Its line must still have
    // something to read, hence the "—" expected below.
    page.model->renameShow(1, "");
    EXPECT_EQ(page.find<QLabel>("showCount")->text(), "2 shows");
    EXPECT_TRUE(perShow->isVisibleTo(page.view.get()));
    const auto lines = perShow->findChild<CardwiseTextTable*>()->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][0], "Show 1");
    EXPECT_EQ(lines[1][0], "—");
    EXPECT_TRUE(lines[0][1].endsWith(" min"));
}

// Feeds the totals section a result made by hand, so the card counts are known exactly and do not
// depend on how the model plans cards.
TEST(CardwiseViewTest, ThePullListListsTableCardsWithSparesAndShows) {
    PageFixture page;
    page.model->addShow();
    CardwiseTotalsSection totals(pageNumberStyle());
    CardwiseResult result;
    CardwiseEntryResult entry;
    entry.spares = {{"L512", 2}};
    result.entries.push_back(entry);
    result.shows.resize(2);
    result.shows[1].cards = {{"A480", 4}};
    // "GONE" is counted but not in the table: never listed.
    result.total.cards = {{"A480", 4}, {"L512", 2}, {"GONE", 1}};
    totals.refresh(page.model->settings(), *page.model->table(), result, 1, *page.model);
    // The columns are card, count per show, spares and total. A480 is used only by the second of
    // two shows, giving "0 / 4" with no spares; L512 exists only as spares, giving "0 / 0", 2 and
    // 2.
    EXPECT_EQ(totals.findChild<CardwiseTextTable*>("pullTable")->lines(),
              (std::vector<QStringList>{{"Model A480", "0 / 4", "0", "4"}, {"Model L512", "0 / 0", "2", "2"}}));
    // All counted cards are summed, 4 + 2 + 1 = 7, so the card missing from the table is still in
    // this figure although the list leaves it out.
    EXPECT_EQ(totals.findChild<QWidget*>("fact6")->findChild<QLabel*>("value")->text(), "7");
}

// Fields and labels show what they hold: the number of a hundred-and-first
// show, a run time of 10,000 minutes, a long show name or camera name where
// the line has room; where it has not, the tool tip holds the whole name.
TEST(CardwiseViewTest, ShowNumbersRunTimesAndNamesAreShownWhole) {
    PageFixture page;
    page.view->show();
    // A project starts with one show, so 119 more make the 120 whose last line is looked at below.
    for (int i = 1; i < 120; ++i) page.model->addShow();
    // Index 0 is the line named "show1", and the rename below at index 1 is "show2": the model
    // counts from 0, the widgets from 1.
    page.model->setShowTRT(0, 10000);
    const QString longShow = "Day 1 — Harbour exteriors, lighthouse and the long pier at dusk";
    page.model->renameShow(1, longShow.toStdString());
    page.model->addCamera();
    // The camera name field looked up further down is wanted for one single camera, so the page is
    // put in the view that lists cameras one by one.
    page.model->setViewMode(CardwiseViewMode::perCamera);
    const QString longCamera = "CAM 4A — STEADICAM SECOND UNIT";
    page.model->setName(page.model->settings().entries.front().id, longCamera.toStdString());
    QApplication::processEvents();

    const auto shownWhole = [](const QWidget* field, const QString& text) {
        // The cast is unchecked, so only a DSInput may be passed in. The field itself says how
        // wide it must be for the text, which is then compared with the width the layout gave it.
        return field->width() >= static_cast<const DSInput*>(field)->widthFor(text);
    };
    auto* section = page.find<QWidget>("projectSection");
    for (const char* line : {"show1", "show101", "show120"}) {
        auto* number = section->findChild<QWidget*>(QLatin1String(line))->findChild<QLabel*>();
        ASSERT_TRUE(number);
        // Measured with the label's own font, so the check holds for whatever font the machine
        // running the test supplies.
        EXPECT_GE(number->width(), number->fontMetrics().horizontalAdvance(number->text())) << line;
    }
    auto* runTime = section->findChild<QWidget*>("show1")->findChild<CardwiseNumberField*>()->input();
    EXPECT_EQ(runTime->text(), "10,000");
    EXPECT_TRUE(shownWhole(runTime, runTime->text()));
    auto* showName = section->findChild<QWidget*>("show2")->findChild<DSInput*>("showName");
    EXPECT_TRUE(shownWhole(showName, longShow));
    // A name that fits needs no tool tip of its own; the camera field keeps its usual hint
    // instead.
    EXPECT_TRUE(showName->toolTip().isEmpty());
    auto* cameraName = page.find<DSInput>("cameraName");
    EXPECT_TRUE(shownWhole(cameraName, longCamera));
    EXPECT_TRUE(cameraName->toolTip().startsWith("Camera name or ID"));

    // Names longer than any line: the tool tip shows them whole.
    const QString endless = longShow + " " + longShow + " " + longShow;
    // Three copies of a long name and a narrower page together make sure that neither field can
    // have the room.
    page.model->renameShow(1, endless.toStdString());
    page.model->setName(page.model->settings().entries.front().id, (longCamera + " " + longShow).toStdString());
    page.view->resize(800, 850);
    QApplication::processEvents();
    EXPECT_FALSE(shownWhole(showName, endless));
    // The show name field had an empty tool tip before, so this also checks that it is renewed
    // when the name or the width changes.
    EXPECT_EQ(showName->toolTip(), endless);
    EXPECT_EQ(cameraName->toolTip(), longCamera + " " + longShow);
}

// A card name or a list of counts too long for its cell takes the room its
// line would leave empty, shared out between them, and shows on one line
// once the table is wide enough; in a narrower table it goes on over more
// lines, never shortened, and the line never runs past the table.
TEST(CardwiseViewTest, LongNamesAndListsTakeTheLinesSpareRoomAndWrapWithout) {
    CardwiseTextTable table({"Card", "Per show", "Spares", "Total"});
    // Marks the second column as a list with its separator, so that a long list may break between
    // its counts.
    table.setListColumn(1, " / ");
    QStringList counts;
    // Gives 1, 2, 10, 4, 0, 10, 2, 3, 10, 0, 1, 10: a mix of one and two digits, so the pieces of
    // the list differ in width.
    for (int show = 1; show <= 12; ++show) counts << QString::number(show % 3 == 0 ? 10 : show % 5);
    const QString list = counts.join(" / ");
    const QString name = "Sony CFexpress Type A memory card 160 GB";
    const std::vector<QStringList> given{{name, list, "0", "12"}, {"Codex Compact Drive 1 TB", "4 / 5", "2", "42"}};
    table.setLines(given);
    table.show();
    // A list's blanks before its separators do not break.
    const auto cellHolding = [&](const QString& text) -> const QLabel* {
        // text() returns a copy, so putting ordinary blanks in place of the no-break ones changes
        // only what is compared, never the label.
        for (auto* label : table.findChildren<QLabel*>())
            if (label->text().replace(QChar(0x00A0), QLatin1Char(' ')) == text) return label;
        return nullptr;
    };
    const auto* nameCell = cellHolding(name);
    const auto* listCell = cellHolding(list);
    ASSERT_TRUE(nameCell && listCell);
    // The width the table asks for by itself. At this width the name cell is 200 wide and the
    // others 140, the figures that every shortfall below is measured from.
    const int nominal = table.sizeHint().width();
    const int nameWhole = nameCell->sizeHint().width();
    const int listWhole = listCell->sizeHint().width();
    ASSERT_GT(nameWhole, 200) << "the name fits its cell: the case shows nothing";
    ASSERT_GT(listWhole, 140) << "the list fits its cell: the case shows nothing";
    // The height of a single line of text; any cell taller than this has wrapped.
    const int oneLine = nameCell->heightForWidth(nameWhole);

    struct Case {
        int width;
        bool nameWhole;
        bool listWhole;
    };
    // The first width at which both texts fit on one line: the table's own width plus exactly what
    // each of the two cells lacks.
    const int both = nominal + (nameWhole - 200) + (listWhole - 140);
    // Shared evenly, room for twice the smaller shortfall less a little
    // leaves both short.
    const int shared = nominal + 2 * std::min(nameWhole - 200, listWhole - 140) - 4;
    // From the narrowest table to one with room to spare. For the third, take shortfalls of 60 and
    // 100: it adds 2 × 60 − 4 = 116, so an even split gives each cell 58 and even the smaller need
    // is just missed.
    for (const Case& c : {Case{table.minimumSizeHint().width(), false, false}, Case{nominal, false, false},
                          Case{shared, false, false}, Case{both, true, true}, Case{both + 400, true, true}}) {
        SCOPED_TRACE(c.width);
        // The height is taken from heightForWidth() for this very width, as a layout would do, so
        // the height checks below test the table's own answer.
        table.resize(c.width, table.heightForWidth(c.width));
        QCoreApplication::processEvents();
        // Wrapping and no-break blanks are a matter of display only; the table must hand back the
        // lines exactly as given.
        EXPECT_EQ(table.lines(), given);
        // One line where the cell has the room, more lines where it has
        // not; every line of the text within the cell's height.
        for (const auto& [cell, whole] : {std::pair{nameCell, c.nameWhole}, std::pair{listCell, c.listWhole}}) {
            EXPECT_EQ(cell->width() >= cell->sizeHint().width(), whole) << cell->text().toStdString();
            EXPECT_EQ(cell->height() > oneLine, !whole) << cell->text().toStdString();
            // The wrapped text must not be cut off at the bottom: the cell is at least as high as
            // its text needs at the width it has.
            EXPECT_GE(cell->height(), cell->heightForWidth(cell->width()));
            // Every line ends inside the table and within the table's height.
            const QWidget* line = cell->parentWidget();
            int end = 0;
            // QRect::right() is the last pixel inside, one less than left plus width, so 1 is
            // added to get the edge to compare with the table's width.
            for (const auto* other : line->findChildren<QLabel*>()) end = std::max(end, other->geometry().right() + 1);
            EXPECT_LE(end, table.width());
            EXPECT_LE(line->geometry().bottom(), table.height() - 1);
            EXPECT_GE(line->height(), cell->geometry().bottom() + 1);
        }
        // The room is shared: neither text takes it all while both are short.
        if (c.width > nominal && !c.nameWhole) {
            // At the shared width both cells must have grown past their own 200 and 140; if one
            // took everything, the other would still be at its old width.
            EXPECT_GT(nameCell->width(), 200);
            EXPECT_GT(listCell->width(), 140);
        }
        // The figures keep their width.
        if (c.width >= nominal) {
            for (auto* label : table.findChildren<QLabel*>()) {
                // The "42" stands in the last column and nowhere else in the table. Spare room
                // goes to the texts, so this cell stays at 140 even in the widest case.
                if (label->text() == "42") EXPECT_EQ(label->width(), 140);
            }
        }
    }
    // A table that wraps its texts asks for the height they take.
    EXPECT_GT(table.heightForWidth(table.minimumSizeHint().width()), table.heightForWidth(both));
}

// Facts that leave cameras out say beneath them how many they take in.
TEST(CardwiseViewTest, PartialTotalsSayHowManyCamerasTheyCover) {
    PageFixture page;
    page.model->addCamera();
    page.model->addCamera();
    const auto caption = [&](int fact) {
        auto* label = page.view->findChild<QWidget*>(QStringLiteral("fact%1").arg(fact))->findChild<QLabel*>("caption");
        // A hidden caption counts as no caption, so text left over in a hidden label does not
        // matter.
        return label->isVisibleTo(page.view.get()) ? label->text() : QString();
    };
    const auto& entries = page.model->settings().entries;
    ASSERT_EQ(entries.size(), 2u);
    // Both cameras need a rate to begin with, otherwise the captions would already be there before
    // the change that is meant to bring them up.
    ASSERT_TRUE(page.model->result()->entries[0].rate && page.model->result()->entries[1].rate);
    // Noted before the frame rate changes, because the second camera may lose its card plan with
    // its rate. It decides whether the sixth fact can still cover the first camera.
    const bool carded = entries[0].cardPlan && entries[1].cardPlan;
    // The sixth fact is left out here, as its caption depends on card plans and not on rates
    // alone.
    for (int fact = 1; fact <= 5; ++fact) EXPECT_EQ(caption(fact), "") << fact;
    // The second camera at a frame rate the table lacks.
    page.model->setFPSOverride(entries[1].id, 1000);
    ASSERT_FALSE(page.model->result()->entries[1].rate);
    for (int fact = 1; fact <= 4; ++fact) EXPECT_EQ(caption(fact), "1 of 2 cameras") << fact;
    // The fifth fact is worded the other way round: it names the cameras left out, not those taken
    // in.
    EXPECT_EQ(caption(5), "1 without a rate");
    EXPECT_EQ(caption(6), carded ? "for 1 of 2 cameras" : "for 0 of 2 cameras");
    page.savePNG(QStringLiteral("cardwise-partial-totals.png"));
}

TEST(CardwiseViewTest, ChecksShowEachLineWithItsSign) {
    PageFixture page;
    page.model->addCamera();
    const auto visibleLines = [&] {
        std::vector<std::pair<QString, QString>> lines;
        // Lines that are hidden are skipped, so widgets kept for later use do not count as checks.
        for (auto* line : page.view->findChildren<QWidget*>("checkLine"))
            if (line->isVisibleTo(page.view.get()))
                lines.emplace_back(line->findChild<QLabel*>("icon")->property("iconName").toString(),
                                   line->findChild<QLabel*>("text")->text());
        return lines;
    };
    // No checks at all still gives one line on the page, with the tick, so an empty result cannot
    // be mistaken for one not worked out.
    ASSERT_TRUE(page.model->checks().empty());
    EXPECT_EQ(visibleLines(),
              (std::vector<std::pair<QString, QString>>{
                  {"checkmark.circle",
                   "Every camera has a rate in the rate table for its exact setting and a card that suits it."}}));
    // A gross rate (a note) and no card (a problem): problems first.
    const auto id = page.model->settings().entries[0].id;
    page.model->setFPSOverride(id, 25);
    page.model->setCardA(id, std::nullopt);
    const auto& checks = page.model->checks();
    ASSERT_EQ(checks.size(), 2u);
    // The page must keep the model's order and choose the sign for each line; the texts are
    // compared with the model's own and not written out again.
    const auto lines = visibleLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::make_pair(QStringLiteral("xmark.octagon"), QString::fromStdString(checks[0].text)));
    EXPECT_EQ(lines[1], std::make_pair(QStringLiteral("exclamationmark.triangle"), QString::fromStdString(checks[1].text)));
}

// The note says what the loaded table holds, with counts taken from its
// rows: never that the rates are the makers' nominal figures when most are
// worked out.
TEST(CardwiseViewTest, TheRateNoteCountsWhatTheTableHolds) {
    // With no rates the note has nothing to count, but the general remarks on sizes and headroom
    // remain.
    EXPECT_EQ(CardwiseChecksSection::rateNote(*tableFrom(emptyDocument())),
              "The rate table holds no camera rates yet. Sizes are decimal GB. Headroom covers audio, container "
              "overhead and safety; card capacity is what each card actually holds.");

    // The rows add up to the figures in the expected text. Verified: 1 for Test s and 4 by
    // formula, 5 in all. Derived: 2 for Test t and 2 by formula, 4 in all. With 1 unverified that
    // makes 10.
    auto document = emptyDocument();
    document["rates"].push_back(rateRow("s", "", "R", "XAVC HS 4K", "Q", 24, 100));
    for (const double fps : {24.0, 25.0}) {
        auto derived = rateRow("t", "", "R", "X", "Q", fps, 100);
        derived["confidence"] = "derived";
        document["rates"].push_back(derived);
    }
    auto unverified = rateRow("t", "", "R", "X", "Q", 50, 100);
    unverified["confidence"] = "unverified";
    document["rates"].push_back(unverified);
    // 2 ratios at 23.976, 24 and 25 fps: six rows, the 23.976 ones derived.
    document["formula_formats"] = Json::array({Json{{"camera_id", "r"}, {"camera_name", "Test r"}, {"raster", "8K"},
                                                    {"width", 8192}, {"height", 4320}, {"factor", 12},
                                                    {"ratios", Json::array({6, 8})}, {"max_fps", 25},
                                                    {"confidence", "verified"}}});
    // The label says 1000 and the card holds 935; this difference is what the bracket at the end
    // of the note reports.
    document["cards"].push_back(cardRow("c", "M", 1000, 935, Json(), Json::array({"s"})));
    EXPECT_EQ(CardwiseChecksSection::rateNote(*tableFrom(document)),
              "The rate table holds 10 rates for 3 cameras (Test s, Test t and Test r): 5 verified (a maker's own "
              "figure), 4 derived (worked out from makers' figures) and 1 unverified (resting on an assumption no "
              "maker's figure confirms). The checks give the caveat of each rate the plan uses. XAVC codecs are VBR, "
              "so their figure is a ceiling. The 6 REDCODE rates of Test r are worked out by formula from each "
              "format's constant and compression ratio (4 verified and 2 derived). Sizes are decimal GB. Headroom "
              "covers audio, container overhead and safety; card capacity is what each card actually holds (Model c: "
              "1000 GB on the label, 935 GB usable).");

    // The shipped table: its own counts, grouped as the user's numbers are.
    const auto shipped = CardwiseRateTable::read(test::readText(PLANNER_SHIPPED_RATES));
    // Comma and point change places, so 1234 would read "1.234". A count written without the style
    // would show up as soon as it reaches a thousand.
    CardwiseNumberStyle german;
    german.decimalSeparator = ",";
    german.groupSeparator = ".";
    const auto note = CardwiseChecksSection::rateNote(*shipped, german);
    std::map<CardwiseConfidence, std::size_t> counts;
    // Counted from the loaded rows, so the test need not change when rates are added to the table.
    for (const auto& rate : shipped->rates()) ++counts[rate.confidence];
    for (const auto& [confidence, n] : counts)
        EXPECT_NE(note.find(CardwiseFormat::number(static_cast<double>(n), 0, german) + " " +
                            std::string(toString(confidence)) + " ("),
                  std::string::npos)
            << toString(confidence) << "\n" << note;
    EXPECT_TRUE(note.starts_with("The rate table holds " +
                                 CardwiseFormat::number(static_cast<double>(shipped->rates().size()), 0, german) +
                                 " rates for " + std::to_string(shipped->cameras().size()) +
                                 " cameras (Sony, ARRI, RED, DJI, Canon, Blackmagic Design and Panasonic): "))
        << note;
    // None of these may appear in the note for this table. The "935" belongs to the small table
    // above and would mean that its card had been carried over.
    for (const char* absent :
         {"nominal", "Recording Time", "FUJIFILM", "Nikon", "GoPro", "Panavision", "CinemaDNG", "AXS", "935"})
        EXPECT_EQ(note.find(absent), std::string::npos) << absent << "\n" << note;
}

// Events are sent straight to the section, in the order a real drag gives them: enter, then leave
// or drop. The outline must be there only between the enter and whichever ends it.
TEST(CardwiseViewTest, ADropImportsOnlyTheFirstFileWithTheOutlineWhileDragging) {
    PageFixture page;
    const auto first = page.dir.write("first.csv", "Cam,Camera Type\nA,Canon C400\n");
    const auto second = page.dir.write("second.csv", "Cam,Camera Type\nB,Canon C400\n");
    auto* section = page.find<CardwiseCamerasSection>("camerasSection");
    auto* outline = section->findChild<QWidget*>("dropOutline");
    page.view->show();
    QApplication::processEvents();

    // A drag of something else (no files) is refused and draws no outline.
    QMimeData text;
    // The text looks like a line of a camera list, so it is refused for not being a file and not
    // for what it says.
    text.setText("A,Canon C400");
    QDragEnterEvent textEnter(section->rect().center(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(section, &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());
    EXPECT_FALSE(outline->isVisible());

    // The drag events keep only a pointer to this data, so it has to outlive every event made from
    // it.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(first.string())),
                   QUrl::fromLocalFile(QString::fromStdString(second.string()))});
    const QPoint inside = section->rect().center();
    QDragEnterEvent enter(inside, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(section, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(outline->isVisible());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(section, &leave);
    EXPECT_FALSE(outline->isVisible());

    // The leave event ended the first drag, so a new one must enter before anything can be
    // dropped.
    QDragEnterEvent again(inside, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(section, &again);
    QDropEvent drop(QPointF(inside), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(section, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(outline->isVisible());
    // The file is read in the background, so the request appears some time after the drop. The
    // wait ends as soon as it is there; the minute is only an upper limit for slow machines.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.model->importRequest() != nullptr; }, 60'000));
    EXPECT_EQ(page.model->importRequest()->fileName(), "first.csv");

    // Something that is no file starts nothing.
    page.model->cancelImport();
    // The first import was cancelled just before, otherwise the last check would find its request
    // and not tell whether this drop had started one.
    QMimeData web;
    web.setUrls({QUrl("https://example.com/cameras.csv")});
    QDragEnterEvent remoteEnter(inside, Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(section, &remoteEnter);
    QDropEvent remote(QPointF(inside), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(section, &remote);
    // The drop is accepted even though nothing comes of it; what counts is that no import is
    // pending afterwards.
    EXPECT_TRUE(remote.isAccepted());
    QApplication::processEvents();
    EXPECT_FALSE(page.model->importRequest());
}

// A camera list as LibreOffice writes it, dropped on the page.
TEST(CardwiseViewTest, ADroppedLibreOfficeCameraListOpensTheImportSheet) {
    PageFixture page;
    const auto file = page.dir / "libreoffice-cameras.xlsx";
    std::filesystem::copy_file(std::filesystem::path(SPREADSHEET_FIXTURES_DIR) / "libreoffice-cameras.xlsx", file);
    page.view->show();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    auto* section = page.find<CardwiseCamerasSection>("camerasSection");
    // Every drop follows the drag entering the section.
    QDragEnterEvent enter(section->rect().center(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(section, &enter);
    QDropEvent drop(QPointF(section->rect().center()), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(section, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // On a timeout the page's status text is printed, which is where a failed read would give its
    // reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.model->importRequest() != nullptr; }, 60'000))
        << page.model->statusMessage().value_or("");
    EXPECT_GE(page.model->importRequest()->rows().size(), 3u);
    EXPECT_EQ(page.model->importRequest()->rows()[0].type, "ARRI ALEXA 35");
    ASSERT_TRUE(page.view->importSheet());
    EXPECT_TRUE(page.view->importSheet()->isVisible());
    // Closing the sheet must also clear the model's request, so that the two never disagree on
    // whether an import is under way.
    page.view->importSheet()->reject();
    EXPECT_FALSE(page.model->importRequest());
}

// The sheet and the model's request have to come and go together, whichever side ends the import.
// The three rounds end it from the sheet, from the model and by finishing it.
TEST(CardwiseViewTest, TheImportSheetFollowsThePendingImport) {
    PageFixture page;
    const auto file = page.dir.write("cameras.csv", "Cam,Camera Type\nA,Canon C400\nB,Canon C400\n");
    page.view->show();
    // There is no sheet object between imports, so the pointer is tested before its visibility.
    const auto sheetShown = [&] { return page.view->importSheet() && page.view->importSheet()->isVisible(); };

    // Read off the window's thread: the section says how far, then the
    // sheet shows.
    page.model->openImport(file);
    // Looked up before any event is processed: the notice must be there as soon as openImport()
    // returns.
    auto* reading = page.view->findChild<QWidget*>("importReading");
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->isVisible());
    ASSERT_TRUE(QTest::qWaitFor(sheetShown, 60'000));
    EXPECT_FALSE(reading->isVisible());
    // Window modal blocks only the page's own window while the sheet is open, not the other
    // windows of the application.
    EXPECT_EQ(page.view->importSheet()->windowModality(), Qt::WindowModal);
    // Cancelled in the sheet: the model's import goes.
    page.view->importSheet()->reject();
    EXPECT_FALSE(page.model->importRequest());
    // The view lets go of its sheet at once, without waiting for the widget itself to be deleted.
    EXPECT_FALSE(page.view->importSheet());

    // Dropped by the model: the sheet goes.
    page.model->openImport(file);
    ASSERT_TRUE(QTest::qWaitFor(sheetShown, 60'000));
    page.model->cancelImport();
    EXPECT_FALSE(page.view->importSheet());
    // Lets the old sheet really be deleted, so that the next round cannot pass by finding it
    // again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Finished: applied, and the sheet goes.
    page.model->openImport(file);
    ASSERT_TRUE(QTest::qWaitFor(sheetShown, 60'000));
    auto* importButton = page.view->importSheet()->findChild<QPushButton*>("importButton");
    ASSERT_TRUE(importButton);
    importButton->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(page.model->importRequest());
    EXPECT_FALSE(page.view->importSheet());
    // Two rows in the file make two cameras on a page that had none; the cancelled rounds before
    // must have added nothing.
    EXPECT_EQ(page.model->cameraCount(), 2);
}

// The show is first saved and then changed, so that a reset has a name, a headroom and a view to
// undo and a wrong one would be noticed.
TEST(CardwiseViewTest, ResetAsksAndCancelChangesNothing) {
    PageFixture page;
    page.model->addCamera();
    page.dialogs.promptAnswers.push_back("Day 1");
    page.model->menuSaveProjectAs();
    page.model->setHeadroomPercent(20);
    page.model->setViewMode(CardwiseViewMode::perCamera);
    // A copy, not a reference: it has to keep the state from before the question for the
    // comparison after Cancel.
    const auto before = page.model->settings();

    page.dialogs.alertAnswers.push_back("Cancel");
    page.find<DSButton>("defaults")->click();
    ASSERT_EQ(page.dialogs.alerts.size(), 1u);
    const auto& asked = page.dialogs.alerts[0];
    EXPECT_EQ(asked.message, "Reset Cardwise to defaults?");
    EXPECT_EQ(asked.informativeText,
              "This clears the camera list and shows and restores 23.976 fps, 10% headroom and 1200 MB/s.");
    EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Reset", "Cancel"}));
    // Index 0 is "Reset", the first of the two buttons, so the one marked as destructive is the
    // one that clears the plan.
    EXPECT_EQ(asked.destructiveButton, 0u);
    EXPECT_EQ(page.model->settings(), before);

    page.dialogs.alertAnswers.push_back("Reset");
    page.find<DSButton>("defaults")->click();
    EXPECT_EQ(page.model->settings(), CardwiseSettings::defaults());
    EXPECT_EQ(page.find<QToolButton>("projectBar")->text(), "Untitled show");
    EXPECT_EQ(page.find<DSSegmented>("viewMode")->selection(), static_cast<int>(CardwiseViewMode::grouped));
}

// Names, show names and status texts come from files; none is read as markup.
TEST(CardwiseViewTest, OutsideTextIsShownAsTyped) {
    PageFixture page;
    page.model->addCamera();
    page.dialogs.promptAnswers.push_back("<b>R&D</b>");
    page.model->menuSaveProjectAs();
    // Qt reads a single ampersand in a button or menu text as the mark of a shortcut letter, so it
    // is doubled to be drawn once. The angle brackets stay as they are.
    EXPECT_EQ(page.find<QToolButton>("projectBar")->text(), "<b>R&&D</b>");
    EXPECT_TRUE(pageTestMenuItem(page.view->projectMenu(), "<b>R&&D</b>"));

    page.model->setStatusMessage("Couldn't read <img src=x>.csv: No such file");
    auto* status = page.find<QLabel>("status");
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    EXPECT_EQ(status->text(), "Couldn't read <img src=x>.csv: No such file");

    page.model->setViewMode(CardwiseViewMode::perCamera);
    // The name is set while cameras are listed one by one; back in the grouped view it turns up
    // only in the tool tip of the quantity.
    page.model->setName(page.model->settings().entries[0].id, "<img src=x>");
    page.model->setViewMode(CardwiseViewMode::grouped);
    auto* quantity = page.view->findChild<CardwiseCameraRow*>()->findChild<QWidget*>("quantity");
    // A tool tip has no text format to set, and Qt shows it as rich text when it looks like
    // markup. The name is therefore escaped, so its brackets are displayed and no image is looked
    // for.
    EXPECT_EQ(quantity->toolTip(), "Cameras: A (&lt;img src=x&gt;)");
    // Goes over every visible label with text, so a label added to the page later is covered as
    // well; its object name is printed when it fails.
    for (auto* label : page.view->findChildren<QLabel*>()) {
        if (label->isVisibleTo(page.view.get()) && !label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
}

TEST(CardwiseViewTest, AddFromCadrioWithoutASavedCameraSaysSo) {
    PageFixture page;
    // Clears away an autosave that an earlier test or run may have left, since the message is
    // expected only when there is no saved camera. Without a path there is nothing to remove.
    if (const auto autosave = AppPaths::frameLineAutosaveFile()) std::filesystem::remove(*autosave);
    page.find<DSButton>("addFromCadrio")->click();
    EXPECT_EQ(page.model->statusMessage(), "Cadrio has no saved camera yet — open Cadrio and pick one first.");
    EXPECT_TRUE(page.model->settings().entries.empty());
}

// Sets up a crowded page for the picture: several shows, a second card, spares, a frame rate of
// its own and a camera without a card. Only the presence of at least two checks is asserted; the
// layout is for the eye.
TEST(CardwiseViewTest, AThreeShowPlanWithProblemsAndNotes) {
    PageFixture page;
    page.model->addShow();
    page.model->addShow();
    page.model->renameShow(1, "Day 2 — 2nd unit");
    // The third show, at index 2, runs 240 minutes, so the shows differ in length as well as in
    // name.
    page.model->setShowTRT(2, 240);
    for (int i = 0; i < 3; ++i) page.model->addCamera();
    const auto& entries = page.model->settings().entries;
    page.model->setQuantity(entries[0].id, 2);
    page.model->setCardB(entries[0].id, std::string("L512"));
    page.model->setSpares(entries[0].id, 1);
    page.model->setFPSOverride(entries[1].id, 25);
    // Taking the card away gives the plan a problem, beside the note that the changed frame rate
    // of the second camera brings.
    page.model->setCardA(entries[2].id, std::nullopt);
    page.model->setStatusMessage("Imported 4 cameras from cameras.xlsx.");
    ASSERT_GE(page.model->checks().size(), 2u);
    page.savePNG("cardwise-page-three-shows.png");
}

} // namespace
} // namespace reelkit
