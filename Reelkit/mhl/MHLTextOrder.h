#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reelkit {

/// The one order of texts (paths, names, patterns) in everything the MHL
/// engine sorts: ascending Unicode scalar values of the canonically
/// composed (NFC) form, which is byte order for ASCII. Text that is not
/// valid UTF-8 is compared as its bytes.
namespace MHLTextOrder {

bool less(std::string_view a, std::string_view b);

/// Sorts ascending and drops repeats.
void sortUnique(std::vector<std::string>& texts);
/// The same for views, so that texts held elsewhere need not be copied.
void sortUnique(std::vector<std::string_view>& texts);

/// Sorts ascending (std::sort with less, each text normalised once).
void sort(std::vector<std::string>& texts);

bool isAscii(std::string_view text);
/// What `less` compares of a text: the text itself when it is ASCII.
std::string key(std::string_view text);

/// Sorts `items` ascending by the text `textOf` gives of each, keeping the
/// order of items whose texts are equal; each text is normalised once.
template <typename T, typename TextOf>
void sortBy(std::vector<T>& items, TextOf textOf) {
    if (std::all_of(items.begin(), items.end(), [&](const T& item) { return isAscii(textOf(item)); })) {
        std::stable_sort(items.begin(), items.end(),
                         [&](const T& a, const T& b) { return textOf(a) < textOf(b); });
        return;
    }
    std::vector<std::pair<std::string, std::size_t>> keyed;
    keyed.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) keyed.emplace_back(key(textOf(items[i])), i);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const auto& [k, index] : keyed) sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

} // namespace MHLTextOrder

} // namespace reelkit
