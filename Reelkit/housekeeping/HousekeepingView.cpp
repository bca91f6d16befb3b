#include "housekeeping/HousekeepingView.h"

#include <QBoxLayout>
#include <QLabel>

#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSElidedLabel.h"
#include "design/DSInput.h"
#include "design/DSKeyboard.h"
#include "design/DSPage.h"
#include "design/DSSection.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/DirectoryDropTarget.h"
#include "design/LogView.h"
#include "housekeeping/HousekeepingViewModel.h"
#include "platform/QtText.h"
#include "watch/WatchFolderSection.h"

namespace reelkit {

namespace {

QHBoxLayout* housekeepingRow(QWidget* owner, int spacing) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

/// What differs between the three tabs.
struct HousekeepingTabFacts {
    const char* name;
    const char* idleLabel;
    const char* busyLabel;
    std::string HousekeepingSettings::*folder;
};

const HousekeepingTabFacts& housekeepingFacts(HousekeepingView::Tab tab) {
    static const HousekeepingTabFacts facts[] = {
        {"drx", "Trash DRX", "Trashing\u2026", &HousekeepingSettings::drxDirectory},
        {"cdl", "Trash CDL", "Trashing\u2026", &HousekeepingSettings::cdlDirectory},
        {"proxies", "Fix Proxies", "Fixing\u2026", &HousekeepingSettings::proxyDirectory},
    };
    return facts[static_cast<int>(tab)];
}

using HousekeepingTab = HousekeepingView::Tab;

void housekeepingBrowse(HousekeepingViewModel& model, HousekeepingTab tab) {
    switch (tab) {
    case HousekeepingTab::drx: model.browseDrxDirectory(); break;
    case HousekeepingTab::cdl: model.browseCdlDirectory(); break;
    case HousekeepingTab::proxies: model.browseProxyDirectory(); break;
    }
}

void housekeepingLoad(HousekeepingViewModel& model, HousekeepingTab tab, const std::string& folder) {
    switch (tab) {
    case HousekeepingTab::drx: model.loadDrxDirectory(folder); break;
    case HousekeepingTab::cdl: model.loadCdlDirectory(folder); break;
    case HousekeepingTab::proxies: model.loadProxyDirectory(folder); break;
    }
}

void housekeepingRun(HousekeepingViewModel& model, HousekeepingTab tab) {
    switch (tab) {
    case HousekeepingTab::drx: model.trashDrx(); break;
    case HousekeepingTab::cdl: model.trashCdl(); break;
    case HousekeepingTab::proxies: model.fixProxies(); break;
    }
}

void housekeepingClear(HousekeepingViewModel& model, HousekeepingTab tab) {
    switch (tab) {
    case HousekeepingTab::drx: model.clearDrxDirectory(); break;
    case HousekeepingTab::cdl: model.clearCdlDirectory(); break;
    case HousekeepingTab::proxies: model.clearProxyDirectory(); break;
    }
}

bool housekeepingBusy(const HousekeepingViewModel& model, HousekeepingTab tab) {
    switch (tab) {
    case HousekeepingTab::drx: return model.isTrashingDrx();
    case HousekeepingTab::cdl: return model.isTrashingCdl();
    case HousekeepingTab::proxies: return model.isFixingProxies();
    }
    return false;
}

LogBuffer& housekeepingLog(HousekeepingViewModel& model, HousekeepingTab tab) {
    switch (tab) {
    case HousekeepingTab::drx: return model.drxLog();
    case HousekeepingTab::cdl: return model.cdlLog();
    case HousekeepingTab::proxies: break;
    }
    return model.proxyLog();
}

constexpr HousekeepingView::Tab housekeepingTabs[] = {HousekeepingView::Tab::drx, HousekeepingView::Tab::cdl,
                                                      HousekeepingView::Tab::proxies};

} // namespace

HousekeepingView::HousekeepingView(HousekeepingViewModel& model, WatchFolderControls::Confirm confirmReset,
                                   QWidget* parent)
    : QWidget(parent), m_model(model), m_confirmReset(std::move(confirmReset)) {
    setWindowTitle(QStringLiteral("Housekeeping"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(palette);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* head = new DSPageHead(QStringLiteral("Housekeeping"),
                                QStringLiteral("Clean up render artifacts and broken proxy files."));
    m_tabBar = new DSTabBar({{static_cast<int>(Tab::drx), QStringLiteral("Trash DRX Files")},
                             {static_cast<int>(Tab::cdl), QStringLiteral("Trash CDL Files")},
                             {static_cast<int>(Tab::proxies), QStringLiteral("Fix Red Proxies")}});
    m_tabBar->setObjectName(QStringLiteral("tabs"));
    m_tabBar->setSelection(static_cast<int>(m_tab));
    connect(m_tabBar, &DSChoiceRow::edited, this,
            [this](const QVariant& value) { selectTab(static_cast<Tab>(value.toInt())); });
    head->addAction(m_tabBar);
    page->addWidget(head);

    auto* body = new DSPageBody;
    page->addWidget(body, 1);
    for (const Tab tab : housekeepingTabs) body->addWidget(buildTab(tab));

    connect(&m_model, &HousekeepingViewModel::settingsChanged, this, &HousekeepingView::refresh);
    connect(&m_model, &HousekeepingViewModel::jobsChanged, this, &HousekeepingView::refresh);
    connect(&m_model, &HousekeepingViewModel::watchStateChanged, this, &HousekeepingView::refreshWatch);
    refresh();
    selectTab(Tab::drx);
}

void HousekeepingView::selectTab(Tab tab) {
    m_tab = tab;
    m_tabBar->setSelection(static_cast<int>(tab));
    for (const Tab each : housekeepingTabs) m_tabs[static_cast<int>(each)].content->setVisible(each == tab);
}

QWidget* HousekeepingView::buildTab(Tab tab) {
    auto* content = new QWidget;
    content->setObjectName(QString::fromLatin1(housekeepingFacts(tab).name));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(buildDirectory(tab));
    if (tab == Tab::drx) column->addWidget(buildWatch());
    column->addWidget(buildOutput(tab));
    m_tabs[static_cast<int>(tab)].content = content;
    return content;
}

QWidget* HousekeepingView::buildDirectory(Tab tab) {
    const auto& facts = housekeepingFacts(tab);
    auto& controls = m_tabs[static_cast<int>(tab)];
    auto* section = new DSSection(QStringLiteral("Directory"), DSSection::Options{QStringLiteral("folder"), false});
    section->setObjectName(QStringLiteral("directory"));

    auto* row = new QWidget;
    auto* layout = housekeepingRow(row, 12);
    auto* browse = new DSButton(QStringLiteral("Browse\u2026"), DSButton::Variant::ghost, DSButton::Options{{}, true});
    browse->setObjectName(QStringLiteral("browse"));
    connect(browse, &DSButton::clicked, &m_model, [this, tab] { housekeepingBrowse(m_model, tab); });
    controls.folder = new DSElidedLabel;
    controls.folder->setObjectName(QStringLiteral("folder"));
    controls.folder->setTextFormat(Qt::PlainText);
    controls.folder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    controls.run = new DSButton(QString::fromUtf8(facts.idleLabel), DSButton::Variant::primary);
    controls.run->setObjectName(QStringLiteral("run"));
    connect(controls.run, &DSButton::clicked, &m_model, [this, tab] { housekeepingRun(m_model, tab); });
    layout->addWidget(browse);
    layout->addWidget(controls.folder, 1);
    layout->addWidget(controls.run);
    section->addWidget(row);
    DSPageActions::of(this)->addMain(controls.run);

    if (tab == Tab::cdl) section->addWidget(buildCdlOptions());
    if (tab == Tab::proxies) section->addWidget(buildProxyOptions());

    directoryDropTarget(section, 10, [this, tab](const QStringList& folders) {
        if (!folders.isEmpty()) housekeepingLoad(m_model, tab, folders.first().toStdString());
    });
    return section;
}

QWidget* HousekeepingView::buildCdlOptions() {
    auto* options = new QWidget;
    auto* column = new QVBoxLayout(options);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new DSDivider);
    m_keepOriginal = new DSCheck(QStringLiteral("Keep original version of CDL"));
    m_keepOriginal->setObjectName(QStringLiteral("keepOriginal"));
    connect(m_keepOriginal, &DSCheck::edited, &m_model, [this](bool on) {
        auto settings = m_model.settings();
        settings.keepOriginalCDL = on;
        m_model.setSettings(settings);
    });
    column->addWidget(m_keepOriginal, 0, Qt::AlignLeft);
    auto* note = new DSMutedNote(QStringLiteral(
        "Keeps each shot's original CDL and trashes only numbered versions (e.g. A001C003_2304151.cdl)."));
    note->setWordWrap(true);
    column->addWidget(note);
    return options;
}

QWidget* HousekeepingView::buildProxyOptions() {
    auto* options = new QWidget;
    auto* column = new QVBoxLayout(options);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new DSDivider);
    auto* note = new DSMutedNote(
        QStringLiteral("Default mode: removes _XXX suffix (where XXX is 3 digits) from .mov and .mxf files."));
    note->setWordWrap(true);
    column->addWidget(note);
    auto* row = new QWidget;
    auto* layout = housekeepingRow(row, 8);
    m_customSuffix = new DSCheck(QStringLiteral("Use custom suffix"));
    m_customSuffix->setObjectName(QStringLiteral("useCustomSuffix"));
    connect(m_customSuffix, &DSCheck::edited, &m_model, [this](bool on) {
        auto settings = m_model.settings();
        settings.useCustomSuffix = on;
        m_model.setSettings(settings);
    });
    m_suffix = new DSInput(DSInput::Options{QStringLiteral("_001"), true, false, 160});
    m_suffix->setObjectName(QStringLiteral("customSuffix"));
    connect(m_suffix, &DSInput::edited, &m_model, [this](const QString& text) {
        auto settings = m_model.settings();
        settings.customSuffix = text.toStdString();
        m_model.setSettings(settings);
    });
    auto* hint = DS::makeLabel(QStringLiteral("Any text to remove from filenames"), DS::Font::xsmall(),
                               DS::Color::text3());
    hint->setObjectName(QStringLiteral("suffixHint"));
    // On a narrow page the hint wraps; the check keeps its whole label.
    hint->setWordWrap(true);
    m_customSuffix->setMinimumWidth(m_customSuffix->sizeHint().width());
    m_suffixNote = hint;
    layout->addWidget(m_customSuffix);
    layout->addWidget(m_suffix);
    layout->addWidget(hint, 1);
    column->addWidget(row);
    return options;
}

QWidget* HousekeepingView::buildWatch() {
    m_watch = new WatchFolderSection(m_model.drxWatchEngine(), WatchFolderWording::housekeeping(), m_confirmReset);
    m_watch->setObjectName(QStringLiteral("watchFolder"));
    auto* controls = m_watch->controls();
    connect(controls, &WatchFolderControls::watchToggled, &m_model, &HousekeepingViewModel::setWatchToggle);
    connect(controls, &WatchFolderControls::intervalEdited, &m_model, &HousekeepingViewModel::setWatchInterval);
    connect(controls, &WatchFolderControls::includeSubfoldersEdited, &m_model,
            &HousekeepingViewModel::setWatchIncludeSubfolders);
    connect(controls, &WatchFolderControls::processExistingOnStartEdited, &m_model, [this](bool on) {
        auto settings = m_model.settings();
        settings.drxWatch.processExistingOnStart = on;
        m_model.setSettings(settings);
    });
    connect(controls, &WatchFolderControls::resumeOnLaunchEdited, &m_model, [this](bool on) {
        auto settings = m_model.settings();
        settings.drxWatch.resumeOnLaunch = on;
        m_model.setSettings(settings);
    });
    connect(controls, &WatchFolderControls::browseRequested, &m_model, &HousekeepingViewModel::chooseWatchFolder);
    connect(controls, &WatchFolderControls::resumeRequested, &m_model, &HousekeepingViewModel::startWatching);
    // The folder at the moment the reset is confirmed.
    connect(controls, &WatchFolderControls::resetHistoryRequested, &m_model, [this] {
        m_model.drxWatchEngine().resetHistory(m_model.settings().drxWatch.folderPath);
    });
    return m_watch;
}

QWidget* HousekeepingView::buildOutput(Tab tab) {
    auto& controls = m_tabs[static_cast<int>(tab)];
    auto* section = new DSSection(QStringLiteral("Output"), DSSection::Options{QStringLiteral("terminal"), true});
    section->setObjectName(QStringLiteral("output"));
    auto* buttons = new QWidget;
    auto* layout = housekeepingRow(buttons, 6);
    auto* clearStatus =
        new DSButton(QStringLiteral("Clear status"), DSButton::Variant::ghost, DSButton::Options{{}, true});
    clearStatus->setObjectName(QStringLiteral("clearStatus"));
    connect(clearStatus, &DSButton::clicked, &m_model, [this, tab] { housekeepingLog(m_model, tab).clear(); });
    controls.clearDirs =
        new DSButton(QStringLiteral("Clear directories"), DSButton::Variant::ghost, DSButton::Options{{}, true});
    controls.clearDirs->setObjectName(QStringLiteral("clearDirectories"));
    connect(controls.clearDirs, &DSButton::clicked, &m_model, [this, tab] { housekeepingClear(m_model, tab); });
    layout->addWidget(clearStatus);
    layout->addWidget(controls.clearDirs);
    section->addHeadRight(buttons);
    auto* log = new DSLogPanel(housekeepingLog(m_model, tab));
    log->setObjectName(QStringLiteral("log"));
    log->setMinimumHeight(360);
    log->setMaximumHeight(480);
    section->addWidget(log);
    return section;
}

void HousekeepingView::refresh() {
    const auto& settings = m_model.settings();
    for (const Tab tab : housekeepingTabs) {
        const auto& facts = housekeepingFacts(tab);
        auto& controls = m_tabs[static_cast<int>(tab)];
        const std::string& folder = settings.*facts.folder;
        const bool busy = housekeepingBusy(m_model, tab);
        if (folder.empty()) {
            QFont font = DS::Font::xsmall();
            font.setItalic(true);
            controls.folder->setFont(font);
            DS::setTextColor(controls.folder, DS::Color::text3());
            controls.folder->setHint(
                QStringLiteral("No directory selected. Drag a folder here or Browse\u2026"));
        } else {
            controls.folder->setFont(DS::Font::monoSmall());
            DS::setTextColor(controls.folder, DS::Color::text2());
            controls.folder->setFullText(qs(folder));
        }
        controls.run->setTitle(QString::fromUtf8(busy ? facts.busyLabel : facts.idleLabel));
        controls.run->setEnabled(!busy && !folder.empty());
        controls.clearDirs->setEnabled(!folder.empty());
    }
    m_keepOriginal->setOn(settings.keepOriginalCDL);
    m_customSuffix->setOn(settings.useCustomSuffix);
    m_suffix->setValue(qs(settings.customSuffix));
    m_suffix->setEnabled(settings.useCustomSuffix);
    DS::setTextColor(m_suffixNote, settings.useCustomSuffix ? DS::Color::text2() : DS::Color::text3());
    refreshWatch();
}

void HousekeepingView::refreshWatch() {
    const auto& watch = m_model.settings().drxWatch;
    WatchFolderControls::State state;
    state.folderDisplay = qs(m_model.watchFolderDisplay());
    state.folderPath = qs(watch.folderPath);
    state.canStart = !watch.folderPath.empty();
    state.isReadyToResume = m_model.isReadyToResumeWatch();
    state.watching = m_model.watchToggle();
    state.intervalSeconds = m_model.watchInterval();
    state.includeSubfolders = m_model.watchIncludeSubfolders();
    state.processExistingOnStart = watch.processExistingOnStart;
    state.resumeOnLaunch = watch.resumeOnLaunch;
    m_watch->controls()->setState(state);
}

} // namespace reelkit
