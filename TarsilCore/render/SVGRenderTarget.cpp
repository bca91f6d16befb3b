/*
 * Turns a drawn scene into SVG text. svgString asks FrameLineRenderer to draw into an
 * SVGRenderTarget; setter calls only change the current graphics state, and paint calls turn that
 * state plus a shape into one finished element string. Elements go to the innermost open layer,
 * endLayer folds that list into its parent as a group, and document writes the resulting tree with
 * the collected clip definitions in front. State therefore has to be set before the paint call it
 * is meant for, and layers have to be ended before document is called.
 */
#include "render/SVGRenderTarget.h"

#include <algorithm>

#include <QImage>
#include <QPainterPath>
#include <QRawFont>

#include <fmt/format.h>

#include "cameras/CameraDatabase.h"
#include "model/ProjectState.h"
#include "platform/TextFormat.h"
#include "render/FrameLineRenderer.h"
#include "render/LeaderLayout.h"
#include "render/TextLine.h"

namespace tarsil {
namespace detail {

// Three decimals suit coordinates, widths and opacities, where a rounding error stays as small as
// it is. Matrix factors go through svgMatrixNumber because they multiply coordinates: an error of
// 0.0005 in a scale would move a point at 4000 by 2 units, while nine decimals keep that below
// 0.00001.
std::string svgNumber(double value) { return reelkit::compactDecimal(value, 3); }
std::string svgMatrixNumber(double value) { return reelkit::compactDecimal(value, 9); }

// Components run from 0 to 1 and are written as percentages, so 0.5 becomes "50%". With three
// decimals left, this is finer than the 256 steps of an integer rgb() value. Alpha is not part of
// the string; it goes into a separate opacity attribute.
std::string svgColour(double red, double green, double blue) {
    return "rgb(" + svgNumber(red * 100) + "%," + svgNumber(green * 100) + "%," + svgNumber(blue * 100) + "%)";
}

/// A Qt path (glyph outlines) as "d" data; Qt keeps only moves, lines and
/// cubics.
std::string svgPainterPathData(const QPainterPath& path) {
    std::string d;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            d += "M" + svgNumber(e.x) + " " + svgNumber(e.y);
        } else if (e.isLineTo()) {
            d += "L" + svgNumber(e.x) + " " + svgNumber(e.y);
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            d += "C" + svgNumber(e.x) + " " + svgNumber(e.y) + " " + svgNumber(c2.x) + " " + svgNumber(c2.y) + " " +
                 svgNumber(end.x) + " " + svgNumber(end.y);
            // Steps over the two data elements just consumed; the loop's own increment then
            // reaches the next command.
            i += 2;
        }
    }
    // No closing command is written. The data is used for filled glyphs only, and SVG closes open
    // subpaths by itself when filling.
    return d;
}

using SVGAttributes = std::vector<std::pair<std::string, std::string>>;

SVGAttributes svgRectAttributes(const QRectF& rect) {
    // SVG does not accept a negative width or height, so a rectangle given backwards is turned
    // round first: x 10 with width -4 becomes x 6 with width 4.
    const QRectF r = rect.normalized();
    return {{"x", svgNumber(r.x())}, {"y", svgNumber(r.y())}, {"width", svgNumber(r.width())},
            {"height", svgNumber(r.height())}};
}

SVGAttributes svgEllipseAttributes(const QRectF& rect) {
    const QRectF r = rect.normalized();
    return {{"cx", svgNumber(r.center().x())}, {"cy", svgNumber(r.center().y())}, {"rx", svgNumber(r.width() / 2)},
            {"ry", svgNumber(r.height() / 2)}};
}

} // namespace detail

// The stack starts with one empty list, the root of the document. emitElement uses back() and
// document uses front() without checking, so this list must stay; endLayer refuses to pop it.
SVGRenderTarget::SVGRenderTarget() : m_stack(1) {}

void SVGRenderTarget::saveGState() { m_saved.push_back(m_gstate); }

// A restore without a matching save is ignored. Only the graphics state goes back: the path under
// construction, the open layers and the clip definitions are not part of it.
void SVGRenderTarget::restoreGState() {
    if (m_saved.empty()) return;
    m_gstate = std::move(m_saved.back());
    m_saved.pop_back();
}

