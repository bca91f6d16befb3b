#include "core/CSVField.h"

namespace reelkit {
namespace {

bool startsAFormula(char c) {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// A decimal number as a spreadsheet reads one: an optional sign, digits
/// with an optional point (or a point and digits: "-.5"), and an optional
/// exponent ("-1e3", "+2.5E-4"). Nothing in it can call a function.
bool isPlainNumber(std::string_view text) {
    if (text.starts_with('-') || text.starts_with('+')) text.remove_prefix(1);
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t start = at;
        while (at < text.size() && isDigit(text[at])) ++at;
        return at - start;
    };
    std::size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
        if (digits() == 0) return false;
    }
    return at == text.size();
}

/// Whether the first character after any leading apostrophes starts a formula.
bool formulaAfterApostrophes(std::string_view text) {
    const auto first = text.find_first_not_of('\'');
    return first != std::string_view::npos && startsAFormula(text[first]);
}

bool needsApostrophe(std::string_view field) {
    if (field.empty()) return false;
    if (field.front() == '\'') return formulaAfterApostrophes(field);
    return startsAFormula(field.front()) && !isPlainNumber(field);
}

} // namespace

std::string CSVField::escape(std::string_view field) {
    std::string text;
    if (needsApostrophe(field)) {
        text.reserve(field.size() + 1);
        text.push_back('\'');
    }
    text.append(field);
    // Checked byte by byte: a quote followed by a combining mark is still a
    // quote to every CSV reader.
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    for (const char c : text) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string_view CSVField::unescapedText(std::string_view field) {
    if (field.starts_with('\'') && formulaAfterApostrophes(field)) field.remove_prefix(1);
    return field;
}

} // namespace reelkit
