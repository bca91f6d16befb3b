#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/NameOrder.h"

namespace reelkit {

/// The natural order of device names: numbers inside names by value, and
/// letter suffixes A, B, ... Z, AA in sequence ("CAM 1 B" before "CAM 1 AA").
struct MultiPingNameOrder {
    enum class Kind { other = 0, number = 1, letters = 2 };
    struct Token {
        Kind kind = Kind::other;
        std::string text;
        /// Numbers only: the value of the first 18 digits.
        long long value = 0;
    };

    /// The tokens of the trimmed text: runs of ASCII digits, of letters (any
    /// script), and of everything else, split at user-perceived characters.
    static std::vector<Token> tokens(std::string_view text);
    /// Negative when `a` goes first, 0 when the two are the same.
    static int compare(std::string_view a, std::string_view b);
    /// `compare` on tokens made once; `rawA`/`rawB` are the untrimmed texts.
    static int compare(const std::vector<Token>& a, std::string_view rawA,
                       const std::vector<Token>& b, std::string_view rawB);
};

namespace multi_ping_detail {

/// The user-perceived characters (grapheme clusters) of UTF-8 text, in
/// order; CR LF is one. An invalid byte is a character of its own.
std::vector<std::string_view> graphemes(std::string_view text);

/// Unicode white space other than the line breaks (space separators, TAB).
bool isBlank(char32_t codePoint) noexcept;

/// The first code point of `text`, or -1 when it is not valid UTF-8.
char32_t firstCodePoint(std::string_view text) noexcept;

} // namespace multi_ping_detail

} // namespace reelkit
