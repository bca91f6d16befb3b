/*
 * Builds the page once, in three sections, and then keeps it in step with the view model. Clicks
 * and edits go to the model; its settingsChanged and workingChanged signals come back to refresh,
 * which updates the rows and the buttons. Rows are tied to a position in the list, not to a path,
 * so their handlers capture an index and widgets are added and dropped at the end. The build
 * functions must run before the first refresh, because it uses the widgets they store.
 */
#include "file_tools/tree_generator/TreeGeneratorView.h"

#include <QBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "design/DSBrowseEditable.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSDesignStyle.h"
#include "design/DSIcon.h"
#include "design/DSInput.h"
#include "design/DSKeyboard.h"
#include "design/DSPage.h"
#include "design/DSSection.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/LogView.h"
#include "file_tools/tree_generator/TreeGeneratorViewModel.h"
#include "platform/QtText.h"

namespace reelkit {

namespace {

// The layout is installed on owner and belongs to it, so callers add widgets and do not delete it.
QHBoxLayout* treeRowLayout(QWidget* owner, int spacing) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The button has no parent yet; it gets one when it is added to a layout that is installed on a
// widget. The name is read as Latin-1, so it must not hold other characters.
DSButton* treeCompactButton(const QString& title, const QString& icon, const char* name) {
    auto* button = new DSButton(title, DSButton::Variant::ghost, DSButton::Options{icon, true});
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

TreeGeneratorView::TreeGeneratorView(TreeGeneratorViewModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setWindowTitle(QStringLiteral("TreeGen"));
    // Without this the Window colour set below would not be painted when the page is a child of
    // another widget.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(palette);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new DSPageHead(QStringLiteral("TreeGen"),
                                   QStringLiteral("Produce a text inventory of one or more directories.")));
    auto* body = new DSPageBody;
    page->addWidget(body, 1);
    body->addWidget(buildDirectories());
    body->addWidget(buildOptions());
    body->addWidget(buildStatus());

    // Connected once the three sections exist, since refresh uses their buttons without checking
    // them. The direct call below shows the settings the model already holds, for which no signal
    // will come.
    connect(&m_model, &TreeGeneratorViewModel::settingsChanged, this, &TreeGeneratorView::refresh);
    connect(&m_model, &TreeGeneratorViewModel::workingChanged, this, &TreeGeneratorView::refresh);
    refresh();
}

QWidget* TreeGeneratorView::buildDirectories() {
    auto* section = new DSSection(QStringLiteral("Directory Selections"),
                                  DSSection::Options{QStringLiteral("folder"), false});
    section->setObjectName(QStringLiteral("directories"));
    auto* head = new QWidget;
    auto* headLayout = treeRowLayout(head, 8);
    m_autoDetect =
        treeCompactButton(QStringLiteral("Auto Detect Drives"), QStringLiteral("externaldrive.badge.plus"), "autoDetect");
    connect(m_autoDetect, &DSButton::clicked, &m_model, &TreeGeneratorViewModel::autoDetectDrives);
    m_add = treeCompactButton(QStringLiteral("Add"), QStringLiteral("plus"), "addDirectory");
    connect(m_add, &DSButton::clicked, &m_model, &TreeGeneratorViewModel::addDirectory);
    headLayout->addWidget(m_autoDetect);
    headLayout->addWidget(m_add);
    section->addHeadRight(head);

    // Starts as an empty column; rebuildRows fills it from the settings on the first refresh.
    auto* rows = new QWidget;
    m_rowColumn = new QVBoxLayout(rows);
    m_rowColumn->setContentsMargins(0, 0, 0, 0);
    m_rowColumn->setSpacing(8);
    section->addWidget(rows);
    return section;
}

// Makes the row for directories[index], which must exist, from the model's present state. The
// handlers keep the index and not the path, so a row that is kept after a removal goes on editing
// its own position, whatever folder has moved there.
QWidget* TreeGeneratorView::buildRow(int index) {
    // Shown numbers and object names count from 1: index 0 becomes row1 and "Directory 1".
    const int number = index + 1;
    const auto& settings = m_model.settings();
    const bool active = settings.activeDirIndex == index;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("row%1").arg(number));
    auto* layout = treeRowLayout(row, 12);
    layout->setContentsMargins(0, 2, 0, 2);

    auto* radio = new DSRadio;
    radio->setObjectName(QStringLiteral("activeMark"));
    radio->setOn(active);
    radio->setToolTip(QStringLiteral("Set Directory %1 as the active directory").arg(number));
    connect(radio, &DSRadio::clicked, &m_model, [this, index] { m_model.setActiveDirectory(index); });