// Qt applies the new step in the local coordinates, before what is already in the matrix. After a
// scale by 2, translating by 10 therefore moves the origin by 20 outer units.
void SVGRenderTarget::translateBy(double x, double y) { m_gstate.transform.translate(x, y); }
void SVGRenderTarget::scaleBy(double x, double y) { m_gstate.transform.scale(x, y); }

void SVGRenderTarget::clipTo(const QRectF& rect) {
    const QRectF r = rect.normalized();
    const std::string element = "<rect x=\"" + detail::svgNumber(r.x()) + "\" y=\"" + detail::svgNumber(r.y()) +
                                "\" width=\"" + detail::svgNumber(r.width()) + "\" height=\"" +
                                detail::svgNumber(r.height()) + "\"/>";
    // Compares the finished markup, so rectangles that agree after rounding to three decimals
    // share one definition, and a clip set repeatedly does not make the document grow.
    const auto found = std::find(m_clipDefs.begin(), m_clipDefs.end(), element);
    if (found != m_clipDefs.end()) {
        m_gstate.clipIndex = static_cast<std::size_t>(found - m_clipDefs.begin());
        return;
    }
    // Definitions are only appended, never removed or reordered. The index doubles as the number
    // in the clip's id and is also held by saved states, so a changed order would make elements
    // refer to the wrong rectangle.
    m_clipDefs.push_back(element);
    m_gstate.clipIndex = m_clipDefs.size() - 1;
}

void SVGRenderTarget::setFillColor(double gray, double alpha) { m_gstate.fill = {gray, gray, gray, alpha}; }
void SVGRenderTarget::setFillColor(double red, double green, double blue, double alpha) {
    m_gstate.fill = {red, green, blue, alpha};
}
void SVGRenderTarget::setStrokeColor(double gray, double alpha) { m_gstate.stroke = {gray, gray, gray, alpha}; }
void SVGRenderTarget::setStrokeColor(double red, double green, double blue, double alpha) {
    m_gstate.stroke = {red, green, blue, alpha};
}
void SVGRenderTarget::setLineWidth(double width) { m_gstate.lineWidth = width; }
void SVGRenderTarget::setLineCap(LineCap cap) { m_gstate.lineCap = cap; }
void SVGRenderTarget::setLineDash(double phase, const std::vector<double>& lengths) {
    m_gstate.dashPhase = phase;
    m_gstate.dashLengths = lengths;
}

// Takes the colour as a parameter instead of reading the state, because drawTextLine paints with
// the colour of each text run. Full opacity is SVG's default and is left out.
SVGRenderTarget::Attributes SVGRenderTarget::fillPaint(const Colour& colour) const {
    Attributes paint{{"fill", detail::svgColour(colour[0], colour[1], colour[2])}};
    if (colour[3] < 1) paint.emplace_back("fill-opacity", detail::svgNumber(colour[3]));
    return paint;
}

SVGRenderTarget::Attributes SVGRenderTarget::strokePaint() const {
    const Colour& c = m_gstate.stroke;
    // SVG fills shapes in black unless told otherwise, so an outline has to switch its fill off
    // explicitly.
    Attributes paint{{"fill", "none"}, {"stroke", detail::svgColour(c[0], c[1], c[2])}};
    if (c[3] < 1) paint.emplace_back("stroke-opacity", detail::svgNumber(c[3]));
    paint.emplace_back("stroke-width", detail::svgNumber(m_gstate.lineWidth));
    // An empty list means a solid line, and the phase is then ignored. Lengths 6 and 3 with phase
    // 2 give the dash array "6 3" and the offset 2.
    if (!m_gstate.dashLengths.empty()) {
        std::string lengths;
        for (double length : m_gstate.dashLengths) lengths += (lengths.empty() ? "" : " ") + detail::svgNumber(length);
        paint.emplace_back("stroke-dasharray", lengths);
        if (m_gstate.dashPhase != 0) paint.emplace_back("stroke-dashoffset", detail::svgNumber(m_gstate.dashPhase));
    }
    // A butt cap is SVG's default and needs no attribute.
    if (m_gstate.lineCap == LineCap::round) paint.emplace_back("stroke-linecap", "round");
    if (m_gstate.lineCap == LineCap::square) paint.emplace_back("stroke-linecap", "square");
    return paint;
}

