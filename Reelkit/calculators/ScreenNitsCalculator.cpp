#include "calculators/ScreenNitsCalculator.h"

#include <cmath>

#include <fmt/format.h>

#include "calculators/CalculatorText.h"
#include "calculators/ExposureDeltaCalculator.h"

namespace reelkit::ScreenNitsCalculator {
namespace {

std::optional<double> shutterSeconds(const ScreenNitsValues& values) {
    if (values.shutterMode == ExposureShutterMode::speed) {
        const auto parsed = ExposureDeltaCalculator::parseShutterSpeed(values.shutterSpeed);
        if (!parsed.succeeded() || !isPositiveFinite(parsed.value())) return std::nullopt;
        return parsed.value();
    }
    const auto fps = ExposureDeltaCalculator::positiveNumber(values.fps);
    const auto angle = ExposureDeltaCalculator::positiveNumber(values.shutterAngle);
    if (!fps || !angle) return std::nullopt;
    const double seconds = *angle / (*fps * 360.0);
    if (!isPositiveFinite(seconds)) return std::nullopt;
    return seconds;
}

} // namespace

std::optional<Solution> solve(const ScreenNitsValues& values) {
    const auto nits = ExposureDeltaCalculator::strictNumber(values.nits);
    if (!nits) return std::nullopt;
    const auto seconds = shutterSeconds(values);
    if (!seconds) return std::nullopt;
    if (!isPositiveFinite(*nits) || !isPositiveFinite(values.tStop) || !isPositiveFinite(values.meterK) || values.targetEI < 1)
        return std::nullopt;

    Solution solution;
    solution.shutterSeconds = *seconds;
    solution.grayLuminance = values.patchType == ScreenNitsPatchType::white ? 0.18 * *nits : *nits;
    solution.requiredEI =
        values.meterK * values.tStop * values.tStop / (solution.shutterSeconds * solution.grayLuminance);
    if (!isPositiveFinite(solution.requiredEI)) return std::nullopt;

    const auto distance = [&](double ei) { return std::abs(std::log2(ei / solution.requiredEI)); };
    std::int64_t best = standardEIs.front();
    for (std::size_t i = 1; i < standardEIs.size(); ++i)
        if (distance(static_cast<double>(standardEIs[i])) < distance(static_cast<double>(best))) best = standardEIs[i];
    solution.nearestEI = best;
    solution.nearestOffsetStops = std::log2(static_cast<double>(best) / solution.requiredEI);
    const double target = static_cast<double>(values.targetEI);
    solution.targetOffsetStops = std::log2(target / solution.requiredEI);

    if (solution.targetOffsetStops > 0) {
        // No ND at all is a candidate too: for an offset under half a stop
        // every filter would leave the camera further from the target.
        std::int64_t stops = 0;
        for (const auto step : ndStepStops)
            if (std::abs(solution.targetOffsetStops - static_cast<double>(step)) <
                std::abs(solution.targetOffsetStops - static_cast<double>(stops)))
                stops = step;
        NDSuggestion nd;
        nd.stops = stops;
        nd.opticalDensity = 0.3 * static_cast<double>(stops);
        nd.residualStops = std::log2(std::exp2(static_cast<double>(stops)) * solution.requiredEI / target);
        solution.ndSuggestion = nd;
    }
    return solution;
}

std::string shutterDisplay(double seconds) {
    if (!isPositiveFinite(seconds)) return {};
    return fmt::format("1/{} s ({:.3f} ms)", trimmedDecimal(1.0 / seconds, 3), seconds * 1000.0);
}

std::string solveSubline(const Solution& solution) {
    return fmt::format("gray @ {:.1f} nits \u00B7 shutter {}", solution.grayLuminance,
                       shutterDisplay(solution.shutterSeconds));
}

std::string formatEI(double value) {
    const std::string digits = fmt::format("{:.0f}", std::round(value));
    std::size_t start = (!digits.empty() && digits.front() == '-') ? 1 : 0;
    if (digits.find_first_not_of("0123456789", start) != std::string::npos) return digits;
    std::string grouped = digits.substr(0, start);
    const std::size_t length = digits.size() - start;
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0 && (length - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[start + i]);
    }
    return grouped;
}

} // namespace reelkit::ScreenNitsCalculator
