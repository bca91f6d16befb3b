#pragma once

#include <array>

#include "design/DSSection.h"

class QComboBox;
class QLabel;
class QToolButton;

namespace reelkit {

class DSButton;
class DSCheck;
class DSElidedLabel;
class DSInput;
class DSMutedNote;
class FrameExtractViewModel;

/// The "Target" card of the crop tab: the source size (measured from the
/// selected still, or typed) and the target aspect with its presets menu.
/// Every control writes one settings field at once; showing the model's
/// values never writes.
class FrameExtractTargetSection : public DSSection {
    Q_OBJECT
public:
    /// `model` must outlive the section.
    explicit FrameExtractTargetSection(FrameExtractViewModel& model, QWidget* parent = nullptr);
    DSInput* sourceWidthInput() const { return m_sourceWidth; }
    DSInput* sourceHeightInput() const { return m_sourceHeight; }
    QWidget* typedSource() const { return m_typed; }
    QWidget* measuredSource() const { return m_measured; }
    QLabel* measuredSize() const { return m_measuredSize; }
    DSInput* aspectInput() const { return m_aspect; }
    QToolButton* presetsButton() const { return m_presets; }

private:
    void refresh();

    FrameExtractViewModel& m_model;
    QWidget* m_typed;
    DSInput* m_sourceWidth;
    DSInput* m_sourceHeight;
    QWidget* m_measured;
    QLabel* m_measuredSize;
    DSInput* m_aspect;
    QToolButton* m_presets;
};

/// The "Crop" card of the crop tab: black-bar removal, the crop to the
/// target aspect after it, the batch-wide bar lock with its trims and its
/// measurement, odd sizes and the alignment, with a note on what the chosen
/// combination does.
class FrameExtractCropSection : public DSSection {
    Q_OBJECT
public:
    /// `model` must outlive the section.
    explicit FrameExtractCropSection(FrameExtractViewModel& model, QWidget* parent = nullptr);
    QComboBox* barsPicker() const { return m_bars; }
    DSMutedNote* twoPassNote() const { return m_twoPassNote; }
    DSCheck* cropToAspectCheck() const { return m_cropToAspect; }
    DSCheck* barLockCheck() const { return m_barLock; }
    /// The combination note shown while bars are removed without the lock.
    DSMutedNote* barsNote() const { return m_barsNote; }
    QWidget* barLockRows() const { return m_barLockRows; }
    /// Left, right, top, bottom.
    const std::array<DSInput*, 4>& trimInputs() const { return m_trims; }
    DSButton* measureButton() const { return m_measure; }
    DSElidedLabel* measureNote() const { return m_measureNote; }
    DSCheck* allowOddCheck() const { return m_allowOdd; }
    QComboBox* alignmentPicker() const { return m_alignment; }

private:
    void refresh();

    FrameExtractViewModel& m_model;
    QComboBox* m_bars;
    DSMutedNote* m_twoPassNote;
    DSCheck* m_cropToAspect;
    DSCheck* m_barLock;
    DSMutedNote* m_barsNote;
    QWidget* m_barLockRows;
    std::array<DSInput*, 4> m_trims{};
    DSButton* m_measure;
    DSElidedLabel* m_measureNote;
    DSCheck* m_allowOdd;
    QComboBox* m_alignment;
};

} // namespace reelkit
