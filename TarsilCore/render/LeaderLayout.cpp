/*
 * Turns the leader's settings into rectangles, texts and star positions. For a text element,
 * displayText picks the string and point size, fontPixels and measure give its extent, and rect
 * places that box by effectiveLayout; elementRects repeats this over the element list. A Context
 * carries the picture size, the squeeze and the generated texts, so the label strings have to
 * exist before rectangles are asked for. Siemens stars take a separate route: effectiveStarFit
 * picks the target, starFitRegion turns it into a rectangle, and starPlacement sets centres and
 * radius. Nothing is stored between calls.
 */
#include "render/LeaderLayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QColor>
#include <QFont>
#include <QString>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cameras/CameraDatabase.h"
#include "model/GeometryEngine.h"
#include "model/ProjectState.h"
#include "platform/FontRegistry.h"
#include "platform/TextFormat.h"
#include "render/TextLine.h"

namespace tarsil::LeaderLayout {
namespace detail {

// The order of the test matters: a comparison with NaN is false, so NaN falls to the minimum,
// whereas std::max(squeeze, minimumSqueeze) would hand the NaN back.
double clampedSqueeze(double squeeze) {
    return squeeze >= minimumSqueeze ? squeeze : minimumSqueeze; // NaN too
}

// The parts are views into `text`, so its buffer must outlive them. n line breaks give n + 1
// parts: "A\n\nB" gives "A", "" and "B", and an empty text gives one empty part.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        // After a trailing break this equals text.size(), which find and substr both accept; the
        // next pass then adds an empty last part and returns.
        start = end + 1;
    }
}

bool hasSize(const FrameLine& line) {
    return line.frameW > 0 && line.frameH > 0; // NaN has none
}

// A missing rectangle is passed on as nothing so that each caller picks its own fallback:
// starFitRegion takes the whole area, ratioLabels an empty rectangle at the origin.
std::optional<QRectF> frameRect(const FrameLine& line, const ProjectState& state, double activeW,
                                double activeH) {
    const auto rect = GeometryEngine::rect(line, state, activeW, activeH);
    if (!rect) return std::nullopt;
    return QRectF(rect->x, rect->y, rect->width, rect->height);
}

constexpr double seventeenNine = 1.8888888888888888;

} // namespace detail

QFont leaderFont() {
    QFont font(reelkit::FontRegistry::families().leader);
    font.setWeight(QFont::Medium);
    return font;
}

TextLine typeset(std::string_view text, double fontPx, const QColor& foreground) {
    // The length goes along explicitly because a string_view need not end in a zero byte.
    return TextLine::layout(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                            leaderFont(), fontPx, foreground);
}

// Clamping the squeeze here lets rect divide by it without a test. The member is public, and a
// later assignment to it is not clamped.
Context::Context(double activeW_, double activeH_, std::optional<double> logoAspect_, double squeeze_,
                 std::optional<std::string> sensorLabelText_, std::optional<std::string> cameraInfoText_,
                 std::map<FrameLineID, RatioLabel> ratioLabels_)
    : activeW(activeW_), activeH(activeH_), logoAspect(logoAspect_),
      squeeze(detail::clampedSqueeze(squeeze_)), sensorLabelText(std::move(sensorLabelText_)),
      cameraInfoText(std::move(cameraInfoText_)), ratioLabels(std::move(ratioLabels_)) {}

// Keeps texts in proportion to the picture: 54 points are 54 px at a height of 1080 and 108 px at
// 2160.
double fontPixels(std::int64_t pointSize, const Context& context) {
    return static_cast<double>(pointSize) * context.activeH / referenceHeight;
}

QSizeF measureSingleLine(std::string_view text, double fontPx) {
    if (text.empty() || !std::isfinite(fontPx) || fontPx <= 0) return {0, 0};
    // The colour is just a required argument; only the width is read from this line.
    const TextLine line = typeset(text, fontPx, QColor(0, 0, 0));
    return {line.width(), fontPx * lineHeightFactor};
}

// Empty parts add height but no width: "A\n\nB" at 40 px is 3 x 40 x 1.25 = 150 high and as wide
// as the wider letter. A text of line breaks alone has a height but width 0, which rect rejects.
QSizeF measure(std::string_view text, double fontPx) {
    if (text.empty()) return {0, 0};
    const auto parts = detail::splitLines(text);
    if (parts.size() < 2) return measureSingleLine(text, fontPx);
    double width = 0;
    for (std::string_view part : parts) width = std::max(width, measureSingleLine(part, fontPx).width());
    return {width, static_cast<double>(parts.size()) * fontPx * lineHeightFactor};
}

