#include <gtest/gtest.h>

#include "platform/UnicodeText.h"

namespace reelkit {
namespace {

TEST(UnicodeTextTest, TrimsEveryKindOfWhiteSpaceAtBothEnds) {
    struct Case {
        std::string text, trimmed, collapsed;
    };
    const std::vector<Case> cases = {
        {"", "", ""},
        {" \t\r\n", "", ""},
        {"  house  master \n", "house  master", "house master"},
        {"\u00A0\u2003A\u3000B\u2028", "A\u3000B", "A B"},
        {"\u0085x\u2029", "x", "x"},
        {"a\u200Bb", "a\u200Bb", "a\u200Bb"}, // zero-width space is not white space
        {"\u00E9t\u00E9 ", "\u00E9t\u00E9", "\u00E9t\u00E9"},
        {"\xFF \xFE", "\xFF \xFE", "\xFF \xFE"}, // bytes that are not UTF-8 stay
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnicodeText::trimmed(c.text), c.trimmed) << c.text;
        EXPECT_EQ(UnicodeText::collapsedWhiteSpace(c.text), c.collapsed) << c.text;
    }
}

TEST(UnicodeTextTest, UpperCasesEachCodePoint) {
    EXPECT_EQ(UnicodeText::upperCased("a001 master"), "A001 MASTER");
    EXPECT_EQ(UnicodeText::upperCased("\u00E9quipe \u03C9"), "\u00C9QUIPE \u03A9");
    EXPECT_EQ(UnicodeText::upperCased("of\u0131ine"), "OFIINE");
    EXPECT_EQ(UnicodeText::upperCased("x\xFFy"), "X\xFFY");
}

TEST(UnicodeTextTest, LowerCasesEachCodePoint) {
    EXPECT_EQ(UnicodeText::lowerCased("A001C003_PROXY"), "a001c003_proxy");
    EXPECT_EQ(UnicodeText::lowerCased("\u00C9QUIPE \u03A9"), "\u00E9quipe \u03C9");
    EXPECT_EQ(UnicodeText::lowerCased("X\xFFY"), "x\xFFy");
}

TEST(UnicodeTextTest, FirstGraphemesKeepsWholeClusters) {
    EXPECT_EQ(UnicodeText::firstGraphemes("abc", 2), "ab");
    EXPECT_EQ(UnicodeText::firstGraphemes("abc", 5), "abc");
    EXPECT_EQ(UnicodeText::firstGraphemes("abc", 0), "");
    EXPECT_EQ(UnicodeText::firstGraphemes("e\u0301x", 1), "e\u0301");
    EXPECT_EQ(UnicodeText::firstGraphemes("\r\nx", 1), "\r\n");
    EXPECT_EQ(UnicodeText::firstGraphemes("\U0001F469\u200D\U0001F467!", 1), "\U0001F469\u200D\U0001F467");
    EXPECT_EQ(UnicodeText::firstGraphemes("\xFF\xFEz", 2), "\xFF\xFE");
}

} // namespace
} // namespace reelkit
