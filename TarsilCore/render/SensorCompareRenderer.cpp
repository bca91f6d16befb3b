/*
 * Paints the comparison chart and supplies the bitmap, pen and text helpers that the legend and
 * rulers also use. render first derives its sizes from the output width, then resolves the entries
 * and gets one Layout, whose scale and rectangles the film strips, outlines, boxes, circles and
 * rulers share. These layers are painted bottom to top, with larger items before smaller ones
 * within a layer. Rectangles are matched to entries by index, so the list and the layout must stay
 * in step. The painter must be ended before the bitmap is converted and returned.
 */
#include "render/SensorCompareRenderer.h"

#include <algorithm>
#include <cmath>

#include <QColorSpace>
#include <QPainter>
#include <QPainterPath>

#include "film/FilmFormatCatalog.h"
#include "film/FilmStripLayout.h"
#include "model/ComparisonSettings.h"
#include "model/GeometryEngine.h"
#include "model/ProjectState.h"
#include "render/LeaderLayout.h"
#include "render/RenderLimits.h"
#include "render/SensorCompareDrawing.h"
#include "render/TextLine.h"

namespace tarsil::SensorCompareRenderer {
namespace detail {

// The second term is 5.5 times the rulers' font size, as room for their labels outside the
// drawing. At width 1100 and rulerScale 1 it is 46.75, so the plain 5% (55) wins; at 1.5 it is
// 70.1 and takes over.
double chartMargin(double width, double rulerScale) {
    return std::max(0.05 * width, 0.85 * (width / 110) * rulerScale * 5.5);
}

QColor grey(double value, double alpha) {
    return QColor::fromRgbF(static_cast<float>(value), static_cast<float>(value), static_cast<float>(value),
                            static_cast<float>(alpha));
}

QColor palette(std::size_t index, double alpha) {
    const RGB rgb = paletteRGB(index);
    return QColor::fromRgbF(static_cast<float>(rgb.red), static_cast<float>(rgb.green),
                            static_cast<float>(rgb.blue), static_cast<float>(alpha));
}

// The size is checked as 64-bit numbers before it is narrowed to int. A null image means that Qt
// could not allocate the pixels. The fill is needed because a new QImage holds uninitialised
// memory.
std::optional<QImage> chartBitmap(std::int64_t width, std::int64_t height) {
    if (!RenderLimits::admits(width, height)) return std::nullopt;
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    image.fill(chartBackground);
    return image;
}

// Painting is done in a format that Qt's raster painter handles quickly. The result has its bytes
// in R, G, B, A order on every platform, whereas ARGB32 pixels are native 32-bit words.
void finishBitmap(QImage& image) { image.convertTo(QImage::Format_RGBA8888_Premultiplied); }

// Without a brush, drawRect, drawEllipse and drawPath give outlines; areas are filled through
// fillRect and fillPath with a colour of their own.
void preparePainter(QPainter& painter) {
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setBrush(Qt::NoBrush);
    setStroke(painter, QColor(0, 0, 0), 1);
}

// Replaces the whole pen, so no dashes carry over from an earlier call. `dash` lists dash and gap
// lengths in pixels, in pairs.
void setStroke(QPainter& painter, const QColor& colour, double width, const std::vector<double>& dash) {
    QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    if (!dash.empty() && width > 0) {
        QList<qreal> pattern;
        // Qt counts dash lengths in pen widths, not pixels. At W = 2400 an extraction box has a
        // 1.6 pixel pen with 6 on and 4.8 off, which becomes 3.75 and 3. A pen of width 0 is left
        // solid, as it would divide by zero.
        for (double length : dash) pattern.push_back(length / width);
        pen.setDashPattern(pattern);
    }
    painter.setPen(pen);
}

// The black is a placeholder: drawTextLine sets the pen when it draws, so one laid-out line can be
// used in different colours.
TextLine typesetText(const std::string& text, double fontPx) {
    return LeaderLayout::typeset(text, fontPx, QColor(0, 0, 0));
}

void drawTextLine(QPainter& painter, const TextLine& line, double x, double baseline, const QColor& colour,
                  double sizeFactor) {
    if (line.isEmpty()) return;
    painter.save();
    painter.translate(x, baseline);
    // Scaling after the move keeps (x, baseline) in chart pixels and fixed at the line's left end,
    // so `sizeFactor` shrinks the text towards that point.
    painter.scale(line.scale() * sizeFactor, line.scale() * sizeFactor);
    painter.setPen(colour);
    for (const TextLine::Run& run : line.runs()) painter.drawGlyphRun(QPointF(0, 0), run.glyphs);
    painter.restore();
}

void drawText(QPainter& painter, const std::string& text, double fontPx, double x, double baseline,
              const QColor& colour) {
    drawTextLine(painter, typesetText(text, fontPx), x, baseline, colour);
}

// Finds a free spot for a label and records it in `placed`, so one vector must be passed for all
// labels of a chart. Labels move down, never sideways, and stay at least 4 pixels from the left
// edge. With labelPx 10 and baseline 100 the box spans 90 to 103; if that is taken, baseline 115
// gives 105 to 118. The returned y is a baseline, not a top.
QPointF placeCircleLabel(double x, double baseline, double labelWidth, double labelPx,
                         std::vector<QRectF>& placed) {
    const double left = std::max(4.0, x);
    double y = baseline;
    const auto boxAt = [&](double base) { return QRectF(left, base - labelPx, labelWidth, 1.3 * labelPx); };
    const auto clashes = [&](const QRectF& box) {
        return std::any_of(placed.begin(), placed.end(), [&](const QRectF& other) { return box.intersects(other); });
    };
    // Every step moves the box down by more than its own height, so it
    // passes each placed box after a step or two and the loop ends.
    while (clashes(boxAt(y))) y += 1.5 * labelPx;
    placed.push_back(boxAt(y));
    return {left, y};
}

// The entry must have film. Its FilmInfo carries identifiers but no hole positions, so the
// geometry is looked up again in the catalogue, and nothing is drawn if either identifier is
// unknown there.
void drawFilmStrip(QPainter& painter, const Entry& entry, const QRectF& rect, double scale, double W,
                   double chartH) {
    const FilmInfo& film = *entry.film;
    const auto format = FilmFormatCatalog::format(film.formatID);
    if (!format) return;
    const auto aperture = format->aperture(film.apertureID);
    if (!aperture) return;
    const FilmStripLayout strip = FilmStripLayout::compute(*format, *aperture, film.renderAsDoubleEdge);
    const QPointF c = rect.center();
    // Strip coordinates are millimetres from the aperture's centre, which is placed on the centre
    // of `rect`.
    const auto mapped = [&](const FilmRect& r) {
        return QRectF(c.x() + r.x * scale, c.y() + r.y * scale, r.width * scale, r.height * scale);
    };
    const double stockLineW = std::max(W / 2200, 0.5);
    const double holeLineW = std::max(W / 2600, 0.4);

    painter.save();
    // The strip may reach past the chart; the clip keeps it out of the legend area below `chartH`.
    painter.setClipRect(QRectF(0, 0, W, chartH));
    const QRectF stock = mapped(strip.stockRect);
    painter.fillRect(stock, QColor::fromRgbF(0.13f, 0.135f, 0.15f, 0.9f));
    setStroke(painter, grey(0.32, 0.8), stockLineW);
    painter.drawRect(stock);

    // Boundaries and holes never overlap one another, so each group goes to
    // the painter in one call, which costs far less than one per item.
    std::vector<QLineF> boundaries;
    for (double boundary : strip.frameBoundaries) {
        // A boundary is a position along the film's travel: an x for horizontal transport, giving
        // upright lines, and otherwise a y.
        if (film.transportDirection == FilmTransportDirection::horizontal) {
            const double x = c.x() + boundary * scale;
            boundaries.emplace_back(x, stock.top(), x, stock.bottom());
        } else {
            const double y = c.y() + boundary * scale;
            boundaries.emplace_back(stock.left(), y, stock.right(), y);
        }
    }
    setStroke(painter, grey(0.28, 0.8), stockLineW);
    painter.drawLines(boundaries.data(), static_cast<int>(boundaries.size()));

    const double radius = strip.perforationCornerRadiusMM * scale;
    QPainterPath holes;
    holes.setFillRule(Qt::WindingFill);
    for (const FilmRect& hole : strip.perforations) {
        const QRectF r = mapped(hole);
        // The radius is limited to half of each side separately. A hole drawn 10 by 6 with radius
        // 4 gets corners 4 wide and 3 high.
        holes.addRoundedRect(r, std::min(r.width() / 2, radius), std::min(r.height() / 2, radius));
    }
    // Holes are painted in the chart's background colour, not cut out of the stock.
    painter.fillPath(holes, chartBackground);
    setStroke(painter, grey(0.38, 0.9), holeLineW);
    painter.drawPath(holes);
    painter.restore();
}

// Frame lines are computed in photosites and then stretched onto the drawn sensor. With 4000
// photosites across 800 pixels, fx is 0.2, so a frame at 400 and 3200 wide starts 80 pixels in and
// spans 640. The pen is left changed, which is why render sets it anew for each outline.
void drawBaselineFrameLines(QPainter& painter, const ProjectState& state, const Entry& baseline,
                            const QRectF& rect) {
    // These counts become divisors below.
    if (baseline.photositesW <= 0 || baseline.photositesH <= 0) return;
    const double activeW = static_cast<double>(baseline.photositesW);
    const double activeH = static_cast<double>(baseline.photositesH);
    const double fx = rect.width() / activeW;
    const double fy = rect.height() / activeH;
    setStroke(painter, grey(0.92, 0.75), std::max(1.0, rect.width() / 900));
    for (FrameLineID id : allFrameLineIDs) {
        const FrameLine line = state.frameLine(id);
        if (!line.enabled || !line.showFrameLine) continue;
        const auto frame = GeometryEngine::rect(line, state, activeW, activeH);
        if (!frame) continue;
        painter.drawRect(QRectF(rect.left() + frame->x * fx, rect.top() + frame->y * fy, frame->width * fx,
                                frame->height * fy));
    }
}

void drawExtractionBoxes(QPainter& painter, const Entry& entry, const QRectF& rect, double scale, double W) {
    const FilmInfo& film = *entry.film;
    if (!film.showExtractionRatios || film.intendedPresentationRatios.empty()) return;
    painter.save();
    setStroke(painter, palette(entry.paletteIndex, 0.75), W / 1500, {W / 400, W / 500});
    const QPointF c = rect.center();
    for (double ratio : film.intendedPresentationRatios) {
        const SizeMM size = extractionSizeMM(ratio, entry);
        // A zero size marks a ratio that cannot be placed on this entry.
        if (size.width == 0 && size.height == 0) continue;
        const double w = size.width * scale;
        const double h = size.height * scale;
        painter.drawRect(QRectF(c.x() - w / 2, c.y() - h / 2, w, h));
    }
    painter.restore();
}

// `placed` must hold one rectangle for each entry of `list`.
void drawImageCircles(QPainter& painter, const ProjectState& state, const std::vector<Entry>& list,
                      const Layout& placed, double W, double baseFont) {
    std::vector<Entry> circled;
    std::vector<QRectF> circledRects;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].showImageCircle && list[i].diagonalMM() > 0) {
            // Entries and rectangles are copied side by side because drawingOrder returns
            // positions within the list it is given, here `circled` and not `list`.
            circled.push_back(list[i]);
            circledRects.push_back(placed.rects[i]);
        }
    const double labelPx = 0.95 * baseFont;
    const std::string unitName(toString(state.compareScaleUnit));
    std::vector<QRectF> labelBoxes;
    for (std::size_t i : drawingOrder(circled)) {
        const Entry& entry = circled[i];
        const QColor colour = palette(entry.paletteIndex, 0.95);
        // Half the diagonal puts the circle through the corners of the entry's rectangle. A 36 x
        // 24 mm sensor has a diagonal of 43.27 mm, so at 10 pixels per millimetre the radius is
        // about 216.
        const double r = placed.scale * entry.diagonalMM() / 2;
        const QPointF c = circledRects[i].center();
        painter.save();
        setStroke(painter, colour, W / 1100, {W / 240, W / 300});
        painter.drawEllipse(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
        painter.restore();

        const TextLine text =
            typesetText("Ø " + label(state.compareScaleUnit, entry.diagonalMM()) + " " + unitName, labelPx);
        const double tw = text.width();
        // The label is meant to end just left of the circle, level with its centre. Larger circles
        // come first and so get the first choice of place; later labels give way downwards.
        const QPointF at =
            placeCircleLabel(c.x() - r - 0.5 * baseFont - tw, c.y() + 0.35 * labelPx, tw, labelPx, labelBoxes);
        drawTextLine(painter, text, at.x(), at.y(), colour);
    }
}

} // namespace detail

