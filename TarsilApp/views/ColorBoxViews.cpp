/*
 * Draws the colour-box composite and provides the controls that place it, restyle its lines and
 * set a picture behind it. The rows keep no settings: an edit copies the model's ProjectState,
 * changes one field and hands the copy back through setState, and stateChanged then runs the row's
 * refresh to show what was kept. The composite view follows the model's image signals and, when
 * zoomable, its zoom, and reads the images from the model as it paints. At fit it paints the
 * picture itself; zoomed in, a canvas inside a scroll area does so instead.
 */
#include "TarsilApp/views/ColorBoxViews.h"

#include <cmath>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include "TarsilApp/ProjectViewModel.h"
#include "TarsilApp/views/AppCheckbox.h"
#include "TarsilApp/views/AppTheme.h"
#include "TarsilApp/views/LabeledRow.h"
#include "TarsilApp/views/NumberField.h"
#include "TarsilApp/views/PanelParts.h"
#include "TarsilApp/views/PanelSync.h"
#include "TarsilApp/views/SegmentedPicker.h"
#include "design/DSIcon.h"
#include "platform/QtText.h"

namespace tarsil::app {
namespace {

using reelkit::qs;

constexpr int colorBoxCompactSliderWidth = 90;
constexpr int colorBoxSliderWidth = 140;
// The scale slider moves in tenths of a percent, the stored precision.
constexpr int colorBoxScaleSliderSteps = 10;
constexpr int colorBoxShiftStep = 5;
// Zooms up to this count as fit, so a rounding error around 1 does not bring up the scroll area.
constexpr double colorBoxZoomedAbove = 1.001;
constexpr double colorBoxMinZoom = 1, colorBoxMaxZoom = 8;
constexpr int colorBoxBoostWidth = 120;
constexpr int colorBoxFileNameWidth = 220;

struct ColorBoxRowText {
    const char* label;
    const char* minusHelp;
    const char* plusHelp;
    const char* fieldHelp;
};

// Indexed by Field(index) in the placement rows, so the order must stay scale, X offset, Y offset.
constexpr ColorBoxRowText colorBoxRowTexts[3] = {
    {"Overlay Scale %", "Shrink 1% (Shift: 5%)", "Grow 1% (Shift: 5%)",
     "100% scales the frame lines to fit the container. Shrink to clear camera OSD text at the "
     "monitor edges."},
    {"Offset X px", "Nudge 1 px left (Shift: 5 px)", "Nudge 1 px right (Shift: 5 px)",
     "Container pixels. Positive moves the frame lines right on the monitor."},
    {"Offset Y px", "Nudge 1 px up (Shift: 5 px)", "Nudge 1 px down (Shift: 5 px)",
     "Container pixels. Positive moves the frame lines down on the monitor."},
};

QColor colorBoxOutline() {
    QColor color = AppTheme::border();
    color.setAlphaF(color.alphaF() * 0.85);
    return color;
}

// The composite fitted into `area` with `inset` points of margin.
QRectF colorBoxFit(QSizeF image, QSizeF area, double inset) {
    // With no picture size there is nothing to scale by, and the division below would be by zero.
    if (image.isEmpty()) return {};
    // The smaller ratio wins, so the whole picture fits. The inset is the total for both sides,
    // and the floor of 1 keeps the scale positive in an area smaller than the inset. For 1920 x
    // 1080 in 960 x 720 with inset 20, the ratios are 940/1920 = 0.49 and 700/1080 = 0.65; the
    // first gives 940 x 528.75, placed at (10, 95.6).
    const double s = std::min(std::max(1.0, area.width() - inset) / image.width(),
                              std::max(1.0, area.height() - inset) / image.height());
    const QSizeF fitted(image.width() * s, image.height() * s);
    return {QPointF((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2),
            fitted};
}

// The reference first, then the overlay, both stretched to the frame
// whatever their own aspect ratio.
void colorBoxDrawComposite(QPainter& painter, const QRectF& frame, const QImage& overlay,
                           const std::optional<QImage>& reference) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (reference) painter.drawImage(frame, *reference);
    painter.drawImage(frame, overlay);
    painter.setPen(QPen(colorBoxOutline(), 1));
    painter.setBrush(Qt::NoBrush);
    // Moved in by half the pen width, so the one-pixel outline lies inside the frame instead of
    // straddling its edge.
    painter.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
}

// The zoomed composite inside the scroll view.
class ColorBoxZoomedCanvas : public QWidget {
public:
    ColorBoxZoomedCanvas(ProjectViewModel& model, QWidget* parent)
        : QWidget(parent)
        , m_model(model) {}

protected:
    // Stretches the composite over the whole widget without fitting it, because updateLayout() has
    // already given the canvas the picture's proportions. The images are read from the model on
    // each paint, so a new image needs an update() to show.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::canvas());
        if (const auto& overlay = m_model.colorBoxPreviewImage())
            colorBoxDrawComposite(painter, QRectF(rect()), *overlay,
                                  m_model.colorBoxReferenceImage());
    }

private:
    ProjectViewModel& m_model;
};

} // namespace

