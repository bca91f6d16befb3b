#pragma once

#include <QWidget>

class QMenu;
class QToolButton;

namespace reelkit {

class MultiPingTerminalButton;
class MultiPingLabel;
class MultiPingViewModel;

/// The bar that picks a preset and triggers its workflow: a preset menu
/// (choosing selects, it never loads), Load Preset, Save as Preset, Save
/// Changes and Manage Presets, and how the list relates to the loaded
/// preset. The four buttons only ask; their owner runs the operations.
class MultiPingPresetBarView : public QWidget {
    Q_OBJECT
public:
    explicit MultiPingPresetBarView(MultiPingViewModel& viewModel, QWidget* parent = nullptr);

    /// Re-reads presets, selection and list; the view model's signals call
    /// it, and so may whoever reloads the presets.
    void refresh();

    QToolButton* presetMenuButton() const { return m_menuButton; }
    QMenu* presetMenu() const { return m_menu; }
    MultiPingTerminalButton* loadButton() const { return m_load; }
    MultiPingTerminalButton* saveAsButton() const { return m_saveAs; }
    MultiPingTerminalButton* saveChangesButton() const { return m_saveChanges; }
    MultiPingTerminalButton* manageButton() const { return m_manage; }
    MultiPingLabel* summaryLabel() const { return m_summary; }

    /// "No loaded preset", or "Loaded: " and the name, with " *" when the
    /// list differs from the preset.
    static QString relationshipSummary(const MultiPingViewModel& viewModel, bool* unsaved = nullptr);
    /// A preset name as a menu text: "&" doubled, so that it is not taken
    /// for a shortcut marker.
    static QString menuText(const QString& name);

signals:
    void loadRequested();
    void saveAsRequested();
    void saveChangesRequested();
    void manageRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildMenu();
    void restyle();

    MultiPingViewModel& m_viewModel;
    MultiPingLabel* m_label;
    QToolButton* m_menuButton;
    QMenu* m_menu;
    MultiPingTerminalButton* m_load;
    MultiPingTerminalButton* m_saveAs;
    MultiPingTerminalButton* m_saveChanges;
    MultiPingTerminalButton* m_manage;
    MultiPingLabel* m_summary;
};

} // namespace reelkit
