/*
 * Turns the enabled and shown frame lines of a project state into XML text for ARRI cameras, in
 * one of two dialects picked by camera ID. Each line goes through the same chain: emittedRect
 * places it in the active photosite area, fitsInside refuses it if it leaves that area, segments
 * splits its style into straight strokes, and appendSegment writes each stroke as fractions of the
 * area. exportState drives the chain, gathers the results in one body and wraps it in the header
 * and footer of the dialect. A refusal throws, so no partial text is returned. The helpers share
 * nothing but constant tables.
 */
#include "export/ARRIFrameLineExporter.h"

#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "cameras/CameraDatabase.h"
#include "export/FrameLineFileText.h"
#include "model/ProjectState.h"
#include "platform/TextFormat.h"
#include "platform/UTF8Text.h"

namespace tarsil {

// Everything here works in doubles: sizes, offsets and ratios come from
// project files that nobody clamps (1e300, NaN from a hand-edited file), and
// each check is written so that NaN fails it.
namespace arri_file {

// Decides the header, the scaling element, the color element and the centre marker; the strokes
// themselves are computed alike for both.
enum class Dialect { framelines22, legacy };

// Both pointers refer to string literals in the table of legacyBlock, so copies of this struct
// stay valid for the whole run.
struct CameraBlock {
    const char* sensor;
    const char* aspect;
};

// In photosites, with the origin at the top left of the active area and y growing downwards.
struct Rect {
    double x, y, w, h;
};

// A horizontal or vertical stroke in photosites. n1 and n2, when set, replace the inset computed
// from the start (left or top) and the end (right or bottom); both are already fractions of the
// area. xFirst puts the left/right elements before the top/bottom ones in the output.
struct Segment {
    double x1, y1, x2, y2;
    std::optional<double> n1, n2;
    bool xFirst;
};

// An ID outside the table gives nullopt, which exportState turns into a refusal, so supporting
// another body takes an entry here.
std::optional<Dialect> dialect(const std::string& cameraID) {
    static const std::map<std::string, Dialect, std::less<>> table{
        {"arri-alexa-35", Dialect::framelines22},   {"arri-alexa-35-xtreme", Dialect::framelines22},
        {"arri-alexa-265", Dialect::framelines22},  {"arri-alexa-mini", Dialect::legacy},
        {"arri-alexa-mini-lf", Dialect::legacy},    {"arri-alexa-lf", Dialect::legacy},
        {"arri-alexa-65", Dialect::legacy},
    };
    const auto found = table.find(cameraID);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

/// The legacy file's camera block, known only for the sizes ARRI's own tool
/// has been checked against.
std::optional<CameraBlock> legacyBlock(const std::string& cameraID, std::int64_t activeW, std::int64_t activeH) {
    // The aspect texts are fixed and can't be recomputed by rounding: 4448x1856 is 2.3966, which
    // would round to 2.40, yet its entry says 2.39.
    static const std::map<std::string, CameraBlock, std::less<>> table{
        {"arri-alexa-mini|2880x1620", {"3K", "1.78"}},       {"arri-alexa-mini|3200x1800", {"3K", "1.78"}},
        {"arri-alexa-mini|2880x2160", {"3K", "1.33"}},       {"arri-alexa-mini|3424x2202", {"3.4K", "1.55"}},
        {"arri-alexa-mini-lf|4448x3096", {"4.5K", "1.44"}},  {"arri-alexa-mini-lf|4448x1856", {"4.5K", "2.39"}},
        {"arri-alexa-mini-lf|4320x2430", {"4.5K", "1.78"}},  {"arri-alexa-mini-lf|3840x2160", {"4K", "1.78"}},
        {"arri-alexa-mini-lf|2880x2880", {"3K", "1.00"}},    {"arri-alexa-mini-lf|3200x1800", {"3K", "1.78"}},
        {"arri-alexa-mini-lf|2880x2160", {"3K", "1.33"}},    {"arri-alexa-mini-lf|2880x1620", {"3K", "1.78"}},
        {"arri-alexa-mini-lf|3424x2202", {"3.4K", "1.55"}},  {"arri-alexa-lf|3840x2160", {"4K", "1.78"}},
        {"arri-alexa-lf|4448x1856", {"4.5K", "2.39"}},       {"arri-alexa-lf|4448x3096", {"4.5K", "1.44"}},
        {"arri-alexa-65|6560x3100", {"6.5K", "2.11"}},       {"arri-alexa-65|5120x2880", {"5K", "1.78"}},
        {"arri-alexa-65|4320x2880", {"4K", "1.50"}},         {"arri-alexa-65|3840x2160", {"4K", "1.78"}},
        {"arri-alexa-65|4448x3096", {"4.5K", "1.44"}},
    };
    // The key must match exactly, as in "arri-alexa-mini|2880x1620"; a size that differs by one
    // photosite finds nothing.
    const auto found = table.find(fmt::format("{}|{}x{}", cameraID, activeW, activeH));
    if (found == table.end()) return std::nullopt;
    return found->second;
}

/// Halves away from zero, then doubled: an even whole number, still a double.
double evenWhole(double value) { return 2.0 * std::round(value / 2.0); }

// Places a line in the active area, in photosites. The result may still lie outside it or be empty
// or NaN; fitsInside has to judge it before use.
std::optional<Rect> emittedRect(const FrameLine& line, const ProjectState& state, double W, double H) {
    if (!line.aspectRatio) {
        if (!(line.frameW > 0) || !(line.frameH > 0)) return std::nullopt;
        // Only the offsets come from the anchor; the size stays the line's own. One step is
        // followed: the anchor's own alignCenterTo is not looked at.
        const FrameLine anchor = line.alignCenterTo == line.id ? line : state.frameLine(line.alignCenterTo);
        // The offsets move the centre, so half the size is taken off to reach the corner: W 4000,
        // offset 100 and frameW 3000 give x = 2000 + 100 - 1500 = 600.
        return Rect{W / 2 + anchor.offsetLeft - line.frameW / 2, H / 2 + anchor.offsetTop - line.frameH / 2,
                    line.frameW, line.frameH};
    }
    // The older form of a line: a nominal ratio fitted into the active area.
    double ratio = *line.aspectRatio;
    // The size stays zero when the ratio or the area is not positive, and fitsInside then refuses
    // the line.
    double width = 0;
    double height = 0;
    if (!(ratio <= 0 || W <= 0 || H <= 0)) {
        // Two-decimal ratios are replaced by the exact ones they stand for. On 3840x2160 a plain
        // 1.78 would give a height of 2157.3, rounded to 2158, while 16/9 gives the full 2160.
        for (const auto& [nominal, exact] : {std::pair{1.33, 4.0 / 3.0}, std::pair{1.78, 16.0 / 9.0},
                                             std::pair{2.39, 1024.0 / 429.0}}) {
            if (std::abs(ratio - nominal) <= 0.005) {
                ratio = exact;
                break;
            }
        }
        // W / ratio is the height needed at full width. If the area is lower than that, the height
        // limits the fit, otherwise the width does: 2.39 on 4448x3096 needs 1863.47, so the width
        // stays 4448 and the height becomes 1864 after rounding.
        if (H < W / ratio) {
            width = ratio * H;
            height = H;
        } else {
            width = W;
            height = W / ratio;
        }
        // Zero or negative scaling collapses the size to zero, which ends in a refusal by
        // fitsInside, not in an unscaled line.
        const double scale = line.scalingPct <= 0 ? 0.0 : line.scalingPct / 100.0;
        width = evenWhole(width * scale);
        height = evenWhole(height * scale);
        // Rounding to even can overshoot an odd area by one: 2881 becomes 2882 and is brought back
        // to 2880. A size enlarged by scaling above 100 stays too large and is refused later.
        if (width > W) width -= 2;
        if (height > H) height -= 2;
    }
    // In this form the offsets shift the centred rectangle and are always the line's own;
    // alignCenterTo plays no part.
    return Rect{line.offsetLeft + (W - width) / 2, line.offsetTop + (H - height) / 2, width, height};
}

// Compares without tolerance, so touching the border passes and any excess fails. As w and h must
// be positive, passing also proves that W and H are above zero, which the divisions in segments
// and appendSegment rely on.
bool fitsInside(const std::optional<Rect>& rect, double W, double H) {
    return rect && rect->x >= 0 && rect->y >= 0 && rect->x + rect->w <= W && rect->y + rect->h <= H &&
           rect->w > 0 && rect->h > 0;
}

// Splits the line's style into strokes. The order of the strokes and their xFirst flags set the
// order of the elements in the file. It expects a rectangle that has passed fitsInside.
std::vector<Segment> segments(const Rect& rect, const FrameLine& line, double W, double H) {
    const double xl = rect.x, xr = rect.x + rect.w, yt = rect.y, yb = rect.y + rect.h;
    // Tick lengths are a share of the rectangle's own sides, not of the sensor, so horizontal and
    // vertical ticks usually differ in length.
    const double k = fraction(line.styleLength);
    const double tx = k * rect.w, ty = k * rect.h;
    // Insets of the rectangle from each border of the area, as fractions: left, right, top,
    // bottom.
    const double fL = xl / W, fR = (W - xr) / W, fT = yt / H, fB = (H - yb) / H;
    const double ux = k * rect.w / W, uy = k * rect.h / H;
    // Insets of a tick's inner end, measured from the opposite border. With W 4000, x 400, width
    // 3200 and k 0.1, the tick runs from 400 to 720 and aL = 1 - 0.1 - 0.08 = 0.82, equal to (4000
    // - 720) / 4000. Working in fractions can change the last digits written, so the two forms are
    // not interchangeable.
    const double aL = 1 - fL - ux, aR = 1 - fR - ux, aT = 1 - fT - uy, aB = 1 - fB - uy;
    const std::optional<double> none;
    switch (line.style) {
    case FrameLineStyle::fullBox:
        // Whole edges need no n1 or n2; appendSegment derives both ends from the photosite
        // positions.
        return {{xl, yt, xr, yt, none, none, false},
                {xl, yb, xr, yb, none, none, false},
                {xl, yt, xl, yb, none, none, false},
                {xr, yt, xr, yb, none, none, false}};
    case FrameLineStyle::topBottom:
        // Two whole edges come first, then a vertical tick at each corner. A tick at the top
        // overrides its bottom inset with aT, one at the bottom its top inset with aB.
        return {{xl, yt, xr, yt, none, none, false},       {xl, yb, xr, yb, none, none, false},
                {xl, yt, xl, yt + ty, none, aT, true},     {xr, yt, xr, yt + ty, none, aT, true},
                {xl, yb - ty, xl, yb, aB, none, true},     {xr, yb - ty, xr, yb, aB, none, true}};
    case FrameLineStyle::leftRight:
        return {{xl, yt, xl, yb, none, none, false},       {xr, yt, xr, yb, none, none, false},
                {xl, yt, xl + tx, yt, none, aL, true},     {xl, yb, xl + tx, yb, none, aL, true},
                {xr - tx, yt, xr, yt, aR, none, true},     {xr - tx, yb, xr, yb, aR, none, true}};
    case FrameLineStyle::corner:
        return {{xl, yt, xl + tx, yt, none, aL, true},     {xr - tx, yt, xr, yt, aR, none, true},
                {xl, yb, xl + tx, yb, none, aL, true},     {xr - tx, yb, xr, yb, aR, none, true},
                {xl, yt, xl, yt + ty, none, aT, true},     {xr, yt, xr, yt + ty, none, aT, true},
                {xl, yb - ty, xl, yb, aB, none, true},     {xr, yb - ty, xr, yb, aB, none, true}};
    case FrameLineStyle::cornerTicks: {
        // Detached ticks: each starts 0.18 of a tick length from the corner
        // and runs 0.55 of it.
        const double gx = 0.18 * tx, rx = 0.55 * tx, gy = 0.18 * ty, ry = 0.55 * ty;
        const double gu = 0.18 * ux, ru = 0.55 * ux, gv = 0.18 * uy, rv = 0.55 * uy;
        // Near is the inset from the border the tick lies close to, far the one from the opposite
        // border. The left and top ticks therefore pass near before far, the right and bottom
        // ticks far before near.
        const double leftNear = fL + gu, leftFar = 1 - fL - gu - ru;
        const double rightFar = 1 - fR - gu - ru, rightNear = fR + gu;
        const double topNear = fT + gv, topFar = 1 - fT - gv - rv;
        const double bottomFar = 1 - fB - gv - rv, bottomNear = fB + gv;
        return {{xl + gx, yt, xl + gx + rx, yt, leftNear, leftFar, true},
                {xr - gx - rx, yt, xr - gx, yt, rightFar, rightNear, true},
                {xl + gx, yb, xl + gx + rx, yb, leftNear, leftFar, true},
                {xr - gx - rx, yb, xr - gx, yb, rightFar, rightNear, true},
                {xl, yt + gy, xl, yt + gy + ry, topNear, topFar, true},
                {xr, yt + gy, xr, yt + gy + ry, topNear, topFar, true},
                {xl, yb - gy - ry, xl, yb - gy, bottomFar, bottomNear, true},
                {xr, yb - gy - ry, xr, yb - gy, bottomFar, bottomNear, true}};
    }
    case FrameLineStyle::tickWidth: {
        // Vertical ticks, moved inwards from the left and right edges by half a horizontal tick
        // length.
        const double hx = tx / 2;
        return {{xl + hx, yt, xl + hx, yt + ty, none, aT, true},
                {xr - hx, yt, xr - hx, yt + ty, none, aT, true},
                {xl + hx, yb - ty, xl + hx, yb, aB, none, true},
                {xr - hx, yb - ty, xr - hx, yb, aB, none, true}};
    }
    case FrameLineStyle::tickHeight: {
        // The counterpart of tickWidth: horizontal ticks, moved inwards from the top and bottom
        // edges by half a vertical tick length.
        const double hy = ty / 2;
        return {{xl, yt + hy, xl + tx, yt + hy, none, aL, true},
                {xr - tx, yt + hy, xr, yt + hy, aR, none, true},
                {xl, yb - hy, xl + tx, yb - hy, none, aL, true},
                {xr - tx, yb - hy, xr, yb - hy, aR, none, true}};
    }
    }
    // Reached only by a style value that matches no case; such a line is written with its name but
    // without strokes.
    return {};
}

/// A fraction clamped into 0...1, as the shortest text that reads back
/// exactly ("0.35"; "0" and "1" at the ends).
std::string coordinate(double value) {
    if (value <= 0) return "0";
    if (value > 1) return "1";
    return reelkit::shortestDouble(value);
}

// Writes one stroke as a line element tied to its name by the token. A stroke gets two insets
// along its direction and a single one across it.
void appendSegment(std::vector<std::string>& out, const Segment& s, const std::string& token, double W, double H,
                   std::int64_t width, const char* color) {
    out.push_back("  <line framelineRect=\"" + token + "\">");
    std::vector<std::string> vertical;
    std::vector<std::string> horizontal;
    // Equal y within a tiny tolerance means a horizontal stroke; anything else is treated as
    // vertical and only its x1 is used.
    if (std::abs(s.y1 - s.y2) < 0.000001) {
        // The position is given from the nearer border: with H 2160, y 1620 is written as bottom
        // 540 / 2160 = 0.25. The exact middle counts as top.
        if (s.y1 <= H / 2)
            vertical.push_back("    <top>" + coordinate(s.y1 / H) + "</top>");
        else
            vertical.push_back("    <bottom>" + coordinate((H - s.y1) / H) + "</bottom>");
        horizontal.push_back("    <left>" + coordinate(s.n1.value_or(std::min(s.x1, s.x2) / W)) + "</left>");
        horizontal.push_back("    <right>" + coordinate(s.n2.value_or((W - std::max(s.x1, s.x2)) / W)) + "</right>");
    } else {
        vertical.push_back("    <top>" + coordinate(s.n1.value_or(std::min(s.y1, s.y2) / H)) + "</top>");
        vertical.push_back("    <bottom>" + coordinate(s.n2.value_or((H - std::max(s.y1, s.y2)) / H)) + "</bottom>");
        if (s.x1 <= W / 2)
            horizontal.push_back("    <left>" + coordinate(s.x1 / W) + "</left>");
        else
            horizontal.push_back("    <right>" + coordinate((W - s.x1) / W) + "</right>");
    }
    // References are enough here, as both lists outlive the two inserts below.
    const auto& first = s.xFirst ? horizontal : vertical;
    const auto& second = s.xFirst ? vertical : horizontal;
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), second.begin(), second.end());
    out.push_back(fmt::format("    <width>{}</width>", width));
    if (color) out.push_back(fmt::format("    <color>{}</color>", color));
    out.push_back("  </line>");
}

// Puts line breaks between the lines only, so the document ends without one.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

std::string withoutARRIPrefix(std::string name) {
    // Removes each occurrence, not just a leading one. The search resumes at the same index
    // because the erase has pulled the rest of the name there.
    for (auto at = name.find("ARRI "); at != std::string::npos; at = name.find("ARRI ", at)) name.erase(at, 5);
    return name;
}

} // namespace arri_file

