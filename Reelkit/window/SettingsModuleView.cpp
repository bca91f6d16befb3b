/*
 * Lays out the settings page and keeps its controls in step with the master configuration in the
 * settings store. An edit in a bound control goes through edit() to the store. In the other
 * direction, masterChanged leads to refresh(), which runs the functions that boundCheck() and
 * boundPath() put in m_refreshers. Browsing, import, export and saving as working are left to the
 * view model. The controls hold no setting of their own, so a new one needs both directions.
 */
#include "window/SettingsModuleView.h"

#include <QBoxLayout>
#include <algorithm>

#include "app/AppModel.h"
#include "app/SettingsViewModel.h"
#include "control/HTTPControlSettingsView.h"
#include "core/LogBuffer.h"
#include "core/SettingsStore.h"
#include "design/DSBrowseEditable.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSKeyboard.h"
#include "design/DSPage.h"
#include "design/DSRow.h"
#include "design/DSSection.h"
#include "design/DSSideBySide.h"
#include "design/DSText.h"
#include "design/LogView.h"

namespace reelkit {
namespace {

QWidget* gap(int height) {
    auto* spacer = new QWidget;
    spacer->setFixedHeight(height);
    return spacer;
}

// Puts the children at the left with the free space after them, or at the right with the space
// before them when `trailingSpace` is false, as for the Clear Log button.
QWidget* hbox(std::initializer_list<QWidget*> children, int spacing, bool trailingSpace) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    if (!trailingSpace) layout->addStretch(1);
    for (QWidget* child : children) layout->addWidget(child, 0, Qt::AlignVCenter);
    if (trailingSpace) layout->addStretch(1);
    return row;
}

DSSection* section(const QString& label, const char* icon) {
    return new DSSection(label, {.iconName = QString::fromLatin1(icon)});
}

} // namespace

