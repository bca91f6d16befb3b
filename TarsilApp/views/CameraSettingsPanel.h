#pragma once

#include <array>

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tarsil::app {

class CustomGeometryEditor;
class LabeledRow;
class NumberField;
class ProjectViewModel;

/// The first panel of the tool's editing column: manufacturer, camera,
/// software variant, resolution tier, mode, codec, raster and squeeze, all
/// chosen through the view model's selection operations; for the user's own
/// camera also its canvas, physical size and the labels it carries on the
/// leader. Holds no state of its own; main thread only.
class CameraSettingsPanel : public QWidget {
    Q_OBJECT

public:
    explicit CameraSettingsPanel(ProjectViewModel& model, QWidget* parent = nullptr);

    /// Re-reads the view model, touching only the controls that changed.
    void refresh();

private:
    enum LabelField { manufacturerLabel, cameraLabel, sensorModeLabel, codecLabel, resolutionLabel };

    QLineEdit* makeLabelField(LabelField which, const QString& name, const QString& placeholder);
    void refreshCustomBlock(bool customMode);

    ProjectViewModel& m_model;
    QComboBox* m_manufacturer = nullptr;
    QComboBox* m_camera = nullptr;
    QWidget* m_captureRow = nullptr;
    QLabel* m_captureProfile = nullptr;
    LabeledRow* m_variantRow = nullptr;
    QComboBox* m_variant = nullptr;
    QWidget* m_customBlock = nullptr;
    QVBoxLayout* m_customLayout = nullptr;
    NumberField* m_canvasW = nullptr;
    NumberField* m_canvasH = nullptr;
    CustomGeometryEditor* m_geometry = nullptr;
    QWidget* m_tierRow = nullptr;
    QComboBox* m_tier = nullptr;
    LabeledRow* m_modeRow = nullptr;
    QComboBox* m_mode = nullptr;
    QComboBox* m_codec = nullptr;
    LabeledRow* m_resolutionRow = nullptr;
    QComboBox* m_resolution = nullptr;
    QComboBox* m_squeeze = nullptr;
    QLabel* m_note = nullptr;
    std::array<QLineEdit*, 5> m_labelFields{};
};

} // namespace tarsil::app
