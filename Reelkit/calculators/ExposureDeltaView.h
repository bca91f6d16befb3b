#pragma once

#include <array>

#include <QWidget>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace reelkit {

class CalculatorPanel;
class CalculatorReadout;
class DSCheck;
class DSPageHead;
class DSSegmented;
class DSTabBar;
class ExposureCameraPresetMenu;
class ExposureDefaultEICell;
class ExposureDeltaViewModel;
class ExposureField;
class ScreenNitsTabContent;

/// The exposure-delta page: Camera A against Camera B side by side with
/// the stops each factor contributes and the JSON of the comparison, and
/// the screen-nits tab. Its only own state is the selected tab, which
/// starts on "Exposure Delta" whenever the page is made. `model` must
/// outlive the page.
class ExposureDeltaView : public QWidget {
    Q_OBJECT

public:
    enum class ExposureDeltaTab { delta, screenNits };
    /// Where the content blocks stop in a wide window.
    static constexpr int contentWidth = 900;

    explicit ExposureDeltaView(ExposureDeltaViewModel& model, QWidget* parent = nullptr);

    ExposureDeltaTab activeTab() const { return m_tab; }

private:
    struct SideControls {
        ExposureCameraPresetMenu* preset = nullptr;
        ExposureDefaultEICell* defaults = nullptr;
        ExposureField* fps = nullptr;
        ExposureField* offSpeed = nullptr;
        ExposureField* nd = nullptr;
        ExposureField* shutter = nullptr;
        ExposureField* tStop = nullptr;
        ExposureField* ei = nullptr;
    };

    QWidget* buildCompare();
    QWidget* buildFacts();
    QWidget* buildJson();
    void selectTab(ExposureDeltaTab tab);
    void resetDefaults();
    void refresh();
    void refreshCompare();
    void refreshFacts();
    void refreshJson();

    ExposureDeltaViewModel& m_model;
    ExposureDeltaTab m_tab = ExposureDeltaTab::delta;
    DSPageHead* m_head = nullptr;
    DSCheck* m_quickPresets = nullptr;
    DSTabBar* m_tabs = nullptr;
    QWidget* m_deltaBlock = nullptr;
    ScreenNitsTabContent* m_nitsBlock = nullptr;

    DSSegmented* m_shutterMode = nullptr;
    std::array<SideControls, 2> m_sides;
    std::array<QWidget*, 3> m_defaultsRow{};
    QLabel* m_shutterLabel = nullptr;
    CalculatorPanel* m_validation = nullptr;

    QLabel* m_total = nullptr;
    std::array<CalculatorReadout*, 6> m_facts{};

    QLabel* m_jsonChevron = nullptr;
    QPushButton* m_jsonToggle = nullptr;
    QWidget* m_jsonBox = nullptr;
    QScrollArea* m_jsonScroll = nullptr;
    QLabel* m_jsonText = nullptr;
};

} // namespace reelkit
