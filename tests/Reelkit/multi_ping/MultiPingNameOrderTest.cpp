/*
 * Checks two text orders by sorting small lists: a general comparison that ignores case and
 * accents, and the device-name order built on tokens. Both read digit runs as numbers, but they
 * differ on letters: "AB" precedes "B" in the first, while the second puts a shorter run first
 * when it comes later in a name.
 */
#include "multi_ping/model/MultiPingNameOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace reelkit;

namespace {

using Strings = std::vector<std::string>;

// The sort is stable, so names that compare equal keep their input order. Most inputs are
// therefore given out of order, where a comparison that always ties would fail.
Strings sortedBy(Strings names, int (*compare)(std::string_view, std::string_view)) {
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string& a, const std::string& b) { return compare(a, b) < 0; });
    return names;
}

int nameOrder(std::string_view a, std::string_view b) {
    return MultiPingNameOrder::compare(a, b);
}

TEST(LocalizedStandardCompare, IgnoresCaseAndAccentsAndReadsDigitRunsByValue) {
    EXPECT_EQ(sortedBy({"Stage 10", "stage 2", "Cart"}, localizedStandardCompare),
              (Strings{"Cart", "stage 2", "Stage 10"}));
    EXPECT_EQ(sortedBy({"en10", "en2", "en0"}, localizedStandardCompare),
              (Strings{"en0", "en2", "en10"}));
    EXPECT_EQ(sortedBy({"\u00e9cole", "Ecole", "f"}, localizedStandardCompare),
              (Strings{"Ecole", "\u00e9cole", "f"}));
    EXPECT_LT(localizedStandardCompare("AB", "B"), 0);
    EXPECT_LT(localizedStandardCompare("a007", "a8"), 0);
    // Texts that tie fold-wise are still ordered, so sorts are total.
    EXPECT_NE(localizedStandardCompare("cam", "CAM"), 0);
    EXPECT_EQ(localizedStandardCompare("cam", "cam"), 0);
    // Swapping the arguments must flip the sign, which sorting relies on.
    EXPECT_EQ(localizedStandardCompare("cam", "CAM"), -localizedStandardCompare("CAM", "cam"));
}

TEST(MultiPingNameOrder, OrdersNamesNaturally) {
    struct Case {
        Strings input;
        Strings expected;
    };
    // An opening run of letters compares alphabetically (AB before B), a later one by length
    // first: B, Z, AA, Color.
    const std::vector<Case> cases{
        {{"CAM 10", "CAM 2"}, {"CAM 2", "CAM 10"}},
        {{"CAM 1 Color", "CAM 1 AA", "CAM 1 Z", "CAM 1 B"},
         {"CAM 1 B", "CAM 1 Z", "CAM 1 AA", "CAM 1 Color"}},
        {{"B", "AB"}, {"AB", "B"}},
        {{"X AB", "X B"}, {"X B", "X AB"}},
        {{"Alpha", "9 Lives", ""}, {"", "9 Lives", "Alpha"}},
        {{"switch-10", "switch-2"}, {"switch-2", "switch-10"}},
        // 19 digits: only the first 18 count, so these two tie on value and
        // fall back to the whole texts.
        {{"N 1234567890123456789", "N 1234567890123456781", "N 99"},
         {"N 99", "N 1234567890123456781", "N 1234567890123456789"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sortedBy(c.input, nameOrder), c.expected);
}

TEST(MultiPingNameOrder, TokensFollowUserPerceivedCharacters) {
    const auto tokens = MultiPingNameOrder::tokens("  Cam\u0301 12-b \r\n");
    // Outer whitespace is dropped, leaving the name, a space, 12, the hyphen and b. The combining
    // accent stays with its letter instead of starting a token.
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens[0].text, "Cam\u0301");
    EXPECT_EQ(tokens[0].kind, MultiPingNameOrder::Kind::letters);
    EXPECT_EQ(tokens[2].value, 12);
    EXPECT_EQ(tokens[3].kind, MultiPingNameOrder::Kind::other);
}

} // namespace
