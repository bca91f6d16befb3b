/*
 * Turns bytes into padded Base64 text and back. Both directions pass through a 24-bit group, three
 * bytes on one side and four six-bit digits on the other. The decoding table is built from the
 * encoding alphabet at compile time, so the two cannot disagree.
 */
#include "platform/Base64.h"

#include <array>

namespace reelkit {
namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decodingTable() {
    std::array<std::int8_t, 256> table{};
    // -1 marks a byte outside the alphabet. "=" is one of them, so decode() rejects padding
    // anywhere it has not already cut off.
    table.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto sextets = decodingTable();

} // namespace

std::string Base64::encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups of four digits: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                    (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(alphabet[(group >> 18) & 0x3F]);
        out.push_back(alphabet[(group >> 12) & 0x3F]);
        out.push_back(alphabet[(group >> 6) & 0x3F]);
        out.push_back(alphabet[group & 0x3F]);
    }
    const auto left = bytes.size() - i;
    if (left > 0) {
        // The missing bytes count as zero bits. The single byte 0x4D makes the group 0x4D0000,
        // whose first two digits are 19 and 16, so the text is "TQ==".
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (left == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
        out.push_back(alphabet[(group >> 18) & 0x3F]);
        out.push_back(alphabet[(group >> 12) & 0x3F]);
        out.push_back(left == 2 ? alphabet[(group >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> Base64::decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // A text that is not empty has at least four characters here, so looking two from the end
    // stays in range.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const auto digits = text.size() - padding;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const auto value = sextets[static_cast<unsigned char>(text[i])];
        if (value < 0) return std::nullopt;
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (i % 4 == 3) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
        }
    }
    // Two digits left hold 12 bits, of which the low 4 are filler: "TQ" gives 1232, and 1232 >> 4
    // is 0x4D again. Three digits hold 18 bits, two bytes and 2 bits of filler.
    if (padding == 2) {
        out.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (padding == 1) {
        out.push_back(static_cast<std::uint8_t>(group >> 10));
        out.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return out;
}

} // namespace reelkit
