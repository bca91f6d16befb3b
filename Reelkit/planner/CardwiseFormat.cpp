/*
 * Turns numbers into planner text and typed text back into numbers, without Qt or the process
 * locale. Locale-style output works on a string of decimal digits, which is split at the point,
 * rounded and grouped as text, so binary rounding errors do not show. Parsing goes the other way:
 * the style's separators are stripped or replaced until a plain number is left for one strict
 * parser. Failed parses come back as an empty optional.
 */
#include "planner/CardwiseFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/TextFormat.h"

namespace reelkit {
namespace {

// `digits` (no leading zeros unless zero) grouped from the right.
std::string grouped(const std::string& digits, const CardwiseNumberStyle& style) {
    // Counts digits before the first separator: with a minimum of 2, 1234 has only 1 and stays
    // whole, while 12345 has 2 and is grouped.
    const int primary = style.primaryGroupSize;
    const int n = static_cast<int>(digits.size());
    if (primary <= 0 || style.groupSeparator.empty() ||
        n - primary < std::max(1, style.minimumGroupingDigits))
        return digits;
    const int secondary = style.secondaryGroupSize > 0 ? style.secondaryGroupSize : primary;
    std::vector<int> cuts; // positions (from the left) before which a separator goes
    // Cuts are collected from right to left. For 1234567 with groups of 3 and then 2 they are 4
    // and 2, giving 12,34,567; the loop below reads them from the back, so in left-to-right order.
    for (int at = n - primary; at > 0; at -= secondary) cuts.push_back(at);
    std::string out;
    std::size_t next = cuts.size();
    for (int i = 0; i < n; ++i) {
        if (next > 0 && i == cuts[next - 1]) {
            out += style.groupSeparator;
            --next;
        }
        out += digits[static_cast<std::size_t>(i)];
    }
    return out;
}

// The result is a view into the caller's text, which must stay alive while it is used.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Infinity and NaN can come out of the parser as values, so they are refused here.
std::optional<double> finiteNumber(std::string_view text) {
    const auto value = parseWholeDoubleC(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

void removeAll(std::string& text, std::string_view what) {
    // An empty search text matches everywhere and erases nothing, so the loop below would not end.
    if (what.empty()) return;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

} // namespace

std::string CardwiseFormat::number(double x, int places, const CardwiseNumberStyle& style) {
    if (!std::isfinite(x)) return shortestDouble(x);
    places = std::max(places, 0);

    // The shortest digits that read back as x, as d.ddde±N.
    std::array<char, 64> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(x),
                                       std::chars_format::scientific);
    const std::string_view scientific(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));
    const auto e = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(0, e))
        if (c != '.') digits += c;
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());

    // Split into whole and fraction digits around the decimal point.
    const int point = exponent + 1;
    std::string whole, fraction;
    if (point <= 0) {
        whole = "0";
        fraction = std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        whole = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        whole = digits.substr(0, static_cast<std::size_t>(point));
        fraction = digits.substr(static_cast<std::size_t>(point));
    }

