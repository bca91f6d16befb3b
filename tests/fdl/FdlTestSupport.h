/*
 * Wraps the C interface for the tests so that what the library allocates is released: documents
 * and results sit in unique_ptr types, and take() copies a string before freeing it. Text goes in
 * through parse() and comes out through toJson(), or as a list of findings through messages() and
 * validateText().
 */
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fdl/fdl.h"

namespace fdl_test {

struct DocFree {
    void operator()(fdl_doc* doc) const { fdl_doc_free(doc); }
};
using DocPtr = std::unique_ptr<fdl_doc, DocFree>;

struct ResultFree {
    void operator()(fdl_validation_result* result) const { fdl_validation_result_free(result); }
};
using ResultPtr = std::unique_ptr<fdl_validation_result, ResultFree>;

/// Takes a string the library allocated; nothing stands for NULL.
inline std::string take(char* text, bool* wasNull = nullptr) {
    if (wasNull) *wasNull = text == nullptr;
    std::string copy = text ? text : "";
    fdl_free(text);
    return copy;
}

// A file that cannot be opened gives an empty string, not an error.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// Parses or fails the test with the reader's message.
inline DocPtr parse(std::string_view text, std::string* error = nullptr) {
    const auto result = fdl_doc_parse_json(text.data(), text.size());
    // Taken even when the caller wants no message, since the string would leak otherwise.
    const std::string message = take(result.error);
    if (error) *error = message;
    return DocPtr(result.doc);
}

// A failed write looks like an empty string here; use take() with its flag to tell.
inline std::string toJson(fdl_doc* doc, int indent = 0) { return take(fdl_doc_to_json(doc, indent)); }

inline std::vector<std::string> messages(fdl_doc* doc) {
    ResultPtr result(fdl_doc_validate(doc));
    std::vector<std::string> list;
    // The texts are copied while the result is still alive.
    for (uint32_t i = 0; i < fdl_validation_result_error_count(result.get()); ++i)
        list.emplace_back(fdl_validation_result_error_at(result.get(), i));
    return list;
}

inline std::vector<std::string> validateText(std::string_view text) {
    std::string error;
    auto doc = parse(text, &error);
    if (!doc) return {"parse failed: " + error};
    return messages(doc.get());
}

} // namespace fdl_test
