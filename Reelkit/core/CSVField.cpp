#include "core/CSVField.h"

namespace reelkit {

std::string CSVField::escape(std::string_view field) {
    // Checked byte by byte: a quote followed by a combining mark is still a
    // quote to every CSV reader.
    if (field.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(field);
    std::string quoted;
    quoted.reserve(field.size() + 2);
    quoted.push_back('"');
    for (const char c : field) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

} // namespace reelkit
