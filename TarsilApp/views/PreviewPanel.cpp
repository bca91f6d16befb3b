/*
 * Shows the model's rendered picture and turns the bar's controls, test-image buttons, pinches and
 * Ctrl+wheel into model calls. PreviewPanel builds its widgets once; after that a control changes
 * the model, the model's signal runs refresh, and refresh reads mode and zoom back.
 * PreviewViewport paints the fitted picture itself, but in a zoomed comparison it hands over to a
 * chart in a scroll area that refresh creates and deletes. While the viewport is hidden, m_parked
 * stops refresh, and m_showing keeps the shown and hidden calls to the model in pairs.
 */
#include "TarsilApp/views/PreviewPanel.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QHideEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "TarsilApp/views/AppCheckbox.h"
#include "TarsilApp/views/AppTheme.h"
#include "TarsilApp/views/PanelParts.h"
#include "TarsilApp/views/LeaderDragOverlay.h"
#include "TarsilApp/views/PreviewPopout.h"
#include "TarsilApp/views/SegmentedPicker.h"
#include "design/DSIcon.h"
#include "design/DSSideBySide.h"
#include "platform/QtText.h"
#include "design/DSText.h"

namespace tarsil::app {
namespace {

constexpr double previewCornerRadius = 4;
constexpr double previewBorderAlpha = 0.85;
constexpr int previewModePickerWidth = 260;
constexpr int previewBarSpacing = 8;
constexpr int previewViewportMinimumHeight = 180;
constexpr int previewIconSize = 16;
constexpr int previewReadoutWidth = 44;
// The two limits lie just inside the range 1 to 8 that pinchChanged clamps to, so a zoom that
// misses an end by a rounding error still counts as being there and the button goes grey.
constexpr double previewZoomOutLimit = 1.001;
constexpr double previewZoomInLimit = 7.999;

QColor previewBorderColor() {
    QColor color = AppTheme::border();
    // Scales the theme's own opacity instead of replacing it: a border at 0.5 comes out at 0.425.
    color.setAlphaF(color.alphaF() * previewBorderAlpha);
    return color;
}

QPainterPath previewRounded(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, previewCornerRadius, previewCornerRadius);
    return path;
}

QSizeF previewImageSize(const QImage& image) {
    return {static_cast<double>(image.width()), static_cast<double>(image.height())};
}

/// The zoomed chart inside the scroll view: the picture at its zoomed size.
/// Only the exposed part is drawn, straight from the rendered chart, so a
/// deep zoom never builds a picture many times the screen's size.
class PreviewZoomedChart : public QWidget {
public:
    PreviewZoomedChart(ProjectViewModel& model, QWidget* parent)
        : QWidget(parent)
        , m_model(model) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        const auto& image = m_model.previewImage();
        // The sizes are divisors below, so an empty widget has to leave here.
        if (!image || width() <= 0 || height() <= 0) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF target = event->rect();
        // Picture pixels per widget pixel. A picture 4000 px wide on a chart 2000 px wide gives 2,
        // so an exposed strip from x 100 to 300 is read from 200 to 600.
        const double sx = image->width() / static_cast<double>(width());
        const double sy = image->height() / static_cast<double>(height());
        const QRectF source(target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy);
        painter.drawImage(target, *image, source);
    }

private:
    ProjectViewModel& m_model;
};

/// The legend pinned to the viewport's bottom-left corner; it never takes
/// the pointer, so pinches and clicks reach the chart under it.
class PreviewPinnedLegend : public QWidget {
public:
    PreviewPinnedLegend(ProjectViewModel& model, QWidget* parent)
        : QWidget(parent)
        , m_model(model) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& legend = m_model.compareLegendImage();
        if (!legend || width() <= 0 || height() <= 0) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setClipPath(previewRounded(bounds));
        // The legend is scaled to device pixels and drawn into the logical rectangle, so it stays
        // sharp: 300 by 40 at a ratio of 2 is cached as 600 by 80.
        const qreal ratio = devicePixelRatioF();
        painter.drawPixmap(rect(), m_cache.pixmap(*legend, (QSizeF(size()) * ratio).toSize()));
        // The outline runs along the clip's edge, so with the clip still set its outer half would
        // be cut away.
        painter.setClipping(false);
        painter.setPen(QPen(previewBorderColor(), 1));
        painter.drawPath(previewRounded(bounds));
    }

public:
    void clearCache() { m_cache.clear(); }

private:
    ProjectViewModel& m_model;
    ScaledPixmapCache m_cache;
};

