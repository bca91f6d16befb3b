#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QImage>
#include <QObject>
#include <QScrollArea>
#include <QWidget>

class QLabel;

namespace reelkit {

class DSButton;
class TagsmithZoomCanvas;

/// The zoom of one hosting view: a multiplier on top of the fit scale,
/// 1.0 (fit) to 8.0. Every writer is clamped.
class TagsmithZoom : public QObject {
    Q_OBJECT
public:
    static constexpr double minimum = 1.0;
    static constexpr double maximum = 8.0;
    static constexpr double step = 1.25;

    explicit TagsmithZoom(QObject* parent = nullptr)
        : QObject(parent) {}
    double value() const noexcept { return m_value; }
    void setValue(double value);
    void zoomIn() { setValue(m_value * step); }
    void zoomOut() { setValue(m_value / step); }
    void fit() { setValue(1.0); }
    bool canZoomIn() const noexcept { return m_value < 7.999; }
    bool canZoomOut() const noexcept { return m_value > 1.001; }
    /// Whether the preview scrolls instead of fitting.
    bool isZoomed() const noexcept { return m_value > 1.001; }
    /// "125%": the value in percent, halves away from zero.
    QString percentText() const;

Q_SIGNALS:
    void changed(double value);

private:
    double m_value = 1.0;
};

/// Label images stacked top to bottom, 8 apart, drawn dot for dot (no
/// smoothing) at the scale that fits them into the area, times the zoom;
/// above a zoom of 1.001 the padded stack scrolls. Pinch and Ctrl+wheel zoom.
class TagsmithZoomablePreview : public QScrollArea {
    Q_OBJECT
public:
    TagsmithZoomablePreview(TagsmithZoom& zoom, double padding, QWidget* parent = nullptr);
    /// PNG bytes; those that do not decode or are empty are left out.
    void setImages(const std::vector<std::vector<std::uint8_t>>& images);
    const std::vector<QImage>& images() const noexcept { return m_images; }

    /// Points per image pixel that fit `images` into `available`, never
    /// below 0.0001.
    static double fitScale(const std::vector<QImage>& images, QSizeF available, double padding);
    double currentFitScale() const;

    /// One change of a pinch, `magnification` relative to the pinch's start.
    void pinch(double magnification);
    void endPinch();
    std::optional<double> pinchBase() const noexcept { return m_pinchBase; }

protected:
    bool viewportEvent(QEvent* e) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    TagsmithZoom& m_zoom;
    double m_padding;
    std::vector<QImage> m_images;
    TagsmithZoomCanvas* m_canvas;
    std::optional<double> m_pinchBase;
    double m_gestureMagnification = 1.0;
};

/// Zoom out, the percentage, zoom in and "Fit".
class TagsmithZoomControls : public QWidget {
    Q_OBJECT
public:
    explicit TagsmithZoomControls(TagsmithZoom& zoom, QWidget* parent = nullptr);
    QLabel* percentLabel() const { return m_percent; }

private:
    void refresh();

    TagsmithZoom& m_zoom;
    QWidget* m_out;
    QLabel* m_percent;
    QWidget* m_in;
    DSButton* m_fit;
};

} // namespace reelkit