// Rounds to a tenth of a percent before clamping: 92.46 becomes 924.6, then 925, then 92.5. A NaN
// or an infinity gives nullopt, which write() takes as "leave the state alone".
std::optional<double> colorBoxScaleToStore(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return std::clamp(std::round(value * 10) / 10, ImageExportSettings::colorBoxScaleMin,
                      ImageExportSettings::colorBoxScaleMax);
}

// Offsets are kept in whole pixels, with halves rounded away from zero: -12.5 is stored as -13.
// Values that are not finite are refused, as for the scale.
std::optional<double> colorBoxOffsetToStore(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return std::clamp(std::round(value), ImageExportSettings::colorBoxOffsetMin,
                      ImageExportSettings::colorBoxOffsetMax);
}

// Exact comparison works here because Reset writes these very values and the store functions round
// to tenths and whole pixels. The result decides whether Reset is enabled.
bool colorBoxPlacementIsCustom(const ImageExportSettings& settings) {
    // Written so that a NaN compares as different.
    return !(settings.colorBoxScalePercent == 100) || !(settings.colorBoxOffsetX == 0) ||
           !(settings.colorBoxOffsetY == 0);
}

// Lets the slider move the overlay by up to half the container either way: a width of 1920 gives
// -960 to 960. This limits the slider alone; the stored value has its own, separate limits in
// colorBoxOffsetToStore().
int colorBoxOffsetSliderLimit(ColorBoxContainer container, Qt::Orientation axis) {
    return (axis == Qt::Horizontal ? width(container) : height(container)) / 2;
}

// --- Nudge button -----------------------------------------------------------

ColorBoxNudgeButton::ColorBoxNudgeButton(int direction, const QString& help, QWidget* parent)
    : QToolButton(parent)
    , m_direction(direction < 0 ? -1 : 1) {
    setIcon(reelkit::DS::icon(m_direction < 0 ? QStringLiteral("minus") : QStringLiteral("plus"),
                              10, AppTheme::primaryText()));
    setToolTip(help);
    setFixedSize(24, 22);
    setCursor(Qt::PointingHandCursor);
    // Shift belongs to the click that pressed the button, not to whatever is
    // held when the signal is handled.
    connect(this, &QToolButton::clicked, this, [this] {
        // The signal carries a signed step: a minus button clicked with Shift sends -5, without it
        // -1.
        const int step = m_modifiers.testFlag(Qt::ShiftModifier) ? colorBoxShiftStep : 1;
        // Cleared after use, so a later click that comes without a release event, as from click(),
        // counts as a plain step.
        m_modifiers = {};
        Q_EMIT nudged(m_direction * step);
    });
}

void ColorBoxNudgeButton::mouseReleaseEvent(QMouseEvent* event) {
    // Must come before the base call, since QToolButton emits clicked from inside its release
    // handler and the lambda reads the modifiers there.
    m_modifiers = event->modifiers();
    QToolButton::mouseReleaseEvent(event);
}

void ColorBoxNudgeButton::keyReleaseEvent(QKeyEvent* event) {
    // The same order for the keyboard: the space bar clicks the button on its release.
    m_modifiers = event->modifiers();
    QToolButton::keyReleaseEvent(event);
}

// --- Placement rows -----------------------------------------------------------

