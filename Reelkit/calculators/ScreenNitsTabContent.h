#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace reelkit {

class DSRow;
class DSSegmented;
class ExposureDeltaViewModel;
class ScreenNitsField;
class ScreenNitsMenuPicker;

/// The screen-nits tab of the exposure page: the measured wall and the
/// camera in, the EI that puts the patch on middle gray, the nearest
/// standard EI and the ND to the target EI out. Stateless over the view
/// model, which must outlive it.
class ScreenNitsTabContent : public QWidget {
    Q_OBJECT

public:
    ScreenNitsTabContent(ExposureDeltaViewModel& model, int rowLabelWidth, int fieldWidth,
                         QWidget* parent = nullptr);

    /// "2" for 2, "2.8" for 2.8: how a T-stop is named in the picker.
    static QString trimmed(double value);

private:
    QWidget* buildInputs(int rowLabelWidth, int fieldWidth);
    QWidget* buildSolve();
    void refresh();
    void refreshSolve();

    ExposureDeltaViewModel& m_model;
    ScreenNitsField* m_nits = nullptr;
    DSSegmented* m_patch = nullptr;
    ScreenNitsMenuPicker* m_tStop = nullptr;
    ScreenNitsField* m_fps = nullptr;
    DSRow* m_shutterRow = nullptr;
    ScreenNitsField* m_shutter = nullptr;
    QLabel* m_shutterUnit = nullptr;
    DSSegmented* m_meterK = nullptr;
    ScreenNitsMenuPicker* m_targetEI = nullptr;
    DSSegmented* m_shutterMode = nullptr;
    QVBoxLayout* m_solve = nullptr;
};

} // namespace reelkit
