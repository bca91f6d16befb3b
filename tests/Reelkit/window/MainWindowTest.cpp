/*
 * Drives the content view and the main window with simulated clicks, keys and menu triggers, and
 * checks the resulting pages, titles, menus, dialogs and stored state. A sidebar row, a step or a
 * direct call changes the selected module; the content view then puts that module's page into one
 * scroll area, and the window takes its title from there. The app, the defaults, the scheduler and
 * the scripted dialogs come from the fixture, so each test builds just a view or a window on top.
 * Rows are indexed by the numeric value of the module ID, which holds as long as the sidebar order
 * and the enum order agree. Some work waits for the event loop or the first frame, so the moment
 * at which a test looks is often part of what it checks.
 */
#include <set>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include "AppFixture.h"
#include "app/SettingsViewModel.h"
#include "calculators/ExposureDeltaView.h"
#include "calculators/FlickerFreeView.h"
#include "control/HTTPControlHelpWindow.h"
#include "core/AfterFirstFrame.h"
#include "core/LogBuffer.h"
#include "design/DSBrowseEditable.h"
#include "design/DSIcon.h"
#include "design/DSPage.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "file_tools/file_comparator/FileComparatorView.h"
#include "file_tools/tree_generator/TreeGeneratorView.h"
#include "housekeeping/HousekeepingView.h"
#include "labels/views/TagsmithView.h"
#include "mhl_verify/MHLVerifyView.h"
#include "multi_ping/views/MultiPingView.h"
#include "planner/CardwiseView.h"
#include "project/ProjectView.h"
#include "rf/views/FreqCheckView.h"
#include "stills/page/FrameExtractView.h"
#include "sync/SyncView.h"
#include "sync/SyncViewModel.h"
#include "window/ContentView.h"
#include "window/MainWindow.h"
#include "window/ModuleHelpWindow.h"
#include "window/ModuleSidebar.h"
#include "window/SettingsModuleView.h"

namespace reelkit {
namespace {

class MainWindowTest : public test::AppFixture {
protected:
    // The help browser can stay open after a test. Deleting its top-level window takes the browser
    // with it, so the next test does not start with one that is already scrolled. With no browser
    // open there is nothing to do.
    void TearDown() override {
        if (auto* browser = ModuleHelpWindow::openBrowser()) delete browser->window();
    }

    // Separators become "---", so one list comparison covers the texts, their order and the
    // grouping.
    QStringList menuTexts(QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts.push_back(action->isSeparator() ? QStringLiteral("---") : action->text());
        return texts;
    }

    // Finds the first entry whose text matches exactly, the ellipsis character included, and gives
    // null if there is none. Callers trigger the result at once, so a renamed entry has to be
    // renamed in these tests too.
    QAction* menuAction(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions())
            if (action->text() == text) return action;
        return nullptr;
    }
};

TEST_F(MainWindowTest, TheSidebarListsEveryModuleInOrderWithItsIcon) {
    ContentView view(*app);
    const auto& rows = view.sidebar()->rows();
    ASSERT_EQ(rows.size(), allModuleIDs.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->module(), allModuleIDs[i]);
        EXPECT_TRUE(DS::hasIcon(ModuleSidebar::iconName(allModuleIDs[i])))
            << ModuleSidebar::iconName(allModuleIDs[i]).toStdString();
        // Just the first row starts out selected, matching the initial module checked at the end.
        EXPECT_EQ(rows[i]->isSelected(), i == 0);
    }
    EXPECT_TRUE(DS::hasIcon(QStringLiteral("sidebar.left")));
    // Two modules share one icon on purpose of the table, so icon names cannot serve to tell
    // modules apart.
    EXPECT_EQ(ModuleSidebar::iconName(ModuleID::renderCheck),
              ModuleSidebar::iconName(ModuleID::mhlVerify));
    EXPECT_EQ(view.selectedModule(), ModuleID::project);
}

