/*
 * Shows whether a slot's source folder is being watched and lets the user switch the watch and its
 * options. Edits travel one way: a control's signal writes through the view model, and refresh()
 * later reads the result back from the model and the engine into the widgets. Refreshes come from
 * the model's signals and from an observer registered on the slot's engine. The options card
 * exists only while open, and the pointer to its controls doubles as the open state.
 */
#include "sync/SyncSlotWatch.h"

#include <QBoxLayout>
#include <QLabel>

#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSElidedLabel.h"
#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/DSSection.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "sync/SyncStatusDot.h"
#include "sync/SyncViewModel.h"
#include "watch/WatchFolderEngine.h"

namespace reelkit {
namespace {

using Engine = WatchFolderEngine;

// Idle leaves the switch for the last return, which also gives a color to a value outside the
// enumeration.
QColor engineColor(const Engine::Status& status) {
    switch (status.kind) {
    case Engine::Status::Kind::processing: return DS::Color::accent();
    case Engine::Status::Kind::error: return DS::Color::err();
    case Engine::Status::Kind::waiting: return DS::Color::warn();
    case Engine::Status::Kind::watching: return DS::Color::ok();
    case Engine::Status::Kind::idle: break;
    }
    return DS::Color::text4();
}

} // namespace

// Every header widget is made before the connections and the closing refresh(), because
// refreshHeader() uses them without null checks. The controls pointer is still null at that point,
// so the card starts closed.
SyncSlotWatch::SyncSlotWatch(SyncViewModel& model, int slot, WatchFolderControls::Confirm confirmReset,
                             QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_slot(slot)
    , m_confirmReset(std::move(confirmReset)) {
    // Becomes this widget's own layout, which setExpanded() reaches through layout() to append the
    // card below the header.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new DSDivider(this));

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_check = new DSCheck(QStringLiteral("Watch source & auto-sync"), false, header);
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    m_dot = new SyncStatusDot(7, false, header);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_statusText = new DSElidedLabel(header);
    m_statusText->setFont(DS::Font::xsmall());
    DS::setTextColor(m_statusText, DS::Color::text3());
    row->addWidget(m_statusText, 0, Qt::AlignVCenter);
    m_processed = DS::makeLabel({}, DS::Font::monoMicro(), DS::Color::text3(), header);
    row->addWidget(m_processed, 0, Qt::AlignVCenter);
    // Takes the spare width, so the status parts stay together on the left and the button sits at
    // the right edge.
    row->addStretch(1);
    m_options = new DSButton(QStringLiteral("Options"), DSButton::Variant::ghost,
                             {.iconName = QStringLiteral("chevron.down"), .compact = true}, header);
    row->addWidget(m_options, 0, Qt::AlignVCenter);
    column->addWidget(header);

    // Only writes to the model. The shown state is read back through the same binding in
    // refreshHeader(), so the check ends up showing what the model holds, not what was clicked.
    connect(m_check, &DSCheck::edited, this, [this](bool on) { m_model.watchToggleBinding(m_slot).set(on); });
    connect(m_options, &DSButton::clicked, this, [this] { setExpanded(!isExpanded()); });
    DS::readAsDisclosure(m_options, [this] { return isExpanded(); });
    connect(&m_model, &SyncViewModel::settingsChanged, this, &SyncSlotWatch::refresh);
    connect(&m_model, &SyncViewModel::watchStateChanged, this, [this](int slot) {
        if (slot == m_slot) refresh();
    });
    // The status text and the count change without the view model hearing of it.
    m_observer = m_model.watchEngine(m_slot).addObserver([this](Engine::Field field) {
        // Other engine fields change nothing shown here, so they cause no refresh.
        if (field == Engine::Field::status || field == Engine::Field::processedThisSession) refresh();
    });
    refresh();
}

// The engine's callback captures this widget, so it must be removed before the widget goes. The Qt
// connections need no such step: they end with their context object.
SyncSlotWatch::~SyncSlotWatch() {
    m_model.watchEngine(m_slot).removeObserver(m_observer);
}

// Does nothing when the state already matches; a second opening would otherwise build another card
// and lose the pointer to the first.
void SyncSlotWatch::setExpanded(bool expanded) {
    if (expanded == isExpanded()) return;
    if (expanded) {
        m_card = new DSSubcard(this);
        // The confirm callback is passed from the member without being moved out, since the
        // controls are built anew at each opening.
        m_controls = new WatchFolderControls(
            m_model.watchEngine(m_slot), WatchFolderWording::sync(m_slot),
            {.showsFolderRow = false, .showsToggle = false, .confirmReset = m_confirmReset}, m_card);
        m_card->addWidget(m_controls);
        layout()->addWidget(m_card);
        // Qt does not show a child at once when it is made under a parent already on screen.
        m_card->show();
        // These connections end when the controls are deleted, so closing and reopening the card
        // does not make one edit write twice.
        connect(m_controls, &WatchFolderControls::intervalEdited, this,
                [this](std::int64_t seconds) { m_model.watchIntervalBinding(m_slot).set(seconds); });
        connect(m_controls, &WatchFolderControls::includeSubfoldersEdited, this,
                [this](bool on) { m_model.watchIncludeSubfoldersBinding(m_slot).set(on); });
        connect(m_controls, &WatchFolderControls::processExistingOnStartEdited, this,
                [this](bool on) { m_model.watchProcessExistingBinding(m_slot).set(on); });
        connect(m_controls, &WatchFolderControls::resumeOnLaunchEdited, this,
                [this](bool on) { m_model.watchResumeOnLaunchBinding(m_slot).set(on); });
        connect(m_controls, &WatchFolderControls::resumeRequested, this,
                [this] { m_model.startWatching(m_slot); });
        connect(m_controls, &WatchFolderControls::resetHistoryRequested, this,
                [this] { m_model.resetWatchHistory(m_slot); });
        // Browsing is the source row's job; the folder row is hidden anyway.
    } else {
        // The controls were made as a child of the card and are deleted with it. Both pointers are
        // cleared so that isExpanded() turns false and refreshControls() stays away from the freed
        // object.
        delete m_card;
        m_card = nullptr;
        m_controls = nullptr;
    }
    // Gives newly made controls their first values and updates the button's title and icon before
    // the change of disclosure is announced.
    refresh();
    DS::disclosureChanged(m_options);
}

void SyncSlotWatch::refresh() {
    refreshHeader();
    refreshControls();
}

void SyncSlotWatch::refreshHeader() {
    const auto& engine = m_model.watchEngine(m_slot);
    // A running watch can always be switched off, even without a source.
    const bool usable =
        !SyncViewModel::normalizedWatchFolderPath(m_model.source(m_slot)).empty() || engine.status().isActive();
    m_check->setOn(m_model.watchToggleBinding(m_slot).get());
    m_check->setEnabled(usable);
    m_check->setToolTip(
        usable ? QStringLiteral("Automatically run Sync %1 when new files land in the source folder").arg(m_slot)
               : QStringLiteral("Choose an existing source directory first"));
    // The model's word, which says so when the watch's runs are refused.
    const auto status = m_model.watchStatus(m_slot);
    m_dot->setColor(engineColor(status));
    m_statusText->setFullText(QString::fromStdString(status.text()));
    const auto processed = engine.processedThisSession();
    // A count of 0 hides the label; a count of 3 shows "3 processed".
    m_processed->setVisible(processed > 0);
    m_processed->setText(QString::number(processed) + QStringLiteral(" processed"));

    const bool open = isExpanded();
    m_options->setTitle(open ? QStringLiteral("Hide options") : QStringLiteral("Options"));
    const QColor iconColor = DS::Color::text2();
    m_options->setIcon(DS::icon(open ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), 11, iconColor));
}

// Returns at once while the card is closed, so refresh() can call it at any time. It hands over a
// complete state each time instead of single changes.
void SyncSlotWatch::refreshControls() {
    if (!m_controls) return;
    const std::string folder = SyncViewModel::normalizedWatchFolderPath(m_model.source(m_slot));
    WatchFolderControls::State state;
    // The source is displayed as entered, while the path and the permission to start come from its
    // normalized form. When that form is empty, the text still shows but the watch cannot be
    // started.
    state.folderDisplay = QString::fromStdString(m_model.source(m_slot));
    state.folderPath = QString::fromStdString(folder);
    state.canStart = !folder.empty();
    state.isReadyToResume = m_model.isReadyToResumeWatch(m_slot);
    state.watching = m_model.watchToggleBinding(m_slot).get();
    state.intervalSeconds = m_model.watchIntervalBinding(m_slot).get();
    state.includeSubfolders = m_model.watchIncludeSubfoldersBinding(m_slot).get();
    state.processExistingOnStart = m_model.watchProcessExistingBinding(m_slot).get();
    state.resumeOnLaunch = m_model.watchResumeOnLaunchBinding(m_slot).get();
    m_controls->setState(state);
}

} // namespace reelkit
