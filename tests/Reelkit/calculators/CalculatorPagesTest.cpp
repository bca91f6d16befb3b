// The exposure-delta page (both tabs) and the flicker-free page offscreen,
// over view models on in-memory defaults: what each shows for the cases a
// camera assistant meets, that a keystroke never loses the caret, and PNGs
// of the pages in their default and error states.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "calculators/CalculatorBoxes.h"
#include "calculators/CalculatorField.h"
#include "calculators/CalculatorPicker.h"
#include "calculators/ExposureDefaultEICell.h"
#include "calculators/ExposureDeltaView.h"
#include "calculators/ExposureDeltaViewModel.h"
#include "calculators/FlickerFreeView.h"
#include "calculators/FlickerFreeViewModel.h"
#include "core/SettingsStore.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSPage.h"
#include "design/DSRow.h"
#include "design/DSStyle.h"
#include "design/DSTabBar.h"
#include "design/DSTokens.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

// Matches the whole item text exactly, so a caller must pass the spacing and suffix as the menu
// shows them. A miss is recorded with ADD_FAILURE, which, unlike the ASSERT macros, may be used in
// a function that returns a value.
QAction* actionTitled(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions())
        if (action->text() == title) return action;
    ADD_FAILURE() << "no menu item " << title.toStdString();
    return nullptr;
}

// Reads the WindowText palette role, the one a QLabel draws its text with, so colour checks
// compare against design tokens without sampling pixels.
QColor textColor(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

// Renders the widget to a PNG for people to look at. The test checks that the file could be
// written and compares no pixels, so a changed layout does not fail here.
void savePng(QWidget* widget, const char* name) {
    // Each layout level posts its request to the next one up.
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
    // QStringLiteral pastes a prefix onto its argument, so REELKIT_TEST_OUTPUT_DIR has to be
    // defined by the build as a quoted string literal.
    const QString path =
        QDir(QStringLiteral(REELKIT_TEST_OUTPUT_DIR)).filePath(QString::fromLatin1(name));
    // QPixmap::save returns false when the directory does not exist or cannot be written, so a
    // wrong output path shows up as a test failure with the path in the message.
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
}

class CalculatorPagesTest : public ::testing::Test {
public:
    // Runs once before the first test of the suite. It dereferences qApp, so a QApplication must
    // already exist by then, and the theme stays applied for the later tests.
    static void SetUpTestSuite() { DS::applyTheme(*qApp); }

protected:
    // The order of these members matters. The store is built on dir and defaults, the view models
    // on the store, and the view on a view model. C++ destroys members in reverse, so whatever is
    // referred to outlives its user. Reordering them would break that.
    test::TempDir dir;
    MemoryUserDefaults defaults;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<ExposureDeltaViewModel> exposure;
    std::unique_ptr<FlickerFreeViewModel> flicker;
    std::unique_ptr<QWidget> view;

    // GoogleTest builds a new fixture object for each test, so settings written in one test are
    // not seen by the next. Both view models share the one store.
    void SetUp() override {
        store = std::make_unique<SettingsStore>(
            defaults, SettingsStore::Locations{dir / "support", dir / "home"});
        exposure = std::make_unique<ExposureDeltaViewModel>(*store);
        flicker = std::make_unique<FlickerFreeViewModel>(*store);
    }
    // Destroys the widgets while the view models they were built on are still alive.
    void TearDown() override { view.reset(); }

    void showExposure() {
        // May be called again within a test to reopen the page. The new page is built before the
        // assignment destroys the old one, so both exist for a moment on the same view model.
        // Widget pointers taken from the old page are dangling afterwards.
        view = std::make_unique<ExposureDeltaView>(*exposure);
        show();
    }
    void showFlicker() {
        view = std::make_unique<FlickerFreeView>(*flicker);
        show();
    }
    void show() {
        // A fixed size keeps the layout and the saved pictures the same from run to run. Events
        // are processed after show() so that pending layout work runs before a test reads widths
        // or visibility.
        view->resize(1280, 1500);
        view->show();
        QApplication::processEvents();
    }

    // Finds a descendant by object name and by type, at any depth. A miss is a non-fatal failure
    // and null is returned, since ASSERT macros need a void function. To check that a widget is
    // absent, call view->findChild directly, because part() would report the absence as a failure.
    template <class W> W* part(const QString& name) {
        auto* found = view->findChild<W*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    CalculatorTextField* field(const QString& name) { return part<CalculatorTextField>(name); }
    // isVisibleTo asks whether the widget would show if the page itself were shown. It turns false
    // when the widget or a container between it and the page is hidden, which is how the contents
    // of an inactive tab can be told apart.
    bool shown(const QString& name) { return part<QWidget>(name)->isVisibleTo(view.get()); }
    CalculatorReadout* readout(const QString& name) { return part<CalculatorReadout>(name); }
    // Returns the value text of a named readout. The caption beside it is read separately through
    // labelWidget().
    QString value(const QString& name) { return readout(name)->valueWidget()->text(); }

    /// Empties a field the way a user does: select all, then backspace.
    void clear(CalculatorTextField* target) {
        // Focus goes in first, as it would for a user, and later QTest::keyClicks calls then type
        // into the emptied line edit. Key events also make QLineEdit report a user edit, which a
        // plain setText would not.
        target->lineEdit()->setFocus();
        target->lineEdit()->selectAll();
        QTest::keyClick(target->lineEdit(), Qt::Key_Backspace);
    }
    void choose(CalculatorTextField* target, const QString& preset) {
        // Triggers the action directly, without opening the popup, so no modal menu loop blocks
        // the test.
        actionTitled(target->presetMenu(), preset)->trigger();
    }
    void choose(CalculatorPicker* target, const QString& title) {
        actionTitled(target->itemMenu(), title)->trigger();
    }
    // Copies the whole settings record, lets the callback change the screen-nits part and writes
    // the record back. Fields the callback leaves alone keep their values, so successive calls in
    // a test build on each other.
    void setNits(auto change) {
        auto settings = exposure->settings();
        change(settings.screenNits);
        exposure->setSettings(settings);
    }
    void showNitsTab() {
        // Goes through the tab button as a click would. Button 1 is the Screen NITs tab and button
        // 0 the delta tab.
        part<DSTabBar>(QStringLiteral("tabs"))->buttons()[1]->click();
        QApplication::processEvents();
    }
};

// --- Form controls ----------------------------------------------------------

TEST_F(CalculatorPagesTest, FieldsTakeTheirCameraColourAndShowAMenuOnlyWithPresets) {
    struct Case {
        std::unique_ptr<CalculatorTextField> field;
        QColor color;
        QString help;
    };
    // A plain array works here because each Case owns a unique_ptr and is initialised in place. A
    // std::vector filled from a braced list would have to copy the cases, which unique_ptr
    // forbids.
    Case cases[] = {
        {std::make_unique<ExposureField>(ExposureFieldTint::current), DS::Color::info(),
         QStringLiteral("Quick presets")},
        {std::make_unique<ExposureField>(ExposureFieldTint::desired), DS::Color::ok(),
         QStringLiteral("Quick presets")},
        {std::make_unique<FlickerFreeField>(DS::Font::mono(), QStringLiteral("1 to 120")),
         DS::Color::info(), QStringLiteral("Common frame rates")},
    };
    for (auto& c : cases) {
        auto& field = *c.field;
        EXPECT_EQ(field.colors().fill, DS::Color::withOpacity(c.color, 0.06));
        EXPECT_EQ(field.colors().border, DS::Color::withOpacity(c.color, 0.28));
        EXPECT_EQ(field.presetButton()->toolTip(), c.help);
        // The field must be on screen first. A child of a hidden widget reports isVisible() as
        // false whatever its own state, so the next check would pass without proving anything.
        field.show();
        EXPECT_FALSE(field.presetButton()->isVisible());

        // Starting from typed text shows that a preset replaces the content instead of adding to
        // it.
        field.setText(QStringLiteral("typed"));
        field.setPresets({QStringLiteral("0.6")});
        EXPECT_TRUE(field.presetButton()->isVisible());
        // Picking the same preset twice has to emit twice. The field does not filter repeats;
        // leaving an unchanged value unstored is checked at page level, in
        // PresetsWriteThroughAndAnEqualPresetStoresNothing.
        QSignalSpy edits(&field, &CalculatorTextField::edited);
        choose(&field, QStringLiteral("0.6"));
        choose(&field, QStringLiteral("0.6"));
        ASSERT_EQ(edits.count(), 2);
        EXPECT_EQ(edits.at(1).at(0).toString(), QStringLiteral("0.6"));
        EXPECT_EQ(field.text(), QStringLiteral("0.6"));

        // An empty list takes the button away again, so a field can gain and lose its menu during
        // its life.
        field.setPresets({});
        EXPECT_FALSE(field.presetButton()->isVisible());
    }
}

TEST_F(CalculatorPagesTest, DefaultEIChipsNameTheirBaseAndManualShowsTheNote) {
    ExposureDefaultEICell cell;
    // The cell is used alone here, without a page or view model. Its chips come from the options
    // for one camera and follow their order, low base first.
    cell.setOptions(defaultEIOptions(ExposureCameraPreset::sonyVenice1));
    const auto chips = cell.chips();
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0]->text(), QStringLiteral("EI 500"));
    EXPECT_EQ(chips[0]->toolTip(), QStringLiteral("Low Base EI"));
    EXPECT_EQ(chips[1]->text(), QStringLiteral("EI 2500"));
    QSignalSpy applied(&cell, &ExposureDefaultEICell::applied);
    chips[1]->click();
    ASSERT_EQ(applied.count(), 1);
    // The signal carries the whole ExposureDefaultEI in a QVariant, so the type has to be known to
    // Qt's meta-type system for value<>() to return the real record and not a default one.
    EXPECT_EQ(applied.at(0).at(0).value<ExposureDefaultEI>().value, 2500);

    // Setting options again replaces the old chips, so the pointers held in chips must not be used
    // after this line. With no options the cell shows a text note in their place.
    cell.setOptions(defaultEIOptions(ExposureCameraPreset::manual));
    EXPECT_TRUE(cell.chips().empty());
    ASSERT_TRUE(cell.findChild<QLabel*>());
    EXPECT_EQ(cell.findChild<QLabel*>()->text(), QStringLiteral("Manual EI"));
}