TEST_F(MainWindowTest, SteppingClampsAtBothEnds) {
    ContentView view(*app);
    // One row of the table: an empty start means going on from wherever the previous row ended, so
    // the order of the rows matters.
    struct Step {
        std::optional<ModuleID> from;
        int step;
        ModuleID expected;
    };
    QSignalSpy changes(&view, &ContentView::selectedModuleChanged);
    for (const Step& s : {Step{std::nullopt, -1, ModuleID::project},
                          Step{std::nullopt, 1, ModuleID::cadrio},
                          Step{ModuleID::settings, 1, ModuleID::settings},
                          Step{std::nullopt, -1, ModuleID::mhlVerify},
                          Step{ModuleID::sync, 100, ModuleID::settings},
                          Step{std::nullopt, -100, ModuleID::project}}) {
        if (s.from) view.setSelectedModule(*s.from);
        view.stepSelection(s.step);
        // The view clamps instead of wrapping: 100 steps down from sync end on settings, and 100
        // steps up from there end on project.
        EXPECT_EQ(view.selectedModule(), s.expected) << static_cast<int>(s.expected);
        EXPECT_TRUE(view.sidebar()->rows()[static_cast<std::size_t>(s.expected)]->isSelected());
    }
    // Steps that stay put announce nothing; the two direct selections do.
    EXPECT_EQ(changes.count(), 6);
}

