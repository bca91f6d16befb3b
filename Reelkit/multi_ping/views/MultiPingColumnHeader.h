#pragma once

#include <QHeaderView>

#include <optional>

#include "multi_ping/views/MultiPingTableMetrics.h"

namespace reelkit {

class MultiPingViewModel;
class MultiPingDeviceTableModel;

/// The device table's header row: painted titles, the sort arrow of the
/// active column, a click that sorts, and on NAME, HOST and STATUS a 6-point
/// handle whose drag writes the column's width into the settings. A drag
/// always measures from the width it started at. MAC neither sorts nor
/// resizes. A title too long for its column takes a line per word.
class MultiPingColumnHeader : public QHeaderView {
    Q_OBJECT
public:
    MultiPingColumnHeader(MultiPingViewModel& viewModel, QWidget* parent = nullptr);

    /// The room the sort arrow takes after its column's title.
    static constexpr double arrowRoom = 16;

    /// The tool tip text of the point `x` (viewport coordinates).
    QString toolTipAt(int x) const;
    /// The room left and right of each title (the table's cell padding).
    double cellPadding() const { return m_cellPadding; }
    void setCellPadding(double padding);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    MultiPingDeviceTableModel* tableModel() const;
    /// The resizable section whose handle lies under `x`, if any.
    int handleSectionAt(int x) const;
    void setColumnWidth(int section, double width);

    MultiPingViewModel& m_viewModel;
    double m_cellPadding = MultiPingTableMetrics::cellPadding;
    int m_pressSection = -1;
    int m_dragSection = -1;
    int m_pressX = 0;
    bool m_dragging = false;
    std::optional<double> m_dragStartWidth;
};

} // namespace reelkit
