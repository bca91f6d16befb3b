/*
 * Compares text by its composed Unicode form (NFC), so that "é" matches whether it is stored as
 * one code point or as "e" with a combining accent. equal() and less() both rest on composed(),
 * with shortcuts for ASCII that give the same answer without allocating.
 */
#include "platform/CanonicalText.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <utf8proc.h>

namespace reelkit {
namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::string CanonicalText::composed(std::string_view text) {
    // ASCII is its own NFC form, and nearly every path is ASCII.
    if (isAscii(text)) return std::string(text);
    utf8proc_uint8_t* result = nullptr;
    const auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                     static_cast<utf8proc_ssize_t>(text.size()), &result,
                                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // utf8proc allocates the result with malloc, so it is owned before the first return that could
    // leak it.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(result, &std::free);
    // Text that is not valid UTF-8 comes back unchanged and is then compared byte by byte.
    if (length < 0 || !result) return std::string(text);
    return std::string(reinterpret_cast<const char*>(result), static_cast<std::size_t>(length));
}

bool CanonicalText::equal(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Both must be ASCII: the Kelvin sign U+212A composes to a plain "K".
    if (isAscii(a) && isAscii(b)) return false;
    return composed(a) == composed(b);
}

bool CanonicalText::less(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) return a < b;
    return composed(a) < composed(b);
}

} // namespace reelkit
