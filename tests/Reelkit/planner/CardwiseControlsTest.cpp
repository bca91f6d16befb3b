/*
 * Drives the planner's number field, stepper and menu with simulated keys, clicks and
 * accessibility queries, and checks what they show, how they size and what they signal. A control
 * reports the user's act through a signal (committed, stepped or chosen), and the test then plays
 * the owner by calling setValue or setSelected. Tests that read geometry after a resize or
 * relayout call layoutNow first, since Qt applies layouts later than the change. The last test
 * also paints the three controls side by side and leaves the picture in the test output directory.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "Reelkit/design/DesignTest.h"
#include "design/DSInput.h"
#include "design/DSTokens.h"
#include "planner/CardwiseLocale.h"
#include "planner/CardwiseMenu.h"
#include "planner/CardwiseNumberField.h"
#include "planner/CardwiseStepper.h"

namespace reelkit {
namespace {

using CardwiseControlsTest = test::DesignTest;

// Formatter and parser are built from one style, so a field can read back the text it shows. The
// width of 120 is checked again in the test of leaving the field.
CardwiseNumberField::Options optionsFor(const QLocale& locale) {
    const CardwiseNumberStyle style = cardwiseNumberStyle(locale);
    CardwiseNumberField::Options options;
    options.width = 120;
    options.format = CardwiseNumberField::defaultFormat(style);
    options.parse = CardwiseNumberField::defaultParse(style);
    return options;
}

// The case tables below keep pointers to these locales, so they live at namespace scope rather
// than inside a test.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);

// Types `text` over the field's content and presses Return.
void submit(CardwiseNumberField& field, const QString& text) {
    field.input()->setFocus();
    // With the old content selected, the first typed key replaces it; without this the text would
    // be added to the old number.
    field.input()->selectAll();
    QTest::keyClicks(field.input(), text);
    // Typing an empty string sends no key at all, so the selected text would stay. Backspace
    // deletes the selection and leaves the field truly empty.
    if (text.isEmpty()) QTest::keyClick(field.input(), Qt::Key_Backspace);
    QTest::keyClick(field.input(), Qt::Key_Return);
}

// The field starts at 5, which no case commits, so a commit cannot be mistaken for the starting
// value. The percent sign and outer spaces are dropped: "93%" commits 93, not 0.93. In the last
// case the signal carries 1234.5678 in full while the text is rounded to three places,
// "1.234,568".
TEST_F(CardwiseControlsTest, NumberFieldCommitsWhatItReads) {
    const struct {
        const QLocale* locale;
        QString typed;
        double committed;
        QString shown;
    } cases[] = {
        {&english, "1,200", 1200, "1,200"},
        {&english, "93%", 93, "93"},
        {&english, "  7.25 ", 7.25, "7.25"},
        {&german, "1.234,568", 1234.568, "1.234,568"},
        {&german, "1234,5678", 1234.5678, "1.234,568"},
    };
    for (const auto& c : cases) {
        auto* field = show(new CardwiseNumberField(5, optionsFor(*c.locale)));
        QSignalSpy spy(field, &CardwiseNumberField::committed);
        submit(*field, c.typed);
        // A fatal check, because reading the first signal below needs at least one to have been
        // recorded.
        ASSERT_EQ(spy.count(), 1) << c.typed.toStdString();
        EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), c.committed);
        // Shown re-formatted before the owner's value comes back.
        EXPECT_EQ(field->text(), c.shown);
    }
}

TEST_F(CardwiseControlsTest, NumberFieldRestoresTheShownValueForUnreadableText) {
    // The texts fail in different ways: no digits, nothing at all, a number too large for a
    // double, a word that number parsers may accept as not-a-number, and digits with a stray
    // letter at the end. In each case no signal leaves the field and the formatted starting value
    // returns.
    for (const QString typed : {"letters", "", "1e999", "nan", "1,2,3x"}) {
        auto* field = show(new CardwiseNumberField(1234.5678, optionsFor(english)));
        EXPECT_EQ(field->text(), "1,234.568");
        QSignalSpy spy(field, &CardwiseNumberField::committed);
        submit(*field, typed);
        EXPECT_EQ(spy.count(), 0) << typed.toStdString();
        EXPECT_EQ(field->text(), "1,234.568") << typed.toStdString();
    }
}

TEST_F(CardwiseControlsTest, NumberFieldCommitsOnLeavingAndFollowsTheValue) {
    auto* row = show(new QWidget);
    auto* layout = new QHBoxLayout(row);
    auto* field = new CardwiseNumberField(2, optionsFor(english), row);
    // A second input gives the focus somewhere to go, so the commit comes from leaving the field
    // and not from Return.
    auto* other = new DSInput(row);
    layout->addWidget(field);
    layout->addWidget(other);
    layoutNow();
    QSignalSpy spy(field, &CardwiseNumberField::committed);
    field->input()->setFocus();
    field->input()->selectAll();
    QTest::keyClicks(field->input(), "3.5");
    other->setFocus();
    layoutNow();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toDouble(), 3.5);

    // A value set by the owner replaces the typed 3.5 and passes through the same formatter, hence
    // the rounding to three places.
    field->setValue(1234.5678);
    EXPECT_EQ(field->text(), "1,234.568");
    // The mask strips the vertical alignment bits, so the comparison sees the horizontal part
    // alone.
    EXPECT_EQ(field->input()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(field->input()->width(), 120);
}

// Minus needs a value above the minimum and plus a value below the maximum, so a range of one
// number, 4 to 4, disables both. A value of 0 in the range 1 to 9 can still go up.
TEST_F(CardwiseControlsTest, StepperEnablesOnlyTheWaysItCanGo) {
    const struct {
        int value, minimum, maximum;
        bool minus, plus;
    } cases[] = {
        {1, 1, 9, false, true},
        {9, 1, 9, true, false},
        {4, 4, 4, false, false},
        {0, 1, 9, false, true}, // below the range: shown as it is, never clamped
        {5, 1, 9, true, true},
    };
    for (const auto& c : cases) {
        CardwiseStepper stepper(c.value, c.minimum, c.maximum, "%");
        EXPECT_EQ(stepper.minusButton()->isEnabled(), c.minus) << c.value;
        EXPECT_EQ(stepper.plusButton()->isEnabled(), c.plus) << c.value;
        EXPECT_EQ(stepper.valueText(), QString::number(c.value) + "%");
    }

    auto* stepper = show(new CardwiseStepper(0, 1, 9, " cards"));
    QSignalSpy spy(stepper, &CardwiseStepper::stepped);
    // Minus is disabled at 0, so this click is swallowed. The single signal counted below comes
    // from plus and carries the new value, 0 + 1 = 1.
    QTest::mouseClick(stepper->minusButton(), Qt::LeftButton);
    QTest::mouseClick(stepper->plusButton(), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    // The value lies far above the maximum of 9 and is still shown as given, as one below the
    // minimum is.
    stepper->setValue(12345);
    EXPECT_EQ(stepper->valueText(), "12345 cards"); // no grouping
    EXPECT_EQ(stepper->height(), 28);
}

TEST_F(CardwiseControlsTest, MenuMarksEveryEntryEqualToTheSelection) {
    auto* menu = show(new CardwiseMenu);
    menu->setTitle("ProRes 422 HQ");
    // Two options share the value 2 on purpose: entries are matched to the selection by value, not
    // by position.
    menu->setOptions({{1, "One"}, {2, "Two"}, {2, "Two again"}});
    // An entry counts as marked when its action has an icon. The popup is made anew on each call,
    // so the marks reflect the selection at that moment.
    const auto marks = [&] {
        std::vector<bool> marked;
        const auto popup = menu->makeMenu();
        for (QAction* action : popup->actions()) marked.push_back(!action->icon().isNull());
        return marked;
    };
    // No option has the value 7, so nothing is marked and no entry is picked in its place.
    menu->setSelected(7);
    EXPECT_EQ(marks(), (std::vector<bool>{false, false, false}));
    menu->setSelected(2);
    EXPECT_EQ(marks(), (std::vector<bool>{false, true, true}));

    QSignalSpy spy(menu, &CardwiseMenu::chosen);
    const auto popup = menu->makeMenu();
    ASSERT_EQ(popup->actions().size(), 3);
    EXPECT_EQ(popup->actions()[0]->text(), "One");
    // Triggering the action stands for a click without opening the popup. The signal carries the
    // option's value, 1, and not its index, 0.
    popup->actions()[0]->trigger();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    EXPECT_EQ(menu->height(), 28);

    // An icon takes room before the title; without one the title starts the row.
    const int plain = menu->sizeHint().width();
    menu->setIcon("camera.aperture");
    EXPECT_GT(menu->sizeHint().width(), plain);
}

// A menu is a keyboard stop that opens on Space, Return or Alt+Down, heard
// as a dropdown named by what it sets, with its choice as its value; a
// stepper's buttons are stops named by what they change.
TEST_F(CardwiseControlsTest, MenusAndSteppersAreReachedAndNamedForAReader) {
    auto* menu = show(new CardwiseMenu);
    menu->setTitle("ProRes 422 HQ");
    menu->setOptions({{1, "One"}, {2, "Two"}});
    menu->setAccessibleName("Codec of camera A");
    // Focus policies are bit sets, so the test asks for the Tab bit and accepts policies that also
    // take clicks.
    EXPECT_TRUE(menu->focusPolicy() & Qt::TabFocus);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(menu);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->role(), QAccessible::ComboBox);
    // The accessible name says what the menu sets, while the title is heard as its current value.
    EXPECT_EQ(face->text(QAccessible::Name), "Codec of camera A");
    EXPECT_EQ(face->text(QAccessible::Value), "ProRes 422 HQ");
    // The bridge sends no value of a dropdown: its choice is heard as the
    // item of its list that is selected.
    ASSERT_EQ(face->childCount(), 1);
    QAccessibleInterface* choice = face->child(0);
    EXPECT_EQ(choice->role(), QAccessible::ListItem);
    EXPECT_TRUE(choice->state().selected);
    EXPECT_EQ(choice->parent(), face);
    EXPECT_EQ(face->indexOfChild(choice), 0);
    EXPECT_EQ(choice->text(QAccessible::Name), "ProRes 422 HQ");
    menu->setTitle("ProRes 4444 XQ");
    // The interface fetched before the title changed is asked again, so it has to read the title
    // live and not keep the text it had when it was made.
    EXPECT_EQ(choice->text(QAccessible::Name), "ProRes 4444 XQ");
    for (const auto& [key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_Space, {}}, {Qt::Key_Return, {}}, {Qt::Key_Down, Qt::AltModifier}}) {
        QTest::keyClick(menu, key, modifiers);
        QMenu* popup = nullptr;
        // The wait runs the event loop until a popup is active, so the menu need not open within
        // the key press itself. The lambda stores the popup it finds for the checks below.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
        EXPECT_EQ(popup->actions().size(), 2);
        // Closing the popup and letting pending events run gives the menu the keyboard back before
        // the next key is sent.
        popup->close();
        QApplication::processEvents();
    }

    // The value starts one step below the maximum of 3, so a single press of plus reaches the end
    // of the range.
    auto* stepper = show(new CardwiseStepper(2, 1, 3, "×"));
    stepper->setValueName("cameras in the group of camera A");
    EXPECT_EQ(stepper->minusButton()->accessibleName(), "Decrease cameras in the group of camera A");
    EXPECT_EQ(stepper->plusButton()->accessibleName(), "Increase cameras in the group of camera A");
    // Heard once: a group of that name around the value, which says itself.
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(stepper);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), "cameras in the group of camera A");
    QStringList inside;
    // Gathers the names of the group's direct children, to show that the value is among them and
    // that the group's own name is not repeated inside.
    for (int i = 0; i < group->childCount(); ++i) inside << group->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(inside.contains("2×")) << inside.join(" | ").toStdString();
    EXPECT_FALSE(inside.contains("cameras in the group of camera A")) << inside.join(" | ").toStdString();
    EXPECT_TRUE(stepper->plusButton()->focusPolicy() & Qt::TabFocus);
    // A button that reaches the end of the range hands the keyboard to the other.
    QSignalSpy stepped(stepper, &CardwiseStepper::stepped);
    stepper->plusButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(stepper->plusButton(), Qt::Key_Space);
    ASSERT_EQ(stepped.count(), 1);
    // The owner's part: the emitted 3 is handed back as the new value. That disables plus, and a
    // disabled button cannot keep the keyboard focus, so minus must take it.
    stepper->setValue(stepped.at(0).at(0).toInt());
    EXPECT_FALSE(stepper->plusButton()->isEnabled());
    EXPECT_TRUE(stepper->minusButton()->hasFocus());
}

// A menu that wraps its title keeps one 28-high line while it has the
// title's width and grows a line at a time as it narrows; in a box it is
// given that height. One that does not wrap stays 28 high.
TEST_F(CardwiseControlsTest, AWrappingMenuGrowsInsteadOfShorteningItsTitle) {
    auto* holder = show(new QWidget, 600);
    auto* column = new QVBoxLayout(holder);
    auto* menu = new CardwiseMenu(holder);
    menu->setTitle("4.5K LF 3:2 Open Gate  \u00B7  4.5K LF 3:2 Open Gate - 4.5K (4448x3096)");
    menu->setIcon("video");
    menu->setWrapsTitle(true);
    column->addWidget(menu);
    // The stretch takes the spare height, so the menu gets the height it asks for and is not
    // pulled taller by the column.
    column->addStretch(1);
    // The width hint is that of the title on one line. The widths tried below are measured from
    // it, so the test does not depend on the font's exact size.
    const int whole = menu->sizeHint().width();
    EXPECT_EQ(menu->heightForWidth(whole), 28);
    EXPECT_GT(menu->heightForWidth(whole - 20), 28);
    EXPECT_GT(menu->heightForWidth(whole / 3), menu->heightForWidth(whole - 20));
    // A word wider than the room breaks inside itself and still ends.
    EXPECT_GT(menu->heightForWidth(60), menu->heightForWidth(whole / 3));

    // The column's margins make the menu narrower than its holder, so the check below uses the
    // menu's actual width and not half of the hint.
    holder->setFixedWidth(whole / 2);
    layoutNow();
    EXPECT_EQ(menu->height(), menu->heightForWidth(menu->width()));
    EXPECT_GT(menu->height(), 28);

    menu->setWrapsTitle(false);
    layoutNow();
    EXPECT_FALSE(menu->hasHeightForWidth());
    EXPECT_EQ(menu->height(), 28);
}

TEST_F(CardwiseControlsTest, ControlsRenderInTheInputStyle) {
    auto* row = show(new QWidget, 520);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* menu = new CardwiseMenu(row);
    menu->setTitle("ARRI ALEXA 35 — a long camera title that must be shortened");
    menu->setIcon("camera.aperture");
    // Narrower than the title needs, so the picture shows the shortened form.
    menu->setFixedWidth(200);
    auto* field = new CardwiseNumberField(23.976, optionsFor(english), row);
    auto* stepper = new CardwiseStepper(1, 1, 8, "×", row);
    layout->addWidget(menu);
    layout->addWidget(field);
    layout->addWidget(stepper);
    QPalette palette = row->palette();
    // The row is filled with the app background, so the controls stand out from what lies behind
    // them in the picture.
    palette.setColor(QPalette::Window, DS::Color::appBg());
    row->setPalette(palette);
    row->setAutoFillBackground(true);
    layoutNow();

    const QImage image = row->grab().toImage();
    const QString path = QDir(QStringLiteral(REELKIT_TEST_OUTPUT_DIR)).filePath("planner-controls.png");
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    // Inside each control, away from text, lies the input colour.
    const QColor input = DS::Color::input();
    // The casts give the list one element type, which the loop needs because the two controls are
    // of different classes.
    for (QWidget* control : {static_cast<QWidget*>(menu), static_cast<QWidget*>(stepper)}) {
        // The point lies halfway across and 3 pixels below the top edge, past the border and above
        // the text. It is mapped into the row because the picture is of the row; this takes one
        // image pixel per widget unit.
        const QPoint inside = control->mapTo(row, QPoint(control->width() / 2, 3));
        const QColor seen = image.pixelColor(inside);
        // A difference of up to 3 per channel is allowed, so slight blending in the painting does
        // not fail the test.
        EXPECT_NEAR(seen.red(), input.red(), 3);
        EXPECT_NEAR(seen.green(), input.green(), 3);
        EXPECT_NEAR(seen.blue(), input.blue(), 3);
    }
}

} // namespace
} // namespace reelkit
