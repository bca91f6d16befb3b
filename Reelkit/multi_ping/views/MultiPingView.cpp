/*
 * Builds the page that runs a ping session and keeps its widgets in step with the view model,
 * which holds the devices, drafts and settings. A click or an edit calls the view model, and its
 * signals come back to refresh, refreshDrafts, settingsChanged or presentSheets, which write the
 * new state into the widgets. The widgets must be built before the first refresh, as it looks
 * buttons up by title and uses them without a null test. The m_seen fields hold the settings last
 * acted on, so that settingsChanged can tell which of them moved. Sheets follow flags in the view
 * model, not the clicks themselves.
 */
#include "multi_ping/views/MultiPingView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "design/DSAdaptiveGrid.h"
#include "design/DSKeyboard.h"
#include "design/DSTabBar.h"
#include "design/DSTokens.h"
#include "multi_ping/view_model/MultiPingViewModel.h"
#include "multi_ping/views/MultiPingControls.h"
#include "multi_ping/views/MultiPingFloatingMonitorWindow.h"
#include "multi_ping/views/MultiPingMonitorView.h"
#include "multi_ping/views/MultiPingPresetBarView.h"
#include "multi_ping/views/MultiPingPresetManagerView.h"
#include "multi_ping/views/MultiPingSettingsBlock.h"
#include "multi_ping/views/MultiPingSpreadsheetImportView.h"