// All shapes, images and text end up here, with their geometry and paint attributes already built.
// The transform and clip are read from the state at this moment, so changing them later does not
// affect the element.
void SVGRenderTarget::emitElement(const char* name, Attributes attributes) {
    const QTransform& t = m_gstate.transform;
    // Qt's m11, m12, m21, m22, dx, dy are in the order SVG's matrix() expects. Scaling by 2 and
    // then translating by 10 and 5 gives "matrix(2 0 0 2 20 10)". The matrix acts on the stroke
    // width as well, which is why that is written unscaled.
    if (!t.isIdentity())
        attributes.emplace_back("transform", "matrix(" + detail::svgMatrixNumber(t.m11()) + " " +
                                                 detail::svgMatrixNumber(t.m12()) + " " +
                                                 detail::svgMatrixNumber(t.m21()) + " " +
                                                 detail::svgMatrixNumber(t.m22()) + " " +
                                                 detail::svgMatrixNumber(t.dx()) + " " +
                                                 detail::svgMatrixNumber(t.dy()) + ")");
    // Tests whether a clip is set, not its value: index 0 is a valid clip.
    if (m_gstate.clipIndex) attributes.emplace_back("clip-path", fmt::format("url(#clip{})", *m_gstate.clipIndex));
    std::string element = "<";
    element += name;
    for (const auto& [key, value] : attributes) element += " " + key + "=\"" + value + "\"";
    element += "/>";
    m_stack.back().push_back(Node{std::move(element), {}, {}});
}

void SVGRenderTarget::fill(const QRectF& rect) {
    Attributes attributes = detail::svgRectAttributes(rect);
    for (auto& paint : fillPaint(m_gstate.fill)) attributes.push_back(std::move(paint));
    emitElement("rect", std::move(attributes));
}

void SVGRenderTarget::stroke(const QRectF& rect) {
    Attributes attributes = detail::svgRectAttributes(rect);
    for (auto& paint : strokePaint()) attributes.push_back(std::move(paint));
    emitElement("rect", std::move(attributes));
}

void SVGRenderTarget::fillEllipse(const QRectF& rect) {
    Attributes attributes = detail::svgEllipseAttributes(rect);
    for (auto& paint : fillPaint(m_gstate.fill)) attributes.push_back(std::move(paint));
    emitElement("ellipse", std::move(attributes));
}

void SVGRenderTarget::strokeEllipse(const QRectF& rect) {
    Attributes attributes = detail::svgEllipseAttributes(rect);
    for (auto& paint : strokePaint()) attributes.push_back(std::move(paint));
    emitElement("ellipse", std::move(attributes));
}

// Appends to the path under construction, so several calls build one outline until strokePath or
// fillPath consumes it. The transform is not applied here; the element gets the one in force when
// it is painted.
void SVGRenderTarget::addPath(const Path& path) {
    if (!m_currentPath) m_currentPath.emplace();
    for (const Path::Element& element : path.elements()) {
        const auto& p = element.points;
        switch (element.kind) {
        case Path::Kind::move: m_currentPath->moveTo(p[0].x(), p[0].y()); break;
        case Path::Kind::line: m_currentPath->lineTo(p[0].x(), p[0].y()); break;
        case Path::Kind::quad: m_currentPath->quadTo(p[0].x(), p[0].y(), p[1].x(), p[1].y()); break;
        case Path::Kind::cubic:
            m_currentPath->cubicTo(p[0].x(), p[0].y(), p[1].x(), p[1].y(), p[2].x(), p[2].y());
            break;
        case Path::Kind::close: m_currentPath->close(); break;
        }
    }
}

void SVGRenderTarget::strokePath() {
    if (!m_currentPath) return;
    Attributes attributes{{"d", pathData(*m_currentPath)}};
    for (auto& paint : strokePaint()) attributes.push_back(std::move(paint));
    // Painting uses the path up, so the data has to be extracted before this. To fill and stroke
    // the same outline, a caller must add it twice.
    m_currentPath.reset();
    emitElement("path", std::move(attributes));
}

