#pragma once

#include <vector>

#include "design/DSSection.h"
#include "planner/CardwiseFormat.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace reelkit {

class CardwiseMenu;
class CardwiseNumberField;
class CardwiseViewModel;
class DSCheck;
class DSInput;

/// The planner page's Project section: project frame rate, headroom,
/// offload speed and verify pass, and the shows with their names and run
/// times. Show lines are kept by position and updated in place, so a name
/// being typed keeps its focus.
class CardwiseProjectSection : public DSSection {
    Q_OBJECT

public:
    CardwiseProjectSection(CardwiseViewModel& model, const CardwiseNumberStyle& style, QWidget* parent = nullptr);

    /// Shows the model's project as it stands.
    void refresh();

private:
    struct ShowLine {
        QWidget* line = nullptr;
        QLabel* number = nullptr;
        DSInput* name = nullptr;
        CardwiseNumberField* runTime = nullptr;
        QToolButton* remove = nullptr;
    };

    QWidget* buildParameters();
    ShowLine makeShowLine(int index);

    CardwiseViewModel& m_model;
    CardwiseNumberStyle m_style;
    CardwiseMenu* m_fps = nullptr;
    CardwiseNumberField* m_headroom = nullptr;
    CardwiseNumberField* m_offload = nullptr;
    DSCheck* m_verify = nullptr;
    QVBoxLayout* m_showLines = nullptr;
    std::vector<ShowLine> m_shows;
};

} // namespace reelkit