namespace reelkit {

namespace {

using PageColor = MultiPingTheme::ColorRole;
using PageFont = MultiPingTheme::FontRole;
using PageRole = MultiPingTerminalButton::Role;

// One button of the page. The title is also the key that button() searches by, so changing it here
// means changing the lookups in makeControls and refresh too.
struct PageButtonSpec {
    const char* title;
    const char* icon;
    PageRole role;
    const char* help;
};

// The order here is the order in which the buttons enter the grid.
constexpr PageButtonSpec pageActionButtons[] = {
    {"Start", "play.fill", PageRole::normal, "Start Monitoring"},
    {"Stop", "stop.fill", PageRole::destructive, "Stop Monitoring"},
    {"Load List", "folder", PageRole::normal, "Load Device List"},
    {"Floating Monitor", "rectangle.on.rectangle", PageRole::normal, "Open Floating Monitor"},
    {"Export", "square.and.arrow.up", PageRole::normal, "Export Status Report"},
    {"Scan Network", "antenna.radiowaves.left.and.right", PageRole::normal,
     "Scan the local network for hosts (stop monitoring first)"},
};

constexpr PageButtonSpec pageRowButtons[] = {
    {"Add", "plus.circle", PageRole::normal, "Add Device"},
    {"Delete", "minus.circle", PageRole::normal, "Delete Selected Device"},
    {"Clear", "trash", PageRole::destructive, "Clear Devices"},
};

QString pageText(const std::string& text) {
    return QString::fromStdString(text);
}

// Strips white space from both ends, so that a name of spaces only counts as empty in
// submitDraftDevice.
std::string pageTrimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

} // namespace

MultiPingView::MultiPingView(MultiPingViewModel& viewModel, QWidget* parent)
    : MultiPingView(viewModel, Options{}, parent) {}

MultiPingView::MultiPingView(MultiPingViewModel& viewModel, Options options, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_options(std::move(options)) {
    setWindowTitle(QStringLiteral("MultiPing"));
    // The settings are read at each call, not once here, so widgets holding this source see a new
    // terminal style without being given another theme.
    const MultiPingThemeSource theme = [&viewModel] { return MultiPingTheme::of(viewModel.settings()); };
    // A factory that is already set stays. The new one captures a copy of the frames and not the
    // page, so it doesn't depend on this page still existing when a monitor is opened.
    if (!viewModel.hasFloatingMonitorFactory()) {
        viewModel.setFloatingMonitorFactory([frames = m_options.frames](MultiPingViewModel& model) {
            return std::make_unique<MultiPingFloatingMonitorWindow>(model, frames);
        });
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 22);
    column->setSpacing(14);
    m_monitor = new MultiPingMonitorView(viewModel, this);
    column->addWidget(m_monitor);
    // Adds a section below the previous one and records it in m_sections, the list restyle()
    // walks. A section added without this helper would miss restyling.
    const auto section = [&](const QString& title) {
        auto* made = new MultiPingSection(theme, title, this);
        m_sections.push_back(made);
        column->addWidget(made);
        return made;
    };
    auto* controls = section(QStringLiteral("CONTROLS"));
    controls->contentLayout()->addWidget(makeControls(controls));
    auto* settings = section(QStringLiteral("SETTINGS"));
    m_settings = new MultiPingSettingsBlock(viewModel, settings);
    settings->contentLayout()->addWidget(m_settings);
    auto* log = section(QStringLiteral("LOG / WARNINGS"));
    m_log = new MultiPingLogPanel(viewModel.log(), theme, log);
    log->contentLayout()->addWidget(m_log);
    // Takes up the spare height, so the sections stay together at the top of a tall window.
    column->addStretch(1);

    // The preset bar asks; the page runs the operations.
    auto* bar = m_monitor->presetBar();
    connect(bar, &MultiPingPresetBarView::loadRequested, this, [this] { m_viewModel.loadSelectedPreset(); });
    connect(bar, &MultiPingPresetBarView::saveAsRequested, this,
            [this] { m_viewModel.saveCurrentDeviceListAsPreset(); });
    connect(bar, &MultiPingPresetBarView::saveChangesRequested, this,
            [this] { m_viewModel.saveChangesToLoadedPreset(true); });
    // The reload comes before the flag is set, so it has run by the time the manager is built from
    // presentSheets, which is reached through a queued signal.
    connect(bar, &MultiPingPresetBarView::manageRequested, this, [this] {
        m_viewModel.reloadPresets();
        m_viewModel.setPresetManagerPresented(true);
    });

    // Seeded before settingsChanged is connected. Otherwise the first change of an unrelated
    // setting would look like a change of these four and could prefill HOST or move the focus.
    const auto& s = viewModel.settings();
    m_seenAutoFill = s.autoFillIPPrefixEnabled;
    m_seenBulk = s.bulkAddIPRangeEnabled;
    m_seenPrefix = s.lastIPPrefix;
    m_seenTerminal = s.terminalStyleEnabled;
    // Devices, selection, monitoring and the floating window all feed the enabled states or the
    // texts that refresh() sets, so one slot serves the four signals.
    for (auto signal : {&MultiPingViewModel::monitoringChanged, &MultiPingViewModel::devicesChanged,
                        &MultiPingViewModel::selectionChanged, &MultiPingViewModel::floatingMonitorChanged})
        connect(&viewModel, signal, this, &MultiPingView::refresh);
    connect(&viewModel, &MultiPingViewModel::draftsChanged, this, &MultiPingView::refreshDrafts);
    connect(&viewModel, &MultiPingViewModel::settingsChanged, this, &MultiPingView::settingsChanged);
    // Queued, so a sheet opens or closes only after the view model call that raised the signal has
    // returned. presentSheets reads the flags when it runs, so two quick changes end in the latest
    // state.
    for (auto signal : {&MultiPingViewModel::networkScanPresentedChanged,
                        &MultiPingViewModel::spreadsheetImportChanged,
                        &MultiPingViewModel::presetManagerPresentedChanged})
        connect(&viewModel, signal, this, &MultiPingView::presentSheets, Qt::QueuedConnection);
    // The signals report later changes only; these two calls show the state the view model already
    // has.
    refresh();
    refreshDrafts();
}

// As children the sheets would be deleted by the QWidget base, after this class's members are
// gone. Deleting them here comes earlier, while the scan sheet's callback into the page can still
// work. Deleting a null pointer does nothing, so sheets that were never opened need no test.
MultiPingView::~MultiPingView() {
    delete m_scanSheet.data();
    delete m_importSheet.data();
    delete m_presetManager.data();
}

// Builds the rows of the controls section from top to bottom and fills the member pointers that
// refresh() and refreshDrafts() use. Texts, checks and visibility that depend on state are left to
// those two, so this runs once, from the constructor.
QWidget* MultiPingView::makeControls(MultiPingSection* section) {
    const MultiPingThemeSource theme = [this] { return MultiPingTheme::of(m_viewModel.settings()); };
    auto* content = new QWidget(section);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Records each button in m_buttons, without which button() can't find it. The lookups below
    // therefore have to come after the loop that makes their row.
    const auto makeButton = [&](const PageButtonSpec& spec, QWidget* parent) {
        auto* made = new MultiPingTerminalButton(theme, QString::fromUtf8(spec.title),
                                                 QString::fromUtf8(spec.icon), spec.role, parent);
        made->setToolTip(QString::fromUtf8(spec.help));
        m_buttons.push_back(made);
        return made;
    };
    const auto label = [&](PageColor color, QWidget* parent) {
        return new MultiPingLabel(theme, PageFont::settings, color, parent);
    };

    // Row 1: the actions.
    auto* actions = new DSAdaptiveGrid({142, 230, 10, 10});
    for (const auto& spec : pageActionButtons)
        actions->addWidget(makeButton(spec, content));
    column->addLayout(actions);
    connect(button("Start"), &QAbstractButton::clicked, this, [this] { m_viewModel.startMonitoring(); });
    connect(button("Stop"), &QAbstractButton::clicked, this, [this] { m_viewModel.stopMonitoring(); });
    DSPageActions::of(this)->addMain(button("Start"));
    DSPageActions::of(this)->addStop(button("Stop"));
    connect(button("Load List"), &QAbstractButton::clicked, this, [this] { m_viewModel.loadDeviceList(); });
    connect(button("Floating Monitor"), &QAbstractButton::clicked, this,
            [this] { m_viewModel.openFloatingMonitor(); });
    connect(button("Export"), &QAbstractButton::clicked, this, [this] { m_viewModel.exportStatusReport(); });
    connect(button("Scan Network"), &QAbstractButton::clicked, this, [this] { m_viewModel.showNetworkScan(); });

    // Row 2: the floating monitor's state.
    auto* state = new QHBoxLayout;
    state->setSpacing(16);
    // The label pointers are passed by reference, so the call stores the new labels in the page's
    // members for refresh() to write to.
    const auto pair = [&](const QString& title, MultiPingLabel*& name, MultiPingLabel*& value) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        name = label(PageColor::labelText, content);
        name->setText(title + QLatin1Char(':'));
        value = label(PageColor::valueText, content);
        row->addWidget(name);
        row->addWidget(value);
        state->addLayout(row);
    };
    pair(QStringLiteral("Detached Monitor"), m_detachedLabel, m_detachedValue);
    pair(QStringLiteral("Keep on Top"), m_keepOnTopLabel, m_keepOnTopValue);
    m_keepOnTop = new MultiPingCheckToggle(theme, QStringLiteral("Keep on Top"), content);
    m_keepOnTop->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    state->addWidget(m_keepOnTop);
    state->addStretch(1);
    column->addLayout(state);
    // Listens to clicked, which setChecked() doesn't emit. refresh() can thus set the box from the
    // settings without writing them back in a loop. The settings are copied, changed and handed
    // over whole, which leaves the other values as they were.
    connect(m_keepOnTop, &QAbstractButton::clicked, this, [this](bool on) {
        auto s = m_viewModel.settings();
        s.floatingMonitorKeepOnTop = on;
        m_viewModel.setSettings(s);
    });

    // Row 3: the add-device row.
    auto* row = new DSAdaptiveGrid({150, 256, 10, 10});
    m_name = new MultiPingTextField(theme, QStringLiteral("NAME"), content);
    m_host = new MultiPingTextField(theme, QStringLiteral("HOST"), content);
    m_endHost = new MultiPingTextField(theme, QStringLiteral("END HOST"), content);
    for (auto* f : {m_name, m_host, m_endHost})
        row->addWidget(f);
    for (const auto& spec : pageRowButtons)
        row->addWidget(makeButton(spec, content));
    column->addLayout(row);
    // textEdited reports typing only, not setText(), so the texts that refreshDrafts() puts in the
    // fields don't come back as new drafts.
    connect(m_name, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_viewModel.setDraftName(text.toStdString()); });
    connect(m_host, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_viewModel.setDraftHost(text.toStdString()); });
    connect(m_endHost, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_viewModel.setDraftEndHost(text.toStdString()); });
    connect(m_name, &QLineEdit::returnPressed, this, &MultiPingView::submitDraftDevice);
    connect(m_endHost, &QLineEdit::returnPressed, this, &MultiPingView::submitDraftDevice);
    // Return in HOST goes on to END HOST while a range is being entered, and adds the device at
    // once otherwise. END HOST is hidden in the second case, so it couldn't take the focus
    // usefully.
    connect(m_host, &QLineEdit::returnPressed, this, [this] {
        if (m_viewModel.settings().bulkAddIPRangeEnabled) focus(DraftField::endHost);
        else submitDraftDevice();
    });
    connect(button("Add"), &QAbstractButton::clicked, this, &MultiPingView::submitDraftDevice);
    connect(button("Delete"), &QAbstractButton::clicked, this, [this] { m_viewModel.deleteSelectedDevice(); });
    connect(button("Clear"), &QAbstractButton::clicked, this, [this] { m_viewModel.clearDevices(); });

    // Row 4: the IP prefix helpers and the messages.
    auto* prefix = new QVBoxLayout;
    prefix->setSpacing(7);
    auto* toggles = new DSAdaptiveGrid({190, 360, 12, 10});
    m_autoFill = new MultiPingCheckToggle(theme, QStringLiteral("Auto-fill IP Prefix"), content);
    m_bulk = new MultiPingCheckToggle(theme, QStringLiteral("Bulk Add IP Range"), content);
    m_bulk->setToolTip(QStringLiteral(
        "Add every address from HOST through END HOST, named by the Naming style: Auto counts up "
        "from a number at the end of NAME (CAM 01 \u2192 CAM 01, CAM 02, \u2026; otherwise NAME 1, "
        "NAME 2, \u2026); 01, A and 01/A use NAME as the prefix and start at 01 / A."));
    m_savedPrefixRow = new QWidget(content);
    // The prefix is the point of the row: it takes two columns rather than
    // being cut.
    m_savedPrefixRow->setProperty("growsAcrossColumns", true);
    auto* saved = new QHBoxLayout(m_savedPrefixRow);
    saved->setContentsMargins(0, 0, 0, 0);
    saved->setSpacing(8);
    m_savedPrefix = label(PageColor::labelText, m_savedPrefixRow);
    // Made directly and not through makeButton: its text is "Clear" as well, and in m_buttons it
    // would share its key with the button that clears the devices.
    m_clearPrefix = new MultiPingTerminalButton(theme, QStringLiteral("Clear"), QStringLiteral("xmark.circle"),
                                                PageRole::normal, m_savedPrefixRow);
    m_clearPrefix->setFixedWidth(88);
    saved->addWidget(m_savedPrefix);
    saved->addWidget(m_clearPrefix);
    saved->addStretch(1);
    toggles->addWidget(m_autoFill);
    toggles->addWidget(m_bulk);
    toggles->addWidget(m_savedPrefixRow);
    prefix->addLayout(toggles);
    // Copies the settings, lets the caller change one value and hands the copy back. The slots
    // below capture this helper by value, as they run long after makeControls has returned.
    const auto editSetting = [this](auto change) {
        auto s = m_viewModel.settings();
        change(s);
        m_viewModel.setSettings(s);
    };
    connect(m_autoFill, &QAbstractButton::clicked, this,
            [editSetting](bool on) { editSetting([on](MultiPingSettings& s) { s.autoFillIPPrefixEnabled = on; }); });
    connect(m_bulk, &QAbstractButton::clicked, this,
            [editSetting](bool on) { editSetting([on](MultiPingSettings& s) { s.bulkAddIPRangeEnabled = on; }); });
    // The prefix is cleared first, then HOST takes the focus so that a new address can be typed
    // straight away.
    connect(m_clearPrefix, &QAbstractButton::clicked, this, [this] {
        m_viewModel.clearSavedIPPrefix();
        focus(DraftField::host);
    });

    m_namingRow = new QWidget(content);
    m_namingRow->setToolTip(QStringLiteral(
        "Auto: count up from a number at the end of NAME. 01: CAM 01, CAM 02 \u2026 CAM 100. A: CAM A "
        "\u2026 CAM Z, then CAM AA, CAM AB. 01/A: CAM 01/A, CAM 02/B \u2026 CAM 26/Z, then CAM 27/AA."));
    auto* naming = new QHBoxLayout(m_namingRow);
    naming->setContentsMargins(0, 0, 0, 0);
    naming->setSpacing(8);
    m_namingLabel = label(PageColor::labelText, m_namingRow);
    m_namingLabel->setText(QStringLiteral("Naming:"));
    // The choices carry the enum values as integers. The edited handler casts them back and
    // refresh() selects by the same cast, so the order shown here is free to differ from the
    // enum's.
    m_naming = new DSSegmented({{static_cast<int>(MultiPingBulkNamingStyle::automatic), QStringLiteral("Auto")},
                                {static_cast<int>(MultiPingBulkNamingStyle::number), QStringLiteral("01")},
                                {static_cast<int>(MultiPingBulkNamingStyle::letter), QStringLiteral("A")},
                                {static_cast<int>(MultiPingBulkNamingStyle::numberLetter),
                                 QStringLiteral("01/A")}},
                               m_namingRow);
    naming->addWidget(m_namingLabel);
    naming->addWidget(m_naming);
    naming->addStretch(1);
    prefix->addWidget(m_namingRow);
    connect(m_naming, &DSChoiceRow::edited, this, [editSetting](const QVariant& value) {
        editSetting([&](MultiPingSettings& s) {
            s.bulkAddNamingStyle = static_cast<MultiPingBulkNamingStyle>(value.toInt());
        });
    });

    // Both messages stay in the layout, and refreshDrafts() shows or hides them as the drafts
    // become invalid or valid.
    m_hostMessage = new MultiPingLabel(theme, PageFont::caption, PageColor::danger, content);
    m_endHostMessage = new MultiPingLabel(theme, PageFont::caption, PageColor::danger, content);
    prefix->addWidget(m_hostMessage);
    prefix->addWidget(m_endHostMessage);
    column->addLayout(prefix);
    return content;
}