    auto* name = DS::makeLabel(QStringLiteral("Directory %1").arg(number), DS::Font::system(12.5),
                               active ? DS::Color::text1() : DS::Color::text2());
    name->setObjectName(QStringLiteral("rowName"));
    name->setFixedWidth(88);
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    DSBrowseEditable::Options options;
    options.placeholder = QStringLiteral("/");
    options.acceptsDrops = true;
    auto* path = new DSBrowseEditable(options);
    path->setObjectName(QStringLiteral("path"));
    DS::nameAfterLabel(path, name->text());
    path->setText(qs(settings.directories[static_cast<std::size_t>(index)]));
    // Typed text and a dropped folder are stored in the same way, as they come. Whether the folder
    // exists is not checked here but when a tree is generated.
    auto write = [this, index](const QString& text) { m_model.setDirectory(index, text.toStdString()); };
    connect(path, &DSBrowseEditable::edited, &m_model, write);
    connect(path, &DSBrowseEditable::directoryDropped, &m_model, write);
    connect(path, &DSBrowseEditable::browseClicked, &m_model, [this, index] { m_model.browseDirectory(index); });

    layout->addWidget(radio);
    layout->addWidget(name);
    layout->addWidget(path, 1);
    // A sole row gets no remove button, in line with removeDirectory, which refuses to go below
    // one row. rebuildRows relies on this same limit of two to tell when the kept rows no longer
    // fit.
    if (settings.directories.size() >= 2) {
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("remove"));
        remove->setAutoRaise(true);
        remove->setIcon(DS::icon(QStringLiteral("minus.circle"), 13, DS::Color::text3()));
        remove->setIconSize(QSize(13, 13));
        remove->setFixedSize(22, 28);
        remove->setToolTip(QStringLiteral("Remove this directory row"));
        DS::setAccessibleName(remove, QStringLiteral("Remove Directory %1").arg(number));
        remove->setEnabled(!m_model.isWorking());
        DS::makeBare(remove);
        connect(remove, &QToolButton::clicked, &m_model, [this, index] { m_model.removeDirectory(index); });
        layout->addWidget(remove);
    }
    return row;
}

QWidget* TreeGeneratorView::buildOptions() {
    auto* section =
        new DSSection(QStringLiteral("Options"), DSSection::Options{QStringLiteral("slider.horizontal.3"), false});
    section->setObjectName(QStringLiteral("options"));
    auto* checkLine = new QWidget;
    auto* checkLayout = treeRowLayout(checkLine, 24);
    m_skipHidden = new DSCheck(QStringLiteral("Skip hidden files / directories"));
    m_skipHidden->setObjectName(QStringLiteral("skipHidden"));
    // Changes a copy and hands it to setSettings, so that comparing, storing and signalling stay
    // in one place. The refresh that follows sets the check to the value it already has.
    connect(m_skipHidden, &DSCheck::edited, &m_model, [this](bool on) {
        auto settings = m_model.settings();
        settings.skipHidden = on;
        m_model.setSettings(settings);
    });
    checkLayout->addWidget(m_skipHidden);
    checkLayout->addStretch(1);
    section->addWidget(checkLine);
    section->addWidget(new DSDivider);

    auto* buttons = new QWidget;
    auto* layout = treeRowLayout(buttons, 8);
    m_generate = new DSButton(QStringLiteral("Generate Tree"), DSButton::Variant::primary);
    m_generate->setObjectName(QStringLiteral("generate"));
    connect(m_generate, &DSButton::clicked, &m_model, &TreeGeneratorViewModel::generateTree);
    m_cancel = new DSButton(QStringLiteral("Cancel"), DSButton::Variant::ghost);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_cancel, &DSButton::clicked, &m_model, &TreeGeneratorViewModel::cancelTreeGeneration);
    m_list = new DSButton(QStringLiteral("List Directory"), DSButton::Variant::ghost);
    m_list->setObjectName(QStringLiteral("listDirectory"));
    connect(m_list, &DSButton::clicked, &m_model, &TreeGeneratorViewModel::listDirectory);
    // Kept as a local because refresh does not touch it: the log can be saved while a tree is
    // being generated.
    auto* save = new DSButton(QStringLiteral("Save Log"), DSButton::Variant::ghost);
    save->setObjectName(QStringLiteral("saveLog"));
    connect(save, &DSButton::clicked, &m_model, &TreeGeneratorViewModel::saveLog);
    for (auto* button : {m_generate, m_cancel, m_list, save}) layout->addWidget(button);
    DSPageActions::of(this)->addMain(m_generate);
    DSPageActions::of(this)->addStop(m_cancel);
    layout->addStretch(1);
    section->addWidget(buttons);
    return section;
}

