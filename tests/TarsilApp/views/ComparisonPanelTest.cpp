/*
 * Drives the film and camera comparison panel through its own widgets and checks that each action
 * lands in the project state, and that changes to the state show up in the panel. Most tests build
 * a ProjectState, hand it to makeModel, show a ComparisonPanel on that model, then click buttons
 * or emit picker signals and read both sides again. The state has to be filled before the model is
 * made, while entries added later go through the model. The small helpers on top find catalogue
 * formats by property, so that tests depend on what a format offers and not on its name. The last
 * part covers the source conflict button and its inspector, which take a film format directly and
 * need no model.
 */
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QToolButton>

#include <map>

#include "PanelsTestSupport.h"
#include "TarsilApp/views/AppCheckbox.h"
#include "TarsilApp/views/ComparisonPanel.h"
#include "TarsilApp/views/FilmConflictButton.h"
#include "TarsilApp/views/PanelParts.h"
#include "TarsilApp/views/SegmentedPicker.h"
#include "film/FilmFormatCatalog.h"
#include "render/SensorCompareRenderer.h"

namespace tarsil::app {
namespace {

using TarsilAppComparisonPanel = test::PanelsTest;
using test::panelsTestChoose;
using test::panelsTestControl;
using test::panelsTestItems;
using test::panelsTestRow;

// Rows are compared with this colour for exact equality. A row at position i is expected to carry
// palette index i + 1: the first row has 1, the third has 3.
QColor comparisonTestPalette(std::size_t index) {
    const auto rgb = SensorCompareRenderer::paletteRGB(index);
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
}

/// The first enabled catalogue format the film pickers offer that `match` accepts.
template <class Match> FilmFormatStandard comparisonTestFormat(Match match) {
    // Searches the widest role filter, so a test that puts the result into a state usually sets
    // compareFilmRoleFilter to allReferences as well. The format is returned as a copy and
    // outlives the list it came from.
    for (const auto& format : FilmFormatCatalog::pickerFormats(FilmRoleFilter::allReferences))
        if (match(format)) return format;
    // ADD_FAILURE marks the test as failed but lets it run on, since a fatal assertion cannot be
    // used in a function that returns a value. The caller then goes on with a default-constructed
    // format, so further failures after this message are only its consequence.
    ADD_FAILURE() << "no such film format in the catalogue";
    return {};
}

/// A film entry of `format` with its default aperture.
ComparisonFormat comparisonTestFilmEntry(const FilmFormatStandard& format) {
    // Each call draws a new random id, so two entries of one format remain different entries. The
    // test of the accessible names relies on that when it adds the same film twice.
    return ComparisonFormat::film(reelkit::Uuid::random(), format.id.rawValue, format.defaultApertureID.rawValue,
                                  false);
}

// A heading is recognised by its missing enabled flag, which is also what keeps a user from
// choosing it. The picker must use a QStandardItemModel and `index` must name an existing item, as
// neither is checked here; callers look the item up first.
bool comparisonTestIsHeading(const QComboBox* picker, int index) {
    const auto* items = qobject_cast<const QStandardItemModel*>(picker->model());
    return !(items->item(index)->flags() & Qt::ItemIsEnabled);
}

// The button is checked before each click, so it has to be enabled with zero to four entries and
// disabled at five. Removing the last row brings the count to four and must enable the same button
// again.
TEST_F(TarsilAppComparisonPanel, AddingStopsAtFiveEntriesAndRemovingOneAllowsItAgain) {
    auto model = makeModel();
    auto* panel = show(new ComparisonPanel(*model), 600);
    QPushButton* add = panel->addButton();
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(add->isEnabled()) << i;
        add->click();
    }
    EXPECT_EQ(model->state().comparisonFormats.size(), 5u);
    EXPECT_EQ(panel->rows().size(), 5u);
    EXPECT_FALSE(add->isEnabled());

