#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "model/FrameLeader.h"
#include "model/FrameLine.h"

class QColor;
class QFont;

namespace tarsil {

struct ImagerMode;
struct ProjectState;
class TextLine;

/// Where every element of the frame-leader chart goes and how large it is,
/// the chart's generated texts and the Siemens stars' placement. Pure
/// functions of their arguments; the drawing, the view model's outlines and
/// the drag overlay all call them, so outlines match the drawn chart.
///
/// Rectangles and points are in pixels of the imager mode's active area
/// (origin top left, y down). Point sizes are relative to a 1080-line
/// picture. The chart is laid out in stored (squeezed) pixels: horizontal
/// extents of texts, logo and insets are divided by the squeeze.
namespace LeaderLayout {

/// One text line is this many times the pixel font size high.
inline constexpr double lineHeightFactor = 1.25;
/// Point sizes, star and arrow sizes are relative to this picture height.
inline constexpr double referenceHeight = 1080;
/// The smallest squeeze that divides; smaller values (0, negative, NaN)
/// count as this.
inline constexpr double minimumSqueeze = 0.01;

/// The leader's typeface: Inter Medium, registered by file path (see
/// reelkit::FontRegistry). Needs a QGuiApplication.
QFont leaderFont();

/// `text` typeset as one line in the leader's font at `fontPx` pixels.
TextLine typeset(std::string_view text, double fontPx, const QColor& foreground);

/// The ratio label of one frame line and where it sits by default.
struct RatioLabel {
    std::string text;
    LeaderElementLayout defaultLayout;
    friend bool operator==(const RatioLabel&, const RatioLabel&) = default;
};

/// The inputs of the layout that do not come from the leader itself.
struct Context {
    double activeW = 0;
    double activeH = 0;
    /// Width ÷ height of the logo image; nothing without a logo image.
    std::optional<double> logoAspect;
    /// At least `minimumSqueeze` (the constructor clamps it).
    double squeeze = 1;
    /// Nothing when the sensor-area label is switched off.
    std::optional<std::string> sensorLabelText;
    std::optional<std::string> cameraInfoText;
    std::map<FrameLineID, RatioLabel> ratioLabels;

    Context(double activeW, double activeH, std::optional<double> logoAspect, double squeeze,
            std::optional<std::string> sensorLabelText, std::optional<std::string> cameraInfoText,
            std::map<FrameLineID, RatioLabel> ratioLabels);
};

/// What a text element shows.
struct DisplayText {
    std::string text;
    std::int64_t pointSize = 0;
    friend bool operator==(const DisplayText&, const DisplayText&) = default;
};

/// The four Siemens-star centres (top left, top right, bottom left, bottom
/// right) and the radius after desqueezing: each star is drawn `radius`
/// high and radius ÷ squeeze wide.
struct StarPlacement {
    std::array<QPointF, 4> centers;
    double radius = 0;
};

/// pointSize × activeH ÷ 1080.
double fontPixels(std::int64_t pointSize, const Context& context);
/// A block of lines split at "\n": the widest line's natural width and one
/// line height per part (empty parts included). (0, 0) for an empty text.
QSizeF measure(std::string_view text, double fontPx);
/// One line: its natural width and 1.25 × fontPx; (0, 0) for an empty text
/// or a size that is not above 0.
QSizeF measureSingleLine(std::string_view text, double fontPx);

/// The text field of title, director, dop, text1 and text2; nothing else.
std::optional<LeaderTextField> textField(LeaderElementID element, const FrameLeader& leader);
/// The text an element shows and its point size; nothing when it shows
/// none (always for the logo).
std::optional<DisplayText> displayText(LeaderElementID element, const FrameLeader& leader,
                                       const Context& context);
/// The stored layout, else a ratio label's default, else the element's
/// default, else the centre.
LeaderElementLayout effectiveLayout(LeaderElementID element, const FrameLeader& leader,
                                    const Context& context);
/// The element's rectangle; nothing when it is not drawn. A multi-line
/// text grows upwards from its anchor, which is the top of its last line.
std::optional<QRectF> rect(LeaderElementID element, const FrameLeader& leader, const Context& context);
/// Every element that has a rectangle.
std::map<LeaderElementID, QRectF> elementRects(const FrameLeader& leader, const Context& context);

/// The stored star target, or sensor when it names a line that is disabled
/// or has no size.
SiemensStarsFitTarget effectiveStarFit(const ProjectState& state, double activeW, double activeH);
/// The frame of the target line, else the whole active area.
QRectF starFitRegion(const ProjectState& state, double activeW, double activeH);
/// Offsets are used as insets (not divided by the squeeze) only when both
/// are given.
StarPlacement starPlacement(const QRectF& region, std::int64_t size, double squeeze,
                            std::optional<double> customOffsetX, std::optional<double> customOffsetY);

/// "Sensor Active Image Area  W x H" for a mode with published physical
/// geometry, else "Framing Canvas  W x H".
std::string sensorAreaLabel(const ImagerMode& mode);
/// Maker (custom camera), camera, capture profile, variant, mode, codec,
/// resolution (custom camera), "Squeeze 1.00x"; joined by line breaks or
/// by "  ·  ".
std::string cameraInfoLine(const ProjectState& state, const ImagerMode& mode, bool paragraphs);
/// The labels of the lines whose ratio switch is on and that are enabled
/// with a size, such as "A  2.39:1".
std::map<FrameLineID, RatioLabel> ratioLabels(const ProjectState& state, double activeW,
                                              double activeH, double squeeze);

} // namespace LeaderLayout
} // namespace tarsil
