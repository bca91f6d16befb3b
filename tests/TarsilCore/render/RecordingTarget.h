/*
 * Records drawing operations in the order they arrive. Each override turns its arguments into a
 * RecordedCall through add, which also stamps the innermost open layer, and beginLayer and
 * endLayer keep the stack of names that this stamp comes from. Tests read the result back with
 * named and layerNames, or walk calls directly. Coordinates are stored as passed in: translations
 * and scales are recorded as calls of their own and not applied to later ones.
 */
#pragma once

// A drawing target that keeps every call, for checking what drawing code
// asks of a target without looking at pixels.

#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRectF>

#include "render/Path.h"
#include "render/RenderTarget.h"
#include "render/TextLine.h"

namespace tarsil::test {

// One flat record for all operations. Fields that an operation does not use keep their empty
// value, so a check should look at the fields that belong to the call's name.
struct RecordedCall {
    std::string name;          // the operation, e.g. "fillPath"
    std::vector<double> numbers; // numeric arguments in order
    QRectF rect;               // rectangle argument
    Path path;                 // addPath's path
    std::string layer;         // innermost open layer when the call was made
    std::string text;          // beginLayer's name
    std::optional<QColor> textColor; // drawTextLine's first run colour
    double textWidth = 0;
};

class RecordingTarget final : public RenderTarget {
public:
    std::vector<RecordedCall> calls;

    void saveGState() override { add("saveGState"); }
    void restoreGState() override { add("restoreGState"); }
    void translateBy(double x, double y) override { add("translateBy", {x, y}); }
    void scaleBy(double x, double y) override { add("scaleBy", {x, y}); }
    void clipTo(const QRectF& rect) override { add("clipTo", {}, rect); }
    // The gray overloads get names of their own, so a test can tell a gray colour of two numbers
    // from an RGBA one of four.
    void setFillColor(double gray, double alpha) override { add("setFillColorGray", {gray, alpha}); }
    void setFillColor(double r, double g, double b, double a) override { add("setFillColor", {r, g, b, a}); }
    void setStrokeColor(double gray, double alpha) override { add("setStrokeColorGray", {gray, alpha}); }
    void setStrokeColor(double r, double g, double b, double a) override { add("setStrokeColor", {r, g, b, a}); }
    void setLineWidth(double width) override { add("setLineWidth", {width}); }
    void setLineCap(LineCap cap) override { add("setLineCap", {static_cast<double>(cap)}); }
    void setLineDash(double phase, const std::vector<double>& lengths) override {
        // The phase comes first and the dash lengths follow, so numbers[0] is not a length.
        std::vector<double> numbers{phase};
        numbers.insert(numbers.end(), lengths.begin(), lengths.end());
        add("setLineDash", numbers);
    }
    void fill(const QRectF& rect) override { add("fill", {}, rect); }
    void stroke(const QRectF& rect) override { add("stroke", {}, rect); }
    void clear(const QRectF& rect) override { add("clear", {}, rect); }
    void fillEllipse(const QRectF& rect) override { add("fillEllipse", {}, rect); }
    void strokeEllipse(const QRectF& rect) override { add("strokeEllipse", {}, rect); }
    void addPath(const Path& path) override {
        add("addPath");
        // add has just appended the call, so back() is the record to complete.
        calls.back().path = path;
    }
    void strokePath() override { add("strokePath"); }
    void fillPath(FillRule rule) override { add("fillPath", {static_cast<double>(rule)}); }
    void drawImage(const QImage& image, const QRectF& rect) override {
        // Keeps the image's pixel size, not its contents.
        add("drawImage", {static_cast<double>(image.width()), static_cast<double>(image.height())}, rect);
    }
    void drawTextLine(const TextLine& line) override {
        add("drawTextLine");
        // A line without runs leaves textColor unset, which differs from a black text.
        if (!line.runs().empty()) calls.back().textColor = line.runs().front().foreground;
        calls.back().textWidth = line.width();
    }
    void beginLayer(std::string_view name) override {
        // Recorded before the name is pushed, so the call carries the enclosing layer in layer and
        // its own name in text.
        add("beginLayer");
        calls.back().text = std::string(name);
        m_layers.emplace_back(name);
    }
    void endLayer() override {
        // Recorded before the pop, so the call still belongs to the layer it closes. An endLayer
        // without an open layer is recorded as well, and a count against beginLayer shows the
        // imbalance.
        add("endLayer");
        if (!m_layers.empty()) m_layers.pop_back();
    }

    /// The calls named `name` made while `layer` was the innermost layer
    /// (any layer when empty).
    std::vector<RecordedCall> named(std::string_view name, std::string_view layer = {}) const {
        std::vector<RecordedCall> found;
        for (const RecordedCall& call : calls)
            if (call.name == name && (layer.empty() || call.layer == layer)) found.push_back(call);
        return found;
    }
    /// The names of the layers opened, in order.
    std::vector<std::string> layerNames() const {
        std::vector<std::string> names;
        for (const RecordedCall& call : calls)
            if (call.name == "beginLayer") names.push_back(call.text);
        return names;
    }

private:
    void add(std::string name, std::vector<double> numbers = {}, QRectF rect = {}) {
        // Filled by position, so the values must follow the field order of RecordedCall.
        calls.push_back({std::move(name), std::move(numbers), rect, {},
                         m_layers.empty() ? std::string() : m_layers.back(), {}, std::nullopt, 0});
    }
    // Names of the open layers, innermost last.
    std::vector<std::string> m_layers;
};

} // namespace tarsil::test
