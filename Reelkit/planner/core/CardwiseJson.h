#pragma once

// Reading helpers the planner's JSON records share. Private to this folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/JsonRecord.h"

namespace reelkit::cardwise_detail {

using Json = nlohmann::ordered_json;

/// A record that does not read, with the path of the value that failed
/// ("entries[2].rate: member \"codec\" is not a string"), so a refused
/// settings record says which key to look at.
class PathError : public JsonRecordError {
public:
    PathError(std::string path, std::string reason);
    const std::string& path() const noexcept { return m_path; }
    const std::string& reason() const noexcept { return m_reason; }

private:
    std::string m_path;
    std::string m_reason;
};

/// Runs `read`, prefixing the path of any reading failure with `segment`
/// (a key such as "rate" or an element such as "[3]").
template <class Read>
auto within(std::string_view segment, Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const PathError& error) {
        std::string path(segment);
        if (!error.path().empty() && error.path().front() != '[') path += '.';
        path += error.path();
        throw PathError(std::move(path), error.reason());
    } catch (const JsonRecordError& error) {
        throw PathError(std::string(segment), error.what());
    }
}

/// Refuses `json` when a text anywhere in it is longer than a show's texts
/// may be (cardwiseMaxTextCharacters), naming it by its path below `path`.
/// @throws PathError
void refuseOverlongTexts(const Json& json, const std::string& path = {});

/// The member `key` when it is present and not null.
const Json* present(const Json& object, std::string_view key);
/// The object itself, or a failure saying what `what` should have been.
const Json& requireObject(const Json& value, std::string_view what);

std::vector<std::string> stringList(const Json& value, std::string_view key);
/// A required list of texts.
std::vector<std::string> requireStringList(const Json& object, std::string_view key);
/// A list of texts that may be missing or null.
std::optional<std::vector<std::string>> nullableStringList(const Json& object, std::string_view key);

/// Each element of the list under `key` read with `read`, failures naming
/// "key[i]"; an empty list when `required` is false and the key is missing
/// or null.
template <class Read>
auto readList(const Json& object, std::string_view key, bool required, Read&& read)
    -> std::vector<decltype(read(std::declval<const Json&>()))> {
    std::vector<decltype(read(std::declval<const Json&>()))> result;
    const Json* list = present(object, key);
    if (!list) {
        if (required) throw JsonRecordError("missing member \"" + std::string(key) + "\"");
        return result;
    }
    if (!list->is_array())
        throw JsonRecordError("member \"" + std::string(key) + "\" is not an array");
    result.reserve(list->size());
    std::size_t index = 0;
    for (const auto& element : *list) {
        result.push_back(within(std::string(key) + "[" + std::to_string(index) + "]",
                                [&] { return read(element); }));
        ++index;
    }
    return result;
}

Json stringArray(const std::vector<std::string>& values);

} // namespace reelkit::cardwise_detail