std::string ARRIFrameLineExporter::exportState(const ProjectState& state) const {
    using namespace arri_file;
    using FrameLineFileText::xmlEscaped;
    const auto camera = m_catalogue.camera(state);
    if (!camera) throw ExportError::invalidState("unknown camera or imager mode");
    const auto mode = m_catalogue.imagerMode(state);
    if (!mode) throw ExportError::invalidState("unknown camera or imager mode");
    const auto chosen = dialect(camera->id);
    // All three must agree: a camera the catalogue marks as supported is still refused when the
    // dialect table lacks it.
    if (toString(camera->manufacturer) != "ARRI" || camera->frameLineFileSupport != FrameLineFileSupport::arriFrameLine ||
        !chosen)
        throw ExportError::invalidState("ARRI frame-line XML is available only for verified ARRI camera profiles");

    std::vector<FrameLine> kept;
    // This fixed order decides the order in the file and which line counts as the first one for
    // the centre marker.
    for (const auto id : {FrameLineID::a, FrameLineID::b, FrameLineID::c}) {
        FrameLine line = state.frameLine(id);
        if (line.enabled && line.showFrameLine) kept.push_back(std::move(line));
    }
    if (kept.empty()) throw ExportError::invalidState("enable and show at least one frame line");

    // Filled on the legacy path only, where a missing entry throws, so the legacy header below can
    // read it without another test.
    std::optional<CameraBlock> block;
    if (*chosen == Dialect::legacy) {
        block = legacyBlock(camera->id, mode->activePhotositesW, mode->activePhotositesH);
        if (!block)
            throw ExportError::invalidState("ARRI XML for " + camera->displayName + " " + mode->displayName +
                                            " is pending verification against ARRI's Frame Line Tool; export a "
                                            "frame leader image instead");
    }
    const char* color = *chosen == Dialect::legacy ? "user" : nullptr;
    const auto W = static_cast<double>(mode->activePhotositesW);
    const auto H = static_cast<double>(mode->activePhotositesH);

    std::vector<std::string> body;
    std::optional<Rect> markerRect;
    for (const auto& line : kept) {
        const std::string letter(toString(line.id));
        const auto rect = emittedRect(line, state, W, H);
        // Refuses nullopt as well, so rect can be dereferenced from here on. One bad line fails
        // the whole export; it is not skipped.
        if (!fitsInside(rect, W, H))
            throw ExportError::invalidState("frame line " + letter + " must fit inside the active sensor area");
        // The centre marker follows the first kept line, so an off-centre line moves it too.
        if (!markerRect) markerRect = rect;
        const std::string token = "format" + letter;
        const std::string name = line.formatName.empty() ? line.suggestedFormatName() : line.formatName;
        // The comment carries the token and not the user's name, since "--" is not allowed inside
        // an XML comment.
        body.push_back("  <!-- Frame Line " + token + "-->");
        body.push_back("  <framelineName framelineRect=\"" + token + "\">" + xmlEscaped(name) + "</framelineName>");
        if (*chosen == Dialect::framelines22) {
            body.push_back("  <!-- Frame Line Scaling " + token + "-->");
            body.push_back("  <framelineScaling framelineRect=\"" + token + "\">" +
                           reelkit::fixedDecimal(line.scalingPct, 15) + "</framelineScaling>");
        }
        for (const auto& segment : segments(*rect, line, W, H))
            appendSegment(body, segment, token, W, H, line.lineWidth, color);
    }

    std::vector<std::string> document{R"(<?xml version="1.0" encoding="UTF-8"?>)"};
    // markerRect and kept.front() exist here because kept is not empty and each of its lines has
    // passed the fit test.
    if (*chosen == Dialect::framelines22) {
        document.insert(document.end(),
                        {"<!-- Generated by Quorvane; verified against ARRI FLT-5.3.6 / framelines 2.2 -->",
                         R"(<framelines version="2.2">)", "  <camera>",
                         "    <aspect>" + reelkit::fixedDecimal(W / H, 2) + "</aspect>", "  </camera>"});
        document.insert(document.end(), body.begin(), body.end());
        document.insert(document.end(),
                        {"  <!-- Center Marker -->", "  <centerMarker>",
                         "    <left>" + coordinate((markerRect->x + markerRect->w / 2) / W) + "</left>",
                         "    <top>" + coordinate((markerRect->y + markerRect->h / 2) / H) + "</top>",
                         fmt::format("    <width>{}</width>", kept.front().lineWidth), "  </centerMarker>",
                         "</framelines>"});
    } else {
        document.insert(document.end(),
                        {"<!-- Generated by Quorvane; verified against ARRI FLT-5.3.6 legacy framelines -->",
                         "<framelines>", "  <camera>",
                         "    <type>" + xmlEscaped(withoutARRIPrefix(camera->displayName)) + "</type>",
                         std::string("    <sensor>") + block->sensor + "</sensor>",
                         std::string("    <aspect>") + block->aspect + "</aspect>",
                         fmt::format("    <hres>{}</hres>", mode->activePhotositesW),
                         fmt::format("    <vres>{}</vres>", mode->activePhotositesH), "  </camera>",
                         "  <!-- surround view opacity -->", "  <surround>", "    <opacity>0</opacity>",
                         "  </surround>"});
        document.insert(document.end(), body.begin(), body.end());
        document.push_back("</framelines>");
    }
    // Names are the only outside text; a state built in code may hold bytes
    // that are no UTF-8, which no camera (nor any XML reader) would load.
    std::string text = joined(document);
    if (!reelkit::isValidUTF8(text)) throw ExportError::invalidState("could not encode ARRI XML");
    return text;
}

} // namespace tarsil
