// Fitting frame lines A, B and C into the active area or into each other.
#include <cmath>

#include "TarsilApp/ProjectViewModel.h"
#include "cameras/CameraDatabase.h"
#include "model/GeometryEngine.h"

namespace tarsil::app {

namespace {

// Keeps the sizes of frame lines in step with the active area, the lens squeeze and the lines they
// are nested in. A fit reads the line from the state, computes a size, stores it and then moves on
// to the lines that fit within it, so a change travels down the nesting. Sizes typed by hand go
// the other way round: the line keeps them, and just its nested lines are refitted. Values that
// are not finite are kept out of the state, which this check does for a whole line, counting an
// empty optional as fine.
bool frameSizeFinite(const FrameLine& line) {
    auto finite = [](const std::optional<double>& value) { return !value || std::isfinite(*value); };
    return std::isfinite(line.frameW) && std::isfinite(line.frameH) && std::isfinite(line.scalingPct) &&
           std::isfinite(line.offsetLeft) && std::isfinite(line.offsetTop) && finite(line.aspectRatio) &&
           finite(line.customAspectW) && finite(line.customAspectH) && finite(line.guideOpacity);
}

} // namespace

// Refits one line and then, by recursion, the lines nested in it. The set holds the lines already
// handled on this path; it ends the recursion when lines name each other as containers.
void ProjectViewModel::recomputeFrameSize(FrameLineID id, std::set<FrameLineID> visited) {
    const auto mode = CameraDatabase::imagerMode(m_state);
    if (!mode) return;
    const double activeW = static_cast<double>(mode->activePhotositesW);
    const double activeH = static_cast<double>(mode->activePhotositesH);

    FrameLine line = m_state.frameLine(id);
    // A line without an aspect ratio keeps its size, yet the lines nested in it are still refitted
    // below.
    if (line.aspectRatio) {
        double containerW = activeW;
        double containerH = activeH;
        bool intoActiveArea = true;
        // A line that names itself as container, or a container without a positive size, falls
        // back to the active area.
        if (line.fitWithin && *line.fitWithin != id) {
            const FrameLine container = m_state.frameLine(*line.fitWithin);
            if (container.frameW > 0 && container.frameH > 0) {
                containerW = container.frameW;
                containerH = container.frameH;
                intoActiveArea = false;
            }
        }
        const auto camera = CameraDatabase::camera(m_state);
        const auto support = camera ? std::optional(camera->frameLineFileSupport) : std::nullopt;
        const double ratio = *line.aspectRatio;
        const double squeeze = m_state.lensSqueeze;
        FrameSize size;
        // The maker-specific fits apply to the active area alone, and the ARRI one only without
        // squeeze. A nested line, or an ARRI line at squeeze 2.0, takes the general fit, whose
        // result is rounded to whole photosites here.
        if (support == FrameLineFileSupport::arriFrameLine && squeeze == 1.0 && intoActiveArea) {
            size = GeometryEngine::arriFittedSize(ratio, line.scalingPct, activeW, activeH);
        } else if (support == FrameLineFileSupport::cineAltaFrameLine && intoActiveArea) {
            size = GeometryEngine::sonyFittedSize(ratio, squeeze, line.scalingPct, activeW, activeH);
        } else {
            size = GeometryEngine::fittedSize(ratio, squeeze, line.scalingPct, containerW, containerH);
            size.width = std::round(size.width);
            size.height = std::round(size.height);
        }
        // A size that is not a number could never be saved again.
        if (std::isfinite(size.width) && std::isfinite(size.height)) {
            line.frameW = size.width;
            line.frameH = size.height;
            // Only an empty or generated name is replaced, so a name the user typed survives. The
            // new size is set beforehand, since the suggestion is taken from the line itself.
            if (line.formatName.empty() || line.formatName.starts_with("AspectRatio"))
                line.formatName = line.suggestedFormatName();
            assign([&](ProjectState& s) { s.setFrameLine(line); });
        }
    }

    // If A fits within B and B within A, a start at A refits A, then B, and stops there because A
    // is already in the set.
    visited.insert(id);
    for (const FrameLineID other : allFrameLineIDs) {
        if (visited.contains(other)) continue;
        if (m_state.frameLine(other).fitWithin == id) recomputeFrameSize(other, visited);
    }
}

// Refits what lies inside the parent but not the parent itself. Passing it as visited also stops a
// ring of containers from leading back to it and overwriting its size.
void ProjectViewModel::recomputeNestedLines(FrameLineID parent) {
    for (const FrameLineID other : allFrameLineIDs) {
        if (other == parent) continue;
        if (m_state.frameLine(other).fitWithin == parent) recomputeFrameSize(other, {parent});
    }
}

// The order of the lines does not matter. With A inside B and B inside C, A is first fitted to the
// old B, but the later turn of C refits B and then A.
void ProjectViewModel::recomputeAllFrameSizes() {
    for (const FrameLineID id : allFrameLineIDs) recomputeFrameSize(id);
}

FrameLine ProjectViewModel::frameLine(FrameLineID id) const { return m_state.frameLine(id); }

void ProjectViewModel::setFrameLine(const FrameLine& line) {
    if (!frameSizeFinite(line)) return;
    assign([&](ProjectState& s) { s.setFrameLine(line); });
}

// NaN is refused up front because std::clamp would let it through; an infinite side becomes 1000.
// Sides 16 and 9 store a ratio of about 1.778.
void ProjectViewModel::setCustomAspect(FrameLineID id, double width, double height) {
    if (std::isnan(width) || std::isnan(height)) return;
    const double w = std::clamp(width, 0.01, 1000.0);
    const double h = std::clamp(height, 0.01, 1000.0);
    FrameLine line = m_state.frameLine(id);
    line.aspectRatio = w / h;
    line.customAspectW = w;
    line.customAspectH = h;
    assign([&](ProjectState& s) { s.setFrameLine(line); });
    // The fit reads the line from the state, so the new ratio must be stored first.
    recomputeFrameSize(id);
}

// A side that is not given keeps its value, unless the aspect lock derives it from the other. With
// both given under the lock, the width wins.
void ProjectViewModel::manualSizeEdit(FrameLineID id, std::optional<double> width, std::optional<double> height) {
    FrameLine line = m_state.frameLine(id);
    // max(value, 0) with a value that is not a number gives 0.
    auto typed = [](double value) { return value > 0 ? value : 0.0; };
    double newW = width ? typed(*width) : line.frameW;
    double newH = height ? typed(*height) : line.frameH;
    if (line.aspectLock && line.aspectRatio && *line.aspectRatio > 0) {
        // The stored ratio is that of the desqueezed picture. At 2.39 and squeeze 2.0 the raster
        // ratio is 1.195, so a typed width of 2390 gives a height of 2000.
        const double rasterRatio = *line.aspectRatio / m_state.lensSqueeze;
        if (width) newH = std::round(newW / rasterRatio);
        else if (height) newW = std::round(rasterRatio * newH);
    }
    // A typed infinity would make the state unwritable: no later edit
    // would reach the autosave.
    if (!std::isfinite(newW) || !std::isfinite(newH)) return;
    line.frameW = newW;
    line.frameH = newH;
    assign([&](ProjectState& s) { s.setFrameLine(line); });
    // A full recompute of this line would replace the typed size with a fitted one.
    recomputeNestedLines(id);
}

double ProjectViewModel::fdlProtection(FrameLineID id) const { return m_state.fdlSettings.protection(id); }

void ProjectViewModel::setFDLProtection(double value, FrameLineID id) {
    assign([&](ProjectState& s) { s.fdlSettings.setProtection(value, id); });
}

} // namespace tarsil::app
