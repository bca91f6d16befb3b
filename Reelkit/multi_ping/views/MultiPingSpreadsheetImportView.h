#pragma once

#include <QDialog>

#include <memory>

#include "multi_ping/model/MultiPingSpreadsheetMapper.h"

class QComboBox;
class QListView;

namespace reelkit {

class DSElidedLabel;
class MultiPingLabel;
class MultiPingSpreadsheetImportViewModel;
class MultiPingSpreadsheetRowsModel;
class MultiPingStepper;
class MultiPingTerminalButton;
class MultiPingTextField;
class MultiPingViewModel;
struct MultiPingTheme;

/// The column-mapping sheet of one spreadsheet import: pick the sheet, the
/// header row and the NAME, HOST and second-address columns, tick rows in
/// the preview, then add them to the list or save them as a preset. It owns
/// its import view model. No key is bound: Escape leaves it open, and the
/// window's close button cancels the import as Close does. It closes itself
/// once the module clears its request.
class MultiPingSpreadsheetImportView : public QDialog {
    Q_OBJECT
public:
    MultiPingSpreadsheetImportView(MultiPingViewModel& viewModel,
                                   MultiPingSpreadsheetImportRequest request,
                                   QWidget* parent = nullptr);
    ~MultiPingSpreadsheetImportView() override;

    const MultiPingSpreadsheetImportRequest& request() const { return m_request; }
    MultiPingSpreadsheetImportViewModel& mapper() { return *m_mapper; }
    /// Its request is gone; the sheet is closing.
    bool isFinished() const { return m_finished; }

    /// "Add n to List" or "Save n as Preset…".
    QString actionTitle() const;
    /// The text the preview shows without rows.
    QString emptyText() const;
    /// "none" for 0, else the number.
    static QString headerRowText(std::int64_t number);

    // The controls, for tests and accessibility tools.
    QComboBox* sheetMenu() const { return m_sheetMenu; }
    MultiPingStepper* headerRowStepper() const { return m_headerRow; }
    QComboBox* nameMenu() const { return m_nameMenu; }
    QComboBox* hostMenu() const { return m_hostMenu; }
    QComboBox* secondHostMenu() const { return m_secondMenu; }
    MultiPingTextField* suffixField() const { return m_suffix; }
    double suffixOpacity() const;
    QString statusText() const;
    DSElidedLabel* fileNameLabel() const { return m_fileName; }
    QListView* preview() const { return m_preview; }
    MultiPingTerminalButton* closeButton() const { return m_close; }
    MultiPingTerminalButton* selectAllButton() const { return m_selectAll; }
    MultiPingTerminalButton* noneButton() const { return m_none; }
    MultiPingTerminalButton* actionButton() const { return m_action; }

    /// Close: the import is cancelled, nothing is remembered.
    void cancelImport();
    /// The action button: hands the ticked rows to the module.
    void completeImport();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    void paintEvent(QPaintEvent* event) override;

private:
    MultiPingTheme theme() const;
    void refreshMapping();
    void refreshRows();
    void refreshTicks();
    void refreshFooter();
    void requestChanged();
    void restyle();

    MultiPingViewModel& m_viewModel;
    MultiPingSpreadsheetImportRequest m_request;
    std::unique_ptr<MultiPingSpreadsheetImportViewModel> m_mapper;
    bool m_finished = false;
    MultiPingLabel* m_title;
    DSElidedLabel* m_fileName;
    MultiPingTerminalButton* m_close;
    QComboBox* m_sheetMenu;
    MultiPingStepper* m_headerRow;
    QComboBox* m_nameMenu;
    QComboBox* m_hostMenu;
    QComboBox* m_secondMenu;
    MultiPingTextField* m_suffix;
    MultiPingLabel* m_status;
    QListView* m_preview;
    MultiPingSpreadsheetRowsModel* m_rows;
    MultiPingTerminalButton* m_selectAll;
    MultiPingTerminalButton* m_none;
    MultiPingTerminalButton* m_action;
};

} // namespace reelkit
