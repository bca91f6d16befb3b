#include <gtest/gtest.h>

#include "platform/RegexPattern.h"
#include "platform/UTF8Text.h"

namespace reelkit {
namespace {

TEST(UnicodeTextTest, TrimsSpacesAndTabsButKeepsLineBreaks) {
    const struct {
        const char* text;
        const char* trimmed;
    } cases[] = {
        {"  ND 0.6  ", "ND 0.6"},
        {"\t1/48\t", "1/48"},
        {"\u00A0\u2009180\u3000", "180"},  // no-break, thin and ideographic spaces
        {"1/48\n", "1/48\n"},
        {"\n 24", "\n 24"},
        {"   ", ""},
        {"", ""},
        {"a \u00A0 b", "a \u00A0 b"},
        {"\xFF x \xFF", "\xFF x \xFF"},  // malformed bytes are kept, not skipped
    };
    for (const auto& c : cases) EXPECT_EQ(trimSpacesAndTabs(c.text), c.trimmed) << c.text;
}

TEST(RegexPatternTest, MatchesLikeICU) {
    const RegexPattern nd(R"(^(?:nd\s*)?([0-9]*\.?[0-9]+)$)", RegexPattern::Case::insensitive);
    ASSERT_TRUE(nd.valid());
    EXPECT_EQ(nd.captures("ND 0.6"), (std::vector<std::string>{"ND 0.6", "0.6"}));
    EXPECT_EQ(nd.captures("nd\u00A0.9").value_or(std::vector<std::string>{}).at(1), ".9") << "\\s takes Unicode spaces";
    EXPECT_FALSE(nd.matches("-0.3"));

    // `$` also matches before one final line break of any kind.
    const RegexPattern fraction(R"(^1\s*/\s*(\d+)$)");
    EXPECT_TRUE(fraction.matches("1/48\n"));
    EXPECT_TRUE(fraction.matches("1/48\r\n"));
    EXPECT_FALSE(fraction.matches("1/48\n\n"));

    const RegexPattern optionalGroup("a(b)?c");
    EXPECT_EQ(optionalGroup.captures("ac"), (std::vector<std::string>{"ac", ""}));

    const RegexPattern broken("(unclosed");
    EXPECT_FALSE(broken.valid());
    EXPECT_FALSE(broken.matches("(unclosed"));
}

} // namespace
} // namespace reelkit
