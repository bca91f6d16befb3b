#include "planner/core/CardwiseJson.h"

#include <optional>
#include <utility>

#include "planner/core/CardwiseModel.h"

namespace reelkit::cardwise_detail {

namespace {

std::string joined(const std::string& path, const std::string& reason) {
    return path.empty() ? reason : path + ": " + reason;
}

std::size_t characterCount(std::string_view text) {
    // Every UTF-8 byte but a continuation byte (10xxxxxx) starts a character.
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string joinedPath(const std::string& head, const std::string& tail) {
    if (tail.empty()) return head;
    if (head.empty()) return tail;
    return head + (tail.front() == '[' ? "" : ".") + tail;
}

/// The first text in `json` longer than a show's texts may be, with its
/// path below `json` and its length; nothing when every one fits.
std::optional<std::pair<std::string, std::size_t>> overlongText(const Json& json) {
    if (json.is_string()) {
        const auto& text = json.get_ref<const std::string&>();
        if (text.size() <= cardwiseMaxTextCharacters) return std::nullopt;
        const auto characters = characterCount(text);
        if (characters <= cardwiseMaxTextCharacters) return std::nullopt;
        return std::pair{std::string(), characters};
    }
    if (json.is_array()) {
        std::size_t index = 0;
        for (const auto& item : json) {
            if (auto found = overlongText(item)) {
                found->first = joinedPath("[" + std::to_string(index) + "]", found->first);
                return found;
            }
            ++index;
        }
    } else if (json.is_object()) {
        for (auto it = json.begin(); it != json.end(); ++it) {
            if (auto found = overlongText(it.value())) {
                found->first = joinedPath(it.key(), found->first);
                return found;
            }
        }
    }
    return std::nullopt;
}

} // namespace

void refuseOverlongTexts(const Json& json, const std::string& path) {
    // Names and labels are short: one of millions of characters would make
    // every start and every change of the planner wait on it.
    if (const auto found = overlongText(json))
        throw PathError(joinedPath(path, found->first),
                        "a text of " + std::to_string(found->second) + " characters; a show's texts can be at most " +
                            std::to_string(cardwiseMaxTextCharacters));
}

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
