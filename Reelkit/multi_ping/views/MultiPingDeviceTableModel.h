#pragma once

#include <QAbstractTableModel>
#include <QTimer>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "multi_ping/view_model/MultiPingViewModel.h"
#include "multi_ping/views/MultiPingTableMetrics.h"

namespace reelkit {

/// The device list in display order, one row per device and one column
/// per visible table column. It follows the view model's signals: a probe
/// result changes one row; an edited name or host re-sorts once per
/// event-loop pass; results under a sort by a live column re-sort once per
/// repaint batch (`liveResortDelayMs`), the results' rows being painted no
/// sooner; the list's membership or the columns reset it. Main thread.
class MultiPingDeviceTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    /// Whether the row's alert blinks (bool).
    static constexpr int BlinkRole = Qt::UserRole + 1;
    /// How long results under a live sort wait before the rows are
    /// re-sorted: the views paint changed rows and tiles in batches this
    /// long, so re-sorting sooner would move nothing the user sees earlier.
    static constexpr int liveResortDelayMs = 40;

    explicit MultiPingDeviceTableModel(MultiPingViewModel& viewModel, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const std::vector<MultiPingColumnSpec>& columns() const { return m_columns; }
    const MultiPingColumnSpec& columnSpec(int column) const { return m_columns.at(column); }
    /// The device of a row; null outside the rows.
    const MultiPingDevice* deviceAt(int row) const;
    int rowOf(const Uuid& id) const;
    /// The alert colour of a row, when an alert applies.
    std::optional<QColor> alertColorAt(int row) const;
    bool blinksAt(int row) const;
    /// Rows whose alert blinks, ascending.
    std::vector<int> blinkingRows() const;
    /// The cell's text as the table shows it.
    QString cellText(const MultiPingDevice& device, MultiPingColumn column) const;
    /// Hover text of a row: the last error, else name and host; marked up
    /// so that a name such as "<b>" shows as typed.
    static QString rowToolTip(const MultiPingDevice& device);

signals:
    /// Whether any row blinks now.
    void blinkingChanged(bool any);
    /// Sent inside a re-sort's layout change: the rows (new numbering)
    /// that now show another device; every other row kept its device.
    void rowsReordered(const QList<int>& rows);

private:
    struct RowState {
        Uuid id;
        std::size_t position = 0; ///< index into the view model's devices
        std::string name;
        std::string host;
        std::optional<MultiPingLatencyAlert> alert;
    };

    void rebuild();
    void onDeviceChanged(const Uuid& id);
    void onSettingsChanged();
    void onSelectionChanged();
    void scheduleResort();
    void scheduleLiveResort();
    void resort();
    std::vector<RowState> orderedRows() const;
    void refreshAlert(RowState& row);
    void announceBlinking();
    bool sortFollowsResults() const;

    MultiPingViewModel& m_viewModel;
    MultiPingSettings m_settings;
    std::vector<MultiPingColumnSpec> m_columns;
    std::vector<RowState> m_rows;
    std::map<Uuid::Bytes, int> m_rowOf;
    std::optional<Uuid> m_selected;
    int m_blinkCount = 0;
    bool m_announcedBlinking = false;
    bool m_resortPending = false;
    QTimer m_liveResort;
};

} // namespace reelkit