// Finds a button by its exact title, the first match in the order made, or null when there is
// none. Buttons that were not made by makeControls' makeButton are not found.
MultiPingTerminalButton* MultiPingView::button(const QString& title) const {
    for (auto* made : m_buttons)
        if (made->text() == title) return made;
    return nullptr;
}

MultiPingTextField* MultiPingView::field(DraftField which) const {
    switch (which) {
    case DraftField::name: return m_name;
    case DraftField::host: return m_host;
    case DraftField::endHost: return m_endHost;
    }
    return nullptr;
}

// Gives nothing when the focus is on another widget, or on a field that is hidden, such as END
// HOST with bulk add off.
std::optional<MultiPingView::DraftField> MultiPingView::focusedDraftField() const {
    // The window's focus child, so that it holds while the window is inactive too.
    const QWidget* focused = window()->focusWidget();
    for (auto which : {DraftField::name, DraftField::host, DraftField::endHost})
        if (focused && focused == field(which) && field(which)->isVisible()) return which;
    return std::nullopt;
}

void MultiPingView::focus(DraftField which) {
    field(which)->setFocus(Qt::OtherFocusReason);
}

MultiPingNetworkScanView* MultiPingView::scanSheet() const {
    return m_scanSheet;
}

MultiPingSpreadsheetImportView* MultiPingView::importSheet() const {
    return m_importSheet;
}