void SVGRenderTarget::fillPath(FillRule rule) {
    if (!m_currentPath) return;
    Attributes attributes{{"d", pathData(*m_currentPath)}};
    for (auto& paint : fillPaint(m_gstate.fill)) attributes.push_back(std::move(paint));
    // SVG's default is the nonzero rule, so only even-odd has to be named.
    if (rule == FillRule::evenOdd) attributes.emplace_back("fill-rule", "evenodd");
    m_currentPath.reset();
    emitElement("path", std::move(attributes));
}

void SVGRenderTarget::drawImage(const QImage& image, const QRectF& rect) {
    const auto png = FrameLineRenderer::pngData(image);
    // An image that yields no PNG data is left out. The flag below is set only after this check,
    // so the xlink namespace is declared only in documents that contain an image.
    if (!png) return;
    m_usesXlink = true;
    Attributes attributes = detail::svgRectAttributes(rect);
    // Stretches the picture to the rectangle. By default SVG would keep the proportions, and a 200
    // x 100 image in a 100 x 100 rectangle would cover only half its height.
    attributes.emplace_back("preserveAspectRatio", "none");
    attributes.emplace_back("xlink:href", "data:image/png;base64," + png->toBase64().toStdString());
    emitElement("image", std::move(attributes));
}

// Writes one path element per run, since a run has a single colour. Coordinates stay relative to
// the line's own origin; the transform of the graphics state puts the text in its place.
void SVGRenderTarget::drawTextLine(const TextLine& line) {
    const QTransform toUserUnits = QTransform::fromScale(line.scale(), line.scale());
    for (const TextLine::Run& run : line.runs()) {
        const QRawFont font = run.glyphs.rawFont();
        const QList<quint32> glyphs = run.glyphs.glyphIndexes();
        const QList<QPointF> positions = run.glyphs.positions();
        QPainterPath outlines;
        // Qt's glyph outlines are y-down already: each only moves to its
        // position on the baseline.
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            QPainterPath glyph = font.pathForGlyph(glyphs[i]);
            // Glyphs without an outline, such as spaces, add nothing, and a run made only of them
            // produces no element.
            if (glyph.isEmpty()) continue;
            glyph.translate(positions[i]);
            outlines.addPath(glyph);
        }
        if (outlines.isEmpty()) continue;
        // A run without a colour of its own is black, whatever fill colour is set.
        const QColor colour = run.foreground.value_or(QColor(0, 0, 0)).toRgb();
        // Scaling comes after the glyphs are placed, so outlines and spacing shrink together: at a
        // scale of 0.5 a glyph at 40 lands at 20.
        Attributes attributes{{"d", detail::svgPainterPathData(toUserUnits.map(outlines))}};
        for (auto& paint : fillPaint({colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF()}))
            attributes.push_back(std::move(paint));
        emitElement("path", std::move(attributes));
    }
}

// The node list and the name are pushed as a pair and must be popped as one. A layer does not save
// the graphics state.
void SVGRenderTarget::beginLayer(std::string_view name) {
    m_stack.emplace_back();
    m_layerIDs.emplace_back(name);
}

void SVGRenderTarget::endLayer() {
    if (m_layerIDs.empty()) return;
    std::string id = std::move(m_layerIDs.back());
    m_layerIDs.pop_back();
    if (m_stack.size() < 2) return;
    std::vector<Node> nodes = std::move(m_stack.back());
    m_stack.pop_back();
    // The finished list has left the stack by now, so back() is the parent. Dropping empty layers
    // also removes an outer layer that held nothing but empty ones.
    if (!nodes.empty()) m_stack.back().push_back(Node{{}, std::move(id), std::move(nodes)});
}

std::string SVGRenderTarget::pathData(const Path& path) {
    std::string d;
    const auto xy = [](const QPointF& p) { return detail::svgNumber(p.x()) + " " + detail::svgNumber(p.y()); };
    for (const Path::Element& element : path.elements()) {
        const auto& p = element.points;
        switch (element.kind) {
        case Path::Kind::move: d += "M" + xy(p[0]); break;
        case Path::Kind::line: d += "L" + xy(p[0]); break;
        case Path::Kind::quad: d += "Q" + xy(p[0]) + " " + xy(p[1]); break;
        case Path::Kind::cubic: d += "C" + xy(p[0]) + " " + xy(p[1]) + " " + xy(p[2]); break;
        case Path::Kind::close: d += "Z"; break;
        }
    }
    return d;
}

