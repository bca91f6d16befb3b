#include "planner/core/CardwiseJson.h"

namespace reelkit::cardwise_detail {

namespace {

std::string joined(const std::string& path, const std::string& reason) {
    return path.empty() ? reason : path + ": " + reason;
}

} // namespace

PathError::PathError(std::string path, std::string reason)
    : JsonRecordError(joined(path, reason)), m_path(std::move(path)), m_reason(std::move(reason)) {}

const Json* present(const Json& object, std::string_view key) {
    if (!object.is_object()) throw JsonRecordError("expected a JSON object");
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& requireObject(const Json& value, std::string_view what) {
    if (!value.is_object()) throw JsonRecordError(std::string(what) + " is not an object");
    return value;
}

std::vector<std::string> stringList(const Json& value, std::string_view key) {
    if (!value.is_array())
        throw JsonRecordError("member \"" + std::string(key) + "\" is not an array");
    std::vector<std::string> result;
    result.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_string())
            throw JsonRecordError("member \"" + std::string(key) + "\" holds a value that is not a string");
        result.push_back(element.get<std::string>());
    }
    return result;
}

std::vector<std::string> requireStringList(const Json& object, std::string_view key) {
    const Json* value = present(object, key);
    if (!value) throw JsonRecordError("missing member \"" + std::string(key) + "\"");
    return stringList(*value, key);
}

std::optional<std::vector<std::string>> nullableStringList(const Json& object, std::string_view key) {
    const Json* value = present(object, key);
    if (!value) return std::nullopt;
    return stringList(*value, key);
}

Json stringArray(const std::vector<std::string>& values) {
    auto array = Json::array();
    for (const auto& value : values) array.push_back(value);
    return array;
}

} // namespace reelkit::cardwise_detail
