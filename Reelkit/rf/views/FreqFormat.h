#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reelkit {

/// Texts of frequencies, ages and number fields on the RF check page.
namespace FreqFormat {

/// "%.0f" from 1000 MHz up, "%.1f" below (no unit): 2412, 915.5.
std::string mhz(double value);
/// "now" under a second, "12s" under a minute, then whole minutes ("120m");
/// "—" when not finite.
std::string age(double seconds);
/// A stored level or width as the whole number a control shows, rounded
/// toward zero; values no control produces (not a number, beyond 64 bits)
/// show as 0 or the nearest bound.
std::int64_t wholeOf(double value);
/// A number field's text: whole values without decimals, others with one.
std::string fieldText(double value);
/// A number field's input: a decimal comma reads as a point; the whole text
/// must be one finite number in C form (no blank before it, nothing after).
std::optional<double> parseField(std::string_view text);

} // namespace FreqFormat

} // namespace reelkit