/// One test-image button: the swatch over its caption.
class PreviewTestImageButton : public QAbstractButton {
public:
    PreviewTestImageButton(TestImage item, QWidget* parent)
        : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        m_swatch = new TestSwatch(item, this);
        // The swatch and the caption let the mouse through, so a click on either lands on the
        // button itself.
        m_swatch->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(m_swatch, 0, Qt::AlignHCenter);
        auto* caption = new QLabel(reelkit::qs(std::string(toString(item))), this);
        QFont font = AppTheme::captionFont();
        // One pixel below the caption size but at least 9; a font set in points reports a pixel
        // size of -1 and so gets the 9 too.
        font.setPixelSize(std::max(9, font.pixelSize() - 1));
        caption->setFont(font);
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(caption, 0, Qt::AlignHCenter);
        reelkit::DS::setAccessibleName(this, caption->text());
    }

    TestSwatch* swatch() const { return m_swatch; }

protected:
    // QAbstractButton leaves this pure virtual, so it needs a body; the two children draw all
    // there is to see.
    void paintEvent(QPaintEvent*) override {}

private:
    TestSwatch* m_swatch;
};


} // namespace

// --- TestSwatch ---------------------------------------------------------------

TestSwatch::TestSwatch(TestImage item, QWidget* parent)
    : QWidget(parent)
    , m_item(item) {
    setFixedSize(swatchWidth, swatchHeight);
}

void TestSwatch::setSelected(bool selected) {
    // The panel's refresh calls this for each swatch on many signals, and an unchanged one is not
    // repainted.
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void TestSwatch::paintSwatch(QPainter& painter, const QRectF& rect, TestImage item) {
    const auto grey = [](double level) { return QColor::fromRgbF(float(level), float(level), float(level)); };
    switch (item) {
    case TestImage::gray: painter.fillRect(rect, grey(0.45)); break;
    case TestImage::white: painter.fillRect(rect, Qt::white); break;
    case TestImage::black: painter.fillRect(rect, Qt::black); break;
    case TestImage::checkerboard: {
        painter.fillRect(rect, grey(0.35));
        // The cells are square, so four rows cover a height of half the width: 48 px wide gives 6
        // px cells and 24 px of pattern. Odd rows start one cell further right.
        const double cell = rect.width() / 8;
        for (int row = 0; row < 4; ++row) {
            for (int column = row % 2; column < 8; column += 2)
                painter.fillRect(QRectF(rect.x() + column * cell, rect.y() + row * cell, cell, cell), grey(0.55));
        }
        break;
    }
    case TestImage::colorBars: {
        static const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan,  Qt::green,
                                      QColor(128, 0, 128), Qt::red, Qt::blue, Qt::black};
        const double bar = rect.width() / 8;
        for (int index = 0; index < 8; ++index)
            painter.fillRect(QRectF(rect.x() + index * bar, rect.y(), bar, rect.height()), bars[index]);
        break;
    }
    }
}

void TestSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double line = m_selected ? 2 : 1;
    // Moving in by half the line width keeps the whole outline inside the widget: 1 px for the
    // selected line, 0.5 px for the plain one.
    const QRectF bounds = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.save();
    painter.setClipPath(previewRounded(bounds));
    paintSwatch(painter, rect(), m_item);
    // Ends the clip, which would otherwise cut off the outer half of the outline drawn next.
    painter.restore();
    QColor outline = m_selected ? AppTheme::accent() : QColor::fromRgbF(0.56f, 0.56f, 0.58f, 0.4f);
    painter.setPen(QPen(outline, line));
    painter.drawPath(previewRounded(bounds));
}

// --- ScaledPixmapCache ------------------------------------------------------

const QPixmap& ScaledPixmapCache::pixmap(const QImage& image, QSize size) {
    // Scaling to an empty size yields a null picture, which the test below would then rebuild on
    // each call.
    size = size.expandedTo({1, 1});
    // A QImage's cache key changes when its pixels do, so a new render is noticed without
    // comparing pixels, and plain repaints skip the slow smooth scaling. The returned reference is
    // to the member: a later call with another image or size changes what it shows.
    if (image.cacheKey() != m_key || size != m_size || m_pixmap.isNull()) {
        m_key = image.cacheKey();
        m_size = size;
        m_pixmap = QPixmap::fromImage(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return m_pixmap;
}

void ScaledPixmapCache::clear() {
    m_key = 0;
    m_size = {};
    // The null pixmap alone is enough to force a rebuild at the next call.
    m_pixmap = {};
}

// --- PreviewViewport --------------------------------------------------------

PreviewViewport::PreviewViewport(ProjectViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_modelAlive(&model) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_AcceptTouchEvents);
    m_legend = new PreviewPinnedLegend(model, this);
    m_legend->hide();
    m_spinner = new QTimer(this);
    m_spinner->setInterval(80);
    // 30 degrees each 80 ms makes a full turn in 12 steps, just under a second.
    connect(m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerAngle = (m_spinnerAngle + 30) % 360;
        update();
    });
    // All five lead to the same refresh, which works from the model's present state and not from
    // the signal, so neither their order nor a repeat matters.
    for (const auto signal : {&ProjectViewModel::previewImageChanged, &ProjectViewModel::compareLegendImageChanged,
                              &ProjectViewModel::previewModeChanged, &ProjectViewModel::compareZoomChanged,
                              &ProjectViewModel::stateChanged})
        connect(&model, signal, this, &PreviewViewport::refresh);
    // A new picture can have another shape and so another fitted width, even when the viewport
    // keeps its size.
    connect(&model, &ProjectViewModel::previewImageChanged, this, &PreviewViewport::tellShownWidth);
    refresh();
}

