#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "platform/TextFormat.h"

namespace reelkit {
namespace {

TEST(TextFormatTest, ShortestDoubleRoundTripsAndIgnoresLocale) {
    // A locale with a decimal comma must not leak into text for peers.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (Debian locales-all), so a decimal comma cannot be tried";
    ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},       {1.0, "1"},          {-0.0, "-0"},     {2.5e-8, "2.5e-08"},
        {1e300, "1e+300"}, {123456.75, "123456.75"}, {NAN, "nan"}, {-INFINITY, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortestDouble(c.value), c.text) << c.text;
    std::setlocale(LC_ALL, "C");
}

TEST(TextFormatTest, FixedDecimalRoundsLikePrintf) {
    EXPECT_EQ(fixedDecimal(1.25, 1), "1.2");
    EXPECT_EQ(fixedDecimal(1.35, 1), "1.4");
    EXPECT_EQ(fixedDecimal(1023.0, 1), "1023.0");
    EXPECT_EQ(fixedDecimal(-2.0, 0), "-2");
}

TEST(TextFormatTest, TrimmedDecimalDropsTrailingZerosAndNegativeZero) {
    struct Case {
        double value;
        int decimals;
        const char* expected;
    };
    for (const Case& c : {Case{1.5, 3, "1.5"}, Case{2.0, 3, "2"}, Case{1234.5678, 3, "1234.568"},
                          Case{-0.0004, 3, "0"}, Case{-0.0, 3, "0"}, Case{1.0 / 3, 3, "0.333"},
                          Case{1.0 / 3, 9, "0.333333333"}, Case{-2.5, 0, "-2"}, Case{100, 2, "100"},
                          Case{-12.3400, 3, "-12.34"}})
        EXPECT_EQ(compactDecimal(c.value, c.decimals), c.expected) << c.value << " " << c.decimals;
}

TEST(TextFormatTest, IsoUtcTimestampHasWholeSecondsAndZ) {
    using namespace std::chrono;
    const sys_seconds when = sys_days{2026y / December / 14} + 8h + 5min + 9s;
    EXPECT_EQ(isoUtcTimestamp(when + 999ms), "2026-12-14T08:05:09Z");
    EXPECT_EQ(isoUtcTimestamp(sys_days{1999y / January / 1}), "1999-01-01T00:00:00Z");
}

TEST(TextFormatTest, ParseDoubleCAcceptsWhatStrtodAcceptsWholly) {
    EXPECT_EQ(parseDoubleC("1.5"), 1.5);
    EXPECT_EQ(parseDoubleC("+2"), 2.0);
    EXPECT_EQ(parseDoubleC("0x10"), 16.0);
    EXPECT_EQ(parseDoubleC("  -3e2"), -300.0);
    EXPECT_TRUE(std::isinf(*parseDoubleC("inf")));
    EXPECT_FALSE(parseDoubleC(""));
    EXPECT_FALSE(parseDoubleC("1,5"));
    EXPECT_FALSE(parseDoubleC("12px"));
    EXPECT_FALSE(parseDoubleC("abc"));
}

TEST(TextFormatTest, ParseWholeDoubleCRefusesLeadingBlanksAndNul) {
    EXPECT_EQ(parseWholeDoubleC("-3e2"), -300.0);
    EXPECT_EQ(parseWholeDoubleC("0x10"), 16.0);
    const std::string_view texts[] = {" 1", "\t1", "\n1", "1 ", "", std::string_view("1\0" "2", 3)};
    for (const std::string_view text : texts)
        EXPECT_FALSE(parseWholeDoubleC(text)) << text;
}

} // namespace
} // namespace reelkit
