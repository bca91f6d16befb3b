#include "platform/JsonRecord.h"

#include "platform/TextFormat.h"

#include <fmt/format.h>
#include <algorithm>
#include <limits>
#include <vector>

namespace reelkit {
namespace {

const nlohmann::ordered_json* member(const nlohmann::ordered_json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const nlohmann::ordered_json& required(const nlohmann::ordered_json& object, std::string_view key) {
    if (!object.is_object()) throw JsonRecordError("expected a JSON object");
    const auto* value = member(object, key);
    if (!value) throw JsonRecordError(fmt::format("missing member \"{}\"", key));
    return *value;
}

[[noreturn]] void wrongType(std::string_view key, std::string_view expected) {
    throw JsonRecordError(fmt::format("member \"{}\" is not {}", key, expected));
}

} // namespace

namespace {

/// Why `text` would cost far more memory as a tree than its size, or
/// nothing. Counted on the text, outside strings, before any tree is built:
/// nesting beyond jsonMaxDepth; more lists and objects than one per sixteen
/// bytes (each costs about fifty bytes as a tree); more list items than one
/// per four bytes or object members than one per eight (an item costs
/// sixteen bytes, a member about fifty, and the lists that hold them grow by
/// doubling). A record spends far more text on each: its names and values.
std::optional<std::string> jsonCostProblem(std::string_view text) {
    std::vector<char> open; // '[' or '{' of each enclosing container
    std::size_t containers = 0;
    std::size_t items = 0;
    std::size_t members = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (open.size() >= jsonMaxDepth)
                return fmt::format("it nests deeper than {} levels", jsonMaxDepth);
            open.push_back(c);
            ++containers;
            break;
        case ']':
        case '}':
            if (!open.empty()) open.pop_back();
            break;
        case ',':
            if (!open.empty()) ++(open.back() == '[' ? items : members);
            break;
        default:
            break;
        }
    }
    const std::size_t size = text.size();
    if (containers > 64 + size / 16 || items > 1024 + size / 4 || members > 1024 + size / 8)
        return std::string("it holds more lists, items or members than its size allows");
    return std::nullopt;
}

/// Why the parser refused `text`, for a person: a number beyond what a
/// number can hold is named; anything else is "not JSON" with where.
std::string parseFailure(const nlohmann::ordered_json::exception& error, std::string_view text) {
    std::string_view message = error.what();
    // "[json.exception.out_of_range.406] number overflow parsing '1e400'"
    if (error.id == 406) {
        const auto open = message.find('\'');
        const auto close = message.rfind('\'');
        if (open != std::string_view::npos && close > open) {
            const auto number = message.substr(open + 1, close - open - 1);
            return fmt::format("it holds the number {}, beyond what a number can be", number);
        }
    }
    if (const auto* parse = dynamic_cast<const nlohmann::ordered_json::parse_error*>(&error)) {
        if (parse->byte > text.size()) return "it is not JSON: it ends too early";
        // "… parse error at line 1, column 6: syntax error …": where, for a
        // person looking at the file.
        const auto at = message.find("line ");
        const auto end = at == std::string_view::npos ? at : message.find(':', at);
        if (end != std::string_view::npos)
            return fmt::format("it is not JSON (at {})", message.substr(at, end - at));
    }
    return "it is not JSON";
}

} // namespace

std::optional<nlohmann::ordered_json> parseJson(std::string_view text, std::string* whyNot) {
    // The parser takes a NUL byte for the end of the text and would pass
    // over whatever follows it; JSON holds none anywhere.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        const auto before = text.substr(0, nul);
        const auto line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
        const auto lineStart = before.rfind('\n');
        const auto column = nul - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
        if (whyNot) *whyNot = fmt::format("it is not JSON (at line {}, column {}: a NUL byte)", line, column);
        return std::nullopt;
    }
    if (auto problem = jsonCostProblem(text)) {
        if (whyNot) *whyNot = std::move(*problem);
        return std::nullopt;
    }
    try {
        return nlohmann::ordered_json::parse(text.begin(), text.end());
    } catch (const nlohmann::ordered_json::exception& error) {
        if (whyNot) *whyNot = parseFailure(error, text);
        return std::nullopt;
    }
}

namespace {

nlohmann::ordered_json sortedCopy(const nlohmann::ordered_json& value) {
    if (value.is_array()) {
        auto copy = nlohmann::ordered_json::array();
        for (const auto& item : value) copy.push_back(sortedCopy(item));
        return copy;
    }
    if (!value.is_object()) return value;
    std::vector<const std::string*> keys;
    keys.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(&it.key());
    std::sort(keys.begin(), keys.end(), [](auto* a, auto* b) { return *a < *b; });
    auto copy = nlohmann::ordered_json::object();
    for (const auto* key : keys) copy[*key] = sortedCopy(value.at(*key));
    return copy;
}

} // namespace

