#include "stills/lut_burn_in/CubeLUT.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include <fmt/format.h>
#include <utf8proc.h>

#include "platform/OutsideText.h"
#include "platform/UTF8Text.h"

namespace reelkit {

namespace {

using Kind = CubeLUTParseError::Kind;

struct CodePoint {
    std::int32_t scalar; // -1 for a byte that is not valid UTF-8
    std::size_t length;
};

// Undecodable bytes are taken one at a time as ordinary characters, so a
// Latin-1 stray never swallows its neighbours.
CodePoint decodeAt(std::string_view text, std::size_t at) {
    utf8proc_int32_t scalar = -1;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                    static_cast<utf8proc_ssize_t>(text.size() - at), &scalar);
    if (n <= 0) return {-1, 1};
    return {scalar, static_cast<std::size_t>(n)};
}

bool isLineBreak(std::int32_t c) {
    return c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhiteSpace(std::int32_t c) {
    return c == '\t' || (c >= 0 && utf8proc_category(c) == UTF8PROC_CATEGORY_ZS);
}

template <typename Pred>
std::string_view trimmed(std::string_view text, Pred drop) {
    std::size_t start = 0;
    while (start < text.size()) {
        const auto cp = decodeAt(text, start);
        if (!drop(cp.scalar)) break;
        start += cp.length;
    }
    std::size_t end = start;
    // Walk forward, remembering where the last kept character ends.
    for (std::size_t at = start; at < text.size();) {
        const auto cp = decodeAt(text, at);
        at += cp.length;
        if (!drop(cp.scalar)) end = at;
    }
    return text.substr(start, end - start);
}

std::string_view trimAll(std::string_view text) {
    return trimmed(text, [](std::int32_t c) { return isWhiteSpace(c) || isLineBreak(c); });
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t lineStart = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto cp = decodeAt(text, at);
        if (!isLineBreak(cp.scalar)) {
            at += cp.length;
            continue;
        }
        lines.push_back(text.substr(lineStart, at - lineStart));
        at += cp.length;
        if (cp.scalar == '\r' && at < text.size() && text[at] == '\n') ++at;
        lineStart = at;
    }
    lines.push_back(text.substr(lineStart));
    return lines;
}

std::vector<std::string_view> tokens(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        auto end = line.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = line.size();
        out.push_back(line.substr(start, end - start));
        at = end;
    }
    return out;
}

// strtof in the C locale, whatever locale the process runs in; the whole
// token must be consumed.
std::optional<float> number(std::string_view token) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (token.empty()) return std::nullopt;
    switch (token.front()) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': return std::nullopt;
    default: break;
    }
    const std::string copy(token);
    char* end = nullptr;
    const float value = strtof_l(copy.c_str(), &end, cLocale);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

std::optional<float> finiteNumber(std::string_view token) {
    const auto value = number(token);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::string upperCased(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto cp = decodeAt(text, at);
        if (cp.scalar < 0) {
            out += text[at];
        } else {
            utf8proc_uint8_t buffer[4];
            const auto n = utf8proc_encode_char(utf8proc_toupper(cp.scalar), buffer);
            out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        }
        at += cp.length;
    }
    return out;
}

CubeLUTParseError invalidLine(std::size_t lineNumber, std::string_view line) {
    return {Kind::invalidLine, fmt::format("Line {} is not a valid LUT entry: {}", lineNumber, line)};
}

// A token that reads as a number once its commas become decimal points, as a
// spreadsheet set to a decimal-comma locale writes them.
bool hasDecimalComma(std::string_view token) {
    if (token.find(',') == std::string_view::npos) return false;
    std::string pointed(token);
    std::replace(pointed.begin(), pointed.end(), ',', '.');
    return finiteNumber(pointed).has_value();
}

CubeLUTParseError decimalComma(std::size_t lineNumber, std::string_view line) {
    return {
        Kind::decimalComma,
        fmt::format("Line {} holds a comma where a decimal point belongs: {}", lineNumber, line)};
}

// The value of a number the line must hold.
float requiredNumber(std::string_view token, std::size_t lineNumber, std::string_view line) {
    if (const auto value = finiteNumber(token)) return *value;
    if (hasDecimalComma(token)) throw decimalComma(lineNumber, line);
    throw invalidLine(lineNumber, line);
}