ColorBoxPlacementRows::ColorBoxPlacementRows(ProjectViewModel& model, bool compact, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (int index = 0; index < 3; ++index) {
        const auto field = Field(index);
        const ColorBoxRowText& text = colorBoxRowTexts[index];
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setFixedWidth(compact ? colorBoxCompactSliderWidth : colorBoxSliderWidth);
        // Set before valueChanged is connected, because a new range can move the slider's value
        // and that move would otherwise be written to the model. The offset sliders get their
        // range in refresh(), as it depends on the container.
        if (field == scale)
            slider->setRange(int(ImageExportSettings::colorBoxScaleMin * colorBoxScaleSliderSteps),
                             int(ImageExportSettings::colorBoxScaleMax * colorBoxScaleSliderSteps));
        auto* minus = new ColorBoxNudgeButton(-1, QString::fromUtf8(text.minusHelp), this);
        auto* plus = new ColorBoxNudgeButton(1, QString::fromUtf8(text.plusHelp), this);
        auto* number = new NumberField(0, field == scale ? 1 : 0, this);
        number->setFixedWidth(64);
        number->setToolTip(QString::fromUtf8(text.fieldHelp));
        m_sliders[index] = slider;
        m_minus[index] = minus;
        m_plus[index] = plus;
        m_fields[index] = number;
        column->addWidget(
            panelRow(QString::fromUtf8(text.label), {slider, minus, plus, number}, this));

        // A scale slider position is in tenths, so 925 is written as 92.5; an offset position is
        // the pixel value itself.
        connect(slider, &QSlider::valueChanged, this, [this, field](int position) {
            write(field,
                  field == scale ? double(position) / colorBoxScaleSliderSteps : double(position));
        });
        // Steps from the stored value, not from the slider position, so an offset past the
        // slider's end moves on from its real value. A stored NaN stays NaN after the addition,
        // and write() then drops it.
        const auto nudge = [this, field](int step) { write(field, stored(field) + step); };
        connect(minus, &ColorBoxNudgeButton::nudged, this, nudge);
        connect(plus, &ColorBoxNudgeButton::nudged, this, nudge);
        connect(number, &NumberField::valueCommitted, this,
                [this, field](double value) { write(field, value); });
    }
    m_reset = new BorderedButton(QStringLiteral("Reset"), false, this);
    m_reset->setToolTip(
        QStringLiteral("Restore fit-to-container placement (100% scale, no offset)"));
    column->addWidget(panelRow(QString(), {m_reset}, this));
    connect(m_reset, &QPushButton::clicked, this, [this] {
        // Three writes, as three separate edits of the set-up.
        for (const auto& [field, value] :
             {std::pair{scale, 100.0}, {offsetX, 0.0}, {offsetY, 0.0}}) {
            // Copied afresh on each pass, so that each write builds on the one before. A single
            // copy taken before the loop would do the same only if it were kept and changed
            // throughout.
            ProjectState state = m_model.state();
            double& target = field == scale     ? state.imageExport.colorBoxScalePercent
                             : field == offsetX ? state.imageExport.colorBoxOffsetX
                                                : state.imageExport.colorBoxOffsetY;
            target = value;
            m_model.setState(state);
        }
    });

    refresh();
    connect(&m_model, &ProjectViewModel::stateChanged, this, &ColorBoxPlacementRows::refresh);
}

double ColorBoxPlacementRows::stored(Field field) const {
    const ImageExportSettings& image = m_model.state().imageExport;
    return field == scale     ? image.colorBoxScalePercent
           : field == offsetX ? image.colorBoxOffsetX
                              : image.colorBoxOffsetY;
}

// The common way in for slider, nudge buttons and number field, so that all three get the same
// rounding and limits. The whole state is copied and handed back with one field changed.
void ColorBoxPlacementRows::write(Field field, double value) {
    const auto kept = field == scale ? colorBoxScaleToStore(value) : colorBoxOffsetToStore(value);
    if (!kept) return;
    ProjectState state = m_model.state();
    (field == scale     ? state.imageExport.colorBoxScalePercent
     : field == offsetX ? state.imageExport.colorBoxOffsetX
                        : state.imageExport.colorBoxOffsetY) = *kept;
    m_model.setState(state);
}

