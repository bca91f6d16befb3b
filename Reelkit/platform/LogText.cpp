#include "platform/LogText.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace reelkit {

namespace {

/// The code point of an invisible character that can reorder or break a
/// line (C1 controls, bidirectional marks, embeddings, overrides and
/// isolates, line and paragraph separators) that starts `text`, with its
/// length in UTF-8; nothing for anything else.
std::optional<std::pair<char32_t, std::size_t>> lineBreakingMark(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.size() >= 2 && byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F)
        return std::pair{char32_t(byte(1)), std::size_t{2}};
    if (text.size() >= 2 && byte(0) == 0xD8 && byte(1) == 0x9C)
        return std::pair{char32_t(0x061C), std::size_t{2}};
    if (text.size() < 3 || byte(0) != 0xE2) return std::nullopt;
    const char32_t code = 0x2000 + ((byte(1) & 0x3F) << 6) + (byte(2) & 0x3F);
    if ((byte(1) & 0xC0) != 0x80 || (byte(2) & 0xC0) != 0x80) return std::nullopt;
    const bool mark = code == 0x200E || code == 0x200F || (code >= 0x2028 && code <= 0x202E) ||
                      (code >= 0x2066 && code <= 0x2069);
    if (!mark) return std::nullopt;
    return std::pair{code, std::size_t{3}};
}

} // namespace

std::string escapeLogControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            if (const auto mark = lineBreakingMark(text.substr(i))) {
                out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(mark->first));
                i += mark->second - 1;
            } else {
                out += c;
            }
        } else if (c == '\t' || (byte >= 0x20 && byte != 0x7F)) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += fmt::format("\\x{:02X}", byte);
        }
    }
    return out;
}

} // namespace reelkit
