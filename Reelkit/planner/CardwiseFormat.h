#pragma once

#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace reelkit {

/// How the user's locale writes numbers, as a plain value so that the
/// planner's texts need no Qt (the planner controls take it from the system
/// locale). Digits are always ASCII.
struct CardwiseNumberStyle {
    std::string decimalSeparator = ".";
    /// Empty for a locale that does not group.
    std::string groupSeparator = ",";
    /// Digits in the group next to the decimal separator; 0 means no grouping.
    int primaryGroupSize = 3;
    /// Digits in each further group (2 in Indian grouping).
    int secondaryGroupSize = 3;
    /// Grouping starts only when at least this many digits stand before the
    /// first separator (2 in Spanish, where 1234 stays ungrouped).
    int minimumGroupingDigits = 1;

    friend bool operator==(const CardwiseNumberStyle&, const CardwiseNumberStyle&) = default;
};

/// The planner's one place for turning numbers into text and run-time text
/// into minutes. Pure functions, safe on any thread.
struct CardwiseFormat {
    /// The longest run time of a show, in minutes (seven days).
    static constexpr double maxRunMinutes = 10080;

    /// `x` with the style's separators, at most `places` decimals and no
    /// trailing zeros. The shortest decimal digits that read back as `x` are
    /// rounded half to even, as a number formatter does: 0.125 → "0.12",
    /// 2.675 → "2.68". Non-finite values give "nan", "inf" or "-inf".
    static std::string number(double x, int places, const CardwiseNumberStyle& style);

    /// `x` with exactly `places` decimals, a point and no grouping, rounded
    /// as printf's "%.Nf" rounds the stored value; never the process locale.
    static std::string fixed(double x, int places);

    /// A size in decimal gigabytes as the planner shows it: "1.25 TB" from
    /// 1000 GB up (tested before rounding), else whole gigabytes with the
    /// style's grouping ("999 GB", "1,000 GB" for 999.6).
    static std::string size(double gigabytes, const CardwiseNumberStyle& style);
    /// Hours with one decimal: "2.5 h", "0.0 h".
    static std::string hours(double hours);
    /// Names as a sentence lists them: "A", "A and B", "A, B and C".
    static std::string nameList(const std::vector<std::string>& names);
    /// A run time in minutes from a number of minutes ("90", "1.5") or from
    /// "h:mm" ("1:30"); blanks and tabs around the whole text are ignored.
    /// Nothing for other text, negatives, minutes of 60 or more after a
    /// colon, non-finite values and totals above maxRunMinutes.
    static std::optional<double> parseMinutes(std::string_view text);

    /// The number field's reading of typed text in the style's locale: every
    /// group separator and "%" dropped, blanks and tabs trimmed, the decimal
    /// separator read as the point; the rest must be one finite number. So
    /// the text number() writes reads back as the number it shows.
    static std::optional<double> parseNumber(std::string_view text, const CardwiseNumberStyle& style);
};

} // namespace reelkit