TEST_F(MainWindowTest, OptionArrowsStepTheSelectionFromAnywhereInTheWindow) {
    MainWindow window(*app, dialogs);
    window.show();
    window.activateWindow();
    // Shortcuts of a window are delivered while it is active, so the keys have to wait for the
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(window.content()->selectedModule(), ModuleID::project);
    QTest::keyClick(&window, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(window.content()->selectedModule(), ModuleID::cadrio);
    // Despite its name this is the content view, on which the settings page is then chosen; the
    // page itself is fetched below.
    auto* settingsPage = window.content();
    settingsPage->setSelectedModule(ModuleID::settings);
    // Also while a text field has the focus.
    auto* page = qobject_cast<SettingsModuleView*>(window.content()->page(ModuleID::settings));
    ASSERT_TRUE(page);
    page->configFileRow()->setFocus();
    // The key goes to the widget that really took the focus, since that is where a text field
    // could swallow the arrow. Settings is the last module, so one step up gives mhlVerify.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(window.content()->selectedModule(), ModuleID::mhlVerify);
}

TEST_F(MainWindowTest, ClickingARowShowsThatModulesPageAndPagesAreKept) {
    ContentView view(*app);
    view.resize(1100, 800);
    view.show();
    // A simulated click lands on the centre of the row, so the rows need their final positions
    // first.
    test::AppFixture::layoutNow();
    const auto& rows = view.sidebar()->rows();

    QTest::mouseClick(rows[static_cast<std::size_t>(ModuleID::tagsmith)], Qt::LeftButton);
    EXPECT_EQ(view.selectedModule(), ModuleID::tagsmith);
    auto* labelsPage = view.page(ModuleID::tagsmith);
    ASSERT_TRUE(qobject_cast<TagsmithView*>(labelsPage));
    // The scroll area holds the page directly, so its widget tells which page is on show.
    EXPECT_EQ(view.pageScroller()->widget(), labelsPage);
    EXPECT_EQ(labelsPage->findChild<DSPageHead*>()->titleLabel()->text(), "Tagsmith");

    // The spy is made after the first click, so it counts just the second one: choosing the module
    // already shown announces nothing.
    QSignalSpy changes(&view, &ContentView::selectedModuleChanged);
    QTest::mouseClick(rows[static_cast<std::size_t>(ModuleID::tagsmith)], Qt::LeftButton);
    EXPECT_EQ(changes.count(), 0);

    QTest::mouseClick(rows[static_cast<std::size_t>(ModuleID::project)], Qt::LeftButton);
    EXPECT_TRUE(qobject_cast<ProjectView*>(view.page(ModuleID::project)));
    QTest::mouseClick(rows[static_cast<std::size_t>(ModuleID::sync)], Qt::LeftButton);
    EXPECT_TRUE(qobject_cast<SyncView*>(view.page(ModuleID::sync)));
    EXPECT_EQ(view.pageTitle(), "Twinnel");
    QTest::mouseClick(rows[static_cast<std::size_t>(ModuleID::mhlVerify)], Qt::LeftButton);
    EXPECT_TRUE(qobject_cast<MHLVerifyView*>(view.page(ModuleID::mhlVerify)));
    QTest::mouseClick(rows[static_cast<std::size_t>(ModuleID::fileComparator)], Qt::LeftButton);
    EXPECT_TRUE(qobject_cast<FileComparatorView*>(view.page(ModuleID::fileComparator)));
    EXPECT_EQ(view.pageTitle(), "FileCompare");
    QTest::mouseClick(rows[static_cast<std::size_t>(ModuleID::treeGenerator)], Qt::LeftButton);
    EXPECT_TRUE(qobject_cast<TreeGeneratorView*>(view.page(ModuleID::treeGenerator)));
    QTest::mouseClick(rows[static_cast<std::size_t>(ModuleID::housekeeping)], Qt::LeftButton);
    EXPECT_TRUE(qobject_cast<HousekeepingView*>(view.page(ModuleID::housekeeping)));
    QTest::mouseClick(rows[static_cast<std::size_t>(ModuleID::cardwise)], Qt::LeftButton);
    EXPECT_TRUE(qobject_cast<CardwiseView*>(view.page(ModuleID::cardwise)));
    EXPECT_EQ(view.pageTitle(), "Cardwise");

    QTest::mouseClick(rows.back(), Qt::LeftButton);
    EXPECT_TRUE(qobject_cast<SettingsModuleView*>(view.page(ModuleID::settings)));
    EXPECT_EQ(view.pageTitle(), "Tunewell");
    QTest::mouseClick(rows[static_cast<std::size_t>(ModuleID::tagsmith)], Qt::LeftButton);
    // The same pointer as before means the page was kept along with its state. QScrollArea deletes
    // its old widget when it is given a new one, so a page that is to be kept has to be taken out
    // before the next goes in.
    EXPECT_EQ(view.page(ModuleID::tagsmith), labelsPage);
    EXPECT_EQ(view.pageTitle(), "Tagsmith");
    // A page not yet visited is not built.
    EXPECT_EQ(view.page(ModuleID::diskSpeed), nullptr);
}

TEST_F(MainWindowTest, EverySidebarRowOpensItsOwnPage) {
    ContentView view(*app);
    view.resize(1100, 800);
    view.show();
    test::AppFixture::layoutNow();
    const auto& rows = view.sidebar()->rows();
    // Collects the page addresses; an insert that fails means that two modules were given the same
    // widget.
    std::set<const QWidget*> pages;
    for (const ModuleID module : allModuleIDs) {
        // Settings is left out here; the test above opens it through the last row.
        if (module == ModuleID::settings)
            continue;
        QTest::mouseClick(rows[static_cast<std::size_t>(module)], Qt::LeftButton);
        const QWidget* page = view.page(module);
        ASSERT_NE(page, nullptr) << displayName(module);
        EXPECT_TRUE(page->isVisibleTo(&view)) << displayName(module);
        EXPECT_TRUE(pages.insert(page).second) << displayName(module) << " shares a page";
    }
}

TEST_F(MainWindowTest, TheMultiPingRowOpensItsPage) {
    ContentView view(*app);
    view.resize(1280, 850);
    view.show();
    test::AppFixture::layoutNow();
    QTest::mouseClick(view.sidebar()->rows()[static_cast<std::size_t>(ModuleID::multiPing)], Qt::LeftButton);
    // The cast gives null both for a page that was never built and for one of another class, so
    // this one check covers both.
    EXPECT_TRUE(qobject_cast<MultiPingView*>(view.page(ModuleID::multiPing)));
    EXPECT_EQ(view.pageTitle(), "MultiPing");
}

TEST_F(MainWindowTest, TheFreqCheckRowOpensItsPage) {
    ContentView view(*app);
    view.resize(1280, 850);
    view.show();
    test::AppFixture::layoutNow();
    QTest::mouseClick(view.sidebar()->rows()[static_cast<std::size_t>(ModuleID::freqCheck)], Qt::LeftButton);
    EXPECT_TRUE(qobject_cast<FreqCheckView*>(view.page(ModuleID::freqCheck)));
    EXPECT_EQ(view.pageTitle(), "FreqCheck");
}

TEST_F(MainWindowTest, TheFrameExtractRowShowsTheStillsPageAnewEachTime) {
    ContentView view(*app);
    view.resize(1280, 850);
    view.show();
    test::AppFixture::layoutNow();
    const auto& rows = view.sidebar()->rows();
    QTest::mouseClick(rows[static_cast<std::size_t>(ModuleID::frameExtract)], Qt::LeftButton);
    auto* stills = qobject_cast<FrameExtractView*>(view.page(ModuleID::frameExtract));
    ASSERT_TRUE(stills);
    EXPECT_EQ(view.pageTitle(), "FrameExtract");
    // Moves the page away from its defaults, so that a page kept by mistake would show below.
    stills->setMode(FrameExtractView::Mode::lutBurnIn);
    stills->setInspectorTab(FrameExtractView::InspectorTab::remap);
    test::AppFixture::layoutNow();
    // The picture is there to be looked at; the test checks just that it could be written, which
    // needs the output folder to exist, as saving does not create it.
    EXPECT_TRUE(view.grab().save(QDir(REELKIT_TEST_OUTPUT_DIR).filePath("window-frame-extract-lut.png")));

    QTest::mouseClick(rows[static_cast<std::size_t>(ModuleID::project)], Qt::LeftButton);
    QTest::mouseClick(rows[static_cast<std::size_t>(ModuleID::frameExtract)], Qt::LeftButton);
    // From here on the first pointer is not used again, as its page has been replaced. The new
    // page is known by its default mode and tab rather than by its address, since an allocator may
    // hand out the same address twice.
    auto* again = qobject_cast<FrameExtractView*>(view.page(ModuleID::frameExtract));
    ASSERT_TRUE(again);
    EXPECT_EQ(view.pageScroller()->widget(), again);
    EXPECT_EQ(again->mode(), FrameExtractView::Mode::extract);
    EXPECT_EQ(again->inspectorTab(), FrameExtractView::InspectorTab::preset);
    test::AppFixture::layoutNow();
    EXPECT_TRUE(view.grab().save(QDir(REELKIT_TEST_OUTPUT_DIR).filePath("window-frame-extract.png")));
}

TEST_F(MainWindowTest, CalculatorRowsShowTheirPagesAndTheExposurePageStartsOverOnItsFirstTab) {
    ContentView view(*app);
    view.resize(1280, 850);
    view.show();
    test::AppFixture::layoutNow();
    const auto& rows = view.sidebar()->rows();

    QTest::mouseClick(rows[static_cast<std::size_t>(ModuleID::flickerFree)], Qt::LeftButton);
    auto* flicker = qobject_cast<FlickerFreeView*>(view.page(ModuleID::flickerFree));
    ASSERT_TRUE(flicker);
    EXPECT_EQ(view.pageTitle(), "FlickerFree");
    test::AppFixture::layoutNow();
    EXPECT_TRUE(view.grab().save(QDir(REELKIT_TEST_OUTPUT_DIR).filePath("window-flicker-free.png")));

    QTest::mouseClick(rows[static_cast<std::size_t>(ModuleID::exposureDelta)], Qt::LeftButton);
    auto* exposure = qobject_cast<ExposureDeltaView*>(view.page(ModuleID::exposureDelta));
    ASSERT_TRUE(exposure);
    EXPECT_EQ(view.pageTitle(), "RovoRedoz");
    test::AppFixture::layoutNow();
    EXPECT_TRUE(view.grab().save(QDir(REELKIT_TEST_OUTPUT_DIR).filePath("window-exposure-delta.png")));
    // The second tab is chosen so that the return to the first one can be seen after the page is
    // left and reopened.
    exposure->findChild<DSTabBar*>()->buttons()[1]->click();
    EXPECT_EQ(exposure->activeTab(), ExposureDeltaView::ExposureDeltaTab::screenNits);

    QTest::mouseClick(rows[static_cast<std::size_t>(ModuleID::flickerFree)], Qt::LeftButton);
    // The two calculators differ: this page is kept when left, while the exposure page below is
    // built afresh and so returns to its delta tab.
    EXPECT_EQ(view.page(ModuleID::flickerFree), flicker);
    QTest::mouseClick(rows[static_cast<std::size_t>(ModuleID::exposureDelta)], Qt::LeftButton);
    auto* again = qobject_cast<ExposureDeltaView*>(view.page(ModuleID::exposureDelta));
    ASSERT_TRUE(again);
    EXPECT_EQ(view.pageScroller()->widget(), again);
    EXPECT_EQ(again->activeTab(), ExposureDeltaView::ExposureDeltaTab::delta);
}

TEST_F(MainWindowTest, TheCollapsedSidebarIsStoredAndComesBack) {
    {
        // The inner scope destroys this view before the next one is made, so the collapsed state
        // can reach the second view through the stored defaults alone.
        ContentView view(*app);
        EXPECT_FALSE(view.isSidebarCollapsed());
        EXPECT_EQ(view.sidebar()->width(), ModuleSidebar::expandedWidth);
        EXPECT_TRUE(view.sidebar()->toggleButton()->toolTip().startsWith("Collapse the sidebar to icons ("));
        // Tooltips stand in for the names when the sidebar shows icons only; expanded rows show
        // their names and need none.
        for (const auto* row : view.sidebar()->rows()) EXPECT_TRUE(row->toolTip().isEmpty());
        QTest::mouseClick(view.sidebar()->toggleButton(), Qt::LeftButton);
        EXPECT_TRUE(view.isSidebarCollapsed());
        EXPECT_EQ(defaults.flag(ContentView::sidebarCollapsedKey), true);
    }
    ContentView view(*app);
    view.show();
    test::AppFixture::layoutNow();
    EXPECT_TRUE(view.isSidebarCollapsed());
    EXPECT_EQ(view.sidebar()->width(), ModuleSidebar::collapsedWidth);
    EXPECT_FALSE(view.sidebar()->footer()->isVisible());
    EXPECT_TRUE(view.sidebar()->toggleButton()->toolTip().startsWith("Expand the tools sidebar ("));
    const auto* toggle = view.sidebar()->toggleButton();
    // The button is centred: twice its left margin plus its own width fills the column exactly, so
    // the margins on both sides are equal.
    EXPECT_EQ(toggle->mapTo(view.sidebar(), QPoint(0, 0)).x() * 2 + toggle->width(),
              ModuleSidebar::collapsedWidth);
    EXPECT_EQ(view.sidebar()->rows()[3]->toolTip(), "Twinnel");
    const QSize collapsedHint = view.sidebar()->rows()[3]->sizeHint();
    EXPECT_EQ(collapsedHint.width(), 16 + 20);

    view.setSidebarCollapsed(false);
    EXPECT_EQ(defaults.flag(ContentView::sidebarCollapsedKey), false);
    EXPECT_TRUE(view.sidebar()->rows()[3]->toolTip().isEmpty());
    // Expanded, a row asks room for its whole name beside the icon, at the
    // height it had collapsed.
    const QSize expandedHint = view.sidebar()->rows()[3]->sizeHint();
    // A lower bound, measured with the row's own font because text widths vary between platforms.
    // It takes the first four letters of the name, which leaves some slack rather than pinning an
    // exact width.
    EXPECT_GT(expandedHint.width(),
              16 + 10 + QFontMetrics(view.sidebar()->rows()[3]->font()).horizontalAdvance("Twin"));
    EXPECT_EQ(expandedHint.height(), collapsedHint.height());
    view.setSidebarCollapsed(true);
    // Collapsing again has to bring back the same hint, so the row may not hold on to the size it
    // had while expanded.
    EXPECT_EQ(view.sidebar()->rows()[3]->sizeHint(), collapsedHint);
}

TEST_F(MainWindowTest, APageWiderThanTheWindowScrollsInsteadOfGrowingIt) {
    MainWindow window(*app, dialogs);
    window.resize(900, 700);
    window.show();
    test::AppFixture::layoutNow();
    QScrollArea* scroller = window.content()->pageScroller();
    // Forces the page wider than the window. Without the scroll area in between, this minimum
    // would pass up through the layouts and push the window beyond its 900.
    scroller->widget()->setMinimumWidth(1500);
    test::AppFixture::layoutNow();
    EXPECT_EQ(window.width(), 900);
    EXPECT_LE(window.minimumSizeHint().width(), 900);
    EXPECT_TRUE(scroller->horizontalScrollBar()->isVisible());

    // Nor does the sidebar's full list make the window taller than the
    // content's minimum.
    const int shortest = 600 + window.menuBar()->height();
    window.resize(900, shortest);
    test::AppFixture::layoutNow();
    // Qt raises a size below a window's minimum up to that minimum, so getting exactly the
    // requested height shows that the sidebar's rows do not add to it.
    EXPECT_EQ(window.height(), shortest);
}

TEST_F(MainWindowTest, ClosingTheWindowWhileCopiesRunAsksFirst) {
    MainWindow window(*app, dialogs);
    window.show();
    // Two destinations of slot 2 are being copied.
    app->sync().setSlotStates(
        2, {SyncJobState::Copying{}, SyncJobState::Sealing{}, SyncJobState::Idle{}});
    dialogs.alertAnswers = {"Cancel"};
    // A refused close returns false and leaves the window on screen.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(dialogs.alerts.size(), 1U);
    EXPECT_EQ(dialogs.alerts[0].message, "Quit and stop 2 copies?");
    dialogs.alertAnswers = {"Stop and Quit"};
    // The second attempt asks again, which brings the alerts to 2; the earlier refusal is not
    // remembered.
    EXPECT_TRUE(window.close());
    EXPECT_EQ(dialogs.alerts.size(), 2U);

    // Nothing running: no question.
    app->sync().setSlotStates(2, {SyncJobState::Idle{}});
    // The accepted close hid the window, so it is shown again before the next attempt. The count
    // of alerts then has to stay at 2.
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_EQ(dialogs.alerts.size(), 2U);
}

TEST_F(MainWindowTest, TheFirstPageComesOnceTheEventLoopRunsWithTheTitleAlreadyRight) {
    MainWindow window(*app, dialogs);
    // The title is already right before a page exists, so the window never shows a wrong or empty
    // title while the page is still to come.
    EXPECT_EQ(window.windowTitle(), "Plotwell");
    window.show();
    // The page is null until the event loop has built it; this keeps processing events until the
    // pointer is set, for at most 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.content()->page(ModuleID::project); }, 10000));
    auto* page = qobject_cast<ProjectView*>(window.content()->page(ModuleID::project));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isVisibleTo(&window));
    EXPECT_EQ(window.content()->pageScroller()->widget(), page);
    EXPECT_EQ(window.windowTitle(), "Plotwell");
    // The Actions menu names the page's main action without being opened.
    EXPECT_TRUE(window.mainAction()->text().startsWith("Create Project"))
        << window.mainAction()->text().toStdString();
}

