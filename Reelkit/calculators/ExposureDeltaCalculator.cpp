/*
 * Turns two cameras' typed settings into a difference in stops and a sentence about it. validate
 * reads one side's texts through the parsers and yields a normalized side only if all inputs hold.
 * breakdown compares two such sides factor by factor; exposureRatio raises 2 to its total, and the
 * text functions put stops and settings into words. breakdown divides and takes logarithms, so
 * apart from ND, where 0 is allowed, the values it uses must be above zero. Nothing is kept
 * between calls except the two compiled patterns.
 */
#include "calculators/ExposureDeltaCalculator.h"

#include <cctype>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "calculators/CalculatorText.h"
#include "platform/RegexPattern.h"
#include "platform/TextFormat.h"
#include "platform/UTF8Text.h"

namespace reelkit {
namespace {

// The cast matters: isspace is undefined for negative chars, which UTF-8 bytes can be.
bool isCSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string formatPlain(double value) {
    if (value == std::round(value)) return fmt::format("{:.0f}", value);
    return trimmedDecimal(value, 6);
}

std::string_view sideLabel(ExposureSide side) { return side == ExposureSide::base ? "Camera A" : "Camera B"; }

} // namespace

namespace ExposureDeltaCalculator {

std::optional<double> strictNumber(std::string_view text) {
    // strtod skips leading white space by itself, so such text is refused beforehand.
    if (text.empty() || isCSpace(text.front()) || isCSpace(text.back())) return std::nullopt;
    return parseDoubleC(text);
}

std::optional<double> positiveNumber(std::string_view text) {
    const auto value = strictNumber(text);
    if (value && isPositiveFinite(*value)) return value;
    return std::nullopt;
}

// 0.125 to 2 places becomes 12.5, rounds to 13 and returns 0.13.
double roundedTo(double value, int places) {
    const double scale = std::pow(10.0, places);
    return std::round(value * scale) / scale;
}

// An absent text fails, but a blank one means no filter and gives 0. "ND 0.6", "nd.6" and ".6" all
// read as 0.6. The pattern admits no sign, so "-0.3" ends as "bad format".
ParseResult parseND(const std::optional<std::string>& text) {
    if (!text) return ParseResult::failed("is required");
    const auto lower = asciiLower(trimSpacesAndTabs(*text));
    if (lower.empty() || lower == "clear" || lower == "none" || lower == "nd 0" || lower == "0")
        return ParseResult::success(0);
    static const RegexPattern pattern(R"(^(?:nd\s*)?([0-9]*\.?[0-9]+)$)", RegexPattern::Case::insensitive);
    const auto groups = pattern.captures(lower);
    if (!groups || groups->size() < 2) return ParseResult::failed("bad format");
    const auto value = strictNumber((*groups)[1]);
    if (!value) return ParseResult::failed("bad format");
    if (*value < 0 || !std::isfinite(*value)) return ParseResult::failed("OD must be >= 0");
    return ParseResult::success(*value);
}

// Unlike ND, a blank text fails here. "1/48s" loses its s and gives 1/48 = 0.0208333.
ParseResult parseShutterSpeed(const std::optional<std::string>& text) {
    if (!text) return ParseResult::failed("is required");
    const auto trimmed = trimSpacesAndTabs(*text);
    if (trimmed.empty()) return ParseResult::failed("is required");
    auto lower = asciiLower(trimmed);
    if (!lower.empty() && lower.back() == 's') lower.pop_back();
    static const RegexPattern pattern(R"(^1\s*/\s*(\d+(?:\.\d+)?)$)");
    if (const auto groups = pattern.captures(lower); groups && groups->size() >= 2) {
        const auto denominator = strictNumber((*groups)[1]);
        if (denominator && *denominator > 0) return ParseResult::success(1.0 / *denominator);
    }
    // With the limit of one second, a bare "48" fails instead of counting as 48 seconds.
    if (const auto seconds = strictNumber(lower); seconds && isPositiveFinite(*seconds) && *seconds <= 1)
        return ParseResult::success(*seconds);
    return ParseResult::failed("invalid format (use 1/48 or 0.0208)");
}

ValidationResult validate(const ExposureSideValues& values, ExposureSide side, ExposureShutterMode mode,
                          std::vector<std::string>& errors) {
    ValidationResult result;
    result.side = side;
    auto& fields = result.fields;
    fields.side = side;
    const auto fail = [&](std::string_view message) { errors.push_back(fmt::format("{} {}", sideLabel(side), message)); };

    if (const auto fps = positiveNumber(values.fps)) {
        result.fpsValid = true;
        fields.fps = *fps;
    } else {
        fail("Base FPS must be greater than 0");
    }

    // Must come before the shutter, which needs this rate to convert between angle and time.
    if (const auto offSpeed = positiveNumber(values.offSpeedFps)) {
        result.offSpeedValid = true;
        fields.offSpeedFps = *offSpeed;
    } else {
        fail("Shooting / Off-Speed FPS must be greater than 0");
    }

    if (const auto nd = parseND(values.ndFilter); nd.succeeded()) {
        result.ndValid = true;
        fields.ndOD = nd.value();
    } else {
        fail("ND " + nd.failure());
    }

    // Needs a valid shooting rate: 180 degrees at 24 fps gives 0.5 / 24 = 0.0208333 s. The angle
    // is then worked back from that time, by the same formula as for a typed speed.
    const auto fromAngle = [&](double angle) {
        const double seconds = (angle / 360.0) * (1.0 / fields.offSpeedFps);
        fields.shutterSpeed = seconds;
        fields.shutterAngle = 360.0 * seconds * fields.offSpeedFps;
        result.shutterValid = true;
    };
    if (mode == ExposureShutterMode::angle) {
        if (const auto angle = positiveNumber(values.shutterAngle)) {
            result.shutterValid = true;
            fields.shutterAngle = *angle;
            // The angle counts as read even without a rate; the time then stays 0 and `normalized`
            // stays absent.
            fields.shutterSpeed = result.offSpeedValid ? (*angle / 360.0) * (1.0 / fields.offSpeedFps) : 0;
        } else {
            fail("Shutter angle must be greater than 0");
        }
    } else {
        const auto speedText = trimSpacesAndTabs(values.shutterSpeed);
        // A typed speed wins over the angle, and a bad one fails without falling back; the angle
        // serves only when the speed is blank.
        if (!speedText.empty()) {
            const auto parsed = parseShutterSpeed(std::string(speedText));
            if (!parsed.succeeded()) {
                fail("Shutter speed " + parsed.failure());
            } else if (result.offSpeedValid) {
                fields.shutterSpeed = parsed.value();
                fields.shutterAngle = 360.0 * parsed.value() * fields.offSpeedFps;
                result.shutterValid = true;
            } else {
                fail("Shutter speed invalid");
            }
        } else if (const auto angle = positiveNumber(values.shutterAngle); angle && result.offSpeedValid) {
            fromAngle(*angle);
        } else {
            fail("Shutter speed invalid");
        }
    }

    if (const auto tStop = positiveNumber(values.tStop)) {
        result.tStopValid = true;
        fields.tStop = *tStop;
    } else {
        fail("T-stop must be greater than 0");
    }

    if (const auto ei = positiveNumber(values.ei)) {
        result.eiValid = true;
        fields.ei = *ei;
    } else {
        fail("EI must be greater than 0");
    }

    if (result.fpsValid && result.offSpeedValid && result.ndValid && result.shutterValid && result.tStopValid &&
        result.eiValid)
        result.normalized = fields;
    return result;
}

// In angle mode the time per frame is angle / 360 / rate, so rate and shutter each give a term. In
// speed mode the time is compared directly, and a frame-rate term would count the rate twice.
StopBreakdown breakdown(const NormalizedSide& a, const NormalizedSide& b, ExposureShutterMode mode) {
    StopBreakdown terms;
    if (mode == ExposureShutterMode::angle) {
        terms.frameRate = std::log2(b.offSpeedFps / a.offSpeedFps);
        terms.shutter = std::log2(a.shutterAngle / b.shutterAngle);
    } else {
        terms.frameRate = 0;
        terms.shutter = std::log2(a.shutterSpeed / b.shutterSpeed);
    }
    // Light goes with the inverse square of the T-stop, hence the factor 2: A at 2.8 against B at
    // 4 gives 2 * log2(1.4286) = +1.03.
    terms.tStop = 2.0 * std::log2(b.tStop / a.tStop);
    // An ND higher by 0.3 on B makes A brighter by 0.3 * 3.3219, about 1 stop.
    terms.nd = (b.ndOD - a.ndOD) * ndStopsPerOD;
    terms.ei = std::log2(a.ei / b.ei);
    return terms;
}

double exposureRatio(const NormalizedSide& base, const NormalizedSide& desired, ExposureShutterMode mode) {
    return std::exp2(breakdown(base, desired, mode).total());
}

std::string formatShutterSpeed(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return {};
    // 0.0208 has the reciprocal 48.077, which is 0.077 away from 48, so it prints as "1/48.1";
    // 1/48 itself prints as "1/48".
    const double reciprocal = 1.0 / *seconds;
    const double whole = std::round(reciprocal);
    // "%.0f" rather than an integer conversion: a reciprocal beyond the
    // 64-bit range still prints.
    if (std::abs(reciprocal - whole) < 0.001) return fmt::format("1/{:.0f}", whole);
    return fmt::format("1/{:.1f}", reciprocal);
}

std::string formatStops(double value, int places, bool isSigned) {
    double v = 0;
    bool plusSign = false;
    // Below 1e-7 the value becomes a plain 0, which drops rounding noise and its sign. The plus is
    // decided after rounding, so +0.001 at two places shows "0.00 stops".
    if (std::abs(value) >= 1e-7) {
        v = roundedTo(value, places);
        plusSign = isSigned && v != 0;
    }
    const double shown = isSigned ? v : std::abs(v);
    return plusSign ? fmt::format("{:+.{}f} stops", shown, places) : fmt::format("{:.{}f} stops", shown, places);
}

std::string cameraADeltaSentence(std::optional<double> stops) {
    if (!stops) return "Camera A exposure cannot be calculated";
    // Rounding comes before the choice of words, so 0.004 counts as a match rather than as "0.00
    // stops brighter".
    const double r = std::abs(*stops) < 1e-7 ? 0.0 : roundedTo(*stops, 2);
    if (r > 0) return "Camera A is " + formatStops(r, 2, false) + " brighter than Camera B";
    if (r < 0) return "Camera A is " + formatStops(r, 2, false) + " darker than Camera B";
    return "Camera A matches Camera B";
}

// Only inputs that differ get an entry, while the closing sentence is added in any case, so the
// result is not empty: "EI 800 -> 400. Camera A is 1.00 stops brighter than Camera B".
std::string buildSummary(const NormalizedSide& a, const NormalizedSide& b, std::optional<double> stops,
                         ExposureShutterMode mode) {
    std::vector<std::string> lines;
    const auto plain = [&](std::string_view name, double left, double right) {
        if (left != right) lines.push_back(fmt::format("{} {} -> {}", name, formatPlain(left), formatPlain(right)));
    };
    plain("Base FPS", a.fps, b.fps);
    plain("Shooting FPS", a.offSpeedFps, b.offSpeedFps);
    if (mode == ExposureShutterMode::angle) {
        plain("Shutter angle", a.shutterAngle, b.shutterAngle);
    } else if (a.shutterSpeed != b.shutterSpeed) {
        lines.push_back("Shutter speed " + formatShutterSpeed(a.shutterSpeed) + " -> " +
                        formatShutterSpeed(b.shutterSpeed));
    }
    plain("ND", a.ndOD, b.ndOD);
    plain("T-stop", a.tStop, b.tStop);
    plain("EI", a.ei, b.ei);
    lines.push_back(cameraADeltaSentence(stops));
    return fmt::format("{}", fmt::join(lines, ". "));
}

} // namespace ExposureDeltaCalculator

std::string formattedForExposureInput(double value) {
    if (std::round(value) == value) return fmt::format("{:.0f}", value);
    // 11.98765 becomes "11.988"; 0.0004 becomes "0.000" and then "0".
    return trimmedDecimal(value, 3);
}

} // namespace reelkit
