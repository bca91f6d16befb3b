#pragma once

#include <QDialog>
#include <QPointer>

#include <chrono>

class QListView;
class QStackedWidget;

namespace reelkit {

class MultiPingLabel;
class MultiPingPresetListModel;
class MultiPingPresetDeviceModel;
class MultiPingSpreadsheetImportView;
class MultiPingTerminalButton;
class MultiPingViewModel;
struct MultiPingTheme;

/// The preset manager: every saved preset by name, the selected one's
/// devices, and New, Duplicate, Rename, Delete, Import and the three
/// exports. It never loads a preset into the list. The list, the selection
/// and every operation are the view model's; the manager closes itself when
/// the view model no longer presents it, and shows the spreadsheet import
/// for a preset over itself while one is asked for.
class MultiPingPresetManagerView : public QDialog {
    Q_OBJECT
public:
    explicit MultiPingPresetManagerView(MultiPingViewModel& viewModel, QWidget* parent = nullptr);
    ~MultiPingPresetManagerView() override;

    bool isFinished() const { return m_finished; }

    /// "1 device", "2 devices", "0 devices".
    static QString deviceCount(std::size_t count);
    /// "Updated " and the date in the user's locale: abbreviated month and
    /// short time.
    static QString updatedText(std::chrono::system_clock::time_point date, const QLocale& locale);

    // The controls, for tests and accessibility tools.
    MultiPingTerminalButton* button(const QString& title) const;
    QListView* presetList() const { return m_list; }
    QListView* deviceTable() const { return m_devices; }
    /// The detail's texts: name, update line and count; or "NO PRESET
    /// SELECTED"; with "NO DEVICES" for an empty preset.
    QStringList detailTexts() const;
    MultiPingSpreadsheetImportView* importSheet() const;

    /// "New": asks for a name and saves the current list as a new preset.
    void createPreset();
    /// "Close".
    void closeManager();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    void paintEvent(QPaintEvent* event) override;

private:
    MultiPingTheme theme() const;
    void refresh();
    void restyle();
    void presentedChanged();
    void presentImport();

    MultiPingViewModel& m_viewModel;
    bool m_finished = false;
    bool m_reloadedOnShow = false;
    std::vector<MultiPingTerminalButton*> m_buttons;
    MultiPingLabel* m_title;
    QListView* m_list;
    MultiPingPresetListModel* m_presetModel;
    QStackedWidget* m_detail;
    MultiPingLabel* m_noSelection;
    MultiPingLabel* m_name;
    MultiPingLabel* m_updated;
    MultiPingLabel* m_count;
    QStackedWidget* m_table;
    MultiPingLabel* m_noDevices;
    QListView* m_devices;
    MultiPingPresetDeviceModel* m_deviceModel;
    QPointer<MultiPingSpreadsheetImportView> m_importSheet;
};

} // namespace reelkit
