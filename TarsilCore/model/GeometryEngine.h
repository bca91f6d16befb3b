#pragma once

#include <optional>

#include "model/FrameLine.h"

namespace tarsil {

struct ProjectState;

/// A size in photosites.
struct FrameSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

/// A point in photosites of the active area, from its top-left corner.
struct FramePoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const FramePoint&, const FramePoint&) = default;
};

/// A rectangle in photosites; (x, y) is the corner with the smallest
/// coordinates.
struct FrameRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const FrameRect&, const FrameRect&) = default;
};

/// Fitting a frame line's ratio and scaling to a size in photosites, and
/// placing it in the active area. Pure; invalid input (a ratio, squeeze or
/// area side not above 0, NaN included) gives a 0 by 0 size, never a failure.
/// "Round" is to the nearest whole number, halves away from zero.
namespace GeometryEngine {

/// The generic fit of a projected `ratio` through a lens `squeeze`, scaled
/// by `scalingPct` (no upper limit); not rounded.
FrameSize fittedSize(double ratio, double squeeze, double scalingPct, double activeW, double activeH);
/// 1.33, 1.78 and 2.39 (within 0.005) as ARRI's exact 4/3, 16/9, 1024/429.
double arriExactRatio(double ratio);
/// ARRI's fit at squeeze 1: even whole sides, stepped back inside the area.
FrameSize arriFittedSize(double ratio, double scalingPct, double activeW, double activeH);
/// 2.39 (within 0.005) as Sony's 2.387.
double sonyExactRatio(double ratio);
/// Sony's fit: even whole sides, scaling limited to 1 %...100 %.
FrameSize sonyFittedSize(double ratio, double squeeze, double scalingPct, double activeW, double activeH);
/// The line's rectangle centred by the offsets of the line it aligns to;
/// nothing when the line has no size.
std::optional<FrameRect> rect(const FrameLine& line, const ProjectState& state, double activeW, double activeH);
/// The centre the line's rectangle would have.
FramePoint center(const FrameLine& line, const ProjectState& state, double activeW, double activeH);
/// The area stretched by the squeeze when `apply` and the squeeze is above 1.
FrameSize desqueezedDisplaySize(double activeW, double activeH, double squeeze, bool apply);
/// frameW ÷ frameH × squeeze; nothing for a frame without size.
std::optional<double> projectedRatio(double frameW, double frameH, double squeeze);

} // namespace GeometryEngine

} // namespace tarsil
