#include "stills/lut_burn_in/LUTColorSpaceDetector.h"

#include <algorithm>
#include <initializer_list>
#include <set>

#include <utf8proc.h>

namespace reelkit {

namespace {

bool isLetterOrNumber(utf8proc_int32_t c) {
    switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
        return true;
    default:
        return false;
    }
}

bool isNumeric(utf8proc_int32_t c) {
    const auto cat = utf8proc_category(c);
    return cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_NL || cat == UTF8PROC_CATEGORY_NO;
}

// Code points of valid UTF-8; an invalid byte becomes U+FFFD, which separates.
std::vector<utf8proc_int32_t> codePoints(std::string_view text) {
    std::vector<utf8proc_int32_t> out;
    for (std::size_t at = 0; at < text.size();) {
        utf8proc_int32_t c = -1;
        const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                        static_cast<utf8proc_ssize_t>(text.size() - at), &c);
        if (n <= 0) {
            out.push_back(0xFFFD);
            ++at;
        } else {
            out.push_back(c);
            at += static_cast<std::size_t>(n);
        }
    }
    return out;
}

void append(std::string& out, utf8proc_int32_t c) {
    utf8proc_uint8_t buffer[4];
    const auto n = utf8proc_encode_char(c, buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

std::vector<std::string> splitLetterDigitBoundaries(const std::string& token) {
    std::vector<std::string> pieces;
    std::string piece;
    bool previousNumeric = false;
    for (const auto c : codePoints(token)) {
        const bool numeric = isNumeric(c);
        if (!piece.empty() && numeric != previousNumeric) {
            pieces.push_back(std::move(piece));
            piece.clear();
        }
        append(piece, c);
        previousNumeric = numeric;
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

std::set<std::string> expand(const std::vector<std::string>& tokens) {
    std::set<std::string> out(tokens.begin(), tokens.end());
    for (const auto& token : tokens)
        for (auto& piece : splitLetterDigitBoundaries(token)) out.insert(std::move(piece));
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) out.insert(tokens[i] + tokens[i + 1]);
    return out;
}

bool holdsAny(const std::set<std::string>& set, std::initializer_list<const char*> tokens) {
    return std::any_of(tokens.begin(), tokens.end(), [&](const char* t) { return set.count(t) > 0; });
}

std::optional<OutputColorSpace> match(const std::vector<std::string>& tokens) {
    const auto set = expand(tokens);
    const std::initializer_list<const char*> p3 = {"p3", "p3d65", "displayp3", "dp3"};
    if (holdsAny(set, {"p3pq", "p3d65pq"})) return OutputColorSpace::p3D65PQ;
    if (holdsAny(set, {"pq", "st2084", "2084", "rec2100pq"}))
        return holdsAny(set, p3) ? OutputColorSpace::p3D65PQ : OutputColorSpace::rec2100PQ;
    if (holdsAny(set, {"hlg", "rec2100hlg", "stdb67"})) return OutputColorSpace::rec2100HLG;
    if (holdsAny(set, {"srgb"})) return OutputColorSpace::sRGB;
    if (holdsAny(set, p3)) return OutputColorSpace::p3D65;
    if (holdsAny(set, {"rec2020", "bt2020", "r2020", "2020"})) return OutputColorSpace::rec2020;
    if (holdsAny(set, {"rec709", "bt709", "r709", "709", "rec1886", "bt1886"})) return OutputColorSpace::rec709G24;
    return std::nullopt;
}

} // namespace

std::vector<std::string> LUTColorSpaceDetector::tokenize(std::string_view text) {
    // Full lower-casing: İ is the one code point whose lower case is two
    // (i and a combining dot above); every other maps one to one.
    std::vector<utf8proc_int32_t> lowered;
    for (const auto c : codePoints(text)) {
        if (c == 0x2192) {
            for (const char ch : std::string_view(" to ")) lowered.push_back(ch);
            continue;
        }
        if (c == 0x0130) {
            lowered.push_back('i');
            lowered.push_back(0x0307);
            continue;
        }
        lowered.push_back(utf8proc_tolower(c));
    }
    std::vector<std::string> tokens;
    std::string token;
    for (const auto c : lowered) {
        if (isLetterOrNumber(c)) {
            append(token, c);
        } else if (!token.empty()) {
            tokens.push_back(std::move(token));
            token.clear();
        }
    }
    if (!token.empty()) tokens.push_back(std::move(token));
    return tokens;
}

std::optional<OutputColorSpace> LUTColorSpaceDetector::detect(std::string_view text) {
    const auto tokens = tokenize(text);
    for (std::size_t i = tokens.size(); i-- > 0;) {
        if (tokens[i] != "to" && tokens[i] != "2") continue;
        if (i + 1 < tokens.size()) {
            if (auto target = match({tokens.begin() + static_cast<std::ptrdiff_t>(i) + 1, tokens.end()}))
                return target;
        }
        break;
    }
    return match(tokens);
}

} // namespace reelkit