MultiPingPresetManagerView* MultiPingView::presetManager() const {
    return m_presetManager;
}

QString MultiPingView::savedPrefixText() const {
    return m_savedPrefix->text();
}

QString MultiPingView::detachedValue() const {
    return m_detachedValue->text();
}

QString MultiPingView::keepOnTopValue() const {
    return m_keepOnTopValue->text();
}

// Asks isHidden(), not isVisible(), as a message that is set to show counts even while the page
// itself is not on screen. HOST's message comes before END HOST's.
QStringList MultiPingView::validationMessages() const {
    QStringList out;
    for (auto* message : {m_hostMessage, m_endHostMessage})
        if (!message->isHidden()) out << message->text();
    return out;
}

// Adds the drafts as a device and returns to HOST, ready for the next one. When the view model
// refuses, the focus goes to the field to correct.
void MultiPingView::submitDraftDevice() {
    if (m_viewModel.addDevice()) {
        focus(DraftField::host);
        return;
    }
    // A blank name comes first, then a complaint about END HOST, and HOST takes what is left. With
    // a name of two spaces and a wrong END HOST, the focus goes to NAME.
    if (pageTrimmed(m_viewModel.draftName()).empty()) focus(DraftField::name);
    else if (m_viewModel.draftEndHostValidationMessage()) focus(DraftField::endHost);
    else focus(DraftField::host);
}