void ColorBoxPlacementRows::refresh() {
    const ImageExportSettings& image = m_model.state().imageExport;
    // The leading 0 is a placeholder that keeps the indices in step with Field; the scale range
    // was fixed in the constructor.
    const int limits[3] = {0, colorBoxOffsetSliderLimit(image.colorBoxContainer, Qt::Horizontal),
                           colorBoxOffsetSliderLimit(image.colorBoxContainer, Qt::Vertical)};
    for (int index = 0; index < 3; ++index) {
        const auto field = Field(index);
        const double value = stored(field);
        QSlider* slider = m_sliders[index];
        // Without this, moving the slider here would run its valueChanged handler and write back
        // to the model. That would do harm when the stored offset lies past the slider's end: the
        // slider stops at its limit, and that limit would replace the real value.
        const QSignalBlocker blocker(slider);
        if (field != scale && slider->maximum() != limits[index])
            slider->setRange(-limits[index], limits[index]);
        const double position = field == scale ? value * colorBoxScaleSliderSteps : value;
        // A value that is not finite has no slider position, so both controls keep what they show.
        // Reset stays enabled in that case, because colorBoxPlacementIsCustom() counts NaN as
        // changed.
        if (std::isfinite(position)) {
            const int clamped = int(std::clamp(std::lround(position), long(slider->minimum()),
                                               long(slider->maximum())));
            if (slider->value() != clamped) slider->setValue(clamped);
        }
        if (std::isfinite(value)) m_fields[index]->setValue(value);
    }
    syncEnabled(m_reset, colorBoxPlacementIsCustom(image));
}

// --- Composite ----------------------------------------------------------------

ColorBoxCompositeView::ColorBoxCompositeView(ProjectViewModel& model, bool zoomable,
                                             QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_zoomable(zoomable) {
    setAcceptDrops(true);
    setMinimumSize(40, 40);
    if (m_zoomable) {
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_scroll->setAlignment(Qt::AlignCenter);
        m_zoomedCanvas = new ColorBoxZoomedCanvas(m_model, m_scroll);
        m_scroll->setWidget(m_zoomedCanvas);
        // The canvas size is what carries the zoom, so the scroll area must not stretch it to the
        // viewport.
        m_scroll->setWidgetResizable(false);
        m_scroll->hide();
        // Drops over the scrolled picture still reach this view.
        m_scroll->viewport()->setAcceptDrops(false);
        connect(&m_model, &ProjectViewModel::colorBoxZoomChanged, this,
                &ColorBoxCompositeView::updateLayout);
    }
    // A new image can change the fitted size, which updateLayout() handles for the scrolled
    // canvas; update() repaints this view, which draws the picture itself at fit.
    const auto repaint = [this] {
        updateLayout();
        update();
    };
    connect(&m_model, &ProjectViewModel::colorBoxPreviewImageChanged, this, repaint);
    connect(&m_model, &ProjectViewModel::colorBoxReferenceImageChanged, this, repaint);
}

// The picture's place at zoom 1, in this view's coordinates. It is empty until there is an
// overlay, which also keeps updateLayout() from opening the scroll area. The inset of 20 or 12
// leaves at least 10 or 6 pixels on each side.
QRectF ColorBoxCompositeView::fittedRect() const {
    const auto& overlay = m_model.colorBoxPreviewImage();
    if (!overlay) return {};
    return colorBoxFit(QSizeF(overlay->size()), QSizeF(size()), m_zoomable ? 20 : 12);
}

void ColorBoxCompositeView::updateLayout() {
    // A view that is not zoomable has no scroll area and no canvas, so nothing below applies to
    // it.
    if (!m_scroll) return;
    const double zoom = m_model.colorBoxZoom();
    const QRectF fitted = fittedRect();
    const bool zoomed = zoom > colorBoxZoomedAbove && !fitted.isEmpty();
    if (zoomed) {
        // isHidden() tells whether this widget itself was hidden, whatever the state of its
        // window. Centring happens on that change alone; later zoom steps leave the scroll
        // position to the user.
        const bool appearing = m_scroll->isHidden();
        m_scroll->setGeometry(rect());
        // The zoom multiplies the fitted size, not the image's own pixels: a fit of 940 x 528.75
        // at zoom 2 gives a canvas of 1880 x 1058. The scroll bars take their ranges from this
        // size, so it has to be set before they are centred.
        m_zoomedCanvas->resize(QSizeF(fitted.size() * zoom).toSize());
        m_scroll->show();
        if (appearing) {
            // A zoom that opens the scroll view starts at the picture's centre.
            for (QScrollBar* bar : {m_scroll->horizontalScrollBar(), m_scroll->verticalScrollBar()})
                bar->setValue((bar->minimum() + bar->maximum()) / 2);
        }
    } else {
        m_scroll->hide();
    }
    // Needed even when the size is unchanged, since a new image of the same shape causes no resize
    // and so no repaint.
    m_zoomedCanvas->update();
}

// Turns a trackpad pinch into zoom. Begin clears the pinch, zoom events accumulate, and end asks
// for a render. Other gestures and events go on to QWidget.
bool ColorBoxCompositeView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture && m_zoomable) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_pinchBaseZoom.reset();
            m_pinchMagnification = 1.0;
            return true;
        case Qt::ZoomNativeGesture:
            // The starting zoom is taken at the first zoom event, so a gesture that never zooms
            // leaves it empty and the end event schedules no render.
            if (!m_pinchBaseZoom) m_pinchBaseZoom = m_model.colorBoxZoom();
            // Each event brings a relative change, so the factors multiply: two events of 0.1 give
            // 1.1 * 1.1 = 1.21, and a start at 2 leads to 2.42. The clamp applies to the result
            // and not to the running factor, so a pinch that went past 8 has to come back by as
            // much before the zoom drops.
            m_pinchMagnification *= 1.0 + gesture->value();
            m_model.setColorBoxZoom(std::clamp(*m_pinchBaseZoom * m_pinchMagnification,
                                               colorBoxMinZoom, colorBoxMaxZoom));
            return true;
        case Qt::EndNativeGesture:
            if (m_pinchBaseZoom) {
                m_pinchBaseZoom.reset();
                m_model.scheduleRender();
            }
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

void ColorBoxCompositeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 4, 4);
    painter.setClipPath(clip);
    painter.fillRect(rect(), AppTheme::canvas());

    const auto& overlay = m_model.colorBoxPreviewImage();
    if (!overlay) {
        // Until the first overlay is rendered: a small busy mark.
        painter.setPen(QPen(AppTheme::secondaryText(), 2));
        const QPointF centre = QRectF(rect()).center();
        // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock. The
        // arc starts at the top and runs 270 degrees, leaving the upper right quarter open.
        painter.drawArc(QRectF(centre - QPointF(7, 7), QSizeF(14, 14)), 90 * 16, 270 * 16);
    } else if (!m_scroll || m_scroll->isHidden()) {
        colorBoxDrawComposite(painter, fittedRect(), *overlay, m_model.colorBoxReferenceImage());
    }

    // The border is drawn without the clip, which would otherwise cut into its rounded corners.
    painter.setClipping(false);
    const bool targeted = m_dropTargeted;
    const double width = targeted ? 2 : 1;
    painter.setPen(QPen(targeted ? AppTheme::accent() : colorBoxOutline(), width));
    painter.setBrush(Qt::NoBrush);
    // Half the pen width inwards on each side keeps the stroke within the widget: 1 pixel for the
    // drop highlight, 0.5 for the normal outline.
    painter.drawRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2),
                            4, 4);
}

void ColorBoxCompositeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateLayout();
}

void ColorBoxCompositeView::dragEnterEvent(QDragEnterEvent* event) {
    // Checks just that there are URLs. Whether the file can be used is known when dropEvent()
    // tries to load it.
    if (!event->mimeData()->hasUrls()) return event->ignore();
    event->acceptProposedAction();
    setDropTargeted(true);
}

