#include "platform/OutsideText.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>
#include <utf8proc.h>

#include "platform/UTF8Text.h"

namespace reelkit {
namespace {

bool isHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }

/// The bytes Windows-1252 assigns nothing to.
bool undefinedInWindows1252(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

/// Western words put at most a few letters beyond ASCII side by side
/// ("Größe", "ÆØÅ"); a double-byte encoding puts two per character.
constexpr std::size_t longestWesternRun = 3;

/// The 1-based number of the first line (ended by LF, CR or CR LF) that
/// is not UTF-8.
std::size_t firstLineNotUTF8(std::string_view bytes) {
    std::size_t line = 1;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        auto end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = bytes.size();
        if (!isValidUTF8(bytes.substr(start, end - start))) return line;
        if (end == bytes.size()) break;
        start = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++line;
    }
    return line;
}

/// Whether some character beyond ASCII is written in UTF-8 somewhere.
bool holdsUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (static_cast<unsigned char>(bytes[at]) < 0xC2) continue;
        utf8proc_int32_t scalar = 0;
        if (utf8proc_iterate(data + at, static_cast<utf8proc_ssize_t>(bytes.size() - at), &scalar) > 1) return true;
    }
    return false;
}

/// Whether the bytes read as Western text in Windows-1252.
bool readsAsWindows1252(std::string_view bytes) {
    std::size_t run = 0;
    for (const char c : bytes) {
        if (undefinedInWindows1252(c)) return false;
        run = isHigh(c) ? run + 1 : 0;
        if (run > longestWesternRun) return false;
    }
    return true;
}

std::string sentence(std::string_view what, std::size_t line, std::string_view how) {
    return fmt::format("{} is not UTF-8 text: line {} {}. Save it as UTF-8 and open it again.", what, line, how);
}

/// UTF-16 after its byte-order mark, strictly: a lone surrogate or a cut
/// character is refused on its line.
std::string fromUTF16(std::string_view bytes, std::string_view what) {
    const bool little = static_cast<unsigned char>(bytes[0]) == 0xFF;
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return little ? a | (b << 8) : (a << 8) | b;
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    std::size_t line = 1;
    const auto malformed = [&] { return OutsideText::Refused(line, sentence(what, line, "is UTF-16 with a malformed character")); };
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        if (i + 1 >= bytes.size()) throw malformed();
        char32_t c = unit(i);
        if (c >= 0xDC00 && c <= 0xDFFF) throw malformed();
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 3 >= bytes.size()) throw malformed();
            const char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) throw malformed();
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        if (c == '\n' || (c == '\r' && !(i + 3 < bytes.size() && unit(i + 2) == '\n'))) ++line;
        appendUTF8(out, c);
    }
    return out;
}

} // namespace

bool OutsideText::isUTF16(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return true;
    // Enough of the start to tell; UTF-8 text holds no NUL at all.
    const auto sample = bytes.substr(0, std::min<std::size_t>(bytes.size(), 64 * 1024));
    std::size_t even = 0, odd = 0;
    for (std::size_t i = 0; i < sample.size(); ++i)
        if (sample[i] == '\0') ++(i % 2 == 0 ? even : odd);
    const std::size_t nuls = even + odd;
    // ASCII characters in UTF-16 put their NUL on one side of the pair;
    // binary data puts NULs on both.
    return nuls >= 2 && std::max(even, odd) * 20 >= nuls * 19;
}

OutsideText::Decoded OutsideText::decode(std::string bytes, std::string_view what, Options options) {
    const bool marked = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    if (marked && options.utf16WithMark) return {fromUTF16(bytes, what), Encoding::utf16};
    if (isUTF16(bytes)) throw Refused(1, sentence(what, 1, "is UTF-16"));
    if (isValidUTF8(bytes)) return {std::move(bytes), Encoding::utf8};
    const std::size_t line = firstLineNotUTF8(bytes);
    // One stray byte must not turn every correct name elsewhere into
    // mojibake ("Café" read as "CafÃ©").
    if (holdsUTF8(bytes)) throw Refused(line, sentence(what, line, "is not UTF-8, though other lines are"));
    if (!readsAsWindows1252(bytes))
        throw Refused(line, sentence(what, line,
                                     "is neither UTF-8 nor Windows-1252 (it may be Shift-JIS or another "
                                     "double-byte encoding)"));
    return {windows1252ToUTF8(bytes), Encoding::windows1252};
}

} // namespace reelkit
