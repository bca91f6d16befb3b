/*
 * Reads IPv4 addresses, ranges and prefixes from typed text and expands a range into its
 * addresses. An address is held as one number with the first octet highest, so comparing and
 * counting addresses is plain arithmetic. Full addresses are parsed strictly, while the prefix
 * functions accept octets with extra leading zeros.
 */
#include "multi_ping/engine/IPv4.h"

#include "platform/UnicodeText.h"

#include <fmt/format.h>

namespace reelkit {

namespace {

// Keeps empty pieces, so "10.0.0." gives four with the last one empty, and empty text gives one.
// The pieces are views into the text and must not outlive it.
std::vector<std::string_view> splitAtDots(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// True for an empty piece, so callers test for that themselves.
bool allDigits(std::string_view piece) noexcept {
    for (char c : piece) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The prefix functions' looser octet: any number of digits, value below 256.
std::optional<std::int64_t> parseIPv4Octet(std::string_view piece) noexcept {
    if (piece.empty() || !allDigits(piece)) return std::nullopt;
    std::int64_t value = 0;
    for (char c : piece) {
        value = value * 10 + (c - '0');
        // Testing inside the loop keeps a long run of digits from overflowing: "256" stops at its
        // third digit, while "00025" passes as 25.
        if (value >= 256) return std::nullopt;
    }
    return value;
}

bool parseIPv4Octets(const std::vector<std::string_view>& pieces) noexcept {
    for (auto piece : pieces) {
        if (!parseIPv4Octet(piece)) return false;
    }
    return true;
}

} // namespace

std::optional<IPv4Address> IPv4Address::parse(std::string_view text) noexcept {
    const auto pieces = splitAtDots(text);
    if (pieces.size() != 4) return std::nullopt;
    std::uint32_t value = 0;
    for (auto piece : pieces) {
        // At most three digits keeps the octet below 1000, far from overflow. Leading zeros are
        // decimal, so "010" is 10.
        if (piece.empty() || piece.size() > 3 || !allDigits(piece)) return std::nullopt;
        std::uint32_t octet = 0;
        for (char c : piece) octet = octet * 10 + static_cast<std::uint32_t>(c - '0');
        if (octet > 255) return std::nullopt;
        value = value * 256 + octet;
    }
    return IPv4Address(value);
}

std::array<std::uint8_t, 4> IPv4Address::octets() const noexcept {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

std::string IPv4Address::string() const {
    const auto o = octets();
    return fmt::format("{}.{}.{}.{}", o[0], o[1], o[2], o[3]);
}

IPv4Range::RangeError::RangeError(Kind kind, std::int64_t count, std::int64_t limit)
    : m_kind(kind), m_count(count), m_limit(limit) {
    switch (kind) {
    case Kind::tooLarge:
        m_text = fmt::format("Range is {} addresses; the limit is {}.", count, limit);
        break;
    case Kind::invalidStart: m_text = "Start host must be a complete IPv4 address."; break;
    case Kind::invalidEnd: m_text = "End host must be a complete IPv4 address."; break;
    case Kind::endBeforeStart:
        m_text = "End host must be greater than or equal to the start host.";
        break;
    }
}

// The start is checked first, so when both texts are bad the error names the start.
IPv4Range IPv4Range::parse(std::string_view fromText, std::string_view toText, std::int64_t limit) {
    const auto start = IPv4Address::parse(UnicodeText::trimmed(fromText));
    if (!start) throw RangeError(RangeError::Kind::invalidStart);
    const auto end = IPv4Address::parse(UnicodeText::trimmed(toText));
    if (!end) throw RangeError(RangeError::Kind::invalidEnd);
    if (*end < *start) throw RangeError(RangeError::Kind::endBeforeStart);
    const auto span = static_cast<std::int64_t>(end->value - start->value);
    if (span >= limit) throw RangeError(RangeError::Kind::tooLarge, span + 1, limit);
    return {*start, *end};
}

std::vector<IPv4Address> IPv4Range::addresses() const {
    std::vector<IPv4Address> list;
    list.reserve(static_cast<std::size_t>(to.value - from.value) + 1);
    for (std::uint64_t v = from.value; v <= to.value; ++v) {
        list.emplace_back(static_cast<std::uint32_t>(v));
    }
    return list;
}

std::optional<std::string> extractIPv4Prefix(std::string_view text) {
    const auto pieces = splitAtDots(UnicodeText::trimmed(text));
    if (pieces.size() != 4 || !parseIPv4Octets(pieces)) return std::nullopt;
    return fmt::format("{}.{}.{}.", pieces[0], pieces[1], pieces[2]);
}

// True for "10.0.0." with its closing dot; "10.0.0" and "10.0." have only three pieces and are
// refused.
bool isIncompleteIPv4Prefix(std::string_view text) {
    const auto pieces = splitAtDots(UnicodeText::trimmed(text));
    return pieces.size() == 4 && pieces[3].empty()
        && parseIPv4Octets({pieces[0], pieces[1], pieces[2]});
}

} // namespace reelkit
