#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QTransform>

#include "render/RenderTarget.h"

namespace tarsil {

struct ProjectState;

namespace FrameLineRenderer {
struct Options;
}

/// A drawing target that records every call as an SVG 1.1 element: the
/// transform, colours and clip become attributes, layers become named
/// groups (empty ones are dropped), text becomes filled glyph outlines and
/// images embedded PNG data. `clear` draws nothing: a document has no
/// background unless one is drawn. Paths are stored untransformed, each
/// element carrying the transform in force when it was drawn.
///
/// Numbers are written with 3 decimals (9 for transform matrices and the
/// root scale), trailing zeros dropped, in no locale.
class SVGRenderTarget final : public RenderTarget {
public:
    SVGRenderTarget();

    /// The whole document: a view box of `viewBoxW` x `viewBoxH`, the
    /// drawing scaled into it by a root group unless the scale is (1, 1),
    /// and the given width and height attributes. Groups still open are
    /// not written.
    std::string document(std::int64_t viewBoxW, std::int64_t viewBoxH, double rootScaleX, double rootScaleY,
                         const std::string& widthAttr, const std::string& heightAttr) const;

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
    void clear(const QRectF&) override {}
    void fillEllipse(const QRectF& rect) override;
    void strokeEllipse(const QRectF& rect) override;
    void addPath(const Path& path) override;
    void strokePath() override;
    void fillPath(FillRule rule) override;
    void drawImage(const QImage& image, const QRectF& rect) override;
    void drawTextLine(const TextLine& line) override;
    void beginLayer(std::string_view name) override;
    void endLayer() override;

    /// "d" data of a path: "M0 0L10 0L10 10L0 10Z".
    static std::string pathData(const Path& path);

private:
    using Colour = std::array<double, 4>;
    struct GState {
        QTransform transform;
        Colour fill{0, 0, 0, 1};
        Colour stroke{0, 0, 0, 1};
        double lineWidth = 1;
        LineCap lineCap = LineCap::butt;
        double dashPhase = 0;
        std::vector<double> dashLengths;
        std::optional<std::size_t> clipIndex;
    };
    struct Node {
        std::string element; // a leaf when `id` is empty
        std::string id;
        std::vector<Node> children;
    };
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    void emitElement(const char* name, Attributes attributes);
    Attributes fillPaint(const Colour& colour) const;
    Attributes strokePaint() const;
    static void serialize(const Node& node, const std::string& indent, std::string& out);

    GState m_gstate;
    std::vector<GState> m_saved;
    std::optional<Path> m_currentPath;
    std::vector<std::vector<Node>> m_stack;
    std::vector<std::string> m_layerIDs;
    std::vector<std::string> m_clipDefs;
    bool m_usesXlink = false;
};

/// A frame-line scene as an SVG document, as many user units wide and high
/// as the raster export would be in pixels; its printed size is the
/// sensor's (widened by the squeeze when desqueezed) when that is known.
namespace SVGRenderer {
/// Nothing without an imager mode or an output size.
std::optional<std::string> svgString(const ProjectState& state, const FrameLineRenderer::Options& options);
/// The same as UTF-8 bytes.
std::optional<QByteArray> svgData(const ProjectState& state, const FrameLineRenderer::Options& options);
} // namespace SVGRenderer

} // namespace tarsil
