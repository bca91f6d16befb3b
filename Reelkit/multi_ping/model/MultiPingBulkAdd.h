#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

enum class MultiPingBulkNamingStyle { automatic, number, letter, numberLetter };

inline constexpr std::array<MultiPingBulkNamingStyle, 4> allMultiPingBulkNamingStyles{
    MultiPingBulkNamingStyle::automatic, MultiPingBulkNamingStyle::number,
    MultiPingBulkNamingStyle::letter, MultiPingBulkNamingStyle::numberLetter};

/// The stored text ("auto", "number", "letter", "numberLetter").
std::string_view rawValue(MultiPingBulkNamingStyle style) noexcept;
std::optional<MultiPingBulkNamingStyle> multiPingBulkNamingStyle(std::string_view raw) noexcept;
/// The picker's label ("Auto", "01", "A", "01/A").
std::string_view label(MultiPingBulkNamingStyle style) noexcept;

/// Names and addresses for adding a numbered range of devices at once.
struct MultiPingBulkAdd {
    struct TrailingNumber {
        std::string prefix;
        std::int64_t start = 0;
        std::int64_t width = 0;
        friend bool operator==(const TrailingNumber&, const TrailingNumber&) = default;
    };

    /// At least two digits: 1 gives "01", 100 gives "100".
    static std::string number(std::int64_t value);
    /// Spreadsheet-column letters: 1 "A", 26 "Z", 27 "AA". `value` >= 1.
    static std::string letters(std::int64_t value);
    /// The run of ASCII digits (at most 9) that ends `text`.
    static std::optional<TrailingNumber> trailingNumber(std::string_view text);
    /// Counts on from a number that ends `base`, else appends " 1", " 2", ...
    static std::vector<std::string> sequentialNames(std::string_view base, std::int64_t count);
    static std::vector<std::string> names(std::string_view base, std::int64_t count,
                                          MultiPingBulkNamingStyle style);
    /// Every address from `start` through `end` (at most 1024), as dotted text.
    /// @throws IPv4Range::RangeError
    static std::vector<std::string> expand(std::string_view start, std::string_view end);
};

} // namespace reelkit