void ColorBoxCompositeView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void ColorBoxCompositeView::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the highlight has to be taken down here, before any
    // early return.
    setDropTargeted(false);
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return event->ignore();
    // Only the first of several files becomes the reference.
    if (m_model.loadColorBoxReference(urls.first().toString(QUrl::FullyEncoded).toStdString()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ColorBoxCompositeView::setDropTargeted(bool targeted) {
    if (m_dropTargeted == targeted) return;
    m_dropTargeted = targeted;
    update();
}

// --- Boost row ----------------------------------------------------------------

ColorBoxBoostRow::ColorBoxBoostRow(ProjectViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    m_boost = new SegmentedPicker(this);
    m_boost->addSegment(QStringLiteral("Off"), 1.0);
    m_boost->addSegment(QStringLiteral("2\u00d7"), 2.0);
    m_boost->addSegment(QStringLiteral("3\u00d7"), 3.0);
    m_boost->setFixedPickerWidth(colorBoxBoostWidth);
    m_highVis = new AppCheckbox(QStringLiteral("High-Vis"), this);
    m_highVis->setToolTip(QStringLiteral(
        "High-Vis Color: draw the preview's frame lines in bright yellow at full opacity"));
    auto* row = panelRow(QStringLiteral("Line Boost"), {m_boost, m_highVis}, this);
    row->setToolTip(
        QStringLiteral("Thicken or recolor the frame lines in the preview only \u2014 the "
                       "exported overlay keeps each line's real width and color."));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row);

    // The segment's tag is the boost factor that gets stored, so the segments can change without
    // touching this handler. The signal is the picker's activated, and refresh() sets the picker
    // through syncSegment().
    connect(m_boost, &SegmentedPicker::activated, this, [this](int index) {
        ProjectState state = m_model.state();
        state.imageExport.colorBoxPreviewLineBoost = m_boost->tag(index).toDouble();
        m_model.setState(state);
    });
    // clicked comes from the user and not from setChecked(), so setting the box from refresh()
    // does not write to the state again.
    connect(m_highVis, &QAbstractButton::clicked, this, [this](bool on) {
        ProjectState state = m_model.state();
        state.imageExport.colorBoxPreviewHighVisColor = on;
        m_model.setState(state);
    });
    refresh();
    connect(&m_model, &ProjectViewModel::stateChanged, this, &ColorBoxBoostRow::refresh);
}

void ColorBoxBoostRow::refresh() {
    const ImageExportSettings& image = m_model.state().imageExport;
    syncSegment(m_boost, image.colorBoxPreviewLineBoost);
    syncChecked(m_highVis, image.colorBoxPreviewHighVisColor);
}

// --- Reference row ------------------------------------------------------------

ColorBoxReferenceRow::ColorBoxReferenceRow(ProjectViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    m_load = new BorderedButton(QStringLiteral("Load Reference\u2026"), false, this);
    m_load->setToolTip(QStringLiteral(
        "Show a monitor frame grab (e.g. exported from Livegrade) behind the preview to test-fit "
        "the "
        "overlay against camera OSD text. Dragging an image onto the preview also works."));
    m_clear = new BorderedButton(QStringLiteral("Clear"), false, this);
    m_clear->setToolTip(QStringLiteral("Remove the reference backdrop"));
    m_fileName = panelHint(QString(), this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(m_load);
    row->addWidget(m_clear);
    row->addWidget(m_fileName);
    row->addStretch(1);

    connect(m_load, &QPushButton::clicked, this, [this] { m_model.chooseColorBoxReference(); });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        // The model holds the picture and its URL separately. Both must go: the picture to empty
        // the backdrop, the URL so that refresh() hides the Clear button and the file name.
        m_model.setColorBoxReferenceImage(std::nullopt);
        ProjectState state = m_model.state();
        state.imageExport.colorBoxReferenceURL.reset();
        m_model.setState(state);
    });
    refresh();
    connect(&m_model, &ProjectViewModel::stateChanged, this, &ColorBoxReferenceRow::refresh);
}

void ColorBoxReferenceRow::refresh() {
    const auto& url = m_model.state().imageExport.colorBoxReferenceURL;
    syncVisible(m_clear, url.has_value());
    syncVisible(m_fileName, url.has_value());
    // QUrl decodes the last part of the path, so a URL ending in frame%20grab.png shows as "frame
    // grab.png". Without a URL the name is empty.
    const QString name = url ? QUrl(qs(*url)).fileName() : QString();
    syncText(m_fileName,
             m_fileName->fontMetrics().elidedText(name, Qt::ElideMiddle, colorBoxFileNameWidth));
    // The label may be shortened in the middle to fit its width, so the tooltip carries the full
    // name.
    m_fileName->setToolTip(name);
}

} // namespace tarsil::app
