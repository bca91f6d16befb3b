#include "platform/OutsideText.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include <iconv.h>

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

using Encoding = OutsideText::Encoding;

bool isLetter(char32_t c) {
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO;
}

bool isLatinLetter(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x1E00 && c <= 0x1EFF);
}

/// A letter of IPA or of an alphabet other than Latin that a pair of
/// Windows-1252 bytes spells in UTF-8 (Greek, Cyrillic, Hebrew, Arabic,
/// NKo …): inside a Latin word it is that pair, not the letter.
bool isOtherAlphabetLetter(char32_t c) {
    return isLetter(c) && ((c >= 0x250 && c <= 0x2AF) || (c >= 0x370 && c <= 0x7FF));
}

/// Han, kana, hangul and their full- and half-width forms.
bool isEastAsian(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) ||
           (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool isHalfWidthKana(char32_t c) { return c >= 0xFF61 && c <= 0xFF9F; }

/// What no text holds: a C1 control (but the line end U+0085), a
/// private-use or unassigned code point, the replacement character.
bool isUnreadable(char32_t c) {
    if (c >= 0x80 && c <= 0x9F) return c != 0x85;
    if (c == 0xFFFD) return true;
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return category == UTF8PROC_CATEGORY_CO || category == UTF8PROC_CATEGORY_CN || category == UTF8PROC_CATEGORY_CS;
}

/// Signs of Windows-1252 that no Western word holds against a letter;
/// the lead bytes of Shift-JIS, GBK, EUC-KR and Big5 read as them.
bool isWindowsSign(char32_t c) {
    switch (c) {
    case 0xA2: case 0xA3: case 0xA4: case 0xA5: case 0xA6: case 0xA7: case 0xA8: case 0xAC: case 0xAF:
    case 0xB1: case 0xB4: case 0xB6: case 0xB8: case 0xBC: case 0xBD: case 0xBE: case 0xD7: case 0xF7:
    case 0x192: case 0x2C6: case 0x2DC: case 0x2020: case 0x2021: case 0x2022: case 0x2030: case 0x20AC:
        return true;
    default:
        return false;
    }
}

std::vector<char32_t> codePoints(std::string_view utf8) {
    std::vector<char32_t> out;
    out.reserve(utf8.size());
    const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
    for (std::size_t at = 0; at < utf8.size();) {
        utf8proc_int32_t scalar = 0;
        const auto length = utf8proc_iterate(data + at, static_cast<utf8proc_ssize_t>(utf8.size() - at), &scalar);
        if (length <= 0) {
            out.push_back(0xFFFD);
            ++at;
            continue;
        }
        out.push_back(static_cast<char32_t>(scalar));
        at += static_cast<std::size_t>(length);
    }
    return out;
}

bool isASCIILetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

/// Whether the byte is a letter in Windows-1252 (À to ÿ, Š, Œ, Ž …).
bool isWindowsLetter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0xC0) return byte != 0xD7 && byte != 0xF7;
    return byte == 0x8A || byte == 0x8C || byte == 0x8E || byte == 0x9A || byte == 0x9C || byte == 0x9E ||
           byte == 0x9F;
}

/// Whether a double-byte encoding pairs a Western letter inside a Latin
/// word with the ASCII letter after it ("r", "ü" and "n" of "Grün" read as
/// "r" and one ideograph): the mark of a Western word, which no
/// ideograph written after a Latin letter is likely to leave.
bool pairsWesternLetters(std::string_view bytes, Encoding encoding) {
    const auto isLead = [encoding](unsigned char byte) {
        if (encoding == Encoding::shiftJIS) return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        return byte >= 0x81 && byte <= 0xFE;
    };
    bool afterLetter = false; // the unit before was a lone ASCII letter
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (!isLead(byte) || i + 1 == bytes.size()) {
            afterLetter = isASCIILetter(bytes[i]);
            continue;
        }
        if (afterLetter && isWindowsLetter(bytes[i]) && isASCIILetter(bytes[i + 1])) return true;
        afterLetter = false;
        ++i;
    }
    return false;
}