    panel->rows().back()->removeButton()->click();
    layoutNow();
    EXPECT_EQ(model->state().comparisonFormats.size(), 4u);
    EXPECT_EQ(panel->rows().size(), 4u);
    EXPECT_TRUE(add->isEnabled());
}

// Colour belongs to the position and not to the entry. The third film starts with palette index 3;
// once the middle row is gone it stands second and must change to index 2, while its id and its
// chosen source stay as they were.
TEST_F(TarsilAppComparisonPanel, RemovingTheSecondOfThreeRowsRecoloursTheThird) {
    ProjectState state = test::defaultSetup();
    const auto formats = FilmFormatCatalog::pickerFormats(FilmRoleFilter::cameraCapture);
    // A fatal check, because the loop below indexes the first three formats without looking at the
    // size again.
    ASSERT_GE(formats.size(), 3u);
    for (int i = 0; i < 3; ++i) state.comparisonFormats.push_back(comparisonTestFilmEntry(formats[i]));
    // The ids are copied out beforehand, since after the removal the positions no longer tell
    // which entry is which: the old index 2 is then found at index 1.
    const auto ids = std::vector{state.comparisonFormats[0].id, state.comparisonFormats[1].id,
                                 state.comparisonFormats[2].id};
    auto model = makeModel(state);
    auto* panel = show(new ComparisonPanel(*model), 600);
    ASSERT_EQ(panel->rows().size(), 3u);
    EXPECT_EQ(panel->rows()[2]->color(), comparisonTestPalette(3));

    panel->rows()[1]->removeButton()->click();
    layoutNow();
    const auto& left = model->state().comparisonFormats;
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].id, ids[0]);
    EXPECT_EQ(left[1].id, ids[2]);
    ASSERT_EQ(panel->rows().size(), 2u);
    EXPECT_EQ(panel->rows()[0]->color(), comparisonTestPalette(1));
    EXPECT_EQ(panel->rows()[1]->entryID(), ids[2]);
    EXPECT_EQ(panel->rows()[1]->color(), comparisonTestPalette(2));
    EXPECT_EQ(panel->rows()[1]->sourcePicker()->currentText(), QString::fromStdString(formats[2].displayName));
}

