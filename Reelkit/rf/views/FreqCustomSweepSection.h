#pragma once

#include <vector>

#include "design/DSSection.h"
#include "rf/FreqCheckSettings.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace reelkit {

class DSButton;
class DSDivider;
class FreqCheckViewModel;
class FreqNumberField;

/// "Custom Sweep" on the custom profile: the sweep's label and range, why a
/// range cannot be swept, and the saved presets with Load and delete.
class FreqCustomSweepSection : public DSSection {
    Q_OBJECT

public:
    explicit FreqCustomSweepSection(FreqCheckViewModel& model, QWidget* parent = nullptr);

    /// "470.0–698.5 MHz · 8 MHz candidates".
    static QString presetSummary(const FreqCustomPreset& preset);

    QLineEdit* labelField() const { return m_label; }
    FreqNumberField* startField() const { return m_start; }
    FreqNumberField* stopField() const { return m_stop; }
    DSButton* saveButton() const { return m_save; }
    /// The error line; hidden while the range is fine.
    QWidget* errorRow() const { return m_errorRow; }
    QLabel* errorText() const { return m_errorText; }
    /// One row per preset, in list order.
    const std::vector<QWidget*>& presetRows() const { return m_rows; }

private:
    void refresh();
    void rebuildPresets();

    FreqCheckViewModel& m_model;
    QLineEdit* m_label;
    FreqNumberField* m_start;
    FreqNumberField* m_stop;
    DSButton* m_save;
    QWidget* m_errorRow;
    QLabel* m_errorText;
    DSDivider* m_divider;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    std::vector<FreqCustomPreset> m_shown;
    std::vector<QWidget*> m_rows;
};

} // namespace reelkit
