// Every page as a screen reader works it: each tab, segment and check
// activated through its accessible action (what a reader's "activate"
// does) does exactly what a click does, and the controls the keyboard
// stops at are named by what they set and told apart.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QTest>

#include "AppFixture.h"
#include "ReaderView.h"
#include "TarsilApp/CadrioHost.h"
#include "TarsilApp/ProjectViewModel.h"
#include "calculators/ExposureDeltaViewModel.h"
#include "calculators/FlickerFreeViewModel.h"
#include "planner/CardwiseViewModel.h"
#include "window/ContentView.h"
#include "window/MainWindow.h"

namespace reelkit {
namespace {

using namespace test;

class ScreenReaderTest : public AppFixture {
protected:
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        window = std::make_unique<MainWindow>(*app, dialogs);
        window->resize(1280, 850);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        layoutNow();
    }

    QWidget* show(ModuleID module) {
        window->content()->setSelectedModule(module);
        layoutNow();
        return window->content()->page(module);
    }
};

TEST_F(ScreenReaderTest, EveryTabSegmentAndCheckDoesWhatAClickDoesWhenAReaderActivatesIt) {
    // A camera row shows its slot segments.
    addPlannerCamera();
    for (const ModuleID module : allModuleIDs) {
        SCOPED_TRACE(toString(module).data());
        QWidget* page = show(module);
        ASSERT_TRUE(page);
        const QStringList faults = readerActivationFaults(page);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(ScreenReaderTest, CadrioPreviewTabsSwitchThePreviewAndItsBarWhenAReaderActivatesThem) {
    tarsil::app::ProjectViewModel& model = app->cadrio().model();
    QWidget* page = show(ModuleID::cadrio);
    QAbstractButton* compare = nullptr;
    for (auto* button : page->findChildren<QAbstractButton*>())
        if (button->text() == QStringLiteral("Compare") && button->isVisibleTo(page)) compare = button;
    ASSERT_TRUE(compare);
    ASSERT_NE(model.previewMode(), tarsil::app::PreviewMode::compare);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(compare);
    ASSERT_TRUE(face && face->actionInterface());
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    layoutNow();
    EXPECT_EQ(model.previewMode(), tarsil::app::PreviewMode::compare);
    EXPECT_TRUE(face->state().checked);
}

TEST_F(ScreenReaderTest, EveryStopOfEveryPageIsNamedByWhatItSetsAndToldApart) {
    addPlannerCamera();
    addPlannerCamera();
    for (const ModuleID module : allModuleIDs) {
        SCOPED_TRACE(toString(module).data());
        QWidget* page = show(module);
        ASSERT_TRUE(page);
        const QStringList faults = readerNameFaults(page);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

// The menu buttons that pick one value of a list are dropdowns to a reader:
// named by what they set, their choice the value, whatever draws it (a
// face label, a painted face, an icon).
TEST_F(ScreenReaderTest, AMenuThatPicksOneIsHeardAsADropdownOfWhatItSetsWithItsChoice) {
    app->flickerFree().setFlickerSource(FlickerSource::hz50);
    app->flickerFree().selectCountry("United Arab Emirates");
    app->exposureDelta().setCameraPreset(ExposureCameraPreset::sonyVenice2, ExposureSide::base);
    tarsil::app::ProjectViewModel& cadrio = app->cadrio().model();
    tarsil::ProjectState state = cadrio.state();
    state.frameLeader.setLayout({cadrio.effectiveLeaderLayout(tarsil::LeaderElementID::dop).position,
                                 tarsil::LeaderTextAlignment::right},
                                tarsil::LeaderElementID::dop);
    cadrio.setState(state);
    struct Case {
        ModuleID module;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {ModuleID::flickerFree, "Flicker Source", "50 Hz (Europe)"},
        {ModuleID::flickerFree, "Country", "United Arab Emirates"},
        {ModuleID::exposureDelta, "Camera, current", "Sony Venice 2"},
        {ModuleID::cadrio, "DoP alignment", "Right"},
        {ModuleID::cadrio, "Title alignment", "Center"},
        {ModuleID::tagsmith, "Printer", "No Printer"},
        {ModuleID::multiPing, "Preset", "No Preset"},
        {ModuleID::freqCheck, "Candidate width", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* page = show(c.module);
        QAccessibleInterface* found = nullptr;
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
            if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
                face && face->text(QAccessible::Name) == QLatin1String(c.name))
                found = face;
        ASSERT_TRUE(found);
        EXPECT_EQ(roleName(found->role()), roleName(QAccessible::ComboBox));
        const QString value = found->text(QAccessible::Value);
        if (c.value)
            EXPECT_EQ(value, QString::fromUtf8(c.value));
        else
            EXPECT_FALSE(value.isEmpty());
        // Opened as a dropdown is, when it can be.
        ASSERT_TRUE(found->actionInterface());
        EXPECT_EQ(found->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()),
                  !found->state().disabled);
    }
}

} // namespace
} // namespace reelkit
