#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tarsil {

// Small helpers so that every value type hashes the way it compares:
// doubles by numeric value (0.0 and -0.0 are equal, so they hash alike),
// optionals by presence and then value, lists element by element.

inline void hashCombine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

inline std::size_t hashDouble(double value) noexcept {
    return std::hash<double>{}(value == 0.0 ? 0.0 : value);
}

inline std::size_t hashText(std::string_view text) noexcept {
    return std::hash<std::string_view>{}(text);
}

inline void hashCombineDouble(std::size_t& seed, double value) noexcept {
    hashCombine(seed, hashDouble(value));
}

inline void hashCombineDouble(std::size_t& seed, const std::optional<double>& value) noexcept {
    hashCombine(seed, value.has_value());
    if (value) hashCombineDouble(seed, *value);
}

inline void hashCombineText(std::size_t& seed, const std::optional<std::string_view>& value) noexcept {
    hashCombine(seed, value.has_value());
    if (value) hashCombine(seed, hashText(*value));
}

inline void hashCombineDoubles(std::size_t& seed, const std::vector<double>& values) noexcept {
    hashCombine(seed, values.size());
    for (double value : values) hashCombineDouble(seed, value);
}

} // namespace tarsil

#include "platform/CanonicalText.h"

namespace tarsil {

/// Hash of a text compared by canonical equivalence (its NFC form).
inline std::size_t hashCanonicalText(std::string_view text) {
    return hashText(reelkit::CanonicalText::composed(text));
}

} // namespace tarsil
