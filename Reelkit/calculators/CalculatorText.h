#pragma once

#include <cmath>
#include <string>

namespace reelkit {

/// Greater than zero and finite: the calculators' test for a usable input.
inline bool isPositiveFinite(double value) noexcept { return value > 0 && std::isfinite(value); }

/// `value` with `places` decimals (as "%.nf" writes it, in any locale), then
/// without trailing zeros and then without a trailing point: 2.800000 gives
/// "2.8", 800.000 gives "800".
std::string trimmedDecimal(double value, int places);

} // namespace reelkit