void SVGRenderTarget::serialize(const Node& node, const std::string& indent, std::string& out) {
    if (node.id.empty()) {
        out += indent + node.element + "\n";
        return;
    }
    out += indent + "<g id=\"" + node.id + "\">\n";
    for (const Node& child : node.children) serialize(child, indent + "  ", out);
    out += indent + "</g>\n";
}

std::string SVGRenderTarget::document(std::int64_t viewBoxW, std::int64_t viewBoxH, double rootScaleX,
                                      double rootScaleY, const std::string& widthAttr,
                                      const std::string& heightAttr) const {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"";
    if (m_usesXlink) out += " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
    out += fmt::format(" version=\"1.1\" viewBox=\"0 0 {} {}\"", viewBoxW, viewBoxH);
    out += " width=\"" + widthAttr + "\" height=\"" + heightAttr + "\">\n";
    // The definitions stand outside the root group yet still follow its scale, because SVG
    // measures a clip shape in the coordinate system of the element that refers to it.
    if (!m_clipDefs.empty()) {
        out += "  <defs>\n";
        for (std::size_t i = 0; i < m_clipDefs.size(); ++i)
            out += fmt::format("    <clipPath id=\"clip{}\">", i) + m_clipDefs[i] + "</clipPath>\n";
        out += "  </defs>\n";
    }
    // An exact comparison is enough: a size divided by an equal canvas size gives exactly 1.
    const bool scaled = rootScaleX != 1 || rootScaleY != 1;
    if (scaled)
        out += "  <g transform=\"scale(" + detail::svgMatrixNumber(rootScaleX) + " " +
               detail::svgMatrixNumber(rootScaleY) + ")\">\n";
    for (const Node& node : m_stack.front()) serialize(node, scaled ? "    " : "  ", out);
    if (scaled) out += "  </g>\n";
    out += "</svg>\n";
    return out;
}

namespace SVGRenderer {

std::optional<std::string> svgString(const ProjectState& state, const FrameLineRenderer::Options& options) {
    const auto mode = CameraDatabase::imagerMode(state);
    if (!mode) return std::nullopt;
    const auto size = FrameLineRenderer::outputPixelSize(state, options);
    if (!size) return std::nullopt;
    // The order of the arguments matters for a squeeze that is not a number: the comparison in
    // std::max then fails and the first argument, the minimum, is returned.
    const double q = options.desqueeze ? std::max(LeaderLayout::minimumSqueeze, state.lensSqueeze) : 1.0;
    SVGRenderTarget target;
    FrameLineRenderer::drawScene(target, state, *mode, options);
    std::string width = fmt::format("{}", size->width);
    std::string height = fmt::format("{}", size->height);
    // Without a published sensor size the attributes stay plain numbers, equal to the view box.
    // With one they become millimetres: a sensor 24 mm wide with a squeeze of 2 is given as "48mm"
    // when desqueezed, and its height is unchanged.
    if (mode->hasPublishedPhysicalGeometry()) {
        width = detail::svgNumber(q * mode->sensorWidthMM) + "mm";
        height = detail::svgNumber(mode->sensorHeightMM) + "mm";
    }
    const double canvasW = static_cast<double>(mode->activePhotositesW);
    const double canvasH = static_cast<double>(mode->activePhotositesH);
    // The scene is scaled from active photosites to the output size: a 4000 x 3000 canvas exported
    // at 2000 x 1500 gets a root scale of 0.5 both ways. The axes are computed separately because
    // their factors may differ.
    return target.document(size->width, size->height, static_cast<double>(size->width) / canvasW,
                           static_cast<double>(size->height) / canvasH, width, height);
}

std::optional<QByteArray> svgData(const ProjectState& state, const FrameLineRenderer::Options& options) {
    const auto text = svgString(state, options);
    if (!text) return std::nullopt;
    return QByteArray::fromStdString(*text);
}

} // namespace SVGRenderer
} // namespace tarsil
