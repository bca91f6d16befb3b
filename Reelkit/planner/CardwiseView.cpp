/*
 * Builds the Cardwise page and keeps it in step with its view model. The constructor makes the
 * head and the body sections once; after that refresh() only fills, shows or hides them. User
 * input goes to the model as calls, and what is shown comes back through the model's change
 * signals, which lead to refresh(), refreshHead() or followImportRequest(). The import sheet
 * follows the model's import request: a new request opens one and an emptied request closes it.
 * The section pointers are used by refresh() without a check, so buildHead() and buildBody() must
 * run before the first refresh.
 */
#include "planner/CardwiseView.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include "design/DSButton.h"
#include "design/DSDesignStyle.h"
#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/DSPage.h"
#include "design/DSSection.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "planner/CardwiseCamerasSection.h"
#include "planner/CardwiseImportView.h"
#include "planner/CardwiseProjectSection.h"
#include "planner/CardwiseResultSections.h"
#include "planner/CardwiseViewModel.h"
#include "platform/DialogService.h"
#include "platform/QtText.h"

namespace reelkit {

namespace {

// Menu texts treat "&" as a shortcut marker; a show's name is shown as typed.
QString plannerPageMenuText(const std::string& text) {
    // A doubled ampersand is drawn as a single one: "R&D" becomes "R&&D" and reads "R&D" in the
    // menu. Left as typed it would lose the sign and make D a shortcut.
    return qs(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

CardwiseView::CardwiseView(CardwiseViewModel& model, QWidget* parent)
    : CardwiseView(model, Options{}, parent) {}

// The table is asked for before any signal is connected, so a change announced during that call is
// not heard here. The refresh() and followImportRequest() calls at the end pick up whatever state
// the model has by then, including an import request already waiting.
CardwiseView::CardwiseView(CardwiseViewModel& model, const Options& options, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_options(options) {
    // The page is made when the planner is first opened: the table it needs
    // is read from then on.
    m_model.loadTable();
    setWindowTitle(QStringLiteral("Cardwise"));
    // A child widget does not paint its palette's window colour by itself; without this the colour
    // set below would not show when the page sits inside another widget.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(palette);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(buildHead());
    m_body = new DSPageBody(this);
    m_body->setObjectName(QStringLiteral("body"));
    // The body takes all the height the head leaves, since it alone has a stretch factor.
    page->addWidget(m_body, 1);
    // Needs m_body, to which each section is added.
    buildBody();

    // These four can change what the sections show, so they run the whole refresh, which includes
    // the head. The two after them touch only the project's name and its unsaved mark, so the head
    // alone is enough.
    connect(&m_model, &CardwiseViewModel::settingsChanged, this, &CardwiseView::refresh);
    connect(&m_model, &CardwiseViewModel::tableChanged, this, &CardwiseView::refresh);
    connect(&m_model, &CardwiseViewModel::loadErrorChanged, this, &CardwiseView::refresh);
    connect(&m_model, &CardwiseViewModel::statusMessageChanged, this, &CardwiseView::refresh);
    connect(&m_model, &CardwiseViewModel::projectsChanged, this, &CardwiseView::refreshHead);
    connect(&m_model, &CardwiseViewModel::savedToFile, this, &CardwiseView::refreshHead);
    connect(&m_model, &CardwiseViewModel::importRequestChanged, this, &CardwiseView::followImportRequest);
    refresh();
    followImportRequest();
}

CardwiseView::~CardwiseView() {
    // The sheet is a child window; it goes with the page and asks nothing of
    // the model on the way out.
    if (m_importSheet) disconnect(m_importSheet, nullptr, this, nullptr);
}

// Makes the head's controls without any state: selections, the project name and the enabled state
// of the export buttons are set by refreshHead(), and the project menu stays empty until it is
// about to open.
QWidget* CardwiseView::buildHead() {
    auto* head = new DSPageHead(QStringLiteral("Cardwise"),
                                QStringLiteral("Footage, cards and offload for a multi-camera show."), this);
    head->setObjectName(QStringLiteral("head"));

    m_projectButton = new QToolButton(head);
    // Its menu opens on a click; the folder icon and the name say enough.
    DS::hideMenuArrow(m_projectButton);
    m_projectButton->setObjectName(QStringLiteral("projectBar"));
    m_projectButton->setAutoRaise(true);
    m_projectButton->setPopupMode(QToolButton::InstantPopup);
    m_projectButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_projectButton->setIcon(DS::icon(QStringLiteral("folder"), 13, DS::Color::text2()));
    m_projectButton->setFont(DS::Font::small());
    DS::setTextColor(m_projectButton, DS::Color::text2());
    m_projectMenu = new QMenu(m_projectButton);
    m_projectMenu->setObjectName(QStringLiteral("projectMenu"));
    m_projectButton->setMenu(m_projectMenu);
    // Rebuilt as it opens, never while one of its items is being handled.
    connect(m_projectMenu, &QMenu::aboutToShow, this, &CardwiseView::rebuildProjectMenu);
    head->addAction(m_projectButton);

    // Segments are identified by the enum's integer value. The edited handler casts it back and
    // refreshHead() casts the same way to select one, so all three places must use the same enum.
    m_viewMode = new DSSegmented({{static_cast<int>(CardwiseViewMode::grouped), QStringLiteral("Grouped")},
                                  {static_cast<int>(CardwiseViewMode::perCamera), QStringLiteral("Per camera")}},
                                 head);
    m_viewMode->setObjectName(QStringLiteral("viewMode"));
    connect(m_viewMode, &DSSegmented::edited, this,
            [this](const QVariant& value) { m_model.setViewMode(static_cast<CardwiseViewMode>(value.toInt())); });
    head->addAction(m_viewMode);

    // Label and choice sit in one widget, so the head treats them as a single item and the tooltip
    // covers both.
    auto* naming = new QWidget(head);
    naming->setObjectName(QStringLiteral("naming"));
    naming->setToolTip(QStringLiteral(
        "Names for cameras without one of their own, from the card letter: 01/A gives CAM 01/A, CAM 02/B …; 01 "
        "gives CAM 01; A gives CAM A; Auto shows the letter only. Names typed in or imported from a sheet always win."));
    auto* namingRow = new QHBoxLayout(naming);
    namingRow->setContentsMargins(0, 0, 0, 0);
    namingRow->setSpacing(8);
    auto* namingLabel = DS::makeLabel(QStringLiteral("Naming:"), DS::Font::xsmall(), DS::Color::text3(), naming);
    namingLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    namingRow->addWidget(namingLabel);
    m_naming = new DSSegmented({{static_cast<int>(CardwiseCameraNaming::automatic), QStringLiteral("Auto")},
                                {static_cast<int>(CardwiseCameraNaming::number), QStringLiteral("01")},
                                {static_cast<int>(CardwiseCameraNaming::letter), QStringLiteral("A")},
                                {static_cast<int>(CardwiseCameraNaming::numberLetter), QStringLiteral("01/A")}},
                               naming);
    m_naming->setObjectName(QStringLiteral("namingChoice"));
    connect(m_naming, &DSSegmented::edited, this, [this](const QVariant& value) {
        m_model.setCameraNaming(static_cast<CardwiseCameraNaming>(value.toInt()));
    });
    namingRow->addWidget(m_naming);
    head->addAction(naming);

    const DSButton::Options compact{{}, true};
    m_csv = new DSButton(QStringLiteral("CSV"), DSButton::Variant::neutral,
                         DSButton::Options{QStringLiteral("tablecells"), true}, head);
    m_csv->setObjectName(QStringLiteral("exportCSV"));
    m_csv->setToolTip(QStringLiteral("Export one row per camera per show, totals and the card pull list"));
    connect(m_csv, &DSButton::clicked, &m_model, &CardwiseViewModel::exportCSV);
    head->addAction(m_csv);
    m_pdf = new DSButton(QStringLiteral("PDF"), DSButton::Variant::neutral,
                         DSButton::Options{QStringLiteral("doc.richtext"), true}, head);
    m_pdf->setObjectName(QStringLiteral("exportPDF"));
    m_pdf->setToolTip(QStringLiteral("Export the production report with the Plotwell header and card names"));
    connect(m_pdf, &DSButton::clicked, &m_model, &CardwiseViewModel::exportPDF);
    head->addAction(m_pdf);
    // The production report is what the page is for.
    DSPageActions::of(this)->addMain(m_pdf);
    auto* defaults = new DSButton(QStringLiteral("Defaults"), DSButton::Variant::ghost, compact, head);
    defaults->setObjectName(QStringLiteral("defaults"));
    connect(defaults, &DSButton::clicked, this, &CardwiseView::confirmReset);
    head->addAction(defaults);
    return head;
}

// Sections appear in the order they are added here. All are made up front, whichever state the
// table is in, and refresh() picks the ones to show.
void CardwiseView::buildBody() {
    // Caps a section at the configured content width, so a wide window does not stretch it
    // further, and adds it to the body.
    const auto capped = [this](QWidget* item) {
        item->setMaximumWidth(m_options.contentWidth);
        m_body->addWidget(item);
    };
    m_loading = new DSMutedNote(QStringLiteral("Loading camera data…"));
    m_loading->setObjectName(QStringLiteral("loading"));
    capped(m_loading);

    m_loadErrorPanel = new DSSection(QStringLiteral("Rate table missing"),
                                     DSSection::Options{QStringLiteral("exclamationmark.triangle"), false});
    m_loadErrorPanel->setObjectName(QStringLiteral("rateTableMissing"));
    auto* error = DS::makeLabel({}, DS::Font::system(12), DS::Color::err());
    // refresh() finds this label by its object name inside the panel and uses it without a null
    // check, so the name must stay the same in both places.
    error->setObjectName(QStringLiteral("loadError"));
    error->setWordWrap(true);
    m_loadErrorPanel->addWidget(error);
    capped(m_loadErrorPanel);

    m_status = new DSMutedNote({});
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    capped(m_status);

    m_project = new CardwiseProjectSection(m_model, m_options.numberStyle);
    capped(m_project);
    m_cameras = new CardwiseCamerasSection(m_model, m_options.numberStyle);
    capped(m_cameras);
    m_totals = new CardwiseTotalsSection(m_options.numberStyle);
    capped(m_totals);
    m_checks = new CardwiseChecksSection(m_options.numberStyle);
    capped(m_checks);
}

// Runs on its own when the project list changes or a file is saved, and as part of each refresh(),
// also while there is no table yet. It must therefore not depend on the table or the result.
void CardwiseView::refreshHead() {
    const auto* current = m_model.currentProject();
    const bool unsaved = m_model.hasUnsavedChanges();
    // The name is a copy, so the mark and the doubled ampersands never reach the project itself.
    // An unsaved show called "R&D" gets the button text "R&&D •", drawn as "R&D •".
    QString name = current ? qs(current->name) : QStringLiteral("Untitled show");
    if (unsaved) name += QStringLiteral(" •");
    // A tool button's text is never rich text, but "&" still marks a shortcut.
    m_projectButton->setText(name.replace(QLatin1Char('&'), QStringLiteral("&&")));
    m_projectButton->setToolTip(unsaved ? QStringLiteral("Show project — unsaved changes")
                                        : QStringLiteral("Show project"));
    const auto& settings = m_model.settings();
    m_viewMode->setSelection(static_cast<int>(settings.viewMode));
    m_naming->setSelection(static_cast<int>(settings.cameraNaming));
    // Without camera entries there is nothing to export, so both buttons are off.
    m_csv->setEnabled(!settings.entries.empty());
    m_pdf->setEnabled(!settings.entries.empty());
}

void CardwiseView::rebuildProjectMenu() {
    // Clearing deletes the actions the menu owns, and their connections go with them, so handlers
    // do not pile up from one opening to the next.
    m_projectMenu->clear();
    const auto* current = m_model.currentProject();
    m_projectMenu->addAction(QStringLiteral("New Show"), &m_model, &CardwiseViewModel::menuNewProject);
    m_projectMenu->addSeparator();
    // With a current project, Save stores it under no new name. Without one, the item gets an
    // ellipsis and does the same as Save As, because a name has to be asked for first.
    if (current)
        m_projectMenu->addAction(QStringLiteral("Save"), this, [this] { m_model.saveProject(std::nullopt, m_model.now()); });
    else
        m_projectMenu->addAction(QStringLiteral("Save…"), this, [this] { m_model.menuSaveProjectAs(); });
    m_projectMenu->addAction(QStringLiteral("Save As…"), this, [this] { m_model.menuSaveProjectAs(); });
    // These act on the current project, so they are left out while there is none.
    if (current) {
        m_projectMenu->addAction(QStringLiteral("Rename…"), &m_model, &CardwiseViewModel::menuRenameProject);
        m_projectMenu->addAction(QStringLiteral("Duplicate…"), &m_model, &CardwiseViewModel::menuDuplicateProject);
        m_projectMenu->addAction(QStringLiteral("Delete…"), &m_model, &CardwiseViewModel::menuDeleteProject);
    }
    m_projectMenu->addSeparator();
    m_projectMenu->addAction(QStringLiteral("Save to File…"), &m_model, &CardwiseViewModel::menuSaveProjectToFile);
    m_projectMenu->addAction(QStringLiteral("Open File…"), &m_model, &CardwiseViewModel::menuOpenProjectFile);
    const auto& projects = m_model.projects();
    // Stops here so that an empty list leaves no separator and no heading behind.
    if (projects.empty()) return;
    m_projectMenu->addSeparator();
    m_projectMenu->addSection(QStringLiteral("Saved shows"));
    for (const auto& listed : projects) {
        // Copied because the handler runs after this loop has ended; it looks the project up by id
        // instead of holding a reference into the list.
        const Uuid id = listed.project.id;
        QAction* item = m_projectMenu->addAction(plannerPageMenuText(listed.project.name));
        // Only the open show has a check mark. Clicking it toggles the mark off, but the menu is
        // rebuilt at its next opening and the mark is set again from the model.
        if (current && current->id == id) {
            item->setCheckable(true);
            item->setChecked(true);
        }
        connect(item, &QAction::triggered, this, [this, id] {
            if (m_model.resolveUnsavedChanges()) m_model.openProject(id);
        });
    }
}

// Shows one of three states. A table means ready, even if an error is also set; no table with an
// error shows the error panel; no table and no error shows the loading note.
void CardwiseView::refresh() {
    const auto& table = m_model.table();
    const bool ready = table != nullptr;
    const bool failed = !ready && m_model.loadError().has_value();
    m_loading->setVisible(!ready && !failed);
    m_loadErrorPanel->setVisible(failed);
    if (failed)
        m_loadErrorPanel->findChild<QLabel*>(QStringLiteral("loadError"))->setText(qs(*m_model.loadError()));
    const auto& status = m_model.statusMessage();
    // A message that arrives before the table stays hidden until the page is ready.
    m_status->setVisible(ready && status.has_value());
    if (status) m_status->setText(qs(*status));
    m_project->setVisible(ready);
    m_cameras->setVisible(ready);
    m_checks->setVisible(ready);
    refreshHead();
    // The totals are hidden here separately, because their visibility otherwise depends on the
    // result. Returning now also keeps the null table from being dereferenced below.
    if (!ready) {
        m_totals->setVisible(false);
        return;
    }
    // Each is computed afresh when the inputs change; read once and shared.
    const auto& result = m_model.result();
    const auto& checks = m_model.checks();
    const auto& settings = m_model.settings();
    m_project->refresh();
    // The cameras stay visible without a result and get a null pointer then, while the totals are
    // shown only when there is one.
    m_cameras->refresh(table, result ? &*result : nullptr);
    m_totals->setVisible(result.has_value());
    if (result) m_totals->refresh(settings, *table, *result, m_model.cameraCount(), m_model);
    // The flag says whether there are any cameras, so the section can tell an empty list from one
    // without problems.
    m_checks->refresh(*table, !settings.entries.empty(), checks);
}

// Brings the sheet in line with the model's request. The same request announced twice returns
// early and leaves the open sheet and what was entered in it alone; a different one replaces the
// sheet.
void CardwiseView::followImportRequest() {
    const auto& request = m_model.importRequest();
    if (request == m_importShown) return;
    closeImportSheet();
    if (!request) return;
    // Set only after closeImportSheet(), which resets it. From here on a repeated signal for this
    // request is recognised as already shown.
    m_importShown = request;
    m_importSheet = new CardwiseImportView(*request, this);
    m_importSheet->setObjectName(QStringLiteral("importSheet"));
    m_importSheet->setWindowModality(Qt::WindowModal);
    // The sheet reads the import's model until it is gone, whatever the
    // planner holds by then.
    connect(m_importSheet, &QObject::destroyed, this, [keep = request] {});
    // Both answers go straight to the model. The page itself takes the sheet down only when the
    // model's request changes.
    connect(m_importSheet, &CardwiseImportView::cancelled, &m_model, &CardwiseViewModel::cancelImport);
    connect(m_importSheet, &CardwiseImportView::completed, &m_model, &CardwiseViewModel::applyImport);
    m_importSheet->open();
}

// Forgets the request and retires the sheet, if there is one. The member is cleared before
// anything else happens to the sheet, so it never points to one that is waiting to be deleted.
void CardwiseView::closeImportSheet() {
    m_importShown.reset();
    if (!m_importSheet) return;
    CardwiseImportView* sheet = m_importSheet;
    m_importSheet = nullptr;
    // Cut before hiding, so closing cannot reach the model as a cancel or a second result. Only
    // these two signals are cut: the destroyed connection has to stay, as it keeps the request
    // alive until the sheet is really gone.
    disconnect(sheet, &CardwiseImportView::cancelled, nullptr, nullptr);
    disconnect(sheet, &CardwiseImportView::completed, nullptr, nullptr);
    sheet->hide();
    // Possibly from inside one of the sheet's own signals: deleted later.
    sheet->deleteLater();
}

// Without a dialog service the question cannot be asked, and nothing is reset.
void CardwiseView::confirmReset() {
    auto* dialogs = m_model.dialogs();
    if (!dialogs) return;
    AlertRequest request;
    request.message = "Reset Cardwise to defaults?";
    // These figures are typed in, not read from CardwiseSettings::defaults(), so a change to the
    // defaults needs a change here too.
    request.informativeText = "This clears the camera list and shows and restores 23.976 fps, 10% headroom and 1200 MB/s.";
    // The answer is compared as an index into this list: 0 is Reset, which is also the destructive
    // button. Reordering the buttons means changing both numbers below; any other answer leaves
    // the settings as they are.
    request.buttons = {"Reset", "Cancel"};
    request.warning = true;
    request.destructiveButton = 0;
    if (dialogs->ask(request) == 0) m_model.setSettings(CardwiseSettings::defaults());
}

} // namespace reelkit
