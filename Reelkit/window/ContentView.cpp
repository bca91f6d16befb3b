#include "window/ContentView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>

#include "TarsilApp/views/CadrioRootView.h"
#include "app/AppModel.h"
#include "calculators/ExposureDeltaView.h"
#include "calculators/FlickerFreeView.h"
#include "design/DSKeyboard.h"
#include "design/DSTokens.h"
#include "disk_speed/page/DiskSpeedView.h"
#include "file_tools/file_comparator/FileComparatorView.h"
#include "file_tools/tree_generator/TreeGeneratorView.h"
#include "housekeeping/HousekeepingView.h"
#include "labels/views/TagsmithView.h"
#include "lens_data/LensDataView.h"
#include "mhl_verify/MHLVerifyView.h"
#include "multi_ping/views/MultiPingView.h"
#include "planner/CardwiseView.h"
#include "platform/HeapRelease.h"
#include "project/ProjectView.h"
#include "render_check/RenderCheckView.h"
#include "rf/views/FreqCheckView.h"
#include "stills/page/FrameExtractView.h"
#include "sync/SyncView.h"
#include "window/ModuleSidebar.h"
#include "window/SaveFailureNote.h"
#include "window/SettingsModuleView.h"

namespace reelkit {

ContentView::ContentView(AppModel& app, QWidget* parent)
    : QWidget(parent),
      m_app(app),
      m_defaults(app.settingsStore().defaults()),
      m_sidebar(new ModuleSidebar(this)),
      m_stack(new QStackedWidget(this)),
      m_saveFailures(new SaveFailureNote(app, this)),
      m_heapRelease(new QTimer(this)) {
    setMinimumSize(800, 600);
    setProperty("dsSurface", DS::Color::appBg());
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(background);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_sidebar);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_saveFailures);
    column->addWidget(m_stack, 1);
    row->addLayout(column, 1);

    m_sidebar->setCollapsed(m_defaults.flag(sidebarCollapsedKey).value_or(false));
    connect(m_sidebar, &ModuleSidebar::moduleClicked, this, &ContentView::setSelectedModule);
    connect(m_sidebar, &ModuleSidebar::toggleClicked, this, &ContentView::toggleSidebar);

    const auto shortcut = [this](const QKeySequence& keys, auto action) {
        auto* made = new QShortcut(keys, this, action);
        made->setContext(Qt::WindowShortcut);
    };
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Up), [this] { stepSelectionWithKeys(-1); });
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Down), [this] { stepSelectionWithKeys(1); });
    shortcut(ModuleSidebar::toggleShortcut(), [this] { toggleSidebar(); });

    m_sidebar->setSelected(m_selected);
    // The first page is made just after the window first shows rather than
    // before: the window comes up without waiting for it, and the page is
    // in place by the time the window is first painted.
    QTimer::singleShot(0, this, [this] { showSelectedPage(); });

    // Building a page leaves freed scratch (layouts, style rules, parsed
    // data, first renders) that the allocator would keep resident; a user
    // stepping through pages gets one release after the last.
    m_heapRelease->setSingleShot(true);
    m_heapRelease->setInterval(std::chrono::milliseconds(1500));
    connect(m_heapRelease, &QTimer::timeout, this, [] { releaseFreeHeap(); });
    m_heapRelease->start();
}

void ContentView::showSelectedPage() {
    if (m_scrollers.contains(m_selected)) return;
    m_stack->setCurrentWidget(scrollerFor(m_selected));
    emit selectedPageMade(m_selected);
}

void ContentView::setSelectedModule(ModuleID module) {
    if (module == m_selected) {
        showSelectedPage();
        return;
    }
    m_selected = module;
    m_sidebar->setSelected(module);
    const bool shownBefore = m_scrollers.contains(module);
    QScrollArea* scroller = scrollerFor(module);
    // The exposure and stills pages' tabs are not kept: returning to the
    // module starts them on their first tab again, with everything else
    // read from the model.
    if (shownBefore && (module == ModuleID::exposureDelta || module == ModuleID::frameExtract)) {
        delete scroller->takeWidget();
        QWidget* page = makePage(module, scroller->viewport());
    // The page holds the focus between a control that went and the one
    // that takes over; it draws no ring of its own for that moment.
    page->setProperty("dsOwnFocus", true);
    scroller->setWidget(page);
    }
    m_stack->setCurrentWidget(scroller);
    m_heapRelease->start();
    emit selectedModuleChanged(module);
}

void ContentView::stepSelection(int step) {
    const auto found = std::find(allModuleIDs.begin(), allModuleIDs.end(), m_selected);
    if (found == allModuleIDs.end()) return;
    const auto index = static_cast<int>(found - allModuleIDs.begin());
    const int last = static_cast<int>(allModuleIDs.size()) - 1;
    const int target = std::clamp(index + step, 0, last);
    if (target == index) return;
    setSelectedModule(allModuleIDs[static_cast<std::size_t>(target)]);
}

void ContentView::stepSelectionWithKeys(int step) {
    const ModuleID before = m_selected;
    stepSelection(step);
    if (m_selected == before || m_sidebar->hasFocus()) return;
    // Left to itself the focus would stay with a control of the page just
    // hidden, or go to the menu bar.
    const auto stops = DS::tabStops(page(m_selected));
    if (stops.empty()) {
        m_sidebar->setFocus(Qt::TabFocusReason);
        return;
    }
    stops.front()->setFocus(Qt::TabFocusReason);
    pageScroller()->ensureWidgetVisible(stops.front());
}

bool ContentView::isSidebarCollapsed() const { return m_sidebar->isCollapsed(); }

