#pragma once

#include <QWidget>

#include "watch/WatchFolderControls.h"

class QLabel;

namespace reelkit {

class DSButton;
class DSCheck;
class DSElidedLabel;
class DSSubcard;
class SyncStatusDot;
class SyncViewModel;

/// The watch part of a sync slot on the page: a divider, the header (the
/// watch check, the engine's status and processed count, and the
/// "Options" button) and, while opened, the shared watch controls for the
/// slot's source in an inner card. Whether the card is open is the page's
/// own state and is lost with the page. `model` must outlive it.
class SyncSlotWatch : public QWidget {
    Q_OBJECT

public:
    /// @param confirmReset asks before the processed history is reset; the
    ///        controls' own alert when empty.
    SyncSlotWatch(SyncViewModel& model, int slot, WatchFolderControls::Confirm confirmReset,
                  QWidget* parent = nullptr);
    ~SyncSlotWatch() override;

    bool isExpanded() const { return m_controls != nullptr; }
    /// Opens or closes the options card, as the "Options" button does.
    void setExpanded(bool expanded);
    /// Re-reads the slot's watch settings, source and engine.
    void refresh();

    /// @name The parts, for tests
    /// @{
    DSCheck* watchCheck() const { return m_check; }
    SyncStatusDot* statusDot() const { return m_dot; }
    DSElidedLabel* statusText() const { return m_statusText; }
    /// Hidden until the engine has processed a file this session.
    QLabel* processedText() const { return m_processed; }
    DSButton* optionsButton() const { return m_options; }
    /// Null while the card is closed.
    WatchFolderControls* controls() const { return m_controls; }
    /// @}

private:
    void refreshHeader();
    void refreshControls();

    SyncViewModel& m_model;
    int m_slot;
    WatchFolderControls::Confirm m_confirmReset;
    int m_observer = 0;
    DSCheck* m_check = nullptr;
    SyncStatusDot* m_dot = nullptr;
    DSElidedLabel* m_statusText = nullptr;
    QLabel* m_processed = nullptr;
    DSButton* m_options = nullptr;
    DSSubcard* m_card = nullptr;
    WatchFolderControls* m_controls = nullptr;
};

} // namespace reelkit
