// Any bytes as an FDL document: reading either fails with a message or gives
// a document that validates, and whose canonical text, compact and indented,
// reads back to the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fdl/fdl.h"

namespace {

std::string written(fdl_doc* doc, int indent) {
    char* text = fdl_doc_to_json(doc, indent);
    std::string copy = text ? text : "";
    fdl_free(text);
    return copy;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = fdl_doc_parse_json(reinterpret_cast<const char*>(data), size);
    if (!parsed.doc) {
        if (!parsed.error) std::abort();
        fdl_free(parsed.error);
        return 0;
    }
    fdl_validation_result* result = fdl_doc_validate(parsed.doc);
    if (!result) std::abort();
    for (std::uint32_t i = 0; i < fdl_validation_result_error_count(result); ++i)
        if (!fdl_validation_result_error_at(result, i)) std::abort();
    fdl_validation_result_free(result);
    for (const int indent : {0, 2}) {
        const std::string first = written(parsed.doc, indent);
        // A string that is not UTF-8 cannot come from the reader, so every
        // read document can be written.
        if (first.empty()) std::abort();
        const auto again = fdl_doc_parse_json(first.data(), first.size());
        if (!again.doc || written(again.doc, indent) != first) std::abort();
        fdl_doc_free(again.doc);
    }
    fdl_doc_free(parsed.doc);
    return 0;
}
