#include "platform/OutsideText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <set>
#include <utility>

#include <iconv.h>

#include <fmt/format.h>
#include <uchardet/uchardet.h>
#include <unicode/uchar.h>
#include <unicode/ucsdet.h>
#include <unicode/uloc.h>
#include <unicode/ulocdata.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>
#include <unicode/utf8.h>

#include "platform/UTF8Text.h"

namespace reelkit {
namespace {

using Encoding = OutsideText::Encoding;

bool isHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }

bool isASCIILetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

/// How much of the lines beyond ASCII is judged: enough for every list a
/// crew writes, and a bound on the time a file of tens of megabytes takes.
constexpr std::size_t judgedBytes = 1 << 20;
/// How much of them the detectors read: they are sure long before.
constexpr std::size_t detectedBytes = 64 << 10;
/// How many distinct characters beyond ASCII, weighed by their bytes (see
/// utf8Evidence()), make UTF-8 sure: the chance that a double-byte
/// encoding spells that many as valid UTF-8 is too small to ask about.
constexpr std::size_t sureUTF8Evidence = 4;

// ---------------------------------------------------------------- lines

/// Calls `each(start, end)` for every line of `bytes` (ended by LF, CR or
/// CR LF), with its 1-based number; stops when `each` returns false.
template <class Each>
void forEachLine(std::string_view bytes, Each&& each) {
    std::size_t line = 1;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        auto end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = bytes.size();
        if (!each(bytes.substr(start, end - start), line)) return;
        if (end == bytes.size()) return;
        start = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++line;
    }
}

/// The 1-based number of the first line that is not UTF-8.
std::size_t firstLineNotUTF8(std::string_view bytes) {
    std::size_t found = 1;
    forEachLine(bytes, [&](std::string_view line, std::size_t number) {
        found = number;
        return isValidUTF8(line);
    });
    return found;
}

/// The lines of a file that hold bytes beyond ASCII, up to some
/// `judgedBytes` of them: where its readings differ. A line end is never
/// part of a character in any of the encodings read, so each line reads
/// alone as it reads in the whole file.
struct Sample {
    std::string bytes; // the lines, each ended by LF
    std::vector<std::string_view> lines;
};

Sample sampleBeyondASCII(std::string_view bytes, const OutsideText::Progress& progress) {
    Sample sample;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t checked = 0;
    forEachLine(bytes, [&](std::string_view line, std::size_t) {
        if (std::any_of(line.begin(), line.end(), isHigh)) {
            spans.emplace_back(sample.bytes.size(), line.size());
            sample.bytes.append(line);
            sample.bytes += '\n';
        }
        const auto at = static_cast<std::size_t>(line.data() - bytes.data());
        if (at - checked > (4 << 20)) {
            progress.check();
            checked = at;
        }
        return sample.bytes.size() < judgedBytes;
    });
    for (const auto& [start, length] : spans)
        sample.lines.push_back(std::string_view(sample.bytes).substr(start, length));
    return sample;
}

// ---------------------------------------------------------------- decoding

