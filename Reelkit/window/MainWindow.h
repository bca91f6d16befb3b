#pragma once

#include <QMainWindow>

class QAction;
class QMenu;

namespace reelkit {

class AppModel;
class ContentView;
class DialogService;

/// The one main window: the content view on the application model, the
/// application menu (About, Check for Updates…) and the help menu (the
/// whole page, one entry per module, the keyboard shortcuts, the control
/// server's help and the maker's site). The actions menu runs the shown
/// page's main action (Ctrl+Return) and stops its job (Esc). Main thread
/// only.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    /// `app` and `dialogs` must outlive the window.
    MainWindow(AppModel& app, DialogService& dialogs, QWidget* parent = nullptr);

    ContentView* content() const { return m_content; }
    QMenu* applicationMenu() const { return m_applicationMenu; }
    QMenu* helpMenu() const { return m_helpMenu; }
    QMenu* actionsMenu() const { return m_actionsMenu; }
    /// The actions menu's entries for the shown page's main and stop actions.
    QAction* mainAction() const { return m_mainAction; }
    QAction* stopAction() const { return m_stopAction; }
    /// Opens the help page at the shown module's section (F1).
    QAction* pageHelpAction() const { return m_pageHelp; }

    /// Brings the window to the front (another copy asked for it).
    void activate();

Q_SIGNALS:
    /// "Check for Updates…" was chosen.
    void checkForUpdatesRequested();
    /// The window's content showed for the first time (the moment of the
    /// launch update check). Emitted once, on the next event-loop turn.
    void firstShown();

protected:
    void showEvent(QShowEvent* event) override;
    /// Sees the first exposure of the window's surface.
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Asks before quitting while copies run.
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildActionsMenu();
    /// The Help menu below its first entry: a page per module, the keys,
    /// the server's help and the site. Once.
    void fillHelpMenu(QAction* quit);
    /// Lists the window's keys, from the page's actions to `quit`.
    void buildShortcutsMenu(QAction* quit);
    void refreshActions();

    AppModel& m_app;
    DialogService& m_dialogs;
    ContentView* m_content;
    QMenu* m_applicationMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QMenu* m_actionsMenu = nullptr;
    QAction* m_mainAction = nullptr;
    QAction* m_stopAction = nullptr;
    QAction* m_pageHelp = nullptr;
    bool m_helpMenuFilled = false;
    bool m_shownOnce = false;
    /// A logout ends the application at once, as a SIGTERM does.
    bool m_sessionEnding = false;
};

} // namespace reelkit
