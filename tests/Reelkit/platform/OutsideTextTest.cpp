// Text from outside is read by one rule: UTF-8 when the whole file is,
// Windows-1252 only when it is UTF-8 nowhere and reads as Western text,
// refused by line otherwise.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/OutsideText.h"
#include "support/EncodedText.h"

namespace reelkit {
namespace {

std::string refusal(std::string bytes, OutsideText::Options options = {}) {
    try {
        OutsideText::decode(std::move(bytes), "\u201clist.csv\u201d", options);
    } catch (const OutsideText::Refused& refused) {
        return refused.what();
    }
    return "(read)";
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// Every file reads as its lines, alone where the reader can tell its
// encoding and among the readings the user chooses from where it cannot;
// a reader that cannot ask refuses it naming the line. No name is ever
// read otherwise.
TEST(OutsideTextTest, EveryEncodingReadsAsItsLinesOrIsRefusedByLine) {
    const std::vector<std::vector<std::string>> tables{
        {"Name,Host", "Caf\u00e9 \u2013 Zo\u00eb,10.0.0.1", "plain,10.0.0.2", "\u201cB\u201d cam \u20ac5,10.0.0.3"},
        // Only the name beyond ASCII: nothing else in the file tells.
        {"Name,Host", "Gr\u00fcn,10.0.0.1", "plain,10.0.0.2"},
    };
    for (const auto& lines : tables) {
        for (const bool takesUTF16 : {false, true}) {
            for (const auto& text : test::encodedTexts(lines, 1)) {
                SCOPED_TRACE(text.encoding + " of " + lines[1] + (takesUTF16 ? ", UTF-16 taken" : ""));
                const bool refused = text.refusedAt && !(takesUTF16 && text.utf16WithMark);
                const bool marked = text.encoding == "UTF-8 with its mark";
                const auto expected = (marked ? "\xEF\xBB\xBF" : "") + joined(text.lines);
                const OutsideText::Options options{.utf16WithMark = takesUTF16};
                try {
                    const auto readings = OutsideText::readings(text.bytes, "\u201clist.csv\u201d", options);
                    ASSERT_FALSE(refused) << "read, though it should be refused";
                    std::vector<std::string> texts;
                    for (const auto& reading : readings) texts.push_back(reading.text);
                    if (!text.mayAskAt) {
                        EXPECT_EQ(texts, std::vector<std::string>{expected});
                    } else {
                        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << texts.size();
                    }
                } catch (const OutsideText::Refused& error) {
                    ASSERT_TRUE(refused) << error.what();
                    EXPECT_EQ(error.line(), *text.refusedAt);
                    EXPECT_TRUE(std::string(error.what())
                                    .starts_with("\u201clist.csv\u201d is not UTF-8 text: line " +
                                                 std::to_string(*text.refusedAt) + " "))
                        << error.what();
                    EXPECT_TRUE(std::string(error.what()).ends_with(". Save it as UTF-8 and open it again."));
                }
                try {
                    const auto decoded = OutsideText::decode(text.bytes, "\u201clist.csv\u201d", options);
                    ASSERT_FALSE(refused) << "read, though it should be refused";
                    EXPECT_EQ(decoded.text, expected);
                } catch (const OutsideText::Refused& error) {
                    const auto line = refused ? text.refusedAt : text.mayAskAt;
                    ASSERT_TRUE(line) << error.what();
                    EXPECT_EQ(error.line(), *line);
                    EXPECT_TRUE(std::string(error.what())
                                    .starts_with("\u201clist.csv\u201d is not UTF-8 text: line " +
                                                 std::to_string(*line) + " "))
                        << error.what();
                    // The line as it reads in each encoding, this one's among them.
                    if (!refused) {
                        EXPECT_NE(std::string(error.what()).find("\u201c" + text.lines[*line - 1] + "\u201d"),
                                  std::string::npos)
                            << error.what();
                    }
                }
            }
        }
    }
}

// Where the reader cannot tell, the user sees each reading: "中" is also
// "ÖÐ" in Windows-1252 and "ﾖﾐ" in Shift-JIS; a file of Western words
// whose letters beyond ASCII no double-byte encoding reads is Windows-1252
// alone.
TEST(OutsideTextTest, AFileTheReaderCannotTellOffersEveryReading) {
    using Encoding = OutsideText::Encoding;
    const auto encodings = [](std::string bytes) {
        std::vector<Encoding> found;
        for (const auto& reading : OutsideText::readings(std::move(bytes), "x")) found.push_back(reading.encoding);
        return found;
    };
    EXPECT_EQ(encodings("Cam,\xD6\xD0\r\n"), (std::vector<Encoding>{Encoding::windows1252, Encoding::shiftJIS,
                                                                     Encoding::gbk, Encoding::eucKR, Encoding::big5}));
    // Half-width katakana: "¶Ò×" holds signs no Western word does.
    EXPECT_EQ(encodings("Cam,\xB6\xD2\xD7\r\n"), std::vector<Encoding>{Encoding::shiftJIS});
    // "CAFÉ’S" spells "CAFɒS" in UTF-8: a letter of IPA inside a Latin word.
    EXPECT_EQ(encodings("CAF\xC9\x92S\r\n"), (std::vector<Encoding>{Encoding::utf8, Encoding::windows1252}));
    for (const std::string western : {"Gr\xF6\xDF" "e,F\xFC\xDF" "e\n", "\xC6\xD8\xC5,\x93x\x94\n", "Caf\xE9\n",
                                      "A;ALEXA 35 \x96 Main;\x80 1.200\r\n", "Fu\xDF\x93 \xE9t\xE9\n"})
        EXPECT_EQ(encodings(western), std::vector<Encoding>{Encoding::windows1252}) << western;
    // UTF-8 of any script, emoji beside letters included, is UTF-8 alone.
    for (const std::string utf8 : {"Caf\u00e9", "A\u30ab\u30e1", "Cam\U0001F3AC", "\u4e2d,\uae40,\u651d", "\u0394 T"})
        EXPECT_EQ(encodings(utf8), std::vector<Encoding>{Encoding::utf8}) << utf8;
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
        EXPECT_EQ(decoded.encoding, OutsideText::Encoding::windows1252);
    }
    // Bytes no encoding reads.
    for (const std::string bytes : {"ok\nA,\x81\n", "ok\nA,\x90\n", "ok\nA,\x9D\n", "ok\nA,\x8F\n"})
        EXPECT_EQ(refusal(bytes), "\u201clist.csv\u201d is not UTF-8 text: line 2 reads in none of UTF-8, "
                                  "Windows-1252, Shift-JIS, GBK, EUC-KR or Big5. Save it as UTF-8 and open it again.")
            << bytes;
    // Four letters beyond ASCII side by side: no Western word, but any of
    // four double-byte encodings.
    EXPECT_TRUE(refusal("ok\nA,\xC4\xD6\xDC\xDF\n")
                    .starts_with("\u201clist.csv\u201d is not UTF-8 text: line 2 reads differently in each encoding "
                                 "it may be in: \u201cA,\uff84\uff96\uff9c\uff9f\u201d in Japanese (Shift-JIS), "))
        << refusal("ok\nA,\xC4\xD6\xDC\xDF\n");
    // One stray byte in a UTF-8 file: the line is named, whichever comes first.
    EXPECT_EQ(refusal("Caf\u00e9\nok\n5\x80\n"),
              "\u201clist.csv\u201d is not UTF-8 text: line 3 is not UTF-8, though other lines are. Save it as UTF-8 "
              "and open it again.");
    EXPECT_EQ(refusal("5\x80\r\nCaf\u00e9\r\n"),
              "\u201clist.csv\u201d is not UTF-8 text: line 1 is not UTF-8, though other lines are. Save it as UTF-8 "
              "and open it again.");
    EXPECT_EQ(refusal("\xEF\xBB\xBF" "A\n\xE9\n"),
              "\u201clist.csv\u201d is not UTF-8 text: line 2 is not UTF-8, though other lines are. Save it as UTF-8 "
              "and open it again.");
}

TEST(OutsideTextTest, UTF16IsToldByItsMarkOrItsNULs) {
    EXPECT_TRUE(OutsideText::isUTF16("\xFF\xFE"));
    EXPECT_TRUE(OutsideText::isUTF16(std::string("A\0,\0B\0", 6)));
    EXPECT_TRUE(OutsideText::isUTF16(std::string("\0A\0,\0B", 6)));
    // Japanese in UTF-16 without a mark: NULs only beside the ASCII commas
    // and line ends.
    EXPECT_TRUE(OutsideText::isUTF16(std::string("\xAB\x30\xE1\x30,\0\xE9\x30\n\0", 10)));
    EXPECT_FALSE(OutsideText::isUTF16("plain text"));
    EXPECT_FALSE(OutsideText::isUTF16(std::string("a\0\0b", 4)));
    // A UTF-16 file cut in the middle of a character, or with half a pair.
    for (const std::string bytes : {std::string("\xFF\xFE" "A\0\n\0B", 7), std::string("\xFF\xFE" "A\0\n\0\x00\xD8", 8)})
        EXPECT_EQ(refusal(bytes, {.utf16WithMark = true}),
                  "\u201clist.csv\u201d is not UTF-8 text: line 2 is UTF-16 with a malformed character. Save it as "
                  "UTF-8 and open it again.");
}

} // namespace
} // namespace reelkit