int parseSize(const std::vector<std::string_view>& parts, std::string_view line, int lo, int hi) {
    const CubeLUTParseError failure(Kind::invalidSize, fmt::format("Invalid LUT size line: {}", line));
    if (parts.size() != 2) throw failure;
    std::string_view digits = parts[1];
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) throw failure;
    std::int64_t value = 0;
    for (const char ch : digits) {
        if (ch < '0' || ch > '9') throw failure;
        // Any value past the upper bound is refused, so stop before it grows.
        value = std::min<std::int64_t>(value * 10 + (ch - '0'), std::int64_t{1} << 40);
    }
    if (negative) value = -value;
    if (value < lo || value > hi) throw failure;
    return static_cast<int>(value);
}

std::array<float, 3> parseTriple(const std::vector<std::string_view>& parts, std::size_t lineNumber,
                                 std::string_view line) {
    if (parts.size() != 4) throw invalidLine(lineNumber, line);
    std::array<float, 3> out{};
    for (std::size_t i = 0; i < 3; ++i)
        out[i] = requiredNumber(parts[i + 1], lineNumber, line);
    return out;
}

// A row whose first token is no number still starts like one (a digit, a
// sign, a point) or is nan or inf: it is a malformed row, never a keyword,
// which would be skipped and leave the table short without saying where.
bool looksLikeRow(std::string_view first) {
    if (number(first)) return true;
    const char c = first.front();
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The line without a comment at its end ("0.1 0.2 0.3 # shadows"), as
// grading tools write them: no number or keyword holds a "#".
std::string_view withoutTrailingComment(std::string_view line) {
    return trimmed(line.substr(0, line.find('#')), isWhiteSpace);
}

// The text of a TITLE line after its keyword. A quoted title is what
// stands between its first and last quote, with whatever follows the last
// quote up to a "#" comment ("\"A\" B # c" is A B); an unquoted one is taken
// whole, since a name such as Show #3 is no comment.
std::string titleText(std::string_view rest) {
    rest = trimmed(rest, isWhiteSpace);
    const auto last = rest.rfind('"');
    if (rest.empty() || rest.front() != '"' || last == 0 || last == std::string_view::npos) return std::string(rest);
    std::string_view after = rest.substr(last + 1);
    if (const auto comment = after.find('#'); comment != std::string_view::npos) after = after.substr(0, comment);
    std::string title(rest.substr(1, last - 1));
    title += after;
    return std::string(trimmed(title, isWhiteSpace));
}

} // namespace

CubeLUTParseError CubeLUTParseError::cannotRead(std::string_view path) {
    return {Kind::cannotRead, fmt::format("Could not read LUT file: {}", path)};
}

std::string CubeLUT::sizeLabel() const {
    if (dimension.kind == Kind::oneD) return fmt::format("1D \u00B7 {}", dimension.size);
    return fmt::format("{0}\u00D7{0}\u00D7{0}", dimension.size);
}