// --- Exposure Delta tab ---------------------------------------------------

TEST_F(CalculatorPagesTest, ExposureDefaultsMatchWithZeroStopsAndCollapsedJson) {
    showExposure();
    auto* head = view->findChild<DSPageHead*>();
    EXPECT_EQ(head->subtitleLabel()->text(),
              QStringLiteral("Compare Camera A exposure against Camera B."));
    auto* total = part<QLabel>(QStringLiteral("totalSentence"));
    EXPECT_EQ(total->text(), QStringLiteral("Camera A matches Camera B"));
    EXPECT_EQ(textColor(total), DS::Color::text1());
    // The second caption is "Shutter Angle" because the default mode enters angles. It changes to
    // "Shutter Speed" in speed mode and to plain "Shutter" when the result cannot be calculated.
    const QStringList labels{"Frame Rate", "Shutter Angle", "T-stop", "ND", "EI", "Total"};
    for (int i = 1; i <= 6; ++i) {
        // The readouts are named from fact1 to fact6 while the list counts from 0, hence labels[i
        // - 1]. A zero difference is written without a sign, whereas a positive one gets a plus,
        // as in "+1.03 stops".
        auto* box = readout(QStringLiteral("fact%1").arg(i));
        EXPECT_EQ(box->labelWidget()->text(), labels[i - 1]);
        EXPECT_EQ(box->valueWidget()->text(), QStringLiteral("0.00 stops"));
        EXPECT_EQ(textColor(box->valueWidget()), DS::Color::text1());
    }
    EXPECT_FALSE(shown(QStringLiteral("defaultsRowLabel")));
    EXPECT_FALSE(shown(QStringLiteral("validationPanel")));
    EXPECT_EQ(part<QPushButton>(QStringLiteral("jsonToggle"))->text(),
              QStringLiteral("Show formatted JSON output"));
    EXPECT_EQ(part<QLabel>(QStringLiteral("jsonChevron"))->property("symbol").toString(),
              QStringLiteral("chevron.down"));
    EXPECT_FALSE(shown(QStringLiteral("jsonScroll")));
    savePng(view.get(), "exposure-delta-default.png");
}