TEST_F(MainWindowTest, SelectingTheFirstModuleBeforeTheEventLoopRunsShowsItsPage) {
    ContentView view(*app);
    QSignalSpy changes(&view, &ContentView::selectedModuleChanged);
    // Project is already the selected module, so this changes no selection and sends no signal. It
    // still has to build the page at once: a plain early return on an equal value would leave the
    // caller without a page.
    view.setSelectedModule(ModuleID::project);
    auto* page = qobject_cast<ProjectView*>(view.page(ModuleID::project));
    ASSERT_TRUE(page);
    EXPECT_EQ(view.pageScroller()->widget(), page);
    EXPECT_EQ(changes.count(), 0);
    // The start-up's own call, when it comes, makes no second page.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.page(ModuleID::project), page);
}

TEST_F(MainWindowTest, TheWindowTitleIsThePagesOwnOrItsModules) {
    // Pages that name the window do; the stills and frame-line pages, which
    // give no title of their own, are named after their module.
    const std::pair<ModuleID, const char*> titles[] = {
        {ModuleID::project, "Plotwell"},           {ModuleID::cadrio, "Cadrio"},
        {ModuleID::tagsmith, "Tagsmith"},          {ModuleID::sync, "Twinnel"},
        {ModuleID::fileComparator, "FileCompare"}, {ModuleID::renderCheck, "ZoruzoRuriv"},
        {ModuleID::treeGenerator, "TreeGen"},      {ModuleID::housekeeping, "Housekeeping"},
        {ModuleID::freqCheck, "FreqCheck"},        {ModuleID::exposureDelta, "RovoRedoz"},
        {ModuleID::flickerFree, "FlickerFree"},    {ModuleID::cardwise, "Cardwise"},
        {ModuleID::diskSpeed, "DiskSpeed"},        {ModuleID::multiPing, "MultiPing"},
        {ModuleID::frameExtract, "FrameExtract"},       {ModuleID::lensData, "ZodevazIdad"},
        {ModuleID::mhlVerify, "MHLVerify"},        {ModuleID::settings, "Tunewell"},
    };
    MainWindow window(*app, dialogs);
    for (const auto& [module, title] : titles) {
        // The title is read straight after the selection, with no turn of the event loop between,
        // so it has to be updated within the call. All pages are built in one window, one after
        // the other.
        window.content()->setSelectedModule(module);
        EXPECT_EQ(window.windowTitle(), title) << toString(module);
    }
}

