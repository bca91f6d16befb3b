#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// Standard Base64 (RFC 4648 alphabet with "+" and "/", padded with "="),
/// as JSON records carry bytes.
struct Base64 {
    static std::string encode(std::span<const std::uint8_t> bytes);
    /// The bytes `text` encodes; nothing when it is not padded Base64 of the
    /// standard alphabet (a length that is not a multiple of 4, white space,
    /// another character, or "=" anywhere but the last two places).
    static std::optional<std::vector<std::uint8_t>> decode(std::string_view text);
};

} // namespace reelkit
