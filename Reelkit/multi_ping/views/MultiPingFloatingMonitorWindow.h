#pragma once

#include <QWidget>

#include "multi_ping/view_model/MultiPingViewModel.h"

class QCheckBox;
class QStackedWidget;
class QToolButton;

namespace reelkit {

class MultiPingDeviceTableView;
class MultiPingTileGridView;
class UserDefaults;

/// The floating monitor: a window of its own showing the device table or
/// the tile wall, optionally above other windows. A strip along its top
/// holds the Table/Tiles switch, "Dark" (dark tiles) and "Keep on Top";
/// each writes its setting through the view model, which calls back the
/// MultiPingFloatingMonitor functions. The frame is kept between openings
/// under "MultiPingMonitorWindow". Main thread.
class MultiPingFloatingMonitorWindow : public QWidget, public MultiPingFloatingMonitor {
    Q_OBJECT
public:
    static constexpr const char* frameKey = "MultiPingMonitorWindow";

    /// `frames` keeps the window's frame; null keeps none.
    MultiPingFloatingMonitorWindow(MultiPingViewModel& viewModel, UserDefaults* frames);

    void present() override;
    void fitToContent(bool animated) override;
    void setKeepOnTop(bool keepOnTop) override;
    void setTileDarkMode(bool dark) override;
    void setLayout(MultiPingMonitorLayout layout) override;

    QSize minimumFrameSize() const { return m_minimumFrameSize; }
    QToolButton* tableButton() const { return m_table; }
    QToolButton* tilesButton() const { return m_tiles; }
    QCheckBox* darkBox() const { return m_dark; }
    QCheckBox* keepOnTopBox() const { return m_keepOnTop; }
    MultiPingTileGridView* tileView() const { return m_tileView; }
    QWidget* strip() const { return m_strip; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void restyle();
    void changeSetting(const std::function<void(MultiPingSettings&)>& change);

    MultiPingViewModel& m_viewModel;
    UserDefaults* m_frames;
    QWidget* m_strip;
    QToolButton* m_table;
    QToolButton* m_tiles;
    QCheckBox* m_dark;
    QCheckBox* m_keepOnTop;
    QStackedWidget* m_stack;
    MultiPingDeviceTableView* m_tableView;
    MultiPingTileGridView* m_tileView;
    QSize m_minimumFrameSize{320, 150};
};

} // namespace reelkit
