/*
 * Draws a frequency plot in layers, back to front: the labelled grid, the scan's trace with its
 * noise floor, then three tinted lanes with a bar for each active channel. setContent() replaces
 * the whole content and asks for a repaint, and paintContent() later reads it without changing it.
 * The layers share two small mappings from MHz and dBm to pixels, so a channel's bar stands over
 * the same frequency in the trace.
 */
#include "rf/views/FreqCheckSpectrumCanvas.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "design/DSTokens.h"
#include "platform/QtText.h"
#include "platform/TextFormat.h"
#include "rf/views/FreqUnitCard.h"
#include "design/DSText.h"

namespace reelkit {

namespace {

// Levels from −100 dBm (bottom) to −20 dBm (top); not a number is the top.
double channelCanvasLevel(double power) {
    if (!(power < -20)) return 1;
    // Levels below −100 are held at 0. For example, −60 dBm gives (−60 + 100) / 80 = 0.5, half the
    // plot's height.
    return (std::max(power, -100.0) + 100) / 80;
}

} // namespace

FreqCheckSpectrumCanvas::FreqCheckSpectrumCanvas(QWidget* parent)
    : FreqCanvas(parent) {
    DS::setAccessibleName(this, QStringLiteral("2.4 GHz spectrum"));
}

void FreqCheckSpectrumCanvas::setContent(Content content) {
    m_content = std::move(content);
    update();
}

void FreqCheckSpectrumCanvas::paintContent(QPainter& painter, QSizeF size) const {
    const Content& c = m_content;
    const double w = size.width();
    // The bottom 16 pixels are kept for the frequency labels, which sit at plot + 8.
    const double plot = size.height() - 16;
    // The two ends must differ, or this divides by zero. With 2400 to 2480 and a width of 800,
    // 2440 MHz lands at 40 / 80 * 800 = 400.
    const auto x = [&](double f) { return (f - c.startMHz) / (c.endMHz - c.startMHz) * w; };
    // Qt's y grows downwards, so level 1 maps to 0 and level 0 to the baseline at `plot`.
    const auto y = [&](double p) { return plot - channelCanvasLevel(p) * plot; };
    painter.save();

    for (int f = 2400; f <= 2480; f += 10) {
        painter.setPen(QPen(DS::Color::withOpacity(DS::Color::text4(), 0.2), 1));
        painter.drawLine(QPointF(x(f), 0), QPointF(x(f), plot));
        // The outer labels are pulled inside, as on the other canvases, so
        // that 2400 and 2480 are not cut in half at the edges.
        FreqPaint::text(painter, QString::number(f), DS::Font::monospaced(9), DS::Color::text3(),
                        {std::min(w - 14, std::max(14.0, x(f))), plot + 8});
    }

    if (c.scan) {
        std::vector<QPointF> points;
        for (const auto& sample : c.scan->samples) {
            if (sample.frequencyMHz >= c.startMHz && sample.frequencyMHz <= c.endMHz) {
                points.emplace_back(x(sample.frequencyMHz), y(sample.powerDBm));
            }
        }
        // With no sample inside the range, the noise floor is left out along with the trace.
        if (!points.empty()) {
            QPainterPath area(QPointF(0, plot));
            for (const auto& p : points)
                area.lineTo(p);
            area.lineTo(points.back().x(), plot);
            area.closeSubpath();
            painter.fillPath(area, DS::Color::withOpacity(DS::Color::ok(), 0.18));
            // The stroke has a path of its own, because the outline of `area` would also run along
            // the baseline.
            QPainterPath line(points.front());
            for (std::size_t i = 1; i < points.size(); ++i)
                line.lineTo(points[i]);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(DS::Color::ok(), 1.2));
            painter.drawPath(line);
            const double yf = y(c.scan->noiseFloorDBm);
            QPen dashed(DS::Color::withOpacity(DS::Color::text3(), 0.6), 1, Qt::CustomDashLine,
                        Qt::FlatCap, Qt::MiterJoin);
            dashed.setMiterLimit(10);
            // Qt counts dash lengths in pen widths; at width 1 this is 4 on, 3 off.
            dashed.setDashPattern({4, 3});
            painter.setPen(dashed);
            painter.drawLine(QPointF(0, yf), QPointF(w, yf));
            FreqPaint::text(painter, qs(fixedDecimal(c.scan->noiseFloorDBm, 0) + " dBm"),
                            DS::Font::monospaced(9), DS::Color::text3(), {6, yf - 8},
                            FreqPaint::Anchor::leadingCenter);
        }
    }

    // The three lanes index allManufacturers directly, so it must hold at least three entries.
    const double lane = plot / 3;
    QFont label = DS::Font::monospaced(9, QFont::DemiBold);
    for (int i = 0; i < 3; ++i) {
        const auto manufacturer = FreqCheckData::allManufacturers[i];
        const QColor own = FreqManufacturerStyle::of(manufacturer).color;
        painter.fillRect(QRectF(0, i * lane, w, lane), DS::Color::withOpacity(own, 0.06));
        for (const auto& channel : c.activeChannels) {
            if (channel.manufacturer != manufacturer) continue;
            const QColor color =
                FreqCheckEngine::isInConflict(channel, c.conflicts) ? DS::Color::pink() : own;
            const double cx = x(static_cast<double>(channel.frequencyMHz));
            painter.fillRect(QRectF(cx - 2, i * lane + 4, 4, lane - 8), color);
            FreqPaint::text(painter, qs(channel.channelID), label, color, {cx, i * lane + 8},
                            FreqPaint::Anchor::topCenter);
        }
    }
    painter.restore();
}

} // namespace reelkit
