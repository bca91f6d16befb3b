#pragma once

#include <vector>

#include <QPointF>
#include <QRectF>

class QPainterPath;

namespace tarsil {

/// A drawing path in user-space units: a list of move, line, quadratic,
/// cubic and close elements. Arcs are stored as cubic curves, so every
/// target (bitmap or vector) sees the same five kinds of element.
class Path {
public:
    enum class Kind { move, line, quad, cubic, close };

    /// One element. `points` holds what the kind needs: move and line their
    /// end point in [0]; quad its control point and end point; cubic its two
    /// control points and end point; close nothing.
    struct Element {
        Kind kind = Kind::move;
        QPointF points[3];
        friend bool operator==(const Element& a, const Element& b);
    };

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void quadTo(double cx, double cy, double x, double y);
    void cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
    void close();

    /// A closed subpath around the rectangle: its corner (x, y), then along
    /// the width, down the height and back.
    void addRect(const QRectF& rect);

    /// A circular arc about (cx, cy) from `startAngle` turning by `sweep`
    /// (radians; angles are measured from +x towards +y, and a positive sweep
    /// turns from +x towards +y). When the path has a current point a line
    /// joins it to the arc's start, else the arc starts a new subpath. Drawn
    /// as cubic segments of at most 90 degrees each.
    void addArc(double cx, double cy, double radius, double startAngle, double sweep);

    const std::vector<Element>& elements() const noexcept { return m_elements; }
    bool isEmpty() const noexcept { return m_elements.empty(); }

    QPainterPath toPainterPath() const;

    friend bool operator==(const Path&, const Path&) = default;

private:
    std::vector<Element> m_elements;
    bool m_hasCurrentPoint = false;
};

} // namespace tarsil
