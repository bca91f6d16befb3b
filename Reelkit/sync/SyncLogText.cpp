#include "sync/SyncLogText.h"

#include <fmt/format.h>

namespace reelkit {

std::string escapeLogControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\t' || (byte >= 0x20 && byte != 0x7F)) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += fmt::format("\\x{:02X}", byte);
        }
    }
    return out;
}

} // namespace reelkit
