/*
 * Parses INI text in the dialect of QSettings into a flat list of settings with keys such as
 * "ui/size". parse() first rejects NUL bytes and bad UTF-8, which the later steps rely on, then
 * takes logical lines from nextLine(). A heading sets the prefix for the keys after it; a setting
 * passes through unescapedKey(), unescapedValue() and typedValue(). Text is held as UTF-16 units
 * in between, because one escape can yield half a surrogate pair. The first error ends the parse,
 * while values of types that are not kept are left out.
 */
#include "platform/IniText.h"

#include <optional>

#include <fmt/format.h>

#include "platform/UTF8Text.h"

namespace reelkit {
namespace {

using Units = std::u16string;

// The blanks passed over between logical lines; isTrimSpace() adds vertical tab and form feed for
// the edges of names.
bool isLineSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isTrimSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isOctal(char c) { return c >= '0' && c <= '7'; }

int hexValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Callers test for a negative result to find where the digits end.
    return -1;
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trimmedBytes(std::string_view text) {
    while (!text.empty() && isTrimSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isTrimSpace(text.back())) text.remove_suffix(1);
    return text;
}

/// UTF-8 (already checked) as UTF-16 code units, as the text sits in a
/// QString.
void appendUnits(Units& out, std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The first byte alone gives the length and the following bytes are read unchecked, so
        // only whole, valid sequences may come in. Callers cut the text at ASCII characters, which
        // never occur inside a longer sequence.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        if (c >= 0x10000) {
            // Beyond 16 bits the character is split into a surrogate pair: U+1F600 leaves 0xF600,
            // whose upper part 0x3D gives 0xD83D and whose lower ten bits 0x200 give 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += length;
    }
}

/// UTF-16 code units as UTF-8; nothing when a surrogate stands alone.
std::optional<std::string> utf8Of(const Units& units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // The first half of a pair counts only with a second half right after it; the ++i
            // below then consumes both.
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        appendUTF8(out, c);
    }
    return out;
}

