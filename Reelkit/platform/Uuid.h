#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reelkit {

/// A 128-bit identifier, written in the standard 36-character form
/// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", upper case).
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr Uuid() noexcept = default;
    constexpr explicit Uuid(const Bytes& bytes) noexcept : m_bytes(bytes) {}

    /// A new random (version 4) identifier from the system's secure random
    /// source (the kernel's generator).
    /// @throws std::runtime_error when that source gives no bytes.
    static Uuid random();
    /// The identifier `text` names: exactly 36 characters, hexadecimal digits
    /// in either case with hyphens after the 8th, 12th, 16th and 20th digit;
    /// nothing for anything else (no braces, no blanks).
    static std::optional<Uuid> fromString(std::string_view text) noexcept;

    std::string toString() const;
    constexpr const Bytes& bytes() const noexcept { return m_bytes; }

    friend bool operator==(const Uuid&, const Uuid&) = default;

private:
    Bytes m_bytes{};
};

} // namespace reelkit