// The first show prefills HOST and opens sheets whose flags were set before the page listened.
// Later shows, as after a hide, skip both so they don't disturb the drafts or the focus.
void MultiPingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shownOnce) return;
    m_shownOnce = true;
    if (m_viewModel.prefillDraftHostIfNeeded()) focus(DraftField::host);
    presentSheets();
}

// Compares the settings with the m_seen values to find what changed. Auto-fill counts only when it
// goes from off to on, while bulk add and the prefix count in either direction: with auto-fill
// already on, another setting's change gives autoFillOn false.
void MultiPingView::settingsChanged() {
    const auto s = m_viewModel.settings();
    const bool autoFillOn = s.autoFillIPPrefixEnabled && !m_seenAutoFill;
    const bool bulkChanged = s.bulkAddIPRangeEnabled != m_seenBulk;
    const bool prefixChanged = s.lastIPPrefix != m_seenPrefix;
    // Stored before restyle, refresh and the queued call, so if one of them changes the settings
    // again, the nested call compares with these values and doesn't report the same change twice.
    m_seenAutoFill = s.autoFillIPPrefixEnabled;
    m_seenBulk = s.bulkAddIPRangeEnabled;
    m_seenPrefix = s.lastIPPrefix;
    // Restyling visits each widget below the page, so it runs only when the terminal style has
    // flipped.
    if (s.terminalStyleEnabled != m_seenTerminal) {
        m_seenTerminal = s.terminalStyleEnabled;
        restyle();
    }
    refresh();
    // After the operation that changed the setting has finished, as it may
    // still change the drafts (clearing the saved prefix empties HOST).
    if (!bulkChanged && !autoFillOn && !prefixChanged) return;
    // The flags are captured by value because the m_seen fields no longer show the difference by
    // then. With the page as context, Qt drops the call if the page is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, bulkChanged, prefill = autoFillOn || prefixChanged] {
            if (bulkChanged) m_viewModel.bulkAddModeDidChange();
            // Runs after the bulk mode change has been handled, so the prefill sees the drafts as
            // that left them. The focus moves only when something was filled in.
            if (prefill && m_viewModel.prefillDraftHostIfNeeded()) focus(DraftField::host);
        },
        Qt::QueuedConnection);
}

