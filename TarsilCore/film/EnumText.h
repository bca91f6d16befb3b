#pragma once

#include <optional>
#include <string_view>

namespace tarsil {

/// The case of enumeration `E` whose stored raw value is exactly `text`
/// (case-sensitive, whole text), or nothing. Each enumeration specialises it
/// beside its `toString`.
template <class E>
std::optional<E> fromString(std::string_view text);

} // namespace tarsil
