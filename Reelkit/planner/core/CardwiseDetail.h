#pragma once

// Small helpers the planner's engine files share. Private to this folder.

#include <cstdint>
#include <limits>

#include <utf8proc.h>

namespace reelkit::cardwise_detail {

/// a + b, held at the 64-bit range instead of overflowing.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

/// a × b, held at the 64-bit range instead of overflowing.
inline std::int64_t saturatingMultiply(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return product;
}

/// A code point of the Unicode categories L (letters) or N (numbers).
inline bool isLetterOrNumber(std::int32_t codePoint) noexcept {
    switch (utf8proc_category(codePoint)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
        return true;
    default:
        return false;
    }
}

} // namespace reelkit::cardwise_detail