/// The bytes Windows-1252 assigns nothing to.
bool undefinedInWindows1252(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

const char* iconvName(Encoding encoding) {
    switch (encoding) {
    case Encoding::shiftJIS: return "CP932";
    case Encoding::gbk: return "GBK";
    case Encoding::eucKR: return "CP949";
    case Encoding::big5: return "CP950";
    case Encoding::utf8:
    case Encoding::windows1252:
    case Encoding::utf16:
        break;
    }
    return nullptr;
}

/// `bytes` in the code page `from`, as UTF-8 into `sink(data, size)`;
/// false when a byte does not read in it. Output goes out in slices, so
/// that a check needs no copy of the whole text.
template <class Sink>
bool convert(std::string_view bytes, const char* from, Sink&& sink, const OutsideText::Progress& progress) {
    iconv_t converter = ::iconv_open("UTF-8", from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::array<char, 64 << 10> slice{};
    char* source = const_cast<char*>(bytes.data());
    std::size_t left = bytes.size();
    bool read = true;
    std::size_t slices = 0;
    while (left > 0) {
        char* target = slice.data();
        std::size_t room = slice.size();
        const auto done = ::iconv(converter, &source, &left, &target, &room);
        sink(slice.data(), slice.size() - room);
        if (done != static_cast<std::size_t>(-1)) break;
        if (errno != E2BIG) {
            read = false; // a byte that does not read, or a character cut off at the end
            break;
        }
        if (++slices % 64 == 0) {
            try {
                progress.check();
            } catch (...) {
                ::iconv_close(converter);
                throw;
            }
        }
    }
    ::iconv_close(converter);
    return read;
}

/// Whether every byte of `bytes` reads in `encoding`, a legacy one.
bool readsWhole(std::string_view bytes, Encoding encoding, const OutsideText::Progress& progress) {
    if (encoding == Encoding::windows1252) return std::none_of(bytes.begin(), bytes.end(), undefinedInWindows1252);
    return convert(bytes, iconvName(encoding), [](const char*, std::size_t) {}, progress);
}

/// `bytes` in `encoding`, a legacy one; nothing when a byte does not read.
std::optional<std::string> readAs(std::string_view bytes, Encoding encoding, const OutsideText::Progress& progress) {
    if (encoding == Encoding::windows1252) {
        if (std::any_of(bytes.begin(), bytes.end(), undefinedInWindows1252)) return std::nullopt;
        return windows1252ToUTF8(bytes);
    }
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    if (!convert(bytes, iconvName(encoding), [&](const char* data, std::size_t size) { out.append(data, size); },
                 progress))
        return std::nullopt;
    return out;
}

constexpr Encoding legacyEncodings[] = {Encoding::windows1252, Encoding::shiftJIS, Encoding::gbk, Encoding::eucKR,
                                        Encoding::big5};

bool isDoubleByte(Encoding encoding) {
    return encoding == Encoding::shiftJIS || encoding == Encoding::gbk || encoding == Encoding::eucKR ||
           encoding == Encoding::big5;
}

std::vector<char32_t> codePoints(std::string_view utf8) {
    std::vector<char32_t> out;
    out.reserve(utf8.size());
    const auto* data = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c = 0;
        U8_NEXT(data, at, length, c);
        out.push_back(c < 0 ? char32_t(0xFFFD) : static_cast<char32_t>(c));
    }
    return out;
}

// ---------------------------------------------------------------- characters

/// Every letter some language writes: the letters of each locale's own and
/// auxiliary alphabets in ICU's locale data, in both cases. A letter of no
/// alphabet inside a word (IPA "ɒ", the Old Cyrillic "ѧ") is what another
/// encoding's bytes spell, not what a person typed.
class WrittenLetters {
public:
    static const WrittenLetters& get() {
        static const WrittenLetters letters;
        return letters;
    }
    bool contains(char32_t c) const { return uset_contains(m_set, static_cast<UChar32>(c)); }

private:
    WrittenLetters() : m_set(uset_openEmpty()) {
        const std::int32_t count = uloc_countAvailable();
        for (std::int32_t i = 0; i < count; ++i) {
            UErrorCode status = U_ZERO_ERROR;
            ULocaleData* data = ulocdata_open(uloc_getAvailable(i), &status);
            if (U_FAILURE(status)) continue;
            for (const auto type : {ULOCDATA_ES_STANDARD, ULOCDATA_ES_AUXILIARY}) {
                status = U_ZERO_ERROR;
                USet* set = ulocdata_getExemplarSet(data, nullptr, USET_ADD_CASE_MAPPINGS, type, &status);
                if (U_SUCCESS(status) && set) uset_addAll(m_set, set);
                if (set) uset_close(set);
            }
            ulocdata_close(data);
        }
        uset_freeze(m_set);
    }
    ~WrittenLetters() { uset_close(m_set); }

    USet* m_set;
};

bool isLetter(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return type >= U_UPPERCASE_LETTER && type <= U_OTHER_LETTER;
}

bool isMark(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

UScriptCode scriptOf(char32_t c) {
    UErrorCode status = U_ZERO_ERROR;
    const auto script = uscript_getScript(static_cast<UChar32>(c), &status);
    return U_SUCCESS(status) ? script : USCRIPT_COMMON;
}

bool isHalfWidthKana(char32_t c) { return c >= 0xFF61 && c <= 0xFF9F; }

/// Han, kana, hangul and bopomofo: scripts whose words take Latin ones
/// beside them without a space ("LED灯", "A캠", "カメラA").
bool isEastAsian(UScriptCode script) {
    return script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA ||
           script == USCRIPT_KATAKANA_OR_HIRAGANA || script == USCRIPT_HANGUL || script == USCRIPT_BOPOMOFO;
}

/// A letter of an alphabet (Latin, Greek, Cyrillic, Armenian, Hebrew,
/// Arabic …), not of an East Asian script nor common to all.
bool isAlphabetic(char32_t c, UScriptCode script) {
    return isLetter(c) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED && !isEastAsian(script) &&
           !isHalfWidthKana(c);
}

bool isEastAsianLetter(char32_t c) { return isLetter(c) && !isHalfWidthKana(c) && isEastAsian(scriptOf(c)); }

/// What no text holds: a C1 control (but the line end U+0085), a
/// private-use, unassigned or non-character code point, the replacement
/// character.
bool isUnreadable(char32_t c) {
    if (c >= 0x80 && c <= 0x9F) return c != 0x85;
    if (c == 0xFFFD) return true;
    if (u_isdefined(static_cast<UChar32>(c)) == 0) return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_PRIVATE_USE_CHAR || type == U_SURROGATE || type == U_UNASSIGNED ||
           (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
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

/// Punctuation a word may hold between its letters: apostrophes, hyphens
/// and dashes, the Catalan middle dot.
bool isInWordPunctuation(char32_t c) {
    switch (c) {
    case 0xB7: case 0x2BC: case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2018:
    case 0x2019: case 0x201B: case 0x2024: case 0x2025: case 0x2026: case 0x2027:
        return true;
    default:
        return false;
    }
}

/// A character beyond ASCII, outside the East Asian blocks, that no word
/// holds between two of its letters: a symbol, a fraction, a sign ("É™n"
/// is "ə" in Windows-1252).
bool isSignInsideWord(char32_t c) {
    if (c < 0x80 || c >= 0x3000) return false;
    const auto type = u_charType(static_cast<UChar32>(c));
    // Letters, marks, digits; a superscript or a fraction ("Ð²Ð") is a sign.
    if (type >= U_UPPERCASE_LETTER && type <= U_LETTER_NUMBER) return false;
    if (type == U_SPACE_SEPARATOR) return false;
    return !isInWordPunctuation(c);
}

// ---------------------------------------------------------------- judging a reading

/// A word of a reading: a run of letters and the marks they carry.
struct Word {
    std::array<std::pair<UScriptCode, std::size_t>, 4> alphabets{}; // letters per alphabet, the first few
    std::size_t alphabetCount = 0;
    std::size_t letters = 0;
    UScriptCode firstAlphabet = USCRIPT_INVALID_CODE;
    UScriptCode lastAlphabet = USCRIPT_INVALID_CODE;
    bool firstIsAlphabetic = false;
    bool lastIsAlphabetic = false;
    bool hangul = false;
    bool kana = false;
    bool unwritten = false;

    void add(char32_t c) {
        if (!isLetter(c)) return; // a mark belongs to the letter before it
        const auto script = scriptOf(c);
        const bool alphabetic = isAlphabetic(c, script);
        if (letters == 0) firstIsAlphabetic = alphabetic;
        lastIsAlphabetic = alphabetic;
        ++letters;
        if (script == USCRIPT_HANGUL) hangul = true;
        if (script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA || script == USCRIPT_KATAKANA_OR_HIRAGANA)
            kana = true;
        if (!alphabetic) return;
        if (c >= 0x80 && u_charType(static_cast<UChar32>(c)) != U_MODIFIER_LETTER &&
            !WrittenLetters::get().contains(c))
            unwritten = true;
        if (firstAlphabet == USCRIPT_INVALID_CODE) firstAlphabet = script;
        lastAlphabet = script;
        for (std::size_t i = 0; i < alphabetCount; ++i) {
            if (alphabets[i].first == script) {
                ++alphabets[i].second;
                return;
            }
        }
        if (alphabetCount < alphabets.size()) alphabets[alphabetCount++] = {script, 1};
    }

    /// Whether no writer puts these letters in one word: a letter no
    /// alphabet has, letters of two alphabets (but a single one at either end, as in
    /// "μFT"), hangul beside kana.
    bool odd() const {
        if (unwritten) return true;
        if (hangul && kana) return true;
        if (alphabetCount > 2) return true;
        if (alphabetCount == 2) {
            const auto& fewer = alphabets[0].second <= alphabets[1].second ? alphabets[0] : alphabets[1];
            if (fewer.second != 1) return true;
            const bool atEnd = (firstAlphabet == fewer.first && firstIsAlphabetic) ||
                               (lastAlphabet == fewer.first && lastIsAlphabetic);
            return !atEnd;
        }
        return false;
    }
};

/// Whether a double-byte encoding pairs a Western letter inside a Latin
/// word with the ASCII letter after it ("r", "ü" and "n" of "Grün" read as
/// "r" and one ideograph), or a Western letter that begins a word with the
/// small letter after it ("Å" and "h" of "Århus", "é" and "t" of "étage"):
/// the mark of a Western word, which no ideograph written beside Latin
/// letters is likely to leave.
bool pairsWesternLetters(std::string_view bytes, Encoding encoding) {
    const auto isLead = [encoding](unsigned char byte) {
        if (encoding == Encoding::shiftJIS) return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        return byte >= 0x81 && byte <= 0xFE;
    };
    const auto isWindowsLetter = [](unsigned char byte) {
        if (byte >= 0xC0) return byte != 0xD7 && byte != 0xF7;
        return byte == 0x8A || byte == 0x8C || byte == 0x8E || byte == 0x9A || byte == 0x9C || byte == 0x9E ||
               byte == 0x9F;
    };
    const auto isSmall = [](char c) { return c >= 'a' && c <= 'z'; };
    bool afterLetter = false; // the unit before was a lone ASCII letter
    bool afterWord = false;   // the unit before was a letter of any kind
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (!isLead(byte) || i + 1 == bytes.size()) {
            afterLetter = isASCIILetter(bytes[i]);
            afterWord = afterLetter || isHigh(bytes[i]);
            continue;
        }
        if (afterLetter && isWindowsLetter(byte) && isASCIILetter(bytes[i + 1])) return true;
        if (!afterWord && isWindowsLetter(byte) && isSmall(bytes[i + 1]) && i + 2 < bytes.size() &&
            isSmall(bytes[i + 2]))
            return true;
        afterLetter = false;
        afterWord = true;
        ++i;
    }
    return false;
}

/// Whether `text`, a reading of the sample in `encoding`, holds what text
/// in it never does, so that another reading of the bytes is what was
/// written.
bool readsOddly(std::string_view text, Encoding encoding, std::string_view bytes) {
    if (isDoubleByte(encoding) && pairsWesternLetters(bytes, encoding)) return true;
    const auto points = codePoints(text);
    const auto at = [&](std::size_t i) -> char32_t { return i < points.size() ? points[i] : 0; };
    Word word;
    std::size_t highRun = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        const char32_t before = i > 0 ? points[i - 1] : 0;
        const char32_t after = at(i + 1);
        if (isLetter(c) || (isMark(c) && word.letters > 0)) {
            word.add(c);
        } else {
            if (word.odd()) return true;
            word = Word{};
        }
        // Western words put at most a few letters beyond ASCII side by
        // side ("Größe", "ÆØÅ"); a double-byte encoding puts two per
        // character.
        highRun = c >= 0x80 && c != 0xA0 ? highRun + 1 : 0;
        if (encoding == Encoding::windows1252 && highRun > 3) return true;
        if (c < 0x80) continue;
        if (isUnreadable(c)) return true;
        const bool letterBefore = isLetter(before);
        const bool letterAfter = isLetter(after);
        if (isWindowsSign(c) && (letterBefore || letterAfter)) return true;
        if (letterBefore && letterAfter && isSignInsideWord(c)) return true;
        const auto alphabeticAt = [](char32_t n) { return isAlphabetic(n, scriptOf(n)); };
        // "Aカメ" and "A机" are Japanese and Chinese; Latin letters on both
        // sides of an ideograph ("Gr?e") are a Western word whose two
        // letters beyond ASCII read as one character.
        if (isEastAsianLetter(c) && alphabeticAt(before) && alphabeticAt(after)) return true;
        // Half-width katakana stand in words of their own, never against a
        // Latin letter or a full-width character.
        if (isHalfWidthKana(c) && (alphabeticAt(before) || alphabeticAt(after) || isEastAsianLetter(before) ||
                                   isEastAsianLetter(after)))
            return true;
    }
    return word.odd();
}

/// Whether some line spells, in UTF-8, a word of three letters or more of
/// one alphabet that some language writes, ASCII letters among them or
/// three beyond it ("Café", "Bakı", "Łódź", "μFT", "Уфа"): text written in
/// UTF-8, whatever else another encoding's bytes may spell. Two letters
/// ("Aķ") are not enough to tell: a label letter before a Korean or Chinese
/// character spells as much.
bool spellsUTF8Words(const Sample& sample) {
    for (const auto line : sample.lines) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(line.data());
        const auto length = static_cast<std::int32_t>(line.size());
        Word word;
        bool ascii = false;
        std::size_t beyond = 0;
        const auto ends = [&] {
            const bool spelt = word.letters >= 3 && beyond > 0 && (ascii || beyond >= 3) && !word.odd();
            word = Word{};
            ascii = false;
            beyond = 0;
            return spelt;
        };
        for (std::int32_t at = 0; at < length;) {
            UChar32 c = 0;
            U8_NEXT(data, at, length, c);
            const auto point = static_cast<char32_t>(c);
            if (c >= 0 && isMark(point) && word.letters > 0) continue;
            if (c < 0 || !isLetter(point) || !isAlphabetic(point, scriptOf(point))) {
                if (ends()) return true;
                continue;
            }
            word.add(point);
            if (c < 0x80) {
                ascii = true;
            } else {
                ++beyond;
            }
        }
        if (ends()) return true;
    }
    return false;
}

/// Whether a reading holds an East Asian word of two letters or more, or
/// one East Asian letter beside capitals of an alphabet ("A캠", "B机"):
/// what a Chinese, Japanese or Korean writer types. A lone ideograph amid
/// Western text ("90掳" for "90°"), or one glued to small letters ("脗m"
/// for "Âm"), is no such sign.
bool holdsEastAsianWords(std::string_view text) {
    std::size_t eastAsian = 0;
    bool small = false, capital = false;
    const auto ends = [&] {
        const bool word = eastAsian >= 2 || (eastAsian == 1 && capital && !small);
        eastAsian = 0;
        small = capital = false;
        return word;
    };
    for (const char32_t c : codePoints(text)) {
        if (isEastAsianLetter(c)) {
            ++eastAsian;
        } else if (isLetter(c)) {
            (u_islower(static_cast<UChar32>(c)) ? small : capital) = true;
        } else if (!isMark(c) && ends()) {
            return true;
        }
    }
    return ends();
}

/// How surely valid UTF-8 is UTF-8: its distinct characters beyond ASCII,
/// each weighing by the bytes another encoding would have to spell as one
/// by chance (a character of four bytes alone is sure).
std::size_t utf8Evidence(std::string_view text) {
    std::set<char32_t> seen;
    std::size_t evidence = 0;
    for (const char32_t c : codePoints(text)) {
        if (c < 0x80 || !seen.insert(c).second) continue;
        // A line break of Unicode's own (NEL, LS, PS) ends lines where
        // another encoding would read an ideograph at each line's end.
        const bool lineBreak = c == 0x85 || c == 0x2028 || c == 0x2029;
        evidence += lineBreak ? sureUTF8Evidence : c < 0x800 ? 1 : c < 0x10000 ? 2 : 4;
        if (evidence >= sureUTF8Evidence) break;
    }
    return evidence;
}

// ---------------------------------------------------------------- the detectors

/// What the charset detectors make of the sample: ICU's confidence (0 to
/// 100) in each encoding, and uchardet's one answer.
struct Detected {
    std::array<std::int32_t, 7> confidence{};
    std::optional<Encoding> answer;

    std::int32_t of(Encoding encoding) const { return confidence[static_cast<std::size_t>(encoding)]; }
};

std::optional<Encoding> encodingNamed(std::string_view name) {
    std::string upper(name);
    for (auto& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (upper == "UTF-8") return Encoding::utf8;
    if (upper == "WINDOWS-1252" || upper == "ISO-8859-1" || upper == "ISO-8859-15") return Encoding::windows1252;
    if (upper == "SHIFT_JIS" || upper == "CP932") return Encoding::shiftJIS;
    if (upper == "GB18030" || upper == "GB2312" || upper == "GBK") return Encoding::gbk;
    if (upper == "EUC-KR" || upper == "UHC" || upper == "CP949") return Encoding::eucKR;
    if (upper == "BIG5" || upper == "CP950") return Encoding::big5;
    return std::nullopt;
}

/// What the detectors read of a file that is not UTF-8 throughout: its
/// lines that are not UTF-8 first, so that uchardet, which stops at the
/// first encoding it is sure of, rules UTF-8 out before a few lines that
/// happen to be valid UTF-8 ("A캠" in EUC-KR) make it sure of that.
std::string detectorText(const Sample& sample, bool utf8) {
    if (utf8) return sample.bytes.substr(0, detectedBytes);
    std::string text;
    for (const bool valid : {false, true}) {
        for (const auto line : sample.lines) {
            if (text.size() >= detectedBytes) return text;
            if (isValidUTF8(line) != valid) continue;
            text.append(line);
            text += '\n';
        }
    }
    return text;
}

Detected detect(std::string_view sample) {
    Detected detected;
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector* icu = ucsdet_open(&status);
    if (U_SUCCESS(status)) {
        ucsdet_setText(icu, sample.data(), static_cast<std::int32_t>(sample.size()), &status);
        std::int32_t found = 0;
        const UCharsetMatch** matches = U_SUCCESS(status) ? ucsdet_detectAll(icu, &found, &status) : nullptr;
        for (std::int32_t i = 0; matches && U_SUCCESS(status) && i < found; ++i) {
            const char* name = ucsdet_getName(matches[i], &status);
            const auto confidence = ucsdet_getConfidence(matches[i], &status);
            if (U_FAILURE(status) || !name) break;
            if (const auto encoding = encodingNamed(name)) {
                auto& slot = detected.confidence[static_cast<std::size_t>(*encoding)];
                slot = std::max(slot, confidence);
            }
        }
        ucsdet_close(icu);
    }
    if (uchardet_t chardet = uchardet_new()) {
        if (uchardet_handle_data(chardet, sample.data(), sample.size()) == 0) {
            uchardet_data_end(chardet);
            detected.answer = encodingNamed(uchardet_get_charset(chardet));
        }
        uchardet_delete(chardet);
    }
    return detected;
}

/// The East Asian reading the detectors are sure of among `plausible`, or
/// nothing: uchardet names it, and ICU, past the floor it gives every
/// encoding that merely decodes, holds none of the others as likely.
std::optional<Encoding> sureReading(const std::vector<Encoding>& plausible, const Detected& detected) {
    // Their statistics of Western languages need more text than a list
    // holds: a few Western letters that read as text beside an East Asian
    // reading are the user's to judge.
    if (std::find(plausible.begin(), plausible.end(), Encoding::windows1252) != plausible.end()) return std::nullopt;
    if (!detected.answer) return std::nullopt;
    const auto chosen = *detected.answer;
    if (std::find(plausible.begin(), plausible.end(), chosen) == plausible.end()) return std::nullopt;
    if (detected.of(chosen) <= 10) return std::nullopt;
    for (const auto other : plausible)
        if (other != chosen && detected.of(other) >= detected.of(chosen)) return std::nullopt;
    return chosen;
}

/// `readings` with the detectors' likeliest first.
void orderByLikelihood(std::vector<Encoding>& readings, const Detected& detected) {
    std::stable_sort(readings.begin(), readings.end(), [&](Encoding a, Encoding b) {
        const bool aNamed = detected.answer == a, bNamed = detected.answer == b;
        if (aNamed != bNamed) return aNamed;
        return detected.of(a) > detected.of(b);
    });
}

// ---------------------------------------------------------------- refusals

/// Line `number` (1-based) of `text`, trimmed, at most some 40 characters.
std::string lineOf(std::string_view text, std::size_t number) {
    std::string_view shown;
    forEachLine(text, [&](std::string_view line, std::size_t n) {
        if (n < number) return true;
        shown = line;
        return false;
    });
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

// ---------------------------------------------------------------- UTF-16

bool startsWithUTF16Mark(std::string_view bytes) {
    return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

/// Whether UTF-16 without a mark is little-endian: ASCII puts its NUL
/// after its byte.
bool littleEndianByNULs(std::string_view bytes) {
    const auto sample = bytes.substr(0, std::min<std::size_t>(bytes.size(), 64 * 1024));
    std::size_t even = 0, odd = 0;
    for (std::size_t i = 0; i < sample.size(); ++i)
        if (sample[i] == '\0') ++(i % 2 == 0 ? even : odd);
    return odd >= even;
}

/// UTF-16 in the given byte order from `start`, strictly: a lone surrogate,
/// a cut character or a code point no text holds is refused on its line.
std::string fromUTF16(std::string_view bytes, std::size_t start, bool little, std::string_view what,
                      const OutsideText::Progress& progress) {
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return little ? a | (b << 8) : (a << 8) | b;
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    std::size_t line = 1;
    const auto malformed = [&] {
        return OutsideText::Refused(line, sentence(what, line, "is UTF-16 with a malformed character"));
    };
    for (std::size_t i = start; i < bytes.size(); i += 2) {
        if ((i & 0xFFFFF) == 0) progress.check();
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

void OutsideText::Progress::check() const {
    if (stop.stop_requested()) throw Stopped();
}

bool OutsideText::isUTF16(std::string_view bytes) {
    if (startsWithUTF16Mark(bytes)) return true;
    // Enough of the start to tell; UTF-8 text holds no NUL at all.
    const auto sample = bytes.substr(0, std::min<std::size_t>(bytes.size(), 64 * 1024) & ~std::size_t{1});
    std::size_t even = 0, odd = 0;
    for (std::size_t i = 0; i < sample.size(); ++i)
        if (sample[i] == '\0') ++(i % 2 == 0 ? even : odd);
    const std::size_t nuls = even + odd;
    // ASCII characters in UTF-16 put their NUL on one side of the pair, as
    // do a few ideographs ("一" is 4E 00); binary data puts NULs on both.
    if (nuls < 2 || std::max(even, odd) * 5 < nuls * 4) return false;
    // And what those pairs spell reads as text: binary data that keeps its
    // NULs on one side (numbers of sixteen bits) spells control characters.
    const bool little = odd >= even;
    for (std::size_t i = 0; i + 1 < sample.size(); i += 2) {
        const auto a = static_cast<unsigned char>(sample[i]);
        const auto b = static_cast<unsigned char>(sample[i + 1]);
        const char32_t unit = little ? a | (b << 8) : (a << 8) | b;
        if (unit < 0x20 && !(unit >= 0x09 && unit <= 0x0D)) return false;
        if (unit >= 0xD800 && unit <= 0xDFFF) continue; // the halves of a pair
        if (isUnreadable(unit)) return false;
    }
    return true;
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

std::vector<OutsideText::Encoding> OutsideText::encodings(std::string_view bytes, std::string_view what,
                                                          const Progress& progress) {
    // A byte-order mark says what the file is; so do the NULs UTF-16 puts
    // beside every ASCII character. Either is read strictly.
    if (startsWithUTF16Mark(bytes) || isUTF16(bytes)) return {Encoding::utf16};
    progress.check();
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        if (!isValidUTF8(bytes)) {
            const std::size_t line = firstLineNotUTF8(bytes);
            throw Refused(line, sentence(what, line,
                                         "is not UTF-8, though the file begins with UTF-8\u2019s byte-order mark"));
        }
        return {Encoding::utf8};
    }
    if (std::none_of(bytes.begin(), bytes.end(), isHigh)) return {Encoding::utf8};

    const bool utf8 = isValidUTF8(bytes);
    progress.check();
    const auto sample = sampleBeyondASCII(bytes, progress);
    const bool utf8Words = spellsUTF8Words(sample);
    const bool utf8Odd = utf8 && readsOddly(sample.bytes, Encoding::utf8, sample.bytes);
    // UTF-8 beyond ASCII that reads as text, with characters enough that
    // no other encoding spells them by chance, is UTF-8; so is UTF-8 that
    // spells a Latin word with a letter beyond ASCII. Its readings in
    // Windows-1252 are mojibake ("Ã©" for "é") and never asked about.
    if (utf8 && !utf8Odd && (utf8Words || utf8Evidence(sample.bytes) >= sureUTF8Evidence)) return {Encoding::utf8};

    // Each legacy encoding in which every byte reads and the lines beyond
    // ASCII read as text. Bytes that spell a UTF-8 word are no legacy text.
    std::vector<Encoding> readable, plausible;
    for (const auto encoding : legacyEncodings) {
        if (utf8 && encoding == Encoding::windows1252 && !utf8Odd) continue;
        const auto text = readAs(sample.bytes, encoding, progress);
        if (!text || !readsWhole(bytes, encoding, progress)) continue;
        readable.push_back(encoding);
        if (utf8Words || readsOddly(*text, encoding, sample.bytes)) continue;
        // Beside UTF-8 that reads as text, a legacy reading must read as
        // East Asian words to be asked about.
        if (utf8 && !utf8Odd && !holdsEastAsianWords(*text)) continue;
        plausible.push_back(encoding);
    }
    std::optional<Detected> detectedOnce;
    const auto detected = [&]() -> const Detected& {
        if (!detectedOnce) detectedOnce = detect(detectorText(sample, utf8));
        return *detectedOnce;
    };
    if (utf8) {
        // Valid UTF-8 is read so unless a legacy reading reads as text as
        // well: then the user chooses, UTF-8 among the readings.
        if (plausible.empty()) return {Encoding::utf8};
        orderByLikelihood(plausible, detected());
        if (utf8Odd) {
            plausible.push_back(Encoding::utf8);
        } else {
            plausible.insert(plausible.begin(), Encoding::utf8);
        }
        return plausible;
    }
    if (plausible.size() == 1) return plausible;
    if (!plausible.empty()) {
        if (const auto sure = sureReading(plausible, detected())) return {*sure};
        orderByLikelihood(plausible, detected());
        return plausible;
    }
    // No single encoding reads as text. UTF-8 lines beside others are a
    // file edited in two encodings: one stray byte must not turn every
    // correct name elsewhere into mojibake ("Café" read as "CafÃ©").
    const bool utf8Lines = std::any_of(sample.lines.begin(), sample.lines.end(), [](std::string_view line) {
        return isValidUTF8(line) && !readsOddly(line, Encoding::utf8, line);
    });
    if (utf8Lines && (utf8Words || std::any_of(sample.lines.begin(), sample.lines.end(), [](std::string_view line) {
                          return isValidUTF8(line) && utf8Evidence(line) >= sureUTF8Evidence;
                      }))) {
        const std::size_t line = firstLineNotUTF8(bytes);
        throw Refused(line, sentence(what, line, "is not UTF-8, though other lines are"));
    }
    // Where no reading reads as text, the ones that read at all are the
    // user's to choose; one alone is not taken but shown in the refusal.
    if (readable.size() > 1) {
        orderByLikelihood(readable, detected());
        return readable;
    }
    if (readable.size() == 1) {
        const std::size_t line = OutsideText::firstLineBeyondASCII(bytes);
        const auto text = readAs(bytes, readable.front(), progress);
        throw Refused(line, sentence(what, line,
                                     fmt::format("reads as text in none of UTF-8, Windows-1252, Shift-JIS, GBK, "
                                                 "EUC-KR or Big5; in {} it reads \u201c{}\u201d",
                                                 label(readable.front()), lineOf(text.value_or(""), line))));
    }
    const std::size_t line = firstLineNotUTF8(bytes);
    throw Refused(line, sentence(what, line, "reads in none of UTF-8, Windows-1252, Shift-JIS, GBK, EUC-KR or Big5"));
}

std::string OutsideText::decodeAs(std::string_view bytes, Encoding encoding, std::string_view what,
                                  const Progress& progress) {
    switch (encoding) {
    case Encoding::utf16: {
        if (startsWithUTF16Mark(bytes))
            return fromUTF16(bytes, 2, static_cast<unsigned char>(bytes[0]) == 0xFF, what, progress);
        return fromUTF16(bytes, 0, littleEndianByNULs(bytes), what, progress);
    }
    case Encoding::utf8:
        if (!isValidUTF8(bytes)) {
            const std::size_t line = firstLineNotUTF8(bytes);
            throw Refused(line, sentence(what, line, "is not UTF-8"));
        }
        return std::string(bytes);
    default: {
        auto text = readAs(bytes, encoding, progress);
        if (!text) {
            const std::size_t line = firstLineNotUTF8(bytes);
            throw Refused(line, sentence(what, line, fmt::format("does not read in {}", label(encoding))));
        }
        return std::move(*text);
    }
    }
}

std::vector<OutsideText::Decoded> OutsideText::readings(std::string bytes, std::string_view what) {
    std::vector<Decoded> found;
    const auto all = encodings(bytes, what);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == Encoding::utf8 && i + 1 == all.size()) {
            found.push_back({std::move(bytes), Encoding::utf8});
            break;
        }
        found.push_back({decodeAs(bytes, all[i], what), all[i]});
    }
    return found;
}

OutsideText::Decoded OutsideText::decode(std::string bytes, std::string_view what) {
    const std::size_t line = firstLineBeyondASCII(bytes);
    auto found = readings(std::move(bytes), what);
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
