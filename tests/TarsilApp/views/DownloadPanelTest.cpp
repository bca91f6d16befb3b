/*
 * Drives a DownloadPanel with simulated keys and clicks and checks its binding in both directions:
 * input has to reach the ProjectState held by the rig's model, and model edits have to come back
 * as text, visibility and enabled state. The fixture owns the rig and rebuilds it together with
 * the panel when a test needs another starting camera. File dialogs are scripted: a test queues an
 * answer in rig->dialogs before the click that asks for it, then reads the recorded request. Two
 * helpers pick a camera by its file support and set the three frame lines at once.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "PanelTestRig.h"
#include "TarsilApp/views/AppCheckbox.h"
#include "TarsilApp/views/DownloadPanel.h"
#include "TarsilApp/views/LabeledRow.h"
#include "TarsilApp/views/PanelParts.h"
#include "TarsilApp/views/SegmentedPicker.h"
#include "ViewsTest.h"
#include "cameras/CameraDatabase.h"
#include "export/FileNaming.h"

namespace tarsil::app {
namespace {

class TarsilAppDownloadPanelTest : public test::ViewsTest {
protected:
    // Created with the fixture, so a test can edit the model even before showPanel() has run.
    std::unique_ptr<test::PanelTestRig> rig = std::make_unique<test::PanelTestRig>();

    // Builds the panel on the current rig's model, so it has to run again whenever the rig is
    // replaced.
    DownloadPanel* showPanel() {
        panel = show(new DownloadPanel(*rig->model), 460);
        return panel;
    }
    void restart(ProjectState state) {
        // The host goes first, because the panel shown through it was built on the old rig's
        // model, which the next line gives up.
        host.reset();
        rig = std::make_unique<test::PanelTestRig>(std::move(state));
        showPanel();
    }
    // Looks the model up on each call, so an assertion after a click sees the new values. A
    // reference kept across restart() would still point at the old model's state.
    const ProjectState& state() const { return rig->model->state(); }

    // Null until showPanel() or restart() has run. restart() replaces it, so child widgets fetched
    // earlier must be fetched again.
    DownloadPanel* panel = nullptr;
};

// Takes the first catalogue entry with the wanted support, so the tests name no particular model.
// The custom camera is skipped even if its support matches. The result is empty when nothing
// matches.
std::string downloadTestCameraWith(FrameLineFileSupport support) {
    for (const CameraModel& camera : CameraDatabase::cameras())
        if (camera.frameLineFileSupport == support && camera.id != ProjectState::customCameraID)
            return camera.id;
    return {};
}

// Both arrays are indexed by the numeric value of FrameLineID, in the order A, B, C: {true, false,
// true} leaves A and C on and switches B off. Unless told otherwise, the lines are also shown.
void downloadTestSetLines(test::PanelTestRig& rig, std::array<bool, 3> enabled,
                          std::array<bool, 3> shown = {true, true, true}) {
    rig.edit([&](ProjectState& s) {
        for (const FrameLineID id : allFrameLineIDs) {
            // This is a copy; the state changes only when setFrameLine() writes it back.
            FrameLine line = s.frameLine(id);
            line.enabled = enabled[std::size_t(id)];
            line.showFrameLine = shown[std::size_t(id)];
            s.setFrameLine(line);
        }
    });
}

TEST_F(TarsilAppDownloadPanelTest, FileNameIsCleanedWhileTypingAndKeepsTheCursor) {
    showPanel();
    QLineEdit* field = panel->fileNameField();
    field->setFocus();
    field->selectAll();
    // Keys arrive one by one, so the cleaning runs in the middle of typing. The slash and the
    // colon each become one hyphen, which keeps the length at 11 and the cursor at the end.
    QTest::keyClicks(field, "Day 3/A:cam");
    EXPECT_EQ(state().fileName, "Day 3-A-cam");
    EXPECT_EQ(field->text(), "Day 3-A-cam");
    EXPECT_EQ(field->cursorPosition(), field->text().size());

    // Typing in the middle leaves the cursor after the typed character.
    field->setCursorPosition(5);
    // Position 5 lies just after "Day 3". The question mark becomes a hyphen there and the cursor
    // moves to 6; a plain setText() would throw it to the end, at 12.
    QTest::keyClicks(field, "?");
    EXPECT_EQ(state().fileName, "Day 3--A-cam");
    EXPECT_EQ(field->cursorPosition(), 6);

    // Past 60 characters the name is cut, in the state and in the field.
    field->selectAll();
    QTest::keyClicks(field, QString(60, 'x'));
    // The 60 characters already typed are exactly the limit and must survive; these two would be
    // the 61st and 62nd.
    QTest::keyClicks(field, "yz");
    EXPECT_EQ(state().fileName, std::string(60, 'x'));
    EXPECT_EQ(field->text(), QString(60, 'x'));

    QTest::mouseClick(panel->composeButton(), Qt::LeftButton);
    // The expected name is composed after the click, from a state that already holds the new name,
    // so composing twice has to give the same result.
    EXPECT_EQ(state().fileName, FileNaming::compose(state()));
    EXPECT_EQ(field->text().toStdString(), state().fileName);
}

TEST_F(TarsilAppDownloadPanelTest, ARefreshFromTheModelLeavesAFieldBeingTypedInAlone) {
    showPanel();
    QLineEdit* field = panel->fileNameField();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "Day 4");
    field->setCursorPosition(2);
    // Another panel's edit: the field's text is equal, so it is not reset.
    rig->edit([](ProjectState& s) { s.fdlSettings.clipName = "A003C012"; });
    // QLineEdit::setText() moves the cursor to the end even when the text is equal, so a needless
    // reset would show up here as 5.
    EXPECT_EQ(field->cursorPosition(), 2);
    // Proves that the refresh did reach the panel, so the cursor check above did not pass merely
    // because nothing ran.
    EXPECT_EQ(panel->clipNameField()->text(), "A003C012");
}

TEST_F(TarsilAppDownloadPanelTest, TheCameraFileBlockFollowsTheCamera) {
    struct Case {
        const char* name;
        std::string cameraID;
        DownloadPanel::CameraFileForm form;
        const char* captionStart; // of the fallback block
    };
    // Five kinds of support lead to three forms. The last three cases share the form none and are
    // told apart only by how their caption begins.
    const Case cases[] = {
        {"Sony CineAlta", downloadTestCameraWith(FrameLineFileSupport::cineAltaFrameLine),
         DownloadPanel::CameraFileForm::sony, nullptr},
        {"ARRI", downloadTestCameraWith(FrameLineFileSupport::arriFrameLine),
         DownloadPanel::CameraFileForm::arri, nullptr},
        {"unverified CineAlta", downloadTestCameraWith(FrameLineFileSupport::unverifiedCineAltaFrameLine),
         DownloadPanel::CameraFileForm::none, "Sony's public Frame Line Tool 1.10"},
        {"Cinema Line", downloadTestCameraWith(FrameLineFileSupport::markersOnly),
         DownloadPanel::CameraFileForm::none, "This Cinema Line camera"},
        {"reference only", downloadTestCameraWith(FrameLineFileSupport::referenceExportsOnly),
         DownloadPanel::CameraFileForm::none, "This camera profile has no verified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty id means the catalogue has no camera of this kind; stopping here keeps the case
        // from running on a meaningless set-up.
        ASSERT_FALSE(c.cameraID.empty());
        restart(test::setupFor(c.cameraID));
        EXPECT_EQ(panel->cameraFileForm(), c.form);
        // The three visibility checks compare against the same form, so exactly one of the buttons
        // may show in each case.
        EXPECT_EQ(panel->sonyButton()->isVisible(), c.form == DownloadPanel::CameraFileForm::sony);
        EXPECT_EQ(panel->arriButton()->isVisible(), c.form == DownloadPanel::CameraFileForm::arri);
        EXPECT_EQ(panel->fallbackFileButton()->isVisible(), c.form == DownloadPanel::CameraFileForm::none);
        // Checked for every form, also while the button is hidden: it never offers a download in
        // these cases.
        EXPECT_FALSE(panel->fallbackFileButton()->isEnabled());
        if (c.captionStart) { EXPECT_TRUE(panel->fallbackCaption()->text().startsWith(c.captionStart)); }
    }

    // A camera the catalogue does not know gets the generic text.
    rig->edit([](ProjectState& s) { s.cameraID = "no-such-camera"; });
    // The panel from the last case is still open, so this goes through a refresh and not through a
    // new panel.
    EXPECT_EQ(panel->cameraFileForm(), DownloadPanel::CameraFileForm::none);
    EXPECT_TRUE(panel->fallbackCaption()->text().startsWith("This camera profile has no verified"));
}

TEST_F(TarsilAppDownloadPanelTest, SonyLinePickerAndButtonFollowTheEnabledLines) {
    restart(test::setupFor(downloadTestCameraWith(FrameLineFileSupport::cineAltaFrameLine)));
    downloadTestSetLines(*rig, {true, false, true});
    SegmentedPicker* picker = panel->sonyLinePicker();
    EXPECT_FALSE(picker->isSegmentEnabled(1));
    // A click on the disabled segment for line B has to be ignored, so the selection stays on A.
    QTest::mouseClick(picker->segment(1), Qt::LeftButton);
    EXPECT_EQ(rig->model->selectedFrameLine(), FrameLineID::a);
    QTest::mouseClick(picker->segment(2), Qt::LeftButton);
    EXPECT_EQ(rig->model->selectedFrameLine(), FrameLineID::c);
    EXPECT_TRUE(panel->sonyButton()->isEnabled());

    // The chosen line switched off elsewhere disables the download.
    downloadTestSetLines(*rig, {true, false, false});
    // C is still the chosen line but is now off. That A is on does not help: the button looks at
    // the selected line.
    EXPECT_FALSE(panel->sonyButton()->isEnabled());

    downloadTestSetLines(*rig, {true, false, true});
    // The answer must be queued before the click, because the dialog is asked while the click is
    // handled. An empty answer stands for a cancelled dialog.
    rig->dialogs->answers.push_back(std::nullopt);
    QTest::mouseClick(panel->sonyButton(), Qt::LeftButton);
    // An assertion, since back() on an empty list would be undefined behaviour.
    ASSERT_EQ(rig->dialogs->requests.size(), 1u);
    EXPECT_EQ(rig->dialogs->requests.back().fileTypes, std::vector<std::string>{"xml"});
}

TEST_F(TarsilAppDownloadPanelTest, ARRIButtonNeedsALineThatIsEnabledAndShown) {
    restart(test::setupFor(downloadTestCameraWith(FrameLineFileSupport::arriFrameLine)));
    // Each line fails one of the two conditions: A and C are enabled but hidden, B is shown but
    // off. Below, A alone meets both, and one such line is enough.
    downloadTestSetLines(*rig, {true, false, true}, {false, true, false});
    EXPECT_FALSE(panel->arriButton()->isEnabled());
    downloadTestSetLines(*rig, {true, false, true}, {true, true, false});
    EXPECT_TRUE(panel->arriButton()->isEnabled());
}

TEST_F(TarsilAppDownloadPanelTest, ImageKindSwapsTheOptionsRowAndWritesItsSettings) {
    showPanel();
    SegmentedPicker* kinds = panel->imageFormatPicker();
    const char* labels[] = {"PNG Options", "JPEG Quality", "TIFF Options", "SVG Options"};
    // Starting at 1 and ending at 0 means that the click on PNG is a real change too, and leaves
    // its options on screen for the toggle clicked after the loop.
    for (int index : {1, 2, 3, 0}) {
        QTest::mouseClick(kinds->segment(index), Qt::LeftButton);
        // The segments have to stay in the order of the ImageExportKind values, since the index is
        // cast straight to the enum.
        EXPECT_EQ(state().imageExport.kind, static_cast<ImageExportKind>(index));
        EXPECT_EQ(panel->imageOptionsRow()->label(), labels[index]);
        EXPECT_TRUE(panel->imageOptionsRow()->isVisible());
        int shown = 0;
        for (auto* row : panel->findChildren<LabeledRow*>())
            shown += row->isVisible() && QString(row->label()).endsWith("Options") ? 1 : 0;
        // "JPEG Quality" does not end in "Options", so the count may be 0 for JPEG; two would mean
        // that an old row was left visible.
        EXPECT_LE(shown, 1);
    }

    QTest::mouseClick(panel->pngTransparentToggle(), Qt::LeftButton);
    EXPECT_TRUE(state().imageExport.pngTransparentBackground);

    QTest::mouseClick(kinds->segment(1), Qt::LeftButton);
    // The slider counts in thousandths. Position 905 stores 0.905 in full, while the text rounds
    // it to two decimals, 0.91.
    for (const auto& [position, text] : {std::pair{600, "0.60"}, {905, "0.91"}, {1000, "1.00"}}) {
        panel->jpegQualitySlider()->setValue(position);
        EXPECT_DOUBLE_EQ(state().imageExport.jpegQuality, position / 1000.0);
        EXPECT_EQ(panel->jpegQualityText()->text(), text);
    }

    // The signals are emitted by hand, so the handlers run although the chosen kind is still JPEG.
    panel->tiffBitDepthPicker()->activated(1);
    panel->tiffCompressionPicker()->activated(1);
    EXPECT_EQ(state().imageExport.tiffBitDepth, TIFFBitDepth::sixteen);
    EXPECT_EQ(state().imageExport.tiffCompression, TIFFCompression::none);
}

TEST_F(TarsilAppDownloadPanelTest, ProtectionSteppersShowEnabledLinesAndStopAtTheirEnds) {
    showPanel();
    downloadTestSetLines(*rig, {true, false, true});
    EXPECT_TRUE(panel->protectionStepper(0)->isVisible());
    EXPECT_FALSE(panel->protectionStepper(1)->isVisible());
    EXPECT_TRUE(panel->protectionStepper(2)->isVisible());

    // Protection is stored as a fraction and shown as a percentage: 0.1 reads 10%, and one click
    // adds 0.01.
    rig->model->setFDLProtection(0.1, FrameLineID::c);
    ProtectionStepper* c = panel->protectionStepper(2);
    EXPECT_EQ(c->text(), "C 10%");
    QTest::mouseClick(c->incrementButton(), Qt::LeftButton);
    EXPECT_EQ(c->text(), "C 11%");

    // Down to 0: the minus button stops there.
    ProtectionStepper* a = panel->protectionStepper(0);
    rig->model->setFDLProtection(0.01, FrameLineID::a);
    QTest::mouseClick(a->decrementButton(), Qt::LeftButton);
    // Compared exactly, so the step down from 0.01 may leave no rounding remainder.
    EXPECT_EQ(rig->model->fdlProtection(FrameLineID::a), 0);
    EXPECT_EQ(a->text(), "A 0%");
    EXPECT_FALSE(a->decrementButton()->isEnabled());

    // Up to 49 %, reached by steps from below.
    rig->model->setFDLProtection(0.47, FrameLineID::a);
    // Hundredths have no exact binary form, so two steps from 0.47 need not land exactly on 0.49.
    // The button must still switch off there, and the stored value may not pass maxProtection.
    QTest::mouseClick(a->incrementButton(), Qt::LeftButton);
    QTest::mouseClick(a->incrementButton(), Qt::LeftButton);
    EXPECT_EQ(a->text(), "A 49%");
    EXPECT_FALSE(a->incrementButton()->isEnabled());
    EXPECT_LE(rig->model->fdlProtection(FrameLineID::a), FDLSettings::maxProtection);
}

TEST_F(TarsilAppDownloadPanelTest, FDLFieldsAndTheExportButtonFollowTheirConditions) {
    showPanel();
    QLineEdit* clip = panel->clipNameField();
    QLineEdit* media = panel->mediaFileField();
    EXPECT_FALSE(media->isEnabled());
    clip->setFocus();
    // Blanks are stored as typed but do not count as a clip name, so the media field stays
    // disabled.
    QTest::keyClicks(clip, "  ");
    EXPECT_EQ(state().fdlSettings.clipName, "  ");
    EXPECT_FALSE(media->isEnabled());
    QTest::keyClicks(clip, "A003");
    EXPECT_TRUE(media->isEnabled());
    media->setFocus();
    QTest::keyClicks(media, " A003C012.mov ");
    EXPECT_EQ(state().fdlSettings.mediaFile, " A003C012.mov ");
    clip->setFocus();
    clip->selectAll();
    QTest::keyClick(clip, Qt::Key_Backspace);
    EXPECT_FALSE(media->isEnabled());
    // Clearing the clip name only disables the media field; its text, outer blanks included, is
    // kept.
    EXPECT_EQ(media->text(), " A003C012.mov ");

    // The default intent cannot be a disabled line; the export needs it on.
    downloadTestSetLines(*rig, {true, true, false});
    SegmentedPicker* intent = panel->defaultIntentPicker();
    // Line C is off, so this click is ignored and the default intent remains A.
    QTest::mouseClick(intent->segment(2), Qt::LeftButton);
    EXPECT_EQ(state().fdlSettings.defaultFrameLine, FrameLineID::a);
    QTest::mouseClick(intent->segment(1), Qt::LeftButton);
    EXPECT_EQ(state().fdlSettings.defaultFrameLine, FrameLineID::b);
    EXPECT_TRUE(panel->fdlButton()->isEnabled());
    // B is still the default intent, so switching it off blocks the export although A is on.
    downloadTestSetLines(*rig, {true, false, false});
    EXPECT_FALSE(panel->fdlButton()->isEnabled());

    // What the caption claims of the validation is what the library does.
    EXPECT_TRUE(panel->fdlCaption()->text().contains("published ASC FDL schema"));
    EXPECT_FALSE(panel->fdlCaption()->text().contains("reference core"));
}

TEST_F(TarsilAppDownloadPanelTest, EachButtonRunsItsExport) {
    showPanel();
    struct Case {
        const char* button;
        std::string suggestedName;
    };
    // A fixed name makes the suggested file names predictable.
    rig->edit([](ProjectState& s) { s.fileName = "Day 3"; });
    const Case cases[] = {
        {"Export Image\u2026", "Day 3.png"},
        {"Save Project (JSON)\u2026", "Day 3.json"},
        {"Open Project\u2026", ""},
        {"Export Overlay PNG\u2026", "Day 3_ColorBox_HD.png"},
        {"Export ASC FDL\u2026", "Day 3.fdl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        QPushButton* button = nullptr;
        // Buttons are found by their visible caption, so a changed caption in the panel has to be
        // changed in the table as well.
        for (auto* candidate : panel->findChildren<QPushButton*>())
            if (candidate->text() == QString::fromUtf8(c.button)) button = candidate;
        ASSERT_NE(button, nullptr);
        // The rig is kept through the loop and its request list grows, so each pass counts from
        // here and expects exactly one more.
        const auto before = rig->dialogs->requests.size();
        rig->dialogs->answers.push_back(std::nullopt);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(rig->dialogs->requests.size(), before + 1);
        EXPECT_EQ(rig->dialogs->requests.back().suggestedName, c.suggestedName);
    }
    // Cancelled panels leave the set-up as it was.
    EXPECT_EQ(state().fileName, "Day 3");
}

} // namespace
} // namespace tarsil::app
