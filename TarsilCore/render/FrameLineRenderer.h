#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include "model/FrameLeader.h"
#include "model/FrameLine.h"

namespace tarsil {

struct ImagerMode;
struct ProjectState;
class RenderTarget;

namespace LeaderLayout {
struct Context;
}

/// Turns one frame-line state into a picture of the camera's active area:
/// background, shading, frame lines A, B and C with their centre marks, the
/// lens circle and, on request, the frame-leader chart. Stateless.
///
/// The scene is drawn in canvas units (one photosite of the imager mode's
/// active area, origin top left, y down); the output size only rescales it,
/// and a desqueezed output stretches it horizontally by the lens squeeze.
namespace FrameLineRenderer {

/// What is painted first, under everything.
struct Background {
    enum class Kind { image, transparent, white, black, gray, checkerboard, colorBars };

    Kind kind = Kind::transparent;
    /// Only for `Kind::image`: scaled to cover the canvas, centred, cut at
    /// its edges. An image without pixels draws nothing.
    QImage image;

    Background(Kind solidKind = Kind::transparent) : kind(solidKind) {} // NOLINT: a kind is a background
    explicit Background(QImage picture) : kind(Kind::image), image(std::move(picture)) {}

    /// Same kind and, for an image, the same image object.
    friend bool operator==(const Background& a, const Background& b) {
        return a.kind == b.kind && (a.kind != Kind::image || a.image.cacheKey() == b.image.cacheKey());
    }
};
std::size_t hashValue(const Background& background) noexcept;

/// One opaque colour for every frame line and centre mark.
struct LineColorOverride {
    double red = 0;
    double green = 0;
    double blue = 0;
    /// Opaque yellow, for the high-visibility ColorBox preview.
    static const LineColorOverride highVisibility;
    friend bool operator==(const LineColorOverride&, const LineColorOverride&) = default;
};

/// What a caller asks of a frame-line picture.
struct Options {
    Background background;
    /// Widen the output by the lens squeeze.
    bool desqueeze = false;
    /// Draw the leader chart; its `showLines` then chooses the lines drawn.
    bool showLeader = false;
    /// Output width in pixels before desqueeze; nothing means the recording
    /// raster's width.
    std::optional<std::int64_t> outputWidth;
    std::optional<QImage> logoImage;
    /// Leave out the shading and the lens circle.
    bool linesAndMarksOnly = false;
    /// Factor on every frame line's width; not finite or below 1 counts as 1.
    double lineWidthScale = 1;
    std::optional<LineColorOverride> lineColorOverride;
};

struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

/// The colour of one frame line, components 0 to 1.
struct GuideInk {
    double red = 1;
    double green = 1;
    double blue = 1;
    double alpha = 1;
    friend bool operator==(const GuideInk&, const GuideInk&) = default;
};

struct FormatArrowTriangle {
    QPointF tip;
    QPointF base1;
    QPointF base2;
    friend bool operator==(const FormatArrowTriangle&, const FormatArrowTriangle&) = default;
};

/// A checkerboard with more cells than this (a very tall, narrow canvas)
/// is drawn as its base colour only.
inline constexpr std::int64_t maximumCheckerboardCells = 65'536;

/// The scene as an 8-bit RGBA bitmap (premultiplied, sRGB) at
/// `outputPixelSize`; nothing without an imager mode, a size or a bitmap.
std::optional<QImage> render(const ProjectState& state, const Options& options);

/// The recording raster (or the active area when the state's raster is not
/// offered), rescaled to `outputWidth` and widened by the squeeze when
/// desqueezing; each side rounded half away from zero and at least 16.
/// Nothing without an imager mode, for a canvas side not above 0, for a
/// base width of 0 with an output width, and beyond `RenderLimits`.
std::optional<PixelSize> outputPixelSize(const ProjectState& state, const Options& options);

/// Draws the scene onto any target whose user space is the canvas of
/// `mode` (the state's imager mode). Layers: "background", "shading",
/// "frame-line-a/b/c", "lens-circle", "leader".
void drawScene(RenderTarget& target, const ProjectState& state, const ImagerMode& mode,
               const Options& options);

/// PNG bytes of the image; nothing when the writer fails.
std::optional<QByteArray> pngData(const QImage& image);

/// The colour of a line: the override at alpha 1 when given, else its guide
/// colour (`inkGray` for automatic) at its opacity clamped to 0...1.
GuideInk guideInk(const FrameLine& line, double inkGray,
                  const std::optional<LineColorOverride>& override = std::nullopt);

/// The line in its style, stroked solid with butt caps in `ink` at
/// `lineWidth` canvas units, centred on the edges of `rect`.
void drawFrameLine(RenderTarget& target, const QRectF& rect, const FrameLine& line, const GuideInk& ink,
                   double lineWidth);

/// Four arrows: side arrows pointing out from each edge's middle, or
/// wedges pointing into each corner. Horizontal extents are multiplied by
/// `xScale`.
std::array<FormatArrowTriangle, 4> formatArrowTriangles(const QRectF& rect, double size,
                                                        FormatArrowPlacement placement, double xScale);

/// The frame-leader chart: sensor border, centre cross, Siemens stars,
/// format arrows, texts and logo, laid out by `LeaderLayout`. `ink` is the
/// gray of its lines and texts. `mode` is not read; the context carries
/// what the chart needs of it.
void drawLeader(RenderTarget& target, const ProjectState& state, const ImagerMode& mode,
                const LeaderLayout::Context& layoutContext, const std::optional<QImage>& logo, double ink);

} // namespace FrameLineRenderer
} // namespace tarsil
