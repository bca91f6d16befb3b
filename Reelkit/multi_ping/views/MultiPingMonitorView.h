#pragma once

#include <QWidget>

namespace reelkit {

class MultiPingDeviceTableView;
class MultiPingLabel;
class MultiPingPresetBarView;
class MultiPingViewModel;

/// The monitor block of the multi-ping page: a header card (title, RUNNING
/// or IDLE, what is monitored, the last status), the preset bar, the device
/// table (as tall as its rows; the page scrolls) and the UP / DOWN / ERROR /
/// TOTAL counts. Everything is read from the view model; counts are redone
/// at most once per pass of the event loop, however many results arrive.
class MultiPingMonitorView : public QWidget {
    Q_OBJECT
public:
    explicit MultiPingMonitorView(MultiPingViewModel& viewModel, QWidget* parent = nullptr);

    MultiPingPresetBarView* presetBar() const { return m_presetBar; }
    MultiPingDeviceTableView* table() const { return m_table; }
    QString monitoringLine() const;
    QString pillText() const;
    /// "UP: n", "DOWN: n", "ERROR: n" and "TOTAL: n".
    QStringList summaryTexts() const;

    /// "Monitoring <n> hosts with refresh every <interval> seconds", the
    /// interval with at most two significant digits.
    static QString monitoringLine(std::size_t devices, double refreshIntervalSeconds);

private:
    void scheduleRefresh();
    void refresh();
    void restyle();

    MultiPingViewModel& m_viewModel;
    MultiPingLabel* m_title;
    QWidget* m_pill;
    MultiPingLabel* m_monitoring;
    MultiPingLabel* m_status;
    MultiPingPresetBarView* m_presetBar;
    MultiPingDeviceTableView* m_table;
    MultiPingLabel* m_up;
    MultiPingLabel* m_down;
    MultiPingLabel* m_error;
    MultiPingLabel* m_total;
    bool m_refreshPending = false;
};

} // namespace reelkit