void PreviewViewport::tellShownWidth() {
    // Says nothing while hidden or in another mode; showEvent and the next picture bring the width
    // up to date.
    if (!m_showing || m_model.previewMode() != PreviewMode::compare) return;
    // Unzoomed, the chart fills the viewport's width or its height.
    const QRectF fit = currentFitRect();
    // Before the first render there is no fit, and the viewport's whole width stands in. The zoom
    // plays no part in the width reported.
    m_model.setCompareShownWidth(fit.isEmpty() ? viewportRect().width() : fit.width());
}

PreviewViewport::~PreviewViewport() {
    // m_model is a reference and can't show that its object is gone, so m_modelAlive is tested
    // before the call that balances previewViewShown.
    if (!m_showing || !m_modelAlive) return;
    // Set before the call: a model signal sent from inside it would otherwise run refresh on a
    // widget being destroyed.
    m_parked = true;
    m_model.previewViewHidden();
}

// Only the page or window hiding counts: a minimised window keeps its
// picture for when it comes back.
void PreviewViewport::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system. Testing m_showing as well keeps a second
    // show event from counting twice in the model.
    if (event->spontaneous() || m_showing) return;
    m_showing = true;
    // Must be cleared before refresh, which returns at once while it is set; likewise
    // tellShownWidth needs m_showing.
    m_parked = false;
    m_model.previewViewShown();
    refresh();
    tellShownWidth();
}

void PreviewViewport::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous() || !m_showing) return;
    m_showing = false;
    m_parked = true;
    m_spinner->stop();
    // The scaled copies are let go while nothing shows them; they are rebuilt from the model's
    // images at the next paint.
    m_fitted.clear();
    static_cast<PreviewPinnedLegend*>(m_legend)->clearCache();
    m_model.previewViewHidden();
}

QSizeF PreviewViewport::viewportSize(QSizeF band) {
    // The floor of 1 keeps a band smaller than its margins from giving a zero or negative size.
    return {std::max(1.0, band.width() - 2 * bandMargin), std::max(1.0, band.height() - 2 * bandMargin)};
}

// The result is in the viewport's coordinates, so callers that paint or place in the widget add
// viewportRect().topLeft().
QRectF PreviewViewport::fitRect(QSizeF viewport, QSizeF image) {
    if (image.width() <= 0 || image.height() <= 0) return {};
    // The smaller ratio makes both sides fit, and small pictures are enlarged too. With 800 by 600
    // left inside the margins, a 1600 by 900 picture takes min(0.5, 0.667) = 0.5 and becomes 800
    // by 450, centred.
    const double scale = std::min(std::max(1.0, viewport.width() - 2 * fitMargin) / image.width(),
                                  std::max(1.0, viewport.height() - 2 * fitMargin) / image.height());
    const double w = image.width() * scale;
    const double h = image.height() * scale;
    return {(viewport.width() - w) / 2, (viewport.height() - h) / 2, w, h};
}

QSizeF PreviewViewport::legendSize(QSizeF viewport, QSizeF image, QSizeF legend) {
    const double fittedWidth = fitRect(viewport, image).width();
    const double width = std::min(viewport.width() - 2 * fitMargin, fittedWidth);
    // A viewport narrower than the margins leaves no room: drawing at a
    // negative width would mirror the legend.
    if (width <= 0) return {0, 0};
    // The height follows the legend's own proportions: 1200 by 60 shown 800 wide is 40 high. The
    // 1.0 guards against dividing by an empty legend's width.
    return {width, legend.height() * width / std::max(legend.width(), 1.0)};
}

