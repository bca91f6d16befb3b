/*
 * Draws the generic render calls onto a QImage through one QPainter. The painter holds most of the
 * drawing state: the brush is the fill colour, the pen carries stroke colour, width, cap and dash,
 * and its transform maps canvas units to pixels. Paths gather through addPath until strokePath or
 * fillPath uses them up. Drawing runs from create to takeImage, which drops the painter; the
 * drawing methods check for it and do nothing afterwards.
 */
#include "render/BitmapRenderTarget.h"

#include <algorithm>
#include <cmath>

#include <QColorSpace>
#include <QPainter>

#include "platform/LargeImage.h"
#include "render/TextLine.h"

namespace tarsil {
namespace detail {

// Negative input gives 0, and 1.7 or infinity gives 1. The test is negated because NaN fails every
// comparison and so lands on 0 as well.
float bitmapComponent(double value) {
    if (!(value > 0)) return 0; // NaN too
    return static_cast<float>(std::min(value, 1.0));
}

QColor bitmapColor(double red, double green, double blue, double alpha) {
    return QColor::fromRgbF(bitmapComponent(red), bitmapComponent(green), bitmapComponent(blue),
                            bitmapComponent(alpha));
}

} // namespace detail

std::unique_ptr<BitmapRenderTarget> BitmapRenderTarget::create(int width, int height, double canvasW,
                                                               double canvasH) {
    // The canvas sizes are divisors in the scale below, so they must be finite and above 0. An
    // image 1920 pixels wide over a canvas 3840 units wide gets a horizontal scale of 0.5.
    if (width <= 0 || height <= 0 || !std::isfinite(canvasW) || !std::isfinite(canvasH) ||
        canvasW <= 0 || canvasH <= 0)
        return nullptr;
    // The constructor is private, so make_unique could not reach it.
    std::unique_ptr<BitmapRenderTarget> target(new BitmapRenderTarget);
    target->m_image = reelkit::largeImage(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (target->m_image.isNull()) return nullptr;
    target->m_image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // QImage leaves its memory as it found it.
    target->m_image.fill(Qt::transparent);

    target->m_painter = std::make_unique<QPainter>();
    // The painter keeps a pointer to m_image, so the image has to be in its final place inside the
    // target before begin.
    if (!target->m_painter->begin(&target->m_image)) return nullptr;
    QPainter& painter = *target->m_painter;
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::TextAntialiasing);
    QPen pen(QColor(0, 0, 0), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt measures the miter limit from the join point in pen widths, half of
    // the usual miter-length ratio: 5 here is a ratio of 10.
    pen.setMiterLimit(5);
    painter.setPen(pen);
    painter.setBrush(QColor(0, 0, 0));
    // QPainter is y-down already; only the canvas scale is needed.
    painter.scale(width / canvasW, height / canvasH);
    return target;
}

BitmapRenderTarget::~BitmapRenderTarget() {
    if (m_painter && m_painter->isActive()) m_painter->end();
}

// The painter ends before the image moves out, because it must not stay active on an image that
// has left. Resetting it is what turns later drawing calls into no-ops.
QImage BitmapRenderTarget::takeImage() {
    if (m_painter && m_painter->isActive()) m_painter->end();
    m_painter.reset();
    return std::move(m_image);
}

// QPainter saves pen, brush, transform and clip together. The path being gathered in m_path is not
// part of that state.
void BitmapRenderTarget::saveGState() {
    if (!m_painter) return;
    m_painter->save();
    ++m_savedStates;
}

void BitmapRenderTarget::restoreGState() {
    // The count makes a surplus restore harmless: after one save, a second restore finds 0 and
    // returns.
    if (!m_painter || m_savedStates == 0) return;
    m_painter->restore();
    --m_savedStates;
}

void BitmapRenderTarget::translateBy(double x, double y) {
    if (m_painter) m_painter->translate(x, y);
}

void BitmapRenderTarget::scaleBy(double x, double y) {
    if (m_painter) m_painter->scale(x, y);
}

void BitmapRenderTarget::clipTo(const QRectF& rect) {
    // Intersecting means a clip can only shrink the drawable area; restoreGState is the way to
    // widen it again.
    if (m_painter) m_painter->setClipRect(rect.normalized(), Qt::IntersectClip);
}

void BitmapRenderTarget::setFillColor(double gray, double alpha) {
    setFillColor(gray, gray, gray, alpha);
}

void BitmapRenderTarget::setFillColor(double red, double green, double blue, double alpha) {
    if (m_painter) m_painter->setBrush(detail::bitmapColor(red, green, blue, alpha));
}

void BitmapRenderTarget::setStrokeColor(double gray, double alpha) {
    setStrokeColor(gray, gray, gray, alpha);
}

void BitmapRenderTarget::setStrokeColor(double red, double green, double blue, double alpha) {
    setPenColor(detail::bitmapColor(red, green, blue, alpha));
}

void BitmapRenderTarget::setPenColor(const QColor& color) {
    if (!m_painter) return;
    // Changing a copy of the current pen keeps its width, cap and dash.
    QPen pen = m_painter->pen();
    pen.setColor(color);
    m_painter->setPen(pen);
}

void BitmapRenderTarget::setLineWidth(double width) {
    if (!m_painter) return;
    QPen pen = m_painter->pen();
    // Qt refuses widths from 2^15 on and would keep the previous width; a
    // width read from a file may be anything.
    pen.setWidthF(std::isfinite(width) ? std::clamp(width, 0.0, 32767.0) : 1.0);
    m_painter->setPen(pen);
    // The pen must be set first, since setLineDash reads the width from it. A dash of 6 units is
    // stored as 3 at width 2 and as 2 at width 3, so it stays 6 units long. The vector is copied
    // because setLineDash assigns m_dash from its argument.
    setLineDash(m_dashPhase, std::vector<double>(m_dash));
}

void BitmapRenderTarget::setLineCap(LineCap cap) {
    if (!m_painter) return;
    QPen pen = m_painter->pen();
    pen.setCapStyle(cap == LineCap::round ? Qt::RoundCap
                    : cap == LineCap::square ? Qt::SquareCap
                                             : Qt::FlatCap);
    m_painter->setPen(pen);
}

void BitmapRenderTarget::setLineDash(double phase, const std::vector<double>& lengths) {
    if (!m_painter) return;
    m_dash = lengths;
    m_dashPhase = phase;
    QPen pen = m_painter->pen();
    // A pen of width 0 is valid in Qt, so 1 stands in for it as the divisor.
    const double width = pen.widthF() > 0 ? pen.widthF() : 1.0;
    if (lengths.empty()) {
        pen.setStyle(Qt::SolidLine);
    } else {
        QList<qreal> pattern;
        for (double length : lengths) pattern.append(std::max(0.0, length) / width);
        // Three lengths 4, 2, 1 become 4, 2, 1, 4, 2, 1.
        if (pattern.size() % 2 == 1) pattern.append(pattern); // Qt needs on/off pairs
        pen.setDashPattern(pattern);
        pen.setDashOffset(phase / width);
    }
    m_painter->setPen(pen);
}

void BitmapRenderTarget::fill(const QRectF& rect) {
    if (m_painter) m_painter->fillRect(rect.normalized(), m_painter->brush());
}

void BitmapRenderTarget::stroke(const QRectF& rect) {
    if (!m_painter) return;
    QPainterPath path;
    path.addRect(rect.normalized());
    // Stroking a path leaves the interior alone, whereas drawRect would also fill it with the
    // brush.
    m_painter->strokePath(path, m_painter->pen());
}

void BitmapRenderTarget::clear(const QRectF& rect) {
    if (!m_painter) return;
    m_painter->save();
    // Painting transparent in the normal mode would change nothing; Clear mode erases what is
    // there. The save and restore around it bring the normal mode back.
    m_painter->setCompositionMode(QPainter::CompositionMode_Clear);
    m_painter->fillRect(rect.normalized(), Qt::transparent);
    m_painter->restore();
}

void BitmapRenderTarget::fillEllipse(const QRectF& rect) {
    if (!m_painter) return;
    QPainterPath path;
    path.addEllipse(rect.normalized());
    m_painter->fillPath(path, m_painter->brush());
}

void BitmapRenderTarget::strokeEllipse(const QRectF& rect) {
    if (!m_painter) return;
    QPainterPath path;
    path.addEllipse(rect.normalized());
    m_painter->strokePath(path, m_painter->pen());
}

void BitmapRenderTarget::addPath(const Path& path) {
    // Points stay in user units and are mapped by the transform in force when the path is stroked
    // or filled.
    m_path.addPath(path.toPainterPath());
    m_hasPath = true;
}

void BitmapRenderTarget::strokePath() {
    if (m_painter && m_hasPath) m_painter->strokePath(m_path, m_painter->pen());
    // The path is dropped even when nothing was drawn, so the next addPath starts fresh.
    m_path = QPainterPath();
    m_hasPath = false;
}

void BitmapRenderTarget::fillPath(FillRule rule) {
    if (m_painter && m_hasPath) {
        m_path.setFillRule(rule == FillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
        m_painter->fillPath(m_path, m_painter->brush());
    }
    m_path = QPainterPath();
    m_hasPath = false;
}

void BitmapRenderTarget::drawImage(const QImage& image, const QRectF& rect) {
    // Row 0 of the image goes to the rectangle's smallest y: upright in the
    // y-down user space without the flip a y-up context would need.
    if (m_painter && !image.isNull()) m_painter->drawImage(rect.normalized(), image);
}

void BitmapRenderTarget::drawTextLine(const TextLine& line) {
    if (!m_painter || line.isEmpty()) return;
    // The run colours replace the pen and the line has its own scale; restoring keeps both away
    // from later strokes.
    m_painter->save();
    m_painter->scale(line.scale(), line.scale());
    for (const TextLine::Run& run : line.runs()) {
        // A run without a colour is black, whatever fill or stroke colour is set. Each run starts
        // at the same origin, so callers translate to the text position first.
        m_painter->setPen(run.foreground.value_or(QColor(0, 0, 0)));
        m_painter->drawGlyphRun(QPointF(0, 0), run.glyphs);
    }
    m_painter->restore();
}

} // namespace tarsil
