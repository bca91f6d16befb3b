#pragma once

#include <memory>

#include <QWidget>

#include "core/LogScheduler.h"

class QScrollArea;
class QSplitter;
class QVBoxLayout;

namespace tarsil::app {

class PreviewPanel;
class ProjectViewModel;
class StatusMessageTimer;
class StatusOverlay;

/// The frame-line tool's page: a split view of the settings column (the
/// panels, scrolling, 460 to 600 px wide, 500 at first) and the output
/// column (at least 560 px), in the tool's dark theme, with the status line
/// over the bottom of the page. Narrower than the two columns need, the
/// settings sit above the output, both full width. Every panel works on the
/// one view model.
class ContentView : public QWidget {
    Q_OBJECT

public:
    static constexpr int settingsMinimumWidth = 460;
    static constexpr int settingsIdealWidth = 500;
    static constexpr int settingsMaximumWidth = 600;
    static constexpr int outputMinimumWidth = 560;
    static constexpr int panelSpacing = 32;
    static constexpr int columnInset = 20;
    static constexpr int pageMinimumHeight = 620;
    /// Stacked, the settings keep at least this height above the output;
    /// the page grows (and its window scrolls) rather than squeeze the
    /// preview below its least height. Room for a section of settings: less,
    /// and they read as a peephole of three rows in a page of thirty.
    static constexpr int stackedSettingsMinimumHeight = 380;

    /// `model` must outlive the page. `statusClock` times the status line
    /// (the event loop when null).
    explicit ContentView(ProjectViewModel& model,
                         std::shared_ptr<reelkit::LogScheduler> statusClock = nullptr,
                         QWidget* parent = nullptr);

    QSplitter* splitter() const { return m_splitter; }
    QScrollArea* settingsScroller() const { return m_settingsScroller; }
    /// The output column, where the preview and sensor panels go.
    QWidget* outputColumn() const { return m_outputColumn; }
    StatusOverlay* statusOverlay() const { return m_overlay; }

    /// Appends a panel to the settings column.
    void addSettingsPanel(QWidget* panel);
    /// Appends a panel to the output column, centred.
    void addOutputPanel(QWidget* panel);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void addPanels();
    void showStatus();
    /// `stacked`: the least page height that shows the settings and the
    /// whole output column; side by side, pageMinimumHeight.
    void fitStackedHeight(bool stacked);
    /// Stacked: divides the height between the settings and the output.
    void divideStacked();
    /// Divides once more, after a stacking, when the page shows and its
    /// rows are laid out.
    void dividePending();
    /// The stacked settings' first height: about `wanted`, ended in a gap
    /// between two rows rather than through one.
    int settingsHeightEndingBetweenRows(int wanted) const;
    /// Side by side and until the user moves the divider: the settings at
    /// their ideal width, less what the output column needs to keep the
    /// preview's bar on one line, down to their least.
    void placeDivider();

    ProjectViewModel& m_model;
    QSplitter* m_splitter;
    QScrollArea* m_settingsScroller;
    QVBoxLayout* m_panels;
    QVBoxLayout* m_outputPanels;
    QWidget* m_outputColumn;
    PreviewPanel* m_preview = nullptr;
    StatusOverlay* m_overlay;
    StatusMessageTimer* m_statusTimer;
    bool m_dividePending = false;
    bool m_userDivided = false;
};

} // namespace tarsil::app
