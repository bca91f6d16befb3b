#pragma once

// The parts of the LUT burn-in page. Private to the page; tests reach them
// through LutBurnInView.

#include <cstdint>
#include <vector>

#include <QWidget>

#include "design/DSSection.h"
#include "stills/lut_burn_in/LutBurnInJob.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QScrollArea;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace reelkit {

class LutBurnInViewModel;
class DSButton;
class DSCheck;
class DSElidedLabel;
class DSMutedNote;
class DSSideBySide;
class DSValueField;

/// The tooltip of a job's row: the failure, the output path (and the
/// warnings below it), or the message or source path.
QString lutBurnInRowHelp(const LutBurnInJob& job);
/// A row's detail line as shown: it wraps after a separator or between
/// the words of a fact, never before a separator.
QString lutBurnInDetailLines(const QString& detail);
/// "Export 12 Stills", "Export 1 Still", "Export 0 Stills".
QString lutBurnInExportTitle(std::int64_t count);
/// Text from outside shown as a tooltip exactly as it is, never as markup.
QString lutBurnInPlainTip(const QString& text);

/// One job's row in the list.
class LutBurnInJobRow : public QWidget {
    Q_OBJECT
public:
    LutBurnInJobRow(LutBurnInViewModel& model, const LutBurnInJob& job, QWidget* parent = nullptr);
    /// The symbol name shown, or "spinner" for the busy indicator.
    QString statusSymbol() const { return m_symbol; }
    DSElidedLabel* nameLabel() const { return m_name; }
    QLabel* detailLabel() const { return m_detail; }
    QToolButton* removeButton() const { return m_remove; }

private:
    QWidget* m_icon;
    QString m_symbol;
    DSElidedLabel* m_name;
    QLabel* m_detail;
    QToolButton* m_remove;
};

/// The "LOG STILLS" column: the count, the rows or the empty state with
/// "Browse…", and the drop target for files and folders.
class LutBurnInListColumn : public QWidget {
    Q_OBJECT
public:
    explicit LutBurnInListColumn(LutBurnInViewModel& model, QWidget* parent = nullptr);
    QLabel* countLabel() const { return m_count; }
    QWidget* emptyState() const { return m_empty; }
    DSButton* browseButton() const { return m_browse; }
    QScrollArea* list() const { return m_scroll; }
    std::vector<LutBurnInJobRow*> rows() const;
    /// Above the settings in a narrow page: the empty state without its
    /// symbol and with less room round it.
    void setCompact(bool compact);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();

    LutBurnInViewModel& m_model;
    QLabel* m_count;
    QWidget* m_empty;
    QWidget* m_emptySymbol;
    DSButton* m_browse;
    QScrollArea* m_scroll;
    QVBoxLayout* m_rows;
};

/// "LUT": choose one, the recent ones, what is loaded and the last error.
class LutBurnInLUTSection : public DSSection {
    Q_OBJECT
public:
    explicit LutBurnInLUTSection(LutBurnInViewModel& model, QWidget* parent = nullptr);
    QToolButton* recentButton() const { return m_recent; }
    QWidget* details() const { return m_details; }
    DSElidedLabel* fileLabel() const { return m_file; }
    QLabel* sizeLabel() const { return m_size; }
    QWidget* titleRow() const { return m_titleRow; }
    QLabel* titleLabel() const { return m_title; }
    DSMutedNote* emptyNote() const { return m_note; }
    QWidget* errorRow() const { return m_errorRow; }
    QLabel* errorLabel() const { return m_error; }

private:
    void refresh();

    LutBurnInViewModel& m_model;
    DSButton* m_select;
    QToolButton* m_recent;
    QWidget* m_details;
    DSElidedLabel* m_file;
    QLabel* m_size;
    QWidget* m_titleRow;
    QLabel* m_title;
    DSMutedNote* m_note;
    QWidget* m_errorRow;
    QLabel* m_error;
};

/// "Output Colorspace": the picker with its SDR and HDR groups, the badge
/// and the banding warning.
class LutBurnInColorSpaceSection : public DSSection {
    Q_OBJECT
public:
    explicit LutBurnInColorSpaceSection(LutBurnInViewModel& model, QWidget* parent = nullptr);
    QComboBox* picker() const { return m_picker; }
    QLabel* badge() const { return m_badge; }
    QWidget* bandingWarning() const { return m_banding; }

private:
    void refresh();

    LutBurnInViewModel& m_model;
    QComboBox* m_picker;
    QLabel* m_badge;
    QWidget* m_banding;
};

/// "Filename": the suffix check and the example name.
class LutBurnInNamingSection : public DSSection {
    Q_OBJECT
public:
    explicit LutBurnInNamingSection(LutBurnInViewModel& model, QWidget* parent = nullptr);
    DSCheck* suffixCheck() const { return m_suffix; }
    DSElidedLabel* example() const { return m_example; }

private:
    void refresh();

    LutBurnInViewModel& m_model;
    DSCheck* m_suffix;
    DSElidedLabel* m_example;
};

/// The bottom bar: output folder, format and JPEG quality, the example
/// name, and export, progress and cancel, or the last summary and "Reveal".
class LutBurnInOutputBar : public QWidget {
    Q_OBJECT
public:
    explicit LutBurnInOutputBar(LutBurnInViewModel& model, QWidget* parent = nullptr);
    DSValueField* folderField() const { return m_folder; }
    DSButton* browseButton() const { return m_browse; }
    DSButton* clearButton() const { return m_clear; }
    QComboBox* formatPicker() const { return m_format; }
    QWidget* qualityGroup() const { return m_quality; }
    QSlider* qualitySlider() const { return m_slider; }
    QLabel* qualityLabel() const { return m_percent; }
    DSElidedLabel* example() const { return m_example; }
    QWidget* runningGroup() const { return m_running; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* countLabel() const { return m_count; }
    DSButton* cancelButton() const { return m_cancel; }
    QLabel* summaryLabel() const { return m_summary; }
    DSButton* revealButton() const { return m_reveal; }
    DSButton* exportButton() const { return m_export; }
    /// The folder and the format and quality, side by side or stacked.
    DSSideBySide* folderRow() const { return m_folderRow; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    /// Stacks the format and quality under the folder where both would not
    /// fit with a field wide enough to read a path.
    void fitFolderRow();

    LutBurnInViewModel& m_model;
    DSSideBySide* m_folderRow;
    QWidget* m_folderPart;
    QWidget* m_options;
    DSValueField* m_folder;
    DSButton* m_browse;
    DSButton* m_clear;
    QComboBox* m_format;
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
    DSButton* m_export;
};

} // namespace reelkit