TEST_F(CalculatorPagesTest, ClearingCameraBTStopReportsAndBlanksTheFacts) {
    showExposure();
    clear(field(QStringLiteral("desiredTStop")));
    // The empty text is stored as typed and not replaced by a default. Validation then reports it,
    // so the user can go on typing in the field.
    EXPECT_EQ(exposure->settings().desired.tStop, "");

    auto* panel = part<CalculatorPanel>(QStringLiteral("validationPanel"));
    EXPECT_TRUE(panel->isVisibleTo(view.get()));
    EXPECT_EQ(panel->title(), QStringLiteral("Validation issues"));
    EXPECT_EQ(panel->lines(),
              std::vector<QString>{QStringLiteral("Camera B T-stop must be greater than 0")});
    // One bad field blanks all six facts, including those whose own inputs are still valid. The
    // second caption also falls back to "Shutter" without naming a mode.
    const QStringList labels{"Frame Rate", "Shutter", "T-stop", "ND", "EI", "Total"};
    for (int i = 1; i <= 6; ++i) {
        auto* box = readout(QStringLiteral("fact%1").arg(i));
        EXPECT_EQ(box->labelWidget()->text(), labels[i - 1]);
        EXPECT_EQ(box->valueWidget()->text(), QStringLiteral("n/a"));
    }
    auto* total = part<QLabel>(QStringLiteral("totalSentence"));
    EXPECT_EQ(total->text(), QStringLiteral("Camera A exposure cannot be calculated"));
    // A result that cannot be calculated keeps the neutral colour; the accent is for a real
    // difference.
    EXPECT_EQ(textColor(total), DS::Color::text1());
    savePng(view.get(), "exposure-delta-error.png");
}

TEST_F(CalculatorPagesTest, TypingAnAngleKeepsTheCaretAndSpeedModeShowsItsTime) {
    showExposure();
    // QApplication::focusWidget() reports a widget of the active window, so without this the focus
    // check below could see null.
    view->activateWindow();
    auto* angle = field(QStringLiteral("baseShutter"));
    clear(angle);
    // Each of the three keystrokes goes through the model before the next one arrives. If a
    // refresh rebuilt the line edit or moved the focus, later digits would be lost or the checks
    // on text, focus and caret would fail.
    QTest::keyClicks(angle->lineEdit(), QStringLiteral("180"));
    EXPECT_EQ(angle->text(), QStringLiteral("180"));
    EXPECT_EQ(QApplication::focusWidget(), angle->lineEdit());
    EXPECT_EQ(angle->lineEdit()->cursorPosition(), 3);
    // The speed is derived from the angle and the frame rate: 360 / 180 × 24 fps = 48, stored as
    // "1/48.0".
    EXPECT_EQ(exposure->settings().base.shutterSpeed, "1/48.0");

    // Button 1 switches to speed entry. The same field then shows the derived shutter speed
    // instead of the angle, and its placeholder, row label and fact caption change with it.
    part<DSSegmented>(QStringLiteral("shutterMode"))->buttons()[1]->click();
    EXPECT_EQ(angle->text(), QStringLiteral("1/48.0"));
    EXPECT_EQ(angle->lineEdit()->placeholderText(), QStringLiteral("1/48"));
    EXPECT_EQ(part<QLabel>(QStringLiteral("shutterRowLabel"))->text(),
              QStringLiteral("Shutter Speed"));
    EXPECT_EQ(readout(QStringLiteral("fact2"))->labelWidget()->text(),
              QStringLiteral("Shutter Speed"));
}

TEST_F(CalculatorPagesTest, QuickPresetsAddMenusOnlyWhereTheyBelong) {
    showExposure();
    // Field names are the side followed by the key, so "base" and "OffSpeedFps" give
    // "baseOffSpeedFps". The loops depend on both cameras using the same naming.
    for (const char* side : {"base", "desired"})
        for (const char* key : {"Fps", "OffSpeedFps", "Nd", "Shutter", "TStop", "Ei"})
            EXPECT_TRUE(field(QLatin1String(side) + QLatin1String(key))->presets().isEmpty())
                << side << key;

    part<DSCheck>(QStringLiteral("useQuickPresets"))->click();
    EXPECT_TRUE(exposure->settings().useQuickPresets);
    for (const char* side : {"base", "desired"}) {
        // The two frame-rate fields stay without menus even when quick presets are on.
        for (const char* key : {"Fps", "OffSpeedFps"})
            EXPECT_TRUE(field(QLatin1String(side) + QLatin1String(key))->presets().isEmpty())
                << side << key;
        for (const char* key : {"Nd", "Shutter", "TStop", "Ei"}) {
            auto* withMenu = field(QLatin1String(side) + QLatin1String(key));
            EXPECT_FALSE(withMenu->presets().isEmpty()) << side << key;
            EXPECT_TRUE(withMenu->presetButton()->isVisibleTo(view.get())) << side << key;
        }
    }
    EXPECT_EQ(field(QStringLiteral("baseTStop"))->presets().first(), QStringLiteral("1"));

    // In speed mode the shutter field loses its menu although quick presets are still on, so the
    // list depends on both the check box and the mode.
    part<DSSegmented>(QStringLiteral("shutterMode"))->buttons()[1]->click();
    EXPECT_TRUE(field(QStringLiteral("baseShutter"))->presets().isEmpty());
    EXPECT_FALSE(field(QStringLiteral("baseShutter"))->presetButton()->isVisibleTo(view.get()));

    // Switching presets off removes the menus but leaves the field contents alone: the EI still
    // reads 800.
    part<DSCheck>(QStringLiteral("useQuickPresets"))->click();
    EXPECT_TRUE(field(QStringLiteral("baseEi"))->presets().isEmpty());
    EXPECT_EQ(field(QStringLiteral("baseEi"))->text(), QStringLiteral("800"));
}