    // Round half to even on those decimal digits.
    if (fraction.size() > static_cast<std::size_t>(places)) {
        const std::string rest = fraction.substr(static_cast<std::size_t>(places));
        fraction.resize(static_cast<std::size_t>(places));
        // The last digit that stays decides a tie; with no decimals kept, it is the last whole
        // digit, so 2.5 gives 2 and 3.5 gives 4.
        const char kept = fraction.empty() ? whole.back() : fraction.back();
        // Any non-zero digit after the first dropped one puts the rest above half.
        const bool beyondHalf = rest.find_first_not_of('0', 1) != std::string::npos;
        const bool up = rest[0] > '5' || (rest[0] == '5' && (beyondHalf || (kept - '0') % 2 == 1));
        if (up) {
            // Whole and fraction are joined so that a carry can cross the point. 9.996 at two
            // places becomes 999, then 000 with a 1 put in front; the whole part grows by one
            // digit to 10 and the fraction is 00.
            std::string all = whole + fraction;
            int i = static_cast<int>(all.size()) - 1;
            while (i >= 0 && all[static_cast<std::size_t>(i)] == '9') all[static_cast<std::size_t>(i--)] = '0';
            if (i < 0) {
                all.insert(all.begin(), '1');
                whole = all.substr(0, whole.size() + 1);
            } else {
                ++all[static_cast<std::size_t>(i)];
                whole = all.substr(0, whole.size());
            }
            fraction = all.substr(whole.size());
        }
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    const auto firstDigit = whole.find_first_not_of('0');
    whole = firstDigit == std::string::npos ? "0" : whole.substr(firstDigit);

    // A value that rounds to zero is written without a sign.
    std::string out = (x < 0 && (whole != "0" || !fraction.empty())) ? "-" : "";
    out += grouped(whole, style);
    if (!fraction.empty()) out += style.decimalSeparator + fraction;
    return out;
}

// Rounds the stored binary value, unlike number(): 2.675 is stored slightly low, so two places
// give 2.67 here and 2.68 there.
std::string CardwiseFormat::fixed(double x, int places) { return fixedDecimal(x, places); }

std::string CardwiseFormat::size(double gigabytes, const CardwiseNumberStyle& style) {
    return gigabytes >= 1000 ? fixed(gigabytes / 1000, 2) + " TB" : number(gigabytes, 0, style) + " GB";
}

std::string CardwiseFormat::hours(double hours) { return fixed(hours, 1) + " h"; }

std::string CardwiseFormat::nameList(const std::vector<std::string>& names) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last name gets the word and no comma; an empty list gives an empty text.
        if (i > 0) joined += i + 1 == names.size() ? " and " : ", ";
        joined += names[i];
    }
    return joined;
}

std::optional<double> CardwiseFormat::parseMinutes(std::string_view text) {
    const std::string_view trimmed = trimBlanks(text);
    const auto colon = trimmed.find(':');
    // Only a text with exactly one colon is read as hours and minutes; 1:30 gives 1 * 60 + 30 =
    // 90. If that reading fails, the colon makes the plain number below fail too.
    if (colon != std::string_view::npos && trimmed.find(':', colon + 1) == std::string_view::npos) {
        const auto hours = parseWholeDoubleC(trimmed.substr(0, colon));
        const auto minutes = parseWholeDoubleC(trimmed.substr(colon + 1));
        // Minutes need no finite test, since NaN and infinity both fail the range comparison.
        if (hours && minutes && std::isfinite(*hours) && *hours >= 0 && *minutes >= 0 && *minutes < 60) {
            const double total = *hours * 60 + *minutes;
            if (total <= maxRunMinutes) return total;
        }
    }
    const auto minutes = finiteNumber(trimmed);
    if (!minutes || *minutes < 0 || *minutes > maxRunMinutes) return std::nullopt;
    return minutes;
}

std::optional<double> CardwiseFormat::parseNumber(std::string_view text, const CardwiseNumberStyle& style) {
    std::string rest(text);
    // People type a plain space where the locale groups with a no-break one.
    static constexpr std::string_view spaces[] = {" ", "\u00A0", "\u202F"};
    const bool spaceGroups = std::find(std::begin(spaces), std::end(spaces), style.groupSeparator) != std::end(spaces);
    if (spaceGroups) {
        for (const auto space : spaces) removeAll(rest, space);
    } else {
        // Group separators must go before the decimal separator is replaced. Where the point
        // groups and the comma is decimal, 1.234,5 becomes 1234,5 and then 1234.5.
        removeAll(rest, style.groupSeparator);
    }
    removeAll(rest, "%");
    // Trimmed after the percent sign is removed, because "50 %" leaves a blank at the end.
    std::string number(trimBlanks(rest));
    if (!style.decimalSeparator.empty() && style.decimalSeparator != ".") {
        // Only the first decimal separator is replaced, so a text with two commas, such as 1,2,3,
        // is still refused.
        const auto at = number.find(style.decimalSeparator);
        if (at != std::string::npos) number.replace(at, style.decimalSeparator.size(), ".");
    }
    return finiteNumber(number);
}

} // namespace reelkit
