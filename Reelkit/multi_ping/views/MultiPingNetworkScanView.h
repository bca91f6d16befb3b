#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "multi_ping/scan/MultiPingNetworkScanViewModel.h"
#include "multi_ping/views/MultiPingTheme.h"

class QComboBox;
class QLabel;
class QListView;
class QProgressBar;
class QVBoxLayout;

namespace reelkit {

class MultiPingLabel;
class MultiPingTerminalButton;
class MultiPingTextField;
class MultiPingViewModel;
class MultiPingScanResultsModel;

/// Ticked scan results as devices: named by host name, or by address when
/// there is none or when an earlier host of the batch took the name (case
/// folded); each new, waiting, with the MAC the scan found.
struct MultiPingScanImportBuilder {
    static std::vector<MultiPingDevice> devices(const std::vector<MultiPingScanHost>& hosts);
};

/// The "Scan Network" sheet: pick an interface, edit the range, sweep it,
/// tick the hosts found and import them. It owns its scan view model, so
/// each opening starts empty. Escape does nothing; the window's close
/// button acts as Close: it cancels the scan and returns at once.
class MultiPingNetworkScanView : public QDialog {
    Q_OBJECT
public:
    /// Adds the devices to the module's list; true when the sheet may close.
    using Import = std::function<bool(std::vector<MultiPingDevice>)>;
    /// How the scan view model reaches the network; live when empty.
    struct ScanDependencies {
        MultiPingNetworkScanViewModel::DiscoverInterfaces discoverInterfaces;
        std::optional<MultiPingNetworkScanner::Dependencies> scanner;
        MultiPingNetworkScanViewModel::Launcher launcher;
    };

    MultiPingNetworkScanView(MultiPingViewModel& viewModel, Import import,
                             ScanDependencies dependencies = {}, QWidget* parent = nullptr);
    ~MultiPingNetworkScanView() override;

    MultiPingNetworkScanViewModel& scan() { return *m_scan; }

    // The controls, for the page's tests and for accessibility tools.
    QComboBox* interfaceMenu() const { return m_interfaceMenu; }
    QLabel* interfacePlaceholder() const;
    MultiPingTextField* fromField() const { return m_from; }
    MultiPingTextField* toField() const { return m_to; }
    MultiPingTerminalButton* resetButton() const { return m_reset; }
    MultiPingTerminalButton* scanButton() const { return m_scanButton; }
    MultiPingTerminalButton* cancelButton() const { return m_cancel; }
    MultiPingTerminalButton* closeButton() const { return m_close; }
    MultiPingTerminalButton* selectAllButton() const { return m_selectAll; }
    MultiPingTerminalButton* noneButton() const { return m_none; }
    MultiPingTerminalButton* importButton() const { return m_import; }
    QListView* results() const { return m_results; }
    QProgressBar* progressBar() const { return m_progress; }
    QString statusText() const;
    /// The text the empty table shows.
    QString emptyText() const;

    /// Ticks the ticked hosts into the device list (Import Selected).
    void importSelected();
    /// Close: cancels the scan and leaves the sheet.
    void closeSheet();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
    void paintEvent(QPaintEvent* event) override;

private:
    MultiPingTheme theme() const;
    void refresh();
    void refreshInterfaces();
    void restyle();

    MultiPingViewModel& m_viewModel;
    Import m_importDevices;
    std::unique_ptr<MultiPingNetworkScanViewModel> m_scan;
    bool m_refreshedInterfaces = false;
    bool m_closing = false;
    MultiPingLabel* m_title;
    QComboBox* m_interfaceMenu;
    MultiPingLabel* m_noInterface;
    MultiPingLabel* m_fromLabel;
    MultiPingLabel* m_toLabel;
    MultiPingTextField* m_from;
    MultiPingTextField* m_to;
    MultiPingTerminalButton* m_reset;
    MultiPingTerminalButton* m_scanButton;
    MultiPingTerminalButton* m_cancel;
    MultiPingTerminalButton* m_close;
    MultiPingLabel* m_message;
    MultiPingLabel* m_status;
    QProgressBar* m_progress;
    QWidget* m_warnings;
    QVBoxLayout* m_warningLines;
    QWidget* m_columnHeader;
    QListView* m_results;
    MultiPingScanResultsModel* m_model;
    MultiPingTerminalButton* m_selectAll;
    MultiPingTerminalButton* m_none;
    MultiPingTerminalButton* m_import;
    std::vector<QWidget*> m_sections;
};

} // namespace reelkit
