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
#include <algorithm>
#include <functional>

#include "AppFixture.h"
#include "ReaderView.h"
#include "TarsilApp/CadrioHost.h"
#include "TarsilApp/ProjectViewModel.h"
#include "app/SettingsViewModel.h"
#include "calculators/ExposureDeltaViewModel.h"
#include "core/LogBuffer.h"
#include "calculators/FlickerFreeViewModel.h"
#include "labels/view_model/TagsmithViewModel.h"
#include "lens_data/LensDataViewModel.h"
#include "multi_ping/view_model/MultiPingViewModel.h"
#include "planner/CardwiseViewModel.h"
#include "project/ProjectViewModel.h"
#include "sync/SyncViewModel.h"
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

// With every page visited and another shown, nothing of the pages out of
// view, nor of a closed list, tells a reader it is showing: flat review
// would read another page's calendar or log inside this one.
TEST_F(ScreenReaderTest, NothingOutsideThePageShownTellsAReaderItIsShowing) {
    addPlannerCamera();
    // Logs with lines, whose rows a reader is told of one by one.
    for (LogBuffer* log : {&app->project().log(), &app->sync().log(), &app->lensData().log(),
                           &app->tagsmith().log(), &app->multiPing().log(), &app->settings().log()})
        log->append(LogSeverity::info, QStringLiteral("A line of the log"));
    scheduler->advance(std::chrono::seconds(1));
    for (const ModuleID module : allModuleIDs) show(module);
    for (const ModuleID module : {ModuleID::tagsmith, ModuleID::project, ModuleID::cardwise}) {
        SCOPED_TRACE(toString(module).data());
        show(module);
        const QStringList faults = shownInsideHidden(QAccessible::queryAccessibleInterface(window.get()));
        EXPECT_TRUE(faults.isEmpty()) << faults.size() << " objects:\n"
                                      << faults.mid(0, 40).join(QLatin1Char('\n')).toStdString();
    }
}

// What a reader meets of each page, shown or not a stop: no part of the
// page with the role of a window (a card, a rule), and no mark standing
// alone between two texts ("·"), which a reader reads out as a word.
TEST_F(ScreenReaderTest, NoPartOfAPageIsHeardAsAWindowOrAsALoneMark) {
    addPlannerCamera();
    app->flickerFree().setFps("25");
    for (const ModuleID module : allModuleIDs) {
        SCOPED_TRACE(toString(module).data());
        QWidget* page = show(module);
        ASSERT_TRUE(page);
        QStringList faults;
        const std::function<void(QAccessibleInterface*, int)> visit = [&](QAccessibleInterface* face, int depth) {
            for (int i = 0; i < face->childCount() && depth < 60; ++i) {
                QAccessibleInterface* child = face->child(i);
                if (!child || !child->isValid() || child->state().invisible) continue;
                const QString name = child->text(QAccessible::Name).trimmed();
                const QObject* object = child->object();
                const QString what = roleName(child->role()) + QStringLiteral(" \"") + name + QStringLiteral("\" (") +
                                     (object ? QString::fromLatin1(object->metaObject()->className()) : QString()) + ')';
                if (child->role() == QAccessible::Border) faults << what + QStringLiteral(": heard as a window");
                if (!name.isEmpty() && std::none_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber(); }))
                    faults << what + QStringLiteral(": a mark heard as a word") +
                                  (object && object->parent() ? QStringLiteral(" in ") + object->parent()->objectName() + QLatin1Char(' ') +
                                   QString::fromLatin1(object->parent()->metaObject()->className()) : QString());
                visit(child, depth + 1);
            }
        };
        visit(QAccessible::queryAccessibleInterface(page), 0);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

// A figure shown beside its key is heard with it, "Footage, nominal: 0 GB",
// not as a loose "0 GB"; a note under it follows as its description.
TEST_F(ScreenReaderTest, AFigureIsHeardWithItsKey) {
    addPlannerCamera();
    app->flickerFree().setFps("25");
    struct Case {
        ModuleID module;
        const char* key;
    };
    const Case cases[] = {
        {ModuleID::cardwise, "Footage, nominal: "}, {ModuleID::cardwise, "Cameras: 1"},
        {ModuleID::exposureDelta, "Total: "},       {ModuleID::exposureDelta, "Frame Rate: "},
        {ModuleID::flickerFree, "Frame Rate: 25 fps"}, {ModuleID::flickerFree, "\u00B0: 1/"},
        {ModuleID::diskSpeed, "Current Write: none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QWidget* page = show(c.module);
        QStringList heard;
        const QString key = QString::fromUtf8(c.key);
        bool found = false;
        for (QWidget* widget : page->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(page)) continue;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            if (!face || face->role() != QAccessible::StaticText) continue;
            const QString name = face->text(QAccessible::Name);
            heard << name;
            found = found || name.contains(key);
        }
        EXPECT_TRUE(found) << heard.join(QStringLiteral(" | ")).toStdString();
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
