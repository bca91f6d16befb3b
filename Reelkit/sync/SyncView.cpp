#include "sync/SyncView.h"

#include <QBoxLayout>

#include "design/DSButton.h"
#include "design/DSKeyboard.h"
#include "design/DSPage.h"
#include "design/DSSection.h"
#include "design/DSTokens.h"
#include "design/LogView.h"
#include "sync/SyncOptionsSection.h"
#include "sync/SyncSlotBlock.h"
#include "sync/SyncSlotWatch.h"
#include "sync/SyncViewModel.h"

namespace reelkit {

SyncView::SyncView(SyncViewModel& model, WatchFolderControls::Confirm confirmReset, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    setWindowTitle(QStringLiteral("Twinnel"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(palette);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_head = new DSPageHead(
        QStringLiteral("Twinnel"),
        QStringLiteral("Mirror one source to multiple destinations across three independent slots."), this);
    m_logDirectory = new DSButton(QStringLiteral("Log Directory\u2026"), DSButton::Variant::ghost,
                                  {.iconName = QStringLiteral("folder"), .compact = true});
    connect(m_logDirectory, &DSButton::clicked, &m_model, &SyncViewModel::chooseLogDirectory);
    m_head->addAction(m_logDirectory);
    page->addWidget(m_head);

    auto* body = new DSPageBody(this);
    page->addWidget(body, 1);
    for (int slot = 1; slot <= SyncViewModel::slotCount; ++slot) {
        auto* block = new SyncSlotBlock(m_model, slot, confirmReset);
        m_slots[static_cast<std::size_t>(slot - 1)] = block;
        body->addWidget(block);
        // The keys act on the slot the focus is in, else the first that can.
        DSPageActions::of(this)->addMain(block->runButton(), block);
        DSPageActions::of(this)->addStop(block->cancelButton(), block);
    }
    m_options = new SyncOptionsSection(m_model);
    body->addWidget(m_options);
    body->addWidget(buildOutput());

    // Clear status follows every slot's busy state, not only its own.
    connect(&m_model, &SyncViewModel::slotStatesChanged, this, &SyncView::refreshClearStatus);
    connect(&m_model, &SyncViewModel::slotRunActiveChanged, this, &SyncView::refreshClearStatus);
    refreshClearStatus();
}

QWidget* SyncView::buildOutput() {
    m_output = new DSSection(QStringLiteral("Output"), {.iconName = QStringLiteral("terminal"), .cardFlush = true});
    m_clearStatus = new DSButton(QStringLiteral("Clear status"), DSButton::Variant::ghost, {.compact = true});
    connect(m_clearStatus, &DSButton::clicked, &m_model, &SyncViewModel::clearStatus);
    m_output->addHeadRight(m_clearStatus);
    m_log = new DSLogPanel(m_model.log());
    m_log->setMinimumHeight(200);
    m_log->setMaximumHeight(320);
    m_output->addWidget(m_log);
    return m_output;
}

void SyncView::refreshClearStatus() {
    bool anyBusy = false;
    for (int slot = 1; slot <= SyncViewModel::slotCount; ++slot) anyBusy |= m_model.isBusy(slot);
    m_clearStatus->setEnabled(!anyBusy);
}

std::set<int> SyncView::watchExpanded() const {
    std::set<int> open;
    for (auto* block : m_slots)
        if (block->watch()->isExpanded()) open.insert(block->slot());
    return open;
}

} // namespace reelkit
