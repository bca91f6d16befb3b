#pragma once

#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "platform/Uuid.h"

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace reelkit {

class DSElidedLabel;
class FrameExtractViewModel;
struct FrameExtractJob;

/// One still of the stills list: a checkable row that selects the still,
/// with its name, its size and a remove button.
class FrameExtractJobRow : public QAbstractButton {
    Q_OBJECT
public:
    FrameExtractJobRow(FrameExtractViewModel& model, const FrameExtractJob& job, QWidget* parent = nullptr);
    const Uuid& jobID() const noexcept { return m_id; }
    DSElidedLabel* nameLabel() const { return m_name; }
    QLabel* sizeLabel() const { return m_size; }
    QToolButton* removeButton() const { return m_remove; }
    /// Follows the view model's selection; silent.
    void showSelected(bool selected);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Uuid m_id;
    DSElidedLabel* m_name;
    QLabel* m_size;
    QToolButton* m_remove;
};

/// The "IMAGES" column of the crop and resize mode: the count, the
/// mixed-size warning, the rows or the empty state, and the drop target.
class FrameExtractListColumn : public QWidget {
    Q_OBJECT
public:
    /// `model` must outlive the column.
    explicit FrameExtractListColumn(FrameExtractViewModel& model, QWidget* parent = nullptr);
    QLabel* countLabel() const { return m_count; }
    QWidget* mixedWarning() const { return m_mixed; }
    QWidget* emptyState() const { return m_empty; }
    QScrollArea* list() const { return m_scroll; }
    std::vector<FrameExtractJobRow*> rows() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    void refreshSelection();

    FrameExtractViewModel& m_model;
    QLabel* m_count;
    QWidget* m_mixed;
    QWidget* m_empty;
    QScrollArea* m_scroll;
    QVBoxLayout* m_rows;
};

} // namespace reelkit
