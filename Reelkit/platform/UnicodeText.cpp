#include "platform/UnicodeText.h"

#include <utility>

#include <utf8proc.h>

namespace reelkit {
namespace {

bool isSpaceOrTab(utf8proc_int32_t scalar) {
    return scalar == '\t' || utf8proc_category(scalar) == UTF8PROC_CATEGORY_ZS;
}

/// The scalar that starts at `at` and its length; a malformed byte counts
/// as one byte that is not a space.
std::pair<utf8proc_int32_t, std::size_t> scalarAt(std::string_view text, std::size_t at) {
    utf8proc_int32_t scalar = -1;
    const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                         static_cast<utf8proc_ssize_t>(text.size() - at), &scalar);
    if (length <= 0) return {-1, 1};
    return {scalar, static_cast<std::size_t>(length)};
}

} // namespace

std::string_view trimSpacesAndTabs(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [scalar, length] = scalarAt(text, begin);
        if (!isSpaceOrTab(scalar)) break;
        begin += length;
    }
    // Walk forward keeping the end of the last scalar that is not a space,
    // since UTF-8 cannot be read backwards without care.
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        const auto [scalar, length] = scalarAt(text, at);
        at += length;
        if (!isSpaceOrTab(scalar)) end = at;
    }
    return text.substr(begin, end - begin);
}

} // namespace reelkit