CubeLUT CubeLUTParser::parse(std::string_view text) {
    // Read as every text from outside is: a title typed on Windows ("Show –
    // Day 1") comes as Windows-1252, a file saved by a text editor as
    // UTF-16 says so by its mark or its NULs, and a file whose encoding
    // cannot be told is refused by line rather than read with its title
    // garbled.
    std::string utf8;
    try {
        utf8 = OutsideText::decode(std::string(text), "The LUT file").text;
    } catch (const OutsideText::Refused& refused) {
        throw CubeLUTParseError(Kind::invalidEncoding, refused.what());
    }
    text = utf8;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (trimAll(text).empty()) throw CubeLUTParseError(Kind::emptyFile, "The LUT file is empty.");

    CubeLUT lut;
    std::optional<int> size3D;
    std::optional<int> size1D;
    bool tableStarted = false;
    const auto lines = splitLines(text);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::size_t lineNumber = index + 1;
        const std::string_view line = trimAll(lines[index]);
        if (line.empty()) continue;
        if (line.front() == '#') {
            if (!tableStarted) lut.headerComments.emplace_back(trimmed(line.substr(1), isWhiteSpace));
            continue;
        }
        // Messages quote the line as written, comment and all.
        const auto parts = tokens(withoutTrailingComment(line));
        // Otherwise the row would be taken for an unknown keyword and
        // dropped, and the table reported short without saying why.
        if (!finiteNumber(parts.front()) && hasDecimalComma(parts.front()))
            throw decimalComma(lineNumber, line);
        if (looksLikeRow(parts.front())) {
            // One token that is no number: values run together with another
            // separator ("0.1;0.2;0.3").
            if (parts.size() == 1) throw invalidLine(lineNumber, line);
            if (parts.size() != 3)
                throw CubeLUTParseError(Kind::wrongComponentCount,
                                        fmt::format("Line {} has {} values \u2014 each LUT entry needs exactly 3 (R G B).",
                                                    lineNumber, parts.size()));
            const float r = requiredNumber(parts[0], lineNumber, line);
            const float g = requiredNumber(parts[1], lineNumber, line);
            const float b = requiredNumber(parts[2], lineNumber, line);
            // Storage follows the rows read, never a declared size.
            lut.values.push_back(r);
            lut.values.push_back(g);
            lut.values.push_back(b);
            tableStarted = true;
            continue;
        }
        const std::string keyword = upperCased(parts.front());
        if (keyword == "TITLE") {
            lut.title = titleText(line.substr(parts.front().size()));
        } else if (keyword == "LUT_3D_SIZE") {
            size3D = parseSize(parts, line, 2, 256);
            // Refused here rather than after millions of rows have been read
            // for a table that no still could be baked through.
            if (*size3D > maximumCubeEdge)
                throw CubeLUTParseError(
                    Kind::cubeTooLarge,
                    fmt::format(
                        "Line {}: LUT cube size {} exceeds the maximum this tool can bake ({}).",
                        lineNumber, *size3D, maximumCubeEdge));
        } else if (keyword == "LUT_1D_SIZE") {
            size1D = parseSize(parts, line, 2, 65536);
        } else if (keyword == "DOMAIN_MIN") {
            lut.domainMin = parseTriple(parts, lineNumber, line);
        } else if (keyword == "DOMAIN_MAX") {
            lut.domainMax = parseTriple(parts, lineNumber, line);
        } else if (keyword == "LUT_3D_INPUT_RANGE" || keyword == "LUT_1D_INPUT_RANGE") {
            if (parts.size() != 3) throw invalidLine(lineNumber, line);
            const float lo = requiredNumber(parts[1], lineNumber, line);
            const float hi = requiredNumber(parts[2], lineNumber, line);
            lut.domainMin = {lo, lo, lo};
            lut.domainMax = {hi, hi, hi};
        }
    }

    if (!size3D && !size1D)
        throw CubeLUTParseError(Kind::missingSize, "No LUT_3D_SIZE or LUT_1D_SIZE line \u2014 not a valid .cube file.");
    if (size3D && size1D)
        throw CubeLUTParseError(Kind::conflictingSize,
                                "File declares both LUT_3D_SIZE and LUT_1D_SIZE \u2014 only one is allowed.");
    const std::int64_t n = size3D ? *size3D : *size1D;
    const std::int64_t expected = size3D ? n * n * n : n;
    const auto found = static_cast<std::int64_t>(lut.values.size() / 3);
    if (found < expected)
        throw CubeLUTParseError(Kind::dataCountMismatch,
                                fmt::format("LUT table is incomplete: expected {} rows, found {}.", expected, found));
    if (found > expected)
        throw CubeLUTParseError(Kind::dataCountMismatch,
                                fmt::format("LUT table has too many rows: expected {}, found {}.", expected, found));
    for (std::size_t i = 0; i < 3; ++i)
        if (!(lut.domainMin[i] < lut.domainMax[i]))
            throw CubeLUTParseError(Kind::invalidDomain, "DOMAIN_MIN must be less than DOMAIN_MAX on every channel.");
    lut.dimension = size3D ? CubeLUT::Dimension{CubeLUT::Kind::threeD, *size3D}
                           : CubeLUT::Dimension{CubeLUT::Kind::oneD, *size1D};
    return lut;
}

} // namespace reelkit
