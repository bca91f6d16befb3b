#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// One IPv4 address; the first octet of the dotted form is the most
/// significant byte. Ordered by its numeric value.
struct IPv4Address {
    std::uint32_t value = 0;

    constexpr IPv4Address() noexcept = default;
    constexpr explicit IPv4Address(std::uint32_t v) noexcept : value(v) {}

    /// Strict dotted quad: four pieces of one to three ASCII digits, each at
    /// most 255 (leading zeros are decimal). Nothing is trimmed.
    static std::optional<IPv4Address> parse(std::string_view text) noexcept;

    std::array<std::uint8_t, 4> octets() const noexcept;
    /// Decimal octets without leading zeros, joined with ".".
    std::string string() const;

    friend constexpr auto operator<=>(const IPv4Address&, const IPv4Address&) = default;
};

/// An inclusive range of addresses; `from` is never above `to`.
struct IPv4Range {
    IPv4Address from;
    IPv4Address to;

    class RangeError : public std::exception {
    public:
        enum class Kind { tooLarge, invalidStart, invalidEnd, endBeforeStart };
        explicit RangeError(Kind kind, std::int64_t count = 0, std::int64_t limit = 0);
        Kind kind() const noexcept { return m_kind; }
        std::int64_t count() const noexcept { return m_count; }
        std::int64_t limit() const noexcept { return m_limit; }
        const std::string& errorDescription() const noexcept { return m_text; }
        const char* what() const noexcept override { return m_text.c_str(); }
        friend bool operator==(const RangeError& a, const RangeError& b) noexcept {
            return a.m_kind == b.m_kind && a.m_count == b.m_count && a.m_limit == b.m_limit;
        }

    private:
        Kind m_kind;
        std::int64_t m_count;
        std::int64_t m_limit;
        std::string m_text;
    };

    /// Both texts are trimmed and must be complete addresses; the range may
    /// hold at most `limit` addresses.
    /// @throws RangeError
    static IPv4Range parse(std::string_view from, std::string_view to, std::int64_t limit);

    std::vector<IPv4Address> addresses() const;
};

/// The first three octets and a dot of a complete address ("192.168.001."
/// from "192.168.001.5", leading zeros kept), or nothing.
std::optional<std::string> extractIPv4Prefix(std::string_view text);
/// True when the trimmed text is exactly three octets followed by a dot.
bool isIncompleteIPv4Prefix(std::string_view text);

} // namespace reelkit