TEST_F(CalculatorPagesTest, PresetsWriteThroughAndAnEqualPresetStoresNothing) {
    showExposure();
    part<DSCheck>(QStringLiteral("useQuickPresets"))->click();
    // The first edit of a side also fills in its derived shutter speed.
    choose(field(QStringLiteral("baseTStop")), QStringLiteral("2.8"));
    // The spy starts after the first pick, so it counts the second, identical pick alone. Started
    // earlier, it would also see the change made by the first pick.
    QSignalSpy changes(exposure.get(), &ExposureDeltaViewModel::settingsChanged);
    choose(field(QStringLiteral("baseTStop")), QStringLiteral("2.8"));
    EXPECT_EQ(changes.count(), 0);

    // Camera A is at T2.8 and Camera B now at T4, with the rest equal. The difference is 2 ×
    // log2(4 / 2.8) = 1.03 stops, and A is brighter because its iris is wider.
    choose(field(QStringLiteral("desiredTStop")), QStringLiteral("4"));
    EXPECT_EQ(exposure->settings().desired.tStop, "4");
    EXPECT_EQ(field(QStringLiteral("desiredTStop"))->text(), QStringLiteral("4"));
    EXPECT_EQ(part<QLabel>(QStringLiteral("totalSentence"))->text(),
              QStringLiteral("Camera A is 1.03 stops brighter than Camera B"));
    EXPECT_EQ(textColor(part<QLabel>(QStringLiteral("totalSentence"))), DS::Color::accent());
}

TEST_F(CalculatorPagesTest, ACameraWithBaseEIsShowsChipsBesideManualEI) {
    showExposure();
    auto* camera = part<ExposureCameraPresetMenu>(QStringLiteral("baseCamera"));
    EXPECT_EQ(camera->faceText(), QStringLiteral("Manual"));
    EXPECT_EQ(camera->checkedTitle(), QStringLiteral("Manual"));
    // Picking a camera on one side is enough to show the defaults row. The other side is still on
    // Manual, so its cell holds the note and no chips.
    choose(camera, QStringLiteral("Sony Venice 2"));
    EXPECT_EQ(exposure->cameraPreset(ExposureSide::base), ExposureCameraPreset::sonyVenice2);
    EXPECT_EQ(camera->faceText(), QStringLiteral("Sony Venice 2"));
    EXPECT_TRUE(shown(QStringLiteral("defaultsRowLabel")));

    const auto chips = part<ExposureDefaultEICell>(QStringLiteral("baseDefaultEI"))->chips();
    ASSERT_FALSE(chips.empty());
    EXPECT_TRUE(chips.front()->text().startsWith(QStringLiteral("EI ")));
    auto* manual = part<ExposureDefaultEICell>(QStringLiteral("desiredDefaultEI"));
    EXPECT_TRUE(manual->chips().empty());
    auto* note = manual->findChild<QLabel*>();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), QStringLiteral("Manual EI"));

    // Drops the three characters "EI " and keeps the number, which is what a click must write to
    // both the settings and the EI field. Taking the value from the chip avoids fixing this
    // camera's numbers in the test.
    const QString chipValue = chips.back()->text().mid(3);
    chips.back()->click();
    EXPECT_EQ(QString::fromStdString(exposure->settings().base.ei), chipValue);
    EXPECT_EQ(field(QStringLiteral("baseEi"))->text(), chipValue);
}

TEST_F(CalculatorPagesTest, TotalIsHighlightedFromHalfAHundredthOfAStop) {
    showExposure();
    struct Case {
        double stops;
        QString sentence;
        QColor color;
    };
    // The threshold is where two decimals stop reading 0.00. A difference of 0.004 rounds to 0.00
    // and counts as a match. The other two lie just beyond 0.005, not exactly on it, so a tiny
    // floating-point error cannot decide the case. The sentence shows the size and puts the sign
    // into "brighter" or "darker".
    const Case cases[] = {
        {0.004, QStringLiteral("Camera A matches Camera B"), DS::Color::text1()},
        {0.00500001, QStringLiteral("Camera A is 0.01 stops brighter than Camera B"),
         DS::Color::accent()},
        {-0.00500001, QStringLiteral("Camera A is 0.01 stops darker than Camera B"),
         DS::Color::accent()},
    };
    for (const auto& c : cases) {
        // With the other fields equal, an EI of 800 × 2^stops produces exactly the wanted
        // difference; 0.004 stops, for example, gives about 802.22 against 800. Twelve decimals
        // keep rounding of the text from pushing a case back across the threshold.
        exposure->setField(ExposureSide::base, ExposureSideField::ei,
                           fmt::format("{:.12f}", 800 * std::exp2(c.stops)));
        auto* total = part<QLabel>(QStringLiteral("totalSentence"));
        EXPECT_EQ(total->text(), c.sentence) << c.stops;
        EXPECT_EQ(textColor(total), c.color) << c.stops;
        EXPECT_EQ(textColor(readout(QStringLiteral("fact5"))->valueWidget()), c.color) << c.stops;
        EXPECT_EQ(textColor(readout(QStringLiteral("fact6"))->valueWidget()), c.color) << c.stops;
    }
}

TEST_F(CalculatorPagesTest, DefaultsResetTheWholeRecordOnDeltaAndOnlyTheWallOnScreenNits) {
    showExposure();
    // Changes four separate parts of the record, the preset switch, the JSON panel, a camera field
    // and the wall values, so that the comparison with the defaults shows the reset covers them
    // together.
    part<DSCheck>(QStringLiteral("useQuickPresets"))->click();
    part<QPushButton>(QStringLiteral("jsonToggle"))->click();
    exposure->setField(ExposureSide::base, ExposureSideField::tStop, "4");
    setNits([](ScreenNitsValues& values) { values.nits = "100"; });

    part<DSButton>(QStringLiteral("defaults"))->click();
    EXPECT_EQ(exposure->settings(), ExposureSettings::defaults());
    EXPECT_FALSE(part<DSCheck>(QStringLiteral("useQuickPresets"))->isOn());

    // The same kind of edits are made again, because the first reset cleared them. From the Screen
    // NITs tab, Defaults must restore the wall values and leave Camera A's T4 alone.
    exposure->setField(ExposureSide::base, ExposureSideField::tStop, "4");
    setNits([](ScreenNitsValues& values) {
        values.nits = "100";
        values.targetEI = 1600;
    });
    showNitsTab();
    part<DSButton>(QStringLiteral("defaults"))->click();
    EXPECT_EQ(exposure->settings().screenNits, ScreenNitsValues::defaults());
    EXPECT_EQ(exposure->settings().base.tStop, "4");
    EXPECT_EQ(field(QStringLiteral("nits"))->text(), QStringLiteral("265"));
}

