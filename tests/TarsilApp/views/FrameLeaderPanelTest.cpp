/*
 * Operates a FrameLeaderPanel through its controls, found by row label, caption or object name,
 * and compares the resulting frameLeader state with what the panel shows. A test makes the model
 * first and then shows a panel on it; later setState() calls check that an open panel follows the
 * model. Two tests build the whole ContentView instead, because text wrapping and column width
 * depend on the page around the panel. Some also save pictures of the result.
 */
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStandardItemModel>
#include <QToolButton>
#include <QUrl>

#include "PanelsTestSupport.h"
#include "TarsilApp/views/ContentView.h"
#include "TarsilApp/views/FrameLeaderPanel.h"
#include "TarsilApp/views/SegmentedPicker.h"
#include "support/FakeDialogService.h"

namespace tarsil::app {
namespace {

using TarsilAppFrameLeaderPanel = test::PanelsTest;
using test::panelsTestChoose;
using test::panelsTestControl;
using test::panelsTestRow;
using test::panelsTestType;

// Returns the first button whose caption matches exactly, ellipsis included, or null. Hidden
// buttons are found too, which is why the tests ask isVisibleTo() separately.
QPushButton* leaderPanelButton(QWidget* panel, const QString& text) {
    for (auto* button : panel->findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

/// A set-up whose leader shows a logo from a file (that need not exist).
ProjectState leaderPanelWithLogo() {
    ProjectState state = test::defaultSetup();
    state.frameLeader.logoSource = *LogoSource::custom("file:///nowhere/logo.png");
    return state;
}

TEST_F(TarsilAppFrameLeaderPanel, StarOffsetsAreWholeNonNegativeAndShownOnlyForACustomFit) {
    auto model = makeModel();
    auto* panel = show(new FrameLeaderPanel(*model), 900);
    auto* offsetX = panel->findChild<NumberField*>("starOffsetX");
    auto* offsetY = panel->findChild<NumberField*>("starOffsetY");
    EXPECT_FALSE(offsetX->isVisibleTo(panel));

    panelsTestChoose(panelsTestControl<QComboBox>(panel, "Siemens Stars", 0), "Custom Offset");
    ASSERT_TRUE(offsetX->isVisibleTo(panel));
    // Typed text and the number it is stored as: negatives become 0 and fractions are cut off.
    const std::pair<const char*, std::int64_t> cases[] = {{"-5", 0}, {"12.9", 12}, {"480", 480}};
    for (const auto& [typed, stored] : cases) {
        panelsTestType(offsetX, typed);
        panelsTestType(offsetY, typed);
        EXPECT_EQ(model->state().frameLeader.siemensStarsOffsetX, stored) << typed;
        EXPECT_EQ(model->state().frameLeader.siemensStarsOffsetY, stored) << typed;
        // The field is rewritten with the stored number, so a typed -5 turns into 0 on screen as
        // well.
        EXPECT_EQ(offsetX->text(), QString::number(stored));
    }
    const ProjectState before = model->state();
    // Neither input can become a whole offset. Both are dropped, and comparing the entire state
    // shows that nothing else moved.
    panelsTestType(offsetX, "1e30");
    panelsTestType(offsetY, "inf");
    EXPECT_EQ(model->state(), before);

    // Stars off: the controls stay but are inert.
    panelsTestControl<QAbstractButton>(panel, "Siemens Stars")->click();
    EXPECT_FALSE(model->state().frameLeader.siemensStars);
    EXPECT_TRUE(offsetX->isVisibleTo(panel));
    EXPECT_FALSE(offsetX->isEnabled());
    EXPECT_FALSE(panelsTestControl<QComboBox>(panel, "Siemens Stars", 0)->isEnabled());
}

TEST_F(TarsilAppFrameLeaderPanel, FitPickerShowsTheFitInEffectAndOffersOnlyDrawnLines) {
    ProjectState state = test::defaultSetup();
    // Line B is not drawn in the default set-up, so this stored fit cannot take effect and the
    // picker shows "Sensor Area" in its place.
    state.frameLeader.siemensStarsFit = SiemensStarsFitTarget::b;
    auto model = makeModel(state);
    auto* panel = show(new FrameLeaderPanel(*model), 900);
    auto* fit = panelsTestControl<QComboBox>(panel, "Siemens Stars", 0);
    EXPECT_EQ(fit->currentText(), "Sensor Area");
    // Whether a single entry is enabled can be read only from the item model. The cast relies on
    // the combo box keeping its default QStandardItemModel.
    auto* items = qobject_cast<QStandardItemModel*>(fit->model());
    EXPECT_TRUE(items->item(fit->findText("Frame Line A"))->isEnabled());
    EXPECT_FALSE(items->item(fit->findText("Frame Line B"))->isEnabled());
    EXPECT_TRUE(items->item(fit->findText("Custom Offset"))->isEnabled());
    // The offsets belong to the custom fit, which is offered here but not chosen.
    EXPECT_FALSE(panel->findChild<NumberField*>("starOffsetX")->isVisibleTo(panel));
}

TEST_F(TarsilAppFrameLeaderPanel, LogoSliderEndsStoreTwoAndSixtyPercent) {
    // The height slider shows only while there is a logo, so the set-up has to bring one.
    auto model = makeModel(leaderPanelWithLogo());
    auto* panel = show(new FrameLeaderPanel(*model), 900);
    auto* slider = panel->findChild<QSlider*>("logoHeight");
    ASSERT_TRUE(slider->isVisibleTo(panel));
    QLabel* text = nullptr;
    // The value label is recognised by its percent sign. The row's title ends in one too and has
    // to be left out.
    for (auto* label : panelsTestRow(panel, "Logo Height %")->findChildren<QLabel*>())
        if (label->text().endsWith('%') && label->text() != "Logo Height %") text = label;
    ASSERT_TRUE(text);

    slider->setValue(slider->minimum());
    EXPECT_DOUBLE_EQ(model->state().frameLeader.logoHeightFraction, 0.02);
    EXPECT_EQ(text->text(), "2%");
    slider->setValue(slider->maximum());
    EXPECT_DOUBLE_EQ(model->state().frameLeader.logoHeightFraction, 0.6);
    EXPECT_EQ(text->text(), "60%");
}

TEST_F(TarsilAppFrameLeaderPanel, LogoRowsFollowTheLogoAndTheChooserGoesThroughTheDialogService) {
    auto dialogs = std::make_shared<reelkit::test::FakeDialogService>();
    auto options = harness.options(false);
    // The model is built here and not by makeModel(), so that the fake dialog service can be put
    // into its options.
    options.dialogs = dialogs;
    ProjectViewModel model(test::defaultSetup(), options);
    auto* panel = show(new FrameLeaderPanel(model), 900);
    EXPECT_FALSE(leaderPanelButton(panel, "Remove")->isVisibleTo(panel));
    // Without a logo this row is not found at all, whereas the "Remove" button exists and is
    // merely hidden.
    EXPECT_FALSE(panelsTestRow(panel, "Logo Height %"));

    // First a cancelled dialog: the logo stays as it was and no status message appears.
    dialogs->answers.push_back(std::nullopt);
    leaderPanelButton(panel, QString::fromUtf8("Upload Custom Logo\u2026"))->click();
    EXPECT_FALSE(model.state().frameLeader.logoSource.isCustom());
    EXPECT_FALSE(model.statusMessage());

    const auto logo = harness.dir / "logo.png";
    // A real picture is written to disk, so the path handed back by the dialog names a readable
    // file. A new QImage holds undefined pixels until it is filled.
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(logo.string())));
    dialogs->answers.push_back(logo);
    leaderPanelButton(panel, QString::fromUtf8("Upload Custom Logo\u2026"))->click();
    EXPECT_TRUE(model.state().frameLeader.logoSource.isCustom());
    EXPECT_FALSE(dialogs->requests.back().fileTypes.empty());
    EXPECT_TRUE(leaderPanelButton(panel, "Remove")->isVisibleTo(panel));
    EXPECT_TRUE(panelsTestRow(panel, "Logo Height %"));

    leaderPanelButton(panel, "Remove")->click();
    EXPECT_FALSE(model.state().frameLeader.logoSource.isCustom());
    EXPECT_FALSE(panelsTestRow(panel, "Logo Height %"));
}

TEST_F(TarsilAppFrameLeaderPanel, UseProjectFillsTheTitleOnlyFromAUsableProjectTitle) {
    auto model = makeModel();
    {
        auto* panel = show(new FrameLeaderPanel(*model), 900);
        // No title provider is set yet, so the button is hidden. In the loop it shows whenever a
        // provider exists, even one that returns nothing.
        EXPECT_FALSE(leaderPanelButton(panel, "Use Project")->isVisibleTo(panel));
    }
    struct Case {
        std::optional<std::string> provided;
        std::string title;
    };
    // A missing and an empty project title both leave "Kept" in place; only a title with text
    // replaces it.
    const Case cases[] = {{std::nullopt, "Kept"}, {"", "Kept"}, {"Job 42", "Job 42"}};
    for (const auto& c : cases) {
        ProjectState state = model->state();
        // Reset on every pass, so the title from one case cannot leak into the next. The point
        // size of 60 has to survive the click.
        state.frameLeader.title = {"Kept", 60};
        model->setState(state);
        // The lambda refers to an entry of the cases table, so the provider may be called only
        // while that table exists.
        model->hostProjectTitleProvider = [&c] { return c.provided; };
        auto* panel = show(new FrameLeaderPanel(*model), 900);
        auto* useProject = leaderPanelButton(panel, "Use Project");
        ASSERT_TRUE(useProject->isVisibleTo(panel));
        useProject->click();
        EXPECT_EQ(model->state().frameLeader.title.text, c.title);
        EXPECT_EQ(model->state().frameLeader.title.pointSize, 60);
        EXPECT_EQ(panelsTestControl<QLineEdit>(panel, "Title")->text(), QString::fromStdString(c.title));
    }
}

TEST_F(TarsilAppFrameLeaderPanel, FormatArrowTogglesFollowTheLinesAndTheStoredSet) {
    ProjectState state = test::defaultSetup();
    // B is in the stored set although the line is not drawn. Its toggle is therefore disabled and
    // unchecked, yet the style controls stay enabled because the set is not empty.
    state.frameLeader.formatArrowLines = {FrameLineID::b};
    auto model = makeModel(state);
    auto* panel = show(new FrameLeaderPanel(*model), 900);
    auto* toggleA = panelsTestControl<QAbstractButton>(panel, "Format Arrows", 0);
    auto* toggleB = panelsTestControl<QAbstractButton>(panel, "Format Arrows", 1);
    EXPECT_FALSE(toggleB->isEnabled());
    EXPECT_FALSE(toggleB->isChecked());
    EXPECT_TRUE(panelsTestControl<QComboBox>(panel, "Format Arrows")->isEnabled());
    EXPECT_TRUE(panel->findChild<SegmentedPicker*>()->isEnabled());

    // The lambda runs at once: it copies the current state, empties the set and hands the copy to
    // the model.
    model->setState([&] {
        ProjectState empty = model->state();
        empty.frameLeader.formatArrowLines.clear();
        return empty;
    }());
    EXPECT_FALSE(panelsTestControl<QComboBox>(panel, "Format Arrows")->isEnabled());
    EXPECT_FALSE(panel->findChild<SegmentedPicker*>()->isEnabled());
    // The panel is the same one as before, so one click on A takes the set from empty to {A}.
    toggleA->click();
    EXPECT_EQ(model->state().frameLeader.formatArrowLines, std::set<FrameLineID>{FrameLineID::a});
}

TEST_F(TarsilAppFrameLeaderPanel, AlignmentStoresTheDefaultPositionAndResetLayoutRestoresIt) {
    auto model = makeModel(leaderPanelWithLogo());
    auto* panel = show(new FrameLeaderPanel(*model), 900);
    // Taken before the menu is used, as the position in effect while the title still has its
    // default layout.
    const LeaderElementLayout before = model->effectiveLeaderLayout(LeaderElementID::title);
    auto* menu = panelsTestControl<QToolButton>(panel, "Title")->menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(panelsTestControl<QToolButton>(panel, "Title")->toolTip(), "Anchor edge / justification");
    // Triggering the action directly avoids opening the popup, which would wait for input.
    for (QAction* action : menu->actions())
        if (action->text() == "Right") action->trigger();
    // at() throws if the title has no entry, so this line also proves that choosing an alignment
    // stored one.
    const auto stored = model->state().frameLeader.layouts.at(LeaderElementID::title);
    // The position in effect is stored along with the new alignment.
    EXPECT_EQ(stored.position, before.position);
    EXPECT_EQ(stored.alignment, LeaderTextAlignment::right);

    ProjectState state = model->state();
    // Moves the height away from its default, so that the reset has something to undo; it returns
    // to 0.1.
    state.frameLeader.logoHeightFraction = 0.4;
    model->setState(state);
    leaderPanelButton(panel, "Reset Layout")->click();
    EXPECT_DOUBLE_EQ(model->state().frameLeader.logoHeightFraction, 0.1);
    EXPECT_EQ(model->state().frameLeader.layouts, LeaderElementLayout::defaults());
    EXPECT_EQ(model->statusMessage(), "Leader layout reset to defaults.");
}

// The anchor buttons open their menu on a click and show only their icon:
// the same picture as a button without a menu.
TEST_F(TarsilAppFrameLeaderPanel, AnchorButtonsDrawNoMenuArrow) {
    auto model = makeModel();
    auto* panel = show(new FrameLeaderPanel(*model), 900);
    auto* anchor = panelsTestControl<QToolButton>(panel, "Title");
    ASSERT_TRUE(anchor && anchor->menu());
    EXPECT_EQ(anchor->popupMode(), QToolButton::InstantPopup);
    // Taken before the menu is removed. Any arrow drawn for the menu would make the two pictures
    // differ.
    const QImage withMenu = anchor->grab().toImage();
    anchor->setMenu(nullptr);
    EXPECT_EQ(anchor->grab().toImage(), withMenu);
}

// In the page the hint beside "Reset Layout" wraps onto several lines; its
// row grows to show every one of them.
TEST_F(TarsilAppFrameLeaderPanel, TheLayoutHintShowsEveryLineItWrapsTo) {
    auto model = makeModel();
    ContentView page(*model, harness.scheduler);
    page.resize(1280, 850);
    page.show();
    // The label needs its final width first, because the height it requires is computed from that
    // width.
    layoutNow();
    QLabel* hint = nullptr;
    for (auto* label : page.findChildren<QLabel*>())
        if (label->text().startsWith("Drag elements")) hint = label;
    ASSERT_TRUE(hint);
    const int needed = hint->heightForWidth(hint->width());
    // Makes sure that the text really takes more than two lines; on a single line the height check
    // below would prove little.
    EXPECT_GT(needed, 2 * hint->fontMetrics().height());
    EXPECT_GE(hint->height(), needed);
}

TEST_F(TarsilAppFrameLeaderPanel, DoPSuffixStoresTheBareAbbreviationOrNothing) {
    auto model = makeModel();
    auto* panel = show(new FrameLeaderPanel(*model), 900);
    auto* suffix = panel->findChild<QComboBox*>("dopSuffix");
    EXPECT_EQ(suffix->itemText(0), "None");
    panelsTestChoose(suffix, "BSC");
    EXPECT_EQ(model->state().frameLeader.dopSuffix, "BSC");
    // "None" is only the label of the first entry; what gets stored is an empty string.
    panelsTestChoose(suffix, "None");
    EXPECT_EQ(model->state().frameLeader.dopSuffix, "");
}

TEST_F(TarsilAppFrameLeaderPanel, SavesAPicture) {
    ProjectState state = leaderPanelWithLogo();
    // The custom fit, the logo and the project title bring the optional controls into the picture.
    state.frameLeader.siemensStarsFit = SiemensStarsFitTarget::custom;
    auto model = makeModel(state);
    model->hostProjectTitleProvider = [] { return std::optional<std::string>("Job"); };
    auto* panel = show(new FrameLeaderPanel(*model), 620);
    // The height follows the panel's own size hint, so the picture is not limited to the height it
    // was first shown at.
    panel->resize(600, panel->sizeHint().height());
    EXPECT_FALSE(test::panelsTestSnapshot(panel, "frame-leader-panel.png").isEmpty());
}

TEST_F(TarsilAppFrameLeaderPanel, EveryPanelFitsTheSettingsColumnOfTheDefaultWindow) {
    // The widest case: the user's own camera with its labels and physical
    // size, a custom star fit, a logo and a project title to fill in.
    ProjectState state = leaderPanelWithLogo();
    state.frameLeader.siemensStarsFit = SiemensStarsFitTarget::custom;
    auto model = makeModel(state);
    model->selectManufacturer(CameraManufacturer::custom);
    model->setCustomGeometryEnabled(true);
    model->setCustomAspect(FrameLineID::a, 5, 7);
    // Set before the page is built, so the leader panel has its "Use Project" button and the row
    // is at its widest.
    model->hostProjectTitleProvider = [] { return std::optional<std::string>("Job"); };
    ContentView page(*model, harness.scheduler);
    const QString dir = QStringLiteral(TARSIL_VIEWS_TEST_OUTPUT_DIR);
    for (const QSize size : {QSize(1280, 850), QSize(800, 621)}) {
        page.resize(size);
        page.show();
        // Needed after each resize, otherwise the widths below could still be those of the
        // previous size.
        layoutNow();
        QScrollArea* column = page.settingsScroller();
        // The column has no horizontal scroll bar: a wider panel would be cut.
        if (size.width() == 1280) {
            // Checked at the default window width only; the smaller size just yields a picture.
            EXPECT_LE(column->widget()->width(), column->viewport()->width());
        }
        // Grabs the column's whole content, including what is scrolled out of view. The size goes
        // into the file name, as in 1280x850, so the second picture does not overwrite the first.
        EXPECT_TRUE(column->widget()->grab().save(
            dir + QStringLiteral("/cadrio-column-%1x%2.png").arg(size.width()).arg(size.height())));
    }
}

} // namespace
} // namespace tarsil::app
