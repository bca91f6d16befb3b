#pragma once

#include <QWidget>

class QVBoxLayout;

namespace tarsil::app {

class FrameLineEditor;
class SegmentedPicker;
class ProjectViewModel;

/// The second panel of the editing column: tabs "Line A", "Line B",
/// "Line C" bound to the view model's selected line, the leader's lens
/// circle, and the editor of the selected line. "Reset" restores only the
/// selected line to its defaults and refits it. Main thread only.
class FrameLineTabsPanel : public QWidget {
    Q_OBJECT

public:
    explicit FrameLineTabsPanel(ProjectViewModel& model, QWidget* parent = nullptr);

    FrameLineEditor* editor() const noexcept { return m_editor; }

private:
    void resetSelectedLine();
    /// Shows the selected tab and, when the selection moved, a new editor.
    void showSelectedLine();

    ProjectViewModel& m_model;
    SegmentedPicker* m_tabs = nullptr;
    QVBoxLayout* m_content = nullptr;
    FrameLineEditor* m_editor = nullptr;
};

} // namespace tarsil::app