double textWidth(const std::string& text, double fontPx) { return detail::typesetText(text, fontPx).width(); }

std::optional<QImage> render(const ProjectState& state, std::int64_t outputWidth, bool includeLegend,
                             double textScale) {
    const double W = static_cast<double>(std::max<std::int64_t>(outputWidth, 400));
    // The negated test also catches NaN; infinity needs its own check.
    if (!(textScale >= 1) || !std::isfinite(textScale)) textScale = 1;
    const double legendScale = multiplier(state.compareLegendTextSize) * textScale;
    const double rulerScale = multiplier(state.compareRulerTextSize) * textScale;
    const double rowH = W / 44 * legendScale;
    const double pad = 0.8 * rowH;
    const std::vector<Entry> list = entries(state);
    // An empty list still reserves one row, so the message image has a legend area of one blank
    // row when a legend was asked for.
    const double legendRows = static_cast<double>(std::max<std::size_t>(list.size(), 1));
    const double legendH = includeLegend ? legendRows * rowH + 2 * pad : 0;
    const double chartH = 0.62 * W;
    const double height = chartH + legendH;
    // `textScale` is already contained here. The calls for rulers and legend below therefore add
    // just the user's own size multiplier; passing `rulerScale` or `legendScale` would apply it
    // twice.
    const double baseFont = W / 110 * textScale;
    // A long list makes a tall legend: bounded before the height is rounded.
    if (!(height < static_cast<double>(RenderLimits::maximumSide) + 1)) return std::nullopt;
    auto image = detail::chartBitmap(static_cast<std::int64_t>(W), static_cast<std::int64_t>(std::round(height)));
    if (!image) return std::nullopt;

    QPainter painter(&*image);
    detail::preparePainter(painter);
    // Moves the drawing by less than a pixel so that its lower edge meets the bitmap's. A height
    // of 1355.2 gives 1355 rows and a shift of -0.2.
    painter.translate(0, std::round(height) - height);

    if (list.empty()) {
        const TextLine message =
            detail::typesetText("Add reference formats with published sensor geometry to compare.", baseFont);
        detail::drawTextLine(painter, message, W / 2 - message.width() / 2, chartH / 2, detail::grey(0.62, 1));
        painter.end();
        detail::finishBitmap(*image);
        return image;
    }

    const Layout placed = layout(list, W, chartH, detail::chartMargin(W, rulerScale));
    // No usable scale means no rectangles, and the layers below index them by entry. The picture
    // then stays plain background, without its legend.
    if (placed.rects.size() != list.size()) {
        painter.end();
        detail::finishBitmap(*image);
        return image;
    }
    const std::vector<std::size_t> order = drawingOrder(list);

    // All strips are painted before the first outline, so the stock of a small format cannot hide
    // the edge of a larger one.
    if (state.compareShowFilmStock)
        for (std::size_t i : order)
            if (list[i].film) detail::drawFilmStrip(painter, list[i], placed.rects[i], placed.scale, W, chartH);

    for (std::size_t i : order) {
        const Entry& entry = list[i];
        detail::setStroke(painter, detail::palette(entry.paletteIndex, 1), entry.isBaseline ? W / 550 : W / 900);
        painter.drawRect(placed.rects[i]);
        if (entry.isBaseline) detail::drawBaselineFrameLines(painter, state, entry, placed.rects[i]);
    }

    for (std::size_t i : order)
        if (list[i].film) detail::drawExtractionBoxes(painter, list[i], placed.rects[i], placed.scale, W);

    detail::drawImageCircles(painter, state, list, placed, W, baseFont);

    if (state.compareShowRulers) {
        // Rulers measure the entry with the largest diagonal. The strict comparison keeps the
        // earliest of equals, and the list is known not to be empty here.
        std::size_t ruled = 0;
        for (std::size_t i = 1; i < list.size(); ++i)
            if (list[i].diagonalMM() > list[ruled].diagonalMM()) ruled = i;
        detail::Ruler::draw(painter, placed.rects[ruled], list[ruled], state.compareScaleUnit, baseFont,
                            multiplier(state.compareRulerTextSize));
    }

    if (includeLegend)
        detail::drawLegendRows(painter, list, W, rowH, chartH + pad,
                               baseFont * multiplier(state.compareLegendTextSize));
    painter.end();
    detail::finishBitmap(*image);
    return image;
}

} // namespace tarsil::SensorCompareRenderer
