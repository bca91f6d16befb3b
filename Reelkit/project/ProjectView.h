#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

class QLabel;

namespace reelkit {

class DSBrowseEditable;
class DSButton;
class DSCheck;
class DSInput;
class DSLogPanel;
class DSPageHead;
class DSRadio;
class DSSection;
class MultiDateCalendarView;
class ProjectViewModel;
class StartOffsetStepper;
struct ProjectSettings;

/// The project module's page ("Plotwell"): project header, shoot days,
/// day-folder naming and numbering, the folders each day gets, the output
/// directory and the creation of the tree. It holds no project state:
/// every control shows the view model's settings, re-read whenever they
/// change, and writes the user's edits back at once.
///
/// Each control bound to a settings field is named (objectName) after that
/// field's stored key, for example "orig_custom" and "custom_orig".
class ProjectView : public QWidget {
    Q_OBJECT

public:
    struct Options {
        /// Widest the three name fields grow.
        int nameFieldWidth = 420;
    };

    /// `model` must outlive the page.
    explicit ProjectView(ProjectViewModel& model, QWidget* parent = nullptr);
    ProjectView(ProjectViewModel& model, const Options& options, QWidget* parent = nullptr);
    ~ProjectView() override;

    /// @name The parts not named after a settings field
    /// @{
    DSPageHead* pageHead() const { return m_head; }
    DSButton* browseOutputButton() const { return m_browseOutput; }
    DSButton* createButton() const { return m_create; }
    QLabel* previewLabel() const { return m_preview; }
    /// What Create Project still needs; hidden once it can run.
    QLabel* createHint() const { return m_createHint; }
    DSBrowseEditable* outputField() const { return m_output; }
    QLabel* daysSelectedLabel() const { return m_daysSelected; }
    MultiDateCalendarView* calendar() const { return m_calendar; }
    DSButton* todayButton() const { return m_today; }
    DSButton* clearAllButton() const { return m_clearAll; }
    DSInput* startOffsetField() const { return m_offsetField; }
    StartOffsetStepper* startOffsetStepper() const { return m_offsetStepper; }
    /// In the order ymd, mdy, dmy.
    const std::array<DSRadio*, 3>& dateFormatRadios() const { return m_radios; }
    DSLogPanel* logPanel() const { return m_logPanel; }
    /// @}

private:
    struct CheckBinding {
        DSCheck* check;
        bool ProjectSettings::*field;
    };
    struct TextBinding {
        DSInput* input;
        std::string ProjectSettings::*field;
        /// The check that enables the input; none for inputs always enabled.
        bool ProjectSettings::*enabledBy;
    };

    DSSection* buildProjectInfo();
    DSSection* buildDateSelection();
    QWidget* buildMultiDayCard();
    QWidget* buildDateFormatCard();
    DSSection* buildCameraNegative();
    DSSection* buildAudio();
    DSSection* buildTranscodes();
    DSSection* buildDitOutput();
    DSSection* buildActivityLog();

    DSCheck* check(const QString& label, bool ProjectSettings::*field, const char* key);
    DSInput* input(const QString& placeholder, std::string ProjectSettings::*field, const char* key,
                   bool ProjectSettings::*enabledBy = nullptr);
    /// A check and the input it enables, side by side.
    QWidget* customRow(const QString& label, bool ProjectSettings::*enabled, const char* enabledKey,
                       const QString& placeholder, std::string ProjectSettings::*value,
                       const char* valueKey);
    void edit(const std::function<void(ProjectSettings&)>& change);

    void refresh();
    void refreshCreating();
    void refreshStartOffsetText();

    ProjectViewModel& m_model;
    Options m_options;
    std::vector<CheckBinding> m_checks;
    std::vector<TextBinding> m_texts;

    DSPageHead* m_head = nullptr;
    DSButton* m_browseOutput = nullptr;
    DSButton* m_create = nullptr;
    QLabel* m_preview = nullptr;
    QLabel* m_createHint = nullptr;
    DSBrowseEditable* m_output = nullptr;
    QLabel* m_daysSelected = nullptr;
    MultiDateCalendarView* m_calendar = nullptr;
    DSButton* m_today = nullptr;
    DSButton* m_clearAll = nullptr;
    DSInput* m_offsetField = nullptr;
    StartOffsetStepper* m_offsetStepper = nullptr;
    std::array<DSRadio*, 3> m_radios{};
    DSLogPanel* m_logPanel = nullptr;
};

} // namespace reelkit