SettingsModuleView::SettingsModuleView(SettingsViewModel& viewModel, AppModel& app, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_app(app) {
    setWindowTitle(QStringLiteral("Tunewell"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new DSPageHead(
        QStringLiteral("Tunewell"),
        QStringLiteral("Reelkit Settings Manager \u2014 defaults, configurations & remote control.")));
    auto* body = new DSPageBody;
    column->addWidget(body, 1);

    // The two top sections share the width equally while their rows fit:
    // whole check labels, the path fields with their Browse buttons (below
    // that they stack rather than cutting them). Their notes wrap.
    auto* top = new DSSideBySide(18);
    int halfWidth = 0;
    // Each build function runs once here and must not be called again: it sets member pointers and
    // adds refreshers for the controls it makes.
    for (QWidget* half : {buildDefaultSettings(), buildWorkingConfiguration()}) {
        QSizePolicy policy = half->sizePolicy();
        // Ignored with an equal stretch makes the halves the same width whatever their contents
        // ask for. It also makes the layout disregard their size hints, so the minimum width has
        // to be set explicitly below.
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        policy.setHorizontalStretch(1);
        half->setSizePolicy(policy);
        for (DSCheck* check : half->findChildren<DSCheck*>())
            check->setMinimumWidth(check->sizeHint().width());
        // Measured after the check labels have their full minimum width, so that the result
        // includes them.
        half->setMinimumWidth(half->minimumSizeHint().width());
        halfWidth = std::max(halfWidth, half->minimumWidth());
        top->addWidget(half, 1);
    }
    // Both halves are equally wide, so the wider one decides: minimum widths of 300 and 340 give 2
    // * 340 + 18 = 698. The 18 is the spacing given to DSSideBySide above, and the two must change
    // together.
    top->setStackBelow(2 * halfWidth + 18);
    body->addWidget(top);
    body->addWidget(buildAutoReferenceFilters());
    body->addWidget(buildControlServer());
    body->addWidget(buildUniversalSettings());
    body->addWidget(buildActivityLog());

    // Made after all sections are built, so the first refresh() finds the full list of refreshers
    // and fills every bound control with its stored value.
    connect(&m_viewModel.store(), &SettingsStore::masterChanged, this, &SettingsModuleView::refresh);
    refresh();
}

QWidget* SettingsModuleView::buildDefaultSettings() {
    auto* box = section(QStringLiteral("Default Settings"), "gearshape");
    m_autoLoadDefaults = boundCheck(QStringLiteral("Auto-load default settings on startup"),
                                    &MasterConfig::autoLoadDefaults);
    box->addWidget(m_autoLoadDefaults);
    box->addWidget(gap(4));
    m_defaultsFile = boundPath(&MasterConfig::defaultSettingsPath, false);
    // The button goes straight to the view model, and nothing here writes the chosen path into the
    // field; a changed path appears through refresh().
    connect(m_defaultsFile, &DSBrowseEditable::browseClicked, &m_viewModel,
            &SettingsViewModel::browseDefaultSettings);
    box->addRow(QStringLiteral("Defaults file"))->addWidget(m_defaultsFile, 1);
    box->addWidget(new DSMutedNote(QStringLiteral(
        "Use this for technical defaults \u2014 codecs, logging preferences, standard configurations.")));
    return box;
}

QWidget* SettingsModuleView::buildWorkingConfiguration() {
    auto* box = section(QStringLiteral("Working Configuration"), "doc.text");
    m_autoLoadWorking = boundCheck(QStringLiteral("Auto-load working configuration on startup"),
                                   &MasterConfig::autoLoadWorking);
    box->addWidget(m_autoLoadWorking);
    box->addWidget(gap(4));
    m_configFile = boundPath(&MasterConfig::workingConfigPath, false);
    connect(m_configFile, &DSBrowseEditable::browseClicked, &m_viewModel,
            &SettingsViewModel::browseWorkingConfig);
    box->addRow(QStringLiteral("Config file"))->addWidget(m_configFile, 1);
    m_autoSave = boundCheck(QStringLiteral("Auto-save working configuration"),
                            &MasterConfig::autoSaveEnabled);
    box->addWidget(m_autoSave);
    return box;
}

QWidget* SettingsModuleView::buildAutoReferenceFilters() {
    auto* box = section(QStringLiteral("Auto Reference Filters (Compare & Tree Generator)"),
                        "line.3.horizontal.decrease.circle");
    m_skipCameraRolls =
        boundCheck(QStringLiteral("Skip camera rolls"), &MasterConfig::skipCameraRolls);
    m_skipStartupVolume =
        boundCheck(QStringLiteral("Skip startup volume"), &MasterConfig::skipStartupVolume);
    box->addWidget(hbox({m_skipCameraRolls, m_skipStartupVolume}, 24, true));
    box->addWidget(gap(4));
    // The only path field made clearable, and so the only one whose clearClicked is connected.
    m_excludedDirectory = boundPath(&MasterConfig::autoRefExcludedDir, true);
    connect(m_excludedDirectory, &DSBrowseEditable::browseClicked, &m_viewModel,
            &SettingsViewModel::browseExcludedDirectory);
    connect(m_excludedDirectory, &DSBrowseEditable::clearClicked, &m_viewModel,
            &SettingsViewModel::clearExcludedDirectory);
    box->addRow(QStringLiteral("Excluded directory"))->addWidget(m_excludedDirectory, 1);
    box->addWidget(new DSMutedNote(QStringLiteral(
        "Applied by File Comparator's Auto Reference / Add All Drives and Tree Generator's "
        "Auto Detect Drives.")));
    return box;
}

QWidget* SettingsModuleView::buildControlServer() {
    m_controlServer = new HTTPControlSettingsView(m_app);
    return m_controlServer;
}

QWidget* SettingsModuleView::buildUniversalSettings() {
    auto* box = section(QStringLiteral("Import / Export Universal Settings"),
                        "square.and.arrow.up.on.square");
    m_saveCurrent = new DSButton(QStringLiteral("Save Current as Working"), DSButton::Variant::ghost);
    m_export = new DSButton(QStringLiteral("Export\u2026"), DSButton::Variant::ghost);
    m_import = new DSButton(QStringLiteral("Import\u2026"), DSButton::Variant::ghost);
    connect(m_saveCurrent, &DSButton::clicked, &m_viewModel, &SettingsViewModel::saveCurrentAsWorking);
    connect(m_export, &DSButton::clicked, &m_viewModel, &SettingsViewModel::exportUniversalSettings);
    connect(m_import, &DSButton::clicked, &m_viewModel, &SettingsViewModel::importUniversalSettings);
    box->addWidget(hbox({m_saveCurrent, m_export, m_import}, 8, true));
    DSPageActions::of(this)->addMain(m_export);
    // The file name is put into the text once, while the page is built; refresh() does not update
    // it.
    box->addWidget(new DSMutedNote(
        QStringLiteral(
            "Settings auto-save to %1 on every change. Use these actions to share a setup "
            "with another DIT or snapshot a project configuration to a JSON file.")
            .arg(m_viewModel.store().fileForDisplay())));
    return box;
}

QWidget* SettingsModuleView::buildActivityLog() {
    auto* box = section(QStringLiteral("Activity Log"), "list.bullet.rectangle");
    m_logPanel = new DSLogPanel(m_viewModel.log());
    m_logPanel->setMinimumHeight(140);
    m_logPanel->setMaximumHeight(220);
    box->addWidget(m_logPanel);
    m_clearLog = new DSButton(QStringLiteral("Clear Log"), DSButton::Variant::ghost, {.compact = true});
    LogBuffer& log = m_viewModel.log();
    // The log is also the connection's context object, so Qt drops the connection when the log is
    // destroyed and the captured reference is not used after that.
    connect(m_clearLog, &DSButton::clicked, &log, [&log] { log.clear(); });
    box->addWidget(hbox({m_clearLog}, 0, false));
    return box;
}

// Works on a copy of the whole configuration taken at this moment, so the other fields go back
// with their current values: ticking one check changes one bool and nothing else. `change` is
// called before this returns, which is why the callers' lambdas may capture by reference.
void SettingsModuleView::edit(const std::function<void(MasterConfig&)>& change) {
    MasterConfig master = m_viewModel.store().master();
    change(master);
    m_viewModel.store().setMaster(master);
}

// Ties a check to one bool of the configuration, named by a pointer to member. Both lambdas copy
// that pointer, as they outlive this call.
DSCheck* SettingsModuleView::boundCheck(const QString& label, bool MasterConfig::*member) {
    auto* check = new DSCheck(label);
    connect(check, &DSCheck::edited, this,
            [this, member](bool on) { edit([&](MasterConfig& m) { m.*member = on; }); });
    // Holds the bare pointer to the control, so a bound control must stay alive as long as the
    // view; deleting one alone would leave its refresher with a dangling pointer.
    m_refreshers.push_back([check, member](const MasterConfig& m) { check->setOn(m.*member); });
    return check;
}

// The same two-way tie for a path, with the text converted between QString and the UTF-8
// std::string of the configuration. An empty string in the configuration gives an empty field.
DSBrowseEditable* SettingsModuleView::boundPath(std::string MasterConfig::*member, bool clearable) {
    auto* path = new DSBrowseEditable({.placeholder = QStringLiteral("None selected"),
                                       .browseTitle = QStringLiteral("Browse"),
                                       .clearable = clearable,
                                       .acceptsDrops = false});
    connect(path, &DSBrowseEditable::edited, this, [this, member](const QString& text) {
        edit([&](MasterConfig& m) { m.*member = text.toStdString(); });
    });
    m_refreshers.push_back([path, member](const MasterConfig& m) {
        path->setText(QString::fromStdString(m.*member));
    });
    return path;
}

// Brings all bound controls up to date, not just the one whose value changed, so it also serves a
// change that replaces the whole configuration.
void SettingsModuleView::refresh() {
    const MasterConfig& master = m_viewModel.store().master();
    for (const auto& refresher : m_refreshers) refresher(master);
}

} // namespace reelkit
