#pragma once

#include <vector>

#include <QWidget>

class QGridLayout;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace reelkit {

class DSBrowseEditable;
class DSButton;
class DSCheck;
class DSElidedLabel;
class DSInput;
class DSStatePill;
class DirectoryDropTarget;
class FileComparatorViewModel;

/// The file comparator's page: the action row, the drive list with its
/// reference, the options, the run's progress and the module log. Holds no
/// state of its own beyond the drop highlight.
class FileComparatorView : public QWidget {
    Q_OBJECT

public:
    /// `model` must outlive the page.
    explicit FileComparatorView(FileComparatorViewModel& model, QWidget* parent = nullptr);

    /// The drive list box, which takes dropped folders.
    QWidget* drivesPane() const { return m_pane; }
    /// The rows of the drive list, in list order.
    const std::vector<QWidget*>& driveRows() const { return m_rows; }

private:
    QWidget* buildActionRow();
    QWidget* buildDrives();
    QWidget* buildOptions();
    QWidget* buildProgress();
    QWidget* buildOutput();
    void rebuildRows();
    void refresh();
    void refreshRun();
    /// The line under the bar: what a run checks, or what the last one checked.
    QString statusLine() const;

    FileComparatorViewModel& m_model;
    DSButton* m_clearDrives = nullptr;
    DSButton* m_setReference = nullptr;
    DSElidedLabel* m_referenceText = nullptr;
    QWidget* m_pane = nullptr;
    QVBoxLayout* m_rowColumn = nullptr;
    std::vector<QWidget*> m_rows;
    QLabel* m_emptyText = nullptr;
    DSButton* m_remove = nullptr;
    QLabel* m_count = nullptr;
    std::vector<DSCheck*> m_options;
    DSCheck* m_skipTypes = nullptr;
    DSInput* m_skipTypesText = nullptr;
    DSBrowseEditable* m_logDirectory = nullptr;
    DSStatePill* m_pill = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_statusText = nullptr;
    DSButton* m_run = nullptr;
    DSButton* m_cancel = nullptr;
};

} // namespace reelkit
