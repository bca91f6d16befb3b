/*
 * Drives a FrameLineTabsPanel the way a user would and checks what ends up in the model and what
 * the controls show. Test states are prepared as a ProjectState or set on the model, the panel is
 * shown over that model, and controls are found by their row label. Edits travel from control to
 * model, and several tests then change the model directly to see the panel follow. A small locale
 * guard at the end lets one test run with German number formats.
 */
#include <clocale>
#include <string>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QToolButton>

#include "PanelsTestSupport.h"
#include "TarsilApp/views/FrameLineEditor.h"
#include "TarsilApp/views/FrameLineTabsPanel.h"
#include "TarsilApp/views/Section.h"
#include "TarsilApp/views/SegmentedPicker.h"

namespace tarsil::app {
namespace {

using TarsilAppFrameLineTabsPanel = test::PanelsTest;
using test::panelsTestChoose;
using test::panelsTestControl;
using test::panelsTestItems;
using test::panelsTestRow;
using test::panelsTestType;

/// The custom-ratio text beside the fields, as shown.
QString frameLineTabsRatioText(QWidget* panel) {
    // The row must be on show when this is called: panelsTestRow gives a false value for an absent
    // row, and the result is used here unchecked.
    for (auto* label : panelsTestRow(panel, "Custom Ratio")->findChildren<QLabel*>())
        if (label->text().startsWith("=")) return label->text();
    // An empty text means the row has no label starting with an equals sign, so a comparison with
    // the expected ratio fails plainly.
    return {};
}

TEST_F(TarsilAppFrameLineTabsPanel, TabsSelectTheEditedLineAndKeepTheirTitles) {
    ProjectState state = test::defaultSetup();
    FrameLine b = state.frameLine(FrameLineID::b);
    // Line B is enabled and named so that the title check can tell a fixed tab title from one
    // taken from formatName.
    b.enabled = true;
    b.formatName = "Named";
    state.setFrameLine(b);
    auto model = makeModel(state);
    auto* panel = show(new FrameLineTabsPanel(*model), 720);
    auto* tabs = panel->findChild<SegmentedPicker*>();
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->segment(0)->text(), "Line A");
    EXPECT_EQ(tabs->segment(1)->text(), "Line B");
    EXPECT_EQ(tabs->segment(2)->text(), "Line C");
    // The row's pointer is kept to prove that switching tabs reuses the same widget instead of
    // building the row again.
    auto* lensCircle = panelsTestRow(panel, "Lens Circle");

    tabs->segment(2)->click();
    EXPECT_EQ(model->selectedFrameLine(), FrameLineID::c);
    EXPECT_EQ(panel->editor()->lineID(), FrameLineID::c);
    EXPECT_EQ(panelsTestRow(panel, "Lens Circle"), lensCircle);

