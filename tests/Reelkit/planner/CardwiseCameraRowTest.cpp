/*
 * Works the camera rows of the planner page through their widgets and checks that edits reach the
 * model and that model changes come back to the row. Each test adds a camera first, because rows
 * stand for the model's entries. The tests on controls, names, focus and row identity find rows
 * and their parts in the page's view by type and object name. The last two build a row by hand and
 * pass it a made-up result through setEntry, so the expected figures do not depend on the
 * planner's own calculation.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolButton>

#include "CardwisePageFixture.h"
#include "design/DSInput.h"
#include "design/DSTabBar.h"
#include "planner/CardwiseCameraRow.h"
#include "planner/CardwiseMenu.h"
#include "planner/CardwiseNumberField.h"
#include "planner/CardwiseStepper.h"

namespace reelkit {
namespace {

using namespace cardwise_test;

// Looks the entry up afresh at each call, so a test reads the model as it stands after the last
// click. An index past the end throws instead of reading beyond the list.
const CardwiseEntry& rowTestEntry(const PageFixture& page, std::size_t index = 0) {
    return page.model->settings().entries.at(index);
}

// Finds a part by both widget type and object name, so renaming a part in the row breaks the tests
// here. It uses EXPECT because ASSERT cannot be used in a function that returns a value; a missing
// part is reported by name and null is returned.
template <typename T> T* rowTestPart(QWidget* row, const char* name) {
    auto* part = row->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(part) << name;
    return part;
}

// The steps run in sequence on one row, and later ones rely on what earlier ones left behind. That
// is why several choices are undone again before the next control is tried.
TEST(CardwiseCameraRowTest, EachControlCallsItsOperation) {
    PageFixture page;
    page.model->addCamera();
    auto* row = page.view->findChild<CardwiseCameraRow*>();
    ASSERT_TRUE(row);
    // The added camera starts with a complete rate. The extra parentheses keep the preprocessor
    // from taking the commas inside the braces as separators of macro arguments.
    EXPECT_EQ(rowTestEntry(page).rate, (CardwiseRateKey{"cam1", {}, "R1", "X", "HQ"}));

    auto* camera = rowTestPart<CardwiseMenu>(row, "camera");
    EXPECT_EQ(camera->title(), "Test cam1");
    EXPECT_EQ(menuLabels(camera), (QStringList{"Test cam1", "Canon EOS C400"}));

    auto* format = rowTestPart<CardwiseMenu>(row, "format");
    EXPECT_EQ(menuLabels(format), (QStringList{"R1", "R2"}));
    ASSERT_TRUE(chooseOption(format, "R2"));
    EXPECT_EQ(rowTestEntry(page).rate.raster, "R2");
    ASSERT_TRUE(chooseOption(format, "R1"));

    // Codec always; quality only with two or more.
    auto* codec = rowTestPart<CardwiseMenu>(row, "codec");
    auto* quality = rowTestPart<CardwiseMenu>(row, "quality");
    EXPECT_EQ(menuLabels(codec), (QStringList{"X", "Y"}));
    EXPECT_TRUE(quality->isVisibleTo(row));
    EXPECT_EQ(menuLabels(quality), (QStringList{"HQ", "LT"}));
    ASSERT_TRUE(chooseOption(quality, "LT"));
    EXPECT_EQ(rowTestEntry(page).rate.quality, "LT");
    ASSERT_TRUE(chooseOption(codec, "Y"));
    EXPECT_EQ(rowTestEntry(page).rate.codec, "Y");
    EXPECT_FALSE(quality->isVisibleTo(row));
    // X has to come back before HQ can be chosen, because the quality menu is hidden under Y.
    ASSERT_TRUE(chooseOption(codec, "X"));
    ASSERT_TRUE(chooseOption(quality, "HQ"));

    // The closed menu says "Project fps" while its option spells out the rate. The project option
    // and "23.976 fps" are separate entries although the numbers are equal: the first leaves
    // fpsOverride empty.
    auto* fps = rowTestPart<CardwiseMenu>(row, "fps");
    EXPECT_EQ(fps->title(), "Project fps");
    EXPECT_EQ(menuLabels(fps), (QStringList{"Project (23.976)", "23.976 fps", "24 fps", "25 fps"}));
    ASSERT_TRUE(chooseOption(fps, "24 fps"));
    EXPECT_EQ(rowTestEntry(page).fpsOverride, 24.0);
    EXPECT_EQ(fps->title(), "24 fps");
    ASSERT_TRUE(chooseOption(fps, "Project (23.976)"));
    EXPECT_FALSE(rowTestEntry(page).fpsOverride);
    EXPECT_EQ(fps->title(), "Project fps");

    // Cards: every compatible card for slot A; for slot B only those the
    // camera can hold beside the slot-A card (one M slot, one E slot).
    auto* slotA = rowTestPart<CardwiseMenu>(row, "slotA");
    auto* slotB = rowTestPart<CardwiseMenu>(row, "slotB");
    auto* mode = rowTestPart<DSSegmented>(row, "slotMode");
    EXPECT_EQ(menuLabels(slotA),
              (QStringList{"None", "Model A480 · 480 GB", "Model B240 · 240 GB", "Model L512 · ~476 GB est."}));
    // With B240 in slot A, slot B no longer offers A480 or B240 and only L512 is left. The choice
    // of mode stays hidden until slot B holds a card too, since one card leaves nothing to
    // combine.
    ASSERT_TRUE(chooseOption(slotA, "Model B240 · 240 GB"));
    EXPECT_EQ(rowTestEntry(page).cardPlan->slotA, "B240");
    EXPECT_EQ(slotA->title(), "A: Model B240");
    EXPECT_EQ(menuLabels(slotB), (QStringList{"None", "Model L512 · ~476 GB est."}));
    EXPECT_EQ(slotB->title(), "Slot B: none");
    EXPECT_FALSE(mode->isVisibleTo(row));
    ASSERT_TRUE(chooseOption(slotB, "Model L512 · ~476 GB est."));
    EXPECT_EQ(rowTestEntry(page).cardPlan->slotB, "L512");
    EXPECT_TRUE(mode->isVisibleTo(row));
    mode->buttons()[1]->click();
    EXPECT_EQ(rowTestEntry(page).cardPlan->mode, CardwiseSlotMode::simultaneous);

    // A stored single with a slot-B card reads as relay.
    auto settings = page.model->settings();
    // Here the change goes the other way, from the model to the row. The settings are copied,
    // altered and set as a whole, which reaches a state that the two-card row does not offer as
    // its own choice.
    settings.entries[0].cardPlan->mode = CardwiseSlotMode::single;
    page.model->setSettings(settings);
    EXPECT_EQ(mode->selection(), static_cast<int>(CardwiseSlotMode::relay));

    // Clearing slot A drops the whole plan, the card in slot B included, so the slot B menu and
    // the mode choice disappear with it.
    ASSERT_TRUE(chooseOption(slotA, "None"));
    EXPECT_FALSE(rowTestEntry(page).cardPlan);
    EXPECT_EQ(slotA->title(), "Slot A: none");
    EXPECT_FALSE(slotB->isVisibleTo(row));
    EXPECT_FALSE(mode->isVisibleTo(row));

    rowTestPart<CardwiseStepper>(row, "spares")->plusButton()->click();
    EXPECT_EQ(rowTestEntry(page).sparesPerCamera, 1);
    auto* roll = rowTestPart<CardwiseNumberField>(row, "roll");
    // Selecting the old text first makes the typed digits replace it rather than join it. The
    // field takes a percentage and the entry keeps a fraction, so 50 becomes 0.5.
    roll->input()->selectAll();
    QTest::keyClicks(roll->input(), "50");
    QTest::keyClick(roll->input(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(rowTestEntry(page).rollFraction, 0.5);

    auto* quantity = rowTestPart<CardwiseStepper>(row, "quantity");
    EXPECT_EQ(quantity->valueText(), "1×");
    quantity->plusButton()->click();
    EXPECT_EQ(rowTestEntry(page).quantity, 2);

    rowTestPart<QToolButton>(row, "duplicate")->click();
    ASSERT_EQ(page.model->settings().entries.size(), 2u);
    // The id is copied and the new row looked up by it, because findChildren follows the order of
    // child objects, which need not be the order of the entries.
    const auto copy = rowTestEntry(page, 1).id;
    auto rows = page.view->findChildren<CardwiseCameraRow*>();
    const auto second = std::find_if(rows.begin(), rows.end(), [&](auto* r) { return r->entryID() == copy; });
    ASSERT_NE(second, rows.end());
    rowTestPart<QToolButton>(*second, "remove")->click();
    ASSERT_EQ(page.model->settings().entries.size(), 1u);
    // Qt carries out deleteLater only when the deferred delete event is handled, and no event loop
    // runs here. Sending those events now keeps a removed row from still being counted among the
    // children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page.view->findChildren<CardwiseCameraRow*>().size(), 1);

    // Another camera; a mode the catalogue names is shown with its raster.
    ASSERT_TRUE(chooseOption(camera, "Canon EOS C400"));
    EXPECT_EQ(rowTestEntry(page).rate.cameraID, "canon-eos-c400");
    EXPECT_EQ(camera->title(), "Canon EOS C400");
    EXPECT_EQ(format->title(), "FF UHD 16:9  ·  UHD 3840x2160");
}

// A screen reader names every control of a row by what it sets and for
// which camera, so that two rows read apart.
TEST(CardwiseCameraRowTest, EachControlIsNamedByWhatItSetsAndItsCamera) {
    PageFixture page;
    page.model->addCamera();
    page.model->addCamera();
    const auto rows = page.view->findChildren<CardwiseCameraRow*>();
    ASSERT_EQ(rows.size(), 2);
    // Names from both rows go into one list. Turning it into a set drops repeats, so equal sizes
    // at the end prove that no two controls share a name, within a row or between rows.
    QStringList names;
    for (CardwiseCameraRow* row : rows) {
        // Visibility is not asked about, so a menu must have its name even while the row hides it.
        for (const char* part : {"camera", "format", "codec", "quality", "fps", "slotA", "slotB"}) {
            auto* menu = rowTestPart<CardwiseMenu>(row, part);
            ASSERT_TRUE(menu);
            EXPECT_FALSE(menu->accessibleName().isEmpty()) << part;
            names << menu->accessibleName();
        }
        for (const char* part : {"quantity", "spares"}) {
            auto* stepper = rowTestPart<CardwiseStepper>(row, part);
            ASSERT_TRUE(stepper);
            names << stepper->minusButton()->accessibleName() << stepper->plusButton()->accessibleName();
        }
        // The row's own buttons are keyboard stops like its menus.
        for (const char* part : {"duplicate", "remove"}) {
            auto* button = rowTestPart<QToolButton>(row, part);
            ASSERT_TRUE(button);
            EXPECT_NE(button->focusPolicy() & Qt::TabFocus, 0) << part;
            names << button->accessibleName();
        }
    }
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << names.join(" | ").toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Camera model of camera row 2"))) << names.join(" | ").toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Duplicate camera row 2"))) << names.join(" | ").toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Remove camera row 1"))) << names.join(" | ").toStdString();
    // Per camera, each row is named by its camera's letter.
    page.model->setViewMode(CardwiseViewMode::perCamera);
    QApplication::processEvents();
    const auto lettered = page.view->findChildren<CardwiseCameraRow*>();
    ASSERT_FALSE(lettered.empty());
    EXPECT_TRUE(rowTestPart<CardwiseMenu>(lettered.front(), "camera")->accessibleName().startsWith("Camera model of camera "));
    EXPECT_EQ(rowTestPart<QToolButton>(lettered.front(), "remove")->accessibleName(), "Remove the row of camera A");

    // Tab from the frame-rate menu reaches Duplicate, then Remove.
    QApplication::setActiveWindow(page.view.get());
    page.view->show();
    auto* fps = rowTestPart<CardwiseMenu>(lettered.front(), "fps");
    fps->setFocus(Qt::TabFocusReason);
    // The focus may sit on a widget inside the menu, so a descendant counts as well. Stopping here
    // also ensures that there is a focus widget to receive the Tab key.
    ASSERT_TRUE(fps->hasFocus() || fps->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), rowTestPart<QToolButton>(lettered.front(), "duplicate"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), rowTestPart<QToolButton>(lettered.front(), "remove"));
}

TEST(CardwiseCameraRowTest, PerCameraRowsShowLetterAndNameInsteadOfACount) {
    PageFixture page;
    page.model->addCamera();
    page.model->setViewMode(CardwiseViewMode::perCamera);
    auto* row = page.view->findChild<CardwiseCameraRow*>();
    ASSERT_TRUE(row);
    auto* letter = rowTestPart<DSInput>(row, "cameraLetter");
    auto* name = rowTestPart<DSInput>(row, "cameraName");
    EXPECT_TRUE(letter->isVisibleTo(row));
    EXPECT_FALSE(rowTestPart<CardwiseStepper>(row, "quantity")->isVisibleTo(row));
    EXPECT_EQ(letter->text(), "A");
    // Without a name of its own the naming style's name is the placeholder.
    EXPECT_EQ(name->placeholderText(), "CAM 01/A");
    // The placeholder was built from the letter; with the letter cleared it falls back to the
    // plain word.
    page.model->setLabel(rowTestEntry(page).id, "");
    EXPECT_EQ(name->placeholderText(), "Name");
}

// Grouping per-camera rows makes a group of more cameras than the stepper
// adds: the row shows the true count, and stepping starts from it.
TEST(CardwiseCameraRowTest, AGroupLargerThanTheStepperAddsShowsAndStepsFromItsCount) {
    PageFixture page;
    page.model->addCamera();
    page.model->setViewMode(CardwiseViewMode::perCamera);
    // Ninety-nine copies and the original make 100 separate entries, which grouping then merges
    // into one entry with quantity 100.
    for (int i = 1; i < 100; ++i) page.model->duplicate(rowTestEntry(page).id);
    page.model->setViewMode(CardwiseViewMode::grouped);
    ASSERT_EQ(page.model->settings().entries.size(), 1u);
    ASSERT_EQ(rowTestEntry(page).quantity, 100);
    auto* row = page.view->findChild<CardwiseCameraRow*>();
    ASSERT_TRUE(row);
    auto* quantity = rowTestPart<CardwiseStepper>(row, "quantity");
    EXPECT_EQ(quantity->valueText(), "100×");
    EXPECT_FALSE(quantity->plusButton()->isEnabled());
    // Stepping down must give 99, one below the true count. Had the row started from a lower
    // limit, the result would be smaller.
    quantity->minusButton()->click();
    EXPECT_EQ(rowTestEntry(page).quantity, 99);
    EXPECT_EQ(quantity->valueText(), "99×");
}

// The page redraws on every keystroke; the row and its field stay, so the
// user keeps typing where they are, blanks between words included.
TEST(CardwiseCameraRowTest, TypingANameKeepsFocusAndCaretWhileThePageRedraws) {
    PageFixture page;
    page.model->addCamera();
    page.model->setViewMode(CardwiseViewMode::perCamera);
    page.view->show();
    page.view->activateWindow();
    // Focus is only reliable once the window system has made the window active, so the test waits
    // for that before typing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.view.get()));
    auto* row = page.view->findChild<CardwiseCameraRow*>();
    ASSERT_TRUE(row);
    auto* name = rowTestPart<DSInput>(row, "cameraName");
    name->setFocus();
    QString typed;
    // The blank is the telling key. After "CAM " the field must still show the blank while the
    // model holds the trimmed "CAM"; if the redraw wrote the stored name back, the next key would
    // give "CAM4".
    for (const char key : std::string("CAM 4A")) {
        QTest::keyClick(name, key);
        typed += QLatin1Char(key);
        EXPECT_EQ(name->text(), typed);
        EXPECT_EQ(rowTestEntry(page).names, std::vector<std::string>{typed.trimmed().toStdString()});
        EXPECT_TRUE(name->hasFocus());
        EXPECT_EQ(name->cursorPosition(), typed.size());
        // The same pointer means the row was updated in place. A rebuilt row would lose the focus
        // and the caret.
        EXPECT_EQ(page.view->findChild<CardwiseCameraRow*>(), row);
    }
    // Leaving the field shows what was stored.
    auto* letter = rowTestPart<DSInput>(row, "cameraLetter");
    letter->setFocus();
    letter->selectAll();
    // The model stores the letter in upper case at once, but the field keeps the typed "b" while
    // it has the focus. Only moving to the name field brings in the stored "B".
    QTest::keyClicks(letter, "b");
    EXPECT_EQ(rowTestEntry(page).labels, std::vector<std::string>{"B"});
    EXPECT_EQ(letter->text(), "b");
    name->setFocus();
    EXPECT_EQ(letter->text(), "B");
}

TEST(CardwiseCameraRowTest, RowsAreKeptByEntryID) {
    PageFixture page;
    for (int i = 0; i < 3; ++i) page.model->addCamera();
    // Hidden rows are passed over, since a removed row can remain a child of the view until its
    // deferred deletion. Null means that no visible row stands for the id.
    const auto rowOf = [&](const Uuid& id) -> CardwiseCameraRow* {
        for (auto* row : page.view->findChildren<CardwiseCameraRow*>())
            if (row->entryID() == id && row->isVisibleTo(page.view.get())) return row;
        return nullptr;
    };
    // The ids are copied out before anything is removed, because the positions of the entries
    // shift afterwards.
    const auto first = rowTestEntry(page, 0).id;
    const auto middle = rowTestEntry(page, 1).id;
    const auto last = rowTestEntry(page, 2).id;
    auto* firstRow = rowOf(first);
    auto* lastRow = rowOf(last);
    ASSERT_TRUE(firstRow && lastRow && rowOf(middle));

    page.model->remove(middle);
    // Changing the last entry as well shows that its row is kept when its content changes, not
    // only when its place does.
    page.model->setSpares(last, 3);
    EXPECT_EQ(rowOf(first), firstRow);
    EXPECT_EQ(rowOf(last), lastRow);
    EXPECT_FALSE(rowOf(middle));

    // A new row goes where its entry is, the others stay as they were.
    page.model->duplicate(first);
    ASSERT_EQ(page.model->settings().entries.size(), 3u);
    // The layout has to run before the rows have real positions, and the sort below depends on y.
    page.view->show();
    QApplication::processEvents();
    std::vector<Uuid> shown;
    auto rows = page.view->findChildren<CardwiseCameraRow*>();
    rows.removeIf([&](auto* row) { return !row->isVisibleTo(page.view.get()); });
    // Rows are ordered from top to bottom and compared with the model's own order, so the test
    // does not fix where a duplicate is inserted, only that the page follows the model.
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    for (auto* row : rows) shown.push_back(row->entryID());
    std::vector<Uuid> expected;
    for (const auto& entry : page.model->settings().entries) expected.push_back(entry.id);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(rowOf(first), firstRow);
    EXPECT_EQ(rowOf(last), lastRow);
}

// The read-out line from a given result, so that every figure is exact.
struct RowTestReadout {
    // One case: set alters the entry and its result before the row sees them, and cell names the
    // widget whose caption and value are then compared.
    const char* what;
    std::function<void(CardwiseEntry&, CardwiseEntryResult&)> set;
    const char* cell;
    QString caption;
    QString value;
};

TEST(CardwiseCameraRowTest, ReadoutsShowTheRowsFigures) {
    PageFixture page;
    page.model->addCamera();
    const auto base = rowTestEntry(page);
    CardwiseRate verified;
    // At 800 megabits a second a minute takes 800 × 60 / 8 = 6000 MB, which agrees with the 6 GB
    // per minute set in the loop.
    verified.mbps = 800;
    // The unit is picked from the unrounded figure and rounding comes after: 999.6 is under 1000,
    // so it stays in GB and prints as "1,000 GB", while exactly 1000 turns into "1.00 TB". The row
    // of three reads the total instead of the figure per camera, and 2998.8 GB rounds to "3.00
    // TB". With both slots filled the minutes share one unit at the end.
    const std::vector<RowTestReadout> cases = {
        {"below a terabyte", [](auto&, auto& r) { r.shows[0].footageGBPerCamera = 999.4; }, "showCell", "PER SHOW / CAM", "999 GB"},
        {"exactly a terabyte", [](auto&, auto& r) { r.shows[0].footageGBPerCamera = 1000; }, "showCell", "PER SHOW / CAM", "1.00 TB"},
        {"rounds up to 1,000 but stays in GB", [](auto&, auto& r) { r.shows[0].footageGBPerCamera = 999.6; }, "showCell",
         "PER SHOW / CAM", "1,000 GB"},
        {"a row of three", [](auto& e, auto& r) { e.quantity = 3; r.shows[0].footageGB = 2998.8; }, "rowCell", "ROW", "3.00 TB"},
        {"rate", [](auto&, auto& r) { r.nominalGBPerMinute = 6; }, "rateCell", "RATE", "6.00 GB/min"},
        {"rate with a caveat", [](auto&, auto& r) { r.rate->caveat = "c"; }, "rateCell", "RATE · SEE NOTE", "6.00 GB/min"},
        {"unverified rate", [](auto&, auto& r) { r.rate->confidence = CardwiseConfidence::unverified; }, "rateCell",
         "RATE · UNVERIFIED", "6.00 GB/min"},
        {"no rate", [](auto&, auto& r) { r.rate.reset(); }, "rateCell", "RATE", "no rate"},
        {"slot A minutes", [](auto&, auto& r) { r.recordMinutesSlotA = 42.46; }, "perCardCell", "PER CARD", "A 42.5 min"},
        {"both slots", [](auto&, auto& r) { r.recordMinutesSlotA = 42.46; r.recordMinutesSlotB = 30; }, "perCardCell",
         "PER CARD", "A 42.5 · B 30.0 min"},
        {"relay in both slots",
         [](auto& e, auto& r) {
             e.cardPlan = CardwiseCardPlan{"A480", "L512", CardwiseSlotMode::relay};
             r.shows[0].cardsPerCamera = {3, 3};
         },
         "cardsCell", "CARDS / CAM", "3× A + 3× B"},
        {"nothing counted in slot B",
         [](auto& e, auto& r) {
             // With no cards counted for slot B the sum is dropped, and the cell names the card
             // model instead of the slot letter.
             e.cardPlan = CardwiseCardPlan{"A480", "L512", CardwiseSlotMode::relay};
             r.shows[0].cardsPerCamera = {3, 0};
         },
         "cardsCell", "CARDS / CAM", "3× Model A480"},
        {"one card name",
         [](auto& e, auto& r) {
             e.labels = {"A"};
             r.shows[0].cardNames["A"] = {{"A001", CardwiseSlot::a}};
         },
         "namesCell", "NAMES", "A001"},
        {"a run of names, two cameras",
         [](auto& e, auto& r) {
             // Several names shrink to the first and last. The ellipsis stands for the second
             // camera of the row, which the cell does not list.
             e.labels = {"A", "B"};
             r.shows[0].cardNames["A"] = {{"A001", CardwiseSlot::a}, {"A002", CardwiseSlot::a}, {"A003", CardwiseSlot::a}};
         },
         "namesCell", "NAMES", "A001–A003 …"},
    };
    for (const auto& c : cases) {
        CardwiseEntry entry = base;
        CardwiseResult result;
        CardwiseEntryResult mine;
        mine.entryID = entry.id;
        mine.rate = verified;
        mine.nominalGBPerMinute = 6;
        mine.shows.resize(1);
        // The case must be applied before push_back, which stores a copy; later changes to mine
        // would not reach the result.
        c.set(entry, mine);
        result.entries.push_back(mine);
        CardwiseCameraRow row(*page.model, entry, pageTable(), pageNumberStyle());
        row.setEntry(entry, &result);
        auto* cell = row.findChild<QWidget*>(QString::fromLatin1(c.cell));
        ASSERT_TRUE(cell) << c.what;
        // The row is never shown, so isVisible would be false throughout. isVisibleTo asks whether
        // the cell would appear if the row did.
        EXPECT_TRUE(cell->isVisibleTo(&row)) << c.what;
        EXPECT_EQ(cell->findChild<QLabel*>("caption")->text(), c.caption) << c.what;
        EXPECT_EQ(cell->findChild<QLabel*>("value")->text(), c.value) << c.what;
    }
}

TEST(CardwiseCameraRowTest, CellsAndTheIssueSignComeAndGoWithTheResult) {
    PageFixture page;
    page.model->addCamera();
    const auto entry = rowTestEntry(page);
    CardwiseCameraRow row(*page.model, entry, pageTable(), pageNumberStyle());
    // A null result means nothing has been calculated, and the whole read-out goes, not just its
    // cells.
    row.setEntry(entry, nullptr);
    EXPECT_FALSE(row.findChild<QWidget*>("readout")->isVisibleTo(&row));

    using Kind = CardwiseIssue::Kind;
    struct Case {
        const char* what;
        std::vector<CardwiseIssue> issues;
        bool shown;
        bool problem;
    };
    // Notes alone bring up the sign without marking a problem; a single real problem, here noCard,
    // is enough to mark it, wherever it stands among the notes.
    for (const auto& c : {Case{"no issues", {}, false, false},
                          Case{"notes only", {CardwiseIssue::of(Kind::grossRate), CardwiseIssue::of(Kind::rateCaveat)}, true, false},
                          Case{"a problem among notes", {CardwiseIssue::of(Kind::grossRate), CardwiseIssue::of(Kind::noCard)}, true, true}}) {
        CardwiseResult result;
        CardwiseEntryResult mine;
        mine.entryID = entry.id;
        mine.issues = c.issues;
        result.entries.push_back(mine);
        // One row takes the three results in turn, so the sign has to change on an update and not
        // only when a row is built.
        row.setEntry(entry, &result);
        auto* sign = row.findChild<QLabel*>("issueSign");
        EXPECT_EQ(sign->isVisibleTo(&row), c.shown) << c.what;
        if (c.shown) { EXPECT_EQ(sign->property("problem").toBool(), c.problem) << c.what; }
        // No shows: no per-show, row, cards or names cells; no rate: "no rate" in red.
        for (const char* cell : {"showCell", "rowCell", "cardsCell", "namesCell", "perCardCell"})
            EXPECT_FALSE(row.findChild<QWidget*>(cell)->isVisibleTo(&row)) << cell;
        EXPECT_EQ(row.findChild<QWidget*>("rateCell")->findChild<QLabel*>("value")->text(), "no rate");
    }
}

} // namespace
} // namespace reelkit