TEST_F(MainWindowTest, TheHelpMenuListsEveryModuleBetweenSeparators) {
    MainWindow window(*app, dialogs);
    // Nothing holds back the first-frame work here, so the menu is complete as soon as the window
    // is made.
    QStringList expected{"Reelkit Help", "---"};
    for (ModuleID module : allModuleIDs)
        expected.push_back(QString::fromUtf8(displayName(module).data()) + " Help");
    expected << "---"
             << "Keyboard Shortcuts"
             << "---"
             << "HTTP Control Server Help\u2026"
             << "---"
             << "Visit reelkit.app";
    EXPECT_EQ(menuTexts(window.helpMenu()), expected);
    EXPECT_EQ(menuTexts(window.applicationMenu()),
              (QStringList{"About Reelkit", "Check for Updates\u2026", "---", "Quit Reelkit"}));
}

// At launch the Help menu's entries come after the first frame; opened
// sooner, the menu is already whole, and it is never filled twice.
TEST_F(MainWindowTest, TheHelpMenuIsWholeHoweverSoonItOpens) {
    // The reference list comes from a window made while nothing is held. That window is gone again
    // before the loop starts.
    const QStringList whole = [this] {
        MainWindow window(*app, dialogs);
        return menuTexts(window.helpMenu());
    }();
    for (const bool openedBeforeTheFirstFrame : {true, false}) {
        SCOPED_TRACE(openedBeforeTheFirstFrame ? "opened before the first frame" : "opened after it");
        AfterFirstFrame::hold();
        // Releases the hold even if the test returns early: a shared_ptr calls its deleter for a
        // null pointer too, which a unique_ptr would not. On the normal path release runs twice,
        // here and below, so a second call has to do no harm. The window is declared later and is
        // therefore destroyed first.
        const std::shared_ptr<void> open(nullptr, [](void*) { AfterFirstFrame::release(); });
        MainWindow window(*app, dialogs);
        if (openedBeforeTheFirstFrame) {
            // Sending the signal stands for opening the menu without putting a popup on screen.
            emit window.helpMenu()->aboutToShow();
            EXPECT_EQ(menuTexts(window.helpMenu()), whole);
        }
        // Now the postponed filling may run. In the first round the menu is already full and must
        // gain nothing; in the second this is what fills it. The last comparison would show
        // doubled entries in either round.
        AfterFirstFrame::release();
        QCoreApplication::processEvents();
        emit window.helpMenu()->aboutToShow();
        EXPECT_EQ(menuTexts(window.helpMenu()), whole);
    }
}