// displayText dereferences the result for title, text1 and text2 without a test, so these three
// must keep returning a field.
std::optional<LeaderTextField> textField(LeaderElementID element, const FrameLeader& leader) {
    switch (element) {
    case LeaderElementID::title: return leader.title;
    case LeaderElementID::director: return leader.director;
    case LeaderElementID::dop: return leader.dop;
    case LeaderElementID::text1: return leader.text1;
    case LeaderElementID::text2: return leader.text2;
    default: return std::nullopt;
    }
}

// An empty main text yields nothing before any prefix or suffix is added, so those never show by
// themselves.
std::optional<DisplayText> displayText(LeaderElementID element, const FrameLeader& leader,
                                       const Context& context) {
    const auto ratio = [&](FrameLineID id) -> std::optional<DisplayText> {
        const auto label = context.ratioLabels.find(id);
        if (label == context.ratioLabels.end() || label->second.text.empty()) return std::nullopt;
        return DisplayText{label->second.text, leader.ratioLabelSize};
    };
    // Sensor label and camera info share one point size, so a change to sensorAreaSize resizes
    // both.
    const auto generated = [&](const std::optional<std::string>& text) -> std::optional<DisplayText> {
        if (!text || text->empty()) return std::nullopt;
        return DisplayText{*text, leader.sensorAreaSize};
    };
    switch (element) {
    case LeaderElementID::title:
    case LeaderElementID::text1:
    case LeaderElementID::text2: {
        const LeaderTextField field = *textField(element, leader);
        if (field.text.empty()) return std::nullopt;
        return DisplayText{field.text, field.pointSize};
    }
    case LeaderElementID::director:
        if (leader.director.text.empty()) return std::nullopt;
        return DisplayText{(leader.directorPrefix ? "DIR: " : "") + leader.director.text,
                           leader.director.pointSize};
    // With the prefix on, text "X" and suffix "Y" this gives "DoP: X, Y"; the comma appears only
    // with a suffix.
    case LeaderElementID::dop: {
        if (leader.dop.text.empty()) return std::nullopt;
        std::string text = (leader.dopPrefix ? "DoP: " : "") + leader.dop.text;
        if (!leader.dopSuffix.empty()) text += ", " + leader.dopSuffix;
        return DisplayText{std::move(text), leader.dop.pointSize};
    }
    case LeaderElementID::logo: return std::nullopt;
    case LeaderElementID::ratioA: return ratio(FrameLineID::a);
    case LeaderElementID::ratioB: return ratio(FrameLineID::b);
    case LeaderElementID::ratioC: return ratio(FrameLineID::c);
    case LeaderElementID::sensorLabel: return generated(context.sensorLabelText);
    case LeaderElementID::cameraInfo: return generated(context.cameraInfoText);
    }
    // Reached only by a value that matches no case, since the switch has no default.
    return std::nullopt;
}

LeaderElementLayout effectiveLayout(LeaderElementID element, const FrameLeader& leader,
                                    const Context& context) {
    if (const auto stored = leader.layouts.find(element); stored != leader.layouts.end())
        return stored->second;
    const auto ratioLine = element == LeaderElementID::ratioA   ? std::optional(FrameLineID::a)
                           : element == LeaderElementID::ratioB ? std::optional(FrameLineID::b)
                           : element == LeaderElementID::ratioC ? std::optional(FrameLineID::c)
                                                                : std::nullopt;
    // A ratio line without a label in the context falls through to the defaults table, so this
    // function returns a layout even for an element that shows nothing.
    if (ratioLine) {
        if (const auto label = context.ratioLabels.find(*ratioLine); label != context.ratioLabels.end())
            return label->second.defaultLayout;
    }
    const auto& defaults = LeaderElementLayout::defaults();
    if (const auto row = defaults.find(element); row != defaults.end()) return row->second;
    return LeaderElementLayout{{0.5, 0.5}, LeaderTextAlignment::center};
}

std::optional<QRectF> rect(LeaderElementID element, const FrameLeader& leader, const Context& context) {
    const LeaderElementLayout layout = effectiveLayout(element, leader, context);
    double width = 0;
    double height = 0;
    double verticalOffset = 0;
    if (element == LeaderElementID::logo) {
        if (!leader.logoSource.isCustom() || !context.logoAspect) return std::nullopt;
        // A fraction below 0.01, or NaN, counts as 0.01, because std::max returns its first
        // argument when the comparison fails.
        height = std::max(0.01, leader.logoHeightFraction) * context.activeH;
        // The aspect describes the desqueezed logo. With aspect 2, height 100 and squeeze 2 the
        // stored width is 100, which becomes 200 once the picture is stretched.
        width = *context.logoAspect * height / context.squeeze;
        // The negated form also rejects NaN, which `height <= 0 || width <= 0` would let through.
        if (!(height > 0 && width > 0)) return std::nullopt;
    } else {
        const auto shown = displayText(element, leader, context);
        if (!shown) return std::nullopt;
        const double fontPx = fontPixels(shown->pointSize, context);
        const QSizeF measured = measure(shown->text, fontPx);
        width = measured.width() / context.squeeze;
        height = measured.height();
        if (!(width > 0 && height > 0)) return std::nullopt;
        // Lifts the block so that its last line stays on the anchor: three lines at 40 px are 150
        // high, one line is 50, so the top moves up by 100.
        if (shown->text.find('\n') != std::string::npos)
            verticalOffset = height - lineHeightFactor * fontPx;
    }
    // The stored position is a fraction of the active area and marks the left edge, middle or
    // right edge, depending on the alignment; left needs no correction.
    double x = layout.position.x * context.activeW;
    if (layout.alignment == LeaderTextAlignment::center) x -= width / 2;
    if (layout.alignment == LeaderTextAlignment::right) x -= width;
    const double y = layout.position.y * context.activeH - verticalOffset;
    return QRectF(x, y, width, height);
}

