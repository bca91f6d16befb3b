#pragma once

#include <QWidget>

#include "model/ComparisonSettings.h"

class QAbstractButton;
class QComboBox;
class QLabel;

namespace tarsil::app {

class NumberField;
class ProjectViewModel;

/// The optional physical size of the user's own camera, shown and typed in
/// millimetres, centimetres or inches, with the photosite pitch that follows
/// from the canvas. The unit belongs to this editor alone: it starts at
/// millimetres each time the editor is made and is never stored.
class CustomGeometryEditor : public QWidget {
    Q_OBJECT

public:
    explicit CustomGeometryEditor(ProjectViewModel& model, QWidget* parent = nullptr);

    CompareScaleUnit unit() const noexcept { return m_unit; }
    void refresh();

private:
    void commitSide(bool width, double typed);

    ProjectViewModel& m_model;
    CompareScaleUnit m_unit = CompareScaleUnit::millimeters;
    QAbstractButton* m_physicalSize = nullptr;
    QWidget* m_sizeRows = nullptr;
    NumberField* m_width = nullptr;
    NumberField* m_height = nullptr;
    QComboBox* m_unitPicker = nullptr;
    NumberField* m_pitch = nullptr;
    QLabel* m_warning = nullptr;
};

} // namespace tarsil::app
