#pragma once

#include <vector>

#include <QColor>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPointF>
#include <QString>
#include <QTextItem>

#include "rf/views/FreqPaint.h"

namespace reelkit::test {

/// A paint device that keeps the texts painted on it (with their boxes and
/// colours) and ignores everything else: what a canvas writes where.
/// A text a canvas painted: its line box and colour.
struct FreqPaintedText {
    QString text;
    QPointF center; ///< middle of the text's line box
    double left = 0;
    double right = 0;
    double top = 0;
    QColor color;
};

/// The texts of one painting, in painting order.
struct FreqPaintedTexts {
    std::vector<FreqPaintedText> list;

    const std::vector<FreqPaintedText>& texts() const { return list; }
    /// The first text equal to `text`, or null.
    const FreqPaintedText* find(const QString& text) const {
        for (const auto& t : list) {
            if (t.text == text) return &t;
        }
        return nullptr;
    }
    bool has(const QString& text) const { return find(text) != nullptr; }
};

class FreqTextRecorder : public QPaintDevice {
public:
    using Text = FreqPaintedText;

    FreqTextRecorder(int width, int height)
        : m_width(width)
        , m_height(height)
        , m_engine(this) {}

    QPaintEngine* paintEngine() const override { return &m_engine; }
    FreqPaintedTexts takeTexts() { return {std::move(m_texts)}; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return m_width;
        case PdmHeight:
            return m_height;
        case PdmWidthMM:
            return m_width * 254 / 960;
        case PdmHeightMM:
            return m_height * 254 / 960;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        explicit Engine(FreqTextRecorder* owner)
            : QPaintEngine(QPaintEngine::AllFeatures)
            , m_owner(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&,
                       Qt::ImageConversionFlags) override {}
        Type type() const override { return QPaintEngine::User; }
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            const QTransform transform = painter()->transform();
            const QPointF baseline = transform.map(p);
            const double height = item.ascent() + item.descent();
            Text t;
            t.text = item.text();
            t.left = baseline.x();
            t.right = baseline.x() + item.width();
            t.top = baseline.y() - item.ascent();
            t.center = {(t.left + t.right) / 2, t.top + height / 2};
            t.color = painter()->pen().color();
            m_owner->m_texts.push_back(t);
        }

    private:
        FreqTextRecorder* m_owner;
    };

    int m_width;
    int m_height;
    mutable Engine m_engine;
    std::vector<Text> m_texts;
};

/// The canvas's texts at `width` × `height`.
inline FreqPaintedTexts recordCanvas(const FreqCanvas& canvas, int width, int height) {
    FreqTextRecorder recorder(width, height);
    QPainter painter(&recorder);
    canvas.paintContent(painter, QSizeF(width, height));
    painter.end();
    return recorder.takeTexts();
}

/// The canvas painted over black at `width` × `height`, without antialiasing.
inline QImage paintCanvas(const FreqCanvas& canvas, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    canvas.paintContent(painter, QSizeF(width, height));
    painter.end();
    return image;
}

/// `color` at `opacity` over black, as the image above holds it.
inline QColor overBlack(const QColor& color, double opacity) {
    const double a = color.alphaF() * opacity;
    return QColor::fromRgbF(static_cast<float>(color.redF() * a),
                            static_cast<float>(color.greenF() * a),
                            static_cast<float>(color.blueF() * a));
}

inline bool nearColor(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace reelkit::test