// Elements without a rectangle have no key, so a lookup must allow for a missing entry.
std::map<LeaderElementID, QRectF> elementRects(const FrameLeader& leader, const Context& context) {
    std::map<LeaderElementID, QRectF> rects;
    for (LeaderElementID element : allLeaderElementIDs)
        if (const auto found = rect(element, leader, context)) rects.emplace(element, *found);
    return rects;
}

SiemensStarsFitTarget effectiveStarFit(const ProjectState& state, double, double) {
    const SiemensStarsFitTarget stored = state.frameLeader.siemensStarsFit;
    const auto lineID = stored == SiemensStarsFitTarget::a   ? std::optional(FrameLineID::a)
                        : stored == SiemensStarsFitTarget::b ? std::optional(FrameLineID::b)
                        : stored == SiemensStarsFitTarget::c ? std::optional(FrameLineID::c)
                                                             : std::nullopt;
    // A target that names no line is returned as stored; only a, b and c depend on a frame line.
    if (!lineID) return stored;
    const FrameLine line = state.frameLine(*lineID);
    return line.enabled && detail::hasSize(line) ? stored : SiemensStarsFitTarget::sensor;
}

QRectF starFitRegion(const ProjectState& state, double activeW, double activeH) {
    const QRectF whole(0, 0, activeW, activeH);
    const SiemensStarsFitTarget target = effectiveStarFit(state, activeW, activeH);
    const auto lineID = target == SiemensStarsFitTarget::a   ? std::optional(FrameLineID::a)
                        : target == SiemensStarsFitTarget::b ? std::optional(FrameLineID::b)
                        : target == SiemensStarsFitTarget::c ? std::optional(FrameLineID::c)
                                                             : std::nullopt;
    if (!lineID) return whole;
    // The whole area also stands in when the geometry engine returns no rectangle for a line that
    // passed the checks above.
    return detail::frameRect(state.frameLine(*lineID), state, activeW, activeH).value_or(whole);
}

// With a 2000 x 1080 region, squeeze 2 and size 108, d is min(4000, 1080) = 1080 and the radius
// 108; the default insets are 145.8 down and 72.9 across. Custom offsets replace the insets but
// leave the radius as it is.
StarPlacement starPlacement(const QRectF& region, std::int64_t size, double squeeze,
                            std::optional<double> customOffsetX, std::optional<double> customOffsetY) {
    // A rectangle with negative width or height is flipped, so that left, right, top and bottom
    // name the real edges for the insets below.
    const QRectF r = region.normalized();
    const double q = detail::clampedSqueeze(squeeze);
    const double d = std::min(r.width() * q, r.height());
    // The default insets take 2 x 1.35 = 2.7 radii of a side, so the cap at d / 2.7 stops opposite
    // centres from crossing. At d = 1080 the cap is 400, where the inset is 540 and the centres
    // meet in the middle.
    const double radius = std::min(d / 2.7, static_cast<double>(size) / referenceHeight * d);
    double ix = 0;
    double iy = 0;
    if (customOffsetX && customOffsetY) {
        ix = *customOffsetX;
        iy = *customOffsetY;
    } else {
        iy = 1.35 * radius;
        // The inset is equal in both directions after desqueezing, so the stored horizontal one is
        // divided by the squeeze.
        ix = iy / q;
    }
    StarPlacement placement;
    placement.centers = {QPointF(r.left() + ix, r.top() + iy), QPointF(r.right() - ix, r.top() + iy),
                         QPointF(r.left() + ix, r.bottom() - iy), QPointF(r.right() - ix, r.bottom() - iy)};
    placement.radius = radius;
    return placement;
}

