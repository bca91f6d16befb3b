#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tarsil {

/// The case of enumeration `E` whose stored raw value is exactly `text`
/// (case-sensitive, whole text), or nothing. Each enumeration specialises it
/// beside its `toString`.
template <class E>
std::optional<E> fromString(std::string_view text);

} // namespace tarsil

namespace tarsil::detail {

/// One case of an enumeration with the text it is stored as.
template <class E>
struct EnumText {
    E value;
    std::string_view text;
};

template <class E, std::size_t N>
constexpr std::string_view textOf(const EnumText<E> (&table)[N], E value) noexcept {
    for (const auto& entry : table)
        if (entry.value == value) return entry.text;
    return table[0].text;
}

template <class E, std::size_t N>
constexpr std::optional<E> valueOf(const EnumText<E> (&table)[N], std::string_view text) noexcept {
    for (const auto& entry : table)
        if (entry.text == text) return entry.value;
    return std::nullopt;
}

} // namespace tarsil::detail
