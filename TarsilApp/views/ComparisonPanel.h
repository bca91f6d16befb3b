#pragma once

#include <vector>

#include <QColor>
#include <QWidget>

#include "film/ComparisonFormat.h"
#include "model/CameraRecords.h"

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tarsil::app {

class AppCheckbox;
class Caption;
class FilmConflictButton;
class LabeledRow;
class ProjectViewModel;
class SegmentedPicker;

/// A filled dot in an entry's chart colour.
class PaletteDot : public QWidget {
    Q_OBJECT

public:
    static constexpr int diameter = 10;

    explicit PaletteDot(QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

/// One reference format of the comparison list: its source, mode or
/// aperture, the film extras, the image-circle and remove buttons, and for
/// a film aperture a detail line. It shows whichever entry sits at its
/// position, so removing an entry recolours the rows after it.
class ComparisonRow : public QWidget {
    Q_OBJECT

public:
    ComparisonRow(ProjectViewModel& model, QWidget* parent = nullptr);

    /// The sources every row offers, gathered once per refresh of the panel.
    struct Sources {
        std::vector<CameraModel> cameras;
        std::vector<FilmFormatStandard> filmFormats;
    };

    /// Shows `entry` as the list's row `index` (0-based).
    void showEntry(std::size_t index, const ComparisonFormat& entry, const Sources& sources);

    const reelkit::Uuid& entryID() const noexcept { return m_entry.id; }
    QColor color() const;

    QComboBox* sourcePicker() const { return m_source; }
    QComboBox* modePicker() const { return m_mode; }
    QToolButton* extractionButton() const { return m_extraction; }
    QToolButton* perforationButton() const { return m_perforation; }
    QToolButton* imageCircleButton() const { return m_imageCircle; }
    QToolButton* removeButton() const { return m_remove; }
    QLabel* detailLine() const { return m_detail; }

    /// The row's accessibility label: the camera's name and " reference
    /// format", or for a film aperture its name, role, size, transport,
    /// squeeze and authority.
    static QString accessibilityLabel(const ComparisonFormat& entry);
    /// "24.89 x 18.66 mm  ·  " followed by the chart legend's film text.
    static QString filmRowDetail(const FilmFormatStandard& film, const FilmApertureReference& aperture,
                                 const ComparisonFormat& entry);

private:
    void refreshSource(const Sources& sources);
    void refreshModeOrAperture();
    void refreshFilmExtras();
    void chooseSource(int index);
    void remove();

    ProjectViewModel& m_model;
    ComparisonFormat m_entry;
    int m_number = 1;
    PaletteDot* m_dot = nullptr;
    QComboBox* m_source = nullptr;
    QComboBox* m_mode = nullptr;
    QComboBox* m_aperture = nullptr;
    QToolButton* m_extraction = nullptr;
    QToolButton* m_perforation = nullptr;
    FilmConflictButton* m_conflict = nullptr;
    QToolButton* m_imageCircle = nullptr;
    QToolButton* m_remove = nullptr;
    QLabel* m_detail = nullptr;
};

/// The editing column's "Format Comparison" panel: the reference formats
/// drawn against the current camera in the Compare preview, and the chart's
/// options. Holds no state of its own; main thread only.
class ComparisonPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr std::size_t maximumEntries = 5;

    explicit ComparisonPanel(ProjectViewModel& model, QWidget* parent = nullptr);

    /// Re-reads the view model, touching only the controls that changed.
    void refresh();

    /// The rows in list order.
    const std::vector<ComparisonRow*>& rows() const { return m_rows; }
    QWidget* baseRow() const { return m_baseRow; }
    QToolButton* baseImageCircleButton() const { return m_baseCircle; }
    QLabel* noGeometryNote() const { return m_noGeometry; }
    QPushButton* addButton() const { return m_add; }

private:
    void buildOptionRows(QVBoxLayout* rows);
    void refreshBase();
    void refreshRows();

    ProjectViewModel& m_model;
    QLabel* m_noGeometry = nullptr;
    QWidget* m_baseRow = nullptr;
    QLabel* m_baseName = nullptr;
    QToolButton* m_baseCircle = nullptr;
    QVBoxLayout* m_rowList = nullptr;
    std::vector<ComparisonRow*> m_rows;
    QPushButton* m_add = nullptr;
    SegmentedPicker* m_sources = nullptr;
    QComboBox* m_roleFilter = nullptr;
    QWidget* m_roleFilterLine = nullptr;
    LabeledRow* m_filmStockRow = nullptr;
    AppCheckbox* m_filmStock = nullptr;
    AppCheckbox* m_rulers = nullptr;
    SegmentedPicker* m_units = nullptr;
    QComboBox* m_rulerSize = nullptr;
    AppCheckbox* m_pinLegend = nullptr;
    QComboBox* m_legendSize = nullptr;
    SegmentedPicker* m_chartKind = nullptr;
};

} // namespace tarsil::app
