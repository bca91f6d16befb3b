#pragma once

#include <string>
#include <string_view>

namespace reelkit {

/// White space and case for texts people type (names, codecs, house terms).
/// Texts are UTF-8; bytes that are not valid UTF-8 are kept as they are and
/// never count as white space.
struct UnicodeText {
    /// True for the code points with the Unicode White_Space property: the
    /// space separators, line and paragraph separators, TAB, LF, VT, FF, CR
    /// and NEL.
    static bool isWhiteSpace(char32_t codePoint) noexcept;
    /// `text` without white space and line breaks at either end.
    static std::string_view trimmed(std::string_view text) noexcept;
    /// `text` split at every white-space character, empty pieces dropped,
    /// joined with single spaces (so both ends are trimmed too).
    static std::string collapsedWhiteSpace(std::string_view text);
    /// Each code point mapped to its upper-case form (simple case mapping:
    /// one code point stays one code point).
    static std::string upperCased(std::string_view text);
    /// `text` with full Unicode case folding, for comparing names without
    /// regard to case; invalid bytes are kept as they are.
    static std::string caseFolded(std::string_view text);
    /// Each code point mapped to its lower-case form (simple case mapping).
    static std::string lowerCased(std::string_view text);
    /// The first `count` user-perceived characters (extended grapheme
    /// clusters) of `text`; a byte that is not valid UTF-8 counts as one.
    static std::string_view firstGraphemes(std::string_view text, std::size_t count) noexcept;
};

} // namespace reelkit
