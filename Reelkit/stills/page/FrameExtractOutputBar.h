#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QWidget>

class QComboBox;
class QLabel;
class QProgressBar;
class QSlider;

namespace reelkit {

class DSButton;
class DSCheck;
class DSElidedLabel;
class DSInput;
class DSValueField;
class FrameExtractViewModel;
struct FrameExtractJob;
struct FrameExtractSettings;

/// The example output name: "→ " and stem, suffix and planned size joined
/// with "_", then the extension. It never shows the range marker, "_out"
/// or a counter, which only the written file can know.
std::string frameExtractNameExample(const FrameExtractSettings& settings, const std::optional<FrameExtractJob>& selected);

/// "Process 1 Image", "Process 0 Images", "Process 12 Images".
std::string frameExtractProcessTitle(std::int64_t count);

/// The strip under the crop and resize mode: output folder, format and
/// quality, suffix, conflict policy, name parts, the example name and the
/// run controls. Every control writes one settings field at once; its
/// buttons call the view model. Main thread only.
class FrameExtractOutputBar : public QWidget {
    Q_OBJECT

public:
    /// `model` must outlive the bar.
    explicit FrameExtractOutputBar(FrameExtractViewModel& model, QWidget* parent = nullptr);

    /// @name The parts, for tests
    /// @{
    DSValueField* folderField() const { return m_folder; }
    DSButton* browseButton() const { return m_browse; }
    DSButton* clearButton() const { return m_clear; }
    QComboBox* formatPicker() const { return m_format; }
    DSInput* suffixInput() const { return m_suffix; }
    QComboBox* conflictPicker() const { return m_conflict; }
    DSCheck* dimensionsCheck() const { return m_dimensions; }
    DSCheck* logCheck() const { return m_log; }
    QWidget* qualityGroup() const { return m_quality; }
    QSlider* qualitySlider() const { return m_slider; }
    QLabel* qualityPercent() const { return m_percent; }
    DSElidedLabel* nameExample() const { return m_example; }
    QWidget* runningGroup() const { return m_running; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* progressCount() const { return m_count; }
    DSButton* cancelButton() const { return m_cancel; }
    QLabel* summaryLabel() const { return m_summary; }
    DSButton* revealButton() const { return m_reveal; }
    DSButton* processButton() const { return m_process; }
    /// @}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    FrameExtractViewModel& m_model;
    DSValueField* m_folder;
    DSButton* m_browse;
    DSButton* m_clear;
    QComboBox* m_format;
    DSInput* m_suffix;
    QComboBox* m_conflict;
    DSCheck* m_dimensions;
    DSCheck* m_log;
    QWidget* m_quality;
    QSlider* m_slider;
    QLabel* m_percent;
    DSElidedLabel* m_example;
    QWidget* m_running;
    QProgressBar* m_progress;
    QLabel* m_count;
    DSButton* m_cancel;
    QLabel* m_summary;
    DSButton* m_reveal;
    DSButton* m_process;
};

} // namespace reelkit
