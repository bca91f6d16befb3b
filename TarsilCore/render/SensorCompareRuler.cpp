/*
 * Works out and draws the millimetre-based rulers below and to the right of one entry. steps picks
 * the spacing, marks and labeledMarks turn it into positions, plan joins these into ticks for both
 * axes, and draw converts them to pixels. Positions stay in millimetres until draw, measured from
 * the left edge and from the bottom edge upwards. The helpers share one tolerance, so that a
 * position counts as the end or as a multiple by the same measure throughout.
 */
#include <algorithm>
#include <cmath>

#include <QPainter>

#include "render/SensorCompareDrawing.h"
#include "render/TextLine.h"

namespace tarsil::SensorCompareRenderer::detail::Ruler {
namespace {

// Has to stay far below the tick spacing, or neighbouring marks would count as the same.
constexpr double rulerToleranceMM = 0.001;

/// Whether `mm` lies on a multiple of `step`. A multiple computed in floating
/// point may land just below the next one (6 x 6.35 = 38.0999...), leaving a
/// remainder of almost a whole step, so both sides of the remainder count.
bool rulerOnMultiple(double mm, double step) {
    const double remainder = std::abs(std::fmod(mm, step));
    return std::min(remainder, step - remainder) < rulerToleranceMM;
}

bool rulerAtEnd(double mm, double lengthMM) { return std::abs(mm - lengthMM) <= rulerToleranceMM; }

} // namespace

// Enlarges the spacing until the extent holds at most 12 label steps. The factors multiply to 10
// over three rounds, so a step of 10 runs through 20, 50 and 100. An extent of 300 gives 30, then
// 15, then 6 intervals and stops at 50. Ticks grow by the same factors, which keeps the number of
// ticks between labels.
Steps steps(double extentMM, CompareScaleUnit unit) {
    static constexpr double enlargements[3] = {2, 2.5, 2};
    Steps result{majorStepMM(unit), minorStepMM(unit)};
    // A non-finite extent would never stop growing the steps.
    if (!std::isfinite(extentMM)) return result;
    for (int k = 0; extentMM / result.labelStep > 12; ++k) {
        result.labelStep *= enlargements[k % 3];
        result.tickStep *= enlargements[k % 3];
    }
    return result;
}

// Ascending positions from 0 to the exact end. A length of 24.9 with step 5 gives 0, 5, 10, 15, 20
// and 24.9, while 25 ends on its own multiple and gets no extra mark. The tick step must be above
// 0 for the loop to end.
std::vector<double> marks(double lengthMM, const Steps& steps) {
    std::vector<double> result;
    if (!(lengthMM > 0) || !std::isfinite(lengthMM)) return result;
    for (long k = 0;; ++k) {
        // Multiplied afresh each time, so rounding errors do not add up along the ruler.
        const double mm = static_cast<double>(k) * steps.tickStep;
        if (mm > lengthMM + rulerToleranceMM) break;
        result.push_back(mm);
    }
    if (result.back() < lengthMM - rulerToleranceMM) result.push_back(lengthMM);
    return result;
}

bool isMajor(double mm, double lengthMM, const Steps& steps) {
    return rulerAtEnd(mm, lengthMM) || rulerOnMultiple(mm, steps.labelStep);
}

std::vector<double> labeledMarks(double lengthMM, double minGapMM, const Steps& steps) {
    std::vector<double> result;
    for (double mm : marks(lengthMM, steps))
        if (isMajor(mm, lengthMM, steps)) result.push_back(mm);
    const std::size_t n = result.size();
    // The end label is kept and its neighbour gives way when the two are too close. For length 36,
    // step 5 and a gap of 3, the 35 is dropped and 30 is followed by 36. With just two labels it
    // is the 0 that goes.
    if (n >= 2 && minGapMM > result[n - 1] - result[n - 2]) result.erase(result.end() - 2);
    return result;
}

Plan plan(const Entry& entry, double pxPerMM, CompareScaleUnit unit, double fontPx, double textScale) {
    Plan result;
    if (!(entry.widthMM > 0) || !(entry.heightMM > 0)) return result;
    // The longer side decides, so both axes share one spacing.
    const Steps chosen = steps(std::max(entry.widthMM, entry.heightMM), unit);
    const double rulerFont = 0.85 * fontPx * textScale;
    const auto ticks = [&](double lengthMM, double minGapMM) {
        const std::vector<double> labels = labeledMarks(lengthMM, minGapMM, chosen);
        std::vector<Tick> out;
        for (double mm : marks(lengthMM, chosen)) {
            // A mark whose label was dropped for lack of room keeps its long tick.
            Tick tick{mm, isMajor(mm, lengthMM, chosen), std::nullopt};
            const bool labelled = std::any_of(labels.begin(), labels.end(), [&](double at) {
                return std::abs(at - mm) <= rulerToleranceMM;
            });
            if (labelled) tick.label = label(unit, mm);
            out.push_back(std::move(tick));
        }
        return out;
    };
    // The gaps are pixels turned into millimetres. Labels side by side need more room than stacked
    // ones: a ruler font of 10 at 5 pixels per millimetre asks for 6 mm across and 3.6 mm up.
    result.horizontal = ticks(entry.widthMM, 3 * rulerFont / pxPerMM);
    result.vertical = ticks(entry.heightMM, 1.8 * rulerFont / pxPerMM);
    return result;
}

void draw(QPainter& painter, const QRectF& rect, const Entry& entry, CompareScaleUnit unit, double fontPx,
          double textScale) {
    if (!(entry.widthMM > 0) || !(entry.heightMM > 0)) return;
    const double rulerFont = 0.85 * fontPx * textScale;
    // Taken from the width but used on both axes, so `rect` must have the entry's proportions.
    const double pxPerMM = rect.width() / entry.widthMM;
    // Offsets and tick lengths follow `fontPx` alone; `textScale` enlarges the texts and their
    // distances, not the ticks.
    const double gap = 0.7 * fontPx;
    const double major = 0.55 * fontPx;
    const double minor = 0.55 * major;
    const QColor colour = grey(0.55, 1);
    const Plan ticks = plan(entry, pxPerMM, unit, fontPx, textScale);
    const std::string unitName(toString(unit));

    painter.save();
    setStroke(painter, colour, std::max(1.0, fontPx / 14));

    // Lines go to the painter together (each is still stroked on its own);
    // texts are drawn after them.
    std::vector<QLineF> lines;
    const double y0 = rect.bottom() + gap;
    const double labelBaseline = y0 + major + 1.2 * rulerFont;
    lines.emplace_back(rect.left(), y0, rect.right(), y0);
    for (const Tick& tick : ticks.horizontal) {
        const double x = rect.left() + pxPerMM * tick.mm;
        lines.emplace_back(x, y0, x, y0 + (tick.major ? major : minor));
    }
    const double x0 = rect.right() + gap;
    const double labelLeft = x0 + major + 0.4 * fontPx;
    lines.emplace_back(x0, rect.top(), x0, rect.bottom());
    for (const Tick& tick : ticks.vertical) {
        // Subtracted because pixel y grows downwards while the ruler counts up from the bottom.
        const double y = rect.bottom() - pxPerMM * tick.mm;
        lines.emplace_back(x0, y, x0 + (tick.major ? major : minor), y);
    }
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));

    for (const Tick& tick : ticks.horizontal) {
        if (!tick.label || tick.label->empty()) continue;
        const TextLine text = typesetText(*tick.label, rulerFont);
        // Half the text's width is taken off to centre the label under its tick.
        drawTextLine(painter, text, rect.left() + pxPerMM * tick.mm - text.width() / 2, labelBaseline, colour);
    }
    // The unit starts beyond the right edge, leaving room for the half of the end label that
    // reaches past it.
    drawText(painter, unitName, rulerFont, rect.right() + 2.6 * rulerFont, labelBaseline, colour);
    for (const Tick& tick : ticks.vertical)
        if (tick.label && !tick.label->empty())
            drawText(painter, *tick.label, rulerFont, labelLeft, rect.bottom() - pxPerMM * tick.mm + 0.4 * rulerFont,
                     colour);
    drawText(painter, unitName, rulerFont, labelLeft, rect.top() - 0.6 * rulerFont, colour);
    painter.restore();
}

} // namespace tarsil::SensorCompareRenderer::detail::Ruler
