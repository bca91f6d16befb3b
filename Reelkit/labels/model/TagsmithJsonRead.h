#pragma once

// Readers shared by the label records. Stored label sets are strict: a key
// that is present must hold the right kind of value, and a key that may be
// absent reads as absent when it holds null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/JsonRecord.h"

namespace reelkit::tagsmith_json {

using Json = nlohmann::ordered_json;

inline void requireObject(const Json& json, std::string_view what) {
    if (!json.is_object()) throw JsonRecordError(fmt::format("{} is not a JSON object", what));
}

/// The member under `key`, whatever its type.
/// @throws JsonRecordError when it is absent.
inline const Json& requireMember(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end()) throw JsonRecordError(fmt::format("missing member \"{}\"", key));
    return *it;
}

/// The member under `key`, or nothing when it is absent or null.
inline const Json* presentMember(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

inline std::optional<bool> presentBool(const Json& object, std::string_view key) {
    if (!presentMember(object, key)) return std::nullopt;
    return requireBool(object, key);
}

inline std::optional<std::string> presentString(const Json& object, std::string_view key) {
    if (!presentMember(object, key)) return std::nullopt;
    return requireString(object, key);
}

inline std::optional<std::int64_t> presentInteger(const Json& object, std::string_view key) {
    if (!presentMember(object, key)) return std::nullopt;
    return requireInteger(object, key);
}

inline std::optional<double> presentNumber(const Json& object, std::string_view key) {
    if (!presentMember(object, key)) return std::nullopt;
    return requireNumber(object, key);
}

inline std::vector<std::string> stringList(const Json& value, std::string_view key) {
    if (!value.is_array())
        throw JsonRecordError(fmt::format("member \"{}\" is not a list of strings", key));
    std::vector<std::string> list;
    list.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_string())
            throw JsonRecordError(fmt::format("member \"{}\" is not a list of strings", key));
        list.push_back(element.get<std::string>());
    }
    return list;
}

inline std::vector<std::string> requireStringList(const Json& object, std::string_view key) {
    return stringList(requireMember(object, key), key);
}

/// `raw` as an error message quotes it: at most 64 bytes, cut before a
/// whole character, so a huge value from a file cannot flood the message.
inline std::string shownValue(std::string_view raw) {
    constexpr std::size_t limit = 64;
    if (raw.size() <= limit) return std::string(raw);
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(raw[cut]) & 0xC0) == 0x80) --cut;
    return std::string(raw.substr(0, cut)) + "…";
}

/// The case whose stored value `raw` is.
/// @throws JsonRecordError naming the key and the value when none is.
template <class FromString>
auto enumValue(std::string_view raw, std::string_view key, FromString fromString) {
    auto value = fromString(raw);
    if (!value)
        throw JsonRecordError(
            fmt::format("member \"{}\" has the unknown value \"{}\"", key, shownValue(raw)));
    return *value;
}

template <class FromString>
auto requireEnum(const Json& object, std::string_view key, FromString fromString) {
    return enumValue(requireString(object, key), key, fromString);
}

} // namespace reelkit::tagsmith_json
