#pragma once

// Hashing that agrees with the planner's memberwise equality: reals by
// numeric value (0 and -0 hash alike), optionals by presence then value,
// lists and maps element by element. Shared by the planner's headers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace reelkit::cardwise_detail {

inline void mix(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

inline void hashInto(std::size_t& seed, double value) noexcept {
    mix(seed, std::hash<double>{}(value == 0.0 ? 0.0 : value));
}
inline void hashInto(std::size_t& seed, bool value) noexcept { mix(seed, value ? 1 : 2); }
inline void hashInto(std::size_t& seed, std::int64_t value) noexcept {
    mix(seed, std::hash<std::int64_t>{}(value));
}
inline void hashInto(std::size_t& seed, std::string_view value) noexcept {
    mix(seed, std::hash<std::string_view>{}(value));
}
inline void hashInto(std::size_t& seed, const std::string& value) noexcept {
    hashInto(seed, std::string_view(value));
}
template <class E>
    requires std::is_enum_v<E>
void hashInto(std::size_t& seed, E value) noexcept {
    mix(seed, static_cast<std::size_t>(value));
}
template <class T>
    requires requires(const T& t) { hashValue(t); }
void hashInto(std::size_t& seed, const T& value) noexcept {
    mix(seed, hashValue(value));
}
template <class T>
void hashInto(std::size_t& seed, const std::optional<T>& value) noexcept {
    mix(seed, value.has_value());
    if (value) hashInto(seed, *value);
}
template <class T>
void hashInto(std::size_t& seed, const std::vector<T>& values) noexcept {
    mix(seed, values.size());
    for (const auto& value : values) hashInto(seed, value);
}
template <class K, class V>
void hashInto(std::size_t& seed, const std::map<K, V>& values) noexcept {
    mix(seed, values.size());
    for (const auto& [key, value] : values) {
        hashInto(seed, key);
        hashInto(seed, value);
    }
}

template <class... T>
std::size_t hashAll(const T&... values) noexcept {
    std::size_t seed = 0;
    (hashInto(seed, values), ...);
    return seed;
}

} // namespace reelkit::cardwise_detail

/// Makes a planner value usable as a key of the standard unordered
/// containers through its `hashValue` overload.
#define REELKIT_CARDWISE_STD_HASH(Type)                                              \
    template <>                                                                        \
    struct std::hash<Type> {                                                           \
        std::size_t operator()(const Type& value) const noexcept { return hashValue(value); } \
    }