QRectF PreviewViewport::viewportRect() const {
    const QSizeF band = size();
    const QSizeF viewport = viewportSize(band);
    return {(band.width() - viewport.width()) / 2, (band.height() - viewport.height()) / 2, viewport.width(),
            viewport.height()};
}

QRectF PreviewViewport::currentFitRect() const {
    const auto& image = m_model.previewImage();
    if (!image) return {};
    return fitRect(viewportRect().size(), previewImageSize(*image));
}

bool PreviewViewport::isBusy() const { return !m_model.previewImage().has_value(); }

bool PreviewViewport::zoomed() const {
    // The zoom kept in the model has no effect on the other modes, which show the fitted picture.
    return m_model.previewMode() == PreviewMode::compare && m_model.compareZoom() > zoomedAbove;
}

// Brings the child widgets in line with the model. Each child is created or deleted only when its
// wanted state differs from the present one, so running this again with nothing changed just lays
// out and repaints.
void PreviewViewport::refresh() {
    // Brought up to date when shown again.
    if (m_parked) return;
    const bool hasImage = m_model.previewImage().has_value();
    const bool wantScroll = hasImage && zoomed();
    if (wantScroll && !m_scroll) {
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        // Bars that stay visible take the same room at each zoom, so the visible area that
        // placeChildren centres on keeps its size.
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The chart's size is set by placeChildren from the zoom; a resizable widget would be
        // stretched to the view instead.
        m_scroll->setWidgetResizable(false);
        QPalette palette = m_scroll->palette();
        palette.setColor(QPalette::Window, AppTheme::canvas());
        m_scroll->setPalette(palette);
        m_scroll->viewport()->setAutoFillBackground(true);
        m_scroll->viewport()->setPalette(palette);
        m_chart = new PreviewZoomedChart(m_model, m_scroll);
        // The scroll area takes ownership of the chart here, which is why deleting it later
        // removes both and m_chart has to be cleared with it.
        m_scroll->setWidget(m_chart);
        // The scroll area's viewport gets wheel and pinch events before this widget does, so
        // without the filter Ctrl+wheel would scroll the chart.
        m_scroll->viewport()->installEventFilter(this);
        m_scroll->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
        m_scrollCentre = {0.5, 0.5};
        // Tells placeChildren to use the middle set above and not to read a centre from bars that
        // have no range yet.
        m_centrePending = true;
        m_scroll->show();
    } else if (!wantScroll && m_scroll) {
        // Cleared first: the filter sees the viewport's last events while
        // the scroll view is being destroyed.
        QScrollArea* scroll = m_scroll;
        m_scroll = nullptr;
        m_chart = nullptr;
        scroll->viewport()->removeEventFilter(this);
        delete scroll;
    }
    const bool wantOverlay = hasImage && m_model.previewMode() == PreviewMode::leader;
    if (wantOverlay && !m_overlay) {
        m_overlay = new LeaderDragOverlay(m_model, currentFitRect(), this);
        m_overlay->show();
    } else if (!wantOverlay && m_overlay) {
        // Leaving the leader preview discards the overlay's drag state.
        delete m_overlay;
        m_overlay = nullptr;
    }
    if (hasImage)
        m_spinner->stop();
    else
        m_spinner->start();
    // Runs after the children exist or are gone, since it places whichever pointers are set.
    placeChildren();
    update();
}