std::string dumpSorted(const nlohmann::ordered_json& value) { return sortedCopy(value).dump(2); }

std::optional<std::int64_t> integralValue(const nlohmann::ordered_json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 is exactly representable; anything at or beyond it is out of range.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 ||
            d >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

bool requireBool(const nlohmann::ordered_json& object, std::string_view key) {
    const auto& value = required(object, key);
    if (!value.is_boolean()) wrongType(key, "a boolean");
    return value.get<bool>();
}

std::string requireString(const nlohmann::ordered_json& object, std::string_view key) {
    const auto& value = required(object, key);
    if (!value.is_string()) wrongType(key, "a string");
    return value.get<std::string>();
}

std::int64_t requireInteger(const nlohmann::ordered_json& object, std::string_view key) {
    const auto integer = integralValue(required(object, key));
    if (!integer) wrongType(key, "an integer");
    return *integer;
}

double requireNumber(const nlohmann::ordered_json& object, std::string_view key) {
    const auto& value = required(object, key);
    if (!value.is_number()) wrongType(key, "a number");
    return value.get<double>();
}

std::optional<bool> optionalBool(const nlohmann::ordered_json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<std::string> optionalString(const nlohmann::ordered_json& object,
                                          std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> optionalInteger(const nlohmann::ordered_json& object,
                                            std::string_view key) {
    const auto* value = member(object, key);
    if (!value) return std::nullopt;
    return integralValue(*value);
}

std::optional<double> optionalNumber(const nlohmann::ordered_json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

namespace {

const nlohmann::ordered_json* presentMember(const nlohmann::ordered_json& object,
                                            std::string_view key) {
    if (!object.is_object()) throw JsonRecordError("expected a JSON object");
    const auto* value = member(object, key);
    return value && !value->is_null() ? value : nullptr;
}

} // namespace

std::optional<bool> nullableBool(const nlohmann::ordered_json& object, std::string_view key) {
    const auto* value = presentMember(object, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) wrongType(key, "a boolean");
    return value->get<bool>();
}

std::optional<std::string> nullableString(const nlohmann::ordered_json& object,
                                          std::string_view key) {
    const auto* value = presentMember(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) wrongType(key, "a string");
    return value->get<std::string>();
}

std::optional<std::int64_t> nullableInteger(const nlohmann::ordered_json& object,
                                            std::string_view key) {
    const auto* value = presentMember(object, key);
    if (!value) return std::nullopt;
    const auto integer = integralValue(*value);
    if (!integer) wrongType(key, "an integer");
    return integer;
}

std::optional<double> nullableNumber(const nlohmann::ordered_json& object, std::string_view key) {
    const auto* value = presentMember(object, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) wrongType(key, "a number");
    return value->get<double>();
}

double checkedInRange(double value, std::string_view key, const NumberRange& range) {
    if (range.contains(value)) return value;
    const std::string lower = shortestDouble(range.min);
    const std::string upper = shortestDouble(range.max);
    throw JsonRecordError(
        range.aboveMin
            ? fmt::format("member \"{}\" is {}; it must be above {} and at most {}", key,
                          shortestDouble(value), lower, upper)
            : fmt::format("member \"{}\" is {}; it must be from {} to {}", key,
                          shortestDouble(value), lower, upper));
}

std::int64_t checkedInRange(std::int64_t value, std::string_view key, std::int64_t min,
                            std::int64_t max) {
    if (value >= min && value <= max) return value;
    throw JsonRecordError(
        fmt::format("member \"{}\" is {}; it must be from {} to {}", key, value, min, max));
}

double requireNumberIn(const nlohmann::ordered_json& object, std::string_view key,
                       const NumberRange& range) {
    return checkedInRange(requireNumber(object, key), key, range);
}

std::int64_t requireIntegerIn(const nlohmann::ordered_json& object, std::string_view key,
                              std::int64_t min, std::int64_t max) {
    return checkedInRange(requireInteger(object, key), key, min, max);
}

std::optional<double> nullableNumberIn(const nlohmann::ordered_json& object,
                                       std::string_view key, const NumberRange& range) {
    auto value = nullableNumber(object, key);
    if (value) checkedInRange(*value, key, range);
    return value;
}

std::optional<std::int64_t> nullableIntegerIn(const nlohmann::ordered_json& object,
                                              std::string_view key, std::int64_t min,
                                              std::int64_t max) {
    auto value = nullableInteger(object, key);
    if (value) checkedInRange(*value, key, min, max);
    return value;
}

double finiteForJson(double value, std::string_view what) {
    if (!std::isfinite(value))
        throw JsonRecordError(fmt::format("{} is not a finite number", what));
    return value;
}

} // namespace reelkit
