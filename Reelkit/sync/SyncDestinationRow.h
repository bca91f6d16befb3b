#pragma once

#include <QWidget>
#include <cstddef>

class QGraphicsOpacityEffect;
class QToolButton;

namespace reelkit {

/// The label column the slot's rows and its destination rows line up on, and
/// where their path fields start (the column and the row's gap).
inline constexpr int syncLabelWidth = 132;
inline constexpr int syncFieldIndent = syncLabelWidth + 12;

class DSBrowseEditable;
class DSElidedLabel;
class DSRow;
class SyncStatusDot;
class SyncViewModel;

/// One destination of a sync slot on the page: the labelled path field
/// with its eye (switch) and remove buttons, and below it the status line
/// of the destination's run state. Shows row `index` of `slot` as the view
/// model has it on every refresh(); `model` must outlive the row.
class SyncDestinationRow : public QWidget {
    Q_OBJECT

public:
    SyncDestinationRow(SyncViewModel& model, int slot, std::size_t index, QWidget* parent = nullptr);

    /// Re-reads the path, switch, state and busy flag of the row's slot.
    void refresh();

    /// @name The parts, for tests
    /// @{
    DSRow* row() const { return m_row; }
    DSBrowseEditable* field() const { return m_field; }
    /// Hidden while the path is blank.
    QToolButton* eyeButton() const { return m_eye; }
    /// Hidden while the slot has a single row.
    QToolButton* removeButton() const { return m_remove; }
    DSElidedLabel* statusText() const { return m_statusText; }
    SyncStatusDot* statusDot() const { return m_dot; }
    /// 1 while the destination is switched on, else 0.5.
    double fieldOpacity() const;
    /// 1 while the destination is switched on, else 0.6.
    double statusOpacity() const;
    /// @}

private:
    QWidget* buildStatusLine();
    /// Removes the row, once the user agrees when it holds a path.
    void removeAsked();

    SyncViewModel& m_model;
    int m_slot;
    std::size_t m_index;
    DSRow* m_row = nullptr;
    DSBrowseEditable* m_field = nullptr;
    QToolButton* m_eye = nullptr;
    QToolButton* m_remove = nullptr;
    SyncStatusDot* m_dot = nullptr;
    DSElidedLabel* m_statusText = nullptr;
    QGraphicsOpacityEffect* m_fieldFade = nullptr;
    QGraphicsOpacityEffect* m_statusFade = nullptr;
};

} // namespace reelkit
