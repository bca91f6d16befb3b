#pragma once

#include <map>
#include <vector>

#include <QWidget>

#include "core/ModuleID.h"

class QScrollArea;
class QStackedWidget;
class QTimer;

namespace reelkit {

class AppModel;
class ModuleSidebar;
class SaveFailureNote;
class UserDefaults;

/// The main window's content: the module sidebar and the selected module's
/// page. Every page works on the view model the application model owns and
/// is kept once made, so switching modules never stops a job. A page wider
/// or taller than the window scrolls instead of growing the window. The
/// selection starts at the first module; the collapsed state of the sidebar
/// is stored under "sidebarCollapsed". Main thread only.
class ContentView : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* sidebarCollapsedKey = "sidebarCollapsed";

    /// `app` must outlive the view.
    explicit ContentView(AppModel& app, QWidget* parent = nullptr);

    ModuleID selectedModule() const { return m_selected; }
    void setSelectedModule(ModuleID module);
    /// Moves the selection `step` modules down (up when negative), stopping
    /// at the first and the last module.
    void stepSelection(int step);
    /// Steps as Alt+Up and Alt+Down do: the keyboard goes with the page, to
    /// its first stop, unless it is in the sidebar.
    void stepSelectionWithKeys(int step);

    bool isSidebarCollapsed() const;
    /// Stores the state at once; `animated` eases the column's width.
    void setSidebarCollapsed(bool collapsed, bool animated = false);
    void toggleSidebar();

    /// The page of `module` once it has been shown; null before. The first
    /// selected page is made when the event loop first runs after
    /// construction (or at once by showSelectedPage()).
    QWidget* page(ModuleID module) const;
    /// Makes the selected module's page, when not yet made, and shows it.
    void showSelectedPage();
    /// The scroll area around the selected page; null until it is made.
    QScrollArea* pageScroller() const;
    ModuleSidebar* sidebar() const { return m_sidebar; }
    /// The note shown above every page while saves are failing.
    SaveFailureNote* saveFailureNote() const { return m_saveFailures; }
    /// The window title the selected page asks for ("Reelkit" when none).
    QString pageTitle() const;
    /// Where Tab stops, in order: the sidebar, then the selected page's
    /// controls in reading order.
    std::vector<QWidget*> tabStops() const;

Q_SIGNALS:
    void selectedModuleChanged(reelkit::ModuleID module);
    /// The page selected at start-up was made; it is shown.
    void selectedPageMade(reelkit::ModuleID module);

protected:
    bool focusNextPrevChild(bool next) override;

private:
    /// Where the focus goes when the control holding it is disabled or
    /// hidden; false when that is not what happened.
    bool keepFocusOnPage(bool next);
    QScrollArea* scrollerFor(ModuleID module);
    QWidget* makePage(ModuleID module, QWidget* parent);

    AppModel& m_app;
    UserDefaults& m_defaults;
    ModuleSidebar* m_sidebar;
    QStackedWidget* m_stack;
    SaveFailureNote* m_saveFailures;
    std::map<ModuleID, QScrollArea*> m_scrollers;
    ModuleID m_selected = ModuleID::project;
    /// Hands the heap's free memory back a moment after the last page
    /// switch, once the page is built and painted.
    QTimer* m_heapRelease;
};

} // namespace reelkit
