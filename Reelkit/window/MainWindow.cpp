/*
 * Builds the application's main window and its menus around one ContentView, and routes page
 * actions, help and closing from there. The constructor lays in the content, builds the menus and
 * then wires the view's signals, so that the title and the two action entries follow the shown
 * page. Menu entries and window shortcuts share the same lambdas, which look up the page's
 * DSPageActions when they run. The first show starts a one-time chain: showEvent queues firstShown
 * and installs an event filter, and the first exposure seen there releases the work held by
 * AfterFirstFrame. Closing goes through closeEvent, which can refuse it.
 */
#include "window/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "app/AppModel.h"
#include "control/HTTPControlHelpWindow.h"
#include "core/AfterFirstFrame.h"
#include "core/AppInfo.h"
#include "design/DSKeyboard.h"
#include "design/DSStyle.h"
#include "platform/DialogService.h"
#include "sync/SyncViewModel.h"
#include "window/ContentView.h"
#include "window/ModuleHelpWindow.h"
#include "window/ModuleSidebar.h"

namespace reelkit {
namespace {

QString text(std::string_view view) {
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

QString keys(const QKeySequence& sequence) {
    return sequence.toString(QKeySequence::NativeText);
}

/// A menu entry's text with the keys in the menu's shortcut column, for
/// keys that a shortcut of the window already handles.
QString withKeys(const QString& text, const QString& keys) {
    // Qt only draws what follows the tab and registers no shortcut for it, so the entry cannot
    // clash with the QShortcut or QAction that owns the keys.
    return text + QLatin1Char('\t') + keys;
}

// As a menu entry's text: what the button shows, its '&' kept as itself.
QString buttonText(const QAbstractButton* button) {
    return DS::buttonText(DS::shownText(button->text()));
}

/// The site as people say it: "reelkit.app" for "https://reelkit.app/".
QString siteName() {
    const QUrl url(QString::fromStdString(AppInfo::websiteURL()));
    // A URL without a host is shown whole, so the menu entry still names something.
    return url.host().isEmpty() ? url.toString() : url.host();
}

} // namespace

MainWindow::MainWindow(AppModel& app, DialogService& dialogs, QWidget* parent)
    : QMainWindow(parent), m_app(app), m_dialogs(dialogs), m_content(new ContentView(app, this)) {
    setObjectName(QStringLiteral("reelkit-main"));
    setCentralWidget(m_content);
    DS::keepLeastWithinScreen(m_content, m_content->minimumSize());
    setWindowTitle(m_content->pageTitle());
    connect(m_content, &ContentView::selectedModuleChanged, this,
            [this] { setWindowTitle(m_content->pageTitle()); });
    resize(1280, 850);
    // Has to come before refreshActions, which writes to m_mainAction and m_stopAction without a
    // null check.
    buildMenus();
#ifndef QT_NO_SESSIONMANAGER
    // closeEvent reads this flag to skip its question when the session is ending.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { m_sessionEnding = true; });
#endif
    connect(m_content, &ContentView::selectedModuleChanged, this, &MainWindow::refreshActions);
    // A page made after its module was selected brings its title and buttons late, so both are
    // read again here.
    connect(m_content, &ContentView::selectedPageMade, this, [this] {
        setWindowTitle(m_content->pageTitle());
        refreshActions();
    });
    refreshActions();
}

void MainWindow::buildMenus() {
    m_applicationMenu = menuBar()->addMenu(QStringLiteral("&Reelkit"));
    m_applicationMenu->addAction(QStringLiteral("About Reelkit"), this, [] { AboutPanel::present(); });
    m_applicationMenu->addAction(QStringLiteral("Check for Updates\u2026"), this,
                                 &MainWindow::checkForUpdatesRequested);
    m_applicationMenu->addSeparator();
    // Closing the windows instead of quitting outright sends the request through closeEvent; a
    // refusal there keeps the application running.
    QAction* quit = m_applicationMenu->addAction(QStringLiteral("Quit Reelkit"), qApp,
                                                 &QApplication::closeAllWindows);
    quit->setShortcut(QKeySequence::Quit);

    buildActionsMenu();

    m_helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    // With nullopt there is no anchor: a new help window starts at the top, and one already open
    // keeps its scroll position.
    QAction* help = m_helpMenu->addAction(QStringLiteral("Reelkit Help"), this,
                                          [this] { ModuleHelpWindow::present(std::nullopt, m_dialogs); });
    help->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Question));
    // F1, the desktop's key for help on what is in front of you, opens the
    // page at the shown module's section.
    m_pageHelp = new QAction(QStringLiteral("Help for This Page"), this);
    m_pageHelp->setShortcut(QKeySequence::HelpContents);
    connect(m_pageHelp, &QAction::triggered, this,
            [this] { ModuleHelpWindow::present(m_content->selectedModule(), m_dialogs); });
    // A shortcut works only while its action sits on a widget. This action is in no menu, so the
    // window itself carries it; the shortcuts list later reads its keys and triggers it.
    addAction(m_pageHelp);
    // The rest holds no keys of its own and is not on screen until the menu
    // opens: it is made after the first frame, or at the opening if sooner.
    AfterFirstFrame::run(this, [this, quit] { fillHelpMenu(quit); });
    connect(m_helpMenu, &QMenu::aboutToShow, this, [this, quit] { fillHelpMenu(quit); });
}