void PreviewViewport::placeChildren() {
    const QRectF viewport = viewportRect();
    if (m_scroll) {
        // Keep the point at the centre where it was while the zoom changes.
        if (!m_centrePending) {
            // An axis that does not scroll shows its middle.
            const auto centreOf = [](const QScrollBar* bar, int content) {
                if (bar->maximum() <= 0 || content <= 0) return 0.5;
                // The middle of the visible part as a fraction of the content: value 300 with a
                // page of 400 on 1000 px gives (300 + 200) / 1000 = 0.5. After zooming to 2000 px,
                // centreNow sets 0.5 * 2000 - 200 = 800.
                return (bar->value() + bar->pageStep() / 2.0) / content;
            };
            // Read before the geometry and the chart size change below, because both alter the
            // bars' ranges and values.
            m_scrollCentre = {centreOf(m_scroll->horizontalScrollBar(), m_chart->width()),
                              centreOf(m_scroll->verticalScrollBar(), m_chart->height())};
        }
        m_scroll->setGeometry(viewport.toRect());
        // Rounds off the scroll area's corners, which this widget's own clip does not reach. A
        // mask is in the masked widget's coordinates, so the shape starts at 0,0.
        m_scroll->setMask(previewRounded(QRectF(QPointF(0, 0), viewport.size())).toFillPolygon().toPolygon());
        const QRectF fit = currentFitRect();
        const double zoom = m_model.compareZoom();
        // The zoom multiplies the fitted size: a fit of 800 by 450 at zoom 2 makes a chart of 1600
        // by 900.
        m_chart->resize(QSizeF(fit.width() * zoom, fit.height() * zoom).toSize());
        // A new picture of the same size leaves resize with nothing to do, so the repaint is asked
        // for.
        m_chart->update();
        const QPointF centre = m_scrollCentre;
        // The centre is captured by value because the timer below runs this again later. By then
        // the scroll area may be gone, hence the test inside.
        const auto centreNow = [this, centre] {
            if (!m_scroll) return;
            auto* h = m_scroll->horizontalScrollBar();
            auto* v = m_scroll->verticalScrollBar();
            // setValue clamps to the bar's range, so near an edge the chart stops there and the
            // wanted centre is not quite reached.
            h->setValue(int(std::lround(centre.x() * m_chart->width() - h->pageStep() / 2.0)));
            v->setValue(int(std::lround(centre.y() * m_chart->height() - v->pageStep() / 2.0)));
        };
        centreNow();
        if (m_centrePending) {
            // The scroll bars learn their ranges once the first layout ran.
            QTimer::singleShot(0, this, [this, centreNow] {
                centreNow();
                // Cleared after the second pass; until then further layouts keep the starting
                // centre instead of taking over whatever the unready bars show.
                m_centrePending = false;
            });
        }
    }
    if (m_overlay) {
        const QRectF fit = currentFitRect();
        // The overlay is told the rectangle in the viewport's coordinates, while its geometry
        // needs the same rectangle moved into this widget's.
        m_overlay->setFitRect(fit);
        m_overlay->setGeometry(fit.translated(viewport.topLeft()).toRect());
        m_overlay->raise();
    }
    const auto& image = m_model.previewImage();
    const auto& legend = m_model.compareLegendImage();
    // A default QSizeF is -1 by -1, so unless the condition below fills it in, the legend is
    // hidden. The local name covers the static function, which is why that call is qualified.
    QSizeF legendSize;
    if (m_model.previewMode() == PreviewMode::compare && m_model.state().comparePinnedLegend && legend && image)
        legendSize = PreviewViewport::legendSize(viewport.size(), previewImageSize(*image), previewImageSize(*legend));
    if (legendSize.width() > 0 && legendSize.height() > 0) {
        // Hangs from the viewport's bottom edge and grows upwards, wherever the picture itself
        // ends.
        const QRectF place(viewport.left() + fitMargin, viewport.bottom() - fitMargin - legendSize.height(),
                           legendSize.width(), legendSize.height());
        m_legend->setGeometry(place.toRect());
        m_legend->show();
        m_legend->raise();
        m_legend->update();
    } else {
        m_legend->hide();
    }
}

void PreviewViewport::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize can't change which children are wanted, so placing them is enough. The fitted width
    // changes with it and is reported again.
    placeChildren();
    tellShownWidth();
}

