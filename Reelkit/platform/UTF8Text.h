#pragma once

#include <string>
#include <string_view>

namespace reelkit {

/// `bytes` as valid UTF-8: every invalid sequence becomes U+FFFD.
std::string validUTF8(std::string_view bytes);

/// Appends the code point `c` (at most U+10FFFF, no surrogate) as UTF-8.
void appendUTF8(std::string& out, char32_t c);

/// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms,
/// nothing above U+10FFFF).
bool isValidUTF8(std::string_view bytes);

/// Each byte of `bytes` as the code point of the same value (ISO 8859-1),
/// written as UTF-8.
std::string latin1ToUTF8(std::string_view bytes);

/// `bytes` read as Windows-1252, the code page spreadsheets and editors on
/// Windows save text in, written as UTF-8. It is ISO 8859-1 but for 0x80 …
/// 0x9F, which hold €, ‚, „, …, the dashes, the curly quotes and the like;
/// the five bytes it leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep
/// their ISO 8859-1 meaning, as the WHATWG encoding standard has it.
std::string windows1252ToUTF8(std::string_view bytes);

/// `text` without the space characters (Unicode category Zs: the blank,
/// no-break and typographic spaces) and tabs at either end. Line breaks are
/// kept, so a text's own line structure survives.
std::string_view trimSpacesAndTabs(std::string_view text) noexcept;

} // namespace reelkit