TEST_F(MainWindowTest, HelpEntriesOpenThePageAtTheirModulesSection) {
    MainWindow window(*app, dialogs);
    menuAction(window.helpMenu(), "Reelkit Help")->trigger();
    QTextBrowser* browser = ModuleHelpWindow::openBrowser();
    ASSERT_TRUE(browser);
    // A low window keeps the page scrollable, so that jumping to a section really moves the bar.
    browser->window()->resize(900, 500);
    test::AppFixture::layoutNow();
    EXPECT_EQ(browser->verticalScrollBar()->value(), 0);

    for (ModuleID module : allModuleIDs) {
        const QString name = QString::fromUtf8(displayName(module).data());
        menuAction(window.helpMenu(), name + " Help")->trigger();
        // Each entry reuses the browser that is already open, so the size set above holds for the
        // whole loop.
        EXPECT_EQ(ModuleHelpWindow::openBrowser(), browser);
        // The module's anchor is at the top of the view, unless the page
        // cannot scroll that far.
        std::optional<int> anchorY;
        // Walks the text fragments until one carries the module's ID as its anchor name. The break
        // leaves just the inner loop; the outer one stops because anchorY is then set.
        for (QTextBlock block = browser->document()->begin(); block.isValid() && !anchorY;
             block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().anchorNames().contains(
                        QString::fromUtf8(toString(module).data()))) {
                    QTextCursor cursor(browser->document());
                    cursor.setPosition(it.fragment().position());
                    // The rectangle is relative to the visible area, so 0 means the top edge of
                    // the view and not of the document.
                    anchorY = browser->cursorRect(cursor).top();
                    break;
                }
        ASSERT_TRUE(anchorY) << name.toStdString();
        const auto* bar = browser->verticalScrollBar();
        // If the bar is short of its end, the anchor must be within 30 pixels of the top. At its
        // end a section may sit lower: with a maximum of 2000 and an anchor at 2300, the anchor
        // shows at 300, which is why that case asks just that it is not above the view.
        if (bar->value() < bar->maximum())
            EXPECT_LT(std::abs(*anchorY), 30) << name.toStdString();
        else
            EXPECT_GE(*anchorY, 0) << name.toStdString();
    }
}

