/*
 * Shows a vertical stack of PNG images, scaled to fit the view and then multiplied by a zoom
 * factor. That factor lives in a TagsmithZoom which the preview and the zoom controls both refer
 * to but do not own. Wheel, pinch and buttons only change the factor; its changed signal then
 * makes the preview lay itself out again and the controls refresh. The canvas draws straight from
 * the preview's image list, so new images or a new scale need a relayout to show.
 */
#include "labels/views/TagsmithZoomablePreview.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include "design/DSButton.h"
#include "design/DSIcon.h"
#include "design/DSText.h"
#include "design/DSTokens.h"

namespace reelkit {

// Listeners hear only real changes: at the maximum, a further zoom in clamps to the same value and
// emits nothing.
void TagsmithZoom::setValue(double value) {
    const double clamped = std::clamp(value, minimum, maximum);
    if (clamped == m_value) return;
    m_value = clamped;
    emit changed(m_value);
}

QString TagsmithZoom::percentText() const {
    return QStringLiteral("%1%").arg(static_cast<long long>(std::round(m_value * 100)));
}

/// The drawn stack of images.
class TagsmithZoomCanvas : public QWidget {
public:
    explicit TagsmithZoomCanvas(QWidget* parent)
        : QWidget(parent) {}
    // Borrowed from the preview and dereferenced unchecked, so it has to be set before the first
    // measure or paint.
    const std::vector<QImage>* images = nullptr;
    double scale = 1.0;
    double padding = 0;

    // The widest image sets the width, while heights add up. Two images of 100 by 50 at scale 2
    // give 200 by 208, as the gap of 8 is not scaled.
    QSizeF stackSize() const {
        double width = 0, height = 0;
        for (const auto& image : *images) {
            width = std::max(width, image.width() * scale);
            height += image.height() * scale;
        }
        // The test also keeps the unsigned size() - 1 from wrapping round when there are no
        // images.
        if (images->size() >= 2) height += 8.0 * static_cast<double>(images->size() - 1);
        return {width, height};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Without smoothing, enlarged pixels keep hard edges instead of blurring.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const QSizeF stack = stackSize();
        double y = (height() - stack.height()) / 2;
        for (const auto& image : *images) {
            const QSizeF size(image.width() * scale, image.height() * scale);
            const QRectF target((width() - size.width()) / 2, y, size.width(), size.height());
            // Gives transparent parts of an image a white ground rather than the page colour.
            painter.fillRect(target, Qt::white);
            painter.drawImage(target, image);
            // The gap has to equal the one in stackSize and fitScale, or the stack is no longer
            // centred and may not fit.
            y += size.height() + 8;
        }
    }
};

TagsmithZoomablePreview::TagsmithZoomablePreview(TagsmithZoom& zoom, double padding,
                                                 QWidget* parent)
    : QScrollArea(parent)
    , m_zoom(zoom)
    , m_padding(padding)
    , m_canvas(new TagsmithZoomCanvas(this)) {
    setFrameShape(QFrame::NoFrame);
    // relayout sizes the canvas itself; a resizable widget would be resized by the scroll area
    // instead.
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    m_canvas->images = &m_images;
    m_canvas->padding = padding;
    setWidget(m_canvas);
    viewport()->setAutoFillBackground(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    viewport()->setPalette(palette);
    m_canvas->setAutoFillBackground(false);
    viewport()->grabGesture(Qt::PinchGesture);
    connect(&m_zoom, &TagsmithZoom::changed, this, [this] {
        // Has to come first, since the scroll ranges halved below follow the canvas size. A canvas
        // 900 wide in a view of 500 has a range of 400 and starts at 200.
        relayout();
        // A zoom from the fitted view starts centred.
        horizontalScrollBar()->setValue(horizontalScrollBar()->maximum() / 2);
        verticalScrollBar()->setValue(verticalScrollBar()->maximum() / 2);
    });
    relayout();
}

// Replaces the whole list, keeping the order given. Data that does not decode as PNG is left out
// without notice, so fewer images may show than were passed.
void TagsmithZoomablePreview::setImages(const std::vector<std::vector<std::uint8_t>>& images) {
    m_images.clear();
    for (const auto& bytes : images) {
        QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "PNG");
        if (!image.isNull() && image.width() > 0 && image.height() > 0)
            m_images.push_back(std::move(image));
    }
    relayout();
}

// Takes the tighter of the two directions. Two images of 400 by 100 in an area of 840 by 268 with
// padding 20 allow 800 / 400 = 2 across but (268 - 40 - 8) / 200 = 1.1 down, so the result is 1.1.
double TagsmithZoomablePreview::fitScale(const std::vector<QImage>& images, QSizeF available,
                                         double padding) {
    double widest = images.empty() ? 1.0 : 0.0;
    double total = 0;
    for (const auto& image : images) {
        widest = std::max(widest, static_cast<double>(image.width()));
        total += image.height();
    }
    const double gaps = images.size() >= 2 ? 8.0 * static_cast<double>(images.size() - 1) : 0;
    const double horizontal = (available.width() - 2 * padding) / std::max(1.0, widest);
    const double vertical = (available.height() - 2 * padding - gaps) / std::max(1.0, total);
    // An area smaller than its padding gives a negative quotient; the floor keeps the scale
    // positive.
    return std::max(0.0001, std::min(horizontal, vertical));
}

double TagsmithZoomablePreview::currentFitScale() const {
    // The maximum viewport size leaves scroll bars out of account, so their coming and going does
    // not alter the fit.
    return fitScale(m_images, QSizeF(maximumViewportSize()), m_padding);
}

void TagsmithZoomablePreview::relayout() {
    const QSize area = maximumViewportSize();
    m_canvas->scale = currentFitScale() * m_zoom.value();
    if (!m_zoom.isZoomed()) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The fitted canvas covers the whole view, and its paintEvent centres the stack in it.
        m_canvas->resize(area);
    } else {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        const QSizeF stack = m_canvas->stackSize();
        // Never smaller than the view, so a stack that is still narrow or low stays centred.
        // Rounding up keeps the last part of a pixel: 600.4 plus twice 20 becomes 641.
        m_canvas->resize(
            std::max(area.width(), static_cast<int>(std::ceil(stack.width() + 2 * m_padding))),
            std::max(area.height(), static_cast<int>(std::ceil(stack.height() + 2 * m_padding))));
    }
    // The scale or the images can change while the canvas keeps its size, and then the resize
    // alone would not repaint it.
    m_canvas->update();
}

