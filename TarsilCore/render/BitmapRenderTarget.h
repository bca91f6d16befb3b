#pragma once

#include <memory>

#include <QImage>
#include <QPainterPath>

#include "render/RenderTarget.h"

class QPainter;

namespace tarsil {

/// The bitmap target: an 8-bit RGBA image with premultiplied alpha in sRGB,
/// cleared to transparent, drawn antialiased. Its user space is the canvas
/// (`canvasW` x `canvasH` units) stretched over the whole image, so an
/// output of any size (or a desqueezed, wider one) is the same drawing
/// rescaled. Layers are ignored. Strokes default to butt caps and mitred
/// joins, as the drawing code expects, not to Qt's square caps and bevels.
class BitmapRenderTarget final : public RenderTarget {
public:
    /// Nothing when a size is not above 0 (or not finite) or the image
    /// cannot be allocated. Callers keep sizes within `RenderLimits`.
    static std::unique_ptr<BitmapRenderTarget> create(int width, int height, double canvasW,
                                                      double canvasH);
    ~BitmapRenderTarget() override;
    BitmapRenderTarget(const BitmapRenderTarget&) = delete;
    BitmapRenderTarget& operator=(const BitmapRenderTarget&) = delete;

    /// Ends drawing and hands the image over; later calls draw nothing.
    QImage takeImage();

    void saveGState() override;
    void restoreGState() override;
    void translateBy(double x, double y) override;
    void scaleBy(double x, double y) override;
    void clipTo(const QRectF& rect) override;
    void setFillColor(double gray, double alpha) override;
    void setFillColor(double red, double green, double blue, double alpha) override;
    void setStrokeColor(double gray, double alpha) override;
    void setStrokeColor(double red, double green, double blue, double alpha) override;
    void setLineWidth(double width) override;
    void setLineCap(LineCap cap) override;
    void setLineDash(double phase, const std::vector<double>& lengths) override;
    void fill(const QRectF& rect) override;
    void stroke(const QRectF& rect) override;
    void clear(const QRectF& rect) override;
    void fillEllipse(const QRectF& rect) override;
    void strokeEllipse(const QRectF& rect) override;
    void addPath(const Path& path) override;
    void strokePath() override;
    void fillPath(FillRule rule) override;
    void drawImage(const QImage& image, const QRectF& rect) override;
    void drawTextLine(const TextLine& line) override;
    void beginLayer(std::string_view) override {}
    void endLayer() override {}

private:
    BitmapRenderTarget() = default;
    void setPenColor(const QColor& color);

    QImage m_image;
    std::unique_ptr<QPainter> m_painter;
    QPainterPath m_path;
    bool m_hasPath = false;
    int m_savedStates = 0;
    /// Dash lengths in user units; Qt wants them in pen widths, so they are
    /// converted again whenever the width changes.
    std::vector<double> m_dash;
    double m_dashPhase = 0;
};

} // namespace tarsil
