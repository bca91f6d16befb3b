/*
 * Draws the leader chart back to front: sensor border, centre cross, stars, arrows, texts, then
 * the logo, so a later part covers an earlier one. Sizes and places are in canvas units, taken
 * from `LeaderLayout` or scaled from the canvas height. Shapes and glyphs are narrowed
 * horizontally by the squeeze `q`, so they regain their proportions once the picture is stretched
 * by it. Each part gets its own named layer, and any transform is saved and restored around the
 * item that needs it, so nothing leaks into the next part.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <QColor>

#include "model/ProjectState.h"
#include "render/FrameLineRenderer.h"
#include "render/LeaderLayout.h"
#include "render/Path.h"
#include "render/RenderTarget.h"
#include "render/SceneParts.h"
#include "render/TextLine.h"

namespace tarsil::FrameLineRenderer {
namespace detail {

QColor leaderTextColor(const GuideInk& ink) {
    // The test `v > 0` comes first so that NaN fails it and becomes 0 instead of reaching
    // `QColor`.
    const auto unit = [](double v) { return static_cast<float>(v > 0 ? std::min(v, 1.0) : 0.0); };
    return QColor::fromRgbF(unit(ink.red), unit(ink.green), unit(ink.blue), unit(ink.alpha));
}

// Links a ratio text to the frame line whose colour it takes; for other elements nothing is
// returned and the caller uses the plain ink.
std::optional<FrameLineID> ratioLine(LeaderElementID element) {
    switch (element) {
    case LeaderElementID::ratioA: return FrameLineID::a;
    case LeaderElementID::ratioB: return FrameLineID::b;
    case LeaderElementID::ratioC: return FrameLineID::c;
    default: return std::nullopt;
    }
}

void drawLeaderStars(RenderTarget& target, const ProjectState& state, double W, double H, double q) {
    const FrameLeader& leader = state.frameLeader;
    const QRectF region = LeaderLayout::starFitRegion(state, W, H);
    // The stored offsets are handed on only for a custom fit; otherwise the placement gets none,
    // even if the state still holds values.
    const bool custom = LeaderLayout::effectiveStarFit(state, W, H) == SiemensStarsFitTarget::custom;
    const auto placement = LeaderLayout::starPlacement(
        region, leader.siemensStarsSize, q,
        custom ? std::optional(static_cast<double>(leader.siemensStarsOffsetX)) : std::nullopt,
        custom ? std::optional(static_cast<double>(leader.siemensStarsOffsetY)) : std::nullopt);
    const double r = placement.radius;
    target.beginLayer("siemens-stars");
    for (const QPointF& centre : placement.centers) {
        target.saveGState();
        // Translate before scaling, or the centre itself would be divided by `q`. With `q` = 2 a
        // star of radius 100 reaches 50 units to each side but 100 up and down, and is round again
        // after the stretch.
        target.translateBy(centre.x(), centre.y());
        target.scaleBy(1 / q, 1);
        target.setFillColor(1, 1);
        target.fillEllipse(QRectF(-r, -r, 2 * r, 2 * r));
        target.setFillColor(0, 1);
        // 36 sectors of 10 degrees, every other one black, the first black
        // one starting on the +x axis.
        for (int k = 0; k < 36; k += 2) {
            // For k = 2 the sector starts at 20 degrees and spans 10; the gap up to 30 stays white
            // from the disc filled beforehand.
            Path sector;
            sector.moveTo(0, 0);
            sector.addArc(0, 0, r, 2 * std::numbers::pi * k / 36, 2 * std::numbers::pi / 36);
            sector.close();
            target.addPath(sector);
            target.fillPath(FillRule::winding);
        }
        // A white hub, 12% of the star's diameter, covers the point where the black sectors meet,
        // so it has to be filled last.
        target.setFillColor(1, 1);
        target.fillEllipse(QRectF(-0.06 * r, -0.06 * r, 0.12 * r, 0.12 * r));
        target.restoreGState();
    }
    target.endLayer();
}

void drawLeaderArrows(RenderTarget& target, const ProjectState& state, double W, double H, double q,
                      double ink) {
    const FrameLeader& leader = state.frameLeader;
    target.beginLayer("format-arrows");
    for (FrameLineID id : leader.formatArrowLines) {
        const FrameLine line = state.frameLine(id);
        if (!line.enabled) continue;
        const auto frame = frameRect(line, state, W, H);
        if (!frame) continue;
        // The frame's stroke is centred on its edge, so half of it lies inside. A line width of 4
        // moves each side in by 2, and the arrows are laid out from the stroke's inner edge.
        const double inset = static_cast<double>(line.lineWidth) / 2;
        const QRectF arrowsRect = frame->adjusted(inset, inset, -inset, -inset);
        const GuideInk colour = guideInk(line, ink);
        target.setFillColor(colour.red, colour.green, colour.blue, colour.alpha);
        // Grows with the canvas: at twice the reference height the arrows are twice as large.
        const double size = static_cast<double>(leader.formatArrowsSize) * H / LeaderLayout::referenceHeight;
        for (const FormatArrowTriangle& triangle :
             formatArrowTriangles(arrowsRect, size, leader.formatArrowPlacement, 1 / q)) {
            Path path;
            path.moveTo(triangle.tip.x(), triangle.tip.y());
            path.lineTo(triangle.base1.x(), triangle.base1.y());
            path.lineTo(triangle.base2.x(), triangle.base2.y());
            path.close();
            target.addPath(path);
            target.fillPath(FillRule::winding);
        }
    }
    target.endLayer();
}

void drawLeaderText(RenderTarget& target, const std::string& text, const QRectF& rect, double fontPx,
                    double q, const QColor& colour, LeaderTextAlignment alignment, const QColor& inkColour) {
    // Puts the line's start at `x` and narrows only the glyphs, leaving `x` and the baseline in
    // canvas units.
    const auto place = [&](const TextLine& line, double x, double baseline) {
        target.saveGState();
        target.translateBy(x, baseline);
        target.scaleBy(1 / q, 1);
        target.drawTextLine(line);
        target.restoreGState();
    };
    // Text without a newline starts at the rectangle's left edge whatever the alignment, and keeps
    // `colour`.
    if (text.find('\n') == std::string::npos) {
        place(LeaderLayout::typeset(text, fontPx, colour), rect.left(), rect.top() + fontPx);
        return;
    }
    std::size_t start = 0;
    for (int i = 0;; ++i) {
        const std::size_t end = text.find('\n', start);
        const std::string_view part = std::string_view(text).substr(
            start, end == std::string::npos ? std::string::npos : end - start);
        // An empty part draws nothing, but `i` still advances, so in "A\n\nB" the B sits two line
        // heights below the A.
        if (!part.empty()) {
            // Lines of a block always take the ink colour.
            const TextLine line = LeaderLayout::typeset(part, fontPx, inkColour);
            // The width as drawn, since `place` narrows the glyphs: 300 typeset units at `q` = 2
            // take up 150, and right alignment must step back by that much.
            const double width = line.width() / q;
            const double x = alignment == LeaderTextAlignment::left     ? rect.left()
                             : alignment == LeaderTextAlignment::center ? rect.center().x() - width / 2
                                                                        : rect.right() - width;
            place(line, x, rect.top() + i * LeaderLayout::lineHeightFactor * fontPx + fontPx);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

} // namespace detail

void drawLeader(RenderTarget& target, const ProjectState& state, const ImagerMode&,
                const LeaderLayout::Context& context, const std::optional<QImage>& logo, double ink) {
    const FrameLeader& leader = state.frameLeader;
    const double W = context.activeW;
    const double H = context.activeH;
    // `q` is a divisor throughout the chart, so it is held to a minimum; NaN fails the comparison
    // and gets the minimum too.
    const double q = context.squeeze >= LeaderLayout::minimumSqueeze ? context.squeeze
                                                                     : LeaderLayout::minimumSqueeze;

    if (leader.showSensorArea && leader.showSensorBorder) {
        target.beginLayer("sensor-border");
        target.setStrokeColor(ink, 0.85);
        const double lw = 0.001 * H + 1;
        target.setLineWidth(lw);
        // Inset by half the stroke, so that the border lies wholly inside the canvas: for H = 2000
        // it is 3 units wide and inset by 1.5.
        target.stroke(QRectF(lw / 2, lw / 2, W - lw, H - lw));
        target.endLayer();
    }

    if (leader.centerMarker) {
        target.beginLayer("center-marker");
        target.setStrokeColor(ink, ink, ink, 1);
        target.setFillColor(ink, ink, ink, 1);
        target.setLineWidth(0.002 * H + 1);
        const double cx = W / 2, cy = H / 2;
        // Length of one arm, not of the whole cross: size 100 at H = 1080 reaches 50 units up and
        // down, and 25 to each side at `q` = 2.
        const double a = static_cast<double>(leader.centerMarkerSize) * H / 2160;
        Path cross;
        cross.moveTo(cx - a / q, cy);
        cross.lineTo(cx + a / q, cy);
        cross.moveTo(cx, cy - a);
        cross.lineTo(cx, cy + a);
        target.addPath(cross);
        target.strokePath();
        target.endLayer();
    }

    if (leader.siemensStars) detail::drawLeaderStars(target, state, W, H, q);
    detail::drawLeaderArrows(target, state, W, H, q, ink);

    const QColor inkColour = detail::leaderTextColor({ink, ink, ink, 1});
    for (LeaderElementID element : allLeaderElementIDs) {
        // The logo is a picture and is drawn after all texts.
        if (element == LeaderElementID::logo) continue;
        const auto shown = LeaderLayout::displayText(element, leader, context);
        if (!shown) continue;
        const auto rect = LeaderLayout::rect(element, leader, context);
        if (!rect) continue;
        const auto line = detail::ratioLine(element);
        // A ratio text follows its frame line's colour and opacity, though only while it is a
        // single line.
        const QColor colour = line ? detail::leaderTextColor(guideInk(state.frameLine(*line), ink)) : inkColour;
        const LeaderTextAlignment alignment = LeaderLayout::effectiveLayout(element, leader, context).alignment;
        target.beginLayer("text-" + std::string(toString(element)));
        detail::drawLeaderText(target, shown->text, *rect, LeaderLayout::fontPixels(shown->pointSize, context), q,
                               colour, alignment, inkColour);
        target.endLayer();
    }

    if (logo) {
        if (const auto rect = LeaderLayout::rect(LeaderElementID::logo, leader, context)) {
            target.beginLayer("logo");
            target.drawImage(*logo, *rect);
            target.endLayer();
        }
    }
}

} // namespace tarsil::FrameLineRenderer
