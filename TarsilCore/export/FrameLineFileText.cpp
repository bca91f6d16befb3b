/*
 * Escapes text for XML in a single pass over the input, so the ampersand of an inserted entity is
 * not escaped again: "a<b" becomes "a&lt;b".
 */
#include "export/FrameLineFileText.h"

namespace tarsil::FrameLineFileText {

std::string xmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace tarsil::FrameLineFileText
