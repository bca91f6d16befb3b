/*
 * Puts texts in one order, by the bytes of a key: the text itself when it is ASCII, otherwise what
 * MHLDiffEngine::normalizedPath makes of it. The sorts first test whether every text is ASCII and
 * then compare the texts directly. Otherwise they make each key once, sort pairs of key and text,
 * and write the texts back.
 */
#include "mhl/MHLTextOrder.h"

#include "mhl/MHLDiffEngine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace reelkit::MHLTextOrder {
bool isAscii(std::string_view text) {
    // Eight bytes at a time: every comparison of two paths asks this of both.
    std::uint64_t bits = 0;
    // A text of 10 bytes takes one word and two single bytes; an empty one takes neither loop and
    // counts as ASCII.
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        bits |= word;
    }
    for (; i < text.size(); ++i) bits |= static_cast<unsigned char>(text[i]);
    // The mask keeps the top bit of each byte: 0xC3 leaves 0x80, while 0x7A leaves nothing.
    return (bits & 0x8080808080808080ull) == 0;
}

std::string key(std::string_view text) {
    // ASCII is its own NFC form, and nearly every path is ASCII.
    if (isAscii(text)) return std::string(text);
    return MHLDiffEngine::normalizedPath(std::string(text));
}

bool less(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) return a < b;
    // An ASCII text is its own key, so this agrees with the shortcut above in mixed lists.
    return key(a) < key(b);
}

void sort(std::vector<std::string>& texts) {
    // A folder of a card is ASCII names: byte order, with no key to make.
    if (std::all_of(texts.begin(), texts.end(), [](const auto& text) { return isAscii(text); })) {
        std::sort(texts.begin(), texts.end());
        return;
    }
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(texts.size());
    for (auto& text : texts)
        keyed.emplace_back(key(text), std::move(text));
    // Texts with equal keys may end up in either order.
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    texts.clear();
    for (auto& [k, text] : keyed)
        texts.push_back(std::move(text));
}

void sortUnique(std::vector<std::string>& texts) {
    // Every path of a card, one verification: byte order, no keys to make.
    if (std::all_of(texts.begin(), texts.end(), [](const auto& text) { return isAscii(text); })) {
        std::sort(texts.begin(), texts.end());
        // unique drops only neighbours, so the sort must come first.
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
        return;
    }
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(texts.size());
    for (auto& text : texts) keyed.emplace_back(key(text), std::move(text));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    texts.clear();
    // Texts are compared here, not keys: two spellings with one key both stay.
    for (auto& [k, text] : keyed)
        if (texts.empty() || texts.back() != text) texts.push_back(std::move(text));
}

void sortUnique(std::vector<std::string_view>& texts) {
    if (std::all_of(texts.begin(), texts.end(), [](std::string_view text) { return isAscii(text); })) {
        std::sort(texts.begin(), texts.end());
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
        return;
    }
    // Only the keys are owned; the views still point into the caller's storage.
    std::vector<std::pair<std::string, std::string_view>> keyed;
    keyed.reserve(texts.size());
    for (const auto text : texts) keyed.emplace_back(key(text), text);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    texts.clear();
    for (const auto& [k, text] : keyed)
        if (texts.empty() || texts.back() != text) texts.push_back(text);
}

} // namespace reelkit::MHLTextOrder
