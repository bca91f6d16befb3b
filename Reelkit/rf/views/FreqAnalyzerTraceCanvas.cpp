#include "rf/views/FreqAnalyzerTraceCanvas.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QPainter>
#include <QPainterPath>

#include "design/DSTokens.h"
#include "platform/QtText.h"
#include "platform/TextFormat.h"
#include "rf/views/FreqFormat.h"
#include "design/DSText.h"

namespace reelkit {

namespace {

// The chart's coordinates: frequency across, level (−105…−20, clamped) up.
struct TraceGeometry {
    double width;
    double chartHeight;
    double startMHz;
    double span;

    double x(double mhz) const { return width * (mhz - startMHz) / span; }
    double y(double level) const {
        const double clamped = std::clamp(level, -105.0, -20.0);
        return chartHeight - chartHeight * (clamped + 105) / 85;
    }
};

void traceDrawOverlays(QPainter& painter, const std::vector<ReferenceOverlay>& overlays,
                       double opacity, const TraceGeometry& g) {
    // Labels whose visible centres fall on the same point stack downwards.
    std::map<long long, int> placed;
    for (const auto& overlay : overlays) {
        if (overlay.isBeyondReceiver) continue;
        double x0 = g.x(overlay.startMHz);
        double x1 = g.x(overlay.endMHz);
        x0 = std::isnan(x0) ? 0 : std::max(x0, 0.0);
        x1 = std::isnan(x1) ? g.width : std::min(x1, g.width);
        if (!(x1 > x0)) continue;
        const QColor color = FreqPaint::tint(overlay.tint);
        painter.fillRect(QRectF(x0, 0, x1 - x0, g.chartHeight),
                         DS::Color::withOpacity(color, opacity));
        const double cx = (x0 + x1) / 2;
        int& count = placed[static_cast<long long>(cx)];
        const int n = count;
        count = overlay.isDFS ? n + 2 : n + 1;
        FreqPaint::text(painter, qs(overlay.label), DS::Font::system(8.5, QFont::DemiBold),
                        DS::Color::withOpacity(color, 0.9), {cx, 8.0 + 12 * n});
        if (overlay.isDFS) {
            FreqPaint::text(painter, QStringLiteral("DFS"), DS::Font::system(8, QFont::Bold),
                            DS::Color::withOpacity(color, 0.7), {cx, 20.0 + 12 * n});
        }
    }
}

void traceDrawUnmeasured(QPainter& painter, double measurableStopMHz, const TraceGeometry& g) {
    const double h = g.chartHeight;
    const double xm = g.x(measurableStopMHz);
    const QRectF zone(xm, 0, g.width - xm, h);
    painter.fillRect(zone, QColor(0, 0, 0, static_cast<int>(std::lround(0.45 * 255))));
    QPainterPath hatch;
    for (double o = zone.left() - h; zone.right() > o; o += 10) {
        hatch.moveTo(std::max(zone.left(), o), h);
        hatch.lineTo(o + h, 0);
    }
    painter.save();
    painter.setClipRect(zone, Qt::IntersectClip);
    painter.setPen(QPen(DS::Color::withOpacity(DS::Color::text4(), 0.3), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(hatch);
    FreqPaint::text(painter,
                    QStringLiteral("NOT MEASURED \u2014 receiver limit ") +
                        qs(FreqFormat::mhz(measurableStopMHz)) + QStringLiteral(" MHz"),
                    DS::Font::system(9, QFont::Bold), DS::Color::err(), {zone.center().x(), h / 2});
    painter.restore();
}

void traceDrawGrid(QPainter& painter, const TraceGeometry& g) {
    const QPen line(DS::Color::withOpacity(DS::Color::text4(), 0.18), 1);
    for (int i = 0; i <= 8; ++i) {
        const double f = g.startMHz + i * g.span * 0.125;
        const double x = g.x(f);
        painter.setPen(line);
        painter.drawLine(QPointF(x, 0), QPointF(x, g.chartHeight));
        FreqPaint::text(painter, qs(FreqFormat::mhz(f)), DS::Font::monospaced(9),
                        DS::Color::text3(),
                        {std::min(g.width - 14, std::max(14.0, x)), g.chartHeight + 8});
    }
}

QPen traceDashedPen(const QColor& color, double on, double off) {
    QPen pen(color, 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    pen.setDashPattern({on, off});
    pen.setDashOffset(0);
    return pen;
}

// A whole-range sweep has ten samples or more to a pixel column. As one path
// its area and line cost the raster engine half a second; drawn as one bar
// and one span per column (with the joins between columns) they look the
// same and cost a few milliseconds.
void traceDrawDense(QPainter& painter, const std::vector<QPointF>& points, double h,
                    const QColor& fill, const QPen& pen) {
    std::vector<QLineF> spans;
    std::optional<QPointF> previous;
    std::size_t i = 0;
    while (i < points.size()) {
        const double column = std::floor(points[i].x());
        double top = points[i].y();
        double bottom = points[i].y();
        std::size_t end = i;
        while (end < points.size() && std::floor(points[end].x()) == column) {
            top = std::min(top, points[end].y());
            bottom = std::max(bottom, points[end].y());
            ++end;
        }
        painter.fillRect(QRectF(column, top, 1, h - top), fill);
        const double x = column + 0.5;
        if (previous) spans.emplace_back(*previous, QPointF(x, points[i].y()));
        spans.emplace_back(QPointF(x, top), QPointF(x, bottom));
        previous = QPointF(x, points[end - 1].y());
        i = end;
    }
    painter.setPen(pen);
    painter.drawLines(spans.data(), static_cast<int>(spans.size()));
}

void traceDrawTrace(QPainter& painter, const RFScanResult& scan, double stopMHz,
                    const TraceGeometry& g) {
    std::vector<QPointF> points;
    for (const auto& sample : scan.samples) {
        if (sample.frequencyMHz >= g.startMHz && sample.frequencyMHz <= stopMHz) {
            points.emplace_back(g.x(sample.frequencyMHz), g.y(sample.powerDBm));
        }
    }
    if (points.empty()) return;
    const QColor fill = DS::Color::withOpacity(DS::Color::ok(), 0.16);
    // Cosmetic: the same 1.2 wide line (nothing scales the canvas), drawn by
    // the raster engine's fast path instead of being outlined as a shape.
    QPen linePen(DS::Color::ok(), 1.2);
    linePen.setCosmetic(true);
    if (points.size() > 2 * static_cast<std::size_t>(std::max(1.0, g.width))) {
        traceDrawDense(painter, points, g.chartHeight, fill, linePen);
    } else {
        const double h = g.chartHeight;
        QPainterPath area(QPointF(points.front().x(), h));
        for (const auto& p : points)
            area.lineTo(p);
        area.lineTo(points.back().x(), h);
        area.closeSubpath();
        painter.fillPath(area, fill);
        QPainterPath line(points.front());
        for (std::size_t i = 1; i < points.size(); ++i)
            line.lineTo(points[i]);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(linePen);
        painter.drawPath(line);
    }

    const double yn = g.y(scan.noiseFloorDBm);
    painter.setPen(traceDashedPen(DS::Color::withOpacity(DS::Color::text3(), 0.6), 4, 3));
    painter.drawLine(QPointF(0, yn), QPointF(g.width, yn));
    FreqPaint::text(painter, qs(fixedDecimal(scan.noiseFloorDBm, 0) + " dB rel"),
                    DS::Font::monospaced(9), DS::Color::text3(), {6, yn - 8},
                    FreqPaint::Anchor::leadingCenter);
}

} // namespace

FreqAnalyzerTraceCanvas::FreqAnalyzerTraceCanvas(QWidget* parent)
    : FreqCanvas(parent) {
    DS::setAccessibleName(this, accessibleLabel(0, 0));
}

QString FreqAnalyzerTraceCanvas::accessibleLabel(double startMHz, double stopMHz) {
    return QStringLiteral("Spectrum trace ") + qs(fixedDecimal(std::trunc(startMHz), 0)) +
           QStringLiteral("\u2013") + qs(fixedDecimal(std::trunc(stopMHz), 0)) +
           QStringLiteral(" MHz");
}

void FreqAnalyzerTraceCanvas::setContent(Content content) {
    m_content = std::move(content);
    DS::setAccessibleName(this, accessibleLabel(m_content.startMHz, m_content.stopMHz));
    update();
}

void FreqAnalyzerTraceCanvas::paintContent(QPainter& painter, QSizeF size) const {
    const Content& c = m_content;
    const TraceGeometry g{size.width(), size.height() - 16, c.startMHz,
                          std::max(0.001, c.stopMHz - c.startMHz)};
    painter.save();
    traceDrawOverlays(painter, c.bandOverlays, 0.1, g);
    traceDrawOverlays(painter, c.productOverlays, 0.14, g);
    if (c.measurableStopMHz < c.stopMHz - 0.001)
        traceDrawUnmeasured(painter, c.measurableStopMHz, g);
    traceDrawGrid(painter, g);
    if (c.highlight) {
        const double x0 = g.x(c.highlight->first);
        const double x1 = g.x(c.highlight->second);
        const QRectF box(x0, 0, std::max(2.0, x1 - x0), g.chartHeight);
        painter.fillRect(box, DS::Color::withOpacity(DS::Color::accent(), 0.18));
        painter.setPen(QPen(DS::Color::withOpacity(DS::Color::accent(), 0.8), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
    }
    for (const auto& marker : c.userMarkers) {
        const double left = g.x(marker.centerMHz - marker.widthMHz * 0.5);
        const double right = g.x(marker.centerMHz + marker.widthMHz * 0.5);
        painter.setPen(traceDashedPen(DS::Color::withOpacity(DS::Color::pink(), 0.9), 3, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(left, 2, std::max(2.0, right - left), g.chartHeight - 4));
    }
    if (c.scan) traceDrawTrace(painter, *c.scan, c.stopMHz, g);
    painter.restore();
}

} // namespace reelkit
