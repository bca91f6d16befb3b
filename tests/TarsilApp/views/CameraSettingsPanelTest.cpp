#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "PanelsTestSupport.h"
#include "TarsilApp/views/CameraSettingsPanel.h"
#include "TarsilApp/views/CustomGeometryEditor.h"
#include "TarsilApp/views/EditorValues.h"
#include "TarsilApp/views/Section.h"

namespace tarsil::app {
namespace {

using TarsilAppCameraSettingsPanel = test::PanelsTest;
using test::panelsTestChoose;
using test::panelsTestControl;
using test::panelsTestItems;
using test::panelsTestRow;
using test::panelsTestType;

/// The first camera the picker offers for a maker.
std::string cameraPanelFirstCamera(CameraManufacturer maker) {
    return CameraDatabase::selectableCameras(maker, std::nullopt).front()->id;
}

/// The user's own camera, entered through the manufacturer picker.
std::unique_ptr<ProjectViewModel> cameraPanelCustomModel(test::PanelsTest& test) {
    auto model = test.makeModel();
    model->selectManufacturer(CameraManufacturer::custom);
    return model;
}

TEST_F(TarsilAppCameraSettingsPanel, MakersWordTheVariantModeAndResolutionRowsTheirOwnWay) {
    struct Case {
        CameraManufacturer maker;
        QString variant, mode, resolution;
    };
    const Case cases[] = {
        {CameraManufacturer::red, "Sensor Variant", "Acquisition Format", "Recording Resolution"},
        {CameraManufacturer::apple, "Camera / Lens", "Recording Mode", "Resolution"},
        {CameraManufacturer::arri, "Camera Software", "Sensor Mode", "Recording Resolution"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(toString(c.maker)));
        auto model = makeModel(test::setupFor(cameraPanelFirstCamera(c.maker)));
        auto* panel = show(new CameraSettingsPanel(*model), 720);
        EXPECT_EQ(panelsTestControl<QComboBox>(panel, "Manufacturer")->currentText(), QString(toString(c.maker).data()));
        EXPECT_TRUE(panelsTestRow(panel, c.mode));
        EXPECT_TRUE(panelsTestRow(panel, c.resolution));
        const auto camera = CameraDatabase::camera(model->state());
        EXPECT_EQ(panelsTestRow(panel, c.variant) != nullptr, !camera->softwareVariants.empty());
    }
}

TEST_F(TarsilAppCameraSettingsPanel, AnUnknownCameraShowsSonyAndHidesItsOwnRows) {
    ProjectState state = test::defaultSetup();
    state.cameraID = "no-such-camera";
    state.imagerModeID = "no-such-mode";
    auto model = makeModel(state);
    auto* panel = show(new CameraSettingsPanel(*model), 720);
    EXPECT_EQ(panelsTestControl<QComboBox>(panel, "Manufacturer")->currentText(), "Sony");
    EXPECT_EQ(panelsTestControl<QComboBox>(panel, "Camera")->currentIndex(), -1);
    EXPECT_FALSE(panelsTestRow(panel, "Capture Profile"));
    EXPECT_FALSE(panelsTestRow(panel, "Camera Software"));
    EXPECT_TRUE(panelsTestRow(panel, "Sensor Mode"));
    EXPECT_EQ(panelsTestControl<QComboBox>(panel, "Recording Codec")->count(), 0);
}

TEST_F(TarsilAppCameraSettingsPanel, AVariantThatIsNotStoredSelectsNothing) {
    std::string cameraID;
    for (const auto& camera : CameraDatabase::cameras())
        if (!camera.softwareVariants.empty() && !camera.legacyCombined.value_or(false)) {
            cameraID = camera.id;
            break;
        }
    ASSERT_FALSE(cameraID.empty());
    auto model = makeModel(test::setupFor(cameraID));
    // Set after start, as the start-up repair would pick a variant.
    ProjectState state = model->state();
    state.softwareVariantID.reset();
    model->setState(state);
    auto* panel = show(new CameraSettingsPanel(*model), 720);
    const auto labels = cameraRowLabels(CameraDatabase::camera(cameraID)->manufacturer);
    auto* variants = panelsTestControl<QComboBox>(panel, QString(labels.softwareVariant.data()));
    ASSERT_TRUE(variants);
    EXPECT_GT(variants->count(), 0);
    EXPECT_EQ(variants->currentIndex(), -1);
}

TEST_F(TarsilAppCameraSettingsPanel, PickingAMakerGoesThroughTheViewModel) {
    auto model = makeModel();
    auto* panel = show(new CameraSettingsPanel(*model), 720);
    panelsTestChoose(panelsTestControl<QComboBox>(panel, "Manufacturer"), "ARRI");
    EXPECT_EQ(CameraDatabase::camera(model->state())->manufacturer, CameraManufacturer::arri);
    EXPECT_EQ(panelsTestControl<QComboBox>(panel, "Camera")->currentData().toString().toStdString(),
              model->state().cameraID);
    EXPECT_EQ(panelsTestControl<QComboBox>(panel, "Lens Squeeze")->currentText(),
              QString::fromStdString(lensSqueezeLabel(model->state().lensSqueeze)));

    panel->findChild<Section*>()->resetButton()->click();
    EXPECT_EQ(model->state().cameraID, test::defaultSetup().cameraID);
    EXPECT_EQ(panelsTestControl<QComboBox>(panel, "Manufacturer")->currentText(), "Sony");
}

TEST_F(TarsilAppCameraSettingsPanel, CustomCameraLabelsAreStoredAsTypedAndClearedToAbsent) {
    auto model = cameraPanelCustomModel(*this);
    auto* panel = show(new CameraSettingsPanel(*model), 900);
    auto* label = panel->findChild<QLineEdit*>("Camera label");
    ASSERT_TRUE(label && label->isVisibleTo(panel));
    EXPECT_EQ(label->placeholderText(), "User Defined");
    EXPECT_EQ(label->toolTip(), "Label used on the framing leader; leave blank for User Defined");

    label->setFocus();
    QTest::keyClicks(label, "  ");
    EXPECT_EQ(model->state().customCameraLabels.camera, "  ");
    label->selectAll();
    QTest::keyClick(label, Qt::Key_Backspace);
    EXPECT_FALSE(model->state().customCameraLabels.camera.has_value());

    // The user's own camera lists its mode and rasters by the canvas.
    EXPECT_EQ(panelsTestItems(panelsTestControl<QComboBox>(panel, "Sensor Mode")), QStringList{"Custom Canvas"});
    EXPECT_EQ(panelsTestControl<QComboBox>(panel, "Recording Resolution")->currentText(),
              "Custom Canvas (1920 x 1080)");

    // Another maker hides the fields.
    panelsTestChoose(panelsTestControl<QComboBox>(panel, "Manufacturer"), "Sony");
    EXPECT_FALSE(label->isVisibleTo(panel));
}

TEST_F(TarsilAppCameraSettingsPanel, CanvasFieldsEachSetOneSide) {
    auto model = cameraPanelCustomModel(*this);
    auto* panel = show(new CameraSettingsPanel(*model), 900);
    panelsTestType(panelsTestControl<NumberField>(panel, "Canvas W / H px", 0), "4096");
    panelsTestType(panelsTestControl<NumberField>(panel, "Canvas W / H px", 1), "2160");
    EXPECT_EQ(model->state().customCanvasW, 4096);
    EXPECT_EQ(model->state().customCanvasH, 2160);
}

TEST_F(TarsilAppCameraSettingsPanel, PhysicalSizeIsShownInTheChosenUnitAndStoredInMillimetres) {
    auto model = cameraPanelCustomModel(*this);
    auto* panel = show(new CameraSettingsPanel(*model), 900);
    EXPECT_FALSE(panelsTestRow(panel, "Sensor W / H"));
    auto* physical = panel->findChild<CustomGeometryEditor*>()->findChild<QAbstractButton*>();
    physical->click();
    EXPECT_EQ(model->state().customSensorWidthMM, 36.0);

    auto* unit = panelsTestControl<QComboBox>(panel, "Sensor W / H");
    EXPECT_EQ(panelsTestItems(unit), (QStringList{"mm", "cm", "in"}));
    panelsTestChoose(unit, "in");
    auto* width = panelsTestControl<NumberField>(panel, "Sensor W / H", 0);
    EXPECT_EQ(width->text(), "1.42");
    panelsTestType(width, "1.42");
    EXPECT_NEAR(*model->state().customSensorWidthMM, 36.068, 0.001);
    panelsTestChoose(unit, "cm");
    panelsTestType(width, "150");
    EXPECT_EQ(model->state().customSensorWidthMM, 1000.0);

    // Leaving the user's camera and coming back starts in millimetres again.
    model->selectManufacturer(CameraManufacturer::arri);
    model->selectManufacturer(CameraManufacturer::custom);
    test::ViewsTest::layoutNow();
    EXPECT_EQ(panelsTestControl<QComboBox>(panel, "Sensor W / H")->currentText(), "mm");
}

TEST_F(TarsilAppCameraSettingsPanel, PitchWarningAppearsOnlyForNonSquarePhotosites) {
    struct Case {
        double heightMM;
        bool warned;
    };
    for (const auto& c : {Case{5.1, true}, Case{5.02, false}}) {
        ProjectState state = test::setupFor(std::string(CameraDatabase::customCameraID));
        state.customCanvasW = 1000;
        state.customCanvasH = 1000;
        state.customSensorWidthMM = 5.0;
        state.customSensorHeightMM = c.heightMM;
        auto model = makeModel(state);
        auto* panel = show(new CameraSettingsPanel(*model), 1100);
        auto* pitchRow = panelsTestRow(panel, QString::fromUtf8("Pixel Pitch \u00b5m"));
        ASSERT_TRUE(pitchRow);
        EXPECT_EQ(pitchRow->findChild<NumberField*>()->text(), "5");
        bool shown = false;
        for (auto* label : pitchRow->findChildren<QLabel*>())
            shown = shown || (label->isVisibleTo(panel) && label->text().startsWith("Non-square"));
        EXPECT_EQ(shown, c.warned) << c.heightMM;
    }
}

TEST_F(TarsilAppCameraSettingsPanel, SavesAPicture) {
    auto model = cameraPanelCustomModel(*this);
    model->setCustomGeometryEnabled(true);
    auto* panel = show(new CameraSettingsPanel(*model), 620);
    panel->resize(600, panel->sizeHint().height());
    EXPECT_FALSE(test::panelsTestSnapshot(panel, "camera-settings-panel.png").isEmpty());

    auto venice = makeModel();
    panel = show(new CameraSettingsPanel(*venice), 620);
    panel->resize(600, panel->sizeHint().height());
    EXPECT_FALSE(test::panelsTestSnapshot(panel, "camera-settings-panel-default.png").isEmpty());
}

} // namespace
} // namespace tarsil::app
