/*
 * Checks small text helpers against tables of input and exact output: module keys and names, build
 * numbers, byte sizes and CSV fields. The tests share no state and can run in any order. The CSV
 * helpers work as a pair: escape marks text that a spreadsheet would run as a formula and adds
 * quotes where the format needs them, and unescapedText removes that mark once the quotes are
 * undone.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/AppInfo.h"
#include "core/ByteSize.h"
#include "core/CSVField.h"
#include "core/ModuleID.h"

namespace reelkit {
namespace {

TEST(ModuleIDTest, KeysAndNamesRoundTripInSidebarOrder) {
    ASSERT_EQ(allModuleIDs.size(), 18u);
    EXPECT_EQ(toString(ModuleID::renderCheck), "render_check");
    EXPECT_EQ(displayName(ModuleID::sync), "Twinnel");
    EXPECT_EQ(displayName(ModuleID::settings), "Tunewell");
    EXPECT_EQ(toString(ModuleID::lensData), "preston_metadata");
    for (std::size_t i = 0; i < allModuleIDs.size(); ++i) {
        // Each enumerator's number is its place in the list, so a new module has to go into the
        // enum and the list at the same position.
        EXPECT_EQ(static_cast<std::size_t>(allModuleIDs[i]), i);
        EXPECT_EQ(moduleIDFromString(toString(allModuleIDs[i])), allModuleIDs[i]);
    }
    EXPECT_EQ(toolModuleIDs.back(), ModuleID::mhlVerify);
    // The tools must be the leading part of the full list. This form of std::equal has no end for
    // the second range, so it needs that list to be at least as long as the first.
    EXPECT_TRUE(std::equal(toolModuleIDs.begin(), toolModuleIDs.end(), allModuleIDs.begin()));
}

TEST(ModuleIDTest, LookupIsExact) {
    EXPECT_EQ(moduleIDFromString("sync"), ModuleID::sync);
    for (const char* key : {"Sync", "sync ", " sync", "", "trash", "fileComparator"})
        EXPECT_EQ(moduleIDFromString(key), std::nullopt) << key;
}

TEST(AppInfoTest, BuildNumberParsing) {
    // Spaces and tabs around the digits are dropped but a line break is not, so " 123\t" gives 123
    // and "1\n" gives 0. A number too large for 64 bits also gives 0, not the nearest limit.
    const struct {
        const char* text;
        std::int64_t number;
    } cases[] = {
        {"1", 1},          {" 123\t", 123},  {"42a", 0}, {"", 0},  {"  ", 0},
        {"-7", -7},        {"+8", 8},        {"+-8", 0}, {"1\n", 0}, {"99999999999999999999", 0},
        {"4.2", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppInfo::parseBuildNumber(c.text), c.number) << '"' << c.text << '"';
}

TEST(AppInfoTest, MissingVersionAndBuildFallBack) {
    EXPECT_EQ(AppInfo::orFallback("", "1"), "1");
    EXPECT_EQ(AppInfo::orFallback("17", "1"), "17");
    EXPECT_FALSE(AppInfo::version().empty());
    EXPECT_EQ(AppInfo::buildNumber(), AppInfo::parseBuildNumber(AppInfo::build()));
}

TEST(ByteSizeTest, StepsOf1024WithOneDecimal) {
    constexpr std::int64_t k = 1024;
    // 1,500,000 divided by 1024 twice is about 1.43, hence 1.4 MB. PB is the last unit, so the
    // largest value, just under 2^63, shows as 8192.0 PB. Negative sizes are not stepped up: -5000
    // stays in bytes.
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.0 B"},
        {1023, "1023.0 B"},
        {1024, "1.0 KB"},
        {1'500'000, "1.4 MB"},
        {k * k * k * k, "1.0 TB"},
        {k * k * k * k * k, "1.0 PB"},
        {k * k * k * k * k * k, "1024.0 PB"},
        {std::numeric_limits<std::int64_t>::max(), "8192.0 PB"},
        {-5, "-5.0 B"},
        {-5000, "-5000.0 B"},
    };
    for (const auto& c : cases) EXPECT_EQ(ByteSize::format(c.bytes), c.text) << c.bytes;
}

TEST(CSVFieldTest, QuotesOnlyWhenNeeded) {
    const struct {
        const char* field;
        const char* escaped;
    } cases[] = {
        {"", ""},
        {"\"", "\"\"\"\""},
        {"a,b", "\"a,b\""},
        {"plain text", "plain text"},
        {"  padded  ", "  padded  "},
        {"line\nbreak", "\"line\nbreak\""},
        {"cr\ronly", "\"cr\ronly\""},
        {"crlf\r\n", "\"crlf\r\n\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"\xcc\x81", "\"\"\"\xcc\x81\""}, // a quote with a combining mark still counts
    };
    for (const auto& c : cases) EXPECT_EQ(CSVField::escape(c.field), c.escaped) << c.field;
}

// A name from an imported list must never reach a spreadsheet as a formula;
// the application's own figures stay numbers.
TEST(CSVFieldTest, FormulasAreWrittenAsTextAndNumbersAsNumbers) {
    // The mark is an apostrophe, added before any quoting: "\r=1" first becomes '\r=1 and is then
    // quoted for its carriage return. A field like '=1 gets a second apostrophe, so that removing
    // one gives back the original.
    const struct {
        const char* field;
        const char* escaped;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"=", "'="},
        {"-", "'-"},
        // Figures as the application writes them.
        {"-12", "-12"},
        {"-0.25", "-0.25"},
        {"1,234", "\"1,234\""},
        // Apostrophes before a formula are kept apart from the one added.
        {"'=1", "''=1"},
        {"''-5", "'''-5"},
        {"'plain", "'plain"},
        {"'", "'"},
        // Only the first character counts.
        {"A=1", "A=1"},
        {" =1", " =1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CSVField::escape(c.field), c.escaped) << c.field;
        // What a reader of the application's own files gets back.
        std::string cell = c.escaped;
        // Undoes the quoting by hand, as unescapedText only removes the mark. The search resumes
        // at at + 1, past the quote that was kept, so four quotes in a row become two and not one.
        if (cell.starts_with('"')) {
            cell = cell.substr(1, cell.size() - 2);
            for (auto at = cell.find("\"\""); at != std::string::npos; at = cell.find("\"\"", at + 1))
                cell.erase(at, 1);
        }
        EXPECT_EQ(CSVField::unescapedText(cell), c.field) << c.field;
    }
}

// Every way a decimal number is written stays a number a spreadsheet reads
// as one; whatever only begins like one is text.
TEST(CSVFieldTest, EveryFormOfANumberStaysANumber) {
    std::vector<std::string> numbers;
    for (const char* sign : {"", "+", "-"})
        for (const char* mantissa : {"1", "12", "1.", "1.5", ".5", "0.25"})
            for (const char* exponent : {"", "e3", "E3", "e-3", "e+3", "E-12"})
                numbers.push_back(std::string(sign) + mantissa + exponent);
    // All 108 combinations are free of commas, quotes and line breaks, so any change would come
    // from the formula mark.
    for (const auto& number : numbers) EXPECT_EQ(CSVField::escape(number), number) << number;
    // Each starts with a sign but is not a decimal number from end to end. The forms -inf, -nan
    // and -0x10 are ones that strtod accepts, so a check built on it alone would let them through
    // unmarked.
    for (const char* text : {"+", "-", "-.", "+.", "-e3", "-1e", "-1e+", "--1", "+-1", "-1e5x", "-inf", "-nan",
                             "+Infinity", "-0x10", "- 1", "-1 ", "-1e3.5", "-1.2.3", "+1-1", "-1e3=A1"}) {
        EXPECT_EQ(CSVField::escape(text), "'" + std::string(text)) << text;
        EXPECT_EQ(CSVField::unescapedText(CSVField::escape(text)), text) << text;
    }
}

} // namespace
} // namespace reelkit
