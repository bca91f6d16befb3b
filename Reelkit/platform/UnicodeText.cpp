#include "platform/UnicodeText.h"

#include <utf8proc.h>

namespace reelkit {
namespace {

/// The code point starting at `at`, and its length in bytes; a byte that
/// does not start valid UTF-8 is a length-1 code point of -1.
struct Decoded {
    utf8proc_int32_t codePoint;
    std::size_t length;
};

Decoded decodeAt(std::string_view text, std::size_t at) noexcept {
    utf8proc_int32_t codePoint = -1;
    const auto length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                         static_cast<utf8proc_ssize_t>(text.size() - at), &codePoint);
    if (length <= 0) return {-1, 1};
    return {codePoint, static_cast<std::size_t>(length)};
}

/// Where the code point that ends at `end` begins.
std::size_t startOfLast(std::string_view text, std::size_t end) noexcept {
    std::size_t first = end - 1;
    const std::size_t limit = end >= 4 ? end - 4 : 0;
    while (first > limit && (static_cast<unsigned char>(text[first]) & 0xC0) == 0x80) --first;
    const auto decoded = decodeAt(text, first);
    return first + decoded.length == end ? first : end - 1;
}

bool isSpaceAt(std::string_view text, std::size_t at, std::size_t& length) noexcept {
    const auto decoded = decodeAt(text, at);
    length = decoded.length;
    return decoded.codePoint >= 0 &&
           UnicodeText::isWhiteSpace(static_cast<char32_t>(decoded.codePoint));
}

} // namespace

bool UnicodeText::isWhiteSpace(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view UnicodeText::trimmed(std::string_view text) noexcept {
    std::size_t start = 0;
    std::size_t length = 0;
    while (start < text.size() && isSpaceAt(text, start, length)) start += length;
    std::size_t end = text.size();
    while (end > start) {
        const auto first = startOfLast(text, end);
        if (!isSpaceAt(text, first, length) || first + length != end) break;
        end = first;
    }
    return text.substr(start, end - start);
}

std::string UnicodeText::collapsedWhiteSpace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = 0;
        if (isSpaceAt(text, at, length)) {
            pendingSpace = !out.empty();
        } else {
            if (pendingSpace) out.push_back(' ');
            pendingSpace = false;
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

namespace {

std::string mappedCodePoints(std::string_view text, utf8proc_int32_t (*map)(utf8proc_int32_t)) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto decoded = decodeAt(text, at);
        if (decoded.codePoint < 0) {
            out.push_back(text[at]);
        } else {
            utf8proc_uint8_t buffer[4];
            const auto written = utf8proc_encode_char(map(decoded.codePoint), buffer);
            out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(written));
        }
        at += decoded.length;
    }
    return out;
}

} // namespace

std::string UnicodeText::upperCased(std::string_view text) {
    return mappedCodePoints(text, utf8proc_toupper);
}

std::string UnicodeText::lowerCased(std::string_view text) {
    return mappedCodePoints(text, utf8proc_tolower);
}

std::string UnicodeText::caseFolded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto decoded = decodeAt(text, at);
        if (decoded.codePoint < 0) {
            out.push_back(text[at]);
        } else {
            // Full folding may turn one code point into up to three (ß -> ss).
            utf8proc_int32_t folded[8];
            int last = 0;
            const auto count = utf8proc_decompose_char(decoded.codePoint, folded, 8,
                                                       UTF8PROC_CASEFOLD, &last);
            if (count <= 0) {
                out.append(text.substr(at, decoded.length));
            } else {
                for (utf8proc_ssize_t i = 0; i < count; ++i) {
                    utf8proc_uint8_t buffer[4];
                    const auto written = utf8proc_encode_char(folded[i], buffer);
                    out.append(reinterpret_cast<const char*>(buffer),
                               static_cast<std::size_t>(written));
                }
            }
        }
        at += decoded.length;
    }
    return out;
}

std::string_view UnicodeText::firstGraphemes(std::string_view text, std::size_t count) noexcept {
    utf8proc_int32_t previous = -1;
    utf8proc_int32_t state = 0;
    std::size_t clusters = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = decodeAt(text, at);
        const utf8proc_int32_t scalar = decoded.codePoint < 0 ? 0xFFFD : decoded.codePoint;
        if (previous < 0 || utf8proc_grapheme_break_stateful(previous, scalar, &state)) {
            if (clusters == count) return text.substr(0, at);
            ++clusters;
        }
        previous = scalar;
        at += decoded.length;
    }
    return text;
}

} // namespace reelkit
