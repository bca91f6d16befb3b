/*
 * Draws the parts of a single frame line in canvas units: its guide, its shading and its centre
 * mark, and works out the corners of format arrows. A caller gets the rectangle from frameRect and
 * the colour from guideInk, then hands both to drawFrameLine and drawCenterMark. The functions
 * share no state; those that draw set the colours they need on the target. Where a shape must look
 * undistorted once the picture is desqueezed, xScale narrows it horizontally beforehand.
 */
#include <array>
#include <optional>

#include "model/GeometryEngine.h"
#include "model/ProjectState.h"
#include "render/FrameLineRenderer.h"
#include "render/Path.h"
#include "render/RenderTarget.h"
#include "render/SceneParts.h"

namespace tarsil::FrameLineRenderer {

const LineColorOverride LineColorOverride::highVisibility{1, 1, 0};

// An override replaces the line's opacity as well as its colour, so the result is opaque. Without
// one, the automatic colour keeps the caller's inkGray, while the named colours replace it and
// keep the line's own opacity.
GuideInk guideInk(const FrameLine& line, double inkGray, const std::optional<LineColorOverride>& override) {
    if (override) return {override->red, override->green, override->blue, 1};
    GuideInk ink{inkGray, inkGray, inkGray, line.effectiveGuideOpacity()};
    switch (line.effectiveGuideColor()) {
    case FrameGuideColor::automatic: break;
    case FrameGuideColor::white: ink.red = ink.green = ink.blue = 1; break;
    case FrameGuideColor::black: ink.red = ink.green = ink.blue = 0; break;
    case FrameGuideColor::red: ink.red = 1, ink.green = 0, ink.blue = 0; break;
    case FrameGuideColor::green: ink.red = 0, ink.green = 1, ink.blue = 0; break;
    case FrameGuideColor::blue: ink.red = 0, ink.green = 0, ink.blue = 1; break;
    }
    return ink;
}

void drawFrameLine(RenderTarget& target, const QRectF& rect, const FrameLine& line, const GuideInk& ink,
                   double lineWidth) {
    target.setStrokeColor(ink.red, ink.green, ink.blue, ink.alpha);
    target.setLineWidth(lineWidth);
    target.setLineCap(LineCap::butt);
    // A full box is stroked as a closed rectangle, so its four corners are joined; the other
    // styles are built from open pieces below.
    if (line.style == FrameLineStyle::fullBox) {
        target.stroke(rect);
        return;
    }
    const QRectF r = rect.normalized();
    const double minX = r.left(), maxX = r.right(), minY = r.top(), maxY = r.bottom();
    // The style length is a share of each side, so pieces grow with the frame. For a frame of 1000
    // x 500 and k = 0.2, lx is 200 and ly is 100; the examples below use these numbers.
    const double k = fraction(line.styleLength);
    const double lx = r.width() * k;
    const double ly = r.height() * k;

    Path path;
    // One open polyline per entry: a move to the first point, lines to the rest.
    const auto polyline = [&path](std::initializer_list<QPointF> points) {
        // Each call begins with its own move, so separate pieces are not linked by a stray line.
        bool first = true;
        for (const QPointF& point : points) {
            if (first)
                path.moveTo(point.x(), point.y());
            else
                path.lineTo(point.x(), point.y());
            first = false;
        }
    };
    switch (line.style) {
    case FrameLineStyle::fullBox: break;
    // The whole top and bottom edges, each with short legs of length ly along the sides.
    case FrameLineStyle::topBottom:
        polyline({{minX, minY + ly}, {minX, minY}, {maxX, minY}, {maxX, minY + ly}});
        polyline({{minX, maxY - ly}, {minX, maxY}, {maxX, maxY}, {maxX, maxY - ly}});
        break;
    case FrameLineStyle::leftRight:
        polyline({{minX + lx, minY}, {minX, minY}, {minX, maxY}, {minX + lx, maxY}});
        polyline({{maxX - lx, minY}, {maxX, minY}, {maxX, maxY}, {maxX - lx, maxY}});
        break;
    // Each corner is one three-point polyline through the corner itself, which gives it a proper
    // join instead of two butt ends with a notch.
    case FrameLineStyle::corner:
        polyline({{minX, minY + ly}, {minX, minY}, {minX + lx, minY}});
        polyline({{maxX - lx, minY}, {maxX, minY}, {maxX, minY + ly}});
        polyline({{maxX, maxY - ly}, {maxX, maxY}, {maxX - lx, maxY}});
        polyline({{minX + lx, maxY}, {minX, maxY}, {minX, maxY - ly}});
        break;
    case FrameLineStyle::cornerTicks: {
        // The corners stay empty: each tick starts 0.18 of the piece length away and runs for 0.55
        // of it. With lx = 200 the top left tick goes from 36 to 146.
        const double gx = 0.18 * lx, gy = 0.18 * ly;
        const double tx = 0.55 * lx, ty = 0.55 * ly;
        polyline({{minX + gx, minY}, {minX + gx + tx, minY}});
        polyline({{minX + gx, maxY}, {minX + gx + tx, maxY}});
        polyline({{maxX - gx, minY}, {maxX - gx - tx, minY}});
        polyline({{maxX - gx, maxY}, {maxX - gx - tx, maxY}});
        polyline({{minX, minY + gy}, {minX, minY + gy + ty}});
        polyline({{maxX, minY + gy}, {maxX, minY + gy + ty}});
        polyline({{minX, maxY - gy}, {minX, maxY - gy - ty}});
        polyline({{maxX, maxY - gy}, {maxX, maxY - gy - ty}});
        break;
    }
    case FrameLineStyle::tickWidth: {
        // Vertical ticks pointing inwards from the top and bottom edges, half of lx in from the
        // sides. In the example they stand at 100 and 900 and are 100 long.
        const double x1 = minX + lx / 2, x2 = maxX - lx / 2;
        polyline({{x1, minY}, {x1, minY + ly}});
        polyline({{x1, maxY}, {x1, maxY - ly}});
        polyline({{x2, minY}, {x2, minY + ly}});
        polyline({{x2, maxY}, {x2, maxY - ly}});
        break;
    }
    case FrameLineStyle::tickHeight: {
        // The same idea turned sideways: horizontal ticks on the left and right edges, at heights
        // 50 and 450 and 200 long.
        const double y1 = minY + ly / 2, y2 = maxY - ly / 2;
        polyline({{minX, y1}, {minX + lx, y1}});
        polyline({{maxX, y1}, {maxX - lx, y1}});
        polyline({{minX, y2}, {minX + lx, y2}});
        polyline({{maxX, y2}, {maxX - lx, y2}});
        break;
    }
    }
    target.addPath(path);
    target.strokePath();
}

// Each triangle lists its tip first, which touches the frame, with the other two corners inside
// it. Sides come in the order top, bottom, left, right; corners as top left, top right, bottom
// left, bottom right.
std::array<FormatArrowTriangle, 4> formatArrowTriangles(const QRectF& rect, double size,
                                                        FormatArrowPlacement placement, double xScale) {
    const QRectF r = rect.normalized();
    const double minX = r.left(), maxX = r.right(), minY = r.top(), maxY = r.bottom();
    const double midX = r.center().x(), midY = r.center().y();
    const double f = size;
    // With size 20 and xScale 0.5 the top arrow is 20 wide and 20 high; a desqueeze by 2 makes it
    // 40 wide, the intended shape.
    const double g = size * xScale;
    if (placement == FormatArrowPlacement::sides)
        return {{{{midX, minY}, {midX - g, minY + f}, {midX + g, minY + f}},
                 {{midX, maxY}, {midX - g, maxY - f}, {midX + g, maxY - f}},
                 {{minX, midY}, {minX + g, midY - f}, {minX + g, midY + f}},
                 {{maxX, midY}, {maxX - g, midY - f}, {maxX - g, midY + f}}}};
    // The two inner points mirror each other across the diagonal: for size 10 and xScale 1 they
    // lie at 12, 8 and 8, 12 from the corner.
    return {{{{minX, minY}, {minX + 1.2 * g, minY + 0.8 * f}, {minX + 0.8 * g, minY + 1.2 * f}},
             {{maxX, minY}, {maxX - 1.2 * g, minY + 0.8 * f}, {maxX - 0.8 * g, minY + 1.2 * f}},
             {{minX, maxY}, {minX + 1.2 * g, maxY - 0.8 * f}, {minX + 0.8 * g, maxY - 1.2 * f}},
             {{maxX, maxY}, {maxX - 1.2 * g, maxY - 0.8 * f}, {maxX - 0.8 * g, maxY - 1.2 * f}}}};
}

namespace detail {

void drawShading(RenderTarget& target, const QRectF& canvas, const QRectF& frame, Shading shading) {
    if (shading == Shading::none) return;
    target.saveGState();
    Path path;
    // Under the even-odd rule a point inside both rectangles counts twice and stays unpainted, so
    // the frame becomes a hole in the shade.
    path.addRect(canvas);
    path.addRect(frame);
    target.addPath(path);
    target.setFillColor(0, opacity(shading));
    target.fillPath(FillRule::evenOdd);
    target.restoreGState();
}

void drawCenterMark(RenderTarget& target, const QRectF& frame, CenterMark mark, const GuideInk& ink,
                    double lineWidth, double canvasH, double xScale) {
    if (mark == CenterMark::none) return;
    const QRectF r = frame.normalized();
    const double cx = r.center().x(), cy = r.center().y();
    target.setStrokeColor(ink.red, ink.green, ink.blue, ink.alpha);
    if (mark != CenterMark::thirds) target.setFillColor(ink.red, ink.green, ink.blue, ink.alpha);
    target.setLineWidth(lineWidth);
    Path path;
    switch (mark) {
    case CenterMark::none: return;
    case CenterMark::thirds: {
        // Thirds are shares of the frame, so they need no xScale: desqueezing stretches the frame
        // and its lines alike.
        const double w = r.width(), h = r.height();
        path.moveTo(r.left() + w / 3, r.top());
        path.lineTo(r.left() + w / 3, r.bottom());
        path.moveTo(r.left(), r.top() + h / 3);
        path.lineTo(r.right(), r.top() + h / 3);
        path.moveTo(r.left() + 2 * w / 3, r.top());
        path.lineTo(r.left() + 2 * w / 3, r.bottom());
        path.moveTo(r.left(), r.top() + 2 * h / 3);
        path.lineTo(r.right(), r.top() + 2 * h / 3);
        break;
    }
    case CenterMark::dot: {
        // Sized by the canvas height, not the frame, so frames of different sizes get equal dots.
        // A height of 3000 gives a radius of 12; at xScale 0.5 the ellipse is 12 wide and 24 high.
        const double radius = 0.004 * canvasH;
        target.fillEllipse(QRectF(cx - radius * xScale, cy - radius, 2 * radius * xScale, 2 * radius));
        return;
    }
    case CenterMark::smallCross:
    case CenterMark::largeCross: {
        // The arm is measured from the centre: at a canvas height of 2000 it reaches 30 or 100
        // units each way, before xScale narrows the horizontal one.
        const double arm = mark == CenterMark::smallCross ? 0.015 : 0.05;
        const double ay = arm * canvasH;
        const double ax = arm * canvasH * xScale;
        path.moveTo(cx - ax, cy);
        path.lineTo(cx + ax, cy);
        path.moveTo(cx, cy - ay);
        path.lineTo(cx, cy + ay);
        break;
    }
    }
    target.addPath(path);
    target.strokePath();
}

std::optional<QRectF> frameRect(const FrameLine& line, const ProjectState& state, double canvasW,
                                double canvasH) {
    // Without a positive width and height there is no rectangle, and drawScene then leaves out the
    // line along with its shading and mark.
    if (!(line.frameW > 0 && line.frameH > 0)) return std::nullopt;
    const auto rect = GeometryEngine::rect(line, state, canvasW, canvasH);
    if (!rect) return std::nullopt;
    return QRectF(rect->x, rect->y, rect->width, rect->height);
}

} // namespace detail
} // namespace tarsil::FrameLineRenderer
