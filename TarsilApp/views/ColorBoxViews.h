#pragma once

#include <optional>

#include <QToolButton>
#include <QWidget>

#include "model/ImageExportSettings.h"

class QLabel;
class QScrollArea;
class QSlider;

namespace tarsil::app {

class AppCheckbox;
class BorderedButton;
class LabeledRow;
class NumberField;
class ProjectViewModel;
class SegmentedPicker;

// The rules every placement control writes through: a typed, slid or nudged
// value is dropped when it is no finite number, else rounded and held to the
// range the overlay exporter accepts.

/// One decimal, halves away from zero, within 25...100.
std::optional<double> colorBoxScaleToStore(double value);
/// Whole pixels, halves away from zero, within +-2048 whatever the container.
std::optional<double> colorBoxOffsetToStore(double value);
/// Any of scale, X and Y away from 100 / 0 / 0 (a NaN counts as away).
bool colorBoxPlacementIsCustom(const ImageExportSettings& settings);
/// The offset sliders' reach: half the container's width and height.
int colorBoxOffsetSliderLimit(ColorBoxContainer container, Qt::Orientation axis);

/// A minus or plus button that steps by 1, or by 5 when Shift is held as it
/// is clicked (mouse or keyboard).
class ColorBoxNudgeButton : public QToolButton {
    Q_OBJECT

public:
    ColorBoxNudgeButton(int direction, const QString& help, QWidget* parent = nullptr);

Q_SIGNALS:
    /// `step` is +-1 or +-5.
    void nudged(int step);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    int m_direction;
    Qt::KeyboardModifiers m_modifiers;
};

/// Overlay scale and X/Y offset, each a slider, two nudge buttons and a
/// number field, then a Reset button. `compact` narrows the sliders for the
/// settings column.
class ColorBoxPlacementRows : public QWidget {
    Q_OBJECT

public:
    enum Field { scale, offsetX, offsetY };

    /// `model` must outlive the rows.
    ColorBoxPlacementRows(ProjectViewModel& model, bool compact, QWidget* parent = nullptr);

    QSlider* slider(Field field) const { return m_sliders[field]; }
    ColorBoxNudgeButton* minusButton(Field field) const { return m_minus[field]; }
    ColorBoxNudgeButton* plusButton(Field field) const { return m_plus[field]; }
    NumberField* numberField(Field field) const { return m_fields[field]; }
    BorderedButton* resetButton() const { return m_reset; }

    /// Writes `value` to `field` through the placement rules.
    void write(Field field, double value);

private:
    double stored(Field field) const;
    void refresh();

    ProjectViewModel& m_model;
    QSlider* m_sliders[3] = {};
    ColorBoxNudgeButton* m_minus[3] = {};
    ColorBoxNudgeButton* m_plus[3] = {};
    NumberField* m_fields[3] = {};
    BorderedButton* m_reset = nullptr;
};

/// The rendered overlay over the optional reference picture, fitted into the
/// view; a drop target for a reference picture. A zoomable composite follows
/// the view model's ColorBox zoom: above 1.001 it scrolls.
class ColorBoxCompositeView : public QWidget {
    Q_OBJECT

public:
    /// `model` must outlive the view.
    explicit ColorBoxCompositeView(ProjectViewModel& model, bool zoomable = false,
                                   QWidget* parent = nullptr);

    bool isZoomable() const { return m_zoomable; }
    bool isDropTargeted() const { return m_dropTargeted; }
    /// Where the fitted composite sits (before any zoom); empty without an
    /// overlay picture.
    QRectF fittedRect() const;
    /// Shown while zoomed in.
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateLayout();
    void setDropTargeted(bool targeted);

    ProjectViewModel& m_model;
    bool m_zoomable;
    bool m_dropTargeted = false;
    std::optional<double> m_pinchBaseZoom;
    double m_pinchMagnification = 1.0;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_zoomedCanvas = nullptr;
};

/// "Line Boost": the preview's line-width multiplier and high-visibility
/// colour; the exported overlay never changes with them.
class ColorBoxBoostRow : public QWidget {
    Q_OBJECT

public:
    explicit ColorBoxBoostRow(ProjectViewModel& model, QWidget* parent = nullptr);

    SegmentedPicker* boostPicker() const { return m_boost; }
    AppCheckbox* highVisToggle() const { return m_highVis; }

private:
    void refresh();

    ProjectViewModel& m_model;
    SegmentedPicker* m_boost = nullptr;
    AppCheckbox* m_highVis = nullptr;
};

/// Loading and clearing the reference picture behind the composite.
class ColorBoxReferenceRow : public QWidget {
    Q_OBJECT

public:
    explicit ColorBoxReferenceRow(ProjectViewModel& model, QWidget* parent = nullptr);

    BorderedButton* loadButton() const { return m_load; }
    BorderedButton* clearButton() const { return m_clear; }
    QLabel* fileNameLabel() const { return m_fileName; }

private:
    void refresh();

    ProjectViewModel& m_model;
    BorderedButton* m_load = nullptr;
    BorderedButton* m_clear = nullptr;
    QLabel* m_fileName = nullptr;
};

} // namespace tarsil::app
