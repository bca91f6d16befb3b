/*
 * Checks the conversion between numbers and text in both directions: grouped numbers in a locale's
 * style, fixed decimals that ignore the locale, and durations typed as minutes or as hours and
 * minutes. The styles come from Qt locales, with hand-made ones where a grouping rule has to be
 * pinned down exactly. The last test joins the two directions by formatting a number, parsing the
 * text and formatting it again.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <cmath>

#include "planner/CardwiseFormat.h"
#include "planner/CardwiseLocale.h"

namespace reelkit {
namespace {

// The case tables point at these styles, so they are kept at namespace scope.
const CardwiseNumberStyle englishStyle = cardwiseNumberStyle(QLocale(QLocale::English, QLocale::UnitedStates));
const CardwiseNumberStyle germanStyle = cardwiseNumberStyle(QLocale(QLocale::German, QLocale::Germany));
const CardwiseNumberStyle frenchStyle = cardwiseNumberStyle(QLocale(QLocale::French, QLocale::France));

TEST(CardwiseFormatTest, StylesComeFromTheLocale) {
    EXPECT_EQ(englishStyle, (CardwiseNumberStyle{".", ",", 3, 3, 1}));
    EXPECT_EQ(germanStyle.decimalSeparator, ",");
    EXPECT_EQ(germanStyle.groupSeparator, ".");
    EXPECT_EQ(frenchStyle.decimalSeparator, ",");
    // The French separator is a kind of space that differs between releases of the locale data, so
    // it is compared with what Qt reports and not with a fixed character.
    EXPECT_EQ(frenchStyle.groupSeparator, QLocale(QLocale::French, QLocale::France).groupSeparator().toStdString());
    const auto indian = cardwiseNumberStyle(QLocale(QLocale::Hindi, QLocale::India));
    EXPECT_EQ(indian.primaryGroupSize, 3);
    EXPECT_EQ(indian.secondaryGroupSize, 2);
}

// Ties are judged on the short decimal form, not on the stored binary value: 2.675 is stored
// slightly below the half, yet counts as a tie and goes to the even 2.68, while 0.125 goes to
// 0.12. Trailing zeros are dropped, so 99.95 at one place carries to "100". A result of zero loses
// its minus sign, and -1 places acts like 0.
TEST(CardwiseFormatTest, NumberRoundsHalfToEvenOnTheDecimalDigits) {
    const struct {
        double x;
        int places;
        const char* text;
    } cases[] = {
        {1200, 0, "1,200"},          {23.976, 3, "23.976"},     {25, 3, "25"},
        {0.125, 2, "0.12"},          {2.675, 2, "2.68"},        {1234.5678, 3, "1,234.568"},
        {0.5, 0, "0"},               {1.5, 0, "2"},             {2.5, 0, "2"},
        {2.5000001, 0, "3"},         {999.9995, 3, "1,000"},    {-1234.5, 0, "-1,234"},
        {-0.001, 2, "0"},            {-0.0, 1, "0"},            {0.000123, 5, "0.00012"},
        {1e21, 0, "1,000,000,000,000,000,000,000"},             {123, 0, "123"},
        {12.25, -1, "12"},           {NAN, 2, "nan"},           {-INFINITY, 2, "-inf"},
        {0.1 + 0.2, 3, "0.3"},       {99.95, 1, "100"},
    };
    for (const auto& c : cases) EXPECT_EQ(CardwiseFormat::number(c.x, c.places, englishStyle), c.text) << c.x;
}

TEST(CardwiseFormatTest, NumberUsesTheLocaleSeparatorsAndGrouping) {
    EXPECT_EQ(CardwiseFormat::number(1234.568, 3, germanStyle), "1.234,568");
    EXPECT_EQ(CardwiseFormat::number(1200, 0, germanStyle), "1.200");
    EXPECT_EQ(CardwiseFormat::number(1234.5, 1, frenchStyle), "1" + frenchStyle.groupSeparator + "234,5");
    // The group next to the decimal point has three digits and those further left have two.
    const CardwiseNumberStyle indian{".", ",", 3, 2, 1};
    EXPECT_EQ(CardwiseFormat::number(123456789, 0, indian), "12,34,56,789");
    // The last field is how many digits must stand before the first separator. With 2, 1234 stays
    // whole because only one would, while 12345 is split after its first two.
    const CardwiseNumberStyle spanish{",", ".", 3, 3, 2};
    EXPECT_EQ(CardwiseFormat::number(1234, 0, spanish), "1234");
    EXPECT_EQ(CardwiseFormat::number(12345, 0, spanish), "12.345");
    const CardwiseNumberStyle ungrouped{".", "", 0, 0, 1};
    EXPECT_EQ(CardwiseFormat::number(1234567.5, 1, ungrouped), "1234567.5");
}

TEST(CardwiseFormatTest, FixedAlwaysWritesAPoint) {
    // This locale writes a decimal comma in C formatting functions, so a point in the results
    // shows that the conversion does not follow it. A null result means it could not be set, and
    // the test is skipped.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (Debian locales-all)";
    EXPECT_EQ(CardwiseFormat::fixed(1.0, 2), "1.00");
    EXPECT_EQ(CardwiseFormat::fixed(1234.5, 1), "1234.5");
    EXPECT_EQ(CardwiseFormat::fixed(2.675, 2), "2.67"); // the stored value lies below the half
    // Exactly representable, so this is a true tie and goes to the even digit.
    EXPECT_EQ(CardwiseFormat::fixed(0.125, 2), "0.12");
    EXPECT_EQ(CardwiseFormat::fixed(12.0, 0), "12");
    // The C locale belongs to the whole process, so it is put back for the tests that run later.
    std::setlocale(LC_ALL, "C");
}

// Text without a colon is minutes; with one it is hours and minutes, so "1.5:30" is 1.5 * 60 + 30
// = 120. The limit of 10080 minutes, 168 hours, is itself allowed. Minutes after a colon must stay
// below 60: "0:59.5" passes and "0:60" does not. Spaces and tabs are trimmed at the ends but
// refused beside the colon, and a leading newline is refused too.
TEST(CardwiseFormatTest, ParseMinutes) {
    const struct {
        const char* text;
        std::optional<double> minutes;
    } cases[] = {
        {"90", 90},          {"1:30", 90},        {"1.5", 1.5},          {"0:59.5", 59.5},
        {"168:00", 10080},   {"168:01", {}},      {"2:75", {}},          {":30", {}},
        {"1:", {}},          {"1:30:00", {}},     {"1: 30", {}},         {"1 :30", {}},
        {" \t1:30 \t", 90},  {"  45  ", 45},      {"-5", {}},            {"10081", {}},
        {"10080", 10080},    {"", {}},            {"   ", {}},           {"abc", {}},
        {"inf", {}},         {"nan", {}},         {"1.5:30", 120},       {"-1:30", {}},
        {"1:-5", {}},        {"1e1:0", 600},      {"\n90", {}},          {"0:60", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(CardwiseFormat::parseMinutes(c.text), c.minutes) << '"' << c.text << '"';
}

// A space inside a number is accepted where the style groups with one, as a plain, no-break or
// locale-given space in French; English refuses "1 200". A percent sign is dropped without
// dividing by 100.
TEST(CardwiseFormatTest, ParseNumberFollowsTheLocale) {
    const struct {
        const CardwiseNumberStyle* style;
        std::string text;
        std::optional<double> number;
    } cases[] = {
        {&englishStyle, "1,200", 1200},       {&englishStyle, "93%", 93},        {&englishStyle, " 12.5\t", 12.5},
        {&englishStyle, "abc", {}},           {&englishStyle, "", {}},           {&englishStyle, "1e999", {}},
        {&englishStyle, "nan", {}},           {&englishStyle, "-3", -3},         {&englishStyle, "1 200", {}},
        {&germanStyle, "1.234,568", 1234.568}, {&germanStyle, "12,5%", 12.5},    {&germanStyle, "abc", {}},
        {&frenchStyle, "1 234,5", 1234.5},    {&frenchStyle, "1\u00A0234,5", 1234.5},
        {&frenchStyle, "1" + frenchStyle.groupSeparator + "234,5", 1234.5},
    };
    for (const auto& c : cases) EXPECT_EQ(CardwiseFormat::parseNumber(c.text, *c.style), c.number) << c.text;
}

TEST(CardwiseFormatTest, ShownTextReadsBackAsTheNumberShown) {
    for (const auto* style : {&englishStyle, &germanStyle, &frenchStyle}) {
        for (const double x : {0.0, 1234.5678, -98765.4321, 23.976, 1e9 + 0.5, 0.0005}) {
            const std::string shown = CardwiseFormat::number(x, 3, *style);
            const auto back = CardwiseFormat::parseNumber(shown, *style);
            ASSERT_TRUE(back) << shown;
            EXPECT_EQ(CardwiseFormat::number(*back, 3, *style), shown);
            // Three places can move a number by at most half a thousandth, and the extra 1e-9
            // covers binary rounding. The case 0.0005 uses the full allowance: it is a tie, is
            // shown as "0" and reads back as 0.
            EXPECT_NEAR(*back, x, 0.0005 + 1e-9) << shown;
        }
    }
}

} // namespace
} // namespace reelkit
