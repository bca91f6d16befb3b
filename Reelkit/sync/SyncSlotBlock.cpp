#include "sync/SyncSlotBlock.h"

#include <QBoxLayout>
#include <QLabel>

#include "design/DSAnnouncer.h"
#include "design/DSBrowseEditable.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSIcon.h"
#include "design/DSInput.h"
#include "design/DSRow.h"
#include "design/DSSideBySide.h"
#include "design/DSStatePill.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "sync/SyncDestinationRow.h"
#include "sync/SyncSlotWatch.h"
#include "sync/SyncViewModel.h"
#include "sync/SyncPathText.h"
#include "sync/SyncViewText.h"

namespace reelkit {
namespace {

QWidget* hstack(QWidget* parent, QMargins margins, int spacing, QHBoxLayout*& layout) {
    auto* row = new QWidget(parent);
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return row;
}

/// Slot 1 usually reads a camera card: its placeholder names where cards
/// are mounted here.
QString sourcePlaceholder(const SyncViewModel& model, int slot) {
    if (slot != 1) return QStringLiteral("None selected");
    const VolumePaths mounts = model.volumeRoots();
    const auto& roots = mounts.roots();
    const QString root = roots.empty() ? QStringLiteral("/Volumes") : QString::fromStdString(roots.front().string());
    return root + QStringLiteral("/<source card>");
}

} // namespace

SyncSlotBlock::SyncSlotBlock(SyncViewModel& model, int slot, WatchFolderControls::Confirm confirmReset,
                             QWidget* parent)
    : DSSection(QStringLiteral("Sync %1").arg(slot), {.iconName = QStringLiteral("arrow.triangle.2.circlepath")},
                parent)
    , m_model(model)
    , m_slot(slot) {
    m_disabled = DS::makeLabel({}, DS::Font::xsmall(), DS::Color::text3(), this);
    addHeadRight(m_disabled);
    m_pill = new DSStatePill(QStringLiteral("Idle"), DSStatePill::State::idle, this);
    addHeadRight(m_pill);

    addWidget(buildSource());
    auto* rows = new QWidget(this);
    m_rowColumn = new QVBoxLayout(rows);
    m_rowColumn->setContentsMargins(0, 0, 0, 0);
    m_rowColumn->setSpacing(8);
    addWidget(rows);
    addWidget(buildRowButtons());
    m_dateNote = buildNote(QStringLiteral("exclamationmark.triangle.fill"), m_dateText);
    addWidget(m_dateNote);
    m_holdNote = buildNote(QStringLiteral("pause.circle.fill"), m_holdText);
    addWidget(m_holdNote);
    m_watch = new SyncSlotWatch(m_model, m_slot, std::move(confirmReset), this);
    addWidget(m_watch);
    addWidget(new DSDivider(this));
    addWidget(buildRunRow());

    // Live progress changes the states many times a second: it redraws the
    // run's parts only, not the notes, which read the disk.
    connect(&m_model, &SyncViewModel::settingsChanged, this, &SyncSlotBlock::refresh);
    const auto ifMine = [this](auto step) {
        return [this, step](int slot) {
            if (slot == m_slot) (this->*step)();
        };
    };
    connect(&m_model, &SyncViewModel::slotStatesChanged, this, ifMine(&SyncSlotBlock::refreshRun));
    connect(&m_model, &SyncViewModel::slotRunActiveChanged, this, ifMine(&SyncSlotBlock::refreshRun));
    connect(&m_model, &SyncViewModel::watchStateChanged, this, ifMine(&SyncSlotBlock::refreshHoldNote));
    refresh();
}

QWidget* SyncSlotBlock::buildSource() {
    auto* row = new DSRow(QStringLiteral("Source"), syncLabelWidth, this);
    m_source = new DSBrowseEditable({.placeholder = sourcePlaceholder(m_model, m_slot), .acceptsDrops = true}, row);
    row->addWidget(m_source, 1);
    const auto write = [this](const QString& path) { m_model.sourceBinding(m_slot).set(path.toStdString()); };
    connect(m_source, &DSBrowseEditable::edited, this, write);
    connect(m_source, &DSBrowseEditable::directoryDropped, this, write);
    connect(m_source, &DSBrowseEditable::browseClicked, this, [this] { m_model.browseSource(m_slot); });
    return row;
}

QWidget* SyncSlotBlock::buildRowButtons() {
    QHBoxLayout* layout = nullptr;
    QWidget* row = hstack(this, {syncFieldIndent, 2, 0, 0}, 8, layout);
    m_add = new DSButton(QStringLiteral("Add destination"), DSButton::Variant::ghost,
                         {.iconName = QStringLiteral("plus"), .compact = true}, row);
    m_autoLoad = new DSButton(QStringLiteral("Auto-load Directories"), DSButton::Variant::ghost,
                              {.iconName = QStringLiteral("externaldrive.badge.plus"), .compact = true}, row);
    layout->addWidget(m_add);
    layout->addWidget(m_autoLoad);
    layout->addStretch(1);
    connect(m_add, &DSButton::clicked, this, [this] { m_model.addDestination(m_slot); });
    connect(m_autoLoad, &DSButton::clicked, this, [this] { m_model.autoLoadDestinations(m_slot); });
    return row;
}

QWidget* SyncSlotBlock::buildNote(const QString& iconName, QLabel*& text) {
    QHBoxLayout* layout = nullptr;
    QWidget* note = hstack(this, {syncFieldIndent, 2, 0, 0}, 6, layout);
    auto* icon = new QLabel(note);
    icon->setPixmap(DS::iconPixmap(iconName, 11, DS::Color::warn(), devicePixelRatioF()));
    layout->addWidget(icon, 0, Qt::AlignTop);
    text = DS::makeLabel({}, DS::Font::xsmall(), DS::Color::warn(), note);
    text->setWordWrap(true);
    layout->addWidget(text, 1, Qt::AlignTop);
    return note;
}

QWidget* SyncSlotBlock::buildRunRow() {
    QHBoxLayout* layout = nullptr;
    QWidget* buttons = hstack(this, {}, 12, layout);
    m_clear = new DSButton(QStringLiteral("Clear directories"), DSButton::Variant::ghost, {.compact = true}, buttons);
    layout->addWidget(m_clear, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    m_cancel = new DSButton(QStringLiteral("Cancel"), DSButton::Variant::ghost, buttons);
    layout->addWidget(m_cancel, 0, Qt::AlignVCenter);
    m_run = new DSButton(QStringLiteral("Run Sync %1").arg(m_slot), DSButton::Variant::primary, buttons);
    layout->addWidget(m_run, 0, Qt::AlignVCenter);

    connect(m_clear, &DSButton::clicked, this, &SyncSlotBlock::clearDirectories);
    connect(m_cancel, &DSButton::clicked, this, [this] { m_model.cancelSlot(m_slot); });
    // A refusal has already been shown or logged by the view model.
    connect(m_run, &DSButton::clicked, this, [this] { (void)m_model.runSlot(m_slot, true); });
    if (m_slot != 1) return buttons;

    // Slot 1 leads with the auto-eject check; where the check and the
    // buttons do not fit on one line, the check takes a line of its own
    // above them rather than losing its label.
    auto* row = new DSSideBySide(12, this);
    row->setCentred(true);
    m_autoEject = new DSCheck(QStringLiteral("Auto-eject source after Sync 1"), false, row);
    m_autoEject->setMinimumWidth(m_autoEject->sizeHint().width());
    connect(m_autoEject, &DSCheck::edited, this, [this](bool on) {
        auto settings = m_model.settings();
        settings.autoEjectSourceSync1 = on;
        m_model.setSettings(settings);
    });
    row->addWidget(m_autoEject);
    row->addWidget(buttons, 1);
    return row;
}

void SyncSlotBlock::clearDirectories() {
    m_model.setSource(m_slot, {});
    m_model.setDestinations(m_slot, std::vector<std::string>(4));
    m_model.setDestinationsEnabled(m_slot, std::vector<bool>(4, true));
    m_model.refreshRestingStates();
}

void SyncSlotBlock::syncRowCount() {
    const std::size_t wanted = m_model.destinations(m_slot).size();
    // Rows are addressed by position: only the tail comes and goes.
    while (m_rows.size() > wanted) {
        // Later: the row's own remove button may be what got us here.
        SyncDestinationRow* row = m_rows.back();
        m_rows.pop_back();
        m_rowColumn->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    while (m_rows.size() < wanted) {
        auto* row = new SyncDestinationRow(m_model, m_slot, m_rows.size(), m_rowColumn->parentWidget());
        m_rowColumn->addWidget(row);
        row->show();
        m_rows.push_back(row);
    }
    // The destinations of a slot often share a long start and end (a
    // show's folder on each drive): each keeps in view what tells it from
    // the others.
    QList<DSInput*> fields;
    for (auto* row : m_rows) fields << row->field()->input();
    DSInput::shortenApart(fields);
}

void SyncSlotBlock::refresh() {
    refreshSetup();
    refreshRun();
}

void SyncSlotBlock::refreshSetup() {
    const auto& paths = m_model.destinations(m_slot);
    const auto& settings = m_model.settings();

    const auto disabledCount =
        SyncViewModel::disabledDestinationIndices(paths, m_model.destinationsEnabled(m_slot)).size();
    m_disabled->setVisible(disabledCount > 0);
    m_disabled->setText(QStringLiteral("%1 disabled").arg(disabledCount));
    m_source->setText(QString::fromStdString(m_model.source(m_slot)));
    syncRowCount();

    const auto dates = m_model.dateMismatch(m_slot);
    const bool datesDiffer = settings.dateMismatchWarningEnabled && dates.distinctDates.size() >= 2;
    m_dateNote->setVisible(datesDiffer);
    m_dateText->setText(datesDiffer ? QStringLiteral("Date mismatch \u2014 ") +
                                          QString::fromStdString(SyncDateCheck::summary(dates))
                                    : QString());
    refreshHoldNote();
    if (m_autoEject) m_autoEject->setOn(settings.autoEjectSourceSync1);
}

void SyncSlotBlock::refreshHoldNote() {
    const auto hold = m_model.watchHoldNote(m_slot);
    m_holdNote->setVisible(hold.has_value());
    m_holdText->setText(hold ? QStringLiteral("Auto-sync held \u2014 ") + QString::fromStdString(*hold) : QString());
}

void SyncSlotBlock::refreshRun() {
    const auto& states = m_model.slotStates()[static_cast<std::size_t>(m_slot - 1)];
    const auto& paths = m_model.destinations(m_slot);
    const bool busy = m_model.isBusy(m_slot);

    const auto pill = SyncViewText::slotPill(states);
    // The end of a run is told to a screen reader with what each
    // destination came to, also while another page is in view.
    const bool ended = m_wasBusy && !busy;
    m_wasBusy = busy;
    const QString end = ended ? SyncViewText::runEndAnnouncement(m_slot, states) : QString();
    // A destination that fails while the others go on is told at once.
    for (std::size_t i = 0; i < states.size(); ++i) {
        const bool failed = states[i].phase() == SyncJobState::Phase::failed;
        if (busy && failed && !(i < m_failed.size() && m_failed[i]))
            DS::announce(this, QStringLiteral("Sync %1, Destination %2: %3")
                                   .arg(m_slot)
                                   .arg(i + 1)
                                   .arg(SyncViewText::rowStatus(states[i])));
    }
    m_failed.assign(states.size(), false);
    for (std::size_t i = 0; i < states.size(); ++i) m_failed[i] = states[i].phase() == SyncJobState::Phase::failed;
    const bool told = ended && m_pill->isVisible() && m_pill->text() != pill.text;
    // A result the slot shows while its run still concludes (its log, an
    // eject) is told once, with the run's end.
    if (busy && pill.state != DSStatePill::State::warn)
        m_pill->setTextUntold(pill.text);
    else
        m_pill->setText(pill.text, end);
    if (ended && !told) DS::announce(this, end);
    m_pill->setState(pill.state);
    for (auto* row : m_rows) row->refresh();

    m_add->setVisible(paths.size() < SyncSettings::maxDestinations);
    m_add->setEnabled(!busy);
    m_autoLoad->setEnabled(!busy);
    m_clear->setEnabled(!busy && m_model.slotHasDirectories(m_slot));
    m_cancel->setVisible(SyncViewText::isActive(states));
    const bool canRun = !busy && !detail::isBlankPathText(m_model.source(m_slot)) &&
                        !SyncViewModel::activeDestinationIndices(paths, m_model.destinationsEnabled(m_slot)).empty();
    m_run->setEnabled(canRun);
    m_run->setTitle(SyncViewText::runTitle(m_slot, busy, states));
}

} // namespace reelkit