/// A key or section name as written: "\" stands for "/", "%XX" and
/// "%UXXXX" for one UTF-16 unit; a "%" that starts neither is itself.
Units unescapedKey(std::string_view bytes) {
    Units text;
    appendUnits(text, bytes);
    Units out;
    for (std::size_t i = 0; i < text.size();) {
        const char16_t c = text[i];
        if (c == '\\') {
            out.push_back('/');
            ++i;
            continue;
        }
        if (c != '%' || i + 1 == text.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t first = i + 1;
        std::size_t digits = 2;
        // "%41" gives "A" from two digits, "%U0041" the same from four. Only a capital "U" selects
        // the long form.
        if (text[first] == 'U') {
            ++first;
            digits = 4;
        }
        // The length is tested first, so the loop does not read past the end of the text.
        bool ok = first + digits <= text.size();
        char16_t value = 0;
        for (std::size_t k = 0; ok && k < digits; ++k) {
            const int digit = hexValue(text[first + k]);
            ok = digit >= 0;
            value = static_cast<char16_t>(value * 16 + digit);
        }
        if (!ok) {
            // Only the "%" is consumed, and what follows is read as ordinary text: "%zz" stays
            // "%zz".
            out.push_back('%');
            ++i;
            continue;
        }
        // Half a surrogate pair is accepted here, since "%UD83D%UDE00" spells one character in two
        // steps. utf8Of() later refuses a half that stayed alone.
        out.push_back(value);
        i = first + digits;
    }
    return out;
}

/// One value as written after "=": quotes, escapes and, outside quotes,
/// commas that make a list. Returns the list's items, or the one text.
struct RawValue {
    // Holds at least one item, an empty one for an empty value, so typedValue() may call front().
    std::vector<Units> items;
    bool isList = false;
};

// Walks the text once, building `current` and moving it to the items at each comma outside quotes.
// The text "a, b" in quotes followed by , c gives two items, "a, b" and "c". A quote only switches
// `inQuotes`; it is not copied.
RawValue unescapedValue(std::string_view s) {
    static constexpr std::pair<char, char16_t> simple[] = {
        {'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'},   {'t', '\t'},
        {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'},
    };
    RawValue result;
    Units current;
    bool inQuotes = false;
    bool quoted = false;
    std::size_t i = 0;
    // The length of `current` that chop() must leave alone. For a\t followed by a blank, the
    // escaped tab sets the limit to 2, so the blank goes and the tab stays.
    std::size_t chopLimit = 0;
    const auto skipSpaces = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        chopLimit = current.size();
    };
    // Blanks an unquoted item ends with are not its own, unless an escape
    // made them.
    const auto chop = [&] {
        while (current.size() > chopLimit && (current.back() == ' ' || current.back() == '\t'))
            current.pop_back();
    };
    bool cutShort = false; // the text ended inside an escape: nothing is chopped
    skipSpaces();
    while (i < s.size() && !cutShort) {
        const char c = s[i];
        if (c == '\\') {
            if (++i >= s.size()) {
                cutShort = true;
                break;
            }
            const char escape = s[i++];
            bool done = false;
            for (const auto& [letter, unit] : simple) {
                if (escape == letter) {
                    current.push_back(unit);
                    done = true;
                    break;
                }
            }
            if (done) {
                chopLimit = current.size();
                continue;
            }
            if ((escape == 'x' && i < s.size() && hexValue(static_cast<char16_t>(s[i])) >= 0) ||
                isOctal(escape)) {
                const bool hex = escape == 'x';
                char16_t value = hex ? 0 : static_cast<char16_t>(escape - '0');
                // Takes as many digits as follow, with no fixed count, and keeps the low 16 bits.
                // For \101 the value runs 1, 8, 65, which is "A"; \x4142 is one unit, not two.
                while (i < s.size()) {
                    const int digit = hex ? hexValue(static_cast<char16_t>(s[i])) : isOctal(s[i]) ? s[i] - '0' : -1;
                    if (digit < 0) break;
                    value = static_cast<char16_t>(value * (hex ? 16 : 8) + digit);
                    ++i;
                }
                current.push_back(value);
                if (i >= s.size()) cutShort = true;
                chopLimit = current.size();
                continue;
            }
            if (escape == 'x' && i >= s.size()) {
                cutShort = true;
                break;
            }
            if (escape == '\n' || escape == '\r') {
                // A line continued: the break itself is no part of the value.
                if (i < s.size() && (s[i] == '\n' || s[i] == '\r') && s[i] != escape) ++i;
            }
            // Any other escaped character is dropped.
            chopLimit = current.size();
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            // Blanks after a closing quote are dropped and any further text joins the same item,
            // so "a" b gives "ab".
            if (!inQuotes) skipSpaces();
            continue;
        }
        if (c == ',' && !inQuotes) {
            // An item with a quoted part keeps the blanks it ends with, as they may have stood
            // inside the quotes.
            if (!quoted) chop();
            result.isList = true;
            result.items.push_back(std::move(current));
            // Clears the moved-from string so that the next item starts empty; skipSpaces() then
            // resets chopLimit to 0 for it.
            current.clear();
            quoted = false;
            ++i;
            skipSpaces();
            continue;
        }
        // The search starts one past i, so a comma inside quotes, which also arrives here, is
        // taken as text and the loop moves on.
        std::size_t j = i + 1;
        while (j < s.size() && s[j] != '\\' && s[j] != '"' && s[j] != ',') ++j;
        appendUnits(current, s.substr(i, j - i));
        i = j;
    }
    if (!cutShort && !quoted) chop();
    // The last item has no comma after it. A value that ends in a comma therefore gets an empty
    // last item.
    result.items.push_back(std::move(current));
    return result;
}

bool startsWith(const Units& text, std::u16string_view prefix) {
    return std::u16string_view(text).starts_with(prefix);
}

/// How many items "@Rect(1 2 3 4)" and the like hold, split at each blank.
std::size_t argumentCount(const Units& text) {
    std::size_t count = 1;
    for (const char16_t c : text)
        if (c == ' ') ++count;
    return count;
}

/// The setting's value as QSettings types it; nothing for a type the
/// settings store does not hold.
std::optional<IniText::Value> typedValue(const RawValue& raw, std::size_t line, std::optional<IniText::Error>& error) {
    const auto text = [&](const Units& units) -> std::optional<std::string> {
        auto utf8 = utf8Of(units);
        if (!utf8) error = IniText::Error{line, fmt::format("line {} holds a character that is not Unicode text", line)};
        return utf8;
    };
    if (raw.isList) {
        // A list is kept as a single text with its items joined by a comma and a blank: a,b
        // becomes "a, b".
        std::string joined;
        for (std::size_t k = 0; k < raw.items.size(); ++k) {
            const Units& item = raw.items[k];
            // A list with a typed item ("@Rect(…)") is a list of values of
            // other types.
            if (!item.empty() && item.front() == '@' && !startsWith(item, u"@@")) return std::nullopt;
            auto part = text(startsWith(item, u"@@") ? item.substr(1) : item);
            if (!part) return std::nullopt;
            if (k > 0) joined += ", ";
            joined += *part;
        }
        return IniText::Value{IniText::Value::Kind::text, std::move(joined)};
    }
    const Units& s = raw.items.front();
    if (!s.empty() && s.front() == '@') {
        // The typed forms count only when the closing bracket is there; otherwise the value goes
        // on to the plain text cases below.
        if (s.back() == ')') {
            if (startsWith(s, u"@ByteArray(")) {
                std::string bytes;
                // 11 is the length of "@ByteArray(", and the last character is the bracket: for
                // "@ByteArray(ab)", 14 units long, k takes 11 and 12. Each unit stands for one
                // byte, so anything above 0xFF becomes "?".
                for (std::size_t k = 11; k + 1 < s.size(); ++k)
                    bytes.push_back(s[k] <= 0xFF ? static_cast<char>(s[k]) : '?');
                return IniText::Value{IniText::Value::Kind::bytes, std::move(bytes)};
            }
            if (startsWith(s, u"@String(")) {
                // Leaves out the 8 units of "@String(" and the closing bracket, hence the size
                // less 9.
                auto inner = text(s.substr(8, s.size() - 9));
                if (!inner) return std::nullopt;
                return IniText::Value{IniText::Value::Kind::text, std::move(*inner)};
            }
            if (startsWith(s, u"@Variant(") || startsWith(s, u"@DateTime(") || s == u"@Invalid()")
                return std::nullopt;
            // Only the right number of arguments makes it a rectangle. "@Rect(1 2)" has one blank,
            // counts 2 and is kept as plain text.
            if (startsWith(s, u"@Rect(") && argumentCount(s) == 4) return std::nullopt;
            if ((startsWith(s, u"@Size(") || startsWith(s, u"@Point(")) && argumentCount(s) == 2)
                return std::nullopt;
        }
        // A doubled "@" is the escape for text that begins with one: "@@home" is "@home".
        if (startsWith(s, u"@@")) {
            auto rest = text(s.substr(1));
            if (!rest) return std::nullopt;
            return IniText::Value{IniText::Value::Kind::text, std::move(*rest)};
        }
    }
    auto whole = text(s);
    if (!whole) return std::nullopt;
    return IniText::Value{IniText::Value::Kind::text, std::move(*whole)};
}

/// One logical line: where it starts and ends in the text, and where its
/// first "=" outside quotes is.
struct Line {
    std::size_t start = 0;
    std::size_t end = 0;
    // An offset into the whole text, as start and end are, not into the line; npos when there is
    // none.
    std::size_t equals = std::string_view::npos;
};

/// The next logical line from `pos`, passing over blanks, line ends and
/// ";" comment lines. A line ends at a line end outside quotes, or at a ";"
/// outside quotes (what follows is a comment); a "\" takes the character
/// after it, a line end included.
std::optional<Line> nextLine(std::string_view data, std::size_t& pos) {
    Line line;
    line.start = pos;
    while (line.start < data.size() && isLineSpace(data[line.start])) ++line.start;
    bool inQuotes = false;
    std::size_t i = line.start;
    while (i < data.size()) {
        const char c = data[i++];
        if (c == '=') {
            // Only the first "=" divides name from value, so later ones belong to the value.
            if (!inQuotes && line.equals == std::string_view::npos) line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (!inQuotes) {
                // The line end is left for the next call, which passes over it as a blank.
                --i;
                break;
            }
        } else if (c == '\\') {
            // The escaped character is skipped unread, so an escaped quote does not toggle
            // `inQuotes`. A two-character line end, in either order, counts as one.
            if (i < data.size()) {
                const char escaped = data[i++];
                if (i < data.size() && ((escaped == '\n' && data[i] == '\r') || (escaped == '\r' && data[i] == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            // A ";" as the first character makes the whole line a comment. The start moves to the
            // next text and the same loop carries on from there, so comment lines in a row need no
            // recursion.
            if (i == line.start + 1) {
                while (i < data.size() && data[i] != '\n' && data[i] != '\r') ++i;
                while (i < data.size() && isLineSpace(data[i])) ++i;
                line.start = i;
            } else if (!inQuotes) {
                // Steps back onto the ";", so that the next call begins there and drops the rest
                // as a comment: for a=1 ; note, the line is a=1 with its blank.
                --i;
                break;
            }
        }
    }
    pos = i;
    line.end = i;
    // The start stands on a character that is not blank unless the text has run out, so an empty
    // line here means the end.
    if (line.end <= line.start) return std::nullopt;
    return line;
}

/// The 1-based number of the text line that `offset` is on.
class LineNumbers {
public:
    explicit LineNumbers(std::string_view data) : m_data(data) {}
    // Scanning resumes where the last call stopped, which keeps the whole parse linear. Offsets
    // must therefore not go down from one call to the next.
    std::size_t at(std::size_t offset) {
        for (; m_scanned < offset && m_scanned < m_data.size(); ++m_scanned) {
            const char c = m_data[m_scanned];
            // "\r\n" is counted once, at its "\n"; a "\r" on its own counts as a line end too.
            if (c == '\n' || (c == '\r' && (m_scanned + 1 >= m_data.size() || m_data[m_scanned + 1] != '\n')))
                ++m_line;
        }
        return m_line;
    }

private:
    std::string_view m_data;
    std::size_t m_scanned = 0;
    std::size_t m_line = 1;
};

/// The first line holding a NUL byte or bytes that are not UTF-8.
std::optional<IniText::Error> notText(std::string_view data) {
    LineNumbers lines(data);
    const auto nul = data.find('\0');
    if (nul != std::string_view::npos) {
        const auto line = lines.at(nul);
        return IniText::Error{line, fmt::format("line {} holds a NUL byte: it is not a text file", line)};
    }
    // The whole text is checked at once, and only a failure pays for the search line by line.
    // Cutting at line ends splits no valid sequence, as those bytes do not occur inside one.
    if (isValidUTF8(data)) return std::nullopt;
    std::size_t lineStart = 0;
    while (lineStart < data.size()) {
        auto lineEnd = data.find_first_of("\r\n", lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = data.size();
        if (!isValidUTF8(data.substr(lineStart, lineEnd - lineStart))) {
            const auto line = lines.at(lineStart);
            return IniText::Error{line, fmt::format("line {} is not UTF-8 text", line)};
        }
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

} // namespace

std::variant<std::vector<IniText::Setting>, IniText::Error> IniText::parse(std::string_view data) {
    // The byte order mark has to go first, or a heading on the first line would not begin with
    // "[".
    if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
    if (auto error = notText(data)) return *error;
    std::vector<Setting> settings;
    Units section;
    LineNumbers numbers(data);
    std::size_t pos = 0;
    while (const auto line = nextLine(data, pos)) {
        const std::string_view text = data.substr(line->start, line->end - line->start);
        const std::size_t number = numbers.at(line->start);
        if (text.front() == '[') {
            // Whatever follows the first "]" on the line is ignored.
            const auto close = text.find(']');
            if (close == std::string_view::npos)
                return Error{number, fmt::format("line {} opens a section heading without closing it with \"]\"", number)};
            const std::string_view name = trimmedBytes(text.substr(1, close - 1));
            const auto lower = [](std::string_view word) {
                std::string out(word);
                for (auto& c : out)
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                return out;
            };
            if (lower(name) == "general") {
                // Keys under [General], in any case of letters, have no prefix.
                section.clear();
            } else if (lower(name) == "%general") {
                // The escaped form names a real section called General, so its keys do get the
                // prefix "General/".
                section.clear();
                appendUnits(section, name.substr(1));
                section.push_back('/');
            } else {
                section = unescapedKey(name);
                // The slash is stored with the section, so a key is a plain concatenation: size
                // under [ui] becomes "ui/size".
                section.push_back('/');
            }
            continue;
        }
        if (line->equals == std::string_view::npos)
            return Error{number, fmt::format("line {} is not a setting, a section heading or a comment", number)};
        const std::string_view keyBytes = trimmedBytes(text.substr(0, line->equals - line->start));
        if (keyBytes.empty()) return Error{number, fmt::format("line {} is a setting without a name", number)};
        // Checked after unescaping, because only then is it known whether the surrogates pair up.
        const auto key = utf8Of(section + unescapedKey(keyBytes));
        if (!key) return Error{number, fmt::format("line {} holds a character that is not Unicode text", number)};
        std::optional<Error> error;
        auto value = typedValue(unescapedValue(text.substr(line->equals - line->start + 1)), number, error);
        // Must be tested before the value, since a faulty text also comes back without one.
        if (error) return *error;
        // Settings keep the order of the text, and a key that occurs twice is listed twice.
        if (value) settings.push_back({*key, std::move(*value)});
    }
    return settings;
}

} // namespace reelkit
