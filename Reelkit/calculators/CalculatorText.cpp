/*
 * Writes a number with fixed decimals, then trims from the right: 2.50 becomes 2.5, 3.00 becomes
 * 3.
 */
#include "calculators/CalculatorText.h"

#include <fmt/format.h>

namespace reelkit {

std::string trimmedDecimal(double value, int places) {
    std::string text = fmt::format("{:.{}f}", value, places);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

} // namespace reelkit
