#pragma once

#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QPointer>

namespace reelkit {

class MHLVerifyViewModel;

/// The Files table: one row per file result the view model's filter
/// admits, scope by scope in report order. Holds only positions into the
/// view model's report, so a drive of hundreds of thousands of files costs
/// two integers a row. Columns: Status, File, Scope, Detail. Main thread.
class MHLVerifyFileTable : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { status, file, scope, detail, columnCount_ };

    /// `model` must outlive the table.
    explicit MHLVerifyFileTable(MHLVerifyViewModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void rebuild();

    MHLVerifyViewModel& m_model;
    /// (scope, file) positions in the report.
    std::vector<std::pair<int, int>> m_rows;
};

} // namespace reelkit
