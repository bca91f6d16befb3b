// Text from outside is read by one rule: a byte-order mark (or UTF-16's
// NULs) names the encoding; otherwise the reading that reads as text is
// taken, a charset detector judging among legacy ones, and where several
// remain the user chooses or the file is refused by line. No name is ever
// read garbled.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/OutsideText.h"
#include "support/EncodedText.h"
#include "support/RealNames.h"

namespace reelkit {
namespace {

using Encoding = OutsideText::Encoding;

std::string refusal(std::string bytes) {
    try {
        OutsideText::decode(std::move(bytes), "\u201clist.csv\u201d");
    } catch (const OutsideText::Refused& refused) {
        return refused.what();
    }
    return "(read)";
}

std::vector<Encoding> encodingsOf(const std::string& bytes) { return OutsideText::encodings(bytes, "x"); }

std::vector<std::string> textsOf(const std::string& bytes) {
    std::vector<std::string> texts;
    for (const auto& reading : OutsideText::readings(bytes, "\u201clist.csv\u201d")) texts.push_back(reading.text);
    return texts;
}

bool holds(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

/// What a reader hands on for a list that reads as `text`: a UTF-8 mark is
/// kept, UTF-16's is not.
std::string readAs(const test::NamedList& list) {
    return (list.encoding == "UTF-8 with its mark" ? "\xEF\xBB\xBF" : "") + list.text;
}

// Real names of every language, 1, 3 and 60 of them, in UTF-8 with and
// without its mark, UTF-16 with and without one and the language's own code
// page: each reads as written, alone wherever one reading is right, or
// among the readings the user chooses from; a reader that cannot ask
// refuses it naming the line. No language's UTF-8 is ever asked about.
TEST(OutsideTextTest, RealNamesReadAsWrittenInEveryEncoding) {
    for (const auto kind : {test::NamedListKind::deviceCSV, test::NamedListKind::cubeLUT}) {
        for (const auto& list : test::namedLists(kind)) {
            SCOPED_TRACE(list.label);
            const auto expected = readAs(list);
            // Where a short list of East Asian names reads as text in
            // several code pages, the user chooses; anything else is told.
            const bool mayAsk = list.legacy && list.encoding != "CP1252" && list.count < 60;
            std::vector<std::string> texts;
            try {
                texts = textsOf(list.bytes);
            } catch (const OutsideText::Refused& refused) {
                ADD_FAILURE() << refused.what();
                continue;
            }
            if (!mayAsk) {
                EXPECT_EQ(texts, std::vector<std::string>{expected});
            } else {
                EXPECT_TRUE(holds(texts, expected)) << texts.size() << " readings, first " << texts.front();
            }
            try {
                EXPECT_EQ(OutsideText::decode(list.bytes, "x").text, expected);
                EXPECT_EQ(texts.size(), 1u);
            } catch (const OutsideText::Refused& refused) {
                EXPECT_GT(texts.size(), 1u) << refused.what();
                // The line as each encoding reads it, this one's among them.
                const auto line = OutsideText::firstLineBeyondASCII(list.bytes);
                EXPECT_EQ(refused.line(), line);
                EXPECT_NE(std::string(refused.what()).find(list.names.front()), std::string::npos) << refused.what();
            }
        }
    }
}

// The names a reader once stumbled on, alone in a line as a list holds
// them: a letter beyond Latin-1 beside a Latin one is UTF-8, with its mark
// or without; a short Korean or Chinese list whose bytes are also valid
// UTF-8 is asked about, its own reading among the choices, never read
// garbled; one such line in a Korean list is no mix of encodings.
TEST(OutsideTextTest, ShortNamesAreReadAsWrittenOrAskedAbout) {
    for (const std::string name : {"G\u0259nc\u0259", "\u015e\u0259ki", "Bak\u0131", "\u0186k\u0254mfo",
                                   "Lumix \u03bcFT", "Plze\u0148", "Pozna\u0144", "Hu\u1ebf", "Schwenkkopf 90\u00b0",
                                   "\u00c2m thanh", "\u0423\u0444\u0430"}) {
        for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
            const auto bytes = mark + "A," + name + "\r\n";
            SCOPED_TRACE(bytes);
            EXPECT_EQ(encodingsOf(bytes), std::vector<Encoding>{Encoding::utf8});
            EXPECT_EQ(OutsideText::decode(bytes, "x").text, bytes);
        }
    }
    const struct {
        std::vector<std::string> lines;
        const char* encoding;
    } asked[] = {
        {{"A\ucea0", "B\ucea0", "C\ucea0"}, "CP949"}, // A캠, B캠, C캠: "Aķ" in UTF-8
        {{"\u5b66\u6821", "\u533b\u9662"}, "GBK"},    // 学校, 医院: "ѧУ", "ҽԺ"
        {{"\u5b66\u6821"}, "GBK"},
        {{"A\ucea0", "\uc11c\uc6b8"}, "CP949"},       // A캠 valid UTF-8, 서울 not
    };
    for (const auto& c : asked) {
        const auto text = joined(c.lines);
        const auto bytes = test::inEncoding(text, c.encoding);
        SCOPED_TRACE(text + " in " + c.encoding);
        const auto texts = textsOf(bytes);
        EXPECT_GT(texts.size(), 1u);
        EXPECT_TRUE(holds(texts, text));
        EXPECT_TRUE(refusal(bytes).starts_with("\u201clist.csv\u201d is not UTF-8 text: line 1 reads differently"))
            << refusal(bytes);
    }
    // Bytes beyond the last code point read in GBK alone, as mojibake: shown,
    // never taken.
    EXPECT_EQ(refusal("A\r\n\xF4\x90\x80\x80"),
              "\u201clist.csv\u201d is not UTF-8 text: line 2 reads as text in none of UTF-8, Windows-1252, "
              "Shift-JIS, GBK, EUC-KR or Big5; in Chinese, simplified (GBK) it reads \u201c\u9b6b\u20ac\u20ac\u201d. "
              "Save it as UTF-8 and open it again.");
}

// Every file reads as its lines, alone where the reader can tell its
// encoding and among the readings the user chooses from where it cannot;
// a reader that cannot ask refuses it naming the line. A mix of UTF-8 and
// Windows-1252 lines is refused on its first line that is not UTF-8.
TEST(OutsideTextTest, EveryEncodingReadsAsItsLinesOrIsRefusedByLine) {
    const std::vector<std::vector<std::string>> tables{
        {"Name,Host", "Caf\u00e9 \u2013 Zo\u00eb,10.0.0.1", "plain,10.0.0.2", "\u201cB\u201d cam \u20ac5,10.0.0.3"},
        // Only the name beyond ASCII: nothing else in the file tells.
        {"Name,Host", "Gr\u00fcn,10.0.0.1", "plain,10.0.0.2"},
    };
    for (const auto& lines : tables) {
        for (const auto& text : test::encodedTexts(lines, 1)) {
            SCOPED_TRACE(text.encoding + " of " + lines[1]);
            const bool marked = text.encoding == "UTF-8 with its mark";
            const auto expected = (marked ? "\xEF\xBB\xBF" : "") + joined(text.lines);
            try {
                const auto texts = textsOf(text.bytes);
                ASSERT_FALSE(text.refusedAt) << "read, though it should be refused";
                if (!text.mayAskAt) {
                    EXPECT_EQ(texts, std::vector<std::string>{expected});
                } else {
                    EXPECT_TRUE(holds(texts, expected)) << texts.size();
                }
            } catch (const OutsideText::Refused& error) {
                ASSERT_TRUE(text.refusedAt) << error.what();
                EXPECT_EQ(error.line(), *text.refusedAt);
                EXPECT_EQ(std::string(error.what()),
                          "\u201clist.csv\u201d is not UTF-8 text: line " + std::to_string(*text.refusedAt) +
                              " is not UTF-8, though other lines are. Save it as UTF-8 and open it again.")
                    << error.what();
            }
            if (text.refusedAt) continue;
            try {
                EXPECT_EQ(OutsideText::decode(text.bytes, "\u201clist.csv\u201d").text, expected);
            } catch (const OutsideText::Refused& error) {
                ASSERT_TRUE(text.mayAskAt) << error.what();
                EXPECT_EQ(error.line(), *text.mayAskAt);
                // The line as it reads in each encoding, this one's among them.
                EXPECT_NE(std::string(error.what()).find("\u201c" + text.lines[*text.mayAskAt - 1] + "\u201d"),
                          std::string::npos)
                    << error.what();
            }
        }
    }
}

// Where the reader cannot tell, the user sees each reading, the likeliest
// first; a file of Western words whose letters beyond ASCII no double-byte
// encoding reads as text is Windows-1252 alone; UTF-8 of any script, emoji
// beside letters included, is UTF-8 alone.
TEST(OutsideTextTest, AFileTheReaderCannotTellOffersEveryReading) {
    // "中" is also "ÖÐ" in Windows-1252 and "ﾖﾐ" in Shift-JIS.
    const auto chinese = encodingsOf("Cam,\xD6\xD0\r\n");
    EXPECT_GE(chinese.size(), 2u);
    EXPECT_NE(std::find(chinese.begin(), chinese.end(), Encoding::gbk), chinese.end());
    // "CAFÉ’S" spells "CAFɒS" in UTF-8: a letter no alphabet has.
    const auto western = encodingsOf("CAF\xC9\x92S\r\n");
    EXPECT_NE(std::find(western.begin(), western.end(), Encoding::windows1252), western.end());
    for (const std::string bytes : {"Gr\xF6\xDF" "e,F\xFC\xDF" "e\n", "\xC6\xD8\xC5,\x93x\x94\n", "Caf\xE9\n",
                                    "A;ALEXA 35 \x96 Main;\x80 1.200\r\n", "Fu\xDF\x93 \xE9t\xE9\n", "\xC5rhus\r\n",
                                    "M\xFCnchen\r\n", "Loge \xE9tage\r\n"})
        EXPECT_EQ(encodingsOf(bytes), std::vector<Encoding>{Encoding::windows1252}) << bytes;
    for (const std::string utf8 : {"Caf\u00e9", "A\u30ab\u30e1", "Cam\U0001F3AC", "\u4e2d,\uae40,\u651d", "\u0394 T",
                                   "\u041c\u043e\u0441\u043a\u0432\u0430", "\u6771\u4eac", "\u4e2d"})
        EXPECT_EQ(encodingsOf(utf8), std::vector<Encoding>{Encoding::utf8}) << utf8;
}

TEST(OutsideTextTest, WindowsTextIsTakenOnlyWhereItReadsAsWesternText) {
    const struct {
        std::string bytes;
        const char* read;
    } readable[] = {
        {"Gr\xF6\xDF" "e,F\xFC\xDF" "e\n", "Gr\u00f6\u00dfe,F\u00fc\u00dfe\n"},
        {"\xC6\xD8\xC5,\x93x\x94\n", "\u00c6\u00d8\u00c5,\u201cx\u201d\n"},
        {"A;ALEXA 35 \x96 Main;\x80 1.200\r\n", "A;ALEXA 35 \u2013 Main;\u20ac 1.200\r\n"},
        {"CAF\xC9\x92S,Zo\xEB\n", "CAF\u00c9\u2019S,Zo\u00eb\n"},
    };
    for (const auto& c : readable) {
        const auto decoded = OutsideText::decode(c.bytes, "x");
        EXPECT_EQ(decoded.text, c.read);
        EXPECT_EQ(decoded.encoding, Encoding::windows1252);
    }
    // Bytes no encoding reads.
    for (const std::string bytes : {"ok\nA,\x81\n", "ok\nA,\x90\n", "ok\nA,\x9D\n", "ok\nA,\x8F\n"})
        EXPECT_EQ(refusal(bytes), "\u201clist.csv\u201d is not UTF-8 text: line 2 reads in none of UTF-8, "
                                  "Windows-1252, Shift-JIS, GBK, EUC-KR or Big5. Save it as UTF-8 and open it again.")
            << bytes;
    // Four letters beyond ASCII side by side: no Western word, but any of
    // four double-byte encodings; each is shown.
    EXPECT_TRUE(refusal("ok\nA,\xC4\xD6\xDC\xDF\n")
                    .starts_with("\u201clist.csv\u201d is not UTF-8 text: line 2 reads differently in each encoding "
                                 "it may be in: "))
        << refusal("ok\nA,\xC4\xD6\xDC\xDF\n");
    // One stray byte in a UTF-8 file: the line is named, whichever comes first.
    EXPECT_EQ(refusal("Caf\u00e9\nok\n5\x80\n"),
              "\u201clist.csv\u201d is not UTF-8 text: line 3 is not UTF-8, though other lines are. Save it as UTF-8 "
              "and open it again.");
    EXPECT_EQ(refusal("5\x80\r\nCaf\u00e9\r\n"),
              "\u201clist.csv\u201d is not UTF-8 text: line 1 is not UTF-8, though other lines are. Save it as UTF-8 "
              "and open it again.");
    // A mark says UTF-8: a line that is not is refused, never read otherwise.
    EXPECT_EQ(refusal("\xEF\xBB\xBF" "A\n\xE9\n"),
              "\u201clist.csv\u201d is not UTF-8 text: line 2 is not UTF-8, though the file begins with UTF-8\u2019s "
              "byte-order mark. Save it as UTF-8 and open it again.");
}

TEST(OutsideTextTest, UTF16IsToldByItsMarkOrItsNULs) {
    EXPECT_TRUE(OutsideText::isUTF16("\xFF\xFE"));
    EXPECT_TRUE(OutsideText::isUTF16(std::string("A\0,\0B\0", 6)));
    EXPECT_TRUE(OutsideText::isUTF16(std::string("\0A\0,\0B", 6)));
    // Japanese in UTF-16 without a mark: NULs beside the ASCII commas,
    // digits and line ends, and the one of "一" (4E 00) on the other side.
    EXPECT_TRUE(OutsideText::isUTF16(test::inEncoding("\u30ab\u30e1\u30e9\u4e00\u53f7,10.0.0.1\n", "UTF-16LE")));
    EXPECT_FALSE(OutsideText::isUTF16("plain text"));
    EXPECT_FALSE(OutsideText::isUTF16(std::string("a\0\0b", 4)));
    // Numbers of sixteen bits keep their NULs on one side too, but spell
    // control characters.
    EXPECT_FALSE(OutsideText::isUTF16(std::string("\x01\0\x02\0\x03\0\x04\0", 8)));
    // Read in the byte order they say, with or without a mark.
    EXPECT_EQ(OutsideText::decode(std::string("\xFF\xFE" "A\0\n\0", 6), "x").text, "A\n");
    EXPECT_EQ(OutsideText::decode(std::string("\0C\0a\0f\0\xE9\0\n", 10), "x").text, "Caf\u00e9\n");
    // A UTF-16 file cut in the middle of a character, or with half a pair.
    for (const std::string& bytes :
         {std::string("\xFF\xFE" "A\0\n\0B", 7), std::string("\xFF\xFE" "A\0\n\0\x00\xD8", 8)})
        EXPECT_EQ(refusal(bytes),
                  "\u201clist.csv\u201d is not UTF-8 text: line 2 is UTF-16 with a malformed character. Save it as "
                  "UTF-8 and open it again.");
}

// A large list is judged on its lines beyond ASCII and can be stopped.
TEST(OutsideTextTest, ALongReadStopsWhenAsked) {
    std::string bytes;
    while (bytes.size() < (8 << 20)) bytes += "A,ALEXA 35,Stage 4\r\nB,ALEXA 35,M\u00fcnchen\r\n";
    EXPECT_EQ(OutsideText::encodings(bytes, "x"), std::vector<Encoding>{Encoding::utf8});
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(OutsideText::encodings(bytes, "x", {stop.get_token(), {}}), OutsideText::Stopped);
    EXPECT_THROW(OutsideText::decodeAs(bytes, Encoding::gbk, "x", {stop.get_token(), {}}), OutsideText::Stopped);
}

} // namespace
} // namespace reelkit