TEST_F(CalculatorPagesTest, JsonPanelStateOutlivesThePageWhileTheTabStartsOver) {
    showExposure();
    // The expanded state is written to the settings, which live in the view model, so it survives
    // when the page is destroyed.
    part<QPushButton>(QStringLiteral("jsonToggle"))->click();
    EXPECT_TRUE(exposure->settings().jsonExpanded);
    EXPECT_TRUE(shown(QStringLiteral("jsonScroll")));
    EXPECT_EQ(part<QLabel>(QStringLiteral("jsonText"))->text(),
              QString::fromStdString(exposure->outputJSON()));
    // Plain text stops QLabel from detecting markup in the output, and with wrapping off the
    // formatted lines keep their own breaks and scroll sideways.
    EXPECT_EQ(part<QLabel>(QStringLiteral("jsonText"))->textFormat(), Qt::PlainText);
    EXPECT_FALSE(part<QLabel>(QStringLiteral("jsonText"))->wordWrap());
    part<DSCheck>(QStringLiteral("useQuickPresets"))->click();
    savePng(view.get(), "exposure-delta-json-presets.png");
    showNitsTab();

    // Builds a second page on the same view model. The chosen tab belongs to the page and starts
    // again at delta, while the JSON panel opens expanded from the stored settings.
    showExposure();
    // The fixture holds the page as a QWidget. The cast is valid because showExposure() has just
    // stored an ExposureDeltaView there.
    auto* page = static_cast<ExposureDeltaView*>(view.get());
    EXPECT_EQ(page->activeTab(), ExposureDeltaView::ExposureDeltaTab::delta);
    EXPECT_TRUE(shown(QStringLiteral("settingsCompare")));
    EXPECT_FALSE(shown(QStringLiteral("screenNits")));
    EXPECT_EQ(part<QPushButton>(QStringLiteral("jsonToggle"))->text(),
              QStringLiteral("Hide formatted JSON output"));
    EXPECT_EQ(part<QLabel>(QStringLiteral("jsonChevron"))->property("symbol").toString(),
              QStringLiteral("chevron.up"));
    EXPECT_TRUE(shown(QStringLiteral("jsonScroll")));
}

// --- Screen NITs tab ------------------------------------------------------

TEST_F(CalculatorPagesTest, ScreenNitsSolvesAWallThatNeedsTwoStopsOfND) {
    showExposure();
    showNitsTab();
    EXPECT_EQ(view->findChild<DSPageHead*>()->subtitleLabel()->text(),
              QStringLiteral("Solve the EI that exposes an LED wall from its measured nits."));
    EXPECT_TRUE(shown(QStringLiteral("useQuickPresets")));
    savePng(view.get(), "screen-nits-default.png");

    // The expected EI fits 12.5 × 2.8² × 48 / (100 × 0.18) = 261.3, where 48 comes from 24 fps at
    // 180°.
    setNits([](ScreenNitsValues& values) {
        values.nits = "100";
        values.tStop = 2.8;
        values.fps = "24";
        values.shutterAngle = "180";
    });
    EXPECT_EQ(part<QWidget>(QStringLiteral("requiredEI"))
                  ->findChild<QLabel*>(QStringLiteral("value"))
                  ->text(),
              QStringLiteral("261"));
    // The nearest listed EI is 250, and log2(250 / 261.3) = -0.06. The minus sign means the listed
    // value is below the exact one.
    EXPECT_EQ(value(QStringLiteral("nearestEI")),
              QStringLiteral("EI 250 · -0.06 stops vs exact solve"));
    EXPECT_EQ(textColor(readout(QStringLiteral("nearestEI"))->valueWidget()), DS::Color::accent());
    EXPECT_EQ(readout(QStringLiteral("ndToTarget"))->labelWidget()->text(),
              QStringLiteral("ND to hit EI 800"));
    // Going from 261.3 up to the target of 800 takes log2(800 / 261.3) = 1.61 stops of light away.
    // The nearest filter is 2 stops, or ND 0.6, so the residual is 2 - 1.61 = +0.39: slightly too
    // much ND.
    EXPECT_EQ(value(QStringLiteral("ndToTarget")), QStringLiteral("+1.61 stops"));
    EXPECT_EQ(value(QStringLiteral("nearestND")), QStringLiteral("ND 0.6 (2 stops)"));
    EXPECT_EQ(value(QStringLiteral("residual")), QStringLiteral("+0.39 stops"));
    EXPECT_EQ(textColor(readout(QStringLiteral("residual"))->valueWidget()), DS::Color::accent());
    savePng(view.get(), "screen-nits-nd.png");
}