void MainWindow::fillHelpMenu(QAction* quit) {
    // Both the held-back start-up work and the menu's opening lead here. Whichever comes first
    // fills the menu, and later calls return at once, so no entry appears twice.
    if (m_helpMenuFilled) return;
    m_helpMenuFilled = true;
    m_helpMenu->addSeparator();
    // Each entry captures its module by value, since the loop variable is gone by the time the
    // entry is chosen.
    for (ModuleID module : allModuleIDs)
        m_helpMenu->addAction(text(displayName(module)) + QStringLiteral(" Help"), this,
                              [this, module] { ModuleHelpWindow::present(module, m_dialogs); });
    m_helpMenu->addSeparator();
    buildShortcutsMenu(quit);
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(QStringLiteral("HTTP Control Server Help\u2026"), this, [] {
        HTTPControlHelpWindow::present();
    });
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(QStringLiteral("Visit ") + siteName(), this, [] {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(AppInfo::websiteURL())));
    });
}

void MainWindow::buildActionsMenu() {
    m_actionsMenu = menuBar()->addMenu(QStringLiteral("&Actions"));
    // Looked up on every call instead of being kept, because the selection changes and a page may
    // have no actions at all; the lambdas below then do nothing.
    const auto pageActions = [this] {
        return DSPageActions::find(m_content->page(m_content->selectedModule()));
    };
    const auto runMain = [pageActions] {
        if (DSPageActions* actions = pageActions()) actions->triggerMain();
    };
    const auto runStop = [pageActions] {
        if (DSPageActions* actions = pageActions()) actions->triggerStop();
    };
    // Both entries start without text; refreshActions gives them their text and enabled state,
    // first at the end of the constructor.
    m_mainAction = m_actionsMenu->addAction(QString(), this, runMain);
    m_stopAction = m_actionsMenu->addAction(QString(), this, runStop);
    // The menu names the keys; the window's shortcuts press them, so they
    // work whether or not the menu was ever opened, and only on the page
    // that is shown.
    const auto shortcut = [this](const QKeySequence& sequence, auto action) {
        auto* made = new QShortcut(sequence, this, action);
        made->setContext(Qt::WindowShortcut);
    };
    shortcut(DSPageActions::mainKeys(), runMain);
    // Qt tells the keypad's Enter from Return, so it needs a shortcut of its own; the menu names
    // only mainKeys().
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), runMain);
    shortcut(DSPageActions::stopKeys(), runStop);
    // A button's text or enabled state can change while its page stays selected, which the page
    // signals do not report, so the entries are read again at each opening.
    connect(m_actionsMenu, &QMenu::aboutToShow, this, &MainWindow::refreshActions);
}

