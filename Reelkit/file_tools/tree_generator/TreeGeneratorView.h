#pragma once

#include <vector>

#include <QWidget>

class QVBoxLayout;

namespace reelkit {

class DSButton;
class DSCheck;
class DSSection;
class TreeGeneratorViewModel;

/// The tree generator's page: the folder rows with the active one, the
/// options and actions, and the status log. Holds no state of its own.
class TreeGeneratorView : public QWidget {
    Q_OBJECT

public:
    /// `model` must outlive the page.
    explicit TreeGeneratorView(TreeGeneratorViewModel& model, QWidget* parent = nullptr);

    /// The folder rows, in order.
    const std::vector<QWidget*>& directoryRows() const { return m_rows; }

private:
    QWidget* buildDirectories();
    QWidget* buildOptions();
    QWidget* buildStatus();
    QWidget* buildRow(int index);
    void rebuildRows();
    void refresh();

    TreeGeneratorViewModel& m_model;
    QVBoxLayout* m_rowColumn = nullptr;
    std::vector<QWidget*> m_rows;
    DSButton* m_autoDetect = nullptr;
    DSButton* m_add = nullptr;
    DSCheck* m_skipHidden = nullptr;
    DSButton* m_generate = nullptr;
    DSButton* m_cancel = nullptr;
    DSButton* m_list = nullptr;
};

} // namespace reelkit
