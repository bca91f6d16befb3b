#include "multi_ping/model/MultiPingNameOrder.h"

#include "platform/UnicodeText.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace reelkit {

namespace multi_ping_detail {

namespace {

struct Step {
    utf8proc_int32_t codePoint;
    std::size_t length;
};

Step stepAt(std::string_view text, std::size_t at) noexcept {
    utf8proc_int32_t codePoint = -1;
    const auto length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                         static_cast<utf8proc_ssize_t>(text.size() - at), &codePoint);
    if (length <= 0) return {-1, 1};
    return {codePoint, static_cast<std::size_t>(length)};
}

} // namespace

std::vector<std::string_view> graphemes(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t at = 0;
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = -1;
    while (at < text.size()) {
        const auto step = stepAt(text, at);
        // An invalid byte stands alone, and breaks on both sides.
        const bool breakHere =
            at > start && (step.codePoint < 0 || previous < 0 ||
                           utf8proc_grapheme_break_stateful(previous, step.codePoint, &state));
        if (breakHere) {
            out.push_back(text.substr(start, at - start));
            start = at;
            if (step.codePoint < 0 || previous < 0) state = 0;
        }
        previous = step.codePoint;
        at += step.length;
    }
    if (at > start) out.push_back(text.substr(start, at - start));
    return out;
}

bool isBlank(char32_t c) noexcept {
    if (c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029)
        return false;
    return UnicodeText::isWhiteSpace(c);
}

char32_t firstCodePoint(std::string_view text) noexcept {
    if (text.empty()) return static_cast<char32_t>(-1);
    return static_cast<char32_t>(stepAt(text, 0).codePoint);
}

} // namespace multi_ping_detail

namespace {

bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

int sign(int value) noexcept {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

bool isLetterCategory(utf8proc_category_t category) noexcept {
    switch (category) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
        return true;
    default:
        return false;
    }
}

MultiPingNameOrder::Kind kindOf(std::string_view character) {
    if (character.size() == 1 && isDigit(character[0])) return MultiPingNameOrder::Kind::number;
    const auto first = multi_ping_detail::firstCodePoint(character);
    if (first != static_cast<char32_t>(-1) &&
        isLetterCategory(utf8proc_category(static_cast<utf8proc_int32_t>(first))))
        return MultiPingNameOrder::Kind::letters;
    return MultiPingNameOrder::Kind::other;
}

bool isShortCode(const std::string& text) noexcept {
    if (text.empty() || text.size() > 3) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

int compareTokens(const MultiPingNameOrder::Token& a, const MultiPingNameOrder::Token& b,
                  bool first) {
    using Kind = MultiPingNameOrder::Kind;
    if (a.kind != b.kind) return static_cast<int>(a.kind) < static_cast<int>(b.kind) ? -1 : 1;
    if (a.kind == Kind::number) return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
    if (a.kind == Kind::letters && !first) {
        const bool shortA = isShortCode(a.text);
        const bool shortB = isShortCode(b.text);
        if (shortA != shortB) return shortA ? -1 : 1;
        if (shortA) {
            if (a.text.size() != b.text.size()) return a.text.size() < b.text.size() ? -1 : 1;
            return sign(a.text.compare(b.text));
        }
    }
    return localizedStandardCompare(a.text, b.text);
}

} // namespace


std::vector<MultiPingNameOrder::Token> MultiPingNameOrder::tokens(std::string_view text) {
    std::vector<Token> out;
    for (const auto character : multi_ping_detail::graphemes(UnicodeText::trimmed(text))) {
        const auto kind = kindOf(character);
        if (out.empty() || out.back().kind != kind) out.push_back(Token{kind, {}, 0});
        out.back().text += character;
    }
    for (auto& token : out) {
        if (token.kind != Kind::number) continue;
        long long value = 0;
        for (std::size_t i = 0; i < token.text.size() && i < 18; ++i)
            value = value * 10 + (token.text[i] - '0');
        token.value = value;
    }
    return out;
}

int MultiPingNameOrder::compare(const std::vector<Token>& a, std::string_view rawA,
                                const std::vector<Token>& b, std::string_view rawB) {
    const auto common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const int c = compareTokens(a[i], b[i], i == 0); c != 0) return c;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return localizedStandardCompare(rawA, rawB);
}

int MultiPingNameOrder::compare(std::string_view a, std::string_view b) {
    return compare(tokens(a), a, tokens(b), b);
}

} // namespace reelkit
