#pragma once

#include <string_view>

namespace reelkit {

/// The order of names in lists (the file manager's): letters without regard
/// to case or accents, runs of ASCII digits by their value ("still_9" before
/// "still_10", "stage 2" before "Stage 10"); texts that still tie are ordered
/// by their raw bytes, so the order is total. Negative when `a` goes first,
/// 0 only for equal texts.
int localizedStandardCompare(std::string_view a, std::string_view b);

/// localizedStandardCompare as a "less" for sorting.
struct NameOrderLess {
    bool operator()(std::string_view a, std::string_view b) const {
        return localizedStandardCompare(a, b) < 0;
    }
};

} // namespace reelkit
