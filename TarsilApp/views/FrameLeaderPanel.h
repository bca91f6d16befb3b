#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <QWidget>

#include "model/FrameLeader.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;

namespace tarsil::app {

class LabeledRow;
class NumberField;
class ProjectViewModel;
class SegmentedPicker;

/// The leader chart's options: which frame lines and texts it shows and how
/// large, each text's justification, the centre marker, lens circle,
/// Siemens stars, format arrows, ratio labels, sensor area, camera caption
/// and logo, and a reset of the dragged positions. Every control writes a
/// changed copy of the set-up back through the view model; the logo is
/// chosen through the view model's own file panel. Main thread only.
class FrameLeaderPanel : public QWidget {
    Q_OBJECT

public:
    explicit FrameLeaderPanel(ProjectViewModel& model, QWidget* parent = nullptr);

    void refresh();

private:
    /// One editable text of the chart with its size and alignment controls.
    struct TextRow {
        LeaderTextField FrameLeader::*field = nullptr;
        LeaderElementID element = LeaderElementID::title;
        QLineEdit* text = nullptr;
        QComboBox* size = nullptr;
        QToolButton* alignment = nullptr;
    };

    void editLeader(const std::function<void(FrameLeader&)>& change);
    LabeledRow* makeTextRow(const QString& label, LeaderTextField FrameLeader::*field, LeaderElementID element,
                            std::size_t index);
    QComboBox* makeSizePicker(std::int64_t FrameLeader::*field);
    void useProjectTitle();
    void resetLayout();

    ProjectViewModel& m_model;
    std::array<TextRow, 5> m_texts{};
    QPushButton* m_useProject = nullptr;
    QWidget* m_useProjectRow = nullptr;
    QAbstractButton* m_directorPrefix = nullptr;
    QAbstractButton* m_dopPrefix = nullptr;
    QComboBox* m_dopSuffix = nullptr;
    std::array<QAbstractButton*, 3> m_showLines{};
    QAbstractButton* m_centerMarker = nullptr;
    QComboBox* m_centerMarkerSize = nullptr;
    QAbstractButton* m_stars = nullptr;
    QComboBox* m_starFit = nullptr;
    QComboBox* m_starSize = nullptr;
    QWidget* m_starOffsets = nullptr;
    NumberField* m_starX = nullptr;
    NumberField* m_starY = nullptr;
    std::array<QAbstractButton*, 3> m_arrowLines{};
    QComboBox* m_arrowSize = nullptr;
    SegmentedPicker* m_arrowPlacement = nullptr;
    std::array<QAbstractButton*, 3> m_ratioLabels{};
    QComboBox* m_ratioSize = nullptr;
    QAbstractButton* m_sensorArea = nullptr;
    QComboBox* m_sensorSize = nullptr;
    QAbstractButton* m_sensorBorder = nullptr;
    QAbstractButton* m_cameraInfo = nullptr;
    QPushButton* m_removeLogo = nullptr;
    QWidget* m_removeLogoRow = nullptr;
    LabeledRow* m_logoHeightRow = nullptr;
    QSlider* m_logoHeight = nullptr;
    QLabel* m_logoHeightText = nullptr;
    std::vector<std::pair<QComboBox*, std::int64_t FrameLeader::*>> m_sizePickers;
};

} // namespace tarsil::app