/// Whether a reading of a file in `encoding` holds what text in it never
/// does, so that another reading of the bytes is what was written.
bool readsOddly(std::string_view text, Encoding encoding, std::string_view bytes) {
    if ((encoding == Encoding::shiftJIS || encoding == Encoding::gbk || encoding == Encoding::eucKR ||
         encoding == Encoding::big5) &&
        pairsWesternLetters(bytes, encoding))
        return true;
    if (encoding == Encoding::windows1252) {
        // Western words put at most a few letters beyond ASCII side by
        // side ("Größe", "ÆØÅ"); a double-byte encoding puts two per
        // character.
        std::size_t run = 0;
        for (const char c : bytes) {
            run = isHigh(c) ? run + 1 : 0;
            if (run > longestWesternRun) return true;
        }
    }
    const auto odd = [encoding](char32_t before, char32_t c, char32_t after) {
        if (c < 0x80) return false;
        if (isUnreadable(c)) return true;
        const bool latinBeside = isLatinLetter(before) || isLatinLetter(after);
        switch (encoding) {
        case Encoding::utf8:
            return isOtherAlphabetLetter(c) && latinBeside;
        case Encoding::windows1252:
            return isWindowsSign(c) && (isLetter(before) || isLetter(after));
        case Encoding::utf16:
            return false;
        case Encoding::shiftJIS:
        case Encoding::gbk:
        case Encoding::eucKR:
        case Encoding::big5:
            // "Aカメ" and "A机" are Japanese and Chinese; Latin letters on
            // both sides of an ideograph ("Gr?e") are a Western word whose
            // two letters beyond ASCII read as one character.
            return (isEastAsian(c) && isLatinLetter(before) && isLatinLetter(after)) ||
                   (isHalfWidthKana(c) && latinBeside);
        }
        return false;
    };
    // Each character with the one before and after it, in one pass and
    // without a copy: a list may be tens of megabytes.
    const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    std::size_t at = 0;
    const auto next = [&]() -> char32_t {
        utf8proc_int32_t scalar = 0;
        const auto length = utf8proc_iterate(data + at, static_cast<utf8proc_ssize_t>(text.size() - at), &scalar);
        at += length > 0 ? static_cast<std::size_t>(length) : 1;
        return length > 0 ? static_cast<char32_t>(scalar) : char32_t(0xFFFD);
    };
    char32_t before = 0;
    bool have = at < text.size();
    char32_t c = have ? next() : 0;
    while (have) {
        const bool haveAfter = at < text.size();
        const char32_t after = haveAfter ? next() : 0;
        if (odd(before, c, after)) return true;
        before = c;
        c = after;
        have = haveAfter;
    }
    return false;
}

/// Whether some character beyond ASCII is written in UTF-8 somewhere, as
/// text. No sign of UTF-8 are bytes that only happen to spell a character:
/// a byte pair of Windows-1252 that spells a letter of another alphabet
/// inside a Latin word ("ß“" spells an NKo letter), or bytes in the middle
/// of a run of a double-byte encoding, beside bytes that are no UTF-8.
bool holdsUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
    const auto sequenceAt = [&](std::size_t at, utf8proc_int32_t& scalar) -> std::size_t {
        if (at >= bytes.size() || static_cast<unsigned char>(bytes[at]) < 0xC2) return 0;
        const auto length = utf8proc_iterate(data + at, static_cast<utf8proc_ssize_t>(bytes.size() - at), &scalar);
        return length > 1 ? static_cast<std::size_t>(length) : 0;
    };
    const auto asciiAt = [&](std::size_t at) -> char32_t {
        return at < bytes.size() && !isHigh(bytes[at]) ? static_cast<char32_t>(bytes[at]) : 0;
    };
    std::size_t lastEnd = 0; // just after the last sequence found
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        utf8proc_int32_t scalar = 0;
        const std::size_t length = sequenceAt(at, scalar);
        if (length == 0) continue;
        const std::size_t end = at + length;
        const bool afterText = at == 0 || !isHigh(bytes[at - 1]) || lastEnd == at;
        utf8proc_int32_t next = 0;
        const bool beforeText = end == bytes.size() || !isHigh(bytes[end]) || sequenceAt(end, next) > 0;
        lastEnd = end;
        const auto c = static_cast<char32_t>(scalar);
        const char32_t before = at > 0 ? asciiAt(at - 1) : 0;
        const char32_t after = asciiAt(end);
        at = end - 1;
        if (!afterText || !beforeText || isUnreadable(c)) continue;
        if (isOtherAlphabetLetter(c) && (isLatinLetter(before) || isLatinLetter(after))) continue;
        return true;
    }
    return false;
}

