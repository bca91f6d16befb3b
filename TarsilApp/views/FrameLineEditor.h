#pragma once

#include <functional>

#include <QWidget>

#include "model/FrameLine.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;

namespace tarsil::app {

class NumberField;
class ProjectViewModel;

/// The editor of one frame line: aspect (preset, none or custom W : H),
/// scaling, the line it fits inside, guides, size, offsets, drawing style
/// and format name. Reads the line afresh on every change of the set-up and
/// writes each edit back through the view model; main thread only.
class FrameLineEditor : public QWidget {
    Q_OBJECT

public:
    FrameLineEditor(ProjectViewModel& model, FrameLineID id, QWidget* parent = nullptr);

    FrameLineID lineID() const noexcept { return m_id; }
    void refresh();

private:
    /// Changes a copy of the line and stores it, without refitting.
    void editLine(const std::function<void(FrameLine&)>& change);
    /// Changes a copy of the line, stores it and refits it.
    void editAndRefit(const std::function<void(FrameLine&)>& change);
    void chooseAspect(double value);
    void chooseFitInside(const QString& value);

    ProjectViewModel& m_model;
    FrameLineID m_id;
    QAbstractButton* m_enabled = nullptr;
    QComboBox* m_aspect = nullptr;
    QWidget* m_customRow = nullptr;
    QWidget* m_customCaption = nullptr;
    NumberField* m_customW = nullptr;
    NumberField* m_customH = nullptr;
    QLabel* m_ratioText = nullptr;
    QAbstractButton* m_aspectLock = nullptr;
    QAbstractButton* m_showLine = nullptr;
    NumberField* m_scaling = nullptr;
    QComboBox* m_fitInside = nullptr;
    QComboBox* m_shading = nullptr;
    QComboBox* m_centerMark = nullptr;
    QComboBox* m_guideColor = nullptr;
    QComboBox* m_guideOpacity = nullptr;
    QWidget* m_safeAreaRow = nullptr;
    QComboBox* m_safeArea = nullptr;
    QComboBox* m_alignCenter = nullptr;
    QWidget* m_sizeGroup = nullptr;
    NumberField* m_frameW = nullptr;
    NumberField* m_frameH = nullptr;
    NumberField* m_offsetLeft = nullptr;
    NumberField* m_offsetTop = nullptr;
    QComboBox* m_style = nullptr;
    QComboBox* m_lineWidth = nullptr;
    QComboBox* m_styleLength = nullptr;
    QLineEdit* m_formatName = nullptr;
};

/// The leader's lens circle: its switch and diameter, the same whichever
/// frame line is being edited.
class LensCircleControls : public QWidget {
    Q_OBJECT

public:
    explicit LensCircleControls(ProjectViewModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    ProjectViewModel& m_model;
    QAbstractButton* m_circle = nullptr;
    QComboBox* m_size = nullptr;
};

} // namespace tarsil::app
