#pragma once

#include <string_view>
#include <vector>

#include <QRectF>

#include "render/Path.h"

class QImage;

namespace tarsil {

class TextLine;

enum class LineCap { butt, round, square };
enum class FillRule { winding, evenOdd };

/// The one drawing interface every frame-line picture is written against;
/// the bitmap target paints pixels, a vector target records the calls.
/// Drawing code takes a target by reference and never asks its kind.
///
/// User space starts as the canvas: one unit is one photosite of the active
/// area, origin top left, y downwards. The drawing state (transform, fill
/// and stroke colour, line width, line cap, dash, clip) starts as opaque
/// black, width 1, butt caps, no dash and no clip; `saveGState` pushes it and
/// `restoreGState` pops it (doing nothing with nothing saved). The current
/// path is not part of the drawing state: `addPath` builds it, `strokePath`
/// and `fillPath` use it up, and both do nothing without one. Drawing code
/// does not change the transform between adding a path and painting it.
///
/// Colour components are 0 to 1. A target belongs to one drawing on one
/// thread.
class RenderTarget {
public:
    virtual ~RenderTarget() = default;

    virtual void saveGState() = 0;
    virtual void restoreGState() = 0;
    virtual void translateBy(double x, double y) = 0;
    virtual void scaleBy(double x, double y) = 0;
    /// Restricts later drawing to `rect` until the state is restored.
    virtual void clipTo(const QRectF& rect) = 0;

    virtual void setFillColor(double gray, double alpha) = 0;
    virtual void setFillColor(double red, double green, double blue, double alpha) = 0;
    virtual void setStrokeColor(double gray, double alpha) = 0;
    virtual void setStrokeColor(double red, double green, double blue, double alpha) = 0;
    virtual void setLineWidth(double width) = 0;
    virtual void setLineCap(LineCap cap) = 0;
    /// An empty `lengths` means solid.
    virtual void setLineDash(double phase, const std::vector<double>& lengths) = 0;

    virtual void fill(const QRectF& rect) = 0;
    virtual void stroke(const QRectF& rect) = 0;
    /// Makes the rectangle fully transparent (bitmap only).
    virtual void clear(const QRectF& rect) = 0;
    virtual void fillEllipse(const QRectF& rect) = 0;
    virtual void strokeEllipse(const QRectF& rect) = 0;

    virtual void addPath(const Path& path) = 0;
    virtual void strokePath() = 0;
    virtual void fillPath(FillRule rule) = 0;

    /// The image stretched to `rect`, upright in user space.
    virtual void drawImage(const QImage& image, const QRectF& rect) = 0;
    /// The line with its baseline origin at the user-space origin, upright.
    virtual void drawTextLine(const TextLine& line) = 0;

    /// A named group until the matching `endLayer` (vector targets only).
    virtual void beginLayer(std::string_view name) = 0;
    virtual void endLayer() = 0;
};

} // namespace tarsil
