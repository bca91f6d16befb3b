// Text from outside is read by one rule: UTF-8 when the whole file is,
// Windows-1252 only when it is UTF-8 nowhere and reads as Western text,
// refused by line otherwise.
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

TEST(OutsideTextTest, EveryEncodingReadsAsItsLinesOrIsRefusedByLine) {
    const std::vector<std::string> lines{"Name,Host", "Caf\u00e9 \u2013 Zo\u00eb,10.0.0.1", "plain,10.0.0.2",
                                         "\u201cB\u201d cam \u20ac5,10.0.0.3"};
    std::string utf8;
    for (const auto& line : lines) utf8 += line + "\r\n";
    for (const bool takesUTF16 : {false, true}) {
        for (const auto& text : test::encodedTexts(lines, 1)) {
            SCOPED_TRACE(text.encoding + (takesUTF16 ? ", UTF-16 taken" : ""));
            const bool reads = !text.refusedAt || (takesUTF16 && text.utf16WithMark);
            try {
                const auto decoded = OutsideText::decode(text.bytes, "\u201clist.csv\u201d", {.utf16WithMark = takesUTF16});
                ASSERT_TRUE(reads) << "read, though it should be refused";
                const bool marked = text.encoding == "UTF-8 with its mark";
                EXPECT_EQ(decoded.text, (marked ? "\xEF\xBB\xBF" : "") + utf8);
            } catch (const OutsideText::Refused& refused) {
                ASSERT_FALSE(reads) << refused.what();
                EXPECT_EQ(refused.line(), *text.refusedAt);
                EXPECT_TRUE(std::string(refused.what())
                                .starts_with("\u201clist.csv\u201d is not UTF-8 text: line " +
                                             std::to_string(*text.refusedAt) + " "))
                    << refused.what();
                EXPECT_TRUE(std::string(refused.what()).ends_with(". Save it as UTF-8 and open it again."));
            }
        }
    }
}

TEST(OutsideTextTest, WindowsTextIsTakenOnlyWhereItReadsAsWesternText) {
    const struct {
        std::string bytes;
        const char* read;
    } readable[] = {
        {"Gr\xF6\xDF" "e,F\xFC\xDF" "e\n", "Gr\u00f6\u00dfe,F\u00fc\u00dfe\n"},
        {"\xC6\xD8\xC5,\x93x\x94\n", "\u00c6\u00d8\u00c5,\u201cx\u201d\n"},
        {"A;ALEXA 35 \x96 Main;\x80 1.200\r\n", "A;ALEXA 35 \u2013 Main;\u20ac 1.200\r\n"},
    };
    for (const auto& c : readable) {
        const auto decoded = OutsideText::decode(c.bytes, "x");
        EXPECT_EQ(decoded.text, c.read);
        EXPECT_EQ(decoded.encoding, OutsideText::Encoding::windows1252);
    }
    // Bytes Windows-1252 leaves undefined, and runs no Western word makes.
    for (const std::string bytes : {"ok\nA,\x81\n", "ok\nA,x\x8Dy\n", "ok\nA,\x90\n", "ok\nA,\x9D\n", "ok\nA,\x8F\n",
                                    "ok\nA,\xC4\xD6\xDC\xDF\n"})
        EXPECT_EQ(refusal(bytes), "\u201clist.csv\u201d is not UTF-8 text: line 2 is neither UTF-8 nor Windows-1252 (it "
                                  "may be Shift-JIS or another double-byte encoding). Save it as UTF-8 and open it again.")
            << bytes;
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
