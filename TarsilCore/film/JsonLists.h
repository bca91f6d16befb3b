#pragma once

// Private to the frame-line core: the strict readers and writers of JSON
// lists that its records share. Failures are reelkit::JsonRecordError
// naming the key.

#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/JsonRecord.h"

namespace tarsil::detail {

/// The array under `key`; missing, null or another type fails.
inline const nlohmann::ordered_json& requireArray(const nlohmann::ordered_json& json, std::string_view key) {
    if (!json.is_object()) throw reelkit::JsonRecordError("expected a JSON object");
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        throw reelkit::JsonRecordError(fmt::format("missing member \"{}\"", key));
    if (!it->is_array()) throw reelkit::JsonRecordError(fmt::format("member \"{}\" is not an array", key));
    return *it;
}

/// The numbers of `array`, the value of `key`; any other element fails.
inline std::vector<double> numbersOf(const nlohmann::ordered_json& array, std::string_view key) {
    if (!array.is_array()) throw reelkit::JsonRecordError(fmt::format("member \"{}\" is not an array", key));
    std::vector<double> numbers;
    for (const auto& item : array) {
        if (!item.is_number())
            throw reelkit::JsonRecordError(fmt::format("member \"{}\" holds a value that is not a number", key));
        numbers.push_back(item.get<double>());
    }
    return numbers;
}

/// `values` as a JSON array; NaN or infinity fails naming `key`.
inline nlohmann::ordered_json numbersJson(const std::vector<double>& values, std::string_view key) {
    auto array = nlohmann::ordered_json::array();
    for (double value : values) array.push_back(reelkit::finiteForJson(value, key));
    return array;
}

template <class Record>
std::vector<Record> requireRecords(const nlohmann::ordered_json& json, std::string_view key) {
    std::vector<Record> records;
    for (const auto& item : requireArray(json, key)) records.push_back(Record::fromJson(item));
    return records;
}

template <class Record>
nlohmann::ordered_json recordsJson(const std::vector<Record>& records) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& record : records) array.push_back(record.toJson());
    return array;
}

} // namespace tarsil::detail