TEST_F(MainWindowTest, PageHelpOpensAtTheShownModule) {
    MainWindow window(*app, dialogs);
    // Opened once for the first module so that the browser exists and can be given its size before
    // the jump that counts.
    window.pageHelpAction()->trigger();
    QTextBrowser* browser = ModuleHelpWindow::openBrowser();
    ASSERT_TRUE(browser);
    browser->window()->resize(900, 500);
    test::AppFixture::layoutNow();
    window.content()->setSelectedModule(ModuleID::settings);
    window.pageHelpAction()->trigger();
    // The settings section lies further down the page, so a bar that has left 0 shows that the
    // help followed the module on show.
    EXPECT_GT(browser->verticalScrollBar()->value(), 0);
    EXPECT_EQ(window.pageHelpAction()->shortcut(), QKeySequence(QKeySequence::HelpContents));
}

TEST_F(MainWindowTest, TheWindowsFirstExposureLetsTheHeldStartUpWorkGo) {
    // The hold has to come before the window is made, or the queued work would run without waiting
    // for a frame.
    AfterFirstFrame::hold();
    const std::shared_ptr<void> open(nullptr, [](void*) { AfterFirstFrame::release(); });
    bool ran = false;
    QObject context;
    AfterFirstFrame::run(&context, [&ran] { ran = true; });
    MainWindow window(*app, dialogs);
    test::AppFixture::layoutNow();
    EXPECT_FALSE(ran);  // made, not yet shown
    window.show();
    // The exposure arrives through the event loop some time after show returns, so the flag is
    // polled instead of read once.
    QTRY_VERIFY_WITH_TIMEOUT(ran, 20000);
    EXPECT_FALSE(AfterFirstFrame::held());
}