void PreviewViewport::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), AppTheme::surface());
    const QRectF viewport = viewportRect();
    const QPainterPath clip = previewRounded(viewport);
    painter.save();
    painter.setClipPath(clip);
    painter.fillRect(viewport, AppTheme::canvas());
    const auto& image = m_model.previewImage();
    if (!image) {
        // A spinning arc until the first render arrives.
        const double radius = std::min({10.0, viewport.width() / 2, viewport.height() / 2});
        const QRectF arc(viewport.center().x() - radius, viewport.center().y() - radius, 2 * radius, 2 * radius);
        painter.setPen(QPen(AppTheme::secondaryText(), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, counterclockwise, so the minus sign turns the
        // spinner clockwise. The arc spans 270 degrees and leaves a quarter open.
        painter.drawArc(arc, -m_spinnerAngle * 16, 270 * 16);
    } else if (!m_scroll) {
        // Reached only without a scroll area; while zoomed the chart covers this place and paints
        // the picture.
        const QRectF fit = currentFitRect().translated(viewport.topLeft());
        const qreal ratio = devicePixelRatioF();
        // The cached copy has device-pixel size, and the empty source rectangle means the whole of
        // it.
        painter.drawPixmap(fit, m_fitted.pixmap(*image, (fit.size() * ratio).toSize()),
                           QRectF());
    }
    painter.restore();
    painter.setPen(QPen(previewBorderColor(), 1));
    // Drawn after the clip is lifted. The half-pixel inset centres the 1 px pen on whole pixels,
    // so the line stays crisp.
    painter.drawPath(previewRounded(viewport.adjusted(0.5, 0.5, -0.5, -0.5)));
}

// The magnification is the total since the pinch began, not the latest step, so it multiplies the
// zoom held at the start. From a base of 2, 1.5 gives 3, and 5 gives 10, clamped to 8.
void PreviewViewport::pinchChanged(double magnification) {
    if (m_model.previewMode() != PreviewMode::compare) return;
    const double base = m_pinchBaseZoom.value_or(m_model.compareZoom());
    // Stored at the first change and kept until pinchEnded; taking the current zoom each time
    // would compound the growth.
    m_pinchBaseZoom = base;
    m_model.setCompareZoomWithoutRender(std::min(8.0, std::max(1.0, magnification * base)));
}

void PreviewViewport::pinchEnded() {
    m_pinchMagnification = 1;
    // No base means that no pinch changed the zoom, as in the other modes, and then no render is
    // asked for. Otherwise this makes up for the renders left out during the pinch.
    if (!m_pinchBaseZoom) return;
    m_pinchBaseZoom.reset();
    m_model.scheduleRender();
}

bool PreviewViewport::handleGesture(QNativeGestureEvent* event) {
    switch (event->gestureType()) {
    case Qt::BeginNativeGesture:
        m_pinchMagnification = 1;
        return true;
    case Qt::ZoomNativeGesture:
        // Each event carries the change since the previous one.
        m_pinchMagnification *= 1 + event->value();
        // Two events of 0.1 have built up 1.1 * 1.1 = 1.21 by now, and that product is passed on.
        pinchChanged(m_pinchMagnification);
        return true;
    case Qt::EndNativeGesture: pinchEnded(); return true;
    default: return false;
    }
}

// Ctrl+wheel is a pinch of whole steps: each notch is one gesture, and the
// render's debounce merges a quick run of notches into one render.
bool PreviewViewport::handleWheel(QWheelEvent* event) {
    if (!event->modifiers().testFlag(Qt::ControlModifier)) return false;
    if (m_model.previewMode() != PreviewMode::compare) return false;
    // Qt reports 120 for one notch; finer wheels send parts of it, so 60 counts as 0.5.
    const double notches = event->angleDelta().y() / 120.0;
    // A purely sideways turn with Ctrl held is taken and does nothing.
    if (notches == 0) return true;
    // Raising to a power makes a notch back undo a notch forward, unless the clamp cut in, and
    // lets part notches add up to whole ones.
    pinchChanged(std::pow(wheelStep, notches));
    // Drops the base at once, so the next notch starts from the zoom just set.
    pinchEnded();
    return true;
}

bool PreviewViewport::event(QEvent* event) {
    // QWidget has no handler of its own for native gestures, so they are picked out here;
    // unhandled ones go on to the base class.
    if (event->type() == QEvent::NativeGesture && handleGesture(static_cast<QNativeGestureEvent*>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void PreviewViewport::wheelEvent(QWheelEvent* event) {
    if (handleWheel(event))
        event->accept();
    else
        event->ignore();
}

bool PreviewViewport::eventFilter(QObject* watched, QEvent* event) {
    // The null test comes first because refresh clears m_scroll before it deletes the scroll area.
    if (m_scroll && watched == m_scroll->viewport()) {
        // Accepted as well, or the event would travel on to this band and
        // count twice.
        bool handled = false;
        if (event->type() == QEvent::NativeGesture)
            handled = handleGesture(static_cast<QNativeGestureEvent*>(event));
        else if (event->type() == QEvent::Wheel)
            handled = handleWheel(static_cast<QWheelEvent*>(event));
        if (handled) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- PreviewPanel -------------------------------------------------------------

PreviewPanel::PreviewPanel(ProjectViewModel& model, bool isPopout, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_isPopout(isPopout) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppTheme::surface());
    setPalette(palette);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* column = new QVBoxLayout(this);
    // The viewport band keeps its own 8-point margin; the bars line up with it.
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);

    // The mode picker at the left, the tab's controls at the right end; in
    // a column too narrow for both on one line the controls go on a line of
    // their own below the picker, instead of over it.
    auto* bar = new reelkit::DSSideBySide(previewBarSpacing, this);
    bar->setCentred(true);
    bar->setContentsMargins(8, 0, 8, 0);
    m_bar = bar;
    // In a holder that keeps it at the left on a line of its own.
    auto* pickerHolder = new QWidget(bar);
    // The trailing stretch in this row takes the holder's spare width, leaving the picker at the
    // left.
    auto* pickerRow = new QHBoxLayout(pickerHolder);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    m_modePicker = new SegmentedPicker(pickerHolder);
    // One step smaller than the body text, so the bar fits the output
    // column's least width with the platform's wider fonts. Only the size is
    // set: the segments keep the family and weight they inherit.
    QFont pickerFont;
    pickerFont.setPixelSize(12);
    m_modePicker->setFont(pickerFont);
    m_modePicker->setSegmentPadding(6);
    for (const auto mode : {PreviewMode::frameLines, PreviewMode::leader, PreviewMode::compare})
        m_modePicker->addSegment(reelkit::qs(std::string(toString(mode))), static_cast<int>(mode));
    // Wider only where the platform's font needs more room for the labels.
    m_modePicker->setFixedPickerWidth(std::max(previewModePickerWidth, m_modePicker->sizeHint().width()));
    connect(m_modePicker, &SegmentedPicker::activated, this, [this](int index) {
        // Only the model is told; its previewModeChanged signal then brings both the new render
        // and the refresh of this bar.
        m_model.setPreviewMode(static_cast<PreviewMode>(m_modePicker->tag(index).toInt()));
    });
    pickerRow->addWidget(m_modePicker);
    pickerRow->addStretch(1);
    bar->addWidget(pickerHolder);

    auto* controls = new QWidget(bar);
    m_tabControls = controls;
    auto* controlsRow = new QHBoxLayout(controls);
    controlsRow->setContentsMargins(0, 0, 0, 0);
    controlsRow->setSpacing(8);
    controlsRow->addStretch(1);

    m_zoomControls = new QWidget(controls);
    auto* zoomRow = new QHBoxLayout(m_zoomControls);
    zoomRow->setContentsMargins(0, 0, 0, 0);
    zoomRow->setSpacing(6);
    m_zoomOut = makeSymbolButton(QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom out"), previewIconSize, m_zoomControls);
    m_zoomReadout = new QLabel(m_zoomControls);
    QFont readoutFont = AppTheme::captionFont();
    m_zoomReadout->setFont(readoutFont);
    m_zoomReadout->setFixedWidth(previewReadoutWidth);
    m_zoomReadout->setAlignment(Qt::AlignCenter);
    QPalette secondary = m_zoomReadout->palette();
    secondary.setColor(QPalette::WindowText, AppTheme::secondaryText());
    m_zoomReadout->setPalette(secondary);
    m_zoomIn = makeSymbolButton(QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom in"), previewIconSize, m_zoomControls);
    m_fit = new QPushButton(QStringLiteral("Fit"), m_zoomControls);
    m_fit->setToolTip(QStringLiteral("Reset zoom to fit the window"));
    // Out divides by the factor that in multiplies by, so one step each way returns to the same
    // zoom: 1 to 1.25 and back to 1.
    connect(m_zoomOut, &QToolButton::clicked, this, [this] { m_model.setCompareZoom(m_model.compareZoom() / 1.25); });
    connect(m_zoomIn, &QToolButton::clicked, this, [this] { m_model.setCompareZoom(m_model.compareZoom() * 1.25); });
    connect(m_fit, &QPushButton::clicked, this, [this] { m_model.setCompareZoom(1); });
    zoomRow->addWidget(m_zoomOut);
    zoomRow->addWidget(m_zoomReadout);
    zoomRow->addWidget(m_zoomIn);
    zoomRow->addWidget(m_fit);
    controlsRow->addWidget(m_zoomControls);

    m_desqueeze = new AppCheckbox(QStringLiteral("Anamorphic Desqueeze"), controls);
    connect(m_desqueeze, &AppCheckbox::clicked, this, [this](bool on) { m_model.setDesqueezePreview(on); });
    controlsRow->addWidget(m_desqueeze);

    if (isPopout) {
        m_windowButton = makeSymbolButton(QStringLiteral("arrow.up.left.and.arrow.down.right"),
                                          QStringLiteral("Toggle Full Screen"), previewIconSize, controls);
        m_windowAction = [] { PreviewPopoutController::shared().toggleFullScreen(); };
    } else {
        m_windowButton = makeSymbolButton(
            QStringLiteral("rectangle.on.rectangle"),
            QStringLiteral("Open the preview in its own window — use the maximise button or Full Screen "
                           "toggle there to fill the display. Esc closes it."), previewIconSize, controls);
        m_windowAction = [this] { PreviewPopoutController::shared().show(m_model); };
    }
    // One connection serves both kinds of panel; the branch above has chosen the action.
    connect(m_windowButton, &QToolButton::clicked, this, [this] {
        if (m_windowAction) m_windowAction();
    });
    controlsRow->addWidget(m_windowButton);
    // The stretch hands the rest of the line to the controls, whose own leading stretch pushes
    // them to its right end.
    bar->addWidget(controls, 1);
    column->addWidget(bar);

    m_viewport = new PreviewViewport(model, this);
    // Where the page is short (settings stacked above the output), the
    // picture keeps a height that still shows the frame lines.
    m_viewport->setMinimumHeight(previewViewportMinimumHeight);
    column->addWidget(m_viewport, 1);

    auto* swatches = new QHBoxLayout;
    swatches->setContentsMargins(8, 0, 8, 0);
    swatches->setSpacing(8);
    // testImageButton and refresh use the enum's value as an index into m_testImageButtons, so
    // this order has to match the enum's.
    for (const auto item :
         {TestImage::gray, TestImage::white, TestImage::black, TestImage::checkerboard, TestImage::colorBars}) {
        auto* button = new PreviewTestImageButton(item, this);
        connect(button, &QAbstractButton::clicked, this, [this, item] {
            m_model.setTestImage(item);
            // Asked for here because, unlike mode and desqueeze, testImageChanged is connected to
            // refresh alone.
            m_model.scheduleRender();
        });
        m_testImageButtons.push_back(button);
        swatches->addWidget(button);
    }
    swatches->addStretch(1);
    column->addLayout(swatches);

    // The picker and the toggle write the published fields; these two
    // reactions are what re-render after them, from whichever panel.
    connect(&model, &ProjectViewModel::previewModeChanged, this, [this] { m_model.scheduleRender(); });
    connect(&model, &ProjectViewModel::desqueezePreviewChanged, this, [this] { m_model.scheduleRender(); });
    for (const auto signal : {&ProjectViewModel::previewModeChanged, &ProjectViewModel::compareZoomChanged,
                              &ProjectViewModel::desqueezePreviewChanged, &ProjectViewModel::testImageChanged,
                              &ProjectViewModel::stateChanged})
        connect(&model, signal, this, &PreviewPanel::refresh);
    refresh();
}


QAbstractButton* PreviewPanel::testImageButton(TestImage item) const {
    return m_testImageButtons.at(static_cast<std::size_t>(item));
}

int PreviewPanel::oneLineWidth() const {
    // The wider of the two tab controls, whichever shows now.
    const auto* row = static_cast<const QHBoxLayout*>(m_tabControls->layout());
    // A hidden widget still gives its size hint, so the result does not jump when the mode swaps
    // the two controls.
    const int tabControls =
        std::max(m_zoomControls->sizeHint().width(), m_desqueeze->sizeHint().width());
    const QMargins outer = layout()->contentsMargins();
    const QMargins bar = m_bar->contentsMargins();
    // Adds up the line from left to right: margins, picker, gap, the wider tab control, gap,
    // window button, margins. A control added to the bar has to be counted here too.
    return outer.left() + bar.left() + m_modePicker->sizeHint().width() + previewBarSpacing +
           tabControls + row->spacing() + m_windowButton->sizeHint().width() + bar.right() +
           outer.right();
}

QString PreviewPanel::zoomText(double zoom) {
    // Rounded to whole percent: 1.5625, two steps in from 1, reads 156%.
    return QString::number(static_cast<long long>(std::llround(zoom * 100))) + QStringLiteral("%");
}

void PreviewPanel::refresh() {
    const PreviewMode mode = m_model.previewMode();
    m_modePicker->setCurrentTag(static_cast<int>(mode));
    const bool comparing = mode == PreviewMode::compare;
    // The zoom controls and the desqueeze box take turns, so exactly one of them is switched on in
    // any mode.
    m_zoomControls->setVisible(comparing);
    m_desqueeze->setVisible(!comparing);
    const double zoom = m_model.compareZoom();
    m_zoomOut->setEnabled(zoom > previewZoomOutLimit);
    m_fit->setEnabled(zoom > previewZoomOutLimit);
    m_zoomIn->setEnabled(zoom < previewZoomInLimit);
    m_zoomReadout->setText(zoomText(zoom));
    {
        // Keeps the box's signals quiet while it takes over the model's value, so a refresh is not
        // mistaken for the user's change.
        const QSignalBlocker blocker(m_desqueeze);
        m_desqueeze->setChecked(m_model.desqueezePreview());
    }
    // The stored value stays; only the control is unavailable.
    m_desqueeze->setEnabled(m_model.state().lensSqueeze > 1);
    for (std::size_t index = 0; index < m_testImageButtons.size(); ++index) {
        auto* button = static_cast<PreviewTestImageButton*>(m_testImageButtons[index]);
        // Compares the model's image with the button's place in the list, so one swatch at most is
        // marked.
        button->swatch()->setSelected(static_cast<std::size_t>(m_model.testImage()) == index);
    }
}

} // namespace tarsil::app
