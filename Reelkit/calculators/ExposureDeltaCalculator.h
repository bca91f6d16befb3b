#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "calculators/ExposureSettings.h"

namespace reelkit {

/// The stop arithmetic of the exposure comparison. A positive stop value
/// means Camera A (the base side) receives more light than Camera B.
/// Problems are data (failure texts, false flags), never exceptions.
namespace ExposureDeltaCalculator {

/// Stops per unit of optical density: log2(10).
inline constexpr double ndStopsPerOD = 3.321928094887362;

/// A parsed value, or the reason it could not be read ("is required",
/// "bad format", ...), without any side prefix.
struct ParseResult {
    std::variant<double, std::string> outcome;

    bool succeeded() const noexcept { return outcome.index() == 0; }
    double value() const { return std::get<double>(outcome); }
    const std::string& failure() const { return std::get<std::string>(outcome); }
    static ParseResult success(double value) { return {value}; }
    static ParseResult failed(std::string reason) { return {std::move(reason)}; }
    friend bool operator==(const ParseResult&, const ParseResult&) = default;
};

/// One side's inputs read as numbers.
struct NormalizedSide {
    ExposureSide side = ExposureSide::base;
    double fps = 0;
    double offSpeedFps = 0;
    double ndOD = 0;
    double shutterAngle = 0;
    double shutterSpeed = 0;
    double tStop = 0;
    double ei = 0;
    friend bool operator==(const NormalizedSide&, const NormalizedSide&) = default;
};

struct ValidationResult {
    ExposureSide side = ExposureSide::base;
    bool fpsValid = false;
    bool offSpeedValid = false;
    bool ndValid = false;
    bool shutterValid = false;
    bool tStopValid = false;
    bool eiValid = false;
    /// Present exactly when all six inputs are valid.
    std::optional<NormalizedSide> normalized;
    /// The value of each input that was read (0 where it failed), so that a
    /// field valid on both sides can be compared even when another is not.
    NormalizedSide fields;
    friend bool operator==(const ValidationResult&, const ValidationResult&) = default;
};

/// The stops each factor contributes, positive when it makes Camera A
/// brighter.
struct StopBreakdown {
    double frameRate = 0;
    double shutter = 0;
    double tStop = 0;
    double nd = 0;
    double ei = 0;

    /// (((shutter + frame rate) + T-stop) + ND) + EI, in that grouping.
    double total() const noexcept { return (((shutter + frameRate) + tStop) + nd) + ei; }
    friend bool operator==(const StopBreakdown&, const StopBreakdown&) = default;
};

/// The whole text, unchanged, read as one strtod literal in the C locale;
/// nothing for an empty text or one with white space before or after.
std::optional<double> strictNumber(std::string_view text);
/// strictNumber() when it is greater than zero and finite.
std::optional<double> positiveNumber(std::string_view text);

ParseResult parseND(const std::optional<std::string>& text);
ParseResult parseShutterSpeed(const std::optional<std::string>& text);
/// Checks the six inputs of one side in order and appends at most one
/// message per input to `errors` ("Camera A T-stop must be greater than 0").
ValidationResult validate(const ExposureSideValues& values, ExposureSide side, ExposureShutterMode mode,
                          std::vector<std::string>& errors);
/// The five terms, in stops, of Camera A against Camera B.
StopBreakdown breakdown(const NormalizedSide& base, const NormalizedSide& desired, ExposureShutterMode mode);
/// 2 raised to the stop difference of Camera A against Camera B.
double exposureRatio(const NormalizedSide& base, const NormalizedSide& desired, ExposureShutterMode mode);

/// "1/48", or "1/48.0" when the reciprocal is not within 0.001 of a whole
/// number; empty for an absent, non-finite or non-positive time.
std::string formatShutterSpeed(std::optional<double> seconds);
/// "+1.03 stops", "0.50 stops", "-0.00 stops" (a value that rounds to zero
/// from below keeps its sign).
std::string formatStops(double value, int places, bool isSigned);
std::string cameraADeltaSentence(std::optional<double> stops);
std::string buildSummary(const NormalizedSide& base, const NormalizedSide& desired, std::optional<double> stops,
                         ExposureShutterMode mode);

/// `value` rounded half away from zero to `places` decimals.
double roundedTo(double value, int places);

} // namespace ExposureDeltaCalculator

/// A number for an input field: whole values without a fraction ("180"),
/// others with at most three decimals and no trailing zeros ("172.8").
std::string formattedForExposureInput(double value);

} // namespace reelkit
