#include <gtest/gtest.h>

#include "spreadsheet/SpreadsheetCSV.h"
#include "spreadsheet/SpreadsheetWorkbook.h"

namespace reelkit {
namespace {

using Fields = std::vector<std::string>;
using Record = SpreadsheetCSV::Record;

TEST(SpreadsheetCSVTest, RecordsFollowQuotesLineEndsAndLineNumbers) {
    const struct {
        const char* name;
        std::string text;
        std::vector<Record> expected;
    } cases[] = {
        {"CR LF is one line end", "a,b\r\nc,d", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
        {"line end inside quotes stays in the field and counts",
         "a,\"x\r\ny\",b\nc",
         {{1, {"a", "x\r\ny", "b"}}, {3, {"c"}}}},
        {"doubled quote", "\"a\"\"b\",c", {{1, {"a\"b", "c"}}}},
        {"quote inside a field is text", "x\"y\",z", {{1, {"x\"y\"", "z"}}}},
        {"text after a closing quote joins the field", "\"ab\"cd", {{1, {"abcd"}}}},
        {"unclosed quote runs to the end", "a,\"b\nc,d", {{1, {"a", "b\nc,d"}}}},
        {"blank line is one empty field", "a,b\n\nc", {{1, {"a", "b"}}, {2, {""}}, {3, {"c"}}}},
        {"final line end adds no record", "a\n", {{1, {"a"}}}},
        {"last line of two quotes gives nothing", "a\n\"\"", {{1, {"a"}}}},
        {"tabs are text", "a\tb,c", {{1, {"a\tb", "c"}}}},
        {"trailing empty fields stay", "a,b,", {{1, {"a", "b", ""}}}},
        {"fields are not trimmed", " a , b ", {{1, {" a ", " b "}}}},
        {"leading byte-order mark is dropped", "\xEF\xBB\xBF" "a,b", {{1, {"a", "b"}}}},
        {"a later byte-order mark stays", "a,\xEF\xBB\xBF" "b", {{1, {"a", "\xEF\xBB\xBF" "b"}}}},
        {"empty text", "", {}},
        // A comma or quote carrying a combining mark is one character and
        // not a separator.
        {"comma with a combining mark", "a,\xCC\x81" "b,c", {{1, {"a,\xCC\x81" "b", "c"}}}},
        {"quote with a combining mark opens nothing", "\"\xCC\x81" "a,b", {{1, {"\"\xCC\x81" "a", "b"}}}},
        {"invalid bytes pass through", "a\xFF,b", {{1, {"a\xFF", "b"}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(SpreadsheetCSV::records(c.text), c.expected) << c.name;
}

// What spreadsheets write where the comma is the decimal mark: the header
// and the rows show the separator, and "23,976" stays one cell.
std::string repeated(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

TEST(SpreadsheetCSVTest, TheLinesWithSeparatorsChooseOne) {
    const struct {
        const char* name;
        std::string text;
        char separator;
    } cases[] = {
        {"semicolons only", "Cam;Type;FPS\nA;ALEXA 35;23,976\n", ';'},
        {"commas only", "Cam,Type\nA,B\n", ','},
        {"more semicolons than commas", "Camera;Type, model;FPS\n", ';'},
        {"more commas than semicolons", "a;b,c,d\n", ','},
        {"as many of each", "a;b,c\n", ','},
        {"quoted semicolons are text", "\"a;b;c\",d\n", ','},
        {"quoted line end does not end the line", "\"x\n;;\",y\n", ','},
        {"doubled quotes stay quoted", "\"a\"\";;\",b\n", ','},
        {"a title without separators is passed over", "Shoot day 1\n\nCam;Type\nA;B\n", ';'},
        {"a title with a semicolon is outvoted", "Notes; see below\nCam,Type,FPS\nA,B,23.976\n", ','},
        {"a padded title in the semicolon form", "Day 1, main unit;;\nCam;Type;FPS\nA;B;23,976\n", ';'},
        {"rows with as many decimals as separators do not vote", "Cam;x;y\nA;1,5;2,5\nB;1,5;2,5\n", ';'},
        {"as many lines each way", "Cam;Type\nA,B\n", ','},
        {"only the first lines vote", repeated("a,b\n", 25) + repeated("a;b\n", 30), ','},
        {"a comment is passed over", "# cameras; day 1\nCam A,10.0.0.1\n", ','},
        {"an indented comment too", "  # note; x\nA;B\n", ';'},
        {"a hash inside a line is text", "Cam #;Type\n", ';'},
        {"byte-order mark", "\xEF\xBB\xBF" "Cam;Type", ';'},
        {"last line without a line end", "a;b", ';'},
        {"no separator at all", "one\ntwo\n", ','},
        {"empty text", "", ','},
    };
    for (const auto& c : cases) EXPECT_EQ(SpreadsheetCSV::separator(c.text), c.separator) << c.name;
}

TEST(SpreadsheetCSVTest, SemicolonFormReadsWithItsOwnSeparator) {
    const std::string text = "Cam;Type;FPS\r\nA;ALEXA 35;23,976\n\"B;1\";\"x\"\"y\";2,5\n";
    const std::vector<Record> expected{
        {1, {"Cam", "Type", "FPS"}}, {2, {"A", "ALEXA 35", "23,976"}}, {3, {"B;1", "x\"y", "2,5"}}};
    EXPECT_EQ(SpreadsheetCSV::records(text), expected);
    EXPECT_EQ(SpreadsheetCSV::records(text, ';'), expected);
    // Read with the comma, the same text would split the decimals.
    EXPECT_EQ(SpreadsheetCSV::records(text, ',')[1], (Record{2, {"A;ALEXA 35;23", "976"}}));
    EXPECT_EQ(SpreadsheetCSV::records("a;b;c\td", ','), (std::vector<Record>{{1, {"a;b;c\td"}}}));
    EXPECT_EQ(SpreadsheetCSV::sheet(text, "cams").rows,
              (std::vector<std::vector<std::string>>{
                  {"Cam", "Type", "FPS"}, {"A", "ALEXA 35", "23,976"}, {"B;1", "x\"y", "2,5"}}));
}

// A record ends where a CSV writer ends one: writers quote only fields that
// hold CR or LF, so any other line-breaking character written unquoted (a
// U+2028 pasted into a name) is part of its field.
TEST(SpreadsheetCSVTest, RecordsEndWhereCSVWritersEndThem) {
    for (const std::string end : {"\r", "\n", "\r\n"}) {
        const auto records = SpreadsheetCSV::records("a" + end + "b");
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1], (Record{2, {"b"}}));
    }
    for (const std::string inside : {"\v", "\f", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        EXPECT_EQ(SpreadsheetCSV::records("Cam A" + inside + "left,10.0.0.1\nB,2"),
                  (std::vector<Record>{{1, {"Cam A" + inside + "left", "10.0.0.1"}}, {2, {"B", "2"}}}));
        // At a cell's edge it is white space, trimmed as any.
        EXPECT_EQ(SpreadsheetCSV::sheet("a" + inside + ",b\n", "s").rows,
                  (std::vector<std::vector<std::string>>{{"a", "b"}}));
    }
}

// A quote that never closes takes the rest of the text into its field;
// whoever asks learns the line it opened on.
TEST(SpreadsheetCSVTest, AQuoteThatNeverClosesIsToldByItsLine) {
    const struct {
        std::string text;
        std::optional<std::int64_t> line;
    } cases[] = {
        {"a,\"b\nc,d", 1},
        {"a\nb,\"c\nd\ne", 2},
        {"\"a\"\n\"b\"\"", 2},       // a doubled quote inside is no close
        {"\"a\nb\"\nc,\"d", 3},       // line ends inside quotes count
        {"\"a\",\"b\"\n", std::nullopt},
        {"x\"y,z\n", std::nullopt},   // a quote inside a field is text
        {"a\n\"\"", std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<std::int64_t> line;
        SpreadsheetCSV::records(c.text, ',', {.unclosedQuoteLine = &line});
        EXPECT_EQ(line, c.line) << c.text;
        line.reset();
        SpreadsheetCSV::sheet(c.text, "s", {.unclosedQuoteLine = &line});
        EXPECT_EQ(line, c.line) << c.text;
    }
    EXPECT_EQ(SpreadsheetCSV::unclosedQuoteSentence(4),
              "Line 4 opens a quote that never closes, so the rest of the file is read into one field.");
}

TEST(SpreadsheetCSVTest, ALongReadReportsAndStops) {
    std::string text;
    while (text.size() < (3 << 19)) text += "A,ALEXA 35,Stage 4\r\n";
    std::size_t reported = 0;
    const OutsideText::Progress progress{{}, [&](std::size_t done, std::size_t total) {
                                             EXPECT_EQ(total, text.size());
                                             EXPECT_GE(done, reported);
                                             reported = done;
                                         }};
    EXPECT_EQ(SpreadsheetCSV::sheet(text, "s", {.progress = &progress}).rows.size(), text.size() / 20);
    EXPECT_GT(reported, 0u);
    std::stop_source stop;
    stop.request_stop();
    const OutsideText::Progress stopped{stop.get_token(), {}};
    EXPECT_THROW(SpreadsheetCSV::sheet(text, "s", {.progress = &stopped}), OutsideText::Stopped);
}

TEST(SpreadsheetCSVTest, SheetTrimsCellsAndDropsEmptyTrailingCells) {
    const SpreadsheetSheet sheet = SpreadsheetCSV::sheet("a, ,\n\n\"\nx\n\" ,\xC2\xA0y\xE2\x80\x83,\n", "cams.csv");
    EXPECT_EQ(sheet.id, 0);
    EXPECT_EQ(sheet.name, "cams.csv");
    EXPECT_FALSE(sheet.isHidden);
    EXPECT_FALSE(sheet.isTruncated);
    const std::vector<std::vector<std::string>> expected{{"a"}, {}, {"x", "y"}};
    EXPECT_EQ(sheet.rows, expected);
    EXPECT_EQ(sheet.maxColumns(), 2u);
    EXPECT_EQ(SpreadsheetCSV::sheet("", "e").maxColumns(), 0u);
}

TEST(SpreadsheetWorkbookTest, NonEmptySheetsKeepHiddenSheetsWithText) {
    SpreadsheetWorkbook workbook;
    workbook.sheets = {{0, "blank", {{"", ""}, {}}, false, false},
                       {1, "hidden", {{"", " "}}, true, false},
                       {2, "data", {{"x"}}, false, true}};
    const auto kept = workbook.nonEmptySheets();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], workbook.sheets[1]);
    EXPECT_EQ(kept[1], workbook.sheets[2]);
}

TEST(SpreadsheetWorkbookTest, ColumnLetters) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "A"}, {25, "Z"}, {26, "AA"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}, {-1, ""},
    };
    for (const auto& [index, letters] : cases) EXPECT_EQ(SpreadsheetColumns::letters(index), letters) << index;
}

TEST(SpreadsheetHeaderTest, NormalizedCollapsesUpperCasesAndStripsColons) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Camera\ntype: ", "CAMERA TYPE"},
        {"stra\xC3\x9F" "e", "STRASSE"},              // full mapping: ß → SS
        {"\xEF\xAC\x81le", "FILE"},                   // ligature ﬁ
        {"istanbul", "ISTANBUL"},                      // no Turkish dotted I
        {":: id :", "ID"},
        {": ", ""},
        {"a\xC2\xA0\xE2\x80\xA8" "b", "A B"},         // no-break space and U+2028 split too
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SpreadsheetHeader::normalized(in), out) << in;
}

TEST(SpreadsheetHeaderTest, RowGuess) {
    using Rows = std::vector<std::vector<std::string>>;
    const auto isType = [](const std::string& cell) { return cell == "Type"; };
    const auto never = [](const std::string&) { return false; };
    const Rows titled{{"Title"}, {"Cam", "Type", "Notes"}, {"A", "1", "2"}};
    EXPECT_EQ(SpreadsheetHeader::rowGuess(titled, 25, isType), 1u);
    EXPECT_EQ(SpreadsheetHeader::rowGuess(titled, 25, never), 1u);
    EXPECT_EQ(SpreadsheetHeader::rowGuess({{"1", "2", "3"}}, 25, never), 0u);
    EXPECT_EQ(SpreadsheetHeader::rowGuess({}, 25, never), 0u);

    // Numbers: commas removed, strtod's forms, but no leading blank.
    EXPECT_EQ(SpreadsheetHeader::rowGuess({{"x"}, {"Cam", "1,200", "3.5"}, {"a", "b", "c"}}, 25, never), 2u);
    EXPECT_EQ(SpreadsheetHeader::rowGuess({{"Cam", "0x1F", "INF"}, {"a", "nan", "1e3"}, {"a", "b", " 1"}}, 25, never), 2u);

    // The preferred row wins over an earlier fallback; a later plain row
    // never replaces the fallback.
    const Rows later{{"a", "b", "c"}, {"d", "e", "f"}, {"x", "Type", "z"}};
    EXPECT_EQ(SpreadsheetHeader::rowGuess(later, 25, isType), 2u);
    EXPECT_EQ(SpreadsheetHeader::rowGuess(later, 25, never), 0u);
    // The predicate sees number cells too.
    EXPECT_EQ(SpreadsheetHeader::rowGuess({{"a", "b", "c"}, {"x", "y", "7"}}, 25,
                                          [](const std::string& c) { return c == "7"; }),
              1u);

    // A preferred heading beyond the scan limit is not seen.
    Rows beyond(25, std::vector<std::string>{"1"});
    beyond[3] = {"a", "b", "c"};
    beyond.push_back({"x", "Type", "z"});
    EXPECT_EQ(SpreadsheetHeader::rowGuess(beyond, 25, isType), 3u);
    beyond[3] = {"1"};
    EXPECT_EQ(SpreadsheetHeader::rowGuess(beyond, 25, isType), 0u);
}

TEST(SpreadsheetHeaderTest, ColumnLabel) {
    const std::vector<std::string> header{"Camera type", "  id: ", ": "};
    const std::vector<std::string> sample{"A", "10.0.0.5"};
    EXPECT_EQ(SpreadsheetHeader::columnLabel(0, &header, sample), "A \u00B7 CAMERA TYPE");
    EXPECT_EQ(SpreadsheetHeader::columnLabel(1, &header, sample), "B \u00B7 ID");
    EXPECT_EQ(SpreadsheetHeader::columnLabel(2, &header, sample), "C \u00B7 (blank)");
    EXPECT_EQ(SpreadsheetHeader::columnLabel(3, &header, sample), "D \u00B7 (blank)");
    const std::vector<std::string> wide(28, "  raw ");
    EXPECT_EQ(SpreadsheetHeader::columnLabel(27, nullptr, wide), "AB \u00B7 e.g.   raw ");
    EXPECT_EQ(SpreadsheetHeader::columnLabel(1, nullptr, sample), "B \u00B7 e.g. 10.0.0.5");
    EXPECT_EQ(SpreadsheetHeader::columnLabel(2, nullptr, sample), "C \u00B7 (blank)");
}

} // namespace
} // namespace reelkit
