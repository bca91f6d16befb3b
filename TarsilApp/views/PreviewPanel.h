#pragma once

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "TarsilApp/ProjectViewModel.h"

class QLabel;
class QNativeGestureEvent;
class QScrollArea;
class QTimer;
class QToolButton;
class QPushButton;

namespace tarsil::app {

class AppCheckbox;
class LeaderDragOverlay;
class SegmentedPicker;

/// The small picture of one test image on the test-image buttons; it only
/// mimics what the renderer draws.
class TestSwatch : public QWidget {
    Q_OBJECT

public:
    static constexpr int swatchWidth = 56;
    static constexpr int swatchHeight = 32;

    explicit TestSwatch(TestImage item, QWidget* parent = nullptr);

    TestImage item() const { return m_item; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    /// Paints the swatch of `item` filling `rect`.
    static void paintSwatch(QPainter& painter, const QRectF& rect, TestImage item);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TestImage m_item;
    bool m_selected = false;
};

/// A picture scaled once per size and kept, so repaints and scrolling only
/// copy pixels.
class ScaledPixmapCache {
public:
    /// `image` stretched to `size` (device pixels), smoothly.
    const QPixmap& pixmap(const QImage& image, QSize size);
    /// Lets the scaled picture go; the next pixmap() scales again.
    void clear();

private:
    qint64 m_key = 0;
    QSize m_size;
    QPixmap m_pixmap;
};

/// The preview's middle band: the picture in a rounded viewport 8 px in
/// from every side, fitted 10 px inside it; in compare mode above zoom
/// 1.001 a scroll view of the zoomed chart; in leader mode the drag overlay
/// over the picture; the pinned legend in the bottom-left corner. Pinch and
/// Ctrl+wheel zoom the comparison chart.
class PreviewViewport : public QWidget {
    Q_OBJECT

public:
    static constexpr double bandMargin = 8;
    static constexpr double fitMargin = 10;
    static constexpr double zoomedAbove = 1.001;
    /// One wheel notch zooms as far as one button press.
    static constexpr double wheelStep = 1.25;

    explicit PreviewViewport(ProjectViewModel& model, QWidget* parent = nullptr);
    ~PreviewViewport() override;

    /// The viewport of a band: 8 px less on every side, at least 1 x 1.
    static QSizeF viewportSize(QSizeF band);
    /// The picture fitted 10 px inside the viewport and centred, in
    /// viewport coordinates; positive for any viewport of at least 1 x 1.
    static QRectF fitRect(QSizeF viewport, QSizeF image);
    /// The pinned legend's size: as wide as the fitted chart but at most the
    /// viewport less 20 px; empty where that leaves no width.
    static QSizeF legendSize(QSizeF viewport, QSizeF image, QSizeF legend);

    /// The viewport inside this band.
    QRectF viewportRect() const;
    /// The fitted picture in viewport coordinates; empty without a picture.
    QRectF currentFitRect() const;

    QScrollArea* scrollView() const { return m_scroll; }
    LeaderDragOverlay* overlay() const { return m_overlay; }
    QWidget* legend() const { return m_legend; }
    bool isBusy() const;

    /// The pinch protocol, as gestures and Ctrl+wheel drive it.
    void pinchChanged(double magnification);
    void pinchEnded();
    std::optional<double> pinchBaseZoom() const { return m_pinchBaseZoom; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void placeChildren();
    /// Tells the model how wide the chart shows unzoomed.
    void tellShownWidth();
    bool zoomed() const;
    bool handleGesture(QNativeGestureEvent* event);
    bool handleWheel(QWheelEvent* event);

    ProjectViewModel& m_model;
    /// The model, for telling it at the end that this view is gone.
    QPointer<ProjectViewModel> m_modelAlive;
    /// Hidden by its page or window (not by a minimised window): the model
    /// may have dropped the picture, and the children stay as they were,
    /// so that the page comes back as the user left it.
    bool m_parked = false;
    /// Shown, and counted by the model as showing the preview.
    bool m_showing = false;
    ScaledPixmapCache m_fitted;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_chart = nullptr;
    LeaderDragOverlay* m_overlay = nullptr;
    QWidget* m_legend = nullptr;
    QTimer* m_spinner;
    int m_spinnerAngle = 0;
    std::optional<double> m_pinchBaseZoom;
    double m_pinchMagnification = 1;
    /// Where the zoomed chart was centred, as fractions of its size.
    QPointF m_scrollCentre{0.5, 0.5};
    bool m_centrePending = false;
};

/// The tool's picture area: the mode picker with zoom or desqueeze
/// controls, the preview viewport and the test-image buttons. It exists in
/// the page and, with `isPopout`, as the preview window's whole content;
/// both show the one view model.
class PreviewPanel : public QWidget {
    Q_OBJECT

public:
    PreviewPanel(ProjectViewModel& model, bool isPopout, QWidget* parent = nullptr);

    bool isPopout() const { return m_isPopout; }
    PreviewViewport* viewport() const { return m_viewport; }
    SegmentedPicker* modePicker() const { return m_modePicker; }
    QWidget* zoomControls() const { return m_zoomControls; }
    QToolButton* zoomOutButton() const { return m_zoomOut; }
    QToolButton* zoomInButton() const { return m_zoomIn; }
    QPushButton* fitButton() const { return m_fit; }
    QLabel* zoomReadout() const { return m_zoomReadout; }
    AppCheckbox* desqueezeToggle() const { return m_desqueeze; }
    /// Opens the preview window from the page, or toggles its full screen
    /// inside that window.
    QToolButton* windowButton() const { return m_windowButton; }
    QAbstractButton* testImageButton(TestImage item) const;

    /// "125%": the zoom times 100, halves away from zero.
    static QString zoomText(double zoom);

    /// The least width at which the top bar holds the mode picker and the
    /// controls of any tab on one line; narrower, the controls go below.
    int oneLineWidth() const;

private:
    void refresh();

    ProjectViewModel& m_model;
    bool m_isPopout;
    QWidget* m_bar;
    SegmentedPicker* m_modePicker;
    QWidget* m_tabControls;
    QWidget* m_zoomControls;
    QToolButton* m_zoomOut;
    QLabel* m_zoomReadout;
    QToolButton* m_zoomIn;
    QPushButton* m_fit;
    AppCheckbox* m_desqueeze;
    QToolButton* m_windowButton;
    std::function<void()> m_windowAction;
    PreviewViewport* m_viewport;
    std::vector<QAbstractButton*> m_testImageButtons;
};

} // namespace tarsil::app
