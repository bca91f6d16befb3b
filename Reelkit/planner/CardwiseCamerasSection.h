#pragma once

#include <memory>
#include <vector>

#include "design/DSSection.h"
#include "planner/CardwiseFormat.h"

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace reelkit {

class CardwiseCameraRow;
class CardwiseRateTable;
class CardwiseViewModel;
class DSMutedNote;
struct CardwiseResult;

/// The planner page's Cameras section: one camera row per entry, kept by
/// the entry's id and updated in place; the three ways to add cameras; and
/// the drop target for camera-list files, outlined in the accent colour
/// while files are dragged over it. Only the first dropped local file is
/// imported.
class CardwiseCamerasSection : public DSSection {
    Q_OBJECT

public:
    CardwiseCamerasSection(CardwiseViewModel& model, const CardwiseNumberStyle& style, QWidget* parent = nullptr);

    /// Shows the model's rows with their figures from `result` (null: none).
    void refresh(const std::shared_ptr<const CardwiseRateTable>& table, const CardwiseResult* result);
    /// True while a drag of files is over the section.
    bool isDropTargeted() const noexcept { return m_dropTargeted; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setDropTargeted(bool targeted);
    void showImportReading();

    CardwiseViewModel& m_model;
    CardwiseNumberStyle m_style;
    QLabel* m_count = nullptr;
    DSMutedNote* m_empty = nullptr;
    QVBoxLayout* m_rowColumn = nullptr;
    std::vector<CardwiseCameraRow*> m_rows;
    QWidget* m_outline = nullptr;
    QWidget* m_reading = nullptr;
    QLabel* m_readingLabel = nullptr;
    QProgressBar* m_readingBar = nullptr;
    bool m_dropTargeted = false;
};

} // namespace reelkit
