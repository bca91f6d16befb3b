#pragma once

#include <QWidget>
#include <array>
#include <set>

#include "watch/WatchFolderControls.h"

namespace reelkit {

class DSButton;
class DSLogPanel;
class DSPageHead;
class DSSection;
class SyncOptionsSection;
class SyncSlotBlock;
class SyncViewModel;

/// The sync module's page ("Twinnel"): the three slots, the options and
/// the module log. A pure view of the view model: it reads everything from
/// it, writes every edit into it and starts nothing of its own. The only
/// state it keeps is which slots have their watch options open. `model`
/// must outlive the page.
class SyncView : public QWidget {
    Q_OBJECT

public:
    /// @param confirmReset asks before a slot's processed history is reset;
    ///        the watch controls' own alert when empty.
    explicit SyncView(SyncViewModel& model, WatchFolderControls::Confirm confirmReset = {},
                      QWidget* parent = nullptr);

    /// Slot n (1 to 3).
    SyncSlotBlock* slotBlock(int slot) const { return m_slots.at(static_cast<std::size_t>(slot - 1)); }
    SyncOptionsSection* options() const { return m_options; }
    DSPageHead* head() const { return m_head; }
    DSButton* logDirectoryButton() const { return m_logDirectory; }
    DSSection* output() const { return m_output; }
    DSButton* clearStatusButton() const { return m_clearStatus; }
    DSLogPanel* logPanel() const { return m_log; }
    /// The slots whose watch options card is open.
    std::set<int> watchExpanded() const;

private:
    QWidget* buildOutput();
    void refreshClearStatus();

    SyncViewModel& m_model;
    DSPageHead* m_head = nullptr;
    DSButton* m_logDirectory = nullptr;
    std::array<SyncSlotBlock*, 3> m_slots{};
    SyncOptionsSection* m_options = nullptr;
    DSSection* m_output = nullptr;
    DSButton* m_clearStatus = nullptr;
    DSLogPanel* m_log = nullptr;
};

} // namespace reelkit