TEST_F(CalculatorPagesTest, ScreenNitsUnderTargetAndBarelyTooBrightWalls) {
    showExposure();
    showNitsTab();
    // Here the solved EI is about 1067, above the target of 800. The gap is log2(1067 / 800) =
    // 0.42 stops, and since ND takes light away, the page offers advice in place of a filter.
    setNits([](ScreenNitsValues& values) {
        values.nits = "50";
        values.tStop = 4;
        values.fps = "24";
    });
    auto* under = part<CalculatorPanel>(QStringLiteral("underTarget"));
    EXPECT_EQ(under->title(), QStringLiteral("Under EI 800 by 0.42 stops — ND won't help."));
    EXPECT_EQ(under->lines(), std::vector<QString>{QStringLiteral(
                                  "Open the iris, brighten the wall, or widen the shutter.")});
    // Looks up the readout directly because its absence is the expected result. It must not exist
    // at all, not merely be hidden.
    EXPECT_FALSE(view->findChild<CalculatorReadout*>(QStringLiteral("nearestND")));

    // A gray patch whose required EI sits 0.2 stop under the target: any ND
    // would leave it further off than none.
    const double required = 800 / std::exp2(0.2);
    // Turns the solve around to find the luminance that yields the wanted EI: 12.5 × 2.8² × 48 /
    // 696.4 is about 6.754 nits. The frame rate of 24 is kept from the previous call. Nine
    // decimals keep the result at 0.20 stops after the text is parsed again.
    setNits([&](ScreenNitsValues& values) {
        values.patchType = ScreenNitsPatchType::gray;
        values.tStop = 2.8;
        values.nits = fmt::format("{:.9f}", 12.5 * 2.8 * 2.8 * 48 / required);
    });
    EXPECT_FALSE(view->findChild<CalculatorPanel*>(QStringLiteral("underTarget")));
    EXPECT_EQ(value(QStringLiteral("ndToTarget")), QStringLiteral("+0.20 stops"));
    // Choosing no filter leaves 0 - 0.20 = -0.20 stops, so the residual is negative where too much
    // ND would make it positive.
    EXPECT_EQ(value(QStringLiteral("nearestND")), QStringLiteral("ND 0.0 (0 stops)"));
    EXPECT_EQ(value(QStringLiteral("residual")), QStringLiteral("-0.20 stops"));
}

TEST_F(CalculatorPagesTest, ScreenNitsInvalidInputNamesTheShutterMode) {
    showExposure();
    showNitsTab();
    clear(field(QStringLiteral("nits")));
    auto* invalid = part<CalculatorPanel>(QStringLiteral("invalidInput"));
    EXPECT_EQ(invalid->title(), QStringLiteral("Validation issues"));
    EXPECT_EQ(invalid->lines(),
              std::vector<QString>{QStringLiteral(
                  "Patch luminance, frame rate, and shutter angle must be numbers > 0.")});
    savePng(view.get(), "screen-nits-error.png");

    // Changing the mode does not repair the empty luminance, so the error stays but its wording
    // now speaks of shutter speed and the accepted forms.
    part<DSSegmented>(QStringLiteral("nitsShutterMode"))->buttons()[1]->click();
    EXPECT_EQ(part<DSRow>(QStringLiteral("nitsShutterRow"))->labelWidget()->text(),
              QStringLiteral("Shutter Speed"));
    EXPECT_EQ(field(QStringLiteral("nitsShutter"))->lineEdit()->placeholderText(),
              QStringLiteral("1/48"));
    // Looked up again by name instead of reusing the earlier pointer, so the check holds whether
    // the page updated the panel or built a new one.
    EXPECT_EQ(part<CalculatorPanel>(QStringLiteral("invalidInput"))->lines(),
              std::vector<QString>{QStringLiteral(
                  "Patch luminance must be a number > 0 and shutter speed a valid value "
                  "(use 1/48 or 0.0208).")});
}

TEST_F(CalculatorPagesTest, ScreenNitsPickersShowValuesOutsideTheirLists) {
    showExposure();
    showNitsTab();
    auto* tStop = part<ScreenNitsMenuPicker>(QStringLiteral("nitsTStop"));
    auto* target = part<ScreenNitsMenuPicker>(QStringLiteral("targetEI"));
    EXPECT_EQ(tStop->faceText(), QStringLiteral("T8"));
    EXPECT_EQ(tStop->checkedTitle(), QStringLiteral("T8"));
    EXPECT_EQ(target->checkedTitle(), QStringLiteral("EI 800"));

    // Neither T3.5 nor EI 900 is in its menu. The face must still show the stored value, and no
    // item may be checked, which checkedTitle() reports as an empty string. Snapping to a listed
    // neighbour would misstate the setting.
    setNits([](ScreenNitsValues& values) {
        values.tStop = 3.5;
        values.targetEI = 900;
    });
    EXPECT_EQ(tStop->faceText(), QStringLiteral("T3.5"));
    EXPECT_EQ(tStop->checkedTitle(), QString());
    EXPECT_EQ(target->faceText(), QStringLiteral("EI 900"));
    EXPECT_EQ(target->checkedTitle(), QString());

    QSignalSpy changes(exposure.get(), &ExposureDeltaViewModel::settingsChanged);
    // The first pick moves the target from 900 to 1600 and the second finds it already there, so
    // the two picks give one change signal.
    choose(target, QStringLiteral("EI 1600"));
    EXPECT_EQ(exposure->settings().screenNits.targetEI, 1600);
    choose(target, QStringLiteral("EI 1600"));
    EXPECT_EQ(changes.count(), 1);

    EXPECT_TRUE(field(QStringLiteral("nitsFps"))->presets().isEmpty());
    part<DSCheck>(QStringLiteral("useQuickPresets"))->click();
    // These counts are fixed by the preset lists, so adding or removing an entry means updating
    // them here. The luminance field has no menu even with quick presets on.
    EXPECT_EQ(field(QStringLiteral("nitsFps"))->presets().size(), 9);
    EXPECT_EQ(field(QStringLiteral("nitsShutter"))->presets().size(), 7);
    EXPECT_TRUE(field(QStringLiteral("nits"))->presets().isEmpty());
}

// --- FlickerFree ------------------------------------------------------------

