#include "multi_ping/model/MultiPingBulkAdd.h"

#include "multi_ping/engine/IPv4.h"
#include "platform/UnicodeText.h"

#include <fmt/format.h>

#include <algorithm>

namespace reelkit {

std::string_view rawValue(MultiPingBulkNamingStyle style) noexcept {
    switch (style) {
    case MultiPingBulkNamingStyle::automatic: return "auto";
    case MultiPingBulkNamingStyle::number: return "number";
    case MultiPingBulkNamingStyle::letter: return "letter";
    case MultiPingBulkNamingStyle::numberLetter: return "numberLetter";
    }
    return "auto";
}

std::optional<MultiPingBulkNamingStyle> multiPingBulkNamingStyle(std::string_view raw) noexcept {
    for (auto style : allMultiPingBulkNamingStyles) {
        if (rawValue(style) == raw) return style;
    }
    return std::nullopt;
}

std::string_view label(MultiPingBulkNamingStyle style) noexcept {
    switch (style) {
    case MultiPingBulkNamingStyle::automatic: return "Auto";
    case MultiPingBulkNamingStyle::number: return "01";
    case MultiPingBulkNamingStyle::letter: return "A";
    case MultiPingBulkNamingStyle::numberLetter: return "01/A";
    }
    return "Auto";
}

std::string MultiPingBulkAdd::number(std::int64_t value) {
    return value > 9 ? fmt::format("{}", value) : fmt::format("0{}", value);
}

std::string MultiPingBulkAdd::letters(std::int64_t value) {
    std::string out;
    auto n = value;
    while (true) {
        out += static_cast<char>('A' + (n - 1) % 26);
        if (n <= 26) break;
        n = (n - 1) / 26;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::optional<MultiPingBulkAdd::TrailingNumber> MultiPingBulkAdd::trailingNumber(std::string_view text) {
    auto begin = text.size();
    while (begin > 0 && text[begin - 1] >= '0' && text[begin - 1] <= '9') --begin;
    const auto digits = text.substr(begin);
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return TrailingNumber{std::string(text.substr(0, begin)), value,
                          static_cast<std::int64_t>(digits.size())};
}

std::vector<std::string> MultiPingBulkAdd::sequentialNames(std::string_view base, std::int64_t count) {
    std::vector<std::string> list;
    if (count < 1) return list;
    const auto trimmed = UnicodeText::trimmed(base);
    list.reserve(static_cast<std::size_t>(count));
    if (const auto trailing = trailingNumber(trimmed)) {
        for (std::int64_t k = 0; k < count; ++k) {
            list.push_back(fmt::format("{}{:0{}}", trailing->prefix, trailing->start + k, trailing->width));
        }
    } else {
        for (std::int64_t i = 1; i <= count; ++i) list.push_back(fmt::format("{} {}", trimmed, i));
    }
    return list;
}

std::vector<std::string> MultiPingBulkAdd::names(std::string_view base, std::int64_t count,
                                                 MultiPingBulkNamingStyle style) {
    if (count < 1) return {};
    if (style == MultiPingBulkNamingStyle::automatic) return sequentialNames(base, count);
    const auto trimmed = UnicodeText::trimmed(base);
    std::vector<std::string> list;
    list.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 1; i <= count; ++i) {
        std::string suffix;
        switch (style) {
        case MultiPingBulkNamingStyle::number: suffix = number(i); break;
        case MultiPingBulkNamingStyle::letter: suffix = letters(i); break;
        default: suffix = number(i) + "/" + letters(i); break;
        }
        list.push_back(trimmed.empty() ? suffix : fmt::format("{} {}", trimmed, suffix));
    }
    return list;
}

std::vector<std::string> MultiPingBulkAdd::expand(std::string_view start, std::string_view end) {
    const auto range = IPv4Range::parse(start, end, 1024);
    std::vector<std::string> list;
    for (const auto& address : range.addresses()) list.push_back(address.string());
    return list;
}

} // namespace reelkit
