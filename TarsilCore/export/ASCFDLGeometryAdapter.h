#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/FrameLine.h"

namespace tarsil {

struct ProjectState;

/// A rectangle in recording-raster pixels: top-left corner, x to the right
/// and y downwards; never rounded.
struct ASCFDLRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const noexcept { return x + width; }
    double maxY() const noexcept { return y + height; }
    friend bool operator==(const ASCFDLRect&, const ASCFDLRect&) = default;
};

/// One enabled frame line as a framing intent and its framing decision.
struct ASCFDLDecisionPlan {
    FrameLineID lineID = FrameLineID::a;
    /// The line's letter.
    std::string intentID;
    /// "CANVAS01-" and the letter.
    std::string decisionID;
    std::string label;
    std::int64_t aspectWidth = 1;
    std::int64_t aspectHeight = 1;
    ASCFDLRect rect;
    /// 0 to 0.49.
    double protection = 0;
    /// Only when `protection` is above 0.
    std::optional<ASCFDLRect> protectionRect;
};

/// Every value of the document the ASC FDL export writes, in its units.
struct ASCFDLExportPlan {
    std::string uuid;
    std::string creator;
    std::string defaultIntentID;
    std::string contextLabel;
    std::string canvasID;
    std::string canvasLabel;
    std::int64_t canvasWidth = 0;
    std::int64_t canvasHeight = 0;
    std::int64_t photositeWidth = 0;
    std::int64_t photositeHeight = 0;
    /// Millimetres.
    double physicalWidth = 0;
    double physicalHeight = 0;
    double squeeze = 1;
    std::string clipName;
    std::string mediaFile;
    /// One per enabled line, in the order A, B, C.
    std::vector<ASCFDLDecisionPlan> decisions;
};

/// Turns a frame-line state into the plan of its ASC FDL document, or says
/// why the state cannot be described truthfully.
namespace ASCFDLGeometryAdapter {

/// The canvas is the selected recording raster; each enabled line gets an
/// intent and a decision in raster pixels.
/// @throws ASCFDLError (invalidState) with the first failing check's text.
ASCFDLExportPlan makePlan(const ProjectState& state);

/// The last continued-fraction convergent of `value` whose denominator is at
/// most `maxDenominator`, each part at least 1; (1, 1) for a value that is
/// not a finite number above 0. Nothing when the value is 2^63 or more or a
/// convergent leaves the 64-bit range.
std::optional<std::pair<std::int64_t, std::int64_t>> rationalApproximation(double value,
                                                                         std::int64_t maxDenominator);

} // namespace ASCFDLGeometryAdapter

} // namespace tarsil
