#pragma once

// Steps of the scene that the renderer draws in its own order and layers;
// private to the render library.

#include <QRectF>

#include "model/FrameLine.h"
#include "render/FrameLineRenderer.h"

namespace tarsil::FrameLineRenderer::detail {

/// Darkens the canvas outside `frame` in black at the shading's alpha;
/// nothing for `Shading::none`.
void drawShading(RenderTarget& target, const QRectF& canvas, const QRectF& frame, Shading shading);

/// The line's centre mark; dot and cross sizes follow the canvas height
/// `canvasH` and are narrowed by `xScale`.
void drawCenterMark(RenderTarget& target, const QRectF& frame, CenterMark mark, const GuideInk& ink,
                    double lineWidth, double canvasH, double xScale);

/// The rectangle a line is drawn in: its own size, centred by the offsets
/// of the line it aligns to; nothing without a positive size.
std::optional<QRectF> frameRect(const FrameLine& line, const ProjectState& state, double canvasW,
                                double canvasH);

} // namespace tarsil::FrameLineRenderer::detail