// Narrowing the source filter must not change or blank an entry that is already chosen. One film
// and one camera entry are shown under all three filters, so under Digital the film is the hidden
// one and under Film the camera is.
TEST_F(TarsilAppComparisonPanel, SourcePickerKeepsTheCurrentChoiceWhenTheFilterHidesItsKind) {
    const FilmFormatStandard film = comparisonTestFormat([](const auto&) { return true; });
    ProjectState state = test::defaultSetup();
    state.comparisonFormats.push_back(comparisonTestFilmEntry(film));
    auto model = makeModel(state);
    // Appends a camera entry after the film placed in the state, which makes index 0 the film and
    // index 1 the camera for the rest of the test.
    model->addComparisonFormat();
    const std::string cameraName = CameraDatabase::camera(model->state().comparisonFormats[1].cameraID)->displayName;
    auto* panel = show(new ComparisonPanel(*model), 600);
    auto* sources = panelsTestControl<SegmentedPicker>(panel, "Sources");
    // The role filter is found by an item that only its list is expected to hold. If no picker has
    // that item, the pointer stays null and the fatal check below ends the test before it is used.
    QComboBox* roles = nullptr;
    for (auto* picker : panel->findChildren<QComboBox*>())
        if (picker->findText("Manufacturer Variants") >= 0) roles = picker;
    ASSERT_TRUE(roles);
    // A reader hears what the dropdown sets, then its help, not the help
    // as its name.
    EXPECT_EQ(roles->accessibleName(), "Film references");
    EXPECT_EQ(roles->accessibleDescription(), roles->toolTip());

    // What the film row's picker must list under one filter: a disabled "Digital" heading, a
    // disabled heading with the film's family name, and whether the separate role filter is
    // visible at all.
    struct Case {
        const char* filter;
        bool headingDigital;
        bool familyHeadings;
        bool roleFilterShown;
    };
    const Case cases[] = {{"Digital", true, false, false}, {"Film", false, true, true}, {"All", true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // The segment tags are the numbers 0, 1 and 2 in the order of this list. "Film" is at
        // position 1, so indexOfTag(1) gives the segment to click, wherever that segment stands in
        // the strip.
        sources->segment(sources->indexOfTag(QStringList{"Digital", "Film", "All"}.indexOf(c.filter)))->click();
        EXPECT_EQ(roles->isVisibleTo(panel), c.roleFilterShown);
        // The source pickers are asked for again after each change of the filter, so the test does
        // not depend on the rows surviving it.
        QComboBox* filmPicker = panel->rows()[0]->sourcePicker();
        QComboBox* cameraPicker = panel->rows()[1]->sourcePicker();
        // Both entries show their current source, through the extra item when hidden.
        EXPECT_EQ(filmPicker->currentText(), QString::fromStdString(film.displayName));
        EXPECT_EQ(cameraPicker->currentText(), QString::fromStdString(cameraName));
        const QStringList items = panelsTestItems(filmPicker);
        // The test for presence comes first because indexOf gives -1 for a missing item, and the
        // heading helper cannot take that index. The same order is used for the family heading
        // below.
        EXPECT_EQ(items.contains("Digital") && comparisonTestIsHeading(filmPicker, items.indexOf("Digital")),
                  c.headingDigital);
        const QString family = QString::fromUtf8(displayName(film.family));
        const int familyIndex = items.indexOf(family);
        EXPECT_EQ(familyIndex >= 0 && comparisonTestIsHeading(filmPicker, familyIndex), c.familyHeadings);
        // The extra item comes last, alone.
        if (QStringLiteral("Digital") == c.filter) {
            EXPECT_EQ(filmPicker->currentIndex(), filmPicker->count() - 1);
        }
        if (QStringLiteral("Film") == c.filter) {
            EXPECT_EQ(cameraPicker->currentIndex(), cameraPicker->count() - 1);
        }
    }
}

// The same row is followed from camera to film and back to camera. A camera shows the mode picker
// and a film shows the detail line, so exactly one of the two is visible at each stage. The row
// pointer is kept throughout, which requires the panel to reuse the row when its entry changes
// kind.
TEST_F(TarsilAppComparisonPanel, ChoosingASourceTurnsTheEntryIntoFilmOrCamera) {
    auto model = makeModel();
    model->addComparisonFormat();
    auto* panel = show(new ComparisonPanel(*model), 600);
    ComparisonRow* row = panel->rows()[0];
    EXPECT_TRUE(row->modePicker()->isVisibleTo(row));
    EXPECT_FALSE(row->detailLine()->isVisibleTo(row));

    const FilmFormatStandard film = FilmFormatCatalog::pickerFormats(FilmRoleFilter::cameraCapture).front();
    panelsTestChoose(row->sourcePicker(), QString::fromStdString(film.displayName));
    // Copied, not bound by reference, so these checks look at the entry as it was right after the
    // choice. The fatal check that follows guards the dereference of the optional film id.
    const ComparisonFormat entry = model->state().comparisonFormats[0];
    ASSERT_TRUE(entry.filmFormatID);
    EXPECT_EQ(*entry.filmFormatID, film.id.rawValue);
    EXPECT_EQ(entry.filmApertureID, film.defaultApertureID.rawValue);
    EXPECT_FALSE(row->modePicker()->isVisibleTo(row));
    EXPECT_TRUE(row->detailLine()->isVisibleTo(row));
    // Only the start is compared, up to and including the separator. The rest of the line may
    // change without breaking this test, but the gate size must come first with two decimals.
    EXPECT_TRUE(row->detailLine()->text().startsWith(
        QString::asprintf("%.2f x %.2f mm  ·  ", film.defaultAperture()->widthMM, film.defaultAperture()->heightMM)));
    EXPECT_TRUE(panelsTestRow(panel, "Film Stock"));

    // A heading is not a choice.
    const int heading = row->sourcePicker()->findText("Digital");
    ASSERT_GE(heading, 0);
    const ProjectState before = model->state();
    // The signal is emitted by hand, as a user could not pick a disabled item. The panel's handler
    // must therefore ignore the heading itself, and the whole state is compared to show that
    // nothing else moved either.
    Q_EMIT row->sourcePicker()->activated(heading);
    EXPECT_EQ(model->state(), before);

    const CameraModel camera = model->comparisonEligibleCameras().front();
    panelsTestChoose(row->sourcePicker(), QString::fromStdString(camera.displayName));
    // Going back to a camera has to clear the film id, or the entry would still count as film.
    // With no film entry left, the panel's "Film Stock" row must go as well.
    EXPECT_FALSE(model->state().comparisonFormats[0].filmFormatID);
    EXPECT_EQ(model->state().comparisonFormats[0].cameraID, camera.id);
    EXPECT_TRUE(row->modePicker()->isVisibleTo(row));
    EXPECT_GE(row->modePicker()->currentIndex(), 0);
    EXPECT_FALSE(panelsTestRow(panel, "Film Stock"));
}

// Checks the layout of the list, where a disabled title is followed by the modes of its group, and
// that picking a mode stores the group's variant along with it.
TEST_F(TarsilAppComparisonPanel, ModePickerHasAHeadingPerSoftwareVariant) {
    auto model = makeModel();
    model->addComparisonFormat();
    const reelkit::Uuid id = model->state().comparisonFormats[0].id;
    // A camera whose modes come in two or more titled groups.
    std::vector<ProjectViewModel::ComparisonModeGroup> groups;
    // Tries the eligible cameras on the entry until one yields two groups. The entry keeps that
    // camera when the loop ends, and the panel is built only afterwards, so it shows the same
    // groups that are held here.
    for (const CameraModel& camera : model->comparisonEligibleCameras()) {
        model->setComparisonDigital(id, camera.id);
        groups = model->comparisonModeGroups(model->state().comparisonFormats[0]);
        if (groups.size() >= 2) break;
    }
    ASSERT_GE(groups.size(), 2u);
    auto* panel = show(new ComparisonPanel(*model), 600);
    QComboBox* modes = panel->rows()[0]->modePicker();
    const int heading = modes->findText(QString::fromStdString(*groups[1].title));
    // At least 1, not 0: the first group's modes stand above the second heading.
    ASSERT_GE(heading, 1);
    EXPECT_TRUE(comparisonTestIsHeading(modes, heading));
    EXPECT_FALSE(comparisonTestIsHeading(modes, heading + 1));

    // Choosing the second group's first mode stores its variant and mode.
    modes->setCurrentIndex(heading + 1);
    // setCurrentIndex alone does not emit activated, which QComboBox reserves for choices by the
    // user. Both steps together stand in for a real pick.
    Q_EMIT modes->activated(heading + 1);
    const ComparisonFormat& entry = model->state().comparisonFormats[0];
    EXPECT_EQ(entry.softwareVariantID, groups[1].id);
    EXPECT_EQ(entry.imagerModeID, groups[1].choices.front().mode.id);
    EXPECT_EQ(modes->currentIndex(), heading + 1);
}

// The button is meant for stocks that come with either layout. The first row gets such a stock and
// the second gets one with another layout, where the button must stay hidden.
TEST_F(TarsilAppComparisonPanel, PerforationButtonTogglesOneAndTwoEdgesOnlyWhereTheStockOffersBoth) {
    const FilmFormatStandard selectable = comparisonTestFormat(
        [](const auto& f) { return f.perforationLayout == PerforationLayout::selectableSingleOrDoubleEdge; });
    const FilmFormatStandard fixed = comparisonTestFormat(
        [](const auto& f) { return f.perforationLayout != PerforationLayout::selectableSingleOrDoubleEdge; });
    ProjectState state = test::defaultSetup();
    // Matches the filter the helper searched with, so both films are among those the pickers
    // offer.
    state.compareFilmRoleFilter = FilmRoleFilter::allReferences;
    state.comparisonFormats = {comparisonTestFilmEntry(selectable), comparisonTestFilmEntry(fixed)};
    auto model = makeModel(state);
    auto* panel = show(new ComparisonPanel(*model), 600);

    QToolButton* perforation = panel->rows()[0]->perforationButton();
    ASSERT_TRUE(perforation->isVisibleTo(panel));
    EXPECT_EQ(perforation->text(), "1R");
    // Kept to show that a full round trip, from 1R to 2R and back, restores the detail line
    // exactly and leaves no trace of the second edge.
    const QString singleDetail = panel->rows()[0]->detailLine()->text();
    perforation->click();
    EXPECT_TRUE(model->state().comparisonFormats[0].filmRenderDoubleEdge);
    EXPECT_EQ(perforation->text(), "2R");
    perforation->click();
    EXPECT_FALSE(model->state().comparisonFormats[0].filmRenderDoubleEdge);
    EXPECT_EQ(perforation->text(), "1R");
    EXPECT_EQ(panel->rows()[0]->detailLine()->text(), singleDetail);

    EXPECT_FALSE(panel->rows()[1]->perforationButton()->isVisibleTo(panel));
}

// Both buttons are put through the same cycle of off, on and off. The film needs a default
// aperture with presentation ratios, as the test requires the extraction button to be visible.
TEST_F(TarsilAppComparisonPanel, RowButtonsFlipTheirFlagsAndFollowTheRowColour) {
    const FilmFormatStandard withRatios =
        comparisonTestFormat([](const auto& f) { return f.defaultAperture() && !f.defaultAperture()->intendedPresentationRatios.empty(); });
    ProjectState state = test::defaultSetup();
    state.compareFilmRoleFilter = FilmRoleFilter::allReferences;
    state.comparisonFormats = {comparisonTestFilmEntry(withRatios)};
    auto model = makeModel(state);
    auto* panel = show(new ComparisonPanel(*model), 600);
    ComparisonRow* row = panel->rows()[0];

    // Pairs each button with the member of ComparisonFormat it flips, through a pointer to member,
    // so a button wired to the wrong flag fails. While the flag is off the tooltip must match the
    // text given; while it is on, any other text will do.
    const struct {
        QToolButton* button;
        bool ComparisonFormat::*flag;
        const char* helpWhenOff;
    } cases[] = {{row->imageCircleButton(), &ComparisonFormat::showImageCircle,
                  "Show the image circle with its diameter on the chart"},
                 {row->extractionButton(), &ComparisonFormat::showExtractionRatios,
                  "Overlay the intended presentation ratios as dashed extractions inside the gate (the physical gate "
                  "outline never changes)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.helpWhenOff);
        ASSERT_TRUE(c.button->isVisibleTo(panel));
        EXPECT_EQ(c.button->toolTip(), c.helpWhenOff);
        c.button->click();
        EXPECT_TRUE(model->state().comparisonFormats[0].*c.flag);
        EXPECT_NE(c.button->toolTip(), c.helpWhenOff);
        c.button->click();
        EXPECT_FALSE(model->state().comparisonFormats[0].*c.flag);
    }

    // The base row's circle is a state field of its own.
    panel->baseImageCircleButton()->click();
    EXPECT_TRUE(model->state().compareBaselineImageCircle);
    EXPECT_EQ(panel->baseImageCircleButton()->toolTip(), "Hide the image circle");
}

// Rows of one format look alike but for their place and colour, which a
// reader going from stop to stop does not see: every control says its row.
TEST_F(TarsilAppComparisonPanel, EveryRowsControlsAreNamedApartForAReader) {
    // Picks a film with both ratios and a documented conflict, so that its rows show the
    // extraction and conflict buttons too and their names take part in the comparison.
    const auto rich = [](const FilmFormatStandard& f) {
        return f.defaultAperture() && !f.defaultAperture()->intendedPresentationRatios.empty() &&
               f.hasDocumentedSourceConflict();
    };
    const FilmFormatStandard film = comparisonTestFormat(rich);
    ProjectState state = test::defaultSetup();
    state.compareFilmRoleFilter = FilmRoleFilter::allReferences;
    // The same film twice is the hard case: names built from the format alone would collide, and
    // only the row's number can tell them apart.
    state.comparisonFormats = {comparisonTestFilmEntry(film), comparisonTestFilmEntry(film)};
    auto model = makeModel(state);
    model->addComparisonFormat(); // a camera's, as the button adds
    auto* panel = show(new ComparisonPanel(*model), 600);
    ASSERT_EQ(panel->rows().size(), 3U);
    // Turned on in one row only: its name says so, the other rows' do not.
    panel->rows()[1]->imageCircleButton()->click();
    panel->baseImageCircleButton()->click();

    // Counts how often each accessible name occurs. One name on two controls gives a count of 2
    // and fails with that name in the message.
    std::map<QString, int> names;
    for (QWidget* control : panel->findChildren<QWidget*>()) {
        // Only controls that are visible and can take the focus matter, as those are the stops a
        // reader moves between. Hidden buttons may share names freely.
        if (!control->isVisibleTo(panel) || control->focusPolicy() == Qt::NoFocus) continue;
        if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QComboBox*>(control)) continue;
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(control);
        ASSERT_TRUE(reader);
        ++names[reader->text(QAccessible::Name)];
    }
    for (const auto& [name, count] : names) EXPECT_EQ(count, 1) << name.toStdString();
    // The numbers in the names start at 1, so rows()[1], whose circle was turned on above, is
    // "reference 2" and offers to hide it, while reference 1 still offers to show it.
    for (const char* name : {"Reference 2 source", "Reference 3 mode", "Remove reference format 1",
                             "Hide the image circle of reference 2", "Hide the image circle of the base",
                             "Show the image circle of reference 1 with its diameter on the chart"})
        EXPECT_EQ(names.count(QString::fromUtf8(name)), 1U) << name;
    // Within a row the conflict button adds the reference number to its name. On its own, as in
    // the inspector tests further down, its name ends with the format's name.
    const QString conflict = QStringLiteral("Source conflict details for %1, reference 2").arg(QString::fromStdString(film.displayName));
    EXPECT_EQ(names.count(conflict), 1U) << conflict.toStdString();
}

// The base row and the note replace each other, and the panel must swap them in place when the
// model changes, without being built anew.
TEST_F(TarsilAppComparisonPanel, BaseRowOnlyForAModeWithPublishedGeometry) {
    auto model = makeModel();
    auto* panel = show(new ComparisonPanel(*model), 600);
    EXPECT_TRUE(panel->baseRow()->isVisibleTo(panel));
    EXPECT_FALSE(panel->noGeometryNote()->isVisibleTo(panel));

    model->selectCamera(std::string(CameraDatabase::customCameraID));
    ProjectState state = model->state();
    // Clearing the width alone is enough to make the geometry incomplete. The height is left as it
    // was, and both are set again below, to 36 x 24.
    state.customSensorWidthMM.reset();
    model->setState(state);
    EXPECT_FALSE(panel->baseRow()->isVisibleTo(panel));
    EXPECT_TRUE(panel->noGeometryNote()->isVisibleTo(panel));

    state.customSensorWidthMM = 36;
    state.customSensorHeightMM = 24;
    model->setState(state);
    EXPECT_TRUE(panel->baseRow()->isVisibleTo(panel));
    EXPECT_FALSE(panel->noGeometryNote()->isVisibleTo(panel));
}

// The chart picker has three segments and none of them stands for SVG, so a state that holds SVG
// shows index -1 instead of a wrong choice. Clicking the third segment then replaces SVG with
// TIFF.
TEST_F(TarsilAppComparisonPanel, ChartOptionsWriteTheStateAndSvgSelectsNoChartKind) {
    ProjectState state = test::defaultSetup();
    state.imageExport.kind = ImageExportKind::svg;
    auto model = makeModel(state);
    auto* panel = show(new ComparisonPanel(*model), 600);
    auto* kind = panelsTestControl<SegmentedPicker>(panel, "Export Chart");
    ASSERT_EQ(kind->count(), 3);
    EXPECT_EQ(kind->currentIndex(), -1);
    kind->segment(2)->click();
    EXPECT_EQ(model->state().imageExport.kind, ImageExportKind::tiff);

    auto* rulers = panelsTestControl<AppCheckbox>(panel, "Scale Units");
    auto* rulerSize = panel->findChildren<QComboBox*>().value(0);
    // The tooltip is what tells this picker from the panel's other dropdowns, whose order is not
    // relied on.
    for (auto* picker : panel->findChildren<QComboBox*>())
        if (picker->toolTip() == "Text size for the ruler labels") rulerSize = picker;
    EXPECT_TRUE(rulerSize->isEnabled());
    // The rulers start switched on, so a single click turns them off and must disable the size
    // picker that goes with them.
    rulers->click();
    EXPECT_FALSE(model->state().compareShowRulers);
    EXPECT_FALSE(rulerSize->isEnabled());
    // The legend's size picker never is disabled.
    for (auto* picker : panel->findChildren<QComboBox*>())
        if (picker->toolTip().startsWith("Text size for the legend rows")) { EXPECT_TRUE(picker->isEnabled()); }
}

// Needs no panel, as the label is made from the entry alone. It is split at ", " and must give
// seven parts; the name, the gate size and the squeeze are checked at positions 0, 3 and 5.
TEST(TarsilAppComparisonRowText, AccessibilityLabels) {
    const FilmFormatStandard anamorphic = *FilmFormatCatalog::format(FilmFormatCatalog::anamorphic4PerfID);
    const FilmApertureReference aperture = *anamorphic.defaultAperture();
    ASSERT_TRUE(aperture.squeezeFactor);
    const QString label = ComparisonRow::accessibilityLabel(comparisonTestFilmEntry(anamorphic));
    const QStringList parts = label.split(", ");
    ASSERT_EQ(parts.size(), 7) << label.toStdString();
    EXPECT_EQ(parts[0], QString::fromStdString(anamorphic.displayName));
    EXPECT_EQ(parts[3], QString::asprintf("%.2f by %.2f millimeters", aperture.widthMM, aperture.heightMM));
    // %g drops trailing zeros, so a squeeze of 2 reads "2 times" and not "2.0 times". The check
    // after it looks for exactly that ending.
    EXPECT_EQ(parts[5], QString::asprintf("%g times anamorphic squeeze", *aperture.squeezeFactor));
    EXPECT_FALSE(parts[5].contains(".0 "));

    // A camera id that the database does not know must still give a label that can be read out,
    // not an empty one.
    ComparisonFormat unknown;
    unknown.cameraID = "no-such-camera";
    EXPECT_EQ(ComparisonRow::accessibilityLabel(unknown), "camera reference format");
}

// Either figure may be absent in a source. With both the text is "width x height", with one it
// names the side, and with none it is empty. Figures are rounded to two decimals: 18.666 becomes
// 18.67.
TEST(TarsilAppFilmConflictButton, DimensionText) {
    const struct {
        std::optional<double> width, height;
        const char* text;
    } cases[] = {{24.9, 18.666, "24.90 x 18.67 mm"}, {24.9, {}, "24.90 mm width"}, {{}, 7.5, "7.50 mm height"}, {{}, {}, ""}};
    for (const auto& c : cases) {
        FilmSourceAlternate alternate;
        alternate.widthMM = c.width;
        alternate.heightMM = c.height;
        EXPECT_EQ(FilmConflictButton::dimensionText(alternate), c.text);
    }
}

class TarsilAppFilmConflictInspector : public test::ViewsTest {};

// Builds a format by hand so that the inspector's text can be compared word for word, whatever the
// catalogue holds. Its related format id leads nowhere on purpose: the inspector must then leave
// out the line about the variant.
FilmFormatStandard conflictTestFormat(bool withDefaultAperture) {
    FilmFormatStandard format;
    format.id = FilmFormatID("test-format");
    format.displayName = "Test 35";
    format.relatedCanonicalFormatID = FilmFormatID("not-in-the-catalogue");
    if (withDefaultAperture) {
        FilmApertureReference aperture;
        aperture.id = FilmApertureID("gate");
        aperture.widthMM = 24.892;
        aperture.heightMM = 18.669;
        aperture.sourceName = "Maker chart";
        aperture.sourceNotes = "Figures from the maker's chart.";
        format.apertures = {aperture};
        format.defaultApertureID = aperture.id;
    }
    // Twelve entries make the content taller than the inspector's 260 pixels, so it has to scroll.
    // The first is an erratum and the others are alternates, which gives two kinds to tell apart;
    // each has a width of 24 + i and no height.
    for (int i = 0; i < 12; ++i)
        format.sourceAlternates.push_back({i == 0 ? FilmConflictKind::documentedErratum : FilmConflictKind::documentedAlternate,
                                           24.0 + i, std::nullopt, "Source " + std::to_string(i), "A note."});
    return format;
}

// Gathers the text of the labels at any depth, so a test can look for a sentence without knowing
// which label holds it.
QStringList conflictTestTexts(QWidget* inspector) {
    QStringList texts;
    for (auto* label : inspector->findChildren<QLabel*>()) texts << label->text();
    return texts;
}

// Opens the inspector with a real click, while the next test calls openInspector directly. The
// gate of 24.892 x 18.669 must be shown rounded, as 24.89 x 18.67.
TEST_F(TarsilAppFilmConflictInspector, ShowsWhereTheFiguresComeFromAndScrolls) {
    auto* button = show(new FilmConflictButton(conflictTestFormat(true)));
    EXPECT_EQ(button->accessibleName(), "Source conflict details for Test 35");
    QTest::mouseClick(button, Qt::LeftButton);
    layoutNow();
    QWidget* inspector = button->inspector();
    ASSERT_TRUE(inspector);
    EXPECT_TRUE(inspector->isVisible());
    auto* scroller = inspector->findChild<QScrollArea*>();
    EXPECT_EQ(scroller->size(), QSize(380, 260));
    EXPECT_GT(scroller->widget()->height(), 260);

    const QStringList texts = conflictTestTexts(inspector);
    EXPECT_TRUE(texts.contains("Canonical: 24.89 x 18.67 mm — Maker chart"));
    EXPECT_TRUE(texts.contains("Figures from the maker's chart."));
    EXPECT_FALSE(texts.join('\n').contains("Precision / source variant of"));
    // The labels are found by object name and are expected in the order of the alternates. Index 0
    // is therefore the erratum in the accent colour, and index 1 an alternate in the secondary
    // colour.
    const auto kinds = inspector->findChildren<QLabel*>("kind");
    ASSERT_EQ(kinds.size(), 12);
    EXPECT_EQ(kinds[0]->text(), "Documented erratum");
    EXPECT_EQ(kinds[0]->palette().color(QPalette::WindowText), AppTheme::accent());
    EXPECT_EQ(kinds[1]->palette().color(QPalette::WindowText), AppTheme::secondaryText());
    EXPECT_EQ(inspector->findChildren<QLabel*>("dimensions")[0]->text(), "24.00 mm width");
    test::panelsTestSnapshot(inspector, "film-conflict-inspector.png");
    inspector->close();
}

// With no default aperture there is nothing to call canonical. The line, the notes and the divider
// must be absent altogether, not merely empty; the twelve alternates are still in the format.
TEST_F(TarsilAppFilmConflictInspector, WithoutADefaultApertureNoCanonicalLineOrNotes) {
    auto* button = show(new FilmConflictButton(conflictTestFormat(false)));
    button->openInspector();
    QWidget* inspector = button->inspector();
    ASSERT_TRUE(inspector);
    EXPECT_FALSE(conflictTestTexts(inspector).join('\n').contains("Canonical:"));
    EXPECT_FALSE(inspector->findChild<QLabel*>("sourceNotes"));
    EXPECT_FALSE(inspector->findChild<Divider*>());
    inspector->close();
}

// Saves a picture with three kinds of row: a film with a choice of edges, a film with a source
// conflict and a camera. The test only requires that a picture was made; it compares no pixels.
TEST_F(TarsilAppComparisonPanel, PictureOfThePanel) {
    ProjectState state = test::defaultSetup();
    state.compareFilmRoleFilter = FilmRoleFilter::allReferences;
    state.comparisonFormats.push_back(comparisonTestFilmEntry(
        comparisonTestFormat([](const auto& f) { return f.perforationLayout == PerforationLayout::selectableSingleOrDoubleEdge; })));
    state.comparisonFormats.push_back(comparisonTestFilmEntry(
        comparisonTestFormat([](const auto& f) { return f.hasDocumentedSourceConflict(); })));
    auto model = makeModel(state);
    model->addComparisonFormat();
    auto* panel = show(new ComparisonPanel(*model), 460);
    host->resize(460, 1400);
    layoutNow();
    // heightForWidth gives -1 for a widget whose height does not depend on its width, and the size
    // hint is used then. The host is made 1400 high first, to leave room for the panel.
    panel->resize(460, panel->heightForWidth(460) > 0 ? panel->heightForWidth(460) : panel->sizeHint().height());
    layoutNow();
    EXPECT_FALSE(test::panelsTestSnapshot(panel, "comparison-panel.png").isEmpty());
}

} // namespace
} // namespace tarsil::app
