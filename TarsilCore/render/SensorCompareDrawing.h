#pragma once

// Helpers of the comparison chart shared by its drawing files; private to
// the render library (tests include it to check the helpers on their own).

#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include "model/ComparisonSettings.h"
#include "render/SensorCompareRenderer.h"

class QPainter;

namespace tarsil {
class TextLine;
}

namespace tarsil::SensorCompareRenderer::detail {

/// Background of chart and legend.
inline const QColor chartBackground = QColor::fromRgbF(0.075f, 0.08f, 0.09f, 1.0f);

/// Space left around the entries of a chart `width` pixels wide: room for
/// the rulers' numbers at their text scale.
double chartMargin(double width, double rulerScale);

QColor grey(double value, double alpha);
QColor palette(std::size_t index, double alpha);

/// An sRGB bitmap filled with the chart background, in the painter's own
/// premultiplied ARGB layout, where blending is several times faster than
/// in byte-ordered RGBA. Nothing beyond `RenderLimits` or when the image
/// cannot be allocated.
std::optional<QImage> chartBitmap(std::int64_t width, std::int64_t height);
/// The finished drawing as the renderers hand out pictures: 8-bit RGBA,
/// premultiplied, sRGB.
void finishBitmap(QImage& image);
/// Antialiased, butt caps, mitred joins, no brush.
void preparePainter(QPainter& painter);

/// `text` as one line in the chart's font at `fontPx`.
TextLine typesetText(const std::string& text, double fontPx);
/// Draws a laid-out line `sizeFactor` times its own size, its left end at
/// `x` and its baseline at `baseline`.
void drawTextLine(QPainter& painter, const TextLine& line, double x, double baseline, const QColor& colour,
                  double sizeFactor = 1);
/// Draws `text` in the chart's font at `fontPx`, its left end at `x` and
/// its baseline at `baseline`.
void drawText(QPainter& painter, const std::string& text, double fontPx, double x, double baseline,
              const QColor& colour);

/// The legend font for rows whose texts are `widths` wide at `desired`:
/// each row too wide for the text column shrinks it (text widths scale
/// with the size).
double fittedFont(const std::vector<double>& widths, double width, double rowH, double desired);

/// Stroke pen in `colour` at `width`; `dash` lengths in pixels (Qt wants
/// them in pen widths).
void setStroke(QPainter& painter, const QColor& colour, double width, const std::vector<double>& dash = {});

/// The legend rows of `entries`, the first row's top at `top`.
void drawLegendRows(QPainter& painter, const std::vector<Entry>& entries, double width, double rowH,
                    double top, double desiredFont);

/// Where an image circle's label goes: left of the circle at `x` (never
/// left of 4 pixels), baseline `baseline`, moved down by 1.5 label heights
/// until its box is clear of every box in `placed`, which it joins.
QPointF placeCircleLabel(double x, double baseline, double textWidth, double labelPx,
                         std::vector<QRectF>& placed);

/// The rulers of one entry, in millimetres along each ruler.
namespace Ruler {

struct Steps {
    double labelStep = 10;
    double tickStep = 5;
};

/// The unit's first steps, enlarged by 2, 2.5, 2, ... while the extent
/// holds more than 12 label steps.
Steps steps(double extentMM, CompareScaleUnit unit);
/// Multiples of the tick step up to the length, then the length itself
/// unless the last multiple already is the end.
std::vector<double> marks(double lengthMM, const Steps& steps);
/// Marks that fall on a label step or the end; the one before the end is
/// dropped when it lies closer than `minGapMM` to it.
std::vector<double> labeledMarks(double lengthMM, double minGapMM, const Steps& steps);
/// A labelled step or the end gets the long tick.
bool isMajor(double mm, double lengthMM, const Steps& steps);

struct Tick {
    double mm = 0;
    bool major = false;
    /// The number written at the tick, if any.
    std::optional<std::string> label;
    friend bool operator==(const Tick&, const Tick&) = default;
};

/// Ticks of the width (horizontal) and the height (vertical) ruler; both
/// empty for an entry without a positive size.
struct Plan {
    std::vector<Tick> horizontal;
    std::vector<Tick> vertical;
};
Plan plan(const Entry& entry, double pxPerMM, CompareScaleUnit unit, double fontPx, double textScale);

/// Both rulers around `rect`, in grey.
void draw(QPainter& painter, const QRectF& rect, const Entry& entry, CompareScaleUnit unit, double fontPx,
          double textScale);

} // namespace Ruler

} // namespace tarsil::SensorCompareRenderer::detail