std::string sensorAreaLabel(const ImagerMode& mode) {
    // A mode that leaves the flag unset counts as published, but both millimetre sizes must still
    // be above 0.
    const bool published = mode.physicalGeometryPublished.value_or(true) && mode.sensorWidthMM > 0 &&
                           mode.sensorHeightMM > 0;
    return fmt::format("{}  {} x {}", published ? "Sensor Active Image Area" : "Framing Canvas",
                       mode.activePhotositesW, mode.activePhotositesH);
}

std::string cameraInfoLine(const ProjectState& state, const ImagerMode& mode, bool paragraphs) {
    const bool custom = state.cameraID == CameraDatabase::customCameraID;
    // Holds a copy of the camera, and `variant` below points into that copy's list; keep it alive
    // and unchanged until the parts are built.
    std::optional<CameraModel> camera;
    if (custom) {
        camera = CameraDatabase::customCamera(state);
    } else if (const CameraModel* found = CameraDatabase::camera(state.cameraID)) {
        camera = *found;
    }
    // Stays null when no variant is chosen or the stored id is not in this camera's list; the line
    // then leaves the variant out.
    const CameraSoftwareVariant* variant = nullptr;
    if (camera && state.softwareVariantID) {
        for (const CameraSoftwareVariant& candidate : camera->softwareVariants)
            if (candidate.id == *state.softwareVariantID) {
                variant = &candidate;
                break;
            }
    }

    std::vector<std::string> parts;
    if (custom)
        if (auto maker = CustomCameraLabels::displayValue(state.customCameraLabels.manufacturer))
            parts.push_back(std::move(*maker));
    if (camera && !camera->displayName.empty()) parts.push_back(camera->displayName);
    if (camera && camera->captureProfileName) parts.push_back(*camera->captureProfileName);
    if (variant) parts.push_back(variant->displayName);
    // Mode, codec and squeeze are added for every camera, known or not, so the list is never
    // empty.
    parts.push_back(mode.displayName);
    parts.push_back(state.recordingCodecLabel());
    // The label only decides whether a resolution is shown; the text itself comes from the
    // database's resolution for this state.
    if (custom && CustomCameraLabels::displayValue(state.customCameraLabels.recordingResolution))
        if (const auto resolution = CameraDatabase::resolution(state))
            parts.push_back(resolution->displayName);
    parts.push_back("Squeeze " + reelkit::fixedDecimal(state.lensSqueeze, 2) + "x");

    // With `paragraphs` the result has line breaks, so measure treats it as a block and rect lets
    // it grow upwards.
    return fmt::format("{}", fmt::join(parts, paragraphs ? "\n" : "  \u00B7  "));
}

std::map<FrameLineID, RatioLabel> ratioLabels(const ProjectState& state, double activeW,
                                              double activeH, double squeeze) {
    const double q = detail::clampedSqueeze(squeeze);
    const FrameLeader& leader = state.frameLeader;
    const std::array<std::pair<FrameLineID, bool>, 3> switches{
        {{FrameLineID::a, leader.showRatioA}, {FrameLineID::b, leader.showRatioB}, {FrameLineID::c, leader.showRatioC}}};
    std::map<FrameLineID, RatioLabel> labels;
    for (const auto& [id, shown] : switches) {
        if (!shown) continue;
        const FrameLine line = state.frameLine(id);
        if (!line.enabled || !detail::hasSize(line)) continue;
        const std::string_view letter = toString(id);
        std::string text;
        // A custom pair wins over the other forms, and {:g} drops trailing zeros, so 16.0 and 9.0
        // print as "16:9". Otherwise the frame's own ratio is desqueezed: 2390 x 2000 with a lens
        // squeeze of 2 is 1.195 x 2, shown as "2.39:1".
        if (line.customAspectW && line.customAspectH)
            text = fmt::format("{}  {:g}:{:g}", letter, *line.customAspectW, *line.customAspectH);
        else if (line.aspectRatio && std::abs(*line.aspectRatio - detail::seventeenNine) < 1e-9)
            text = fmt::format("{}  17:9", letter);
        else
            text = fmt::format("{}  {}:1", letter,
                               reelkit::fixedDecimal(line.frameW / line.frameH * state.lensSqueeze, 2));
        const QRectF frame = detail::frameRect(line, state, activeW, activeH).value_or(QRectF());
        // Insets the label from the frame's top left corner and stores it as fractions, which rect
        // multiplies back. For a 4000 x 2000 area, squeeze 2 and a frame at (400, 200) this is
        // (400 + 20) / 4000 = 0.105 and (200 + 24) / 2000 = 0.112.
        const LeaderPoint position{(frame.left() + 0.02 * activeH / q) / activeW,
                                   (frame.top() + 0.012 * activeH) / activeH};
        labels.emplace(id, RatioLabel{std::move(text), {position, LeaderTextAlignment::left}});
    }
    return labels;
}

} // namespace tarsil::LeaderLayout