TEST_F(CalculatorPagesTest, FlickerDefaultsRecommend144AndOffer288) {
    showFlicker();
    EXPECT_EQ(value(QStringLiteral("contextFps")), QStringLiteral("48 fps"));
    // Without a country the context row is not created, so a direct lookup is used to check for
    // its absence.
    EXPECT_FALSE(view->findChild<CalculatorReadout*>(QStringLiteral("contextCountry")));
    EXPECT_EQ(value(QStringLiteral("contextSource")),
              QStringLiteral("60 Hz (Americas) · flickers at 120 Hz"));
    EXPECT_EQ(part<QLabel>(QStringLiteral("optionsHeading"))->text(),
              QStringLiteral("Flicker-free shutter angles"));

    // A 60 Hz supply flickers at 120 Hz, and a shutter is flicker-free when it covers whole
    // flicker periods: 360 × 48 / 120 = 144° for one. The exposure is 144 / 360 / 48 = 1/120 s,
    // and against 180° it is log2(144 / 180) = -0.32 stops.
    auto* first = part<QWidget>(QStringLiteral("option0"));
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("angle"))->text(), QStringLiteral("144°"));
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("badge"))->text(),
              QStringLiteral("nearest 180°"));
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("speed"))->text(), QStringLiteral("1/120"));
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("stops"))->text(),
              QStringLiteral("-0.32 stops"));
    // Two periods give 288°, and three would give 432°, beyond a full turn, so the options end
    // here. It is 108° from 180° while 144° is 36° away, so it carries no badge. Its exposure is
    // log2(288 / 180) = +0.68 stops.
    auto* second = part<QWidget>(QStringLiteral("option1"));
    EXPECT_EQ(second->findChild<QLabel*>(QStringLiteral("angle"))->text(), QStringLiteral("288°"));
    EXPECT_FALSE(second->findChild<QLabel*>(QStringLiteral("badge")));
    EXPECT_EQ(second->findChild<QLabel*>(QStringLiteral("stops"))->text(),
              QStringLiteral("+0.68 stops"));
    savePng(view.get(), "flicker-free-default.png");
}

TEST_F(CalculatorPagesTest, FlickerResultFollowsTheFrameRateAndSource) {
    showFlicker();
    struct Case {
        const char* fps;
        FlickerSource source;
        const char* panel;
        QString title;
        std::vector<QString> lines;
    };
    // At 25 fps a 50 Hz supply gives 100 / 25 = 4 whole periods per frame, so any angle works. At
    // 120 fps one period would need 360 × 120 / 100 = 432°, which no shutter has; at 200 Hz it
    // needs 216°, hence the suggestion. The comma in "23,976" is rejected as a decimal sign, and
    // empty input gets its own message.
    const Case cases[] = {
        {"23,976",
         FlickerSource::hz60,
         "messagePanel",
         QStringLiteral("Check your inputs"),
         {QStringLiteral("Frame rate must be a number.")}},
        {"",
         FlickerSource::hz60,
         "messagePanel",
         QStringLiteral("Check your inputs"),
         {QStringLiteral("Enter a frame rate.")}},
        {"25",
         FlickerSource::hz50,
         "successPanel",
         QStringLiteral("All shutter angles are safe"),
         {QStringLiteral("The flicker frequency is locked to this frame rate, so every frame sees "
                         "the source the "
                         "same way. Any shutter angle is flicker-free."),
          QStringLiteral("180° is the standard choice.")}},
        {"120",
         FlickerSource::hz50,
         "messagePanel",
         QStringLiteral("No flicker-free angle"),
         {QStringLiteral(
              "No valid shutter angle under 360° for this FPS/frequency pair. Try a higher flicker "
              "frequency multiple."),
          QStringLiteral("Suggested: 200 Hz gives 216°.")}},
    };
    auto* fps = field(QStringLiteral("fps"));
    for (const auto& c : cases) {
        // The source is picked before the rate is typed, and the field is cleared each time round,
        // so a case does not inherit the previous one's values. For the empty rate keyClicks sends
        // nothing and the field stays cleared.
        choose(part<FlickerSourceMenu>(QStringLiteral("source")),
               FlickerSourceMenu::label(c.source));
        clear(fps);
        QTest::keyClicks(fps->lineEdit(), QString::fromUtf8(c.fps));
        // The stored rate is the text as typed, including input that does not parse.
        EXPECT_EQ(flicker->settings().fps, c.fps);
        auto* panel = part<CalculatorPanel>(QString::fromLatin1(c.panel));
        EXPECT_EQ(panel->title(), c.title) << c.fps;
        EXPECT_EQ(panel->lines(), c.lines) << c.fps;
        // Wrapping one side in a string_view compares the characters; two const char pointers
        // would be compared by address.
        if (c.fps == std::string_view("23,976")) savePng(view.get(), "flicker-free-error.png");
    }
}

TEST_F(CalculatorPagesTest, FlickerCountriesSetTheSourceAndJapanExplainsItsTwoGrids) {
    showFlicker();
    auto* country = part<CountryMenu>(QStringLiteral("country"));
    // With no country set, the face shows a dimmed prompt while the menu has its "None" entry
    // checked.
    EXPECT_EQ(country->faceText(), QStringLiteral("Select country (optional)"));
    EXPECT_EQ(textColor(country->findChild<CalculatorElidedLabel*>()), DS::Color::text3());
    EXPECT_EQ(country->checkedTitle(), QStringLiteral("None"));
    EXPECT_FALSE(shown(QStringLiteral("regionNote")));

    // Item titles have two spaces before the bracket, and the lookup needs them exactly. The
    // stored setting is the bare name "Japan", without the frequencies.
    choose(country, QStringLiteral("Japan  (50 Hz / 60 Hz)"));
    EXPECT_EQ(flicker->settings().country, "Japan");
    EXPECT_TRUE(shown(QStringLiteral("regionNote")));
    EXPECT_TRUE(
        part<QLabel>(QStringLiteral("regionNote"))
            ->text()
            .startsWith(QStringLiteral("Japan uses 50 Hz and 60 Hz in different regions.")));
    EXPECT_EQ(value(QStringLiteral("contextCountry")), QStringLiteral("Japan"));
    EXPECT_EQ(flicker->settings().flickerSource, FlickerSource::hz60);

    // Germany has a single frequency, so the pick moves the source to 50 Hz and the regional note
    // disappears.
    choose(country, QStringLiteral("Germany  (50 Hz)"));
    EXPECT_FALSE(shown(QStringLiteral("regionNote")));
    EXPECT_EQ(part<FlickerSourceMenu>(QStringLiteral("source"))->faceText(),
              QStringLiteral("50 Hz (Europe)"));
    EXPECT_EQ(country->checkedTitle(), QStringLiteral("Germany  (50 Hz)"));

    // "None" is stored as an empty string, not as the word.
    choose(country, QStringLiteral("None"));
    EXPECT_EQ(flicker->settings().country, "");
}

