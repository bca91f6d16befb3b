#pragma once

#include <string>
#include <string_view>

namespace reelkit {

/// `bytes` as valid UTF-8: every invalid sequence becomes U+FFFD.
std::string validUTF8(std::string_view bytes);

/// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms,
/// nothing above U+10FFFF).
bool isValidUTF8(std::string_view bytes);

/// Each byte of `bytes` as the code point of the same value (ISO 8859-1),
/// written as UTF-8.
std::string latin1ToUTF8(std::string_view bytes);

/// `text` without the space characters (Unicode category Zs: the blank,
/// no-break and typographic spaces) and tabs at either end. Line breaks are
/// kept, so a text's own line structure survives.
std::string_view trimSpacesAndTabs(std::string_view text) noexcept;

} // namespace reelkit