// Takes the magnification since the pinch began, not since the last step, and applies it to the
// zoom held at the first call. From a zoom of 2, steps of 1.1 and 1.2 give 2.2 and 2.4;
// multiplying the current zoom would compound them to 2.64.
void TagsmithZoomablePreview::pinch(double magnification) {
    const double base = m_pinchBase.value_or(m_zoom.value());
    m_pinchBase = base;
    m_zoom.setValue(magnification * base);
}

void TagsmithZoomablePreview::endPinch() {
    m_pinchBase.reset();
    m_gestureMagnification = 1.0;
}

bool TagsmithZoomablePreview::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            // Drops the base and magnification of an earlier pinch that may not have reported its
            // end.
            endPinch();
            return true;
        case Qt::ZoomNativeGesture:
            // Qt reports each step as a change; the pinch works from the
            // magnification since its start.
            m_gestureMagnification *= 1.0 + gesture->value();
            // Small steps still add up: at 0.004 each, two reach about 1.008 and are held back,
            // the third reaches about 1.012 and zooms.
            if (std::abs(m_gestureMagnification - 1.0) >= 0.01) pinch(m_gestureMagnification);
            return true;
        case Qt::EndNativeGesture:
            endPinch();
            return true;
        default:
            break;
        }
    }
    return QScrollArea::event(event);
}

bool TagsmithZoomablePreview::viewportEvent(QEvent* e) {
    // Events for the viewport arrive here and not in event(), so native gestures are passed on to
    // the one handler.
    if (e->type() == QEvent::NativeGesture) return event(e);
    if (e->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(e);
        // Only a wheel turn with this modifier zooms, and it is consumed so that the view does not
        // scroll as well.
        if (wheel->modifiers() & Qt::ControlModifier) {
            const int delta = wheel->angleDelta().y();
            if (delta > 0) m_zoom.zoomIn();
            if (delta < 0) m_zoom.zoomOut();
            return true;
        }
    }
    return QScrollArea::viewportEvent(e);
}

void TagsmithZoomablePreview::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // The fit depends on the view's size, so the scale is worked out anew while the zoom factor
    // stays as it was.
    relayout();
}

void TagsmithZoomablePreview::paintEvent(QPaintEvent* event) {
    QScrollArea::paintEvent(event);
    // A scroll area's paint events are for its viewport, so the painter has to open on that and
    // not on the widget itself.
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(DS::Color::border1(), 1));
    // Half a pixel inwards puts the one-pixel line on whole pixels and keeps it inside the view.
    painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

// --- Zoom controls ------------------------------------------------------------------

namespace detail {

QToolButton* tagsmithZoomButton(const QString& symbol, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(DS::icon(symbol, 14, DS::Color::text2()));
    // Without an icon the button falls back to a sign: a symbol starting with "m", as in "minus",
    // gets the minus and any other the plus.
    if (!DS::hasIcon(symbol))
        button->setText(symbol.startsWith(u'm') ? QStringLiteral("\u2212") : QStringLiteral("+"));
    button->setToolTip(help);
    DS::setAccessibleName(button, help);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace detail

TagsmithZoomControls::TagsmithZoomControls(TagsmithZoom& zoom, QWidget* parent)
    : QWidget(parent)
    , m_zoom(zoom) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* out = detail::tagsmithZoomButton(QStringLiteral("minus.magnifyingglass"),
                                           QStringLiteral("Zoom out"), this);
    m_out = out;
    m_percent = DS::makeLabel({}, DS::Font::monoSmall(), DS::Color::text2(), this);
    // A fixed width keeps the buttons from shifting as the percentage gains or loses a digit.
    m_percent->setFixedWidth(44);
    m_percent->setAlignment(Qt::AlignCenter);
    auto* in = detail::tagsmithZoomButton(QStringLiteral("plus.magnifyingglass"),
                                          QStringLiteral("Zoom in"), this);
    m_in = in;
    m_fit = new DSButton(QStringLiteral("Fit"), DSButton::Variant::neutral, {{}, true}, this);
    m_fit->setToolTip(QStringLiteral("Fit the label to the view"));
    row->addWidget(out);
    row->addWidget(m_percent);
    row->addWidget(in);
    row->addWidget(m_fit);
    connect(out, &QToolButton::clicked, &m_zoom, &TagsmithZoom::zoomOut);
    connect(in, &QToolButton::clicked, &m_zoom, &TagsmithZoom::zoomIn);
    connect(m_fit, &DSButton::clicked, &m_zoom, &TagsmithZoom::fit);
    connect(&m_zoom, &TagsmithZoom::changed, this, &TagsmithZoomControls::refresh);
    // The signal reports changes only, so the first text and button states have to be set here.
    refresh();
}

void TagsmithZoomControls::refresh() {
    m_percent->setText(m_zoom.percentText());
    m_out->setEnabled(m_zoom.canZoomOut());
    m_in->setEnabled(m_zoom.canZoomIn());
    m_fit->setEnabled(m_zoom.isZoomed());
}

} // namespace reelkit