// Writes the view model's state into the buttons, toggles and rows, and can be called as often as
// needed. While three devices are monitored with none selected, Stop and Export are enabled, and
// Start, Scan Network, Delete and Clear are not.
void MultiPingView::refresh() {
    const auto& vm = m_viewModel;
    const auto& s = vm.settings();
    const bool monitoring = vm.isMonitoring();
    const bool empty = vm.devices().empty();
    button("Start")->setEnabled(!monitoring && !empty);
    button("Stop")->setEnabled(monitoring);
    button("Export")->setEnabled(!empty);
    button("Scan Network")->setEnabled(!monitoring);
    // Follows the selection alone, so a selected device can be deleted during monitoring too,
    // unlike clearing the whole list.
    button("Delete")->setEnabled(vm.selectedDeviceID().has_value());
    button("Clear")->setEnabled(!monitoring && !empty);
    m_detachedValue->setText(vm.isFloatingMonitorOpen() ? QStringLiteral("OPEN") : QStringLiteral("CLOSED"));
    m_keepOnTopValue->setText(s.floatingMonitorKeepOnTop ? QStringLiteral("ON") : QStringLiteral("OFF"));
    m_keepOnTop->setChecked(s.floatingMonitorKeepOnTop);
    m_autoFill->setChecked(s.autoFillIPPrefixEnabled);
    m_bulk->setChecked(s.bulkAddIPRangeEnabled);
    m_endHost->setVisible(s.bulkAddIPRangeEnabled);
    m_namingRow->setVisible(s.bulkAddIPRangeEnabled);
    m_naming->setSelection(static_cast<int>(s.bulkAddNamingStyle));
    m_savedPrefixRow->setVisible(!s.lastIPPrefix.empty());
    m_savedPrefix->setText(QStringLiteral("Saved prefix: ") + pageText(s.lastIPPrefix));
    // The row spans as many columns as its text needs: the grid measures it afresh.
    m_savedPrefixRow->updateGeometry();
}

