#pragma once

// Private to the model library: the strict JSON rules its records share.
// Every failure is a reelkit::JsonRecordError whose text names the key.

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "film/EnumText.h"
#include "platform/JsonRecord.h"

namespace tarsil::detail {

using nlohmann::ordered_json;

/// A required enumeration text; another type or an unknown text fails,
/// naming the key, the enumeration and the text read.
template <class E>
E requireEnum(const ordered_json& json, std::string_view key, std::string_view typeName) {
    const auto text = reelkit::requireString(json, key);
    const auto value = fromString<E>(text);
    if (!value)
        throw reelkit::JsonRecordError(
            fmt::format("member \"{}\" holds \"{}\", which is not a {}", key, text, typeName));
    return *value;
}

/// An optional enumeration text: missing or null gives nothing.
template <class E>
std::optional<E> nullableEnum(const ordered_json& json, std::string_view key, std::string_view typeName) {
    if (!reelkit::nullableString(json, key)) return std::nullopt;
    return requireEnum<E>(json, key, typeName);
}

/// A double for writing under `key`; NaN and infinities fail naming it.
inline double finite(double value, std::string_view key) { return reelkit::finiteForJson(value, key); }

inline void putOptional(ordered_json& json, const char* key, const std::optional<double>& value) {
    if (value) json[key] = finite(*value, key);
}

/// The member `key` when present and not null, else nothing.
inline const ordered_json* presentMember(const ordered_json& json, std::string_view key) {
    if (!json.is_object()) throw reelkit::JsonRecordError("expected a JSON object");
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return nullptr;
    return &*it;
}

/// A required member (present and not null).
inline const ordered_json& requireMember(const ordered_json& json, std::string_view key) {
    const auto* member = presentMember(json, key);
    if (!member) throw reelkit::JsonRecordError(fmt::format("missing member \"{}\"", key));
    return *member;
}

} // namespace tarsil::detail
