/*
 * Collects path elements in one list and replays them into a QPainterPath on request. The drawing
 * methods append in call order and share a flag that tells whether a current point exists; without
 * one, a line or curve first adds a move. Rectangles and arcs are built from these same calls, so
 * the replay handles just the basic kinds.
 */
#include "render/Path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QPainterPath>

namespace tarsil {

// Points a kind does not use are left at (0, 0) by the methods below, so comparing all three is
// correct for every kind they add.
bool operator==(const Path::Element& a, const Path::Element& b) {
    return a.kind == b.kind && a.points[0] == b.points[0] && a.points[1] == b.points[1] &&
           a.points[2] == b.points[2];
}

void Path::moveTo(double x, double y) {
    m_elements.push_back({Kind::move, {QPointF(x, y), {}, {}}});
    // Nothing clears this flag, not even close, so a later lineTo or addArc adds a line rather
    // than a move.
    m_hasCurrentPoint = true;
}

void Path::lineTo(double x, double y) {
    if (!m_hasCurrentPoint) return moveTo(x, y);
    m_elements.push_back({Kind::line, {QPointF(x, y), {}, {}}});
}

void Path::quadTo(double cx, double cy, double x, double y) {
    // With no current point the curve starts at its own first control point; cubicTo does the
    // same.
    if (!m_hasCurrentPoint) moveTo(cx, cy);
    m_elements.push_back({Kind::quad, {QPointF(cx, cy), QPointF(x, y), {}}});
}

void Path::cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    if (!m_hasCurrentPoint) moveTo(c1x, c1y);
    m_elements.push_back({Kind::cubic, {QPointF(c1x, c1y), QPointF(c2x, c2y), QPointF(x, y)}});
}

void Path::close() {
    // An empty path and a second close in a row add nothing.
    if (m_elements.empty() || m_elements.back().kind == Kind::close) return;
    m_elements.push_back({Kind::close, {}});
}

// Starts with a move, so the rectangle is a subpath of its own whatever came before.
void Path::addRect(const QRectF& rect) {
    moveTo(rect.x(), rect.y());
    lineTo(rect.x() + rect.width(), rect.y());
    lineTo(rect.x() + rect.width(), rect.y() + rect.height());
    lineTo(rect.x(), rect.y() + rect.height());
    close();
}

void Path::addArc(double cx, double cy, double radius, double startAngle, double sweep) {
    const auto pointAt = [&](double angle) {
        return QPointF(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
    };
    const QPointF start = pointAt(startAngle);
    if (m_hasCurrentPoint)
        lineTo(start.x(), start.y());
    else
        moveTo(start.x(), start.y());
    // The start point has already been added by now, so a zero or non-finite sweep still leaves a
    // line or move to it.
    if (!std::isfinite(sweep) || sweep == 0) return;

    // A cubic matches a circular arc of angle t closely when its control
    // points lie 4/3 tan(t/4) radii along the end tangents; segments of at
    // most a quarter turn keep the error below 0.03 % of the radius.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2))));
    const double step = sweep / segments;
    // Carries the sign of the sweep, so a negative sweep turns the control points the other way. A
    // quarter turn of radius 100 gives about 55.2.
    const double k = 4.0 / 3.0 * std::tan(step / 4) * radius;
    double angle = startAngle;
    for (int i = 0; i < segments; ++i) {
        // The end angle becomes the next start angle unchanged, so neighbouring segments meet in
        // exactly the same point.
        const double next = angle + step;
        const QPointF p0 = pointAt(angle);
        const QPointF p3 = pointAt(next);
        const QPointF c1 = p0 + QPointF(-std::sin(angle), std::cos(angle)) * k;
        const QPointF c2 = p3 - QPointF(-std::sin(next), std::cos(next)) * k;
        cubicTo(c1.x(), c1.y(), c2.x(), c2.y(), p3.x(), p3.y());
        angle = next;
    }
}

// Sets no fill rule, so the result has QPainterPath's default, odd-even; a caller that needs
// winding must set it.
QPainterPath Path::toPainterPath() const {
    QPainterPath path;
    for (const Element& element : m_elements) {
        switch (element.kind) {
        case Kind::move: path.moveTo(element.points[0]); break;
        case Kind::line: path.lineTo(element.points[0]); break;
        case Kind::quad: path.quadTo(element.points[0], element.points[1]); break;
        case Kind::cubic: path.cubicTo(element.points[0], element.points[1], element.points[2]); break;
        case Kind::close: path.closeSubpath(); break;
        }
    }
    return path;
}

} // namespace tarsil
