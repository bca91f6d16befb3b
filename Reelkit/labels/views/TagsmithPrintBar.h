#pragma once

#include <optional>
#include <string>

#include <QWidget>

class QBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace reelkit {

class DSButton;
class TagsmithCopiesStepper;
class TagsmithViewModel;
struct TagsmithUSBDevice;

/// The strip under the page: how many labels are selected, copies, the USB
/// printer, the export menu and the print button; while a print runs, its
/// progress and a Cancel button.
class TagsmithPrintBar : public QWidget {
    Q_OBJECT
public:
    explicit TagsmithPrintBar(TagsmithViewModel& model, QWidget* parent = nullptr);

    /// "Print 2 Labels × 3".
    static QString printTitle(std::size_t selected, int copies);
    /// "QL-800 · A1B2", or the model alone without a serial.
    static QString printerLabel(const TagsmithUSBDevice& device);
    /// The picked printer when it is still there, else the first found.
    std::optional<TagsmithUSBDevice> selectedPrinter() const;

    QLabel* selectionLabel() const { return m_selection; }
    QPushButton* selectAllButton() const { return m_selectAll; }
    QLabel* summaryLabel() const { return m_summary; }
    QToolButton* printerMenu() const { return m_printer; }
    QToolButton* exportMenu() const { return m_export; }
    DSButton* printButton() const { return m_print; }
    QLabel* progressLabel() const { return m_progress; }
    DSButton* cancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void rebuildPrinterMenu();

    TagsmithViewModel& m_model;
    std::optional<std::string> m_printerID;
    QBoxLayout* m_row;
    QWidget* m_summaryBox;
    QWidget* m_controlsBox;
    QLabel* m_selection;
    QPushButton* m_selectAll;
    QLabel* m_summary;
    TagsmithCopiesStepper* m_copies;
    QToolButton* m_printer;
    QToolButton* m_export;
    DSButton* m_print;
    QLabel* m_progress;
    DSButton* m_cancel;
};

} // namespace reelkit