QWidget* TreeGeneratorView::buildStatus() {
    auto* section = new DSSection(QStringLiteral("Status"), DSSection::Options{QStringLiteral("terminal"), true});
    section->setObjectName(QStringLiteral("status"));
    auto* head = new QWidget;
    auto* headLayout = treeRowLayout(head, 6);
    auto* clearStatus = treeCompactButton(QStringLiteral("Clear status"), QString(), "clearStatus");
    // Clearing has to come first, or the note would be wiped with the older lines.
    connect(clearStatus, &DSButton::clicked, &m_model, [this] {
        m_model.log().clear();
        m_model.log().append(LogSeverity::info, QStringLiteral("Status cleared"));
    });
    // Stays enabled during a run. The worker was given copies of its path and options, so rows
    // changed meanwhile do not reach it.
    auto* clearRows = treeCompactButton(QStringLiteral("Clear directories"), QString(), "clearDirectories");
    connect(clearRows, &DSButton::clicked, &m_model, &TreeGeneratorViewModel::clearDirectories);
    headLayout->addWidget(clearStatus);
    headLayout->addWidget(clearRows);
    section->addHeadRight(head);
    auto* log = new DSLogPanel(m_model.log());
    log->setObjectName(QStringLiteral("log"));
    log->setMinimumHeight(240);
    log->setMaximumHeight(360);
    section->addWidget(log);
    return section;
}

// Matches the number of row widgets to the list first and their contents afterwards. When the
// second of three rows is removed, the third widget is dropped and the second takes over the text
// of the third. Going from two rows to one drops both widgets and makes a new one without a remove
// button.
void TreeGeneratorView::rebuildRows() {
    const auto& settings = m_model.settings();
    const auto& directories = settings.directories;
    // Rows are kept and brought up to date, so that a field being typed in
    // keeps its cursor and the control that changed a row (its radio, a
    // remove button) keeps the keyboard's and a reader's focus. Rows come
    // and go at the end; all are made anew only where one row more or less
    // gives them a remove button or takes it away.
    const bool removable = directories.size() >= 2;
    // The first row can speak for the others: whenever the limit of two is crossed the rows are
    // made anew, so those standing together either share the button or lack it.
    const bool hadRemove = !m_rows.empty() && m_rows.front()->findChild<QToolButton*>(QStringLiteral("remove"));
    const auto drop = [this](std::size_t keep) {
        // Later: the row whose click led here is still emitting.
        while (m_rows.size() > keep) {
            // Taken out of m_rows at once, so the loops below and directoryRows() no longer see
            // the row, although the widget lives until control is back in the event loop. It is
            // hidden because it would otherwise stay on screen until then.
            QWidget* row = m_rows.back();
            m_rows.pop_back();
            row->hide();
            m_rowColumn->removeWidget(row);
            row->deleteLater();
        }
    };
    if (!m_rows.empty() && hadRemove != removable) drop(0);
    // Trims the surplus at the end; after a full drop, or when rows were added, it does nothing.
    drop(directories.size());
    while (m_rows.size() < directories.size()) {
        auto* row = buildRow(static_cast<int>(m_rows.size()));
        m_rowColumn->addWidget(row);
        row->show();  // at once, not when the layout gets round to it
        m_rows.push_back(row);
    }
    // Rows made just now pass through here as well. Kept rows need it, since their position may
    // now hold another folder, or the active mark may have moved.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const bool active = settings.activeDirIndex == static_cast<std::int64_t>(i);
        m_rows[i]->findChild<DSRadio*>()->setOn(active);
        DS::setTextColor(m_rows[i]->findChild<QLabel*>(QStringLiteral("rowName")),
                         active ? DS::Color::text1() : DS::Color::text2());
        auto* path = m_rows[i]->findChild<DSBrowseEditable*>();
        // The edit that led here has already stored its text in the model, so the field being
        // typed in compares equal and is left alone. Setting the text again would disturb its
        // cursor.
        if (path->text() != qs(directories[i])) path->setText(qs(directories[i]));
        // The lookup gives null in a sole row, which has no such button.
        if (auto* remove = m_rows[i]->findChild<QToolButton*>(QStringLiteral("remove")))
            remove->setEnabled(!m_model.isWorking());
    }
    // Directories listed together are often alike but for their drive:
    // each keeps in view what tells it from the others.
    QList<DSInput*> fields;
    // Has to follow the loop above, so that the fields already hold their new texts when they are
    // compared.
    for (auto* row : m_rows) fields << row->findChild<DSBrowseEditable*>()->input();
    DSInput::shortenApart(fields);
}

// Does not ask what changed: either signal brings the dependent controls up to date from the
// model. rebuildRows is needed for workingChanged too, because the remove buttons are disabled
// during a run.
void TreeGeneratorView::refresh() {
    const bool working = m_model.isWorking();
    rebuildRows();
    m_autoDetect->setEnabled(!working);
    m_add->setEnabled(!working);
    m_skipHidden->setOn(m_model.settings().skipHidden);
    m_generate->setTitle(working ? QStringLiteral("Generating\u2026") : QStringLiteral("Generate Tree"));
    m_generate->setEnabled(!working);
    // Cancel is on screen only during a run, while Generate keeps its place, disabled and with
    // another title.
    m_cancel->setVisible(working);
    m_list->setEnabled(!working);
}

} // namespace reelkit
