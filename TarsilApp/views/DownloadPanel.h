#pragma once

#include <array>

#include "TarsilApp/views/Section.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

namespace tarsil::app {

class AppCheckbox;
class BorderedButton;
class ColorBoxCompositeView;
class ColorBoxPlacementRows;
class ColorBoxReferenceRow;
class Caption;
class LabeledRow;
class ProjectViewModel;
class SegmentedPicker;

/// One line's FDL protection: "B 10%" and a minus and plus button that step
/// the stored fraction by 0.01 within 0 to 0.49.
class ProtectionStepper : public QWidget {
    Q_OBJECT

public:
    explicit ProtectionStepper(QWidget* parent = nullptr);

    void setValue(QChar line, double value);
    QString text() const;
    QToolButton* decrementButton() const { return m_minus; }
    QToolButton* incrementButton() const { return m_plus; }

Q_SIGNALS:
    /// The user stepped to `value` (not yet held to the range).
    void stepped(double value);

private:
    QLabel* m_label;
    QToolButton* m_minus;
    QToolButton* m_plus;
    double m_value = 0;
};

/// The "Download & Share" panel: the export file name, the camera's
/// frame-line file, still images, the project file, the setup link, the
/// ColorBox overlay and the ASC Framing Decision List. Its buttons call the
/// view model's exports; its fields write through the view model's state.
/// A change of the view model refreshes only the controls whose value
/// differs, so a field keeps its cursor while the user types.
class DownloadPanel : public Section {
    Q_OBJECT

public:
    /// `model` must outlive the panel.
    explicit DownloadPanel(ProjectViewModel& model, QWidget* parent = nullptr);

    /// Which camera-file block shows.
    enum class CameraFileForm { sony, arri, none };
    CameraFileForm cameraFileForm() const { return m_cameraForm; }

    QLineEdit* fileNameField() const { return m_fileName; }
    QToolButton* composeButton() const { return m_compose; }
    SegmentedPicker* sonyLinePicker() const { return m_sonyLine; }
    BorderedButton* sonyButton() const { return m_sonyButton; }
    /// "Export Image…", the panel's main action.
    BorderedButton* exportImageButton() const { return m_exportImage; }
    BorderedButton* arriButton() const { return m_arriButton; }
    BorderedButton* fallbackFileButton() const { return m_fallbackButton; }
    Caption* fallbackCaption() const { return m_fallbackCaption; }
    SegmentedPicker* imageFormatPicker() const { return m_imageFormat; }
    /// The image-options row shown for the current kind.
    LabeledRow* imageOptionsRow() const;
    QSlider* jpegQualitySlider() const { return m_jpegQuality; }
    QLabel* jpegQualityText() const { return m_jpegQualityText; }
    QComboBox* tiffBitDepthPicker() const { return m_tiffBitDepth; }
    QComboBox* tiffCompressionPicker() const { return m_tiffCompression; }
    AppCheckbox* pngTransparentToggle() const { return m_pngTransparent; }
    ColorBoxPlacementRows* colorBoxPlacement() const { return m_placement; }
    QToolButton* compositeDisclosure() const { return m_compositeDisclosure; }
    /// Opens the composite in its own window.
    QToolButton* compositePopoutButton() const { return m_compositePopout; }
    /// The inline composite, its boost and reference rows; shown while the
    /// set-up has the composite preview expanded.
    QWidget* compositeBlock() const { return m_compositeBlock; }
    ColorBoxCompositeView* composite() const { return m_composite; }
    SegmentedPicker* defaultIntentPicker() const { return m_defaultIntent; }
    /// The protection stepper of lines A, B and C (hidden for a disabled line).
    ProtectionStepper* protectionStepper(int lineIndex) const { return m_protection[lineIndex]; }
    QLineEdit* clipNameField() const { return m_clipName; }
    QLineEdit* mediaFileField() const { return m_mediaFile; }
    BorderedButton* fdlButton() const { return m_fdlButton; }
    /// The text under the FDL export button.
    Caption* fdlCaption() const { return m_fdlCaption; }

private:
    void build();
    void buildCameraFile();
    void buildImageRows();
    void buildColorBox();
    void buildFDL();
    void refresh();
    void refreshFileName();
    void refreshCameraFile();
    void refreshImage();
    void refreshFDL();

    ProjectViewModel& m_model;
    CameraFileForm m_cameraForm = CameraFileForm::none;

    QLineEdit* m_fileName = nullptr;
    QToolButton* m_compose = nullptr;
    QWidget* m_sonyBlock = nullptr;
    SegmentedPicker* m_sonyLine = nullptr;
    BorderedButton* m_sonyButton = nullptr;
    BorderedButton* m_exportImage = nullptr;
    QWidget* m_arriBlock = nullptr;
    BorderedButton* m_arriButton = nullptr;
    QWidget* m_fallbackBlock = nullptr;
    BorderedButton* m_fallbackButton = nullptr;
    Caption* m_fallbackCaption = nullptr;
    SegmentedPicker* m_imageFormat = nullptr;
    std::array<LabeledRow*, 4> m_imageOptions{};
    Caption* m_svgCaption = nullptr;
    AppCheckbox* m_pngTransparent = nullptr;
    QSlider* m_jpegQuality = nullptr;
    QLabel* m_jpegQualityText = nullptr;
    QComboBox* m_tiffBitDepth = nullptr;
    QComboBox* m_tiffCompression = nullptr;
    AppCheckbox* m_svgTransparent = nullptr;
    QComboBox* m_container = nullptr;
    ColorBoxPlacementRows* m_placement = nullptr;
    QToolButton* m_compositeDisclosure = nullptr;
    QToolButton* m_compositePopout = nullptr;
    QWidget* m_compositeBlock = nullptr;
    ColorBoxCompositeView* m_composite = nullptr;
    ColorBoxReferenceRow* m_referenceRow = nullptr;
    SegmentedPicker* m_defaultIntent = nullptr;
    std::array<ProtectionStepper*, 3> m_protection{};
    QLineEdit* m_context = nullptr;
    QLineEdit* m_clipName = nullptr;
    QLineEdit* m_mediaFile = nullptr;
    BorderedButton* m_fdlButton = nullptr;
    Caption* m_fdlCaption = nullptr;
};

} // namespace tarsil::app