/// `bytes` in the code page `from` as UTF-8; nothing when a byte does not
/// read in it.
std::optional<std::string> converted(std::string_view bytes, const char* from) {
    iconv_t converter = ::iconv_open("UTF-8", from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in(bytes);
    std::string out(in.size() * 3 + 16, '\0');
    char* source = in.data();
    std::size_t left = in.size();
    char* target = out.data();
    std::size_t room = out.size();
    bool read = true;
    while (left > 0) {
        if (::iconv(converter, &source, &left, &target, &room) != static_cast<std::size_t>(-1)) break;
        if (errno != E2BIG) {
            read = false; // a byte that does not read, or a character cut off at the end
            break;
        }
        const auto used = static_cast<std::size_t>(target - out.data());
        out.resize(out.size() * 2);
        target = out.data() + used;
        room = out.size() - used;
    }
    ::iconv_close(converter);
    if (!read) return std::nullopt;
    out.resize(static_cast<std::size_t>(target - out.data()));
    return out;
}

/// `bytes` in `encoding`, one of the encodings other than UTF-8 a file
/// from outside may be in; nothing when a byte does not read in it.
std::optional<std::string> readAs(std::string_view bytes, Encoding encoding) {
    switch (encoding) {
    case Encoding::windows1252:
        if (std::any_of(bytes.begin(), bytes.end(), undefinedInWindows1252)) return std::nullopt;
        return windows1252ToUTF8(bytes);
    case Encoding::shiftJIS: return converted(bytes, "CP932");
    case Encoding::gbk: return converted(bytes, "GBK");
    case Encoding::eucKR: return converted(bytes, "CP949");
    case Encoding::big5: return converted(bytes, "CP950");
    case Encoding::utf8:
    case Encoding::utf16:
        break;
    }
    return std::nullopt;
}

constexpr Encoding otherEncodings[] = {Encoding::windows1252, Encoding::shiftJIS, Encoding::gbk, Encoding::eucKR,
                                       Encoding::big5};

/// Line `number` (1-based) of `text`, trimmed, at most some 40 characters.
std::string lineOf(std::string_view text, std::size_t number) {
    std::size_t line = 1, start = 0;
    while (line < number && start < text.size()) {
        const auto end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) return {};
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++line;
    }
    auto end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    auto shown = text.substr(start, end - start);
    while (!shown.empty() && (shown.front() == ' ' || shown.front() == '\t')) shown.remove_prefix(1);
    while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\t')) shown.remove_suffix(1);
    const auto points = codePoints(shown);
    if (points.size() <= 40) return std::string(shown);
    std::string cut;
    for (std::size_t i = 0; i < 40; ++i) appendUTF8(cut, points[i]);
    return cut + "\u2026";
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

std::string_view OutsideText::label(Encoding encoding) noexcept {
    switch (encoding) {
    case Encoding::utf8: return "UTF-8";
    case Encoding::windows1252: return "Western (Windows-1252)";
    case Encoding::utf16: return "UTF-16";
    case Encoding::shiftJIS: return "Japanese (Shift-JIS)";
    case Encoding::gbk: return "Chinese, simplified (GBK)";
    case Encoding::eucKR: return "Korean (EUC-KR)";
    case Encoding::big5: return "Chinese, traditional (Big5)";
    }
    return "UTF-8";
}

std::size_t OutsideText::firstLineBeyondASCII(std::string_view bytes) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (isHigh(bytes[i])) return line;
        if (bytes[i] == '\n' || (bytes[i] == '\r' && !(i + 1 < bytes.size() && bytes[i + 1] == '\n'))) ++line;
    }
    return 1;
}

std::vector<OutsideText::Decoded> OutsideText::readings(std::string bytes, std::string_view what, Options options) {
    const bool marked = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    if (marked && options.utf16WithMark) return {{fromUTF16(bytes, what), Encoding::utf16}};
    if (isUTF16(bytes)) throw Refused(1, sentence(what, 1, "is UTF-16"));
    const bool utf8 = isValidUTF8(bytes);
    if (utf8 && !readsOddly(bytes, Encoding::utf8, bytes)) return {{std::move(bytes), Encoding::utf8}};
    // One stray byte must not turn every correct name elsewhere into
    // mojibake ("Café" read as "CafÃ©").
    if (!utf8 && holdsUTF8(bytes)) {
        const std::size_t line = firstLineNotUTF8(bytes);
        throw Refused(line, sentence(what, line, "is not UTF-8, though other lines are"));
    }
    std::vector<Decoded> readable, likely;
    for (const auto encoding : otherEncodings) {
        auto text = readAs(bytes, encoding);
        if (!text) continue;
        const bool odd = readsOddly(*text, encoding, bytes);
        readable.push_back({std::move(*text), encoding});
        if (!odd) likely.push_back(readable.back());
    }
    // A file that is UTF-8 throughout is read so unless another reading
    // reads as text: then the user chooses.
    if (utf8) {
        likely.insert(likely.begin(), Decoded{std::move(bytes), Encoding::utf8});
        return likely;
    }
    if (!likely.empty()) return likely;
    // Where no reading reads as text, the ones that read at all: one is
    // taken, several are the user's to choose.
    if (!readable.empty()) return readable;
    const std::size_t line = firstLineNotUTF8(bytes);
    throw Refused(line, sentence(what, line,
                                 "reads in none of UTF-8, Windows-1252, Shift-JIS, GBK, EUC-KR or Big5"));
}

OutsideText::Decoded OutsideText::decode(std::string bytes, std::string_view what, Options options) {
    const std::size_t line = firstLineBeyondASCII(bytes);
    auto found = readings(std::move(bytes), what, options);
    if (found.size() == 1) return std::move(found.front());
    // The reader cannot tell, and nothing here can ask: the line says why.
    std::string ways;
    for (const auto& reading : found) {
        if (!ways.empty()) ways += ", ";
        ways += fmt::format("\u201c{}\u201d in {}", lineOf(reading.text, line), label(reading.encoding));
    }
    throw Refused(line, sentence(what, line, "reads differently in each encoding it may be in: " + ways));
}

} // namespace reelkit
