// Moving leader elements and placing the Siemens stars. Positions are
// fractions of the active area; rectangles, centres and offsets are
// photosites of it.
#include <algorithm>
#include <cmath>

#include "TarsilApp/ProjectViewModel.h"
#include "cameras/CameraDatabase.h"
#include "model/GeometryEngine.h"

namespace tarsil::app {

// Works out where leader elements and stars sit, and turns moves by the user into stored
// positions. This method gathers the active area, logo shape, squeeze and label texts into one
// context, and gives none when the state has no imager mode; the other methods then fall back or
// do nothing. Moves start from the effective layout, so an element is shifted from where it is
// shown, and results that are not finite are dropped. Star drags go through beginStarDrag, which
// switches to custom offsets, and applyStarCenter, which stores them.
std::optional<LeaderLayout::Context> ProjectViewModel::leaderLayoutContext() const {
    const auto mode = CameraDatabase::imagerMode(m_state);
    if (!mode) return std::nullopt;
    const double activeW = static_cast<double>(mode->activePhotositesW);
    const double activeH = static_cast<double>(mode->activePhotositesH);
    std::optional<double> logoAspect;
    if (const auto logo = logoForRender())
        logoAspect = static_cast<double>(logo->width()) / std::max(static_cast<double>(logo->height()), 1.0);
    const auto& leader = m_state.frameLeader;
    std::optional<std::string> sensorLabel;
    if (leader.showSensorArea) sensorLabel = LeaderLayout::sensorAreaLabel(*mode);
    return LeaderLayout::Context(
        activeW, activeH, logoAspect, std::max(0.01, m_state.lensSqueeze), std::move(sensorLabel),
        LeaderLayout::cameraInfoLine(m_state, *mode, leader.cameraInfoParagraphs),
        LeaderLayout::ratioLabels(m_state, activeW, activeH, m_state.lensSqueeze));
}

// Without a context there is nothing to resolve against, so the layout stored in the state is
// returned as it is.
LeaderElementLayout ProjectViewModel::effectiveLeaderLayout(LeaderElementID element) const {
    if (const auto context = leaderLayoutContext())
        return LeaderLayout::effectiveLayout(element, m_state.frameLeader, *context);
    return m_state.frameLeader.layout(element);
}

// The step is in photosites and becomes a fraction of the active area: 10 photosites on a width of
// 4000 add 0.0025.
void ProjectViewModel::nudgeSelected(double dx, double dy) {
    if (!m_selectedLeaderElement) return;
    const auto mode = CameraDatabase::imagerMode(m_state);
    if (!mode) return;
    const double activeW = static_cast<double>(mode->activePhotositesW);
    const double activeH = static_cast<double>(mode->activePhotositesH);
    LeaderElementLayout layout = effectiveLeaderLayout(*m_selectedLeaderElement);
    const double x = layout.position.x + dx / activeW;
    const double y = layout.position.y + dy / activeH;
    // A zero-sized area or a step that is not a number has no place to go.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    // Clamping keeps the position on the active area, so repeated nudges stop at its edge.
    layout.position = {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
    const auto element = *m_selectedLeaderElement;
    assign([&](ProjectState& s) { s.frameLeader.setLayout(layout, element); });
}

// Shifts the position by the distance between the element's present rectangle and the centred one,
// so it need not know which point of the element the position marks. On a width of 4000, an
// element 1000 wide at x 500 should start at 1500, so 0.25 is added.
void ProjectViewModel::centerLeaderElement(LeaderElementID element, bool horizontally, bool vertically) {
    const auto context = leaderLayoutContext();
    if (!context) return;
    const auto rect = LeaderLayout::rect(element, m_state.frameLeader, *context);
    if (!rect) return;
    LeaderElementLayout layout = effectiveLeaderLayout(element);
    if (horizontally)
        layout.position.x += ((context->activeW - rect->width()) * 0.5 - rect->x()) / context->activeW;
    if (vertically)
        layout.position.y += ((context->activeH - rect->height()) * 0.5 - rect->y()) / context->activeH;
    // Checked before storing, so an area of zero size changes neither layout nor selection.
    if (!std::isfinite(layout.position.x) || !std::isfinite(layout.position.y)) return;
    assign([&](ProjectState& s) { s.frameLeader.setLayout(layout, element); });
    setSelectedLeaderElement(element);
}

// Fractions a dragged element can snap to. Centre and thirds are there without a mode too; the
// edges of the shown, enabled frame lines follow.
ProjectViewModel::SnapCandidates ProjectViewModel::snapCandidates() const {
    SnapCandidates candidates{{0.5, 1.0 / 3.0, 2.0 / 3.0}, {0.5, 1.0 / 3.0, 2.0 / 3.0}};
    const auto mode = CameraDatabase::imagerMode(m_state);
    if (!mode) return candidates;
    const double activeW = static_cast<double>(mode->activePhotositesW);
    const double activeH = static_cast<double>(mode->activePhotositesH);
    for (const FrameLineID id : m_state.frameLeader.showLines) {
        const FrameLine line = m_state.frameLine(id);
        if (!line.enabled) continue;
        const auto rect = GeometryEngine::rect(line, m_state, activeW, activeH);
        if (!rect) continue;
        // Both edges are offered: a rectangle at x 400 and 3200 wide on a width of 4000 adds 0.1
        // and 0.9.
        candidates.x.push_back(rect->x / activeW);
        candidates.x.push_back((rect->x + rect->width) / activeW);
        candidates.y.push_back(rect->y / activeH);
        candidates.y.push_back((rect->y + rect->height) / activeH);
    }
    return candidates;
}

// Gives nothing when the stars are switched off or there is no imager mode, so callers must test
// the result.
std::optional<ProjectViewModel::StarOverlay> ProjectViewModel::starOverlay() const {
    const auto& leader = m_state.frameLeader;
    if (!leader.siemensStars) return std::nullopt;
    const auto context = leaderLayoutContext();
    if (!context) return std::nullopt;
    const QRectF region = LeaderLayout::starFitRegion(m_state, context->activeW, context->activeH);
    const auto fit = LeaderLayout::effectiveStarFit(m_state, context->activeW, context->activeH);
    std::optional<double> offsetX;
    std::optional<double> offsetY;
    // The offsets are passed on only for the custom fit; otherwise they stay empty, even if the
    // state still holds values from an earlier drag.
    if (fit == SiemensStarsFitTarget::custom) {
        offsetX = static_cast<double>(leader.siemensStarsOffsetX);
        offsetY = static_cast<double>(leader.siemensStarsOffsetY);
    }
    const auto placement =
        LeaderLayout::starPlacement(region, leader.siemensStarsSize, context->squeeze, offsetX, offsetY);
    return StarOverlay{{placement.centers.begin(), placement.centers.end()}, placement.radius};
}

// Returns the centre of the grabbed star as the starting point of the drag, or nothing for an
// index outside the overlay.
std::optional<QPointF> ProjectViewModel::beginStarDrag(int index) {
    const auto overlay = starOverlay();
    if (!overlay || index < 0 || index >= static_cast<int>(overlay->centers.size())) return std::nullopt;
    const auto context = leaderLayoutContext();
    if (!context) return std::nullopt;
    const QPointF center = overlay->centers[static_cast<std::size_t>(index)];
    // The centre was read before the switch to custom. Storing it as the offsets at once keeps the
    // stars from jumping to whatever offsets the state held.
    if (m_state.frameLeader.siemensStarsFit != SiemensStarsFitTarget::custom) {
        assign([](ProjectState& s) { s.frameLeader.siemensStarsFit = SiemensStarsFitTarget::custom; });
        applyStarCenter(center, index, *context);
    }
    return center;
}

// Stores the star's distance from its nearest side edges, which serves all stars alike. Odd
// indices measure from the right and indices above 1 from the bottom: on a width of 4000, star 1
// at x 3700 gives 300, the same as star 0 at x 300.
void ProjectViewModel::applyStarCenter(QPointF point, int index, const LeaderLayout::Context& context) {
    double dx = point.x();
    if (index % 2 == 1) dx = context.activeW - point.x();
    double dy = point.y();
    if (index > 1) dy = context.activeH - point.y();
    // Rounded and held in double: converting a non-finite or huge distance
    // to an integer is undefined.
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    constexpr double largestOffset = 1e15;
    // The clamp comes before the cast, so the value fits the integer, and a star dragged past the
    // edge gets offset 0.
    const auto offsetX = static_cast<std::int64_t>(std::clamp(std::round(dx), 0.0, largestOffset));
    assign([&](ProjectState& s) { s.frameLeader.siemensStarsOffsetX = offsetX; });
    const auto offsetY = static_cast<std::int64_t>(std::clamp(std::round(dy), 0.0, largestOffset));
    assign([&](ProjectState& s) { s.frameLeader.siemensStarsOffsetY = offsetY; });
}

// Without a mode there is no area to judge the fit by, so the sensor is reported.
SiemensStarsFitTarget ProjectViewModel::effectiveStarFit() const {
    const auto mode = CameraDatabase::imagerMode(m_state);
    if (!mode) return SiemensStarsFitTarget::sensor;
    return LeaderLayout::effectiveStarFit(m_state, static_cast<double>(mode->activePhotositesW),
                                          static_cast<double>(mode->activePhotositesH));
}

} // namespace tarsil::app