// Copies the state of the shown page's buttons into the menu. A main button reading "Copy" with
// the keys Ctrl+Return gives "Copy", a tab, then "Ctrl+Return". Without a button the entry stays
// in place, disabled and with a fixed text.
void MainWindow::refreshActions() {
    const DSPageActions* actions =
        DSPageActions::find(m_content->page(m_content->selectedModule()));
    const QAbstractButton* main = actions ? actions->main() : nullptr;
    const QAbstractButton* stop = actions ? actions->stop() : nullptr;
    m_mainAction->setText(
        withKeys(main ? buttonText(main) : QStringLiteral("No Main Action on This Page"),
                 keys(DSPageActions::mainKeys())));
    m_mainAction->setEnabled(main && main->isEnabled());
    m_stopAction->setText(withKeys(stop ? buttonText(stop) : QStringLiteral("Stop"),
                                   keys(DSPageActions::stopKeys())));
    m_stopAction->setEnabled(stop && stop->isEnabled());
}

void MainWindow::buildShortcutsMenu(QAction* quit) {
    QMenu* menu = m_helpMenu->addMenu(QStringLiteral("Keyboard Shortcuts"));
    const auto entry = [menu](const QString& text, const QString& keyText, auto action) {
        menu->addAction(withKeys(text, keyText), action);
    };
    // A disabled entry that only tells of the keys: it has no handler and cannot be chosen.
    const auto describe = [menu](const QString& text, const QString& keyText) {
        menu->addAction(withKeys(text, keyText))->setEnabled(false);
    };
    entry(QStringLiteral("Run the Page's Main Action"), keys(DSPageActions::mainKeys()),
          [this] { m_mainAction->trigger(); });
    entry(QStringLiteral("Stop the Page's Running Job"), keys(DSPageActions::stopKeys()),
          [this] { m_stopAction->trigger(); });
    menu->addSeparator();
    describe(QStringLiteral("Next or Previous Control"),
             keys(QKeySequence(Qt::Key_Tab)) + QStringLiteral(", ") +
                 keys(QKeySequence(Qt::SHIFT | Qt::Key_Tab)));
    describe(QStringLiteral("Move Between Modules in the Sidebar"),
             keys(QKeySequence(Qt::Key_Up)) + QStringLiteral(", ") +
                 keys(QKeySequence(Qt::Key_Down)));
    describe(QStringLiteral("Open the Module"), keys(QKeySequence(Qt::Key_Return)));
    entry(QStringLiteral("Previous Module"), keys(QKeySequence(Qt::ALT | Qt::Key_Up)),
          [this] { m_content->stepSelection(-1); });
    entry(QStringLiteral("Next Module"), keys(QKeySequence(Qt::ALT | Qt::Key_Down)),
          [this] { m_content->stepSelection(1); });
    entry(QStringLiteral("Collapse or Expand the Sidebar"), keys(ModuleSidebar::toggleShortcut()),
          [this] { m_content->toggleSidebar(); });
    menu->addSeparator();
    entry(QStringLiteral("Help for This Page"), keys(m_pageHelp->shortcut()),
          [this] { m_pageHelp->trigger(); });
    entry(QStringLiteral("Reelkit Help"), keys(QKeySequence(Qt::CTRL | Qt::Key_Question)),
          [this] { ModuleHelpWindow::present(std::nullopt, m_dialogs); });
    entry(QStringLiteral("Quit Reelkit"), keys(quit->shortcut()), [quit] { quit->trigger(); });
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Show events come again whenever a hidden window returns; the flag keeps the start-up chain
    // to the first one.
    if (m_shownOnce) return;
    m_shownOnce = true;
    // Queued, so that receivers of firstShown run after the show event has been dealt with.
    QTimer::singleShot(0, this, &MainWindow::firstShown);
    // The filter goes on the QWindow because Expose events are sent to it and not to the widget.
    if (QWindow* surface = windowHandle()) surface->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Qt also sends Expose when a surface stops being visible, hence the isExposed() test. Taking
    // the filter off at the first real exposure makes the release happen once.
    if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        // The window paints while this exposure is handled; the work start-up
        // held back goes on the next turn, after the first frame is out.
        QTimer::singleShot(0, this, [] { AfterFirstFrame::release(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing the window quits the application: copies still running are
    // stopped half-way, so the user is asked first.
    if (!m_sessionEnding && !m_app.sync().confirmQuit()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::activate() {
    // show() alone would leave a minimised window minimised, so that state is undone first.
    // raise() then changes the stacking order and activateWindow() asks for the focus.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

} // namespace reelkit
