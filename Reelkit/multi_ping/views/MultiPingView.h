#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "multi_ping/views/MultiPingNetworkScanView.h"

class QLabel;

namespace reelkit {

class DSSegmented;
class MultiPingCheckToggle;
class MultiPingLabel;
class MultiPingLogPanel;
class MultiPingMonitorView;
class MultiPingPresetManagerView;
class MultiPingSection;
class MultiPingSettingsBlock;
class MultiPingSpreadsheetImportView;
class MultiPingTerminalButton;
class MultiPingTextField;
class MultiPingViewModel;
class UserDefaults;

/// The multi-ping module's page: the monitor block, then CONTROLS (monitoring,
/// lists, floating monitor, export, scan, the add-device row with its IP
/// prefix helpers), SETTINGS and LOG / WARNINGS. It shows the Scan Network
/// sheet, the spreadsheet import sheet and the preset manager while the view
/// model asks for them; closing any of them clears that request.
class MultiPingView : public QWidget {
    Q_OBJECT
public:
    enum class DraftField { name, host, endHost };

    struct Options {
        /// Keeps the floating monitor's frame; null keeps none.
        UserDefaults* frames = nullptr;
        /// How the Scan Network sheet reaches the network; live when empty.
        MultiPingNetworkScanView::ScanDependencies scan;
    };

    explicit MultiPingView(MultiPingViewModel& viewModel, QWidget* parent = nullptr);
    MultiPingView(MultiPingViewModel& viewModel, Options options, QWidget* parent = nullptr);
    ~MultiPingView() override;

    /// The add-device field that has the keyboard focus.
    std::optional<DraftField> focusedDraftField() const;
    /// "Add" and Return: adds, then puts the focus where the next step is.
    void submitDraftDevice();

    // The controls, for tests and accessibility tools.
    MultiPingMonitorView* monitor() const { return m_monitor; }
    MultiPingTerminalButton* button(const QString& title) const;
    MultiPingTextField* field(DraftField which) const;
    MultiPingCheckToggle* keepOnTopToggle() const { return m_keepOnTop; }
    MultiPingCheckToggle* autoFillToggle() const { return m_autoFill; }
    MultiPingCheckToggle* bulkToggle() const { return m_bulk; }
    QWidget* savedPrefixRow() const { return m_savedPrefixRow; }
    QString savedPrefixText() const;
    MultiPingTerminalButton* savedPrefixClearButton() const { return m_clearPrefix; }
    QWidget* namingRow() const { return m_namingRow; }
    DSSegmented* namingPicker() const { return m_naming; }
    /// "Detached Monitor:" and "Keep on Top:" values.
    QString detachedValue() const;
    QString keepOnTopValue() const;
    /// The messages at the foot of CONTROLS (visible ones only).
    QStringList validationMessages() const;
    MultiPingSettingsBlock* settingsBlock() const { return m_settings; }
    MultiPingLogPanel* logPanel() const { return m_log; }

    MultiPingNetworkScanView* scanSheet() const;
    MultiPingSpreadsheetImportView* importSheet() const;
    MultiPingPresetManagerView* presetManager() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeControls(MultiPingSection* section);
    void focus(DraftField which);
    void refresh();
    void refreshDrafts();
    void settingsChanged();
    void restyle();
    void presentSheets();

    MultiPingViewModel& m_viewModel;
    Options m_options;
    MultiPingMonitorView* m_monitor;
    std::vector<MultiPingSection*> m_sections;
    std::vector<MultiPingTerminalButton*> m_buttons;
    MultiPingLabel* m_detachedLabel;
    MultiPingLabel* m_detachedValue;
    MultiPingLabel* m_keepOnTopLabel;
    MultiPingLabel* m_keepOnTopValue;
    MultiPingCheckToggle* m_keepOnTop;
    MultiPingTextField* m_name;
    MultiPingTextField* m_host;
    MultiPingTextField* m_endHost;
    MultiPingCheckToggle* m_autoFill;
    MultiPingCheckToggle* m_bulk;
    QWidget* m_savedPrefixRow;
    MultiPingLabel* m_savedPrefix;
    MultiPingTerminalButton* m_clearPrefix;
    QWidget* m_namingRow;
    MultiPingLabel* m_namingLabel;
    DSSegmented* m_naming;
    MultiPingLabel* m_hostMessage;
    MultiPingLabel* m_endHostMessage;
    MultiPingSettingsBlock* m_settings;
    MultiPingLogPanel* m_log;
    QPointer<MultiPingNetworkScanView> m_scanSheet;
    QPointer<MultiPingSpreadsheetImportView> m_importSheet;
    QPointer<MultiPingPresetManagerView> m_presetManager;
    // The settings as last seen, so that only changes start the prefill.
    bool m_seenAutoFill;
    bool m_seenBulk;
    std::string m_seenPrefix;
    bool m_seenTerminal;
    bool m_shownOnce = false;
};

} // namespace reelkit