void ContentView::setSidebarCollapsed(bool collapsed, bool animated) {
    if (collapsed == isSidebarCollapsed()) return;
    m_defaults.setFlag(sidebarCollapsedKey, collapsed);
    m_sidebar->setCollapsed(collapsed, animated);
}

void ContentView::toggleSidebar() { setSidebarCollapsed(!isSidebarCollapsed(), true); }

QWidget* ContentView::page(ModuleID module) const {
    const auto found = m_scrollers.find(module);
    return found == m_scrollers.end() ? nullptr : found->second->widget();
}

QScrollArea* ContentView::pageScroller() const {
    return static_cast<QScrollArea*>(m_stack->currentWidget());
}

QString ContentView::pageTitle() const {
    const QWidget* current = page(m_selected);
    if (!current) {
        // Until the first page is made the window shows the module's name,
        // which is the title that page takes.
        const std::string_view name = displayName(m_selected);
        return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    // A page that gives no title of its own is named after its module, as
    // the window is before the page is made.
    const QString title = current->windowTitle();
    if (!title.isEmpty()) return title;
    const std::string_view name = displayName(m_selected);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

std::vector<QWidget*> ContentView::tabStops() const {
    std::vector<QWidget*> stops{m_sidebar};
    const auto page = DS::tabStops(this->page(m_selected));
    stops.insert(stops.end(), page.begin(), page.end());
    return stops;
}

// Every Tab from inside the window's content comes here, since a widget
// hands it to its parent; the order is worked out from the layout as it
// is now, so stacked columns and rows added later are read in place.
bool ContentView::focusNextPrevChild(bool next) {
    if (DS::moveFocus(tabStops(), next)) return true;
    if (keepFocusOnPage(next)) return true;
    return QWidget::focusNextPrevChild(next);
}

// A control that loses the focus by being disabled or hidden (a run button
// that disables itself for its run, a Cancel that goes when the run ends)
// would hand it to whatever comes next in the window, the sidebar or a
// Browse of another slot. It goes to the page instead, and once the page
// has settled, to its stop button when one is shown.
bool ContentView::keepFocusOnPage(bool next) {
    QWidget* current = page(m_selected);
    QWidget* focus = QApplication::focusWidget();
    if (!current || !focus || !current->isVisible()) return false;
    if (focus == current) {
        // From the page itself Tab goes on into it, Shift+Tab back to the sidebar.
        const auto stops = tabStops();
        QWidget* target = next && stops.size() > 1 ? stops[1] : stops.front();
        target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    if (!current->isAncestorOf(focus) || (focus->isEnabled() && focus->isVisible())) return false;
    current->setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(0, this, [current = QPointer<QWidget>(current)] {
        if (!current || QApplication::focusWidget() != current) return;
        const DSPageActions* actions = DSPageActions::find(current);
        QAbstractButton* stop = actions ? actions->stop() : nullptr;
        if (stop && stop->isVisible() && stop->isEnabled()) stop->setFocus(Qt::OtherFocusReason);
    });
    return true;
}

QScrollArea* ContentView::scrollerFor(ModuleID module) {
    if (const auto found = m_scrollers.find(module); found != m_scrollers.end())
        return found->second;
    // Pages are made when first shown, so start-up builds only the first;
    // they hold no state of their own that a job depends on.
    auto* scroller = new QScrollArea(m_stack);
    scroller->setFrameShape(QFrame::NoFrame);
    // The page's controls take the focus, not the frame around them.
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Made inside the viewport it ends in: moving a finished page into the
    // styled window restyles every widget of it a second time.
    scroller->setWidget(makePage(module, scroller->viewport()));
    m_stack->addWidget(scroller);
    m_scrollers.emplace(module, scroller);
    return scroller;
}

QWidget* ContentView::makePage(ModuleID module, QWidget* parent) {
    switch (module) {
    case ModuleID::project:
        return new ProjectView(m_app.project(), parent);
    case ModuleID::cadrio:
        return new tarsil::app::CadrioRootView(m_app.cadrio(), parent);
    case ModuleID::sync:
        return new SyncView(m_app.sync(), {}, parent);
    case ModuleID::tagsmith:
        return new TagsmithView(m_app.tagsmith(), parent);
    case ModuleID::mhlVerify:
        return new MHLVerifyView(m_app.mhlVerify(), parent);
    case ModuleID::exposureDelta:
        return new ExposureDeltaView(m_app.exposureDelta(), parent);
    case ModuleID::flickerFree:
        return new FlickerFreeView(m_app.flickerFree(), parent);
    case ModuleID::renderCheck:
        return new RenderCheckView(m_app.renderCheck(), parent);
    case ModuleID::lensData:
        return new LensDataView(m_app.lensData(), parent);
    case ModuleID::freqCheck:
        return new FreqCheckView(m_app.freqCheck(), parent);
    case ModuleID::diskSpeed:
        return new DiskSpeedView(m_app.diskSpeed(), parent);
    case ModuleID::fileComparator:
        return new FileComparatorView(m_app.fileComparator(), parent);
    case ModuleID::treeGenerator:
        return new TreeGeneratorView(m_app.treeGenerator(), parent);
    case ModuleID::housekeeping:
        return new HousekeepingView(m_app.housekeeping(), {}, parent);
    case ModuleID::frameExtract:
        return new FrameExtractView(m_app.frameExtract(), {}, parent);
    case ModuleID::multiPing:
        return new MultiPingView(m_app.multiPing(), MultiPingView::Options{.frames = &m_defaults},
                                 parent);
    case ModuleID::cardwise:
        return new CardwiseView(m_app.cardwise(), parent);
    case ModuleID::settings:
        return new SettingsModuleView(m_app.settings(), m_app, parent);
    }
    // Every module is one of the cases above; the compiler warns when one
    // is missing.
    Q_UNREACHABLE();
    return nullptr;
}

} // namespace reelkit
