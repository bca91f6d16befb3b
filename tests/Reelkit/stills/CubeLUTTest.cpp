#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stills/lut_burn_in/CubeLUT.h"

namespace reelkit {
namespace {

using Kind = CubeLUTParseError::Kind;

// `rows` identity-ish rows of "0 0 0".
std::string rows(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "0 0.5 1\n";
    return out;
}

struct Failure { Kind kind; std::string message; };

Failure failureOf(const std::string& text) {
    try {
        CubeLUTParser::parse(text);
    } catch (const CubeLUTParseError& e) {
        return {e.kind(), e.what()};
    }
    ADD_FAILURE() << "parsed: " << text;
    return {};
}

TEST(CubeLUTParser, ReadsAThreeDTable) {
    const auto lut = CubeLUTParser::parse("# made on set\n#\n  #  grade  \nTITLE \"Show LUT\"\n"
                                          "lut_3d_size 2\n" + rows(7) + "# late\n1 1 1\n");
    EXPECT_EQ(lut.title, "Show LUT");
    EXPECT_EQ(lut.dimension, (CubeLUT::Dimension{CubeLUT::Kind::threeD, 2}));
    ASSERT_EQ(lut.values.size(), 24u);
    EXPECT_EQ(lut.values[1], 0.5f);
    EXPECT_EQ(lut.values[21], 1.0f);
    EXPECT_EQ(lut.headerComments, (std::vector<std::string>{"made on set", "", "grade"}));
    EXPECT_EQ(lut.domainMin, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(lut.domainMax, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(lut.sizeLabel(), "2\u00D72\u00D72");
}

TEST(CubeLUTParser, KeywordsTitlesAndDomains) {
    const auto bare = CubeLUTParser::parse("TITLE\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
    EXPECT_EQ(bare.title, std::string());
    EXPECT_EQ(bare.dimension, (CubeLUT::Dimension{CubeLUT::Kind::oneD, 2}));
    EXPECT_FALSE(CubeLUTParser::parse("LUT_1D_SIZE 2\n0 0 0\n1 1 1\n").title.has_value());
    EXPECT_EQ(CubeLUTParser::parse("TITLE \"a\"\nTITLE b c\nLUT_1D_SIZE 2\n" + rows(2)).title, "b c");
    EXPECT_EQ(CubeLUTParser::parse("TITLE \"\nLUT_1D_SIZE 2\n" + rows(2)).title, "\"");

    const auto ranged = CubeLUTParser::parse("LUT_3D_SIZE 2\n" + rows(8) + "LUT_1D_INPUT_RANGE 0 4\n");
    EXPECT_EQ(ranged.domainMax, (std::array<float, 3>{4, 4, 4}));
    const auto domain = CubeLUTParser::parse("DOMAIN_MIN -1 0 0.5\nDOMAIN_MAX 2 3 4\nLUT_1D_SIZE 2\n" + rows(2));
    EXPECT_EQ(domain.domainMin, (std::array<float, 3>{-1, 0, 0.5f}));
    EXPECT_EQ(domain.domainMax, (std::array<float, 3>{2, 3, 4}));
    // "+", hexadecimal and exponents read as the C library reads them; an
    // unknown keyword is ignored.
    const auto numbers = CubeLUTParser::parse("LUT_1D_SIZE +2\n+0.5 0x1p-1 5e-1\n1 1 1\nCUSTOM thing\n");
    EXPECT_EQ(numbers.values, (std::vector<float>{0.5f, 0.5f, 0.5f, 1, 1, 1}));
    EXPECT_EQ(CubeLUTParser::parse("LUT_1D_SIZE 65536\n" + rows(65536)).sizeLabel(), "1D \u00B7 65536");
    EXPECT_EQ(CubeLUTParser::parse("\xEF\xBB\xBFLUT_1D_SIZE 2\n" + rows(2)).values.size(), 6u);
}

TEST(CubeLUTParser, ACommentMayEndAnyLine) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> title;
        std::vector<float> values;
        std::array<float, 3> domainMax;
    };
    const std::string rowsAfter = "0 0 0\n1 1 1\n";
    const Case cases[] = {
        {"rows", "LUT_1D_SIZE 2\n0 0 0 # black\n1 1 1\t#white\n", std::nullopt, {0, 0, 0, 1, 1, 1}, {1, 1, 1}},
        {"glued to a value", "LUT_1D_SIZE 2\n0 0 0#black\n1 1 1 ##\n", std::nullopt, {0, 0, 0, 1, 1, 1},
         {1, 1, 1}},
        {"size line", "LUT_1D_SIZE 2 # two rows\n" + rowsAfter, std::nullopt, {0, 0, 0, 1, 1, 1}, {1, 1, 1}},
        {"domain lines", "DOMAIN_MIN 0 0 0 # lo\nDOMAIN_MAX 2 2 2 # hi\nLUT_1D_SIZE 2\n" + rowsAfter, std::nullopt,
         {0, 0, 0, 1, 1, 1}, {2, 2, 2}},
        {"input range", "LUT_1D_INPUT_RANGE 0 4 # log\nLUT_1D_SIZE 2\n" + rowsAfter, std::nullopt,
         {0, 0, 0, 1, 1, 1}, {4, 4, 4}},
        {"quoted title", "TITLE \"Show LUT\" # v2\nLUT_1D_SIZE 2\n" + rowsAfter, "Show LUT", {0, 0, 0, 1, 1, 1},
         {1, 1, 1}},
        // A "#" inside the quotes or in an unquoted title is its text.
        {"# in quotes", "TITLE \"Show #3\"\nLUT_1D_SIZE 2\n" + rowsAfter, "Show #3", {0, 0, 0, 1, 1, 1},
         {1, 1, 1}},
        {"# unquoted", "TITLE Show #3\nLUT_1D_SIZE 2\n" + rowsAfter, "Show #3", {0, 0, 0, 1, 1, 1}, {1, 1, 1}},
        // The quotes mark the title and the "#" a comment, wherever text
        // follows the quotes.
        {"text after the quotes", "TITLE \"A\" B # c\nLUT_1D_SIZE 2\n" + rowsAfter, "A B", {0, 0, 0, 1, 1, 1},
         {1, 1, 1}},
        {"quotes inside the quotes", "TITLE \"Look \"Night\"\" # v3\nLUT_1D_SIZE 2\n" + rowsAfter,
         "Look \"Night\"", {0, 0, 0, 1, 1, 1}, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lut = CubeLUTParser::parse(c.text);
        EXPECT_EQ(lut.title, c.title);
        EXPECT_EQ(lut.values, c.values);
        EXPECT_EQ(lut.domainMax, c.domainMax);
        EXPECT_TRUE(lut.headerComments.empty());
    }
    // A whole 33-point cube whose every row carries a note.
    std::string cube = "LUT_3D_SIZE 33\n";
    for (int i = 0; i < 33 * 33 * 33; ++i) cube += "0.1 0.2 0.3 # row\n";
    EXPECT_EQ(CubeLUTParser::parse(cube).values.size(), 3u * 33 * 33 * 33);
}

TEST(CubeLUTParser, LineBreaksNumberLinesAlike) {
    for (const std::string brk : {"\n", "\r\n", "\r", "\v", "\f", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        const std::string text = "LUT_1D_SIZE 2" + brk + brk + "# c" + brk + "0 0 0" + brk + "0 x 0" + brk;
        EXPECT_EQ(failureOf(text).message, "Line 5 is not a valid LUT entry: 0 x 0") << testing::PrintToString(brk);
    }
    // Unicode spaces separate nothing but are trimmed at the ends.
    EXPECT_EQ(CubeLUTParser::parse("\xE3\x80\x80LUT_1D_SIZE 2\xC2\xA0\n" + rows(2)).values.size(), 6u);
}

TEST(CubeLUTParser, EachFailureNamesItsCause) {
    const std::string emDash = "\u2014";
    struct Case { std::string text; Kind kind; std::string message; };
    const Case cases[] = {
        {" \t\n\r\n ", Kind::emptyFile, "The LUT file is empty."},
        {"\xEF\xBB\xBF", Kind::emptyFile, "The LUT file is empty."},
        {"", Kind::emptyFile, "The LUT file is empty."},
        {"LUT_3D_SIZE 1\n", Kind::invalidSize, "Invalid LUT size line: LUT_3D_SIZE 1"},
        {"LUT_3D_SIZE 257\n", Kind::invalidSize, "Invalid LUT size line: LUT_3D_SIZE 257"},
        {"  LUT_3D_SIZE 33 33  \n", Kind::invalidSize, "Invalid LUT size line: LUT_3D_SIZE 33 33"},
        {"LUT_3D_SIZE 33.0\n", Kind::invalidSize, "Invalid LUT size line: LUT_3D_SIZE 33.0"},
        {"LUT_1D_SIZE 65537\n", Kind::invalidSize, "Invalid LUT size line: LUT_1D_SIZE 65537"},
        {"LUT_1D_SIZE 99999999999999999999999\n", Kind::invalidSize,
         "Invalid LUT size line: LUT_1D_SIZE 99999999999999999999999"},
        {"LUT_1D_SIZE -\n", Kind::invalidSize, "Invalid LUT size line: LUT_1D_SIZE -"},
        {"LUT_3D_SIZE 2\n0.1 0.2 0.3 0.4 # note\n", Kind::wrongComponentCount,
         "Line 2 has 4 values " + emDash + " each LUT entry needs exactly 3 (R G B)."},
        // A failing line is quoted as written, its comment included.
        {"LUT_1D_SIZE 2\n0 0 0\n1 x 1 # white\n", Kind::invalidLine,
         "Line 3 is not a valid LUT entry: 1 x 1 # white"},
        {"LUT_3D_SIZE 1 # tiny\n", Kind::invalidSize, "Invalid LUT size line: LUT_3D_SIZE 1 # tiny"},
        {"\n\n\n\n\nLUT_3D_SIZE 2\n0.1 abc 0.3\n", Kind::invalidLine,
         "Line 7 is not a valid LUT entry: 0.1 abc 0.3"},
        {"0 inf 0\n", Kind::invalidLine, "Line 1 is not a valid LUT entry: 0 inf 0"},
        {"0 1e50 0\n", Kind::invalidLine, "Line 1 is not a valid LUT entry: 0 1e50 0"},
        {"DOMAIN_MIN 0 0\n", Kind::invalidLine, "Line 1 is not a valid LUT entry: DOMAIN_MIN 0 0"},
        {"DOMAIN_MAX 0 nan 0\n", Kind::invalidLine,
         "Line 1 is not a valid LUT entry: DOMAIN_MAX 0 nan 0"},
        {"LUT_3D_INPUT_RANGE 0\n", Kind::invalidLine,
         "Line 1 is not a valid LUT entry: LUT_3D_INPUT_RANGE 0"},
        {"LUT_3D_SIZE 2\n" + rows(7), Kind::dataCountMismatch,
         "LUT table is incomplete: expected 8 rows, found 7."},
        {"LUT_1D_SIZE 2\n" + rows(3), Kind::dataCountMismatch,
         "LUT table has too many rows: expected 2, found 3."},
        {"LUT_3D_SIZE 33\n" + rows(33 * 33 * 33 - 1), Kind::dataCountMismatch,
         "LUT table is incomplete: expected 35937 rows, found 35936."},
        // A row that does not read, anywhere in the table, is named with its
        // line, never skipped to leave the table short.
        {"LUT_3D_SIZE 17\n" + rows(98) + "nan 0.2 0.3\n" + rows(4814), Kind::invalidLine,
         "Line 100 is not a valid LUT entry: nan 0.2 0.3"},
        {"LUT_3D_SIZE 17\n" + rows(98) + "0.1;0.2;0.3\n" + rows(4814), Kind::invalidLine,
         "Line 100 is not a valid LUT entry: 0.1;0.2;0.3"},
        {"LUT_3D_SIZE 17\n" + rows(98) + "0.1,0.2,0.3\n" + rows(4814), Kind::invalidLine,
         "Line 100 is not a valid LUT entry: 0.1,0.2,0.3"},
        {"LUT_3D_SIZE 17\n" + rows(98) + "-inf 0 0\n" + rows(4814), Kind::invalidLine,
         "Line 100 is not a valid LUT entry: -inf 0 0"},
        {"LUT_1D_SIZE 2\n0 0 0\n.5 .5\n", Kind::wrongComponentCount,
         "Line 3 has 2 values " + emDash + " each LUT entry needs exactly 3 (R G B)."},
        {rows(8), Kind::missingSize,
         "No LUT_3D_SIZE or LUT_1D_SIZE line " + emDash + " not a valid .cube file."},
        {"LUT_3D_SIZE 2\nLUT_1D_SIZE 8\n" + rows(8), Kind::conflictingSize,
         "File declares both LUT_3D_SIZE and LUT_1D_SIZE " + emDash + " only one is allowed."},
        {"DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 0\nLUT_1D_SIZE 2\n" + rows(2), Kind::invalidDomain,
         "DOMAIN_MIN must be less than DOMAIN_MAX on every channel."},
        // Rows written with decimal commas would otherwise read as unknown
        // keywords and leave the table empty.
        {"LUT_1D_SIZE 2\n0,0 0,5 1,0\n1 1 1\n", Kind::decimalComma,
         "Line 2 holds a comma where a decimal point belongs: 0,0 0,5 1,0"},
        {"LUT_1D_SIZE 2\n0 0 0\n1 0,5 1\n", Kind::decimalComma,
         "Line 3 holds a comma where a decimal point belongs: 1 0,5 1"},
        {"DOMAIN_MAX 1 1 1,5\n", Kind::decimalComma,
         "Line 1 holds a comma where a decimal point belongs: DOMAIN_MAX 1 1 1,5"},
        {"LUT_1D_SIZE 2\n0 0 0\n1 a,b 1\n", Kind::invalidLine,
         "Line 3 is not a valid LUT entry: 1 a,b 1"},
        // A cube the bake cannot use is refused at its size line.
        {"TITLE big\n\nLUT_3D_SIZE 129\n", Kind::cubeTooLarge,
         "Line 3: LUT cube size 129 exceeds the maximum this tool can bake (128)."},
    };
    for (const auto& c : cases) {
        const auto failure = failureOf(c.text);
        EXPECT_EQ(failure.kind, c.kind) << c.message;
        EXPECT_EQ(failure.message, c.message);
    }
    EXPECT_STREQ(CubeLUTParseError::cannotRead("/x/a.cube").what(), "Could not read LUT file: /x/a.cube");
}

// The text as a text editor saves it in UTF-16.
std::string utf16(const std::u16string& text, bool little, bool mark) {
    std::string out;
    const auto put = [&](char16_t unit) {
        const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
        out += little ? lo : hi;
        out += little ? hi : lo;
    };
    if (mark) put(u'\uFEFF');
    for (const char16_t unit : text) put(unit);
    return out;
}

// UTF-16 says its byte order by its mark, or by the NULs every ASCII
// character of a LUT puts on one side of its pair.
TEST(CubeLUTParser, ReadsUtf16TextWithOrWithoutItsMark) {
    const std::u16string text = u"TITLE \"Gr\u00FCn \U0001F3AC\"\r\nLUT_1D_SIZE 2\r\n0 0 0\r\n1 1 1\r\n";
    for (const bool little : {true, false}) {
        for (const bool mark : {true, false}) {
            SCOPED_TRACE(testing::Message() << "little " << little << ", mark " << mark);
            const auto lut = CubeLUTParser::parse(utf16(text, little, mark));
            EXPECT_EQ(lut.title, "Gr\u00FCn \U0001F3AC");
            EXPECT_EQ(lut.values, (std::vector<float>{0, 0, 0, 1, 1, 1}));
        }
    }
    // A lone surrogate or a cut-off last character does not decode.
    for (const std::string& bad :
         {utf16(u"LUT_1D_SIZE 2\n\xD800", true, true), utf16(u"LUT_1D_SIZE 2\n", true, true) + "0"}) {
        const auto failure = failureOf(bad);
        EXPECT_EQ(failure.kind, Kind::invalidEncoding);
        EXPECT_EQ(failure.message, "The LUT file is not UTF-8 text: line 2 is UTF-16 with a malformed character. "
                                   "Save it as UTF-8 and open it again.");
    }
}

TEST(CubeLUTParser, DeclaredSizeAllocatesNothing) {
    // A 20-byte file may claim a long curve; it must fail on its rows, not
    // reserve room for them.
    EXPECT_EQ(failureOf("LUT_1D_SIZE 65536\n0 0 0").message,
              "LUT table is incomplete: expected 65536 rows, found 1.");
}

TEST(CubeLUTParser, ACubeTooLargeToBakeStopsAtItsSizeLine) {
    // The rows after the size line are never read: a malformed one would
    // otherwise be the error reported.
    const auto failure = failureOf("# 256-point cube\nLUT_3D_SIZE 256\n0 0 0\nnot a row\n");
    EXPECT_EQ(failure.kind, Kind::cubeTooLarge);
    EXPECT_EQ(failure.message,
              "Line 2: LUT cube size 256 exceeds the maximum this tool can bake (128).");
    EXPECT_EQ(failureOf("LUT_3D_SIZE 128\n0 0 0\n").kind, Kind::dataCountMismatch);
}

} // namespace
} // namespace reelkit