TEST_F(MainWindowTest, UpdateHooksFireOnMenuAndFirstShowOnly) {
    MainWindow window(*app, dialogs);
    QSignalSpy shown(&window, &MainWindow::firstShown);
    QSignalSpy asked(&window, &MainWindow::checkForUpdatesRequested);
    window.show();
    test::AppFixture::layoutNow();
    // The second show must not count as a first one; the spy below therefore stays at 1.
    window.hide();
    window.show();
    test::AppFixture::layoutNow();
    EXPECT_EQ(shown.count(), 1);

    menuAction(window.applicationMenu(), "Check for Updates\u2026")->trigger();
    // The window merely announces the request by a signal; no warning may appear along with it.
    EXPECT_EQ(asked.count(), 1);
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(MainWindowTest, TheControlServerHelpItemOpensOneHelpWindow) {
    MainWindow window(*app, dialogs);
    // Counts the top-level widgets that carry the help window's object name, as the window gives
    // no pointer to it.
    const auto helpWindows = [] {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += widget->objectName() == HTTPControlHelpWindow::identifier() ? 1 : 0;
        return count;
    };
    menuAction(window.helpMenu(), "HTTP Control Server Help\u2026")->trigger();
    // Triggered twice on purpose: the second time has to bring back the existing window instead of
    // adding another.
    menuAction(window.helpMenu(), "HTTP Control Server Help\u2026")->trigger();
    EXPECT_EQ(helpWindows(), 1);
    EXPECT_TRUE(dialogs.warnings.empty());
    // The help window is removed here so that it does not remain for later tests. The list of
    // top-level widgets is returned by value, so a deletion does not change the list being walked.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == HTTPControlHelpWindow::identifier()) delete widget;
}

TEST_F(MainWindowTest, RendersTheSettingsPageInTheDarkDesign) {
    app->settings().log().append(LogSeverity::info, QStringLiteral("Tunewell module ready."));
    // The log buffer hands its entries on at intervals. Moving the test's scheduler on by one
    // interval gets the line out without real waiting, before the page is built and drawn.
    scheduler->advance(LogBuffer::flushInterval);
    MainWindow window(*app, dialogs);
    window.content()->setSelectedModule(ModuleID::settings);
    window.resize(1280, 850);
    window.show();
    test::AppFixture::layoutNow();

    const QImage image = window.grab().toImage();
    const QString path = QDir(QStringLiteral(REELKIT_TEST_OUTPUT_DIR)).filePath("main-window-settings.png");
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    EXPECT_EQ(window.windowTitle(), "Tunewell");

    const ContentView* content = window.content();
    // Reads the drawn colour at a point given in a widget's own coordinates. The mapped point is
    // used directly as a pixel position, which fits an image with one pixel per unit.
    const auto at = [&](const QWidget* widget, QPoint point) {
        return image.pixelColor(widget->mapTo(&window, point)).rgb();
    };
    // The sidebar's own colour below the last row, its divider at its edge,
    // and the page background in the body's margin.
    const ModuleSidebar* sidebar = content->sidebar();
    // Measured from the top of the last row; the 60 has to be more than a row's height for the
    // point to land on bare sidebar.
    const int belowRows = sidebar->rows().back()->mapTo(sidebar, QPoint(0, 0)).y() + 60;
    EXPECT_EQ(at(sidebar, QPoint(100, belowRows)), DS::Color::sidebar().rgb());
    // The divider is a translucent hairline: lighter than the column it ends.
    EXPECT_GT(QColor(at(sidebar, QPoint(sidebar->width() - 1, belowRows))).lightness(),
              DS::Color::sidebar().lightness());
    const auto* body = content->page(ModuleID::settings)->findChild<DSPageBody*>();
    // The point is close to the body's corner, so it has to stay inside the margin, where no card
    // or text covers the background.
    EXPECT_EQ(at(body, QPoint(8, 8)), DS::Color::appBg().rgb());
}

} // namespace
} // namespace reelkit