    // This is the opposite direction: the model changes first, and both the tab and the editor
    // have to follow it.
    model->setSelectedFrameLine(FrameLineID::a);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(panel->editor()->lineID(), FrameLineID::a);
}

// All three lines get values away from their defaults, with C fitted inside B. Resetting B must
// leave A alone, yet still change C's computed width through the fit.
TEST_F(TarsilAppFrameLineTabsPanel, ResetRestoresOnlyTheSelectedLineAndRefitsIt) {
    ProjectState state = test::defaultSetup();
    FrameLine a = state.frameLine(FrameLineID::a);
    a.scalingPct = 80;
    state.setFrameLine(a);
    FrameLine b = state.frameLine(FrameLineID::b);
    b.enabled = true;
    b.aspectRatio = 1.85;
    b.scalingPct = 50;
    state.setFrameLine(b);
    FrameLine c = state.frameLine(FrameLineID::c);
    c.enabled = true;
    c.aspectRatio = 1.0;
    c.fitWithin = FrameLineID::b;
    state.setFrameLine(c);
    auto model = makeModel(state);
    // Sizes are worked out before the two readings below, so cWidthBefore belongs to a B of ratio
    // 1.85 at 50 percent scaling.
    model->recomputeAllFrameSizes();
    const FrameLine aBefore = model->frameLine(FrameLineID::a);
    const double cWidthBefore = model->frameLine(FrameLineID::c).frameW;

    auto* panel = show(new FrameLineTabsPanel(*model), 720);
    // The reset button acts on the selected line, so B's tab has to be clicked first.
    panel->findChild<SegmentedPicker*>()->segment(1)->click();
    panel->findChild<Section*>()->resetButton()->click();

    // A newly constructed line carries the defaults. Only the three fields changed above are
    // compared with it, because B's frame size is computed and need not match a line that was
    // never fitted.
    FrameLine expected(FrameLineID::b);
    const FrameLine resetB = model->frameLine(FrameLineID::b);
    EXPECT_EQ(resetB.enabled, expected.enabled);
    EXPECT_EQ(resetB.aspectRatio, expected.aspectRatio);
    EXPECT_EQ(resetB.scalingPct, expected.scalingPct);
    EXPECT_EQ(model->frameLine(FrameLineID::a), aBefore);
    // C sits inside B, so it follows B back to B's defaults.
    EXPECT_NE(model->frameLine(FrameLineID::c).frameW, cWidthBefore);
    // The fit itself is C's own setting, so resetting the container must not detach C.
    EXPECT_EQ(model->frameLine(FrameLineID::c).fitWithin, FrameLineID::b);
}

TEST_F(TarsilAppFrameLineTabsPanel, ScalingIsHeldBetweenOneAndFourHundred) {
    auto model = makeModel();
    auto* panel = show(new FrameLineTabsPanel(*model), 720);
    auto* scaling = panelsTestControl<NumberField>(panel, "Scaling %");
    // Typing 0 is raised to 1 and 1000 is lowered to 400, while 87.5 lies inside the range and
    // passes unrounded. Exact comparison works because 87.5 has an exact binary form.
    for (const auto& [typed, stored] : {std::pair{"0", 1.0}, {"1000", 400.0}, {"87.5", 87.5}}) {
        panelsTestType(scaling, typed);
        EXPECT_EQ(model->frameLine(FrameLineID::a).scalingPct, stored) << typed;
        // The field must show the limited number too, not the text that was typed.
        EXPECT_EQ(scaling->value(), stored);
    }
}

// The list leaves out line B itself, since a line cannot be its own container. Picking a container
// writes two fields, fitWithin and alignCenterTo.
TEST_F(TarsilAppFrameLineTabsPanel, FitInsideOffersTheOtherLinesAndCentresOnTheContainer) {
    auto model = makeModel();
    model->setSelectedFrameLine(FrameLineID::b);
    auto* panel = show(new FrameLineTabsPanel(*model), 720);
    auto* fit = panelsTestControl<QComboBox>(panel, "Fit Inside");
    EXPECT_EQ(panelsTestItems(fit), (QStringList{"Sensor", "Frame Line A", "Frame Line C"}));

    panelsTestChoose(fit, "Frame Line A");
    EXPECT_EQ(model->frameLine(FrameLineID::b).fitWithin, FrameLineID::a);
    EXPECT_EQ(model->frameLine(FrameLineID::b).alignCenterTo, FrameLineID::a);
    panelsTestChoose(fit, "Sensor");
    // Sensor is stored as an empty fitWithin, and the centre goes back to the line's own ID
    // instead of staying on A.
    EXPECT_FALSE(model->frameLine(FrameLineID::b).fitWithin);
    EXPECT_EQ(model->frameLine(FrameLineID::b).alignCenterTo, FrameLineID::b);
}

TEST_F(TarsilAppFrameLineTabsPanel, CustomRatioProposesFiveBySevenInTheFieldsAndTheText) {
    auto model = makeModel();
    auto* panel = show(new FrameLineTabsPanel(*model), 720);
    // The custom row is absent until Custom is chosen, so its fields can only be looked up after
    // that.
    EXPECT_FALSE(panelsTestRow(panel, "Custom Ratio"));
    panelsTestChoose(panelsTestControl<QComboBox>(panel, "Aspect Ratio"), QString::fromUtf8("Custom\u2026"));
    EXPECT_EQ(model->frameLine(FrameLineID::a).customAspectW, 5.0);
    EXPECT_EQ(model->frameLine(FrameLineID::a).customAspectH, 7.0);
    // 5 / 7 is 0.71428..., shown with three decimals as 0.714.
    EXPECT_EQ(frameLineTabsRatioText(panel), "= 0.714:1");

    // A stored width without a height shows 7 beside it, and divides by 7.
    FrameLine line = model->frameLine(FrameLineID::a);
    line.customAspectH.reset();
    model->setFrameLine(line);
    // Index 1 is the second field of the row, the height. Its 7 is only proposed here, as the
    // stored height was just cleared.
    EXPECT_EQ(panelsTestControl<NumberField>(panel, "Custom Ratio", 1)->text(), "7");
    EXPECT_EQ(frameLineTabsRatioText(panel), "= 0.714:1");

    panelsTestChoose(panelsTestControl<QComboBox>(panel, "Aspect Ratio"), "None");
    line = model->frameLine(FrameLineID::a);
    // None has to clear the ratio and both custom numbers together, or a leftover width or height
    // would still count as a custom ratio.
    EXPECT_FALSE(line.aspectRatio || line.customAspectW || line.customAspectH);
    EXPECT_EQ(panelsTestControl<QComboBox>(panel, "Aspect Ratio")->currentText(), "None");
}

// Common number parsers accept the words inf and nan, so a range check alone is not enough:
// comparisons with NaN are false and can let it slip through.
TEST_F(TarsilAppFrameLineTabsPanel, NonFiniteTextNeverReachesTheLine) {
    auto model = makeModel();
    model->setCustomAspect(FrameLineID::a, 5, 7);
    auto* panel = show(new FrameLineTabsPanel(*model), 720);
    // The copy is taken after the panel is shown, so the comparison covers only what typing does.
    const ProjectState before = model->state();
    for (const char* typed : {"inf", "nan", "-inf"}) {
        panelsTestType(panelsTestControl<NumberField>(panel, "Custom Ratio", 0), typed);
        panelsTestType(panelsTestControl<NumberField>(panel, "Scaling %"), typed);
        panelsTestType(panelsTestControl<NumberField>(panel, "Frame Line W / H px", 0), typed);
    }
    EXPECT_EQ(model->state(), before);
    // The rejected text is replaced by the stored number, so the field does not keep showing nan
    // or inf.
    EXPECT_EQ(panelsTestControl<NumberField>(panel, "Custom Ratio", 0)->text(), "5");
}

// An index of -1 is Qt's way of saying that nothing is selected. Ratio 2.2 and opacity 0.3 are not
// offered by the pickers, and showing a neighbouring entry instead would misstate what is stored.
TEST_F(TarsilAppFrameLineTabsPanel, StoredValuesOutsideThePickersSelectNothing) {
    ProjectState state = test::defaultSetup();
    FrameLine a = state.frameLine(FrameLineID::a);
    a.aspectRatio = 2.2;
    a.guideOpacity = 0.3;
    state.setFrameLine(a);
    auto model = makeModel(state);
    auto* panel = show(new FrameLineTabsPanel(*model), 720);
    EXPECT_EQ(panelsTestControl<QComboBox>(panel, "Aspect Ratio")->currentIndex(), -1);
    EXPECT_EQ(panelsTestControl<QComboBox>(panel, "Guide Opacity")->currentIndex(), -1);
    EXPECT_EQ(panelsTestControl<QComboBox>(panel, "Guide Color")->currentText(), "Automatic");
    EXPECT_FALSE(panelsTestRow(panel, "Safe Area Preset"));
}

TEST_F(TarsilAppFrameLineTabsPanel, AppleCamerasOfferSafeAreaPresetsOnTheScaling) {
    // The id is copied into a local before the temporary camera list goes away. The list must not
    // be empty, since front() has no check of its own.
    const auto apple = CameraDatabase::selectableCameras(CameraManufacturer::apple, std::nullopt).front()->id;
    auto model = makeModel(test::setupFor(apple));
    FrameLine a = model->frameLine(FrameLineID::a);
    // 92.5 matches no preset, so the picker starts without a selection. Choosing 90% then writes
    // the same scalingPct that the Scaling field edits, and both controls must agree.
    a.scalingPct = 92.5;
    model->setFrameLine(a);
    auto* panel = show(new FrameLineTabsPanel(*model), 720);
    auto* safeArea = panelsTestControl<QComboBox>(panel, "Safe Area Preset");
    ASSERT_TRUE(safeArea);
    EXPECT_EQ(safeArea->currentIndex(), -1);
    panelsTestChoose(safeArea, "90%");
    EXPECT_EQ(model->frameLine(FrameLineID::a).scalingPct, 90);
    EXPECT_EQ(panelsTestControl<NumberField>(panel, "Scaling %")->text(), "90");
}

TEST_F(TarsilAppFrameLineTabsPanel, ADisabledLineKeepsItsRatioRowsButNotItsSizeRows) {
    auto model = makeModel();
    auto* panel = show(new FrameLineTabsPanel(*model), 720);
    FrameLine a = model->frameLine(FrameLineID::a);
    // The line is disabled after the panel is shown, so the controls must react to a model change
    // and not just to their starting state.
    a.enabled = false;
    model->setFrameLine(a);
    EXPECT_TRUE(panelsTestControl<QComboBox>(panel, "Aspect Ratio")->isEnabled());
    EXPECT_TRUE(panelsTestControl<QComboBox>(panel, "Align Center to")->isEnabled());
    EXPECT_FALSE(panelsTestControl<NumberField>(panel, "Frame Line W / H px")->isEnabled());
    EXPECT_FALSE(panelsTestControl<QLineEdit>(panel, "Format Name")->isEnabled());
}

TEST_F(TarsilAppFrameLineTabsPanel, FormatNamesAreCutWhileTyping) {
    auto model = makeModel();
    auto* panel = show(new FrameLineTabsPanel(*model), 720);
    auto* name = panelsTestControl<QLineEdit>(panel, "Format Name");
    name->setFocus();
    name->selectAll();
    // Forty keys go in with no Enter or change of focus, so the name has to be cut to 31
    // characters and stored as it is typed. The selection made before makes the first key replace
    // any old name.
    QTest::keyClicks(name, QString(40, 'x'));
    EXPECT_EQ(model->frameLine(FrameLineID::a).formatName, std::string(31, 'x'));
    EXPECT_EQ(name->text(), QString(31, 'x'));
}

/// The user's locale for one test: Qt's number format and the C library's.
class FrameLineTabsGermanLocale {
public:
    FrameLineTabsGermanLocale() : m_qt(QLocale()) {
        // The text returned by setlocale may be overwritten by the next call, so it is copied into
        // m_c before the locale is changed.
        const char* current = std::setlocale(LC_ALL, nullptr);
        m_c = current ? current : "C";
        // A null result means the locale is not available, and the C locale then stays as it was.
        // Qt's default is switched either way, which is why callers must ask ok() first.
        m_ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    // Both settings hold for the whole process, so without this later tests would run with German
    // numbers. It also runs when the test leaves early through the skip.
    ~FrameLineTabsGermanLocale() {
        std::setlocale(LC_ALL, m_c.c_str());
        QLocale::setDefault(m_qt);
    }
    bool ok() const { return m_ok; }

private:
    QLocale m_qt;
    std::string m_c;
    bool m_ok = false;
};

TEST_F(TarsilAppFrameLineTabsPanel, GermanNumbersAreReadWithACommaWhileTheRatioKeepsItsPoint) {
    // The guard comes first so that the model and the panel are created under the German settings.
    const FrameLineTabsGermanLocale german;
    if (!german.ok()) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    auto model = makeModel();
    model->setCustomAspect(FrameLineID::a, 5, 7);
    auto* panel = show(new FrameLineTabsPanel(*model), 720);
    EXPECT_EQ(frameLineTabsRatioText(panel), "= 0.714:1");
    panelsTestType(panelsTestControl<NumberField>(panel, "Custom Ratio", 0), "1,5");
    EXPECT_EQ(model->frameLine(FrameLineID::a).customAspectW, 1.5);
    EXPECT_EQ(panelsTestControl<NumberField>(panel, "Custom Ratio", 0)->text(), "1,5");
    // 1.5 / 7 is 0.21428..., so the text reads 0.214 with a point even though the field beside it
    // reads 1,5 with a comma.
    EXPECT_EQ(frameLineTabsRatioText(panel), "= 0.214:1");
}

TEST_F(TarsilAppFrameLineTabsPanel, SavesAPicture) {
    auto model = makeModel();
    model->setCustomAspect(FrameLineID::a, 5, 7);
    auto* panel = show(new FrameLineTabsPanel(*model), 620);
    // The height is taken from the size hint, so the picture holds the panel at its preferred
    // height. The test only asks for a non-empty result and compares no pixels.
    panel->resize(600, panel->sizeHint().height());
    EXPECT_FALSE(test::panelsTestSnapshot(panel, "frame-line-tabs-panel.png").isEmpty());
}

} // namespace
} // namespace tarsil::app
