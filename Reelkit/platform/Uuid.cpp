#include "platform/Uuid.h"

#include "platform/CryptoLibrary.h"

#include <stdexcept>

namespace reelkit {
namespace {

constexpr std::array<std::size_t, 4> hyphenAt{8, 13, 18, 23};

int hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

Uuid Uuid::random() {
    Bytes bytes{};
    // An identifier that is not random could collide with a stored one; a
    // failing random source is a broken system, not something to paper over.
    const CryptoLibrary* crypto = nullptr;
    try {
        crypto = &CryptoLibrary::get();
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string("The system's random source is unavailable: ") +
                                 error.what() + ".");
    }
    if (crypto->RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("The system's random source is unavailable.");
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

void Uuid::prepareRandomSource() noexcept {
    // A failure here is reported by the first identifier asked for.
    const auto* crypto = CryptoLibrary::find();
    if (!crypto) return;
    unsigned char byte = 0;
    (void)crypto->RAND_bytes(&byte, 1);
}

std::optional<Uuid> Uuid::fromString(std::string_view text) noexcept {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == hyphenAt[0] || i == hyphenAt[1] || i == hyphenAt[2] || i == hyphenAt[3]) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexDigit(text[i]);
        const int low = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::toString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[m_bytes[i] >> 4]);
        text.push_back(digits[m_bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace reelkit
