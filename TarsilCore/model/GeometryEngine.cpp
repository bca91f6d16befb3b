#include "model/GeometryEngine.h"

#include <algorithm>
#include <cmath>

#include "model/ProjectState.h"

namespace tarsil::GeometryEngine {
namespace {

bool isOdd(double value) { return std::fmod(value, 2.0) == 1.0; }

double evenUp(double value) { return isOdd(value) ? value + 1 : value; }

double scaleOf(double scalingPct) { return scalingPct > 0 ? scalingPct / 100 : 0; }

const FrameLine centreLine(const FrameLine& line, const ProjectState& state) {
    return line.alignCenterTo == line.id ? line : state.frameLine(line.alignCenterTo);
}

} // namespace

FrameSize fittedSize(double ratio, double squeeze, double scalingPct, double W, double H) {
    if (!(ratio > 0) || !(squeeze > 0) || !(W > 0) || !(H > 0)) return {};
    const double r = ratio / squeeze;
    const double s = scaleOf(scalingPct);
    if (H < W / r) return {r * H * s, H * s};
    return {W * s, (W / r) * s};
}

double arriExactRatio(double ratio) {
    constexpr struct { double nominal, exact; } table[] = {
        {1.33, 4.0 / 3.0}, {1.78, 16.0 / 9.0}, {2.39, 1024.0 / 429.0}};
    for (const auto& row : table)
        if (std::abs(row.nominal - ratio) < 0.005) return row.exact;
    return ratio;
}

FrameSize arriFittedSize(double ratio, double scalingPct, double W, double H) {
    if (!(ratio > 0) || !(W > 0) || !(H > 0)) return {};
    const double r = arriExactRatio(ratio);
    const double s = scaleOf(scalingPct);
    const FrameSize base = W / r > H ? FrameSize{r * H, H} : FrameSize{W, W / r};
    FrameSize size{2 * std::round(base.width * s / 2), 2 * std::round(base.height * s / 2)};
    if (size.width > W) size.width -= 2;
    if (size.height > H) size.height -= 2;
    return size;
}

double sonyExactRatio(double ratio) { return std::abs(ratio - 2.39) < 0.005 ? 2.387 : ratio; }

FrameSize sonyFittedSize(double ratio, double squeeze, double scalingPct, double W, double H) {
    if (!(ratio > 0) || !(squeeze > 0) || !(W > 0) || !(H > 0)) return {};
    const double r = sonyExactRatio(ratio) / squeeze;
    const double g = evenUp(std::floor(W / r));
    const FrameSize base = g > H ? FrameSize{evenUp(std::floor(r * H)), H} : FrameSize{W, g};
    const double s = scalingPct <= 1 ? 0.01 : std::min(scalingPct, 100.0) / 100;
    return {evenUp(std::floor(base.width * s)), evenUp(std::floor(base.height * s))};
}

std::optional<FrameRect> rect(const FrameLine& line, const ProjectState& state, double W, double H) {
    if (!(line.frameW > 0) || !(line.frameH > 0)) return std::nullopt;
    const auto centre = centreLine(line, state);
    return FrameRect{W / 2 + centre.offsetLeft - line.frameW / 2, H / 2 + centre.offsetTop - line.frameH / 2,
                     line.frameW, line.frameH};
}

FramePoint center(const FrameLine& line, const ProjectState& state, double W, double H) {
    const auto centre = centreLine(line, state);
    return {W / 2 + centre.offsetLeft, H / 2 + centre.offsetTop};
}

FrameSize desqueezedDisplaySize(double W, double H, double squeeze, bool apply) {
    if (apply && squeeze > 1) return {W * squeeze, H};
    return {W, H};
}

std::optional<double> projectedRatio(double frameW, double frameH, double squeeze) {
    if (frameW > 0 && frameH > 0) return frameW / frameH * squeeze;
    return std::nullopt;
}

} // namespace tarsil::GeometryEngine
