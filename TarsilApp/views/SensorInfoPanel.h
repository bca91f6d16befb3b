#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "cameras/SensorInfo.h"
#include "model/CameraRecords.h"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace tarsil::app {

class ProjectViewModel;

/// The sensor facts as labelled rows, grouped so that a fact and its
/// continuation lines stay together in one column.
namespace SensorInfoRows {
struct Row {
    /// Empty for a continuation line of the row above.
    std::string label;
    std::string value;
    friend bool operator==(const Row&, const Row&) = default;
};
using Group = std::vector<Row>;

std::vector<Group> groups(const SensorInfo& info, CameraManufacturer manufacturer);
/// Whole groups into two columns: a group goes left while the left column
/// holds fewer than half the rows (rounded up).
std::pair<std::vector<Row>, std::vector<Row>> split(const std::vector<Group>& groups);
std::string sensorWindowLabel(const SensorInfo& info, std::int64_t fullW, std::int64_t fullH);
} // namespace SensorInfoRows

/// The read-only facts of the selected sensor mode, under the preview: two
/// columns side by side where they fit, else one column whose long values
/// wrap. Only the text size can be changed here, and it is kept in the set-up.
class SensorInfoPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int columnGap = 28;
    static constexpr int inset = 20;

    explicit SensorInfoPanel(ProjectViewModel& model, QWidget* parent = nullptr);

    QComboBox* textSizePicker() const { return m_sizePicker; }
    /// True while the rows stand in two columns.
    bool isWide() const;
    /// The value texts shown, top to bottom (left column first).
    QStringList valueTexts() const;
    QLabel* emptyText() const { return m_empty; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void chooseLayout();
    QWidget* column(const std::vector<SensorInfoRows::Row>& rows, bool oneLineValues);

    ProjectViewModel& m_model;
    QComboBox* m_sizePicker;
    QLabel* m_empty;
    QVBoxLayout* m_body;
    QWidget* m_wide = nullptr;
    QWidget* m_narrow = nullptr;
};

} // namespace tarsil::app
