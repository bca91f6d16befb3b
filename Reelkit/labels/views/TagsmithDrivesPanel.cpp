/*
 * Shows the drives of a label set as editable rows, with an import menu for sync jobs and a card
 * of mounted volumes below. The view model owns the data: edits and button clicks are sent to it,
 * and its change signals bring the panel back to refresh. That method matches the rows to the
 * ordered drives, reusing those that exist, and then hands each row a context worked out once for
 * all. A row keeps only its drive's id and looks everything else up on each refresh. It can lay
 * out the same widgets on one line or two.
 */
#include "labels/views/TagsmithDrivesPanel.h"

#include <algorithm>
#include <set>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "core/ByteSize.h"
#include "design/DSButton.h"
#include "design/DSKeyboard.h"
#include "design/DSElidedLabel.h"
#include "design/DSIcon.h"
#include "design/DSInput.h"
#include "design/DSSection.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/FlowLayout.h"
#include "labels/view_model/TagsmithViewModel.h"
#include "labels/views/TagsmithControls.h"
#include "labels/views/TagsmithMountedVolumesCard.h"

namespace reelkit {

// Made afresh in each refresh of the panel and lent to the rows for the length of one call; a row
// keeps no reference to it.
struct TagsmithDriveRow::Context {
    /// The set without its unassigned drives, for the drives' numbers.
    TagsmithSet assigned;
    /// File stems of the copies of the focused group.
    std::set<std::string> focusedStems;
};

QString TagsmithDrivesPanel::syncImportLabel(int slot, const std::optional<std::string>& sourceName,
                                             std::size_t destinations) {
    QString text = QStringLiteral("Sync %1").arg(slot);
    if (sourceName && !sourceName->empty()) text += QStringLiteral(": ") + tagsmithQs(*sourceName);
    text +=
        QStringLiteral(" \u2014 %1 drive%2").arg(destinations).arg(destinations == 1 ? "" : "s");
    return text;
}

// Parts that are unknown are left out together with their separator, so a volume with a serial but
// no capacity reads as its name, a dot and "ID" with the serial.
QString TagsmithDrivesPanel::linkedSummary(const TagsmithMountedVolume& mount) {
    QStringList parts{tagsmithQs(mount.name)};
    if (mount.capacityBytes) parts << tagsmithQs(ByteSize::format(*mount.capacityBytes));
    if (mount.serial && !mount.serial->empty())
        parts << QStringLiteral("ID ") + tagsmithQs(*mount.serial);
    return parts.join(QStringLiteral(" \u00b7 "));
}

TagsmithDrivesPanel::TagsmithDrivesPanel(TagsmithViewModel& model, bool singleLineRows,
                                         QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_singleLineRows(singleLineRows) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    m_section =
        new DSSection(QStringLiteral("Drives"), {QStringLiteral("externaldrive"), false}, this);
    m_import = new QToolButton(m_section);
    m_import->setText(QStringLiteral("Import from Sync"));
    m_import->setIcon(DS::icon(QStringLiteral("square.and.arrow.down"), 13, DS::Color::text2()));
    m_import->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_import->setPopupMode(QToolButton::InstantPopup);
    m_import->setAutoRaise(true);
    m_import->setFont(DS::Font::small());
    m_import->setMenu(new QMenu(m_import));
    // The entries are made as the menu opens, so they show the jobs of that moment and not those
    // of the last refresh.
    connect(m_import->menu(), &QMenu::aboutToShow, this, &TagsmithDrivesPanel::refreshImportMenu);
    m_section->addHeadRight(m_import);
    auto* add = new DSButton(QStringLiteral("Add Drive"), DSButton::Variant::primary,
                             {QStringLiteral("plus"), true}, m_section);
    // Add Drive always asks for the master role; another one can be picked in the new drive's row.
    connect(add, &DSButton::clicked, &m_model, [this] { m_model.addDrive(Copy::master); });
    m_section->addHeadRight(add);

    m_unassignedNote = new DSMutedNote({}, m_section);
    m_emptyNote = new DSMutedNote(
        QStringLiteral("No drives in this set. Add one, or add a mounted volume below."),
        m_section);
    m_rowsBox = new QWidget(m_section);
    m_rows = new QVBoxLayout(m_rowsBox);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    m_section->addWidget(m_unassignedNote);
    m_section->addWidget(m_emptyNote);
    m_section->addWidget(m_rowsBox);
    column->addWidget(m_section);

    m_volumes = new TagsmithMountedVolumesCard(m_model, this);
    column->addWidget(m_volumes);

    // Each of these signals leads to the same full refresh, which reads everything from the model
    // again. No handler has to know what changed, and a new source of change only needs to be
    // added to this list.
    for (auto signal :
         {&TagsmithViewModel::settingsChanged, &TagsmithViewModel::renderedLabelsChanged,
          &TagsmithViewModel::driveMountsChanged, &TagsmithViewModel::focusChanged,
          &TagsmithViewModel::selectionChanged})
        connect(&m_model, signal, this, &TagsmithDrivesPanel::refresh);
    refresh();
}

void TagsmithDrivesPanel::refreshImportMenu() {
    QMenu* menu = m_import->menu();
    // Clearing deletes the actions the menu owns and their connections with them, so opening it
    // repeatedly does not stack up imports.
    menu->clear();
    for (const auto& job : m_model.syncImportJobs()) {
        QAction* action = menu->addAction(
            tagsmithMenuText(syncImportLabel(job.slot, job.sourceName, job.destinations.size())));
        // The job is captured by value, because the list it comes from may be gone by the time the
        // entry is chosen.
        connect(action, &QAction::triggered, &m_model,
                [this, job] { m_model.importCompletedSyncJob(job); });
    }
}

// Reads the model again whenever the panel appears, which also brings the import button up to date
// with the sync jobs.
void TagsmithDrivesPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void TagsmithDrivesPanel::setSingleLineRows(bool single) {
    if (single == m_singleLineRows) return;
    // Remembered as well as passed on, since refresh gives the mode to rows it creates later.
    m_singleLineRows = single;
    for (auto& [id, row] : m_rowWidgets)
        row->setSingleLine(single);
}

// Gives null for a drive that has no row yet, which is how refresh knows that it must create one.
TagsmithDriveRow* TagsmithDrivesPanel::row(const Uuid& id) const {
    for (const auto& [rowID, widget] : m_rowWidgets)
        if (rowID == id) return widget;
    return nullptr;
}

// Works in three steps: the notes and the import button, then the list of rows if drives were
// added, removed or moved, and last the content of each row.
void TagsmithDrivesPanel::refresh() {
    const auto& set = m_model.settings().set;
    // The menu is offered only while there is something to import.
    m_import->setVisible(!m_model.syncImportJobs().empty());

    const auto unassigned = std::count_if(set.drives.begin(), set.drives.end(),
                                          [](const Drive& drive) { return drive.copyUnassigned; });
    m_unassignedNote->setVisible(unassigned > 0);
    m_unassignedNote->setText(
        QStringLiteral("%1 imported drive%2 need a copy role before appearing on labels.")
            .arg(unassigned)
            .arg(unassigned == 1 ? "" : "s"));

    const auto ordered = set.orderedDrives();
    m_emptyNote->setVisible(ordered.empty());
    m_rowsBox->setVisible(!ordered.empty());

    std::vector<Uuid> ids;
    for (const auto& drive : ordered)
        ids.push_back(drive.id);
    std::vector<Uuid> current;
    for (const auto& [id, row] : m_rowWidgets)
        current.push_back(id);
    // Compares the order as well as the members, so moving a drive also leads into this branch,
    // while an edit of a field leaves the rows alone.
    if (ids != current) {
        // Rows of drives still in the set are kept, so a field being typed
        // into never loses its focus.
        std::vector<std::pair<Uuid, TagsmithDriveRow*>> rows;
        // row() searches m_rowWidgets, so the old list must stay in place until all rows have been
        // looked up.
        for (const auto& id : ids) {
            TagsmithDriveRow* found = row(id);
            if (!found) {
                found = new TagsmithDriveRow(m_model, id, m_rowsBox);
                found->setSingleLine(m_singleLineRows);
            }
            rows.emplace_back(id, found);
        }
        for (const auto& [id, widget] : m_rowWidgets)
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
                // The row may still be handling the click that removed its drive, so it is only
                // hidden now and deleted once control is back in the event loop.
                widget->hide();
                widget->deleteLater();
            }
        // Taking each row out and adding it at the end leaves them in the new order. From A, B, C
        // to B, A, C the steps give A C B, then C B A, then B A C.
        for (const auto& [id, widget] : rows) {
            m_rows->removeWidget(widget);
            m_rows->addWidget(widget);
        }
        m_rowWidgets = std::move(rows);
    }
    // Worked out once: each row would otherwise copy every rendered label.
    TagsmithDriveRow::Context context{set.assignedOnly(), {}};
    // Without a focused group the set stays empty and no row is highlighted.
    if (const auto group = m_model.focusedLabelGroup())
        for (const auto& copy : group->copies)
            context.focusedStems.insert(copy.id());
    for (const auto& [id, widget] : m_rowWidgets)
        widget->refresh(context);
}