TEST_F(CalculatorPagesTest, ImportedCountryTextIsShownAsPlainText) {
    // The settings are written before the page exists, as they would be after an import, so the
    // name never went through the country menu.
    auto settings = flicker->settings();
    settings.country = "<b>Atlantis</b>";
    flicker->setSettings(settings);
    showFlicker();
    auto* row = readout(QStringLiteral("contextCountry"));
    // By default QLabel treats text that looks like HTML as rich text, and the tags would then
    // vanish and turn the name bold. Both places that show the country therefore have to be set to
    // plain text.
    EXPECT_EQ(row->valueWidget()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->valueWidget()->text(), QStringLiteral("<b>Atlantis</b>"));
    auto* country = part<CountryMenu>(QStringLiteral("country"));
    EXPECT_EQ(country->faceText(), QStringLiteral("<b>Atlantis</b>"));
    EXPECT_EQ(country->findChild<CalculatorElidedLabel*>()->textFormat(), Qt::PlainText);
    // An unknown country checks no menu item and brings up no regional note, but its name is still
    // shown as stored.
    EXPECT_EQ(country->checkedTitle(), QString());
    EXPECT_FALSE(shown(QStringLiteral("regionNote")));
}

TEST_F(CalculatorPagesTest, FlickerControlsAndSectionsStopAtTheirWidths) {
    showFlicker();
    // Wider than the content needs, so the controls and sections would stretch if their maximum
    // widths were not applied.
    view->resize(1600, 1200);
    QApplication::processEvents();
    EXPECT_EQ(field(QStringLiteral("fps"))->width(), FlickerFreeField::maximumFieldWidth);
    EXPECT_EQ(part<QWidget>(QStringLiteral("country"))->width(),
              FlickerFreeField::maximumFieldWidth);
    EXPECT_EQ(part<QWidget>(QStringLiteral("source"))->width(),
              FlickerFreeField::maximumFieldWidth);
    EXPECT_EQ(part<QWidget>(QStringLiteral("inputs"))->width(), FlickerFreeView::contentWidth);
    EXPECT_EQ(part<QWidget>(QStringLiteral("results"))->width(), FlickerFreeView::contentWidth);
    // x() is relative to the parent widget; equal values keep the left edges of the two sections
    // in line when the page is wider than its content.
    EXPECT_EQ(part<QWidget>(QStringLiteral("inputs"))->x(),
              part<QWidget>(QStringLiteral("results"))->x());

    auto* fps = field(QStringLiteral("fps"));
    // This field has its menu from the start, with no quick-presets switch to turn on first. The
    // check is fatal because the next step picks from that menu.
    ASSERT_EQ(fps->presets().size(), 15);
    choose(fps, QStringLiteral("25"));
    EXPECT_EQ(flicker->settings().fps, "25");
    // The reset must reach the visible field as well as the stored record, so the text goes back
    // from 25 to 48.
    part<DSButton>(QStringLiteral("defaults"))->click();
    EXPECT_EQ(flicker->settings(), FlickerFreeSettings::defaults());
    EXPECT_EQ(fps->text(), QStringLiteral("48"));
}

// --- In a German locale ---------------------------------------------------

/// Switches the process and Qt locales to German for one test.
class GermanLocale {
public:
    // setlocale with a null name only queries, and the pointer it returns may be overwritten by
    // the next call, so the name is copied into a string before the locale is changed.
    GermanLocale()
        : m_saved(std::setlocale(LC_ALL, nullptr)) {
        // setlocale returns null and leaves the C locale as it was when the system lacks this one.
        // Tests read that through active() and skip.
        m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    // Runs on leaving the test body, also after a skip or a fatal assertion, so the German C
    // locale does not reach later tests.
    ~GermanLocale() {
        std::setlocale(LC_ALL, m_saved.c_str());
        QLocale::setDefault(QLocale::c());
    }
    bool active() const { return m_active; }

private:
    std::string m_saved;
    bool m_active = false;
};

TEST_F(CalculatorPagesTest, GermanLocaleReadsAndWritesPointDecimals) {
    // Must be created before the page and live until the end of the test, so that building, typing
    // and formatting all happen under the German settings.
    GermanLocale german;
    if (!german.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";

    showFlicker();
    auto* fps = field(QStringLiteral("fps"));
    clear(fps);
    QTest::keyClicks(fps->lineEdit(), QStringLiteral("23.976"));
    EXPECT_EQ(value(QStringLiteral("contextFps")), QStringLiteral("23.976 fps"));
    // 120 / 23.976 is about 5.005, not a whole number, yet success is expected: the near match to
    // five flicker periods per frame counts as locked. Reading the point as a German grouping mark
    // would give 23976 and a different result.
    EXPECT_TRUE(view->findChild<CalculatorPanel*>(QStringLiteral("successPanel")));
    clear(fps);
    QTest::keyClicks(fps->lineEdit(), QStringLiteral("24"));
    choose(part<FlickerSourceMenu>(QStringLiteral("source")), QStringLiteral("50 Hz (Europe)"));
    // At 24 fps and 100 Hz flicker one period is 86.4° and the second option is twice that,
    // 172.8°. A German number format would write it with a comma.
    EXPECT_EQ(part<QWidget>(QStringLiteral("option1"))
                  ->findChild<QLabel*>(QStringLiteral("angle"))
                  ->text(),
              QStringLiteral("172.8°"));

    // Replaces the flicker page, so fps no longer points to a live widget from here on.
    showExposure();
    exposure->setField(ExposureSide::desired, ExposureSideField::tStop, "4");
    EXPECT_EQ(value(QStringLiteral("fact3")), QStringLiteral("+1.03 stops"));
    showNitsTab();
    setNits([](ScreenNitsValues& values) {
        values.nits = "50";
        values.tStop = 4;
        values.fps = "24";
    });
    // 12.5 × 4² × 48 / (50 × 0.18) is 1066.7, shown as 1,067. The comma is the thousands
    // separator; German formatting would write a point there.
    EXPECT_EQ(part<QWidget>(QStringLiteral("requiredEI"))
                  ->findChild<QLabel*>(QStringLiteral("value"))
                  ->text(),
              QStringLiteral("1,067"));
    savePng(view.get(), "screen-nits-german-locale.png");
}

} // namespace
} // namespace reelkit
