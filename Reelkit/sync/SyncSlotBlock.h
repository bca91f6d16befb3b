#pragma once

#include <vector>

#include "design/DSSection.h"
#include "watch/WatchFolderControls.h"

class QLabel;
class QVBoxLayout;

namespace reelkit {

class DSBrowseEditable;
class DSButton;
class DSCheck;
class DSStatePill;
class SyncDestinationRow;
class SyncSlotWatch;
class SyncViewModel;

/// One slot of the sync page, "Sync n": its pill and disabled count in
/// the head; source, destinations with their status lines, the row buttons,
/// the date and hold notes, the watch part and the run row in the card.
/// Everything is re-read from the view model whenever the slot's settings,
/// states or run change; every control calls one view-model operation.
/// `model` must outlive the block.
class SyncSlotBlock : public DSSection {
    Q_OBJECT

public:
    SyncSlotBlock(SyncViewModel& model, int slot, WatchFolderControls::Confirm confirmReset,
                  QWidget* parent = nullptr);

    int slot() const { return m_slot; }
    /// Re-reads everything the block shows.
    void refresh();

    /// @name The parts, for the page and for tests
    /// @{
    DSStatePill* pill() const { return m_pill; }
    /// Hidden while no destination with a path is switched off.
    QLabel* disabledText() const { return m_disabled; }
    DSBrowseEditable* sourceField() const { return m_source; }
    const std::vector<SyncDestinationRow*>& destinationRows() const { return m_rows; }
    DSButton* addButton() const { return m_add; }
    DSButton* autoLoadButton() const { return m_autoLoad; }
    /// The date mismatch note and its text.
    QWidget* dateNote() const { return m_dateNote; }
    QLabel* dateNoteText() const { return m_dateText; }
    /// The watch hold note and its text.
    QWidget* holdNote() const { return m_holdNote; }
    QLabel* holdNoteText() const { return m_holdText; }
    SyncSlotWatch* watch() const { return m_watch; }
    /// Slot 1 only; null for the others.
    DSCheck* autoEjectCheck() const { return m_autoEject; }
    DSButton* clearButton() const { return m_clear; }
    DSButton* cancelButton() const { return m_cancel; }
    DSButton* runButton() const { return m_run; }
    /// @}

private:
    QWidget* buildSource();
    QWidget* buildRowButtons();
    QWidget* buildNote(const QString& iconName, QLabel*& text);
    QWidget* buildRunRow();
    void refreshSetup();
    void refreshHoldNote();
    void refreshRun();
    void syncRowCount();
    void clearDirectories();

    SyncViewModel& m_model;
    int m_slot;
    DSStatePill* m_pill = nullptr;
    // Whether the slot was busy at the last refresh: its end is announced.
    bool m_wasBusy = false;
    // Which destinations had failed at the last refresh.
    std::vector<bool> m_failed;
    QLabel* m_disabled = nullptr;
    DSBrowseEditable* m_source = nullptr;
    QVBoxLayout* m_rowColumn = nullptr;
    std::vector<SyncDestinationRow*> m_rows;
    DSButton* m_add = nullptr;
    DSButton* m_autoLoad = nullptr;
    QWidget* m_dateNote = nullptr;
    QLabel* m_dateText = nullptr;
    QWidget* m_holdNote = nullptr;
    QLabel* m_holdText = nullptr;
    SyncSlotWatch* m_watch = nullptr;
    DSCheck* m_autoEject = nullptr;
    DSButton* m_clear = nullptr;
    DSButton* m_cancel = nullptr;
    DSButton* m_run = nullptr;
};

} // namespace reelkit