// Shows the drafts and their validation messages. It also runs while the user types, since the
// fields' edits go through the view model.
void MultiPingView::refreshDrafts() {
    const auto& vm = m_viewModel;
    // Only a text that differs is set: setText() moves the cursor to the end, which would throw it
    // out of place at each key typed in the middle of a name.
    for (auto [f, text] : {std::pair{m_name, &vm.draftName()}, std::pair{m_host, &vm.draftHost()},
                           std::pair{m_endHost, &vm.draftEndHost()}})
        if (f->text().toStdString() != *text) f->setText(pageText(*text));
    m_host->setInvalid(vm.draftHostValidationMessage().has_value());
    m_endHost->setInvalid(vm.draftEndHostValidationMessage().has_value());
    // Each message is a pointer to an optional: the first star reaches the optional, the second
    // its text. Without a message the label is emptied and hidden, so it takes no height.
    for (auto [label, message] : {std::pair{m_hostMessage, &vm.draftHostValidationMessage()},
                                  std::pair{m_endHostMessage, &vm.draftEndHostValidationMessage()}}) {
        label->setText(*message ? pageText(**message) : QString());
        label->setVisible(message->has_value());
    }
}

// Applies a changed terminal style to the whole page. Sections, labels, fields and the log have a
// restyle() of their own to call; the last loop reaches the other widgets.
void MultiPingView::restyle() {
    for (auto* made : m_sections)
        made->restyle();
    for (auto* made : findChildren<MultiPingLabel*>())
        made->restyle();
    for (auto* f : {m_name, m_host, m_endHost})
        f->restyle();
    m_log->restyle();
    // Another font can change the size a widget asks for, so the layouts have to measure again as
    // well as the widgets repaint. The search is recursive and covers nested widgets.
    for (auto* child : findChildren<QWidget*>()) {
        child->updateGeometry();
        child->update();
    }
    update();
}

// Looks the colour up at each paint, so the update() at the end of restyle() is enough to change
// the background.
void MultiPingView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), MultiPingTheme::of(m_viewModel.settings()).color(PageColor::pageBackground));
}

void MultiPingView::presentSheets() {
    // Each sheet closes itself when its field is cleared; the page only
    // opens them.
    auto& vm = m_viewModel;
    // The null test keeps a second signal from opening another scan sheet over the one that is
    // already open.
    if (vm.isNetworkScanPresented() && !m_scanSheet) {
        m_scanSheet = new MultiPingNetworkScanView(
            vm,
            [this](std::vector<MultiPingDevice> devices) {
                // The result of the import goes back to the sheet that asked for it.
                return m_viewModel.importDevices(devices, MultiPingImportSource::scan);
            },
            m_options.scan, this);
        // The sheet deletes itself on closing, which also empties the page's guarded pointer, so
        // the next request can make a new one.
        m_scanSheet->setAttribute(Qt::WA_DeleteOnClose);
        m_scanSheet->open();
    } else if (!vm.isNetworkScanPresented() && m_scanSheet && m_scanSheet->isVisible()) {
        // Reached when the flag was cleared elsewhere while the sheet was showing. A sheet that
        // has closed itself is no longer visible and isn't closed twice.
        m_scanSheet->close();
    }
    // Dropped before the request is looked at: a finished sheet still held here would keep the
    // next list from opening in this same pass.
    if (m_importSheet && m_importSheet->isFinished()) m_importSheet = nullptr;
    if (const auto& request = vm.spreadsheetImportForList(); request && !m_importSheet) {
        m_importSheet = new MultiPingSpreadsheetImportView(vm, *request, this);
        m_importSheet->open();
    }
    // The same order as for the import sheet, so a manager that has finished can be followed by a
    // new one at once.
    if (m_presetManager && m_presetManager->isFinished()) m_presetManager = nullptr;
    if (vm.isPresetManagerPresented() && !m_presetManager) {
        m_presetManager = new MultiPingPresetManagerView(vm, this);
        m_presetManager->open();
    }
}

} // namespace reelkit