// --- Drive row -----------------------------------------------------------------------

TagsmithDriveRow::TagsmithDriveRow(TagsmithViewModel& model, const Uuid& id, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_id(id) {
    m_toggle = new TagsmithSelectToggle(this);
    // The click only asks the model for the opposite state. The toggle changes its look when the
    // next refresh calls setState.
    connect(m_toggle, &TagsmithSelectToggle::clicked, this,
            [this] { m_model.setDriveSelected(m_id, !m_toggle->isOn()); });
    // Stands in for the toggle while the drive has no label. It has the same 28 by 28 size, and
    // refresh shows exactly one of the two, so the columns of all rows stay in line.
    m_toggleSpace = new QWidget(this);
    m_toggleSpace->setFixedSize(28, 28);

    m_position = DS::makeLabel({}, DS::Font::monoSmall(), DS::Color::text2(), this);
    m_position->setFixedWidth(92);

    m_name = new DSInput({QStringLiteral("Drive code"), true, false, {}}, this);
    connect(m_name, &DSInput::edited, this,
            [this](const QString& text) { m_model.updateDriveName(m_id, text.toStdString()); });

    m_role = new QComboBox(this);
    m_role->setFixedWidth(116);
    m_role->setToolTip(QStringLiteral("Copy role"));
    // activated comes only from a choice by the user, not from setCurrentIndex, so refresh cannot
    // trigger an edit. The item's data is an index into allCopies, or -1 for the "Assign" entry,
    // which is ignored.
    connect(m_role, &QComboBox::activated, this, [this](int index) {
        const int value = m_role->itemData(index).toInt();
        if (value >= 0) m_model.updateDriveCopy(m_id, allCopies[static_cast<std::size_t>(value)]);
    });

    m_audio = new QComboBox(this);
    m_audio->setFixedWidth(104);
    m_audio->setToolTip(QStringLiteral("Audio"));
    // The order of these titles has to match allAudioStates, which is indexed with the chosen
    // entry, and also the values of the audio enum, which refresh uses as the index to show.
    for (const char* title : {"AUDIO", "MOS", "NONE"})
        m_audio->addItem(QString::fromLatin1(title));
    connect(m_audio, &QComboBox::activated, this, [this](int index) {
        m_model.updateDriveAudio(m_id, allAudioStates[static_cast<std::size_t>(index)]);
    });

    m_codec = new QComboBox(this);
    m_codec->setFixedWidth(150);
    m_codec->setToolTip(QStringLiteral(
        "Dailies codec shown on this drive's label. Project uses the Project module's codec set."));
    DS::setAccessibleName(m_codec, QStringLiteral("Dailies codec"));
    // Entry 0 means no override and is stored as nullopt. The others carry the codec's name as
    // item data too, so that refresh can find a stored override with findData.
    m_codec->addItem(QStringLiteral("Codec: Project"));
    for (const auto codec : allTagsmithDailiesCodecs) {
        const QString raw = tagsmithQs(std::string(toString(codec)));
        m_codec->addItem(raw, raw);
    }
    connect(m_codec, &QComboBox::activated, this, [this](int index) {
        const QString raw = m_codec->itemData(index).toString();
        m_model.updateDriveCodec(m_id, index == 0 ? std::nullopt
                                                  : std::optional<std::string>(raw.toStdString()));
    });

    m_volumeBox = new QWidget(this);
    auto* volumeRow = new QHBoxLayout(m_volumeBox);
    volumeRow->setContentsMargins(0, 0, 0, 0);
    volumeRow->setSpacing(5);
    m_dot =
        DS::makeLabel(QStringLiteral("\u25cf"), DS::Font::system(7), DS::Color::ok(), m_volumeBox);
    auto* volume = new DSElidedLabel(m_volumeBox);
    volume->setFont(DS::Font::xsmall());
    m_volume = volume;
    volumeRow->addWidget(m_dot);
    volumeRow->addWidget(m_volume, 1);

    m_fit = new TagsmithFitPill(this);

    m_actionBox = new QWidget(this);
    auto* actions = new QHBoxLayout(m_actionBox);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(4);
    // The order matters: the connections below and refresh address the buttons by index, and index
    // 4, the trash, is the one drawn as destructive.
    const std::vector<std::pair<QString, QString>> specs = {
        {QStringLiteral("eye"), QStringLiteral("Show this label in the preview")},
        {QStringLiteral("arrow.up"), QStringLiteral("Move up")},
        {QStringLiteral("arrow.down"), QStringLiteral("Move down")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("Export this label only")},
        {QStringLiteral("trash"), QStringLiteral("Remove drive")}};
    for (std::size_t i = 0; i < specs.size(); ++i) {
        auto* button = new TagsmithIconButton(specs[i].first, specs[i].second, i == 4, m_actionBox);
        actions->addWidget(button);
        m_actions.push_back(button);
    }
    // Focuses the first rendered label that belongs to this drive. With none the click does
    // nothing, and refresh keeps the button disabled in that case.
    connect(m_actions[0], &TagsmithIconButton::clicked, this, [this] {
        for (const auto& rendered : m_model.renderedLabels())
            if (rendered.descriptor.kind.driveId() == m_id) {
                m_model.setFocusedLabelID(rendered.id());
                return;
            }
    });
    connect(m_actions[1], &TagsmithIconButton::clicked, this,
            [this] { m_model.moveDrive(m_id, -1); });
    connect(m_actions[2], &TagsmithIconButton::clicked, this,
            [this] { m_model.moveDrive(m_id, 1); });
    connect(m_actions[3], &TagsmithIconButton::clicked, this,
            [this] { m_model.exportSingleDriveLabel(m_id); });
    connect(m_actions[4], &TagsmithIconButton::clicked, this,
            [this] { m_model.removeDrive(m_id); });

    // m_single still has its initial value here; the panel sets the wanted mode right after
    // creating the row.
    relayout();
}

void TagsmithDriveRow::setSingleLine(bool single) {
    if (single == m_single) return;
    m_single = single;
    relayout();
}

void TagsmithDriveRow::relayout() {
    // A widget takes no second layout while it has one, so the old one goes first. Deleting it
    // takes the nested layouts along but not the widgets, which are children of the row or of its
    // boxes and are placed again below.
    delete layout();
    // On one line the volume text keeps between 90 and 220 pixels beside the other fields. On two
    // lines both limits are lifted, so that switching back and forth leaves none behind.
    m_volumeBox->setMinimumWidth(m_single ? 90 : 0);
    m_volumeBox->setMaximumWidth(m_single ? 220 : QWIDGETSIZE_MAX);
    fitName();
    // Shared by both arrangements. The toggle and its placeholder are both added, but a hidden
    // widget takes no room, so only one of them counts.
    const auto head = [this](QHBoxLayout* line) {
        line->addWidget(m_toggle);
        line->addWidget(m_toggleSpace);
        line->addWidget(m_position);
        line->addWidget(m_name, 1);
    };
    if (m_single) {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(4, 6, 8, 6);
        line->setSpacing(8);
        head(line);
        line->addWidget(m_role);
        line->addWidget(m_audio);
        line->addWidget(m_codec);
        line->addWidget(m_volumeBox, 1);
        line->addWidget(m_fit);
        line->addWidget(m_actionBox);
        return;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 6, 8, 6);
    column->setSpacing(8);
    // Created without a parent; addLayout at the end hands it to the column.
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    head(first);
    first->addWidget(m_actionBox);
    // The menus and the volume status wrap: in a narrow page the status
    // goes on a line of its own under the menus instead of being shortened
    // to nothing beside them. The fit goes with them, leaving the first
    // line room for a drive's code of 16 characters in the least window.
    auto* second = new FlowLayout(8);
    // 36 is the toggle's 28 plus the spacing of 8 on the first line, so the menus start right
    // under the position text.
    second->setContentsMargins(36, 0, 0, 0);
    second->setCentredRows(true);
    second->setShrinkWideItems(true);
    second->addWidget(m_role);
    second->addWidget(m_audio);
    second->addWidget(m_codec);
    second->addWidget(m_fit);
    second->addWidget(m_volumeBox);
    column->addLayout(first);
    column->addLayout(second);
}

void TagsmithDriveRow::fitName() {
    // A drive is known by its code: the field never gets too narrow for a
    // code of up to 16 characters, so a narrow page does not show
    // "SHUTTLE_0" for SHUTTLE_01. A longer name fills what room the row has.
    const int code = std::min(m_name->widthFor(m_name->text()),
                              m_name->widthFor(QString(16, QLatin1Char('M'))));
    // A code that needs 110 pixels gets 140 on one line and 110 on two, while one that needs 180
    // gets 180 in both.
    m_name->setMinimumWidth(std::max(m_single ? 140 : 0, code));
}

// Fills every widget of the row from the model. The drive, its derived numbers, its rendered label
// and its mount are looked up separately, and each but the drive may be missing while the row
// still shows.
void TagsmithDriveRow::refresh(const Context& context) {
    const auto drive = m_model.drive(m_id);
    // The drive may already have left the set while its row still exists; the row then keeps what
    // it last showed.
    if (!drive) return;
    const auto& set = m_model.settings().set;
    // Taken from the set without unassigned drives, so those neither get a number nor count in the
    // total of the others.
    const auto info = context.assigned.derivedDriveInfo(m_id);
    m_unassigned = drive->copyUnassigned;
    const TagsmithRenderedLabel* label = nullptr;
    // The first label of this drive decides the highlight, the toggle's title and the fit pill;
    // without one, the pill is hidden and the eye button disabled.
    for (const auto& rendered : m_model.renderedLabels())
        if (rendered.descriptor.kind.driveId() == m_id) {
            label = &rendered;
            break;
        }
    const bool focused = label && context.focusedStems.count(label->id()) != 0;

    m_toggle->setVisible(label != nullptr);
    m_toggleSpace->setVisible(label == nullptr);
    if (label)
        m_toggle->setState(m_model.isDriveSelected(m_id), tagsmithQs(label->descriptor.title));

    if (m_unassigned) {
        m_position->setText(QStringLiteral("Needs role"));
        DS::setTextColor(m_position, DS::Color::warn());
    } else {
        m_position->setText(QStringLiteral("Drive %1 of %2")
                                .arg(info ? info->number : 0)
                                .arg(info ? info->total : 0));
        DS::setTextColor(m_position, DS::Color::text2());
    }
    m_name->setValue(tagsmithQs(drive->name));
    // The least width depends on the text, so it is worked out again once the name is in place.
    fitName();
    // Every drive has the same fields and buttons: a reader tells them
    // apart by the drive, as its role and place in the set name it.
    DS::nameGroup(this, (m_unassigned ? QStringLiteral("Unassigned drive") : tagsmithQs(set.roleLabel(drive->copy))) +
                            QStringLiteral(", ") + m_position->text() +
                            (drive->name.empty() ? QString() : QStringLiteral(", ") + tagsmithQs(drive->name)));

    // The roles are filled in anew each time, since their labels come from the set and the
    // "Assign" entry exists only for an unassigned drive. Clearing and adding move the current
    // index, and blocking the signals hides those steps.
    m_role->blockSignals(true);
    m_role->clear();
    // This entry pushes the roles down by one, so for an unassigned drive the first role is at
    // index 1 with data 0. That is why the handler reads the data and not the index.
    if (m_unassigned) m_role->addItem(QStringLiteral("\u2014 Assign \u2014"), -1);
    for (std::size_t i = 0; i < allCopies.size(); ++i)
        m_role->addItem(tagsmithQs(set.roleLabel(allCopies[i])), static_cast<int>(i));
    // With no extra entry in front, the role's enum value is its index, which holds as long as
    // allCopies lists the roles in enum order.
    m_role->setCurrentIndex(m_unassigned ? 0 : static_cast<int>(drive->copy));
    m_role->blockSignals(false);

    m_audio->setCurrentIndex(static_cast<int>(drive->audio));
    // findData gives -1 for a codec that is not in the list, and max turns this into 0, so the box
    // shows the project entry while the drive's stored value stays unchanged.
    m_codec->setCurrentIndex(drive->codecOverride
                                 ? std::max(0, m_codec->findData(tagsmithQs(*drive->codecOverride)))
                                 : 0);

    // Three cases follow: a mounted volume with its details, a volume known by name but not
    // mounted, and no volume at all. The dot appears only in the first.
    const auto mount = m_model.mountInfo(m_id);
    m_dot->setVisible(mount.has_value());
    // The constructor stored a DSElidedLabel in m_volume, so the cast holds as long as nothing
    // else is assigned to it.
    auto* volume = static_cast<DSElidedLabel*>(m_volume);
    if (mount) {
        volume->setFullText(TagsmithDrivesPanel::linkedSummary(*mount));
        DS::setTextColor(volume, DS::Color::ok());
    } else if (drive->volumeName && !drive->volumeName->empty()) {
        volume->setFullText(
            QStringLiteral("Volume %1 not mounted").arg(tagsmithQs(*drive->volumeName)));
        DS::setTextColor(volume, DS::Color::text3());
    } else {
        volume->setFullText(QStringLiteral("No mounted volume"));
        DS::setTextColor(volume, DS::Color::text3());
    }

    m_fit->setVisible(label != nullptr);
    if (label) m_fit->setFit(label->fit);

    m_actions[0]->setEnabled(label != nullptr);
    // The tool tip changes with the state, so a disabled button tells what is needed to enable it.
    m_actions[0]->setToolTip(label ? QStringLiteral("Show this label in the preview")
                                   : QStringLiteral("Assign a role to render this label"));
    // Asks about the same steps, -1 and 1, that the buttons pass to moveDrive.
    m_actions[1]->setEnabled(m_model.canMove(m_id, -1));
    m_actions[2]->setEnabled(m_model.canMove(m_id, 1));
    // Export depends on the role alone, not on whether a rendered label is at hand.
    m_actions[3]->setEnabled(!m_unassigned);

    // An empty text also removes the tip left from an earlier refresh.
    setToolTip(info ? tagsmithQs(info->contentLine) : QString());
    // Only the row's own background depends on the focus, so it is repainted just when that
    // changes.
    if (focused != m_focused) {
        m_focused = focused;
        update();
    }
}

// Draws the highlight behind the row's fields, which Qt paints after their parent. A row without
// focus draws nothing and lets the section show through.
void TagsmithDriveRow::paintEvent(QPaintEvent*) {
    if (!m_focused) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(shape, DS::Color::card2());
    painter.setPen(QPen(DS::Color::withOpacity(DS::Color::accent(), 0.6), 1));
    painter.drawPath(shape);
}

} // namespace reelkit
